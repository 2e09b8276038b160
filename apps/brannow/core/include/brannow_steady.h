// Steadied frames: every frame of a range read, resampled through its steady matrix (the
// keyed motion transform followed by a global scale about the centre) and written under an
// output prefix in a format chosen by the source's name pattern.
//
// Interactively the front end calls start_steady_generation from "Steady generate",
// steady_generation_step from the toolkit's idle callback and end_steady_generation from
// "Steady abort"; the batch road ("brannow track.mp -o OUT") is batch_steady_frames
// (brannow_batch.h), which runs the whole range at once.
#ifndef BRANNOW_STEADY_H
#define BRANNOW_STEADY_H

#include <string>

#include "mp.h"
#include "mx.h"

// The values a steady matrix is made of.
struct steady_values {
  double translate_x, translate_y, rotate, scale, scale_x, scale_y;  // the motion path at the frame
  double center_x, center_y, global_scale;                          // its constants
};

// The nine values of a motion path at frame (interpolated between keys). Missing scale
// tracks and a missing global_scale count as 1, a missing centre as 0.
void steady_values_at(const MP_path *motion, float frame, steady_values *values);
// "-integer": translations to the nearest whole pixel, no rotation, every scale 1.
void round_steady_values(steady_values *values);
// T(cx, cy) S(g, g, g) T(-cx, -cy) M(tx, ty, r, s, sx, sy) as an MX_matrix.
void build_steady_matrix(const steady_values *values, int anamorphic, MX_matrix *m);
// The batch matrix of frame: the own steady matrix, then (with a match motion path) the
// inverse of the match's steady matrix, the whole inverted with `inverse`; the global scales
// are each path's constant. -1 when an inverse does not exist.
int batch_frame_matrix(const MP_path *motion, const MP_path *match, int frame, int integer, int inverse,
                       int anamorphic, MX_matrix *m);
// 1 when every entry is finite and the 2D determinant is at least 1e-8 in magnitude.
int steady_matrix_usable(const MX_matrix *m);

// How a steadied frame is written, by the index of the pattern its source was found under.
#define STEADY_WRITE_SGI 0
#define STEADY_WRITE_CINEON 1
#define STEADY_WRITE_TIFF 2
#define STEADY_WRITE_BY_EXTENSION 3
int steady_output_kind(int pattern, int batch);

// Reads frame (first of the steadying name patterns under image_prefix), resamples it through
// m (bilinear with fast; wrapping around the window with wrap) and writes it under
// output_prefix: "Doing NAME..." and a line break on standard output. 0 when the frame was
// written; -1 after one line on standard error, with *error the same text for a dialog.
int steady_frame_file(int frame, const MX_matrix *m, const char *output_prefix, int fast, int wrap, int batch,
                      std::string *error);

// Keeps freed frame-sized memory in the process instead of returning it to the system, so
// that the next frame of a loop reuses it without faulting every page in again. Process-wide;
// the batch road sets it before its loop.
void keep_frame_memory(void);

// The interactive run.
struct steady_run {
  int running;
  int steady_frame;  // the next frame
  int steady_end;
  int steady_increment;
  std::string steady_prefix;
  int steady_fast, steady_wrap;
  std::string error;  // why the last run stopped early, for the error dialog
};

// Starts a run over min..max by step ("Steady min", "Steady max", "Steady step", "prefix",
// "Fast", "Wrap"). 0 when it started; -1 with *message the error dialog's text when there is
// no motion path, the step is below 1, the prefix is empty, or the range leaves the motion
// keys.
int start_steady_generation(int min, int max, int step, const char *prefix, int fast, int wrap,
                            const char **message);
// One frame, with "Global scale" as g. 1 while frames are left, 0 when the run has ended,
// -1 when a fault stopped it (a missing or unreadable input, a bad transform, a write that
// failed): run.error then holds the line for the error dialog.
int steady_generation_step(double global_scale);
void end_steady_generation(void);
const steady_run *steady_generation(void);

#endif
