// Track evaluation: the segment curves of the six point types and MP_eval over a path.
#include "mp.h"
#include "mp_eval_internal.h"
#include "mp_internal.h"
#include "mx.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Basis matrices, applied as (f^3, f^2, f, 1) x B x (P0, P1, P2, P3). They are kept in
// single precision because stored curves were drawn and fitted with exactly these values.
static const MX_matrix bspline_basis = {
    {-1.0f / 6, 3.0f / 6, -3.0f / 6, 1.0f / 6},
    {3.0f / 6, -6.0f / 6, 3.0f / 6, 0.0f},
    {-3.0f / 6, 0.0f, 3.0f / 6, 0.0f},
    {1.0f / 6, 4.0f / 6, 1.0f / 6, 0.0f},
};
// At f = 0 the power row (0, 0, 0, 1) picks the last row, which weights only P1, and at f = 1 the
// rows sum to weights (0, 0, 1, 0), so unlike the B-spline this curve passes through P1 and P2.
static const MX_matrix pblend_basis = {
    {-1.0f / 2, 3.0f / 2, -3.0f / 2, 1.0f / 2},
    {2.0f / 2, -5.0f / 2, 4.0f / 2, -1.0f / 2},
    {-1.0f / 2, 0.0f, 1.0f / 2, 0.0f},
    {0.0f, 2.0f / 2, 0.0f, 0.0f},
};

// Turns the power row into one weight per control through the basis, then sums the controls under
// those weights; value and slope differ only in the power row they pass.
static float basis_apply(const MX_matrix &basis, const float power[4], const float p[4]) {
  float weights[4];
  MX_xform_vec4(power, &basis, weights);
  return MX_dot4(weights, p);
}

static float basis_value(const MX_matrix &basis, float f, const float p[4]) {
  const float power[4] = {f * f * f, f * f, f, 1.0f};
  return basis_apply(basis, power, p);
}

// The power row differentiated by f, so the constant row of the basis drops out and the result is
// the slope per unit of f.
static float basis_slope(const MX_matrix &basis, float f, const float p[4]) {
  const float power[4] = {3 * f * f, 2 * f, 1.0f, 0.0f};
  return basis_apply(basis, power, p);
}

// Row j of the basis gives the coefficient of the power 3 - j. For example, with all four controls
// equal to 1, rows 0 to 2 each sum to 0 and row 3 sums to 1, so k = (0, 0, 0, 1).
void mp_bspline_coefficients(const float p[4], double k[4]) {
  const double p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3];
  for (int j = 0; j < 4; j++) {
    const float *b = bspline_basis[j];
    k[j] = b[0] * p0 + b[1] * p1 + b[2] * p2 + b[3] * p3;
  }
}

float mp_bspline(float f, const float p[4]) { return basis_value(bspline_basis, f, p); }
float mp_pblend(float f, const float p[4]) { return basis_value(pblend_basis, f, p); }
float mp_bspline_deriv(float f, const float p[4]) { return basis_slope(bspline_basis, f, p); }
float mp_pblend_deriv(float f, const float p[4]) { return basis_slope(pblend_basis, f, p); }

// Only the segment ends p[1] and p[2] count; p[0] and p[3] are ignored.
float mp_linear(float f, const float p[4]) { return p[1] + (p[2] - p[1]) * f; }
float mp_linear_deriv(float, const float p[4]) { return p[2] - p[1]; }

// Slope at b of the parabola through a, b and c at -1, 0 and 1: e is its slope at b, e - 2g its
// slope at a and e + 2g its slope at c. Where an end slope turns negative, the far value is
// replaced so that e becomes twice the near difference, while g keeps its first value. For
// example, a = 0, b = 1, c = 5 gives g = 1.5 and e = 2.5; e - 2g = -0.5, so c becomes 4 and the
// result is 2.
float mp_tangent(float a, float b, float c) {
  float g = (a - 2 * b + c) / 2;
  float e = (c - a) / 2;
  if (e - 2 * g < 0) {  // the parabola falls at a
    c = 4 * b - 3 * a;
    e = (c - a) / 2;
  }
  if (2 * g + e < 0) {
    a = 4 * b - 3 * c;
    e = (c - a) / 2;
  }
  return e;
}

// Hermite cubic from p[1] at f = 0 to p[2] at f = 1, with slopes m1 and m2 from the neighbouring
// values; at f = 1 the terms sum to exactly p[2].
float mp_cubic(float f, const float p[4]) {
  float m1 = mp_tangent(p[0], p[1], p[2]);
  float m2 = mp_tangent(p[1], p[2], p[3]);
  float f2 = f * f, f3 = f2 * f;
  return p[1] + m1 * f + (3 * (p[2] - p[1]) - 2 * m1 - m2) * f2 +
         (2 * (p[1] - p[2]) + m1 + m2) * f3;
}

float mp_cubic_deriv(float f, const float p[4]) {
  float m1 = mp_tangent(p[0], p[1], p[2]);
  float m2 = mp_tangent(p[1], p[2], p[3]);
  return m1 + 2 * f * (3 * (p[2] - p[1]) - 2 * m1 - m2) +
         3 * f * f * (2 * (p[1] - p[2]) + m1 + m2);
}

// Passes through p[0] and p[3]; p[1] and p[2] only pull the curve toward themselves.
float mp_bezier(float f, const float p[4]) {
  float g = 1 - f;
  return g * g * g * p[0] + 3 * f * g * g * p[1] + 3 * f * f * g * p[2] + f * f * f * p[3];
}

float mp_bezier_deriv(float f, const float p[4]) {
  float g = 1 - f;
  return -3 * g * g * p[0] + (3 - 12 * f + 9 * f * f) * p[1] + (6 * f - 9 * f * f) * p[2] +
         3 * f * f * p[3];
}

// Handle columns of `track` for an MP_BEZIER segment; -1 for a handle that is missing.
static void handle_columns(const MP_path *path, int col, const char *track, mp_handle_rule rule,
                           int *minus, int *plus) {
  *minus = *plus = -1;
  size_t len = std::strlen(track);
  for (int c = 0; c < path->num_tracks; c++) {
    if (rule == MP_HANDLES_LAST_OTHER && c == col) continue;
    const char *name = path->track_names[c];
    if (mp_is_handle_name(name, track, len, '-')) {
      if (rule == MP_HANDLES_LAST_OTHER || *minus < 0) *minus = c;
    } else if (mp_is_handle_name(name, track, len, '+')) {
      if (rule == MP_HANDLES_LAST_OTHER || *plus < 0) *plus = c;
    }
  }
}

// p[1] and p[2] are always the segment's two end values. Across a break or at an open end, the
// outer control is reflected: with p1 = 2 and p2 = 5, p[0] becomes -1, so the curve meets the end
// on the line through the two ends. An MP_BEZIER point followed by another type takes that type;
// one whose handle tracks are missing falls back to MP_PBLEND.
int mp_segment_controls(const MP_path *path, int col, const char *track, int seg,
                        mp_handle_rule rule, float p[4]) {
  const int n = path->num_points;
  const MP_point *pt = path->points;
  const int next = seg + 1 < n ? seg + 1 : 0;  // only a closed path has a segment n - 1
  int type = pt[seg].type;
  if (type == MP_BEZIER) {
    if (pt[next].type != MP_BEZIER) {
      type = pt[next].type;
    } else {
      int minus, plus;
      handle_columns(path, col, track, rule, &minus, &plus);
      if (minus >= 0 && plus >= 0) {
        p[0] = mp_v(path, seg, col);
        p[1] = mp_v(path, seg, plus);
        p[2] = mp_v(path, next, minus);
        p[3] = mp_v(path, next, col);
        return MP_BEZIER;
      }
      type = MP_PBLEND;
    }
  }
  const float p1 = mp_v(path, seg, col), p2 = mp_v(path, next, col);
  p[1] = p1;
  p[2] = p2;
  if (path->closed) {
    const int prev = seg > 0 ? seg - 1 : n - 1;
    const int after = next + 1 < n ? next + 1 : 0;
    p[0] = pt[seg].brk ? 2 * p1 - p2 : mp_v(path, prev, col);
    p[3] = pt[next].brk ? 2 * p2 - p1 : mp_v(path, after, col);
  } else {
    p[0] = (seg == 0 || pt[seg].brk) ? 2 * p1 - p2 : mp_v(path, seg - 1, col);
    p[3] = (seg == n - 2 || pt[seg + 1].brk) ? 2 * p2 - p1 : mp_v(path, seg + 2, col);
  }
  return type;
}

// By time, begin is the last break at or before param and end is the first break after it,
// defaulting to 0 and n - 1. By index, both walk out from the segment to the nearest breaks. For
// example, with n = 10, breaks at points 3 and 6 and seg = 4, the result is 3 and 6.
void mp_interval_at(const MP_path *path, int tcol, float param, int seg, int *begin, int *end) {
  const int n = path->num_points;
  const MP_point *pt = path->points;
  *begin = 0;
  *end = n - 1;
  if (tcol >= 0) {
    bool have_end = false;
    for (int i = 0; i < n; i++) {
      if (!pt[i].brk) continue;
      float t = pt[i].values[tcol];
      if (t <= param) {
        *begin = i;
      } else if (t > param && !have_end) {
        *end = i;
        have_end = true;
      }
    }
    return;
  }
  int b = seg;
  while (b > 0 && !pt[b].brk) b--;
  int e = seg + 1;
  while (e < n - 1 && !pt[e].brk) e++;
  *begin = b;
  *end = e < n - 1 ? e : n - 1;
}

// With a "t" track the interval is found by time and seg stays 0; otherwise param maps to a
// segment as in MP_eval, and any u of 0 or below on an open path gives segment 0.
void mp_find_interval(const MP_path *path, float param, int *begin, int *end) {
  *begin = *end = 0;
  if (!path || path->num_points < 2) return;
  const int n = path->num_points;
  const int tcol = MP_get_track_index(path, "t");
  int seg = 0;
  if (tcol < 0) {
    float u = param, f;
    if (path->closed) {
      seg = mp_segment_of(n * mp_wrap_closed(u), n, &f);
    } else if (u > 0) {
      seg = mp_segment_of((n - 1) * (u < 1 ? u : 1.0f), n - 1, &f);
    }
  }
  mp_interval_at(path, tcol, param, seg, begin, end);
}

// The MP_BEZIER1 branch of MP_eval: the piece of three segments that holds seg.
static float eval_bezier1(const MP_path *path, int col, int tcol, float param, int seg, float f) {
  int begin, end;
  mp_interval_at(path, tcol, param, seg, &begin, &end);
  // Each piece spans three segments, so the interval must hold a whole number of pieces.
  if ((end - begin) % 3 != 0) {
    std::fprintf(stderr, "Bad number of points in MP_BEZIER1 interval, begin = %d, end = %d\n",
                 begin, end);
    return 0;
  }
  // The start of the piece holding seg. For example, begin 0, seg 4 and f 0.5 give p = 3 and a
  // local parameter of (4.5 - 3) / 3 = 0.5.
  const int p = begin + 3 * ((seg - begin) / 3);
  // A non-rising "t" track or the wrap segment of a closed path can ask for a piece that
  // runs past the points.
  if (p < 0 || p + 3 > path->num_points - 1) return 0;
  const float controls[4] = {mp_v(path, p, col), mp_v(path, p + 1, col), mp_v(path, p + 2, col),
                             mp_v(path, p + 3, col)};
  return mp_bezier((seg + f - p) / 3, controls);
}

// A null track skips the loop and is reported as "(null)". Where names repeat, the first match
// wins for both columns.
int mp_eval_checked_column(const MP_path *path, const char *track, int *tcol) {
  if (!path) {
    std::fputs("mp ERROR: MP_eval of NULL path\n", stderr);
    return -1;
  }
  // One pass over the names for both columns: this runs on every evaluation.
  int col = -1;
  *tcol = -1;
  for (int c = 0; c < path->num_tracks && track && (col < 0 || *tcol < 0); c++) {
    const char *name = path->track_names[c];
    if (col < 0 && name[0] == track[0] && std::strcmp(name, track) == 0) col = c;
    if (*tcol < 0 && name[0] == 't' && name[1] == '\0') *tcol = c;
  }
  if (col < 0) {
    std::fprintf(stderr, "mp ERROR: no track '%s' in '%s'\n", track ? track : "(null)",
                 path->name);
    return -1;
  }
  if (path->num_points <= 0) {
    std::fprintf(stderr, "mp ERROR: no points in path '%s'\n", path->name);
    return -1;
  }
  return col;
}

// Open path: u in (0, 1) is spread over n - 1 segments, so n = 5 and u = 0.6 give s = 2.4, segment
// 2 and f = 0.4. Closed path: n segments, so u = 0.9 gives segment 4, which runs from point 4 back
// to point 0.
float MP_eval(const MP_path *path, float param, const char *track) {
  int tcol;
  const int col = mp_eval_checked_column(path, track, &tcol);
  if (col < 0) return 0;
  const int n = path->num_points;
  // A single point gives its value for every param.
  if (n == 1) return mp_v(path, 0, col);

  float u = tcol >= 0 ? MP_get_time_index(path, param, tcol) : param;
  float s;
  int segments;
  if (path->closed) {
    s = n * mp_wrap_closed(u);
    segments = n;
  } else {
    if (!(u > 0)) return mp_v(path, 0, col);  // NaN counts as before the start
    if (u >= 1) return mp_v(path, n - 1, col);
    s = (n - 1) * u;
    segments = n - 1;
  }
  float f;
  const int seg = mp_segment_of(s, segments, &f);
  // MP_BEZIER1 is tested before the controls are built, since mp_segment_controls does not shape
  // it. Any other type outside 1..5, including one handed over from an MP_BEZIER point, falls to
  // the default case and gives 0.
  if (path->points[seg].type == MP_BEZIER1) return eval_bezier1(path, col, tcol, param, seg, f);

  float p[4];
  switch (mp_segment_controls(path, col, track, seg, MP_HANDLES_LAST_OTHER, p)) {
    case MP_BSPLINE: return mp_bspline(f, p);
    case MP_LINEAR: return mp_linear(f, p);
    case MP_PBLEND: return mp_pblend(f, p);
    case MP_CUBIC: return mp_cubic(f, p);
    case MP_BEZIER: return mp_bezier(f, p);
    default: return 0;
  }
}

int MP_eval_int(const MP_path *path, float param, const char *track) {
  return mp_detail::round_int(MP_eval(path, param, track));
}
