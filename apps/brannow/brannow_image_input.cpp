// Input of the image window; the callbacks are registered with the view by open_image_window
// and take effect as they are filled in.
#include "brannow_image_input.h"

void image_keyboard_cb(VIEW2 *, int, int, int) {}

void image_special_cb(VIEW2 *, int, int, int) {}

void image_mouse_cb(VIEW2 *, int, int, int, int) {}

void image_motion_cb(VIEW2 *, int, int) {}
