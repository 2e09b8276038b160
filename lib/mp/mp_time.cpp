// Time inversion: the parameter u at which a rising time column reaches a given time.
//
// The constants below (the slightly different sixths, the tolerances, four bisection and
// four Newton steps) are those the stored curves were made with; converging further would
// move evaluated values of existing files.
#include "mp.h"
#include "mp_eval_internal.h"

#include <cmath>
#include <cstdio>

// Four bisection steps over [0, 1] on the sign of `value`, then four Newton steps. A step
// whose slope is 0, or which lands outside [0, 1] or on NaN, keeps the previous estimate.
template <class Value, class Slope>
static float bisect_newton(Value value, Slope slope) {
  float lo = 0, hi = 1, r = 0.5f;
  for (int i = 0; i < 4; i++) {
    if (value(r) > 0)
      hi = r;
    else
      lo = r;
    r = (lo + hi) / 2;
  }
  for (int i = 0; i < 4; i++) {
    auto d = slope(r);
    if (d == 0) break;
    float next = r - value(r) / d;
    if (!(next >= 0 && next <= 1)) break;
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
  const double c = m1;
  const double d = static_cast<double>(p[1]) - x;
  if (std::fabs(a) < 0.0000001 && std::fabs(b) < 0.0000001) {
    float r = (x - p[1]) / m1;
    if (!(r >= 0)) return 0;  // a flat tangent gives NaN or a negative infinity
    return r > 1 ? 1 : r;
  }
  return bisect_newton([&](double r) { return a * r * r * r + b * r * r + c * r + d; },
                       [&](double r) { return 3 * a * r * r + 2 * b * r + c; });
}

float mp_solve_bspline(float x, const float p[4]) {
  if (x - (p[0] + 4 * p[1] + p[2]) * 0.1666666 < 0.00001) return 0;
  if ((p[1] + 4 * p[2] + p[3]) * 0.1666667 - x < 0.00001) return 1;
  return bisect_newton([&](float r) { return mp_bspline(r, p) - x; },
                       [&](float r) { return mp_bspline_deriv(r, p); });
}

float mp_solve_bezier(float x, const float p[4]) {
  if (x - p[0] < 0.00001) return 0;
  if (p[3] - x < 0.00001) return 3;
  const double a = -static_cast<double>(p[0]) + 3.0 * p[1] - 3.0 * p[2] + p[3];
  const double b = 3.0 * p[0] - 6.0 * p[1] + 3.0 * p[2];
  const double c = 3.0 * p[1] - 3.0 * p[0];
  const double d = static_cast<double>(p[0]) - x;
  return 3 * bisect_newton([&](double r) { return a * r * r * r + b * r * r + c * r + d; },
                           [&](double r) { return 3 * a * r * r + 2 * b * r + c; });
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
