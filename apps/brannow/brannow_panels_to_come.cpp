// Buttons whose panels are still to come ring the bell.
#include "brannow_panels_to_come.h"

#include "brannow_ui_state.h"

void preview_cb(kiv_widget *, void *) { ring_bell(); }
void draw_preview_frame(int, int) {}
