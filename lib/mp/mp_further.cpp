// Evaluation beyond MP_eval: linear extrapolation, derivatives, default bezier handles,
// point insertion on an x/y shape with handle splitting, and blends of a few values.
#include "mp.h"
#include "mp_eval_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// Outside the path's range, continues the first or last segment as a straight line; inside it,
// defers to MP_eval. Without a time column, param is a fraction of the whole path, so each segment
// spans 1/(n-1) of it and the end slope per unit of param is the end difference times n - 1. With
// a time column, the slope is the end difference over the end time step. A bad path or track gives
// 0.
float MP_eval_extrapolate(const MP_path *path, float param, const char *track) {
  int tcol;
  const int col = mp_eval_checked_column(path, track, &tcol);
  if (col < 0) return 0;
  const int n = path->num_points;
  if (n == 1) return mp_v(path, 0, col);  // a single point is its own value everywhere
  const float first = mp_v(path, 0, col), second = mp_v(path, 1, col);
  const float last = mp_v(path, n - 1, col), before_last = mp_v(path, n - 2, col);
  if (tcol < 0) {
    // Example: n = 3, first = 0, second = 2 and param = -0.5 give 0 + 2 * 2 * -0.5 = -2.
    if (param < 0) return first + (second - first) * (n - 1) * param;
    if (param > 1) return last + (last - before_last) * (n - 1) * (param - 1);
  } else {
    const float t0 = mp_v(path, 0, tcol), t1 = mp_v(path, 1, tcol);
    const float tn = mp_v(path, n - 1, tcol), tm = mp_v(path, n - 2, tcol);
    // Example: values 5 and 9 at times 2 and 4, with param 1, give 5 + 4 * (1 - 2) / 2 = 3.
    if (param < t0) return first + (second - first) * (param - t0) / (t1 - t0);
    if (param > tn) return last + (last - before_last) * (param - tn) / (tn - tm);
  }
  return MP_eval(path, param, track);
}

// Picks the derivative helper for a segment's type. A type with no helper here yields NaN.
static float segment_deriv(int type, float f, const float p[4]) {
  switch (type) {
    case MP_BSPLINE: return mp_bspline_deriv(f, p);
    case MP_LINEAR: return mp_linear_deriv(f, p);
    case MP_PBLEND: return mp_pblend_deriv(f, p);
    case MP_CUBIC: return mp_cubic_deriv(f, p);
    case MP_BEZIER: return mp_bezier_deriv(f, p);
    default: return std::numeric_limits<float>::quiet_NaN();
  }
}

// The result is the helper's slope at the fraction f within one segment, computed from that
// segment's controls. It is not rescaled by the number of segments or by the time track. A single
// point, or a bad path or track, gives 0.
float MP_eval_derivative(const MP_path *path, float param, const char *track) {
  int tcol;
  const int col = mp_eval_checked_column(path, track, &tcol);
  if (col < 0) return 0;
  const int n = path->num_points;
  if (n == 1) return 0;  // a single point is a constant
  // With a time column, param is a time, so it is first turned into a path fraction u.
  float u = tcol >= 0 ? MP_get_time_index(path, param, tcol) : param;
  float s;
  int segments;
  if (path->closed) {
    // A closed path has n segments, the last one running from the final point back to point 0.
    s = n * mp_wrap_closed(u);
    segments = n;
  } else {
    // Clamping just inside (0, 1) keeps s below n - 1, so the segment index stays at most n - 2.
    // For example, u = 1 with n = 5 gives s = 3.999996, which is segment 3.
    if (!(u > 0)) u = 0.000001f;  // NaN counts as before the start
    else if (u >= 1) u = 0.999999f;
    s = (n - 1) * u;
    segments = n - 1;
  }
  float f;
  const int seg = mp_segment_of(s, segments, &f);
  // A segment whose first point has type MP_BEZIER1 gives NaN.
  if (path->points[seg].type == MP_BEZIER1) return std::numeric_limits<float>::quiet_NaN();
  float p[4];
  // The type that mp_segment_controls returns decides which formula is applied to the controls it
  // writes into p.
  const int type = mp_segment_controls(path, col, track, seg, MP_HANDLES_FIRST, p);
  return segment_deriv(type, f, p);
}

// The first column named `track` followed by `sign` alone, -1 when none. Compared in place:
// a name built for the search would take memory, whose want could only leave as an exception.
static int handle_track(const MP_path *path, const char *track, char sign) {
  const size_t n = std::strlen(track);
  for (int c = 0; c < path->num_tracks; c++) {
    const char *name = path->track_names[c];
    // strncmp has matched the first n characters, so reading name[n], and name[n + 1] after it,
    // stays inside name. For track "x" this accepts "x-" but not "xy-" or "x-1".
    if (std::strncmp(name, track, n) == 0 && name[n] == sign && name[n + 1] == '\0') return c;
  }
  return -1;
}

// Columns of the "-" and "+" handle tracks of `track`, found by exact name.
static void handle_tracks(const MP_path *path, const char *track, int *minus, int *plus) {
  *minus = handle_track(path, track, '-');
  *plus = handle_track(path, track, '+');
}

// Sets the point's "-" and "+" handle values a third of the local slope below and above its value,
// so both handles lie on one straight line through it. Interior points, and every point of a
// closed path, use half the difference of their two neighbours. The ends of an open path use the
// one-sided difference. Does nothing for a bad index, an unknown track or a missing handle track.
void MP_default_bezier_handles(MP_path *path, int index, const char *track) {
  if (!path) {
    std::fputs("mp ERROR: MP_default_bezier_handles called on NULL path\n", stderr);
    return;
  }
  const int n = path->num_points;
  const int col = MP_get_track_index(path, track);
  if (index < 0 || index >= n || col < 0) return;
  int minus, plus;
  handle_tracks(path, track, &minus, &plus);
  if (minus < 0 || plus < 0) return;

  // The wrap gives every point two neighbours on a closed path. At the ends of an open path, the
  // wrapped neighbour is never read.
  const int prev = (index + n - 1) % n, next = (index + 1) % n;
  const float v = mp_v(path, index, col);
  float slope;
  if (n == 1)
    slope = 0;
  else if (!path->closed && index == 0)
    slope = mp_v(path, next, col) - v;
  else if (!path->closed && index == n - 1)
    slope = v - mp_v(path, prev, col);
  else
    slope = (mp_v(path, next, col) - mp_v(path, prev, col)) / 2;
  // Example: neighbours 1 and 7 around v = 4 give slope 3 and handles 3 and 5. A single point gets
  // both handles at its own value.
  path->points[index].values[minus] = v - slope / 3;
  path->points[index].values[plus] = v + slope / 3;
}

namespace {
// One coordinate ("x" or "y") of an x/y shape with its handle columns (-1 when absent).
struct coord {
  // Column indices into each point's values. minus and plus are the exact "-" and "+" tracks of
  // this coordinate.
  int col, minus, plus;
  float a, b, p1, p2;  // the segment's end values and its two inner bezier controls

  coord(const MP_path *path, const char *name) {
    col = MP_get_track_index(path, name);
    handle_tracks(path, name, &minus, &plus);
  }
  // An absent column reads as 0, so no read ever indexes with -1.
  float at(const MP_path *path, int i, int c) const { return c >= 0 ? mp_v(path, i, c) : 0; }
  // Takes the row's "+" handle and the next point's "-" handle as the inner controls of the
  // segment between them. Without handles these stay 0 and are never used.
  void read(const MP_path *path, int row, int next, bool handles) {
    a = at(path, row, col);
    b = at(path, next, col);
    p1 = handles ? at(path, row, plus) : 0;
    p2 = handles ? at(path, next, minus) : 0;
  }
  // Writes to an absent column are skipped, matching how at treats it.
  static void put(MP_path *path, int i, int c, float v) {
    if (c >= 0) path->points[i].values[c] = v;
  }
  // De Casteljau split of the bezier (a, p1, p2, b) at f around the new point `mid`.
  void split(MP_path *path, int row, int mid, int after, float f) const {
    const float g = 1 - f;
    // Example: f = 0.5 with a = 0, p1 = 0, p2 = 1 and b = 1. The row's "+" becomes 0, the new
    // point's handles become 0.25 and 0.75, and the next point's "-" becomes 1. The two halves
    // meet at 0.5.
    put(path, row, plus, g * a + f * p1);
    put(path, mid, minus, g * g * a + 2 * f * g * p1 + f * f * p2);
    put(path, mid, plus, g * g * p1 + 2 * f * g * p2 + f * f * b);
    put(path, after, minus, g * p2 + f * b);
  }
};
}  // namespace

// Adds a point on the x/y shape at param and returns its index. The point's x and y are set from
// the curve and, when handle tracks exist, it gets handles that keep the shape. A param at either
// end, or within 0.00001 of an existing point in segment fraction, returns that point's index and
// changes nothing. A null path gives 0.
int MP_insert_xy_t(MP_path *path, float param) {
  if (!path) {
    std::fputs("mp ERROR: MP_insert_xy_t called on NULL path\n", stderr);
    return 0;
  }
  const int n = path->num_points;
  const int tcol = MP_get_track_index(path, "t");
  // Only an open path with a "t" track treats param as a time.
  const bool by_time = !path->closed && tcol >= 0;
  const float u = by_time ? MP_get_time(path, param) : param;
  if (!(u > 0.00001)) return 0;  // NaN counts as the start
  if (u >= 0.99999) return n - 1;

  // Evaluated before the insertion, so the new point takes its position on the unchanged curve.
  const float x = MP_eval(path, param, "x"), y = MP_eval(path, param, "y");
  // Example: an open path of 4 points at u = 0.5 gives s = 1.5. The point then goes between rows 1
  // and 2 with f = 0.5.
  const float s = (path->closed ? n : n - 1) * u;
  const int row = static_cast<int>(s);
  const float f = s - row;
  if (f < 0.00001) return row;
  // On a closed path the last segment ends at point 0, hence the wrap.
  if (f > 0.99999) return (row + 1) % n;
  const int next = (row + 1) % n;

  coord cx(path, "x"), cy(path, "y");
  // Handles are used only when an "x-" track exists. If a coordinate lacks its own handle columns,
  // put then skips it.
  const bool handles = MP_get_track_index(path, "x-") >= 0;
  // Read before MP_insert_point, which shifts every later row up by one.
  cx.read(path, row, next, handles);
  cy.read(path, row, next, handles);

  // When a closed path is split in its last segment, mid equals the old point count, so the new
  // point goes after the last one.
  const int mid = row + 1;
  MP_insert_point(path, mid);
  coord::put(path, mid, cx.col, x);
  coord::put(path, mid, cy.col, y);
  // The new point sits at this time; leaving its "t" at 0 would break the rising time track.
  if (by_time) coord::put(path, mid, tcol, param);

  if (!handles) return mid;
  // A new point whose type is not MP_BEZIER gets handles from its new neighbours instead of from a
  // curve split.
  if (path->points[mid].type != MP_BEZIER) {
    MP_default_bezier_handles(path, mid, "x");
    MP_default_bezier_handles(path, mid, "y");
    return mid;
  }
  // Counted in the grown path: this is the old next row, or point 0 when a closed path's last
  // segment was split.
  const int after = (row + 2) % path->num_points;
  cx.split(path, row, mid, after, f);
  cy.split(path, row, mid, after, f);
  return mid;
}

// ---- blends of a few values ----

float mp_unlerp(float start, float end, float t) {
  if (t < 0) return 0;
  if (t > 1) return 1;
  return (t - start) / (end - start);
}

// Chooses the span of `count` values (count - 1 even spans over [0, 1]) that holds t, with
// the outer controls reflected at either end.
static void blend_setup(const float *v, int count, const double *bounds, float t, float p[4],
                        float *f) {
  // Callers here pass 3 to 6 values, with count - 2 bounds between the spans.
  const int spans = count - 1;
  int span = 0;
  while (span < spans - 1 && !(t < bounds[span])) span++;
  // Example: count 4 and t 0.5 stop at span 1, between 0.333333 and 0.666667, so p = (a, b, c, d)
  // and f is about 0.5. A NaN t fails every test and takes the last span.
  const float start = span > 0 ? static_cast<float>(bounds[span - 1]) : 0.0f;
  const float end = span < spans - 1 ? static_cast<float>(bounds[span]) : 1.0f;
  // Past an end, the missing control mirrors the neighbour through the end value, as in 2 * v0 -
  // v1.
  p[0] = span > 0 ? v[span - 1] : 2 * v[0] - v[1];
  p[1] = v[span];
  p[2] = v[span + 1];
  p[3] = span + 2 < count ? v[span + 2] : 2 * v[span + 1] - v[span];
  *f = mp_unlerp(start, end, t);
}

// Inner span boundaries for 3 to 6 values, dividing [0, 1] into count - 1 equal spans.
static const double bounds3[] = {0.5};
static const double bounds4[] = {0.333333, 0.666667};
static const double bounds5[] = {0.25, 0.5, 0.75};
static const double bounds6[] = {0.2, 0.4, 0.6, 0.8};

void mp_blend_setup3(float a, float b, float c, float t, float p[4], float *f) {
  const float v[] = {a, b, c};
  blend_setup(v, 3, bounds3, t, p, f);
}

void mp_blend_setup4(float a, float b, float c, float d, float t, float p[4], float *f) {
  const float v[] = {a, b, c, d};
  blend_setup(v, 4, bounds4, t, p, f);
}

void mp_blend_setup5(float a, float b, float c, float d, float e, float t, float p[4], float *f) {
  const float v[] = {a, b, c, d, e};
  blend_setup(v, 5, bounds5, t, p, f);
}

void mp_blend_setup6(float a, float b, float c, float d, float e, float g, float t, float p[4],
                     float *f) {
  const float v[] = {a, b, c, d, e, g};
  blend_setup(v, 6, bounds6, t, p, f);
}

using segment_fn = float (*)(float, const float *);

// Turns the values into four controls and a local fraction, then evaluates one segment of curve on
// them.
template <segment_fn curve, int count>
static float blend(const float (&v)[count], const double *bounds, float t) {
  float p[4], f;
  blend_setup(v, count, bounds, t, p, &f);
  return curve(f, p);
}

// Two values make one span with no outer controls, so every two-value blend is this clamped
// straight line.
static float blend2(float a, float b, float t) {
  if (t < 0) return a;
  if (t > 1) return b;
  return a + t * (b - a);
}

float mp_blend2_bspline(float a, float b, float t) { return blend2(a, b, t); }
float mp_blend2_pblend(float a, float b, float t) { return blend2(a, b, t); }
float mp_blend2_linear(float a, float b, float t) { return blend2(a, b, t); }

float mp_blend3_bspline(float a, float b, float c, float t) {
  return blend<mp_bspline>({a, b, c}, bounds3, t);
}
float mp_blend3_pblend(float a, float b, float c, float t) {
  return blend<mp_pblend>({a, b, c}, bounds3, t);
}
float mp_blend3_linear(float a, float b, float c, float t) {
  return blend<mp_linear>({a, b, c}, bounds3, t);
}
float mp_blend4_bspline(float a, float b, float c, float d, float t) {
  return blend<mp_bspline>({a, b, c, d}, bounds4, t);
}
float mp_blend4_pblend(float a, float b, float c, float d, float t) {
  return blend<mp_pblend>({a, b, c, d}, bounds4, t);
}
float mp_blend4_linear(float a, float b, float c, float d, float t) {
  return blend<mp_linear>({a, b, c, d}, bounds4, t);
}
float mp_blend5_bspline(float a, float b, float c, float d, float e, float t) {
  return blend<mp_bspline>({a, b, c, d, e}, bounds5, t);
}
float mp_blend5_pblend(float a, float b, float c, float d, float e, float t) {
  return blend<mp_pblend>({a, b, c, d, e}, bounds5, t);
}
float mp_blend5_linear(float a, float b, float c, float d, float e, float t) {
  return blend<mp_linear>({a, b, c, d, e}, bounds5, t);
}

// From t = 1 on, continues the last span's slope. That span is 1/4 wide, so the rate is 4 * (e -
// d); for example, d = 2, e = 3 and t = 1.5 give 5.
float mp_blend5_bspline_extend(float a, float b, float c, float d, float e, float t) {
  if (t < 1) return mp_blend5_bspline(a, b, c, d, e, t);
  return e + (t - 1) * 4 * (e - d);
}

// The same continuation for six values, whose last span is 1/5 wide.
float mp_blend6_bspline_extend(float a, float b, float c, float d, float e, float f, float t) {
  if (t < 1) return blend<mp_bspline>({a, b, c, d, e, f}, bounds6, t);
  return f + (t - 1) * 5 * (f - e);
}
