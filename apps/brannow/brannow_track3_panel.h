// The 3D tracking panel "brannow_track3": the camera at the current frame, its solve flags,
// rotation order and lens distortion, fading, the current point's 3D position and weight, the
// scene model, and the camera solves for this frame ("Compute one") or a range of frames
// ("Compute all", one frame per idle call). It opens the object, survey and focal-length
// panels and, for "Reset all", the question of brannow_reset_panel.h.
#ifndef BRANNOW_TRACK3_PANEL_H
#define BRANNOW_TRACK3_PANEL_H

struct kiv_widget;

extern const char track3_panel_description[];

// The main panel's "3D...": opens the panel (nothing before a track file is loaded).
void track3d_cb(kiv_widget *w, void *data);
void track3d_fade_cb(kiv_widget *w, void *data);
void track3d_fade_toggle_cb(kiv_widget *w, void *data);
// "cx flag" .. "fov flag"; the user data is the camera constant's name.
void camera_flag_cb(kiv_widget *w, void *data);
void camera_rotation_order_cb(kiv_widget *w, void *data);
void distortion_cb(kiv_widget *w, void *data);
// "Camera X position" .. "Field-of-view angle"; the user data is the camera track's name.
void camera_value_cb(kiv_widget *w, void *data);
void point3d_cb(kiv_widget *w, void *data);
void camera_compute_one_cb(kiv_widget *w, void *data);
void camera_compute_all_cb(kiv_widget *w, void *data);
// The idle callback of "Compute all": solves one frame of the run.
void camera_compute_step(void);
void camera_abort_cb(kiv_widget *w, void *data);
void show_camera_tracking_cb(kiv_widget *w, void *data);
void show_obj_cb(kiv_widget *w, void *data);
void scene_obj_file_cb(kiv_widget *w, void *data);
void scene_obj_browse_cb(kiv_widget *w, void *data);
// The file browser's result for "Browse...".
void scene_obj_chosen(const char *path);
// Reads the scene model named in the camera path and shows its name.
void load_scene_obj(void);
void track3d_close_cb(kiv_widget *w, void *data);

// The 3D panel's row of refresh_panels (with the focal panel's), and its reload after Reread.
void refresh_track3_panel(int frame);
void reload_track3_panel(void);

#endif
