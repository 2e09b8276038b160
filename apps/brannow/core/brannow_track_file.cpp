// The track file in memory: fixed paths, upgrades of older files, the shared frame range,
// writes, rereads and backups.
#include "brannow_track_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "brannow_camera.h"
#include "brannow_polar.h"
#include "brannow_smooth.h"
#include "brannow_state.h"
#include "util.h"

namespace {

int range_min() { return frame_info ? frame_info->minframe : 0; }
int range_max() { return frame_info ? frame_info->maxframe : 0; }
int range_step() { return frame_info ? frame_info->step : 1; }

// Appends names[from .. count - 1] ("Adding constant" for each); false when memory runs out
// (the library then prints nothing: the track file's one line tells it).
bool append_constants(MP_path *p, const char *const *names, int from, int count) {
  return from >= count || MP_constant_add(p, count - from, names + from) == count - from;
}

bool append_tracks(MP_path *p, const char *const *names, int from, int count) {
  if (from >= count) return true;
  const int had = p->num_tracks;
  MP_track_add(p, count - from, names + from);
  return p->num_tracks == had + count - from;
}

void set_track_everywhere(MP_path *p, const char *track, float value) {
  for (int i = 0; i < p->num_points; i++) MP_value_write(p, i, track, value);
}

// The default of preferences constant i in new track data.
float preferences_default(int i) {
  switch (i) {
    case 1: case 3: case 6: case 10: return float(range_min());  // ref_frame, track_min, steady_min, minframe
    case 4: case 7: case 11: return float(range_max());
    case 5: case 8: case 12: return float(range_step());
    case 9: return 24.0f;   // preview_speed
    case 13: return 192.0f;  // other_red
    case 17: return 255.0f;  // cur_grn
    case 19: return 1.0f;   // steady_state
    case 20: return 10.0f;  // smooth_window
    case 22: return float(anamorphic);
    default: return 0.0f;
  }
}

// The fixed paths of new track data; null when memory runs out.
MP_path *new_preferences() {
  MP_path *p = MP_path_create(PREFERENCES_PATH_NAME, PREFERENCES_CONSTANTS, preferences_constant_names, 0,
                              nullptr);
  if (!p) return nullptr;
  for (int i = 0; i < PREFERENCES_CONSTANTS; i++) p->constant_values[i] = preferences_default(i);
  return p;
}

MP_path *new_motion() {
  MP_path *p = MP_path_create(MOTION_PATH_NAME, MOTION_CONSTANTS, motion_constant_names, MOTION_TRACKS,
                              motion_track_names);
  if (!p) return nullptr;
  MP_constant_write(p, "translate_x_active", 1);
  MP_constant_write(p, "translate_y_active", 1);
  if (current_image) {
    MP_constant_write(p, "center_x", (current_image->window_left + current_image->window_right) * 0.5f);
    MP_constant_write(p, "center_y", (current_image->window_bottom + current_image->window_top) * 0.5f);
  }
  MP_constant_write(p, "global_scale", 1);
  return p;
}

bool has_constant(const MP_path *p, const char *name) { return MP_get_constant_index(p, name) >= 0; }

// Preferences that lack constants of the range, colours or frame settings (damaged by hand
// or written by something else) get them with the values of new track data, so that every
// later reader finds them. Constant #0 holds the prefix whatever its name. Like every upgrade
// below, false when memory runs out.
bool complete_preferences(MP_path *p) {
  if (p->num_constants == 0 && !append_constants(p, preferences_constant_names, 0, 1)) return false;
  for (int i = 1; i < 19; i++) {
    if (has_constant(p, preferences_constant_names[i])) continue;
    if (!append_constants(p, preferences_constant_names, i, i + 1)) return false;
    p->constant_values[p->num_constants - 1] = preferences_default(i);
  }
  return true;
}

// Older files lack the settings that came later; each is appended with its value of new data.
bool upgrade_preferences(MP_path *p) {
  for (int i = 19; i < PREFERENCES_CONSTANTS; i++) {
    if (has_constant(p, preferences_constant_names[i])) continue;
    if (!append_constants(p, preferences_constant_names, i, i + 1)) return false;
    p->constant_values[p->num_constants - 1] = preferences_default(i);
  }
  return true;
}

bool upgrade_camera(MP_path *p) {
  int n = p->num_constants;
  if (!append_constants(p, camera_constant_names, n, CAMERA_CONSTANTS)) return false;
  if (n < 8) MP_constant_write(p, "order", 5);
  return append_tracks(p, camera_track_names, p->num_tracks, CAMERA_TRACKS);
}

bool upgrade_object(MP_path *p) {
  int n = p->num_constants;
  if (!append_constants(p, object_constant_names, n, OBJECT_CONSTANTS)) return false;
  if (n < 7) MP_constant_write(p, "order", 3);
  if (n < 17) MP_constant_write(p, "estimate_strength", 0);
  if (n < 18) MP_set_constant_name(p, ESTIMATE_FILE_CONSTANT, "");
  return append_tracks(p, object_track_names, p->num_tracks, OBJECT_TRACKS);
}

bool upgrade_motion(MP_path *p) {
  int n = p->num_constants;
  if (!append_constants(p, motion_constant_names, n, MOTION_CONSTANTS)) return false;
  if (n < 5) {
    MP_constant_write(p, "scale_x_active", 0);
    MP_constant_write(p, "scale_y_active", 0);
  }
  // A global scale of 0 would shrink every steadied frame to a point; new data has 1.
  if (n < MOTION_CONSTANTS) MP_constant_write(p, "global_scale", 1);
  int m = p->num_tracks;
  if (!append_tracks(p, motion_track_names, m, MOTION_TRACKS)) return false;
  // Likewise every appended scale track is 1 in every key, never 0.
  if (m < 6) set_track_everywhere(p, "scale_x", 1);
  if (m < 7) set_track_everywhere(p, "scale_y", 1);
  return true;
}

bool upgrade_point(MP_path *p) {
  int n = p->num_constants;
  if (!append_constants(p, point_constant_names, n, POINT_CONSTANTS)) return false;
  if (n < 11) {
    MP_constant_write(p, "constraint", 2);
    MP_constant_write(p, "survey_min", float(range_min()));
    MP_constant_write(p, "survey_max", float(range_max()));
    MP_constant_write(p, "survey_step", float(range_step()));
  }
  if (n < 21) MP_constant_write(p, "Tracking_type", 2);
  return append_tracks(p, point_track_names, p->num_tracks, POINT_TRACKS);
}

// An option or environment value overrides the preferences and is written into them;
// otherwise the preferences supply it.
void take_frame_range(MP_path *prefs) {
  if (!frame_info) return;
  struct Value {
    const char *name;
    int32_t *value;
    int32_t set;
  } values[] = {{"minframe", &frame_info->minframe, frame_info->minframe_set},
                {"maxframe", &frame_info->maxframe, frame_info->maxframe_set},
                {"step", &frame_info->step, frame_info->step_set}};
  for (const Value &v : values) {
    if (v.set)
      MP_constant_write(prefs, v.name, float(*v.value));
    else
      *v.value = truncate_to_int(MP_constant_read(prefs, v.name));
  }
  check_frame_range();
  for (const Value &v : values) MP_constant_write(prefs, v.name, float(*v.value));
}

// False when memory runs out for the prefix.
bool take_prefix(MP_path *prefs) {
  if (image_prefix || prefs->num_constants == 0) return true;
  const char *name = prefs->constant_names[PREFIX_CONSTANT];
  if (!name || !*name || std::strcmp(name, PREFIX_PLACEHOLDER) == 0) return true;
  set_text(&image_prefix, name);
  return image_prefix != nullptr;
}

void drop_track_data() {
  if (track_head) MP_destroy(track_head);
  track_head = nullptr;
  preferences_path = motion_path = camera_path = object_path = nullptr;
  current_point = nullptr;
}

// The fixed paths of head, upgraded and completed (new ones added to head); false when memory
// runs out on the way.
struct FixedPaths {
  MP_path *preferences = nullptr, *motion = nullptr, *camera = nullptr, *object = nullptr;

  bool find_and_upgrade(MP_head *head, int reread) {
    for (MP_path *p = head->paths; p; p = p->next) {
      const char *name = p->name;
      if (std::strcmp(name, PREFERENCES_PATH_NAME) == 0) {
        preferences = p;
        if (!complete_preferences(p) || !take_prefix(p)) return false;
        if (!reread) take_frame_range(p);
        if (!upgrade_preferences(p)) return false;
      } else if (std::strcmp(name, CAMERA_PATH_NAME) == 0) {
        camera = p;
        if (!upgrade_camera(p)) return false;
      } else if (std::strcmp(name, OBJECT_PATH_NAME) == 0) {
        object = p;
        if (!upgrade_object(p)) return false;
      } else if (std::strcmp(name, MOTION_PATH_NAME) == 0) {
        motion = p;
        if (!upgrade_motion(p)) return false;
      } else if (interactive_run && !upgrade_point(p)) {
        return false;
      }
    }
    if (!preferences && !reread) check_frame_range();
    const struct {
      MP_path **path;
      MP_path *(*make)();
    } fixed[] = {{&preferences, new_preferences},
                 {&motion, new_motion},
                 {&camera, new_camera_path},
                 {&object, new_object_path}};
    for (const auto &f : fixed) {
      if (*f.path) continue;
      if (!(*f.path = f.make())) return false;
      MP_path_add(head, *f.path);
    }
    return true;
  }
};

// Makes head the track data: the fixed paths found, upgraded and completed. False when memory
// runs out on the way: the track data in use, the frame range and the prefix then stay as they
// were, and head is the caller's to destroy.
bool install_track_data(MP_head *head, int reread) {
  const ANI_info range = frame_info ? *frame_info : ANI_info{};
  const bool had_prefix = image_prefix != nullptr;
  FixedPaths fixed;
  if (!fixed.find_and_upgrade(head, reread)) {
    if (frame_info) *frame_info = range;
    if (!had_prefix) set_text(&image_prefix, nullptr);
    return false;
  }
  drop_track_data();
  smooth_forget_undo();  // its snapshot names a path of the old data
  track_head = head;
  preferences_path = fixed.preferences;
  motion_path = fixed.motion;
  camera_path = fixed.camera;
  object_path = fixed.object;
  return true;
}

// A track file the multipath library could not read, after its line: a second one unless that
// line told of memory running out, which names the file already. A dialog's line, with the
// library's reason, goes to error when it is given.
int unreadable(const char *name, std::string *error = nullptr) {
  const bool memory = errno == ENOMEM;
  if (!memory) std::fprintf(stderr, "brannow ERROR: cannot read track file %s\n", name);
  if (error) *error = std::string("cannot read track file ") + name + ": " + MP_read_failure();
  return memory ? TRACK_NO_MEMORY : TRACK_UNREADABLE;
}

// The one line of a track file that memory could not hold (and the dialog's, when asked for).
void no_memory_for(const char *name, std::string *error = nullptr) {
  std::fprintf(stderr, "brannow ERROR: out of memory reading track file %s\n", name);
  if (error) *error = std::string("out of memory reading track file ") + name;
}

bool exists(const char *name) {
  struct stat st;
  return stat(name, &st) == 0 || errno != ENOENT;
}

bool readable_and_writable(const char *name) { return name && access(name, R_OK | W_OK) == 0; }

// A failure also gives the line for a dialog, with the system's reason, when error is given.
int write_or_report(const MP_head *head, const char *name, std::string *error = nullptr) {
  util::ScratchFaults scratch;
  if (MP_write(head, name) == 0) return 0;
  const int err = errno;
  if (const char *told = scratch.told()) {
    if (error) *error = told;
    return -1;
  }
  std::fprintf(stderr, "brannow ERROR: cannot write %s\n", name);
  if (error) *error = std::string("cannot write ") + name + (err ? std::string(": ") + std::strerror(err) : "");
  return -1;
}

}  // namespace

MP_head *read_track_data(const char *name) { return MP_read_whole(name); }

MP_path *new_camera_path(void) {
  MP_path *p = MP_path_create(CAMERA_PATH_NAME, CAMERA_CONSTANTS, camera_constant_names, CAMERA_TRACKS,
                              camera_track_names);
  if (p) MP_constant_write(p, "order", 3);
  return p;
}

MP_path *new_object_path(void) {
  MP_path *p = MP_path_create(OBJECT_PATH_NAME, OBJECT_CONSTANTS, object_constant_names, OBJECT_TRACKS,
                              object_track_names);
  if (p) MP_constant_write(p, "order", 3);
  return p;
}

int load_track_file(const char *name, int reread, std::string *error) {
  if (error) error->clear();
  if (!name) {
    std::fprintf(stderr, "brannow ERROR: no -mp flag specified\n");
    return TRACK_NO_NAME;
  }
  if (!exists(name)) {
    // Nothing is written until the user asks for it. MP_create tells its own failure.
    MP_head *head = MP_create();
    if (!head) {
      if (error) *error = std::string("out of memory reading track file ") + name;
      return TRACK_NO_MEMORY;
    }
    if (!install_track_data(head, reread)) {
      MP_destroy(head);
      no_memory_for(name, error);
      return TRACK_NO_MEMORY;
    }
    return TRACK_OK;
  }
  if (!readable_and_writable(name)) {
    const int err = errno;
    std::fprintf(stderr, "brannow ERROR: can't read or write %s\n", name);
    if (error) *error = std::string("can't read or write ") + name + util::reason(err);
    return TRACK_NOT_ACCESSIBLE;
  }
  MP_head *head = read_track_data(name);
  if (!head) return unreadable(name, error);
  if (!install_track_data(head, reread)) {
    MP_destroy(head);
    no_memory_for(name, error);
    return TRACK_NO_MEMORY;
  }
  settle_rotation_orders(name);
  return TRACK_OK;
}

int reread_track_file(void) {
  const char *name = track_file_name;
  if (!readable_and_writable(name)) {
    std::fprintf(stderr, "brannow ERROR: can't read or write %s\n", name ? name : "(null)");
    return TRACK_NOT_ACCESSIBLE;
  }
  MP_head *head = read_track_data(name);
  if (!head) return unreadable(name);
  bool had_point = current_point != nullptr;
  std::string point_name = had_point ? current_point->name : "";
  if (!install_track_data(head, 1)) {
    MP_destroy(head);
    no_memory_for(name);
    return TRACK_NO_MEMORY;
  }
  settle_rotation_orders(name);
  current_point = had_point ? MP_path_find(track_head, point_name.c_str()) : nullptr;

  if (rotate_path && rotate_file_name && rotate_path_name) {
    MP_head *rotate = read_track_data(rotate_file_name);
    MP_path *path = rotate ? MP_path_find(rotate, rotate_path_name) : nullptr;
    if (path) {
      MP_destroy(rotate_head);
      rotate_head = rotate;
      rotate_path = path;
    } else {
      // The rotations in memory stay in use; they are written back on the next Write.
      if (rotate)
        std::fprintf(stderr, "ERROR: cannot find '%s' in rotation mpfile '%s'\n", rotate_path_name,
                     rotate_file_name);
      else
        std::fprintf(stderr, "ERROR: cannot open rotation mpfile %s\n", rotate_file_name);
      if (rotate) MP_destroy(rotate);
    }
  }
  return TRACK_OK;
}

void store_prefix_in_preferences(void) {
  if (!preferences_path || preferences_path->num_constants == 0) return;
  if (!image_prefix || !*image_prefix) return;
  MP_set_constant_name(preferences_path, PREFIX_CONSTANT, image_prefix);
}

int write_track_data(int polar, std::string *error) {
  if (error) error->clear();
  const char *name = track_file_name;
  std::printf("Writing %s: ", name ? name : "(null)");
  std::fflush(stdout);
  // A write that fails ends its progress line too, so the next line starts on its own.
  if (!track_head || !name) {
    std::printf("failed\n");
    std::fprintf(stderr, "brannow ERROR: cannot write %s\n", name ? name : "(null)");
    if (error) *error = std::string("cannot write ") + (name ? name : "(null)");
    return -1;
  }
  store_prefix_in_preferences();
  if (polar) polar_to_cartesian();
  int failed = write_or_report(track_head, name, error);
  // The first failure is the one the dialog tells.
  std::string rotate_error;
  if (rotate_head && rotate_file_name && write_or_report(rotate_head, rotate_file_name, &rotate_error) != 0) {
    if (!failed && error) *error = rotate_error;
    failed = -1;
  }
  if (polar) cartesian_to_polar();
  if (failed) {
    std::printf("failed\n");
    return -1;
  }
  std::printf("Done\n");
  dirty_count = 0;
  write_count++;
  return 0;
}

int write_backups(void) {
  if (!track_head) return 0;
  bool polar = polar_mode == 1;
  if (polar) polar_to_cartesian();
  int failed = write_or_report(track_head, TRACK_BACKUP_NAME);
  if (rotate_head && write_or_report(rotate_head, ROTATE_BACKUP_NAME) != 0) failed = -1;
  if (polar) cartesian_to_polar();
  return failed;
}

MP_path *create_point_path(const char *name, int frame, const float pos[2]) {
  if (!track_head || !name || MP_path_find(track_head, name)) return nullptr;
  MP_path *p = MP_path_create(name, POINT_CONSTANTS, point_constant_names, POINT_TRACKS, point_track_names);
  if (!p) {
    std::fprintf(stderr, "brannow ERROR: out of memory for point %s\n", name);
    return nullptr;
  }
  const struct {
    const char *name;
    float value;
  } constants[] = {{"x0", -5},
                   {"y0", -5},
                   {"x1", 5},
                   {"y1", 5},
                   {"MAD", 20},
                   {"weight", 1},
                   {"constraint", 3},
                   {"survey_min", float(range_min())},
                   {"survey_max", float(range_max())},
                   {"survey_step", float(range_step())},
                   {"Tracking_type", 2}};
  for (const auto &c : constants) MP_constant_write(p, c.name, c.value);
  MP_append_point(p);
  if (MP_num_points(p) != 1) {  // the library told of the memory
    MP_path_destroy(p);
    return nullptr;
  }
  MP_type_write(p, 0, MP_PBLEND);
  MP_value_write(p, 0, "t", float(frame));
  MP_value_write(p, 0, "x", pos[0]);
  MP_value_write(p, 0, "y", pos[1]);
  MP_value_write(p, 0, "error", 0);
  MP_value_write(p, 0, "valid", NEW_POINT_VALID);
  MP_path_add(track_head, p);
  return p;
}

void check_frame_step(void) {
  if (frame_info && frame_info->step < 1) {
    std::fprintf(stderr, "brannow WARNING: frame step %d is below 1, using 1\n", frame_info->step);
    frame_info->step = 1;
  }
}

void check_frame_range(void) {
  if (!frame_info) return;
  check_frame_step();
  if (frame_info->maxframe < frame_info->minframe) {
    std::fprintf(stderr, "brannow WARNING: maximum frame %d is below minimum frame %d, using %d\n",
                 frame_info->maxframe, frame_info->minframe, frame_info->minframe);
    frame_info->maxframe = frame_info->minframe;
  }
  round_frame_range();
}

void set_frame_range(int min, int max, int step) {
  if (!frame_info) return;
  frame_info->minframe = min;
  frame_info->maxframe = max;
  frame_info->step = step;
  frame_info->lastframe = max;
  check_frame_range();
  if (!preferences_path) return;
  const int first = frame_info->minframe, last = frame_info->maxframe, by = frame_info->step;
  const struct {
    const char *name;
    int value;
  } values[] = {{"minframe", first},   {"maxframe", last},   {"step", by},          {"track_min", first},
                {"track_max", last},   {"track_step", by},   {"steady_min", first}, {"steady_max", last},
                {"steady_step", by},   {"ref_frame", first}};
  for (const auto &v : values) MP_constant_write(preferences_path, v.name, float(v.value));
}

void round_frame_range(void) {
  if (!frame_info || frame_info->step == 0) return;
  // In 64 bits: frames near the ends of the int range must not overflow on the way.
  long long step = frame_info->step, min = frame_info->minframe, max = frame_info->maxframe;
  long long n = (step + max - min - 1) / step;
  long long last = min + step * n;
  if (last > INT_MAX || last < INT_MIN) {  // the last whole step that still fits
    long long end = last > INT_MAX ? INT_MAX : INT_MIN;
    n = (end - min) / step;
    last = min + step * n;
  }
  frame_info->maxframe = int(last);
  long long count = n + 1;
  frame_count = count > INT_MAX ? INT_MAX : count < INT_MIN ? INT_MIN : int(count);
}
