// What the 3D tracking and object tracking panels share.
#include "brannow_3d_widgets.h"

#include <cstdio>

#include "brannow_actions.h"
#include "brannow_frames.h"
#include "brannow_refresh.h"
#include "brannow_solver_panels.h"
#include "brannow_ui_state.h"
#include "kiv.h"

namespace {

const char *const point_fields[4] = {"X position", "Y position", "Z position", "Weight"};
const char *const point_constants[4] = {"x position", "y position", "z position", "weight"};

}  // namespace

// Without a panel the solver gets no fading, {0, 0}; otherwise the braces fill solver_fade's
// members in order from "Fade toggle" and then "Fade".
solver_fade panel_fade(kiv_panel *panel) {
  if (!panel) return {0, 0};
  return {kiv_get_int(panel, "Fade toggle"), kiv_get_int(panel, "Fade")};
}

void compute_one_frame(kiv_panel *panel, const char *solver, float (*compute)(int, const solver_fade &),
                       bool running) {
  // The run buttons stay in their running state for the length of the solve and are then set back
  // to what `running` says.
  show_run_buttons(panel, true);
  const int frame = current_frame();
  // The float the solver returns is not used here; what failed is learned afterwards from
  // compute_one_report, by solver name and frame.
  compute(frame, panel_fade(panel));
  refresh_panels();
  post_image_redisplay();
  show_run_buttons(panel, running);
  // The report comes last, so any error dialog opens over panels and an image that already show
  // this solve's result.
  report_solve_failures(panel, compute_one_report(solver, frame));
}

void report_solve_failures(kiv_panel *panel, const std::string &message) {
  if (message.empty()) return;
  std::fprintf(stderr, "%s\n", message.c_str());
  // Standard error gets the message even when there is no panel to show a dialog on.
  if (panel) kiv_error(panel, message.c_str());
}

bool compute_run_step(kiv_panel *panel, int frame, int (*step)(int, const solver_fade &)) {
  if (!panel) return false;
  // The frame number and slider move before the step, so they show the run's progress even when
  // "Read pictures" is off and the image window stays where it was.
  if (main_panel) {
    kiv_set_int(main_panel, "Frame", frame);
    kiv_set_float(main_panel, "Frame slider", run_slider_fraction(frame));
  }
  // "compute max" is read anew each step, so a change during a run takes effect at the next step;
  // a nonzero return from the solver means more frames remain.
  bool more = step(kiv_get_int(panel, "compute max"), panel_fade(panel)) != 0;
  refresh_panels();
  // Only with "Read pictures" is the frame loaded and drawn at once; otherwise only a redisplay is
  // posted and the image window keeps its frame.
  if (kiv_get_int(panel, "Read pictures")) {
    load_frame(frame);
    draw_image_now();
  }
  post_image_redisplay();
  return more;
}

void compute_run_begins(void) { hold_user_frame(); }

void compute_run_ends(kiv_panel *panel) {
  // A null panel counts as "Read pictures" off, so the end returns to the held frame.
  if (panel && kiv_get_int(panel, "Read pictures"))
    release_user_frame();
  else
    return_to_user_frame();
}

bool show_point_fields(kiv_panel *panel, bool object_points) {
  // A point qualifies only if it has an "x position" constant and its "object" flag matches the
  // panel: an object point (object 1) on the 3D panel (false) gives true == false, so the fields
  // are cleared.
  const bool shown = current_point && MP_get_constant_index(current_point, "x position") >= 0 &&
                     (MP_constant_read_int(current_point, "object") != 0) == object_points;
  for (int i = 0; i < 4; i++) {
    if (shown) {
      kiv_set_float(panel, point_fields[i], MP_constant_read(current_point, point_constants[i]));
      kiv_activate(panel, point_fields[i]);
    } else {
      // Values of another point, or of one that is gone, would be taken for this one's.
      kiv_set_string(panel, point_fields[i], "");
      kiv_deactivate(panel, point_fields[i]);
    }
  }
  return shown;
}

void store_point_fields(kiv_panel *panel) {
  if (!current_point || !panel) return;
  float v[4];
  for (int i = 0; i < 4; i++) {
    // All four fields are parsed before anything is written, so one bad field leaves the point
    // unchanged and refresh_panels puts its stored values back in the fields.
    if (!finite_field(panel, point_fields[i], &v[i])) {
      refresh_panels();
      return;
    }
  }
  // point3d_edit takes the values in point_fields order: X, Y, Z, Weight.
  point3d_edit(v[0], v[1], v[2], v[3]);
  refresh_panels();
  post_image_redisplay();
}

void show_key_values(kiv_panel *panel, const char *const *widgets, const char *const *tracks, int n,
                     const MP_path *path, int key) {
  for (int i = 0; i < n; i++) {
    // A negative key clears all n widgets instead of reading tracks.
    if (key >= 0)
      kiv_set_float(panel, widgets[i], MP_value_read(path, key, tracks[i]));
    else
      kiv_set_string(panel, widgets[i], "");
  }
}

void show_key_error(kiv_panel *panel, const MP_path *path, int key) {
  char text[64];
  // "%6.1f" pads to six characters, so an error of 12.34 shows as "Error:   12.3".
  std::snprintf(text, sizeof text, "Error: %6.1f", MP_value_read(path, key, "error"));
  kiv_set_string(panel, "Error", text);
}

void show_model_load(kiv_panel *panel, const char *field, int result, const std::string &file) {
  if (!panel) return;
  // MODEL_NONE clears the field like MODEL_MISSING does, but only MODEL_MISSING also raises the
  // warning.
  kiv_set_string(panel, field, result == MODEL_LOADED ? file.c_str() : "");
  if (result == MODEL_MISSING) {
    std::string message = "Cannot find obj file " + file;
    kiv_warning(panel, message.c_str());
  }
}
