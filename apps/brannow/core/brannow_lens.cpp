// Lens distortion about the centre of the whole image.
#include "brannow_lens.h"

#include <cmath>
#include <cstdio>

#include "brannow_state.h"

namespace {

struct LensCache {
  bool filled = false;
  float xm = 0, ym = 0, sz = 0;

  // False while there is no whole image to measure from: then nothing is cached and callers
  // leave points where they are.
  bool fill() {
    if (filled) return true;
    const int *v = full_viewport;
    if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) return false;
    int xc = (v[0] + v[2]) / 2, yc = (v[1] + v[3]) / 2;
    xm = float(xc);
    ym = float(yc);
    double dx = double(xm) - v[0], dy = double(ym) - v[1];
    sz = float(std::sqrt(dy * dy + dx * dx));
    filled = true;
    return true;
  }
};

LensCache distort_cache, undistort_cache;

}  // namespace

void lens_reset(void) {
  distort_cache = LensCache{};
  undistort_cache = LensCache{};
}

void distort_point(float k2, float x, float y, float *out_x, float *out_y) {
  *out_x = x;
  *out_y = y;
  LensCache &c = distort_cache;
  if (!c.fill() || c.sz == 0.0f) return;
  double dx = double(x) - c.xm, dy = double(y) - c.ym;
  double r = std::sqrt(dx * dx + dy * dy) / c.sz;
  if (r == 0.0) return;
  double f = r + k2 * r * r;
  *out_x = float(c.xm + dx * f / r);
  *out_y = float(c.ym + dy * f / r);
}

void undistort_point(float k2, float x, float y, float *out_x, float *out_y) {
  *out_x = x;
  *out_y = y;
  LensCache &c = undistort_cache;
  if (!c.filled) {
    if (!c.fill()) return;
    std::printf("xm = %10.5f, ym = %10.5f sz = %10.5f\n", c.xm, c.ym, c.sz);
  }
  if (double(k2) > -0.0001 && double(k2) < 0.001) return;
  if (c.sz == 0.0f) return;
  double dx = double(x) - c.xm, dy = double(y) - c.ym;
  double rp = std::sqrt(dy * dy + dx * dx) / c.sz;
  std::printf("rp = %10.5f\n", rp);
  // Strong negative distortion far out has no real root; the turning point of the curve
  // (discriminant 0) is the nearest radius it reaches.
  double disc = 1.0 + 4.0 * k2 * rp;
  if (disc < 0.0) disc = 0.0;
  double r = (std::sqrt(disc) - 1.0) / (2.0 * k2);
  std::printf("r = %10.5f\n", r);
  if (rp != 0.0) {
    *out_x = float(c.xm + r * dx / rp);
    *out_y = float(c.ym + r * dy / rp);
  }
  std::printf("%10.5f %10.5f   %10.5f %10.5f\n", x, y, *out_x, *out_y);
}
