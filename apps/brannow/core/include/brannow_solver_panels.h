// The computing half of the 3D tracking panel, the focal-length panel and the object
// tracking panel: what they load, the values typed into them, "Compute one", the steppable
// "Compute all" runs, "Reset all", the scene and object models and the estimate file.
//
// The panels read their widgets and pass the values in; everything here changes only the
// track data and the shared state. Dialogs, bells, widget states, redraws and refreshes
// are the front end's, after each call.
#ifndef BRANNOW_SOLVER_PANELS_H
#define BRANNOW_SOLVER_PANELS_H

#include <string>
#include <vector>

#include "ani.h"
#include "brannow_camera.h"

// ---- what the panels show when they are made ----

// "Rotation order" items: item i stands for the order 6 - i ("Y X Z", item 3, is 3). An
// order outside 1..6, which a loaded track file no longer has (settle_rotation_orders), shows
// the nearest item.
int rotation_order_item(int order);
int rotation_order_of_item(int item);

// Loaded into the 3D tracking panel when it is created and when the track file is read again.
struct track3_panel_setup {
  int flags[7];                  // "cx flag" .. "fov flag": camera constants cx .. fov
  int order_item;                // "Rotation order"
  int compute_min, compute_max;  // "compute min", "compute max": the frame range
  int fade_toggle, fade;         // "Fade toggle", "Fade": camera constants fade_flag, fade_frames
};
track3_panel_setup track3_setup(void);

// Loaded into the object panel likewise.
struct object_panel_setup {
  int flags[6];                  // "tx flag" .. "rz flag": object constants tx .. rz
  int order_item;                // "Rotation order"
  int compute_min, compute_max;  // "compute min", "compute max"
  float estimate_strength;       // "Estimate strength"
  std::string estimate;          // "Estimate": the NAME of object constant #17
  int fade_toggle, fade;         // "Fade toggle", "Fade": object constants fade_flag, fade_frames
};
object_panel_setup object_setup(void);

// The 3D panel's labels "Viewport" and "Window" for a frame record. The viewport shown is the
// one frames are read as: the record's when it is set, else the whole first frame's once that
// is read (full_viewport).
std::string viewport_label(const ANI_info *info);
std::string window_label(const ANI_info *info);

// ---- typed values ----
//
// Every edit below that changes the track data raises the change count, so Quit asks before
// it is lost.

// A setting of the 3D tracking panel (solve flags "cx" .. "fov", "order", "fade_flag",
// "fade_frames", "k2") into the camera constant of that name, or of the object panel ("tx" ..
// "rz", "order", "fade_flag", "fade_frames", "estimate_strength") into the object constant.
// Nothing without the path.
void camera_setting_edit(const char *constant, float value);
void object_setting_edit(const char *constant, float value);

// A camera value typed into "Camera X position" .. "Field-of-view angle" (track "cx" ..
// "fov"; value is the field read with strtod) at frame. A camera without keys first gets
// one at frame (all 0, fov 45, type 3). With edit_all ("Edit all points") every key takes
// the value, otherwise the key at frame (inserted with the path's values there).
void camera_value_edit(const char *track, int frame, float value, int edit_all);

// An object value typed into "Object X position" .. "Object Z rotation" (track "tx" .. "rz").
// With a "-rotate" file a rotation goes into rotate_path's key at frame, never the object
// path; without such a key nothing is written and the result is OBJECT_VALUE_EMPTY (the
// front end empties the field). Otherwise as camera_value_edit, a new first key being all 0.
#define OBJECT_VALUE_WRITTEN 0
#define OBJECT_VALUE_EMPTY 1
int object_value_edit(const char *track, int frame, float value, int edit_all);

// "X position", "Y position", "Z position", "Weight" of either panel into the current
// point's constants. -1 without a current point.
int point3d_edit(float x, float y, float z, float weight);
// The object panel's "Object" ("Current path in object") into the current point's constant
// "object": the point moves between the camera and the object solve. -1 without a point.
int point_member_edit(int member);

// ---- Compute one, Compute all ----

// "Compute one": the backup files, then the solve at frame.
float camera_compute_one(int frame, const solver_fade &fade);
float object_compute_one(int frame, const solver_fade &fade);

// "Compute all", one frame per idle call. start: the backup files, the run frame :=
// compute_min. step: solves the run frame (the front end has set "Frame" to it), moves on
// by frame_info's step and returns 1 while the next frame is within compute_max (read
// anew from the panel each step), else 0 and the run is over. Once a solve found no camera
// key, the later frames are not solved while there is still none: they count as failed for
// the same reason, without the solver's line again. Too few points for the variables solved are
// told once a run likewise (each frame is still solved: the points may come back). end (also
// "Abort"): stops it.
void start_camera_run(int compute_min);
int camera_run_frame(void);
int camera_run_step(int compute_max, const solver_fade &fade);
void end_camera_run(void);
int camera_run_active(void);

void start_object_run(int compute_min);
int object_run_frame(void);
int object_run_step(int compute_max, const solver_fade &fade);
void end_object_run(void);
int object_run_active(void);

// What a run (or Compute one) tells the user when solves fell short: one line for standard
// error and the panel's error dialog, "" when every frame was solved.
//   "Camera solve failed at frame 7 (no camera key)"
//   "Camera solve failed at all 4 frames: 10-25 by 5 (points stay behind the camera)"
//   "Object solve failed at 3 of 31 frames: 10-11, 20 (points stay behind the camera); 30 (...)"
// Frames of one reason that follow each other in the run are a range; reasons come in the
// order they first happened.
struct solve_failure {
  int frame;
  int outcome;  // SOLVE_NO_CAMERA_KEY ... (brannow_camera.h)
};
std::string solve_failure_message(const char *solver, const std::vector<solve_failure> &failed, int frames,
                                  int step);
// The message of the last camera or object run, from its start to its end or Abort.
std::string camera_run_report(void);
std::string object_run_report(void);
// The message of a Compute one at frame, from last_solve_outcome().
std::string compute_one_report(const char *solver, int frame);

// The main panel's "Frame slider" for a run frame.
float run_slider_fraction(int frame);

// ---- Reset all ----

#define NO_CAMERA_KEY_MESSAGE "No camera key at this frame.  Doing nothing"
#define NO_OBJECT_KEY_MESSAGE "No object key at this frame.  Doing nothing"
// "yes" of the reset panel: every key of camera_path (name "camera") or object_path (any
// other name) except the one at frame is deleted (the change count rises when any went). -1
// when there is no key at frame (the front end shows the matching message), else 0.
int reset_all_keys(const char *name, int frame);

// ---- scene and object models ----

// Results of the model loads.
#define MODEL_NONE 0     // no model named: empty the file field
#define MODEL_LOADED 1   // the field shows the file name
#define MODEL_MISSING -1 // the file cannot be read: warn "Cannot find obj file %s", empty the field

// Names the scene model (camera constant #8) or the object model (object constant #7).
void name_scene_model(const char *file);
void name_object_model(const char *file);
// Reads the named model into scene_mesh or object_mesh; *file gets the name for the field or
// the warning. A model that cannot be read puts the placeholder name back. Only a regular
// file is opened: a track file may name a device or a pipe, which must not block or feed the
// reader.
int load_scene_model(std::string *file);
int load_object_model(std::string *file);

// ---- estimate file ----

#define ESTIMATE_LOADED 0
#define ESTIMATE_NOT_READABLE -1  // ring the bell too
#define ESTIMATE_NO_OBJECT -2
// Reads the estimate file: its path "object" becomes estimate_path and the file name the
// NAME of object constant #17. On failure the message goes to standard error, the object
// constant estimate_strength becomes 0 and the front end empties "Estimate" and sets
// "Estimate strength" to 0. Either way the object path changed: the change count rises.
int load_estimate_file(const char *file);
// Drops the estimate file in memory (estimate_path becomes null).
void release_estimate_file(void);

// ---- focal length ----

// Film-plane widths in inches of the "Aperture" items: "Custom" (0.98 at start, set by
// "ApertureValue"), "TV", "VistaVision", "Anamorphic", "Academy", "Full Aperture".
#define APERTURE_COUNT 6
extern float aperture_widths[APERTURE_COUNT];
// The number a field's text starts with, as strtod reads it; false when there is none (an
// empty field, a camera without a key at the frame) or it is not finite: nothing to convert.
bool number_in_text(const char *text, float *value);
// Focal length in millimetres of a horizontal field of view (degrees) on a film width, and
// back.
float focal_length_of_fov(float fov, float width);
float fov_of_focal_length(float focal, float width);

#endif
