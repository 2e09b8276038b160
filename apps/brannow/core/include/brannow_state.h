// The tracker's shared state and the conventions of its track file.
//
// Every tracker module, core and front end alike, reaches the frame range, the track data,
// the images and the flags through the variables below; there is one copy of each and all
// start zero or null. The current frame is not among them: it is the main panel's "Frame"
// value, and core functions take the frame they work on as an argument. Window, panel and
// view state (the image view, curve windows, panels, window ids, input modes) lives in the
// front end, never here. See README.md in this folder for the layout.
#ifndef BRANNOW_STATE_H
#define BRANNOW_STATE_H

#include <cstdint>

#include "ani.h"
#include "mp.h"
#include "ras.h"

struct OBJ_mesh;

// ---- frame range and geometry ----

// Made once by ANI_init at start-up. Its minframe, maxframe and step are the tracker's
// frame range; its viewport (with viewport_set) is the region read from each frame and its
// window the window-coordinate rectangle of that viewport.
extern ANI_info *frame_info;
// Frames of the range: (maxframe - minframe + step - 1) / step + 1.
extern int frame_count;
// The frame record as it stood when the image window was made; the 3D overlays and solvers
// map window coordinates to pixels through it, so a later sub-viewport does not move them.
extern ANI_info full_frame_info;
// x0, y0, x1, y1 of the first frame image (the whole image).
extern int full_viewport[4];

// ---- names and files (heap texts, null when not given; change them with set_text) ----

extern char *track_file_name;
extern char *image_prefix;      // also the image window's title
extern char *rotate_file_name;  // "-rotate" file and path
extern char *rotate_path_name;

// ---- track data ----

extern MP_head *track_head;  // the track file in memory
extern MP_path *preferences_path;
extern MP_path *motion_path;  // null until a track file is loaded
extern MP_path *camera_path;
extern MP_path *object_path;
extern MP_path *current_point;  // a point path of track_head, or null
extern MP_head *rotate_head;    // the "-rotate" file, or null
extern MP_path *rotate_path;    // its path rotate_path_name
extern MP_path *estimate_path;  // path "object" of the estimate file, or null

// ---- images and models ----

extern RAS_raster *first_image;    // frame minframe; fixes the image window's size
extern RAS_raster *current_image;  // the current frame, in the tracker's form
extern OBJ_mesh *scene_mesh;       // the camera's scene model, or null
extern OBJ_mesh *object_mesh;      // the object model, or null

// ---- counters and flags ----

extern int dirty_count;      // changes since the last write; Quit asks while it is not 0
// Writes of the track file so far, never set back: a write sets dirty_count back to 0, so that
// the two together tell the track data's state from an earlier one with as many changes.
extern int write_count;
extern int anamorphic;       // 1: pixels twice as wide as high
extern int polar_mode;       // 1: the object's tx, ty, tz hold theta, phi, r
extern int correlate_abort;  // set by the correlation panel's Abort
extern int undo_kind;        // the one-step undo snapshot: kind and path copy
extern MP_path *undo_path;
// 1 when the program runs with panels (set by main before the track file is loaded); a batch
// run leaves point paths as the file has them.
extern int interactive_run;

// ---- track-file conventions ----

// Bits of a point key's "valid" value.
#define INVALID_BEFORE 1  // invalid between the previous key and this one
#define INVALID_AFTER 2   // invalid between this key and the next one
#define REFERENCE_KEY 8   // a correlation reference

// A new point's single key: invalid before and after it.
#define NEW_POINT_VALID (INVALID_BEFORE | INVALID_AFTER)

// The fixed paths, found by their exact names; every other path is a point path.
#define PREFERENCES_PATH_NAME "preferences"
#define MOTION_PATH_NAME "motion"
#define CAMERA_PATH_NAME "camera"
#define OBJECT_PATH_NAME "object"

// Constant and track names of each kind of path, in file order (names as they appear in the
// file; string settings live in the names of the placeholder constants).
#define PREFERENCES_CONSTANTS 23
#define MOTION_CONSTANTS 9
#define MOTION_TRACKS 8
#define CAMERA_CONSTANTS 20
#define CAMERA_TRACKS 9
#define OBJECT_CONSTANTS 20
#define OBJECT_TRACKS 8
#define POINT_CONSTANTS 26
#define POINT_TRACKS 5
extern const char *const preferences_constant_names[PREFERENCES_CONSTANTS];
extern const char *const motion_constant_names[MOTION_CONSTANTS];
extern const char *const motion_track_names[MOTION_TRACKS];
extern const char *const camera_constant_names[CAMERA_CONSTANTS];
extern const char *const camera_track_names[CAMERA_TRACKS];
extern const char *const object_constant_names[OBJECT_CONSTANTS];
extern const char *const object_track_names[OBJECT_TRACKS];
extern const char *const point_constant_names[POINT_CONSTANTS];
extern const char *const point_track_names[POINT_TRACKS];

// Indices of the constants whose names hold texts, and the names they have while unset.
#define PREFIX_CONSTANT 0          // preferences: the image prefix
#define SCENE_OBJ_CONSTANT 8       // camera: the scene OBJ file
#define OBJECT_OBJ_CONSTANT 7      // object: the object OBJ file
#define ESTIMATE_FILE_CONSTANT 17  // object: the estimate file
#define PREFIX_PLACEHOLDER "prefix_placeholder"
#define SCENE_OBJ_PLACEHOLDER "camera_obj_placeholder"
#define OBJECT_OBJ_PLACEHOLDER "object_obj_placeholder"
#define ESTIMATE_FILE_PLACEHOLDER "estimate_mpfile_placeholder"

// Backup copies, in the current directory.
#define TRACK_BACKUP_NAME ".brannow_backup"
#define ROTATE_BACKUP_NAME ".brannow_rotate_backup"

// ---- helpers ----

// True for the names "preferences", "motion", "camera" and "object".
bool is_fixed_path_name(const char *name);
// A path that point walkers treat as a point: it has the constant x0.
bool is_point_path(const MP_path *path);
// The next point path of track_head after `after` (the first one for null), or null.
MP_path *next_point_path(const MP_path *after);
// A float truncated towards zero as an int; NaN gives 0 and values beyond the int range
// the nearest end, so values read from files never overflow a conversion.
int truncate_to_int(double v);
// *var := a heap copy of value (null stays null); the old text is freed.
void set_text(char **var, const char *value);

// Releases everything above and zeroes it; for tests and for a clean start.
void reset_tracker_state(void);

#endif
