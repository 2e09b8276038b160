// The focal-length panel.
#include "brannow_focal_panel.h"

#include <cmath>

#include "brannow_fov_link.h"
#include "brannow_solver_panels.h"
#include "brannow_ui_state.h"
#include "kiv.h"

// The widget names here are the ones focal_cb wires to callbacks. The Aperture items are indexed 0
// "Custom" to 5 "Full Aperture", and focal_aperture_width reads that index from aperture_widths;
// slot 0 takes whatever width is typed into ApertureValue.
const char focal_panel_description[] =
    "179 262\n"
    "Bold_label;;Focal length calculation;4;234\n"
    "Label;;Field of view: ;4;208\n"
    "Radio_button;Aperture;Custom|TV|VistaVision|Anamorphic|Academy|Full Aperture;10;12\n"
    "Label;;Focal length:;4;178\n"
    "Text_input;Field of view;45;98;202;171\n"
    "Text_input;Focal length;22.5;98;172;171\n"
    "Text_input;ApertureValue;.960;98;142;171\n"
    "Label;;Aperture (in.):;6;148\n"
    "Button;Close;Close;98;12;171\n"
    "Help\n"
    "Focal length calculation\n"
    "Converts between the focal length of a lens, in millimetres, which is what lenses are\n"
    "marked with, and the horizontal field-of-view angle that brannow uses.  How the two\n"
    "correspond depends on the size of the film plane: choose the aperture below.\n"
    "\n"
    "Field of view\n"
    "The horizontal field of view in degrees.  A new angle changes the focal length and the\n"
    "camera's field of view at this frame.\n"
    "\n"
    "Focal length\n"
    "The focal length in millimetres.  A new focal length changes the field of view and the\n"
    "camera.\n"
    "\n"
    "Aperture\n"
    "The film-plane width the conversion uses.  A new aperture keeps the field of view and\n"
    "changes the focal length.\n"
    "\n"
    "ApertureValue\n"
    "The film-plane width in inches.  Typing a width makes it the Custom aperture.\n"
    "\n"
    "Close\n"
    "Closes the panel.\n";

namespace {

// The number in one of the panel's fields; false when there is none to convert.
bool field_number(kiv_panel *panel, const char *field, float *value) {
  // A null panel (for instance the 3D panel before it exists) or a field with no number in it
  // gives false, and value is then left unset.
  return panel && number_in_text(kiv_get_string(panel, field), value);
}

}  // namespace

// Creation, callbacks, aperture 5 and the "%.3f" format happen only once; each later opening keeps
// the user's aperture and only takes the 3D panel's angle again.
void focal_cb(kiv_widget *, void *) {
  if (focal_panel) {
    kiv_open(focal_panel);
  } else {
    focal_panel = kiv_create(focal_panel_description, "brannow_focal");
    if (!focal_panel) return;
    kiv_set_callback(focal_panel, "Field of view", focal_fov_cb, nullptr);
    kiv_set_callback(focal_panel, "Focal length", focal_length_cb, nullptr);
    kiv_set_callback(focal_panel, "Aperture", focal_aperture_cb, nullptr);
    kiv_set_callback(focal_panel, "ApertureValue", focal_aperture_value_cb, nullptr);
    kiv_set_callback(focal_panel, "Close", focal_close_cb, nullptr);
    kiv_set_int(focal_panel, "Aperture", 5);
    kiv_set_format(focal_panel, "%.3f");
    // The description's width is no aperture's: the field shows the one chosen.
    kiv_set_float(focal_panel, "ApertureValue", focal_aperture_width());
  }
  // Without a camera key at the frame the 3D panel's field is empty: the panel keeps its own
  // angle, and nothing goes back to the camera either.
  float fov;
  // When the 3D field has no number, camera_fov is false: the focal length is recomputed from the
  // panel's own angle and nothing is handed back. An angle within 0.0001 of the panel's is not
  // rewritten.
  const bool camera_fov = field_number(track3_panel, "Field-of-view angle", &fov);
  if (camera_fov && std::fabs(fov - kiv_get_float(focal_panel, "Field of view")) > 0.0001f)
    kiv_set_float(focal_panel, "Field of view", fov);
  focal_follows_fov(camera_fov);
}

// The focal panel's aperture callbacks pass a null source, so an aperture change hands the angle
// back too; hand_fov_to_camera skips the camera when the 3D field already agrees within 0.0001.
void focal_fov_cb(kiv_widget *, void *source) {
  float fov, kept;
  // Refused, the angle goes back to the camera's at the frame, or else to the one of the focal
  // length, which followed the last angle taken.
  if (focal_panel && !finite_field(focal_panel, "Field of view", &fov)) {
    // The camera's angle at the frame wins; only when the 3D panel has none is the angle rebuilt
    // from the focal length.
    if (field_number(track3_panel, "Field-of-view angle", &kept))
      kiv_set_float(focal_panel, "Field of view", kept);
    else if (field_number(focal_panel, "Focal length", &kept))
      kiv_set_float(focal_panel, "Field of view", fov_of_focal_length(kept, focal_aperture_width()));
    return;
  }
  focal_follows_fov(!source);
}

void focal_length_cb(kiv_widget *, void *) {
  float focal;
  if (!focal_panel) return;
  // A refused focal length is rewritten from the current angle, and nothing is handed back to the
  // camera.
  if (!finite_field(focal_panel, "Focal length", &focal)) {
    focal_follows_fov(false);
    return;
  }
  if (!field_number(focal_panel, "Focal length", &focal)) return;
  const float fov = fov_of_focal_length(focal, focal_aperture_width());
  kiv_set_float(focal_panel, "Field of view", fov);
  // The tolerance 0.001 is coarser than the 0.0001 focal_follows_fov uses, so an angle converted
  // from a focal length and within 0.001 of the camera's leaves the camera key alone.
  hand_fov_to_camera(fov, 0.001f);
}

void focal_aperture_cb(kiv_widget *, void *) {
  if (!focal_panel) return;
  // The field shows the newly chosen width, and then focal_fov_cb keeps the angle and recomputes
  // the focal length for that width.
  kiv_set_float(focal_panel, "ApertureValue", focal_aperture_width());
  focal_fov_cb(nullptr, nullptr);
}

void focal_aperture_value_cb(kiv_widget *, void *) {
  if (!focal_panel) return;
  float width;
  if (!finite_field(focal_panel, "ApertureValue", &width)) {
    // A refused width is replaced by the chosen aperture's width, and the conversion is left
    // unchanged.
    kiv_set_float(focal_panel, "ApertureValue", focal_aperture_width());
    return;
  }
  // The typed width goes into the Custom slot, and selecting item 0 makes focal_aperture_width
  // return it to the conversion that follows.
  aperture_widths[0] = width;
  kiv_set_int(focal_panel, "Aperture", 0);
  focal_fov_cb(nullptr, nullptr);
}

void focal_close_cb(kiv_widget *, void *) {
  // The panel is closed only while it is shown.
  if (panel_shown(focal_panel)) kiv_close(focal_panel);
}
