// Correlation runs: correlate_point repeated frame by frame over a point's key range, forward
// or backward, from its first (last) key or from the current frame, one frame per step, until
// the end frame, a rejected frame, an unreadable frame or Abort. Optionally each frame is read
// only in the rectangle the search needs ("Minimum viewport"). The all-points forms apply one
// correlation, or a run, to every point of the main panel's point list.
//
// The front end drives a run from its idle callback:
//   "All frames" / "Start here" (after its own steps: backups for "All frames", "Close" off):
//   start_correlation_run (or, with "Do all points", for_all_points with CORRELATE_RUN); on
//   RUN_STARTED it counts the changes, activates "Abort", makes the correlation panel's window
//   current, posts its redisplay, glFlush, and installs the idle callback; on RUN_PAST_END or
//   RUN_OUTSIDE it rings the bell and counts nothing.
//   Each idle call: read the correlation panel into a correlation_settings, call
//   correlate_step, then act on the report (see correlation_step_report).
//   "Abort": correlate_abort := 1, end_correlation_run with the main panel's "Frame", remove the
//   idle callback, redraw the image window, activate "Close", deactivate "Abort".
#ifndef BRANNOW_CORRELATION_RUN_H
#define BRANNOW_CORRELATION_RUN_H

#include "brannow_correlate.h"

// The run state, under the names the correlation panel's runs have always used.
struct correlation_run {
  int correlation_frame;    // the next frame
  int correlation_step;     // signed increment
  int correlation_end;      // the last frame
  int correlation_forward;  // 1 forward, 0 backward
  int saved_viewport[4];    // frame_info's viewport when the run started...
  int saved_viewport_set;   // ...and its set word
  int running;              // 1 while steps remain (the idle callback is installed)
  int stopped;              // 1 after a rejected or unreadable frame, until end_correlation_run
  int all_points;           // 1 for a run over every point of the point list
  int shown_frame;          // the frame the main panel shows: the last one visited
};
const correlation_run *correlation_run_state(void);

// Results of starting a run.
#define RUN_STARTED 1
#define RUN_NO_POINT 0     // no current point (or none with keys): nothing happens
#define RUN_PAST_END (-1)  // a run from the current frame that starts beyond its end: ring the bell
#define RUN_NO_PATH (-2)   // a point-list entry names no path ("ERROR: cannot find path ...")
// A point valid at the run's first frame whose search there touches no pixel of the frame
// (its window lies outside it): "correlation of POINT cannot start at frame F: ..." on
// standard error; ring the bell. Nothing runs and nothing changed.
#define RUN_OUTSIDE (-3)

// Starts a run of current_point over its key range, or from `frame` (the main panel's "Frame")
// when from_current is 1; prints "Tried to set abort to active". The cached reference is
// forgotten.
int start_correlation_run(int forward, int from_current, int frame, const correlation_settings *settings);

// What one step did; the front end acts on it in this order:
//   visited: "Frame" := frame, "Frame slider" := its fraction of the range, the validity window
//     follows (valid_window_follow with frame and the list row of point_index or of the
//     current point); redraw the image window; refresh_panels.
//   point_index >= 0 (runs over all points): select that row of "Point list" and put its name
//     in "Point name" (the point that was rejected, after a stop).
//   stopped: ring the bell; remove the idle callback; "Abort" stays active and "Close"
//     inactive until the user presses "Abort".
//   ended: remove the idle callback, redraw the image window, activate "Close", deactivate
//     "Abort".
struct correlation_step_report {
  int frame;        // the frame of this step
  int visited;      // 1: the point (some point) was valid there; the frame was read
  int accepted;     // 1: every correlation of the frame was accepted
  int stopped;      // 1: a rejected or unreadable frame stopped the run
  int ended;        // 1: the run ended (end_correlation_run ran)
  int point_index;  // runs over all points: the list row of the current point; else -1
};

// One frame of the run, the GLUT idle callback's work; 1 while the run goes on. Settings are
// those the panels show now (they may change between steps). A frame where the point is not
// valid is passed over without a read. Abort (correlate_abort set) ends the run here. A
// rejected frame prints "correlation of POINT stopped at frame F: average difference E above
// the maximum MAD" (or "no match") on standard error.
int correlate_step(const correlation_settings *settings, correlation_step_report *report);

// Ends the run (also the action of "Abort"): forgets the cached reference, and with "Minimum
// viewport" puts the saved viewport back and reads `frame` again in full; current_image is
// read again whenever there is none. Harmless without a run.
void end_correlation_run(int frame, const correlation_settings *settings);

// frame_info's viewport := the rectangle around current_point at frame that its window and
// the search areas can touch, with a margin of 4, within full_viewport; the set word := 1.
void set_minimum_viewport(int frame, const correlation_settings *settings);

// for_all_points operations.
#define CORRELATE_THIS_FRAME 0  // correlate_point at the frame, for every point
#define CORRELATE_RUN 1         // one run over every point, frame by frame

// For every point named in `names` (the "Point list" entries, in list order), each with its
// own MAD and Tracking_type: CORRELATE_THIS_FRAME correlates it at frame and leaves the last
// point current, returning the number of rejected points (the front end rings the bell when
// it is not 0, then selects the current point's row, refresh_panels, redraws); CORRELATE_RUN
// starts one run that correlates, at each frame, every point whose key range (from frame on
// with from_current) holds that frame and that is valid there, stopping at the first
// rejection with that point current; it returns as start_correlation_run. A name without a
// path prints "ERROR: cannot find path NAME???" on standard error and gives RUN_NO_PATH.
int for_all_points(int operation, int forward, int from_current, int frame, const char *const *names, int count,
                   const correlation_settings *settings);

// Forgets any run and the cached reference (new track data, tests).
void correlation_reset(void);

#endif
