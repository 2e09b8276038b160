// The Delete panel "brannow_delete": deletes the current point, or a range of its keys.
#ifndef BRANNOW_DELETE_PANEL_H
#define BRANNOW_DELETE_PANEL_H

struct kiv_widget;

extern const char delete_panel_description[];

// The main panel's "Delete...": opens the panel on the current point and its key range.
void main_panel_delete_point_cb(kiv_widget *w, void *data);
// "Delete it": the whole point (mode 0, or a range that takes in every key) or the keys of the
// range min..max.
void delete_go_cb(kiv_widget *w, void *data);
// "Cancel": closes the panel when it is open (as whatever makes its point stale does).
void delete_close(kiv_widget *w, void *data);
// "Mode": min and max take input only for "Delete range".
void delete_mode_cb(kiv_widget *w, void *data);

#endif
