// Transform generation over a frame range, and the generate panel's fields in the track data.
#include "brannow_generate.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "brannow_points.h"
#include "brannow_state.h"

namespace {

// The one run shared by every call here: start resets and fills it, each step advances it, end
// clears running and changed, and transform_generation hands out a pointer to it.
transform_generation_run run = {};

// Index i of both tables names the same component, in the order estimate_transform fills v[0..5];
// kActiveNames are motion constants, kValueNames key columns.
const char *const kActiveNames[6] = {"translate_x_active", "translate_y_active", "rotate_active",
                                     "scale_active",       "scale_x_active",     "scale_y_active"};
const char *const kValueNames[6] = {"translate_x", "translate_y", "rotate", "scale", "scale_x", "scale_y"};

bool has_constant(const MP_path *p, const char *name) { return p && MP_get_constant_index(p, name) >= 0; }

// A missing preference reads as 0.
int preference(const char *name) { return has_constant(preferences_path, name) ? MP_constant_read_int(preferences_path, name) : 0; }

// Both setters write nothing when the path is null or lacks the constant.
void set_preference(const char *name, float value) {
  if (has_constant(preferences_path, name)) MP_constant_write(preferences_path, name, value);
}

void set_motion_constant(const char *name, float value) {
  if (has_constant(motion_path, name)) MP_constant_write(motion_path, name, value);
}

// The motion keys at the frames min..max go, and with them any key between the first and
// the last of those.
void delete_keys_in(int min, int max) {
  // first and last are point indices, not frames: everything between them is deleted in one call,
  // whatever its frame.
  int first = -1, last = -1;
  for (int i = 0; i < MP_num_points(motion_path); i++) {
    const int f = point_key_frame(motion_path, i);
    if (f < min || f > max) continue;
    if (first < 0) first = i;
    last = i;
  }
  // With no key in range nothing is deleted and changed is left as it was.
  if (first < 0) return;
  MP_delete_points(motion_path, first, last - first + 1);
  // changed makes end_transform_generation bump dirty_count once for the whole run.
  run.changed = 1;
}

void key_frame(int frame, const double v[6], double ape) {
  const int row = MP_insert_key(motion_path, frame);
  // A failed insert keys nothing and leaves changed alone.
  if (row < 0) return;
  MP_type_write(motion_path, 0, MP_PBLEND);
  MP_value_write(motion_path, row, "t", float(frame));
  for (int i = 0; i < 6; i++) MP_value_write(motion_path, row, kValueNames[i], float(v[i]));
  // APE holds the error estimate_transform returned, next to the six values.
  MP_value_write(motion_path, row, "APE", float(ape));
  run.changed = 1;
}

}  // namespace

// Returns 0 once the run is set up; -1 with no motion path (message left null) or with a step
// below 1. message may be null.
int start_transform_generation(const transform_settings *s, int min, int max, int step, const char **message) {
  if (message) *message = nullptr;
  if (!motion_path) return -1;
  if (step < 1) {
    std::fprintf(stderr, "ERROR: frame step %d is below 1\n", step);
    if (message) *message = "frame step below 1";
    return -1;
  }
  // The reset comes before the deletion so that the changed flag delete_keys_in sets survives into
  // the run.
  run = transform_generation_run{};
  if (s->default_disabled) delete_keys_in(min, max);
  run.running = 1;
  // generation_frame is the next frame to estimate; frame is the last one estimated.
  run.generation_frame = min;
  run.generation_end = max;
  run.generation_step = step;
  run.frame = min;
  return 0;
}

// Estimates and keys one frame per call; returns 1 while another frame follows, 0 when the run is
// over or was not running.
int transform_generation_step(const transform_settings *s) {
  if (!run.running) return 0;
  // The motion path went away mid-run: the run ends, bumping dirty_count if keys changed.
  if (!motion_path) {
    end_transform_generation();
    return 0;
  }
  const int frame = run.generation_frame;
  double v[6];
  const double ape = estimate_transform(s, frame, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  // A non-finite error or value is not keyed, but it still lands in run below, so the last
  // estimate can be read either way.
  bool finite = std::isfinite(ape);
  for (double x : v) finite = finite && std::isfinite(x);
  if (finite)
    key_frame(frame, v, ape);
  else
    std::fprintf(stderr, "ERROR: transform of frame %d is not finite, not keyed\n", frame);
  run.frame = frame;
  run.translate_x = v[0];
  run.translate_y = v[1];
  run.rotate = v[2];
  run.scale = v[3];
  run.scale_x = v[4];
  run.scale_y = v[5];
  run.ape = ape;
  // Summed in long long so a frame near INT_MAX plus the step cannot overflow. For min 10, max 20,
  // step 4 the frames are 10, 14 and 18; next is 22, past 20, and the run ends, so max is keyed
  // only when the step lands on it.
  const long long next = (long long)frame + run.generation_step;
  if (next > run.generation_end) {
    end_transform_generation();
    return 0;
  }
  run.generation_frame = int(next);
  return 1;
}

void end_transform_generation(void) {
  // Only a run that changed keys counts as one edit; a second call finds running 0 and adds
  // nothing.
  if (run.running && run.changed) dirty_count++;
  run.running = 0;
  run.changed = 0;
}

const transform_generation_run *transform_generation(void) { return &run; }

// v is zeroed first, so on -1 (either path missing) it holds zeros, not stale values.
int load_generate_values(generate_panel_values *v) {
  *v = generate_panel_values{};
  if (!preferences_path || !motion_path) return -1;
  v->track_min = preference("track_min");
  v->track_max = preference("track_max");
  v->track_step = preference("track_step");
  v->steady_min = preference("steady_min");
  v->steady_max = preference("steady_max");
  v->steady_step = preference("steady_step");
  v->ref_frame = preference("ref_frame");
  v->steady_state = preference("steady_state");
  v->smooth_window = preference("smooth_window");
  v->anamorphic = preference("anamorphic");
  v->wrap = preference("wrap");
  for (int i = 0; i < 6; i++)
    v->active[i] = has_constant(motion_path, kActiveNames[i]) ? MP_constant_read_int(motion_path, kActiveNames[i]) : 0;
  // Missing active flags read 0 and a missing global_scale reads 1.
  v->global_scale = has_constant(motion_path, "global_scale") ? MP_constant_read(motion_path, "global_scale") : 1;
  v->has_keys = MP_num_points(motion_path) > 0;
  if (v->has_keys)
    for (int i = 0; i < 6; i++) v->key0[i] = std::floor(double(MP_value_read(motion_path, 0, kValueNames[i])) + 0.5);
  return 0;
}

void store_generate_ranges(int track_min, int track_max, int track_step, int steady_min, int steady_max,
                           int steady_step) {
  // Preferences are stored without bumping dirty_count; a range whose constant is missing is
  // dropped.
  set_preference("track_min", float(track_min));
  set_preference("track_max", float(track_max));
  set_preference("track_step", float(track_step));
  set_preference("steady_min", float(steady_min));
  set_preference("steady_max", float(steady_max));
  set_preference("steady_step", float(steady_step));
}

void store_reference_frame(int frame) { set_preference("ref_frame", float(frame)); }
void store_steady_state(int steady_state) { set_preference("steady_state", float(steady_state)); }
void store_smoothing_window(int window) { set_preference("smooth_window", float(window)); }
void store_wrap(int on) { set_preference("wrap", float(on)); }

void store_anamorphic(int on) {
  set_preference("anamorphic", float(on));
  // The global anamorphic follows the preference at once.
  anamorphic = on;
}

void store_global_scale(float scale) {
  set_motion_constant("global_scale", scale);
  // dirty_count is bumped even when the motion path lacks global_scale.
  dirty_count++;
}

// Box 3 (scale) and boxes 4, 5 (scale_x, scale_y) exclude each other: setting 3 on clears 4 and 5,
// setting 4 or 5 on clears 3; turning one off touches no other. An out-of-range which changes
// nothing.
void set_active_box(int boxes[6], int which, int on) {
  if (which < 0 || which >= 6) return;
  boxes[which] = on;
  if (on && which == 3) boxes[4] = boxes[5] = 0;
  if (on && (which == 4 || which == 5)) boxes[3] = 0;
  // All six constants are rewritten so they mirror boxes, not only the one changed.
  for (int i = 0; i < 6; i++) set_motion_constant(kActiveNames[i], float(boxes[i]));
}

std::string invalid_point_warning(int steady_state, int ref_frame) {
  std::vector<const char *> names;
  // Names are gathered only for steady_state 1, from point paths not valid at ref_frame.
  if (steady_state == 1 && track_head)
    for (MP_path *p = track_head->paths; p; p = p->next)
      if (is_point_path(p) && !point_valid_at(p, ref_frame)) names.push_back(p->name);
  // No such path gives an empty string, meaning no warning.
  if (names.empty()) return std::string();
  // The label held 1023 characters; a longer list ends in "..." after the last name that fits.
  const size_t limit = 1023;
  const std::string more = "...";
  std::string text = "WARNING: frame " + std::to_string(ref_frame) + " is invalid for ";
  for (size_t i = 0; i < names.size(); i++) {
    const std::string piece = (i ? ", " : "") + std::string(names[i]);
    // Space for "..." is kept only while more names follow, so the last name may fill the label up
    // to the limit.
    const size_t room = i + 1 < names.size() ? more.size() : 0;
    if (text.size() + piece.size() + room > limit) {
      text += more;
      break;
    }
    text += piece;
  }
  // Caps the result at the limit whatever the loop built.
  return text.substr(0, limit);
}
