// The field of view between the 3D tracking panel and the focal-length panel.
#include "brannow_fov_link.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brannow_refresh.h"
#include "brannow_solver_panels.h"
#include "brannow_ui_state.h"
#include "kiv.h"

// A missing widget or a refused value changes no key; refresh_panels writes the camera's value
// back into the field. Otherwise the key is edited, the panels and image follow, the
// camera_solved_hook (the curve windows' redraw, once set) runs, and for "fov" the focal panel
// follows last.
void set_camera_value(kiv_widget *w, const char *track) {
  float value;
  if (!w || !finite_field(w->panel, w->name, &value)) {
    refresh_panels();
    return;
  }
  camera_value_edit(track, current_frame(), value, kiv_get_int(track3_panel, "Edit all points"));
  refresh_panels();
  post_image_redisplay();
  if (camera_solved_hook) camera_solved_hook();
  // The 0.0001 test ends the loop: focal_follows_fov(true) calls hand_fov_to_camera, which finds
  // the 3D field already equal to the value and returns.
  if (std::strcmp(track, "fov") == 0 && panel_shown(focal_panel) &&
      std::fabs(kiv_get_float(focal_panel, "Field of view") - value) > 0.0001f) {
    kiv_set_float(focal_panel, "Field of view", value);
    focal_follows_fov(true);
  }
}

void focal_follows_fov(bool hand_back) {
  float fov;
  if (!focal_panel || !number_in_text(kiv_get_string(focal_panel, "Field of view"), &fov)) return;
  kiv_set_float(focal_panel, "Focal length", focal_length_of_fov(fov, focal_aperture_width()));
  if (hand_back) hand_fov_to_camera(fov, 0.0001f);
}

void hand_fov_to_camera(float fov, float tolerance) {
  if (!track3_panel) return;
  if (std::fabs(kiv_get_float(track3_panel, "Field-of-view angle") - fov) <= tolerance) return;
  kiv_set_float(track3_panel, "Field-of-view angle", fov);
  set_camera_value(kiv_find(track3_panel, "Field-of-view angle"), "fov");
}

float focal_aperture_width(void) {
  // The radio index is clamped to 0..APERTURE_COUNT-1, so an index of -1 reads slot 0 and one past
  // the end reads the last slot.
  const int item = std::min(std::max(kiv_get_int(focal_panel, "Aperture"), 0), APERTURE_COUNT - 1);
  return aperture_widths[item];
}
