// The computing half of the 3D tracking, focal-length and object tracking panels.
#include "brannow_solver_panels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "brannow_frames.h"
#include "brannow_object.h"
#include "brannow_state.h"
#include "brannow_track_file.h"
#include "obj.h"

float aperture_widths[APERTURE_COUNT] = {0.98f, 0.404f, 1.485f, 0.864f, 0.864f, 0.98f};

namespace {

const double kPi = 3.14159265358979323846;

// The state of one run of solves over a frame range; camera_run and object_run each keep their
// own, so the two runs share no frame, failure list or solver memory.
struct Run {
  int frame = 0;
  int active = 0;
  int solved = 0;  // frames whose solve ran, failed or not
  std::vector<solve_failure> failed;
  bool told_no_camera_key = false;  // the solver said once that there is no camera key
  solve_run solver;                 // what the solves keep from one frame to the next
};
Run camera_run, object_run;

// The estimate file in memory; estimate_path points into it.
MP_head *estimate_head = nullptr;

// Writes value into track of every key (edit_all) or of the key at frame.
void write_value(MP_path *path, const char *track, int frame, float value, int edit_all) {
  // With edit_all the value goes into every existing key and no key is added; otherwise an
  // interpolated key is inserted at frame and only it is written.
  if (edit_all) {
    for (int i = 0; i < MP_num_points(path); i++) MP_value_write(path, i, track, value);
    return;
  }
  // A negative index from the insert writes nothing, so the path is left as it was.
  int key = MP_insert_interpolated_key(path, frame);
  if (key >= 0) MP_value_write(path, key, track, value);
}

// A first key at frame: type 3, every value 0 but the ones given.
void first_key(MP_path *path, int frame, float fov) {
  // Called only on a path with no points, so the appended point is index 0 and every write below
  // addresses it.
  MP_append_point(path);
  MP_type_write(path, 0, MP_PBLEND);
  MP_value_write(path, 0, "t", float(frame));
  // Tracks the path does not have are skipped, so the same list serves both the camera path and
  // the object path.
  for (const char *t : {"cx", "cy", "cz", "rx", "ry", "rz", "tx", "ty", "tz"})
    if (MP_get_track_index(path, t) >= 0) MP_value_write(path, 0, t, 0.0f);
  // The object's call passes 0 and writes no field of view; the camera's first key gets the 45 its
  // caller passes.
  if (fov > 0) MP_value_write(path, 0, "fov", fov);
}

// Solves run.frame, records any outcome but SOLVE_DONE, then steps on by frame_step() and returns
// whether the run goes on. For example, with compute_max 20 and step 5 at frame 20, the frame is
// solved, becomes 25, which is above 20, and 0 comes back. An inactive run solves nothing and
// returns 0.
int run_step(Run &run, int compute_max, float (*solve)(int, const solver_fade &, solve_run *),
             const solver_fade &fade) {
  if (!run.active) return 0;
  // Without a camera key no frame can be solved, and the solver's line would be the same at
  // every frame: it is said once, and the run's report names the frames. A key set while the
  // run goes lets the next frame be solved.
  if (run.told_no_camera_key && (!camera_path || MP_num_points(camera_path) == 0)) {
    // The frame counts as failed without calling the solver.
    run.failed.push_back({run.frame, SOLVE_NO_CAMERA_KEY});
  } else {
    solve(run.frame, fade, &run.solver);
    // The key the solve wrote leaves the points as they were.
    run.solver.walks.note_change_count();
    if (last_solve_outcome() != SOLVE_DONE) run.failed.push_back({run.frame, last_solve_outcome()});
    if (last_solve_outcome() == SOLVE_NO_CAMERA_KEY) run.told_no_camera_key = true;
  }
  // Skipped frames count too, so the report's "of N frames" covers every frame the run reached.
  run.solved++;
  run.frame += frame_step();
  if (run.frame > compute_max) run.active = 0;
  return run.active;
}

// Backups are written before any solve of the run changes a key. The walks and the once-said flags
// are cleared so a new run says its lines again.
void start_run(Run &run, int compute_min) {
  write_backups();
  run.frame = compute_min;
  run.active = 1;
  run.solved = 0;
  run.failed.clear();
  run.told_no_camera_key = false;
  run.solver.walks.clear();
  run.solver.told_too_few_points = false;
}

// "10-25 by 5" for the frames first .. last of a run by step, "10" for one frame.
std::string frame_range(int first, int last, int step) {
  std::string text = std::to_string(first);
  if (last != first) text += "-" + std::to_string(last) + (step > 1 ? " by " + std::to_string(step) : "");
  return text;
}

// MODEL_NONE when the path lacks the constant or holds the placeholder; the held mesh is then
// kept. Otherwise the old mesh is freed and the named file read. A file that cannot be read puts
// the placeholder back in the constant and gives MODEL_MISSING, while *file keeps the name that
// failed.
int load_model(MP_path *path, int constant, const char *placeholder, OBJ_mesh **mesh, std::string *file) {
  file->clear();
  if (!path || constant >= MP_num_constants(path)) return MODEL_NONE;
  const char *name = MP_get_constant_name(path, constant);
  if (!name || std::strcmp(name, placeholder) == 0) return MODEL_NONE;
  *file = name;
  if (*mesh) OBJ_free(*mesh);
  *mesh = nullptr;
  struct stat st;
  // Only a regular file reaches OBJ_read; a directory or a missing name leaves *mesh null.
  if (stat(name, &st) == 0 && S_ISREG(st.st_mode)) *mesh = OBJ_read(file->c_str(), 0);
  if (*mesh) return MODEL_LOADED;
  MP_set_constant_name(path, constant, placeholder);
  return MODEL_MISSING;
}

void name_model(MP_path *path, int constant, const char *file) {
  if (!path || constant >= MP_num_constants(path)) return;
  // A null file writes an empty name; dirty_count marks the track data as changed.
  MP_set_constant_name(path, constant, file ? file : "");
  dirty_count++;
}

void setting_edit(MP_path *path, const char *constant, float value) {
  if (!path) return;
  MP_constant_write(path, constant, value);
  dirty_count++;
}

}  // namespace

// Orders 6 down to 1 map to items 0 to 5, clamped at both ends: order 6 gives item 0, and order 9
// gives 6 - 9 = -3, clamped to item 0. rotation_order_of_item undoes it inside that range.
int rotation_order_item(int order) { return std::min(std::max(6 - order, 0), 5); }
int rotation_order_of_item(int item) { return 6 - item; }

track3_panel_setup track3_setup(void) {
  track3_panel_setup s = {};
  const char *flags[7] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};
  // Each flag is the camera path's constant of the same name, in the order cx, cy, cz, rx, ry, rz,
  // fov.
  for (int i = 0; i < 7; i++) s.flags[i] = MP_constant_read_int(camera_path, flags[i]);
  s.order_item = rotation_order_item(MP_constant_read_int(camera_path, "order"));
  s.compute_min = frame_info ? frame_info->minframe : 0;
  s.compute_max = frame_info ? frame_info->maxframe : 0;
  s.fade_toggle = MP_constant_read_int(camera_path, "fade_flag");
  s.fade = MP_constant_read_int(camera_path, "fade_frames");
  return s;
}

object_panel_setup object_setup(void) {
  object_panel_setup s = {};
  const char *flags[6] = {"tx", "ty", "tz", "rx", "ry", "rz"};
  for (int i = 0; i < 6; i++) s.flags[i] = MP_constant_read_int(object_path, flags[i]);
  s.order_item = rotation_order_item(MP_constant_read_int(object_path, "order"));
  s.compute_min = frame_info ? frame_info->minframe : 0;
  s.compute_max = frame_info ? frame_info->maxframe : 0;
  s.estimate_strength = MP_constant_read(object_path, "estimate_strength");
  // The estimate's name is read only when the object path has that constant.
  if (object_path && ESTIMATE_FILE_CONSTANT < MP_num_constants(object_path))
    s.estimate = MP_get_constant_name(object_path, ESTIMATE_FILE_CONSTANT);
  s.fade_toggle = MP_constant_read_int(object_path, "fade_flag");
  s.fade = MP_constant_read_int(object_path, "fade_frames");
  return s;
}

std::string viewport_label(const ANI_info *info) {
  // The region frames are read as: the viewport set (by an option, the environment or a
  // sub-viewport), else the whole frame once the first one is known.
  const int32_t *v = info && info->viewport_set ? info->viewport : first_image ? full_viewport : nullptr;
  if (!v) return "Viewport undefined (-V)\n";
  char text[96];
  std::snprintf(text, sizeof text, "Viewport: %d %d %d %d", v[0], v[1], v[2], v[3]);
  return text;
}

std::string window_label(const ANI_info *info) {
  if (!info || !info->window_set) return "Window undefined (-W)\n";
  char text[128];
  std::snprintf(text, sizeof text, "Window: %g %g %g %g", info->window[0], info->window[1], info->window[2],
                info->window[3]);
  return text;
}

void camera_setting_edit(const char *constant, float value) { setting_edit(camera_path, constant, value); }
void object_setting_edit(const char *constant, float value) { setting_edit(object_path, constant, value); }

void camera_value_edit(const char *track, int frame, float value, int edit_all) {
  if (!camera_path) return;
  // An empty camera path gets a first key at frame with a 45-degree field of view, so write_value
  // has a key to insert from or write.
  if (MP_num_points(camera_path) == 0) first_key(camera_path, frame, 45.0f);
  write_value(camera_path, track, frame, value, edit_all);
  dirty_count++;
}

int object_value_edit(const char *track, int frame, float value, int edit_all) {
  // With a rotation file loaded, the r tracks go to rotate_path and only to a key already at
  // frame. No key is inserted there, so a frame without one gives OBJECT_VALUE_EMPTY.
  if (rotate_path && track[0] == 'r') {
    int key = MP_get_key_index(rotate_path, frame);
    if (key < 0) return OBJECT_VALUE_EMPTY;
    MP_value_write(rotate_path, key, track, value);
  } else if (object_path) {
    if (MP_num_points(object_path) == 0) first_key(object_path, frame, 0.0f);
    write_value(object_path, track, frame, value, edit_all);
  } else {
    return OBJECT_VALUE_WRITTEN;
  }
  dirty_count++;
  return OBJECT_VALUE_WRITTEN;
}

int point3d_edit(float x, float y, float z, float weight) {
  // -1 when no point is current; nothing is written.
  if (!current_point) return -1;
  MP_constant_write(current_point, "x position", x);
  MP_constant_write(current_point, "y position", y);
  MP_constant_write(current_point, "z position", z);
  MP_constant_write(current_point, "weight", weight);
  dirty_count++;
  return 0;
}

int point_member_edit(int member) {
  if (!current_point) return -1;
  MP_constant_write(current_point, "object", float(member));
  dirty_count++;
  return 0;
}

float camera_compute_one(int frame, const solver_fade &fade) {
  // Backups come before the solve writes its key; the solver's return value is passed through.
  write_backups();
  return solve_camera(frame, fade);
}

float object_compute_one(int frame, const solver_fade &fade) {
  write_backups();
  return solve_object(frame, fade);
}

void start_camera_run(int compute_min) { start_run(camera_run, compute_min); }
int camera_run_frame(void) { return camera_run.frame; }
int camera_run_step(int compute_max, const solver_fade &fade) {
  return run_step(camera_run, compute_max, solve_camera, fade);
}
// Only stops the run; its failures stay, so camera_run_report can still tell them.
void end_camera_run(void) { camera_run.active = 0; }
int camera_run_active(void) { return camera_run.active; }

void start_object_run(int compute_min) { start_run(object_run, compute_min); }
int object_run_frame(void) { return object_run.frame; }
int object_run_step(int compute_max, const solver_fade &fade) {
  return run_step(object_run, compute_max, solve_object, fade);
}
void end_object_run(void) { object_run.active = 0; }
int object_run_active(void) { return object_run.active; }

// Failures are grouped by outcome in the order first met, and each group lists its frames as
// ranges. For example, with step 5, frames 10, 15 and 20 failing with A and 30 with B, out of 6
// frames, the text is "... failed at 4 of 6 frames: 10-20 by 5 (A); 30 (B)".
std::string solve_failure_message(const char *solver, const std::vector<solve_failure> &failed, int frames,
                                  int step) {
  if (failed.empty()) return "";
  std::string text = solver;
  // A single frame names its frame and its outcome's reason only.
  if (frames == 1)
    return text + " failed at frame " + std::to_string(failed[0].frame) + " (" +
           solve_outcome_reason(failed[0].outcome) + ")";
  if (int(failed.size()) == frames)
    text += " failed at all " + std::to_string(frames) + " frames: ";
  else
    text += " failed at " + std::to_string(failed.size()) + " of " + std::to_string(frames) + " frames: ";
  std::vector<int> reasons;
  for (const solve_failure &f : failed)
    if (std::find(reasons.begin(), reasons.end(), f.outcome) == reasons.end()) reasons.push_back(f.outcome);
  for (size_t r = 0; r < reasons.size(); r++) {
    if (r) text += "; ";
    std::vector<int> at;
    for (const solve_failure &f : failed)
      if (f.outcome == reasons[r]) at.push_back(f.frame);
    // at[i] continues a range when it is the next frame of the run after at[i - 1]
    size_t first = 0;
    for (size_t i = 1; i <= at.size(); i++) {
      // The frame and the step are added in 64 bits, so a frame near the int limit cannot
      // overflow.
      if (i < at.size() && int64_t(at[i]) == int64_t(at[i - 1]) + step) continue;
      // first is 0 only before the group's first range, so the comma goes between ranges only.
      if (first) text += ", ";
      text += frame_range(at[first], at[i - 1], step);
      first = i;
    }
    text += std::string(" (") + solve_outcome_reason(reasons[r]) + ")";
  }
  return text;
}

std::string camera_run_report(void) {
  // The frame count is run.solved, which includes frames skipped for want of a camera key.
  return solve_failure_message("Camera solve", camera_run.failed, camera_run.solved, frame_step());
}

std::string object_run_report(void) {
  return solve_failure_message("Object solve", object_run.failed, object_run.solved, frame_step());
}

// One frame's report carries the solve's own reason, which may say more than its outcome (how
// far from a minimum it stopped).
std::string compute_one_report(const char *solver, int frame) {
  if (last_solve_outcome() == SOLVE_DONE) return "";
  return std::string(solver) + " failed at frame " + std::to_string(frame) + " (" + last_solve_reason() + ")";
}

float run_slider_fraction(int frame) {
  if (!frame_info) return 0.0f;
  // How far frame is from minframe to maxframe. For example, min 1, max 101 and frame 51 give 50 /
  // 100 = 0.5. The 1e-10 keeps a one-frame range from dividing by zero.
  return float((double(frame) - frame_info->minframe) / (double(frame_info->maxframe) - frame_info->minframe + 1e-10));
}

// Keeps only the key at frame. The later keys are deleted first so that index k still names the
// kept key when the earlier ones go. For example, with count 5 and k 2, points 3 and 4 go, then 0
// and 1. Any name but "camera", null included, picks the object path.
int reset_all_keys(const char *name, int frame) {
  MP_path *path = name && std::strcmp(name, "camera") == 0 ? camera_path : object_path;
  if (!path) return -1;
  const int k = MP_get_key_index(path, frame);
  if (k < 0) return -1;
  const int count = MP_num_points(path);
  if (count - k - 1 > 0) MP_delete_points(path, k + 1, count - k - 1);
  if (k > 0) MP_delete_points(path, 0, k);
  // Marked changed only when a key was deleted.
  if (count > 1) dirty_count++;
  return 0;
}

void name_scene_model(const char *file) { name_model(camera_path, SCENE_OBJ_CONSTANT, file); }
void name_object_model(const char *file) { name_model(object_path, OBJECT_OBJ_CONSTANT, file); }

int load_scene_model(std::string *file) {
  return load_model(camera_path, SCENE_OBJ_CONSTANT, SCENE_OBJ_PLACEHOLDER, &scene_mesh, file);
}

int load_object_model(std::string *file) {
  return load_model(object_path, OBJECT_OBJ_CONSTANT, OBJECT_OBJ_PLACEHOLDER, &object_mesh, file);
}

int load_estimate_file(const char *file) {
  const char *name = file ? file : "";
  MP_head *head = MP_read(name);
  int result = ESTIMATE_LOADED;
  if (head) {
    // The old estimate goes either way: a file without "object" leaves no estimate at all.
    release_estimate_file();
    estimate_head = head;
    estimate_path = MP_path_find(head, OBJECT_PATH_NAME);
    if (estimate_path) {
      // The object path's estimate constant names the file only once its "object" path is found.
      name_model(object_path, ESTIMATE_FILE_CONSTANT, name);
      return ESTIMATE_LOADED;
    }
    // The head just read is released; the old estimate went above.
    release_estimate_file();
    std::fprintf(stderr, "error: no path 'object' in %s\n", name);
    result = ESTIMATE_NO_OBJECT;
  } else {
    std::fprintf(stderr, "error: no multipath file %s\n", name);
    result = ESTIMATE_NOT_READABLE;
  }
  // A failed load sets the estimate's strength to 0 on the object path.
  if (object_path) {
    MP_constant_write(object_path, "estimate_strength", 0);
    dirty_count++;
  }
  return result;
}

void release_estimate_file(void) {
  if (estimate_head) MP_destroy(estimate_head);
  estimate_head = nullptr;
  estimate_path = nullptr;
}

// A number at the start of text is enough, and whatever follows it is ignored. A value that
// overflows float, such as 1e39, is refused.
bool number_in_text(const char *text, float *value) {
  if (!text) return false;
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(float(v))) return false;
  *value = float(v);
  return true;
}

float focal_length_of_fov(float fov, float width) {
  // For example, fov 90 and width 1 give tan 45 = 1, so 1 * 25.4 * 0.5 = 12.7. The 1e-10 keeps a
  // zero fov from dividing by zero.
  return float(width * 25.4 * 0.5 / (std::tan(fov * 0.5 * kPi / 180.0) + 1e-10));
}

float fov_of_focal_length(float focal, float width) {
  // The inverse of focal_length_of_fov: focal 12.7 with width 1 gives atan(1) = 45 degrees,
  // doubled to 90.
  return float(2.0 * std::atan2(width * 25.4 * 0.5 / (focal + 1e-10), 1.0) * 180.0 / kPi);
}
