// The main panel "brannow_main_panel": the current frame and point, frame navigation, the
// display switches of the image window, and the buttons that open every other panel.
//
// The current frame is the value of its "Frame" label (current_frame() reads it). The point
// callbacks of the panel are in brannow_point_callbacks.h, Quit in brannow_quit_panel.h,
// Write in brannow_write_panel.h; what its buttons share with the image window's keys (frame
// and key navigation, choosing a point, the write) is in brannow_actions.h.
#ifndef BRANNOW_MAIN_PANEL_H
#define BRANNOW_MAIN_PANEL_H

#include <string>

struct kiv_widget;

// The panel's description: its widgets and its help, which quotes the usage text.
std::string main_panel_description(void);

// Creates the main panel with its callbacks and hooks; "Frame" := minframe.
void create_main_panel(void);

// Frame navigation (brannow_actions.h). Nothing happens while the image window does not
// exist.
void frame_up_cb(kiv_widget *w, void *data);
void frame_down_cb(kiv_widget *w, void *data);
void step_up_cb(kiv_widget *w, void *data);
void step_down_cb(kiv_widget *w, void *data);
void previous_key_cb(kiv_widget *w, void *data);
void next_key_cb(kiv_widget *w, void *data);
// Dragging moves only "Frame" and the overlays through the frames; the frame is read on
// release.
void frame_slider_cb(kiv_widget *w, void *data);

// The display switches and the buttons of the panel itself.
void center_cb(kiv_widget *w, void *data);
void redisplay_cb(kiv_widget *w, void *data);
void transparency_cb(kiv_widget *w, void *data);
void help_cb(kiv_widget *w, void *data);
void reread_cb(kiv_widget *w, void *data);
// The special-key hook: the image window's special keys work over the main panel too (through
// the view's special-key callback).
int main_panel_key_cb(int key, int x, int y);

// The main panel's rows of refresh_panels.
void refresh_main_panel(int frame);

#endif
