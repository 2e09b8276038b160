// The image window's keys, mouse and motion: placing, picking and moving points, keys by
// click, correlation-window corners, the sub-viewport outline, frames from the keyboard. The
// view itself takes Ctrl with the middle button (pan) and F1 to F4 (zoom) first.
//
// Pointer positions arrive in the toolkit's window coordinates (y down) and are turned into
// raster coordinates with the view's zoom, offset and vertical zoom; what the pointer reaches
// and the edits it makes are the core's (brannow_image_edit.h).
#ifndef BRANNOW_IMAGE_INPUT_H
#define BRANNOW_IMAGE_INPUT_H

struct VIEW2;

void image_keyboard_cb(VIEW2 *view, int key, int x, int y);
// Also the main panel's special keys (main_panel_key_cb). Nothing while the image window does
// not exist.
void image_special_cb(VIEW2 *view, int key, int x, int y);
void image_mouse_cb(VIEW2 *view, int button, int state, int x, int y);
void image_motion_cb(VIEW2 *view, int x, int y);

// Makes frame (clamped to the range) current: reads it, draws the image window at once and
// refreshes the panels.
void set_frame(int frame);
// Makes the point nearest pos (raster coordinates) current; the bell when none is in reach.
void pick_point(const float pos[2]);
// Moves a corner (CORNER_... of brannow_image_edit.h) of the current point's correlation
// window to pos.
void drag_window_corner(const float pos[2], int frame, int corner);
// Sets the current point's key at frame to pos, inserting it when there is none.
void move_key_to(const float pos[2], int frame);
// Moves the current point's key at the current frame by one screen pixel (inserting it).
void nudge_point(int dx, int dy);
// Selects the previous (-1) or next (1) entry of the "Point list" and makes it current.
void select_neighbour_point(int direction);

// Shift and Ctrl as GLUT_ACTIVE_SHIFT and GLUT_ACTIVE_CTRL bits. The toolkit reports them only
// inside its input callbacks; tests put a reader of their own here.
extern int (*image_modifiers)(void);

// The mouse state back to no button held; for tests.
void reset_image_input_state(void);

#endif
