// Helpers shared by the evaluation, time inversion and derivative code. They read the
// records directly: every caller has already checked the path, its column and its points.
#ifndef MP_MP_EVAL_INTERNAL_H
#define MP_MP_EVAL_INTERNAL_H

#include "mp.h"

#include <cmath>
#include <cstring>

// Whether `name` is exactly `base` followed by the single character `suffix`.
inline bool mp_is_handle_name(const char *name, const char *base, size_t base_len, char suffix) {
  return std::strncmp(name, base, base_len) == 0 && name[base_len] == suffix &&
         name[base_len + 1] == '\0';
}

// Value of column `col` at point `i`.
inline float mp_v(const MP_path *path, int i, int col) { return path->points[i].values[col]; }

// A closed path's parameter folded into [0, 1). A tiny negative value folds to exactly 1.0f
// in float, and NaN or infinities give NaN: both start over at 0, so the segment index
// derived from the result stays below the point count.
inline float mp_wrap_closed(float u) {
  if (u < 0 || u >= 1) u = static_cast<float>(u - std::floor(u));
  if (!(u >= 0 && u < 1)) u = 0;
  return u;
}

// Segment index and position for s = (segments) x u, with the index kept below `segments`
// even when float rounding brings s up to the last point.
inline int mp_segment_of(float s, int segments, float *f) {
  int seg = static_cast<int>(s);
  if (seg > segments - 1) seg = segments - 1;
  if (seg < 0) seg = 0;
  *f = s - static_cast<float>(seg);
  return seg;
}

// Column of `track` for an evaluation, or -1 after printing why the path cannot be
// evaluated (null path, missing track, no points); tcol gets the column of "t" or -1.
int mp_eval_checked_column(const MP_path *path, const char *track, int *tcol);

// Coefficients of r^3, r^2, r and 1 of the B-spline segment over the controls p, summed in
// double from the stored single-precision basis.
void mp_bspline_coefficients(const float p[4], double k[4]);

// How the two handle tracks of an MP_BEZIER segment are looked up.
enum mp_handle_rule {
  MP_HANDLES_LAST_OTHER,  // last match among the other tracks (evaluation)
  MP_HANDLES_FIRST,       // first match by exact name (derivative)
};

// The type that shapes segment `seg` of column `col` after the MP_BEZIER hand-over, with
// its four controls in p. The returned type may lie outside 1..5; the caller decides what
// that gives. MP_BEZIER1 segments are not handled here.
int mp_segment_controls(const MP_path *path, int col, const char *track, int seg,
                        mp_handle_rule rule, float p[4]);

// Point range of the MP_BEZIER1 interval around segment `seg` (by time through column
// `tcol` when it is not -1, else by index).
void mp_interval_at(const MP_path *path, int tcol, float param, int seg, int *begin, int *end);

#endif
