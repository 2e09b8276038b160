// The main panel's buttons for panels and windows that are not part of the build yet, and the
// preview's frame drawing that frame navigation hands to while the preview panel is open. Each
// moves to its own panel's file when that panel arrives.
#ifndef BRANNOW_PANELS_TO_COME_H
#define BRANNOW_PANELS_TO_COME_H

struct kiv_widget;

void preview_cb(kiv_widget *w, void *data);    // "Preview...": the preview panel
void draw_preview_frame(int frame, int draw);

#endif
