// The camera's field of view shown in two places: the 3D tracking panel's "Field-of-view
// angle" (the camera key at the current frame) and the focal-length panel's "Field of view",
// beside its focal length. A change in either is handed to the other here, so the two panels
// need not call each other; each hand-over stops once the other side agrees within its
// tolerance.
#ifndef BRANNOW_FOV_LINK_H
#define BRANNOW_FOV_LINK_H

struct kiv_widget;

// A camera value typed into the 3D panel's field w (track "cx" .. "fov"): into the camera key
// at the frame (every key with "Edit all points"), the panels, the image window and the camera
// curves follow; a field of view also goes to the focal panel when it is open. A value that is no
// finite number is refused (finite_field) and the field shows the camera's value again.
void set_camera_value(kiv_widget *w, const char *track);
// The focal panel's "Focal length" from its "Field of view" and aperture (nothing for an empty
// field); with hand_back the 3D panel's field and the camera take the angle too.
void focal_follows_fov(bool hand_back);
// The 3D panel's "Field-of-view angle", and with it the camera key at the frame, := fov when
// they differ by more than tolerance.
void hand_fov_to_camera(float fov, float tolerance);
// The film-plane width of the focal panel's chosen aperture, in inches.
float focal_aperture_width(void);

#endif
