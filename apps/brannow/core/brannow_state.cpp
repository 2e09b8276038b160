// The one copy of the tracker's shared state, and the name tables of the track file.
#include "brannow_state.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "obj.h"

// Heap block released with std::free in reset_tracker_state, so it must come from malloc-family
// allocation.
ANI_info *frame_info = nullptr;
int frame_count = 0;
ANI_info full_frame_info = {};
// Two corners: the low corner at indices 0 and 1, the high corner at 2 and 3, as
// subviewport_rectangle reads them.
int full_viewport[4] = {0, 0, 0, 0};

// Each string is owned here and changed only through set_text, which frees the old copy.
char *track_file_name = nullptr;
char *image_prefix = nullptr;
char *rotate_file_name = nullptr;
char *rotate_path_name = nullptr;

// reset_tracker_state destroys only the two heads and undo_path; the other path pointers here are
// just cleared, not destroyed on their own.
MP_head *track_head = nullptr;
MP_path *preferences_path = nullptr;
MP_path *motion_path = nullptr;
MP_path *camera_path = nullptr;
MP_path *object_path = nullptr;
MP_path *current_point = nullptr;
MP_head *rotate_head = nullptr;
MP_path *rotate_path = nullptr;
MP_path *estimate_path = nullptr;

RAS_raster *first_image = nullptr;
RAS_raster *current_image = nullptr;
OBJ_mesh *scene_mesh = nullptr;
OBJ_mesh *object_mesh = nullptr;

// Raised by each edit, such as a survey write or a panel change.
int dirty_count = 0;
int write_count = 0;
int anamorphic = 0;
int polar_mode = 0;
int correlate_abort = 0;
int undo_kind = 0;
MP_path *undo_path = nullptr;
int interactive_run = 0;

// Each table's length is fixed by its count constant from the header.
const char *const preferences_constant_names[PREFERENCES_CONSTANTS] = {
    PREFIX_PLACEHOLDER, "ref_frame", "steady.",   "track_min",     "track_max", "track_step",
    "steady_min",       "steady_max", "steady_step", "preview_speed", "minframe",  "maxframe",
    "step",             "other_red",  "other_grn", "other_blu",     "cur_red",   "cur_grn",
    "cur_blu",          "steady_state", "smooth_window", "wrap",     "anamorphic"};

const char *const motion_constant_names[MOTION_CONSTANTS] = {
    "translate_x_active", "translate_y_active", "rotate_active", "scale_active", "scale_x_active",
    "scale_y_active",     "center_x",           "center_y",      "global_scale"};

const char *const motion_track_names[MOTION_TRACKS] = {
    "t", "translate_x", "translate_y", "rotate", "scale", "scale_x", "scale_y", "APE"};

const char *const camera_constant_names[CAMERA_CONSTANTS] = {
    "cx", "cy", "cz", "rx", "ry", "rz", "fov", "order", SCENE_OBJ_PLACEHOLDER, "k2",
    "a",  "b",  "c",  "d",  "e",  "f",  "g",   "h",     "fade_frames",         "fade_flag"};

const char *const camera_track_names[CAMERA_TRACKS] = {"t",  "cx", "cy",  "cz",   "rx",
                                                       "ry", "rz", "fov", "error"};

const char *const object_constant_names[OBJECT_CONSTANTS] = {
    "tx", "ty", "tz", "rx", "ry", "rz", "order", OBJECT_OBJ_PLACEHOLDER, "a", "b",
    "c",  "d",  "e",  "f",  "g",  "h",  "estimate_strength", ESTIMATE_FILE_PLACEHOLDER,
    "fade_frames", "fade_flag"};

const char *const object_track_names[OBJECT_TRACKS] = {"t", "tx", "ty", "tz", "rx", "ry", "rz", "error"};

const char *const point_constant_names[POINT_CONSTANTS] = {
    "x0",         "y0",         "x1",         "y1",          "MAD",        "x position",
    "y position", "z position", "weight",     "object",      "constraint", "p_x1",
    "p_y1",       "p_z1",       "p_x2",       "p_y2",        "p_z2",       "survey_min",
    "survey_max", "survey_step", "Tracking_type", "screen_x", "screen_y",
    "x position equation placeholder", "y position equation placeholder",
    "z position equation placeholder"};

const char *const point_track_names[POINT_TRACKS] = {"t", "x", "y", "error", "valid"};

// A null name is never fixed; otherwise it must equal one of the four fixed path names exactly.
bool is_fixed_path_name(const char *name) {
  if (!name) return false;
  for (const char *fixed : {PREFERENCES_PATH_NAME, MOTION_PATH_NAME, CAMERA_PATH_NAME, OBJECT_PATH_NAME})
    if (std::strcmp(name, fixed) == 0) return true;
  return false;
}

// A point path is known by having an "x0" constant, not by its name.
bool is_point_path(const MP_path *path) { return path && MP_get_constant_index(path, "x0") >= 0; }

// With a null `after`, the walk starts at the head's first path; otherwise it starts just past
// `after`, skipping paths that are not points. It returns null when there is no track or no point
// path is left.
MP_path *next_point_path(const MP_path *after) {
  if (!track_head) return nullptr;
  for (MP_path *p = after ? after->next : track_head->paths; p; p = p->next)
    if (is_point_path(p)) return p;
  return nullptr;
}

// NaN is the only value unequal to itself, so it gives 0. Out-of-range values clamp to the int
// limits, for example 3e9 gives 2147483647. Others truncate toward zero, so -2.7 gives -2.
int truncate_to_int(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return int(v);
}

// The copy is made before the old text is freed, so passing the variable's own text as `value`
// still works.
void set_text(char **var, const char *value) {
  char *copy = value ? strdup(value) : nullptr;
  std::free(*var);
  *var = copy;
}

// Returns every shared value to its starting state; write_count is the one value it leaves as it
// is.
void reset_tracker_state(void) {
  std::free(frame_info);
  frame_info = nullptr;
  frame_count = 0;
  full_frame_info = ANI_info{};
  std::memset(full_viewport, 0, sizeof full_viewport);
  for (char **text : {&track_file_name, &image_prefix, &rotate_file_name, &rotate_path_name})
    set_text(text, nullptr);
  if (track_head) MP_destroy(track_head);
  if (rotate_head) MP_destroy(rotate_head);
  if (undo_path) MP_path_destroy(undo_path);
  // Cleared only after the destroys above, since the fixed path pointers and current_point may
  // point into these heads.
  track_head = rotate_head = nullptr;
  preferences_path = motion_path = camera_path = object_path = nullptr;
  current_point = rotate_path = estimate_path = undo_path = nullptr;
  if (first_image) RAS_free(first_image);
  if (current_image) RAS_free(current_image);
  first_image = current_image = nullptr;
  if (scene_mesh) OBJ_free(scene_mesh);
  if (object_mesh) OBJ_free(object_mesh);
  scene_mesh = object_mesh = nullptr;
  // interactive_run is cleared too, so a later run starts as not interactive.
  dirty_count = anamorphic = polar_mode = correlate_abort = undo_kind = 0;
  interactive_run = 0;
}
