// Quit, and the are-you-sure panel "brannow_are_you_sure" it opens while the track data have
// changes that were not written.
#ifndef BRANNOW_QUIT_PANEL_H
#define BRANNOW_QUIT_PANEL_H

struct kiv_panel;
struct kiv_widget;

extern const char are_you_sure_description[];

// The main panel's "Quit": ends the program at once without changes, else asks.
void main_panel_quit_cb(kiv_widget *w, void *data);
// The window manager closes the main panel: the same as Quit.
void main_panel_close_cb(kiv_panel *panel);
// The window manager closes the image window, which is the program: the same as Quit.
void image_window_close_cb(void);
// The are-you-sure panel's buttons: quit anyway, open the Write panel, don't quit.
void quit_yes_cb(kiv_widget *w, void *data);
void quit_write_cb(kiv_widget *w, void *data);
void quit_no_cb(kiv_widget *w, void *data);

#endif
