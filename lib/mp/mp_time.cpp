// Time inversion: the parameter u at which a rising time column reaches a given time.
//
// The constants below (the slightly different sixths, the tolerances, four bisection and
// four Newton steps) are those the stored curves were made with; converging further would
// move evaluated values of existing files.
#include "mp.h"
#include "mp_eval_internal.h"

#include <cmath>
#include <cstdio>

// Root in [0, 1] of a r^3 + b r^2 + c r + d (in double): four bisection steps on the sign
// of the cubic, then four Newton steps. A step whose slope is 0, or which lands outside
// [0, 1] or on NaN, keeps the previous estimate.
static float solve_in_segment(double a, double b, double c, double d) {
  auto value = [&](double r) { return a * r * r * r + b * r * r + c * r + d; };
  auto slope = [&](double r) { return 3 * a * r * r + 2 * b * r + c; };
  // Bisection of [0, 1]: each step moves the midpoint down or up by half the remaining
  // bracket, which gives exactly the midpoints of the halved brackets. Written without a
  // branch, as the sign mispredicts about half the time.
  float r = 0.5f, step = 0.25f;
  for (int i = 0; i < 4; i++, step /= 2) r += (value(r) > 0 ? -step : step);
  for (int i = 0; i < 4; i++) {
    const double d = slope(r);
    if (d == 0) break;
    const float next = static_cast<float>(r - value(r) / d);
    if (!(next >= 0 && next <= 1)) break;
    if (next == r) break;  // converged: the remaining steps would repeat this one
    r = next;
  }
  return r;
}

float mp_solve_cubic(float x, const float p[4]) {
  if (x < p[1]) return 0;
  if (x > p[2]) return 1;
  if (x - p[1] < 0.00001) return 0;
  if (p[2] - x < 0.00001) return 1;
  const float m1 = mp_tangent(p[0], p[1], p[2]);
  const float m2 = mp_tangent(p[1], p[2], p[3]);
  const double a = 2.0 * (static_cast<double>(p[1]) - p[2]) + m1 + m2;
  const double b = 3.0 * (static_cast<double>(p[2]) - p[1]) - 2.0 * m1 - m2;
  if (std::fabs(a) < 0.0000001 && std::fabs(b) < 0.0000001) {
    const float r = (x - p[1]) / m1;
    if (!(r >= 0)) return 0;  // a flat tangent gives NaN or a negative infinity
    return r > 1 ? 1 : r;
  }
  return solve_in_segment(a, b, m1, static_cast<double>(p[1]) - x);
}

float mp_solve_bspline(float x, const float p[4]) {
  if (x - (p[0] + 4 * p[1] + p[2]) * 0.1666666 < 0.00001) return 0;
  if ((p[1] + 4 * p[2] + p[3]) * 0.1666667 - x < 0.00001) return 1;
  double k[4];
  mp_bspline_coefficients(p, k);
  return solve_in_segment(k[0], k[1], k[2], k[3] - x);
}

float mp_solve_bezier(float x, const float p[4]) {
  if (x - p[0] < 0.00001) return 0;
  if (p[3] - x < 0.00001) return 3;
  const double a = -static_cast<double>(p[0]) + 3.0 * p[1] - 3.0 * p[2] + p[3];
  const double b = 3.0 * p[0] - 6.0 * p[1] + 3.0 * p[2];
  const double c = 3.0 * p[1] - 3.0 * p[0];
  return 3 * solve_in_segment(a, b, c, static_cast<double>(p[0]) - x);
}

float MP_get_time_index(const MP_path *path, float time, int column) {
  if (!path) {
    std::fputs("mp ERROR MP_get_time called on NULL path\n", stderr);
    return 0;
  }
  const int n = path->num_points;
  if (n <= 1 || column < 0 || column >= path->num_tracks) return 0;
  const MP_point *pt = path->points;
  auto t = [&](int i) { return pt[i].values[column]; };

  if (!(time > t(0))) return 0;  // NaN counts as before the start
  if (time >= t(n - 1)) return 1;

  int lo = 0, hi = n - 1;
  while (lo + 1 < hi) {
    const int mid = (lo + hi) / 2;
    // At a B-spline point the curve passes below or above the key: search on its value there.
    const double knot = pt[mid].type == MP_BSPLINE && !pt[mid].brk
                            ? (t(mid - 1) + 4 * t(mid) + t(mid + 1)) * 0.166666666
                            : t(mid);
    if (time < knot)
      hi = mid;
    else
      lo = mid;
  }

  float r;
  switch (pt[lo].type) {
    case MP_LINEAR: {
      const float span = t(lo + 1) - t(lo);
      r = span != 0 ? (time - t(lo)) / span : 0;
      break;
    }
    case MP_BEZIER1: {
      int begin = lo;
      while (begin > 0 && !pt[begin].brk) begin--;
      const int p = begin + 3 * ((lo - begin) / 3);
      if (p + 3 > n - 1) return 0;  // the piece does not fit in the path
      const float controls[4] = {t(p), t(p + 1), t(p + 2), t(p + 3)};
      r = mp_solve_bezier(time, controls);
      lo = p;
      break;
    }
    default: {
      float c[4];
      c[1] = t(lo);
      c[2] = t(lo + 1);
      c[0] = (lo == 0 || pt[lo].brk) ? 2 * c[1] - c[2] : t(lo - 1);
      c[3] = (lo + 1 == n - 1 || pt[lo + 1].brk) ? 2 * c[2] - c[1] : t(lo + 2);
      r = pt[lo].type == MP_BSPLINE ? mp_solve_bspline(time, c) : mp_solve_cubic(time, c);
      break;
    }
  }
  const float u = (lo + r) / (n - 1);
  // Only a column that does not rise can push u out of [0, 1].
  if (!(u >= 0)) return 0;
  return u > 1 ? 1 : u;
}

float MP_get_time(const MP_path *path, float time) {
  if (!path) {
    std::fputs("mp ERROR MP_get_time called on NULL path\n", stderr);
    return 0;
  }
  const int column = MP_get_track_index(path, "t");
  if (column < 0) return 0;
  return MP_get_time_index(path, time, column);
}
