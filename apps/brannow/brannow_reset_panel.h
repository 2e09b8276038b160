// The small panel "brannow_reset_sure" behind "Reset all" of the 3D tracking panel and of the
// object tracking panel: every camera (or object) key but the one at the current frame goes
// once the user says yes.
#ifndef BRANNOW_RESET_PANEL_H
#define BRANNOW_RESET_PANEL_H

struct kiv_widget;

extern const char reset_sure_description[];

// "Reset all" of the 3D panel (user data "camera") and of the object panel ("object"): asks
// before the keys go. The question is shared: "Yes" acts on the path of the panel that asked
// last.
void reset_all_cb(kiv_widget *w, void *data);
void reset_yes_cb(kiv_widget *w, void *data);
void reset_no_cb(kiv_widget *w, void *data);

#endif
