// The validity window "valid": a chart of where each point is valid, one row per entry of the
// main panel's "Point list" and one column per frame from a first frame the user scrolls. Keys
// show as key icons (a padlock for a reference key), invalid frames hatched in red, the
// current frame's column and the current point's row in grey. A press in a point row makes
// that point and frame current and flips the point's validity there; a press in the header
// goes to the frame; a drag in the scroll bar at the bottom scrolls the columns.
//
// It is a GLUT window of its own (no panel), made by the first "Valid..." and then shown and
// hidden; valid_window (brannow_ui_state.h) holds its id, negated while hidden. Closing it
// with the window manager hides it, as "Valid..." does. The chart reads everything from its
// owners at each redisplay; the layout rules are the core's (brannow_validity.h).
#ifndef BRANNOW_VALID_WINDOW_H
#define BRANNOW_VALID_WINDOW_H

struct kiv_widget;

// The main panel's "Valid...": hides the window when it is shown, else shows it (making it the
// first time) from minframe on.
void valid_cb(kiv_widget *w, void *data);
// Posts a redisplay when the window is shown (redraw_valid_window).
void valid_window_redisplay(void);
// Scrolls so that frame and the point-list row are in view, then redisplays.
void valid_window_follow(int frame, int row);
// The refresh row: with a current point, the window follows frame and the point's list row.
void refresh_valid_window(int frame);

// The window's GLUT callbacks, and its window-manager close.
void valid_display_cb(void);
void valid_reshape_cb(int width, int height);
void valid_mouse_cb(int button, int state, int x, int y);
void valid_motion_cb(int x, int y);
void valid_close_cb(void);

// The first frame and first row in view; for tests.
int valid_first_frame(void);
int valid_first_row(void);
// Back to the state before the window was made; for tests.
void reset_valid_window_state(void);

#endif
