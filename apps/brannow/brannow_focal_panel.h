// The focal-length panel "brannow_focal": converts between the horizontal field of view the
// camera solve uses and the focal length of a lens on a chosen film aperture, and keeps the
// 3D tracking panel's "Field-of-view angle" (and so the camera key at the frame) in step
// through brannow_fov_link.h.
#ifndef BRANNOW_FOCAL_PANEL_H
#define BRANNOW_FOCAL_PANEL_H

struct kiv_widget;

extern const char focal_panel_description[];

// The 3D panel's "Focal calc...": opens the panel with the 3D panel's field of view (the
// panel's own when the camera has no key at the frame, which then gets none).
void focal_cb(kiv_widget *w, void *data);
// "Field of view": the focal length follows. Without a source (null, as the field's own
// callback) the 3D panel's "Field-of-view angle" follows too, and with it the camera
// (brannow_fov_link.h). An empty field converts nothing.
void focal_fov_cb(kiv_widget *w, void *source);
// "Focal length": the field of view, the 3D panel's and the camera's follow; likewise nothing
// for an empty field.
void focal_length_cb(kiv_widget *w, void *data);
void focal_aperture_cb(kiv_widget *w, void *data);
void focal_aperture_value_cb(kiv_widget *w, void *data);
void focal_close_cb(kiv_widget *w, void *data);

#endif
