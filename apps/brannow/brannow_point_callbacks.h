// The main panel's point callbacks: renaming, New point, choosing the current point in the
// "Point list", the "Key" and "Reference frame" check boxes and Undo. Choosing a point,
// placing the new one and the key are shared with the image window (brannow_actions.h); the
// Delete panel is in brannow_delete_panel.h; the edits themselves are the core's
// (brannow_point_edit.h, brannow_points.h).
#ifndef BRANNOW_POINT_CALLBACKS_H
#define BRANNOW_POINT_CALLBACKS_H

struct kiv_widget;

// Return in "Point name": renames the current point (the bell when the name is taken).
void point_name_cb(kiv_widget *w, void *data);
// "New": offers the next free "p%d" name; the next left press in the image window places the
// point (create_point_at).
void main_panel_new_point_cb(kiv_widget *w, void *data);
// A line chosen in "Point list" becomes the current point.
void point_list_cb(kiv_widget *w, void *data);
// "Key" toggled: adds or removes the current point's key at this frame.
void key_cb(kiv_widget *w, void *data);
// "Reference frame" toggled: marks or unmarks the key at this frame as a correlation reference.
void reference_frame_cb(kiv_widget *w, void *data);
// "Undo": undoes the snapshot (the bell when it no longer fits the data).
void undo_cb(kiv_widget *w, void *data);

// The core's undo_available_hook: activates or deactivates "Undo".
void undo_button_hook(int available);

#endif
