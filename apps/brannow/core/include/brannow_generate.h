// Transform generation and the generate panel's values.
//
// Transform generation fits every frame of a range (estimate_transform) and keys the result
// into the motion path, one frame per step: the front end calls start_transform_generation
// from "Track generate", transform_generation_step from the toolkit's idle callback and
// end_transform_generation from "Track abort". The generate panel's fields are mirrored into
// the preferences and motion constants by the store_ functions as soon as they change.
#ifndef BRANNOW_GENERATE_H
#define BRANNOW_GENERATE_H

#include <string>

#include "brannow_estimate.h"

// The run of a transform generation, and what its last frame gave (the panel's labels).
struct transform_generation_run {
  int running;
  int generation_frame;  // the next frame
  int generation_end;
  int generation_step;
  int changed;  // motion keys were deleted or written
  int frame;    // the frame done last
  double translate_x, translate_y, rotate, scale, scale_x, scale_y, ape;
};

// Starts a run over min..max by step ("Track min", "Track max", "Track step"); with
// "DefaultDisabled" the motion keys at the frames min..max (and any between them) are
// deleted first. 0 when the run started; -1 without a motion path (nothing happens) or with a
// step below 1 (one line on standard error, *message the error dialog's text).
int start_transform_generation(const transform_settings *settings, int min, int max, int step,
                               const char **message);
// Fits generation_frame and keys it: "t", the six parameters and "APE", the whole motion path
// interpolating with the parabolic blend. A fit that is not finite is reported and not keyed.
// 1 while frames are left; 0 when the run has ended (past "Track max", or no run).
int transform_generation_step(const transform_settings *settings);
// Ends the run (Abort; the last step ends it by itself). The first end of a run that changed
// the motion path raises dirty_count.
void end_transform_generation(void);
const transform_generation_run *transform_generation(void);

// The generate panel's fields as the track data hold them (integers where the panel shows
// integers); key0 holds key 0's six values rounded to whole numbers when has_keys is set.
struct generate_panel_values {
  int track_min, track_max, track_step;
  int steady_min, steady_max, steady_step;
  int ref_frame, steady_state, smooth_window, anamorphic, wrap;
  int active[6];  // translate_x_active .. scale_y_active
  double global_scale;
  int has_keys;
  double key0[6];
};
// -1 without track data.
int load_generate_values(generate_panel_values *values);

// Each stores one field or group of fields into the preferences or motion constants.
void store_generate_ranges(int track_min, int track_max, int track_step, int steady_min, int steady_max,
                           int steady_step);
void store_reference_frame(int frame);
void store_steady_state(int steady_state);
void store_smoothing_window(int window);
void store_anamorphic(int on);  // also the tracker's `anamorphic`
void store_wrap(int on);
void store_global_scale(float scale);  // raises dirty_count
// Box `which` (0 "Translate x active" .. 5 "Scale y active") was set to on: "Scale active" and
// the per-axis scales exclude each other, so boxes[] may change further; then all six go into
// the motion constants. The front end sets its check boxes from boxes[] afterwards.
void set_active_box(int boxes[6], int which, int on);

// The "Warning" label's text: in Steady state (1) the points not valid at ref_frame, as
// "WARNING: frame %d is invalid for " and their names joined by ", " (at most 1023
// characters, ending in "..." when names had to be left out); otherwise empty.
std::string invalid_point_warning(int steady_state, int ref_frame);

#endif
