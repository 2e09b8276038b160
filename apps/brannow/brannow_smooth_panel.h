// The smoothing panel "brannow_smooth", opened from the graphing panel: one computed track of
// the camera, object or motion path replaced by a least-squares spline fit, with one level of
// undo.
#ifndef BRANNOW_SMOOTH_PANEL_H
#define BRANNOW_SMOOTH_PANEL_H

struct kiv_widget;

extern const char smooth_panel_description[];

// The graphing panel's "Smooth...": nothing before a track file is loaded. Every opening drops
// the undo of the last smoothing.
void smooth_cb(kiv_widget *w, void *data);
// "path": the "track" radio takes that path's tracks and its default choice.
void smooth_path_cb(kiv_widget *w, void *data);
void smooth_do_it_cb(kiv_widget *w, void *data);
void smooth_undo_cb(kiv_widget *w, void *data);
void smooth_close_cb(kiv_widget *w, void *data);

// Before other track data replace the present ones: the undo goes.
void forget_smoothing(void);

#endif
