// Per-frame 2D transform estimation: the motion transform that carries the tracked points of
// one frame onto their targets (their positions at the reference frame, or a straight line
// fitted through a window of frames), by weighted least squares over the points.
//
// The motion transform M(tx, ty, r, s, sx, sy) about the centre (cx, cy) maps a point as
//   p' = T(tx, ty) T(cx, cy) S(s sx, s sy) [S(1, 2)] Rz(r) [S(1, 0.5)] T(-cx, -cy) p
// (rightmost first; the bracketed factors only for anamorphic images, where pixels are twice
// as wide as high and the rotation works in a space with y halved).
#ifndef BRANNOW_ESTIMATE_H
#define BRANNOW_ESTIMATE_H

#include <vector>

#include "mp.h"
#include "mx.h"

// One point of a fit: where it is in the frame, where it should go, and how much it counts.
struct track_pair {
  float current[4];  // x, y, z (0), w (1)
  float target[4];   // x, y, z (0), w (1)
  float weight;
};

// The parameters being fitted (module state; each estimate_transform starts them afresh).
struct motion_parameters {
  double translate_x, translate_y;  // pixels
  double rotate;                    // degrees
  double scale, scale_x, scale_y;
  double center_x, center_y;  // from the motion path's constants
};

// The generate panel's widgets that steer a fit.
struct transform_settings {
  int steady_state;      // "Steady state": 0 Smooth, 1 Steady
  int smoothing_window;  // "Smoothing window": frames before and after
  int translate_x_active, translate_y_active, rotate_active, scale_active, scale_x_active,
      scale_y_active;    // "Translate x active" .. "Scale y active"
  int default_disabled;  // "DefaultDisabled" ("Set disabled to default")
  int old_style;         // "Debug" ("Old-style"): coordinate descent instead of Gauss-Newton
};

// "screen_x" of a point left out of Steady fits.
#define SCREEN_EXCLUDED -9999.0f
// The APE of a frame without usable points.
#define NO_POINTS_APE 99999.0

// The parameter set that transform_error and pair_residual read.
motion_parameters *transform_parameters(void);

// M as an MX_matrix, built by the MX_ calls in the order of the formula above.
void build_motion_matrix(double translate_x, double translate_y, double rotate, double scale,
                         double scale_x, double scale_y, double center_x, double center_y,
                         int anamorphic, MX_matrix *m);

// translate_x, translate_y, rotate, scale, scale_x, scale_y of a motion path at frame
// (interpolated between keys). A path without keys, or a track older files lack, gives that
// parameter's identity value (0 or 1), never a scale of 0.
void motion_values_at(const MP_path *motion, float frame, double values[6]);

// Fits the transform of frame: the six parameters through the pointers, the average position
// error as the result. The points, reference frame and anamorphic flag come from the track
// data ("ref_frame" and "anamorphic" of the preferences; the centre from the motion path);
// the tracker's `anamorphic` is set from the preferences. Steady fits mark points invalid at
// the frame with screen_x -9999 and give excluded points their carried position back once
// they are valid again.
double estimate_transform(const transform_settings *settings, int frame, double *translate_x,
                          double *translate_y, double *rotate, double *scale, double *scale_x,
                          double *scale_y);

// The pairs a fit of frame uses, in path order, with the messages of a Steady pass; the
// centre and anamorphic flag are taken as estimate_transform takes them.
int collect_track_pairs(const transform_settings *settings, int frame, std::vector<track_pair> *pairs);

// Sum over the pairs of weight * |M current - target|^2 with M from the parameter set.
double transform_error(int count, const track_pair *pairs);
// M current - target of one pair.
void pair_residual(int count, const track_pair *pairs, int index, double *rx, double *ry);

// Least-squares line v ~ slope * i + intercept over i = 0 .. count - 1. One value gives the
// flat line through it, none the zero line.
void fit_line(int count, const double *values, double *slope, double *intercept);

// Where a point that is not valid at the reference frame should be at frame: its first key
// carried through the motion key at that key's frame.
void steady_target(MP_path *point, int frame, float *x, float *y);

// screen_x and screen_y of every point from its position at the reference frame (-9999 when
// it is not valid there), adding the two constants where a point lacks them.
void load_screen_positions(void);

#endif
