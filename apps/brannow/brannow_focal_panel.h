// The focal-length panel "brannow_focal": converts between the horizontal field of view the
// camera solve uses and the focal length of a lens on a chosen film aperture, and keeps the
// 3D tracking panel's "Field-of-view angle" (and so the camera key at the frame) in step.
#ifndef BRANNOW_FOCAL_PANEL_H
#define BRANNOW_FOCAL_PANEL_H

struct kiv_widget;

extern const char focal_panel_description[];

// The source refresh_panels gives focal_fov_cb after it loaded the camera's field of view:
// the new angle only changes the focal length, it is not handed back to the camera.
extern char focal_from_camera[];

// The 3D panel's "Focal calc...": opens the panel with the 3D panel's field of view (the
// panel's own when the camera has no key at the frame, which then gets none).
void focal_cb(kiv_widget *w, void *data);
// "Field of view": the focal length follows. Without a source (null) the 3D panel's
// "Field-of-view angle" follows too, and with it the camera. An empty field converts nothing.
void focal_fov_cb(kiv_widget *w, void *source);
// "Focal length": the field of view, the 3D panel's and the camera's follow; likewise nothing
// for an empty field.
void focal_length_cb(kiv_widget *w, void *data);
void focal_aperture_cb(kiv_widget *w, void *data);
void focal_aperture_value_cb(kiv_widget *w, void *data);
void focal_close_cb(kiv_widget *w, void *data);

#endif
