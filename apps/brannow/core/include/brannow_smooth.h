// Curve smoothing: one computed track (of the camera, the object or the motion path) replaced
// by its least-squares fit with a uniform cubic B-spline of a chosen number of control points:
// few points give a very smooth curve, more follow the data more closely, one gives the mean.
// One level of undo restores the values as they were before the last smoothing.
//
// The smoothing panel's callbacks call this: "path" (smooth_path_cb) sets the "track" radio
// from smooth_track_choices; "Do it" calls smooth_do_it with the two radios and "Number of
// points", then activates "Undo" (smooth_can_undo) and redraws the shown curve windows, or
// shows why it smoothed nothing in the error dialog on the main panel; "Undo" calls
// smooth_undo_values, redraws the shown curve windows and deactivates "Undo"; opening the
// panel calls smooth_forget_undo and deactivates "Undo".
#ifndef BRANNOW_SMOOTH_H
#define BRANNOW_SMOOTH_H

#include <string>

#include "mp.h"

// The "path" radio: "2D tracking|Object|Camera".
#define SMOOTH_MOTION 0
#define SMOOTH_OBJECT 1
#define SMOOTH_CAMERA 2

// The "track" radio's choices for a "path" value and its default choice; null for an unknown
// value.
const char *smooth_track_choices(int path_choice, int *default_choice);
// The path of a "path" value (motion_path, object_path or camera_path), or null.
MP_path *smooth_path_of(int path_choice);
// The track name of a "track" choice under a "path" value, or null.
const char *smooth_track_name(int path_choice, int track_choice);

// Results of smooth_do_it and smooth_track_values.
#define SMOOTH_DONE 0
#define SMOOTH_NOT_SMOOTHED 1  // fewer than two keys, or the first and last at the same time
#define SMOOTH_NO_PATH (-1)    // the chosen path does not exist: nothing changes
#define SMOOTH_NO_TRACK (-2)   // the path lacks the track: nothing changes

// "Do it": takes the undo snapshot of the chosen track and smooths it with `points` control
// points; raises dirty_count when the values changed. A track it cannot smooth changes
// nothing, the undo of the last smoothing included: *message (when given) then says why for
// the error dialog ("Path does not exist"; "cannot smooth TRACK of PATH: fewer than two keys",
// which is also printed on standard error, as is a missing track's line), else it is empty.
int smooth_do_it(int path_choice, int track_choice, int points, std::string *message = nullptr);
// Why the keys of path give the fit no parameter, as one line: "cannot smooth TRACK of PATH:
// fewer than two keys" or "...: first and last keys at the same time"; empty when they do.
std::string smooth_refusal(const MP_path *path, const char *track);

// The fit itself: undo[i] := the track's value at key i (room for one float per key), then
// every key's value := the fit's value there. Prints its progress on standard output.
int smooth_track_values(MP_path *path, const char *track, int points, float *undo);
// Sum over the keys being fitted of the squared difference between the spline path (one
// track "x", parameter u over 0..1) and the data.
double spline_fit_error(MP_path *spline);

// 1 while a snapshot can be written back.
int smooth_can_undo(void);
// "Undo": writes the snapshot back into the keys it came from (at most as many keys as the
// path still has) and drops it; the number of keys written. dirty_count is not changed.
int smooth_undo_values(void);
// Drops the snapshot: the panel is opened again, or the track data are loaded or reread.
void smooth_forget_undo(void);

#endif
