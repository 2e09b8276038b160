// The image window's keys, mouse and motion: placing, picking and moving points, keys by
// click, correlation-window corners, the sub-viewport outline, frames from the keyboard. The
// view itself takes Ctrl with the middle button (pan) and F1 to F4 (zoom) first.
#ifndef BRANNOW_IMAGE_INPUT_H
#define BRANNOW_IMAGE_INPUT_H

struct VIEW2;

void image_keyboard_cb(VIEW2 *view, int key, int x, int y);
// Also the main panel's special keys (main_panel_key_cb).
void image_special_cb(VIEW2 *view, int key, int x, int y);
void image_mouse_cb(VIEW2 *view, int button, int state, int x, int y);
void image_motion_cb(VIEW2 *view, int x, int y);

#endif
