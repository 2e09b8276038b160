// The object tracking panel "brannow_object": the moving object's translation and rotation at
// the current frame, its solve flags and rotation order, fading, the current point's position
// relative to the object and its membership in it, the object model, the estimate file and
// its strength, the polar form of the translation, and the object solves for this frame or a
// range of frames (a run of its own, apart from the camera's).
#ifndef BRANNOW_OBJECT_PANEL_H
#define BRANNOW_OBJECT_PANEL_H

struct kiv_widget;

extern const char object_panel_description[];

// The 3D panel's "Object tracking...": opens the panel (nothing before a track file is loaded).
void object_cb(kiv_widget *w, void *data);
// "tx flag" .. "rz flag"; the user data is the object constant's name.
void object_flag_cb(kiv_widget *w, void *data);
void object_rotation_order_cb(kiv_widget *w, void *data);
void object_fade_cb(kiv_widget *w, void *data);
void object_fade_toggle_cb(kiv_widget *w, void *data);
// "Object X position" .. "Object Z rotation"; the user data is the object track's name. With a
// "-rotate" file the rotations go into its path.
void object_value_cb(kiv_widget *w, void *data);
void object_point3d_cb(kiv_widget *w, void *data);
// "Current path in object": moves the current point between the camera and the object solve.
void object_member_cb(kiv_widget *w, void *data);
void object_compute_one_cb(kiv_widget *w, void *data);
void object_compute_all_cb(kiv_widget *w, void *data);
// The idle callback of the object's "Compute all".
void object_compute_step(void);
void object_abort_cb(kiv_widget *w, void *data);
void show_object_tracking_cb(kiv_widget *w, void *data);
void object_show_obj_cb(kiv_widget *w, void *data);
void object_obj_file_cb(kiv_widget *w, void *data);
void object_obj_browse_cb(kiv_widget *w, void *data);
void object_obj_chosen(const char *path);
// Reads the object model named in the object path and shows its name.
void load_object_obj(void);
void estimate_strength_cb(kiv_widget *w, void *data);
// "Estimate": reads the estimate file; on failure the estimate and its strength are cleared.
void estimate_file_cb(kiv_widget *w, void *data);
// "Polar": every change converts every object key between x, y, z and theta, phi, r.
void object_polar_cb(kiv_widget *w, void *data);
void object_close_cb(kiv_widget *w, void *data);

// The object panel's row of refresh_panels and its reload after Reread.
void refresh_object_panel(int frame);
void reload_object_panel(void);

#endif
