// A synthetically shaken image sequence with known motion, and a measure of how much motion
// is left in a steadied frame. Shared by the batch tests and the demo's sample tool.
//
// Frame f shows a fixed picture moved by S_f: a rotation by theta_f about the frame's centre
// followed by a shift d_f. The picture is drawn analytically at every position (soft blobs on
// a gentle ramp, smooth enough for a windowed-sinc resampler), so the frames carry no
// resampling error of their own. The motion path that steadies frame f holds S_f's inverse:
// rotate -theta_f and translate -R(-theta_f) d_f about the same centre.
#ifndef BRANNOW_TESTS_BRANNOW_STEADY_TEST_UTIL_H
#define BRANNOW_TESTS_BRANNOW_STEADY_TEST_UTIL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mp.h"
#include "ras.h"

namespace steady_sequence {

constexpr double kPi = 3.14159265358979323846;

struct Shake {
  double dx, dy, theta;  // pixels, pixels, degrees
};

struct Blob {
  double x, y, sigma, amplitude;
};

class Picture {
 public:
  Picture(int width, int height) : width_(width), height_(height) {
    uint32_t h = 2463534242u;
    auto next = [&h]() {
      h ^= h << 13;
      h ^= h >> 17;
      h ^= h << 5;
      return (h & 0xFFFFFF) / double(0x1000000);
    };
    const int count = std::max(12, width * height / 700);
    for (int i = 0; i < count; i++)
      blobs_.push_back({next() * width, next() * height, 2.5 + 3.5 * next(), (next() < 0.5 ? -1 : 1) * (40 + 50 * next())});
  }

  // The picture's value at a real position.
  double value(double x, double y) const {
    double v = 110 + 25 * std::sin(x * 0.021 + 0.3) * std::cos(y * 0.017);
    for (const Blob &b : blobs_) {
      const double dx = x - b.x, dy = y - b.y, s2 = b.sigma * b.sigma;
      const double d2 = dx * dx + dy * dy;
      if (d2 < 25 * s2) v += b.amplitude * std::exp(-d2 / (2 * s2));
    }
    return v;
  }

  double center_x() const { return (width_ - 1) * 0.5; }
  double center_y() const { return (height_ - 1) * 0.5; }

  // The frame that shows the picture moved by s: every output pixel holds the picture at the
  // position that s carries onto it. Red, green and blue differ by an offset.
  RAS_raster *frame(const Shake &s) const {
    RAS_raster *r = RAS_create(0, 0, width_ - 1, height_ - 1, 3, 0);
    const double a = -s.theta * kPi / 180, c = std::cos(a), n = std::sin(a);
    const double cx = center_x(), cy = center_y();
    for (int y = 0; y < height_; y++)
      for (int x = 0; x < width_; x++) {
        const double qx = x - cx - s.dx, qy = y - cy - s.dy;
        const double v = value(c * qx - n * qy + cx, n * qx + c * qy + cy);
        const size_t i = size_t(y) * width_ + x;
        for (int ch = 0; ch < 3; ch++)
          RAS_chan8(r, ch)[i] = uint8_t(std::clamp(std::lround(v + 20 * (ch - 1)), 0L, 255L));
      }
    return r;
  }

 private:
  int width_, height_;
  std::vector<Blob> blobs_;
};

// The shake of frame f of a sequence: up to 3 pixels and 1 degree, different every frame.
inline Shake shake_of(int f, bool rotate = true) {
  return {2.9 * std::sin(f * 1.7 + 0.4), 2.6 * std::cos(f * 2.3 + 1.1), rotate ? 0.9 * std::sin(f * 0.9 + 2.0) : 0.0};
}

// A motion path "motion" (the nine constants, the eight tracks) with one key per frame that
// undoes shakes[f - first], about the picture's centre.
inline MP_path *motion_path_for(const Picture &p, int first, const std::vector<Shake> &shakes) {
  const char *constants[] = {"translate_x_active", "translate_y_active", "rotate_active", "scale_active", "scale_x_active",
                             "scale_y_active", "center_x", "center_y", "global_scale"};
  const char *tracks[] = {"t", "translate_x", "translate_y", "rotate", "scale", "scale_x", "scale_y", "APE"};
  MP_path *m = MP_path_create("motion", 9, constants, 8, tracks);
  MP_constant_write(m, "translate_x_active", 1);
  MP_constant_write(m, "translate_y_active", 1);
  MP_constant_write(m, "rotate_active", 1);
  MP_constant_write(m, "center_x", float(p.center_x()));
  MP_constant_write(m, "center_y", float(p.center_y()));
  MP_constant_write(m, "global_scale", 1);
  for (size_t i = 0; i < shakes.size(); i++) {
    const Shake &s = shakes[i];
    const double a = -s.theta * kPi / 180, c = std::cos(a), n = std::sin(a);
    const int row = MP_insert_key(m, first + int(i));
    MP_type_write(m, row, MP_LINEAR);
    MP_value_write(m, row, "translate_x", float(-(c * s.dx - n * s.dy)));
    MP_value_write(m, row, "translate_y", float(-(n * s.dx + c * s.dy)));
    MP_value_write(m, row, "rotate", float(-s.theta));
    MP_value_write(m, row, "scale", 1);
    MP_value_write(m, row, "scale_x", 1);
    MP_value_write(m, row, "scale_y", 1);
  }
  return m;
}

// Motion left between a steadied frame and the unshaken one: a shift and a small rotation
// about the centre fitted to the green channel by one least-squares (Lucas-Kanade) step over
// the frame without a border of `margin` pixels, reported as the largest displacement it
// gives inside that area, in pixels.
inline double residual_motion(const RAS_raster *out, const RAS_raster *ref, int margin, double *dx = nullptr,
                              double *dy = nullptr, double *theta = nullptr) {
  const int w = ref->width, h = ref->height;
  const uint8_t *a = RAS_chan8(ref, RAS_CHAN_G), *b = RAS_chan8(out, RAS_CHAN_G);
  const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5;
  double m[3][4] = {};
  for (int y = margin; y < h - margin; y++)
    for (int x = margin; x < w - margin; x++) {
      const size_t i = size_t(y) * w + x;
      const double gx = (a[i + 1] - double(a[i - 1])) * 0.5, gy = (a[i + w] - double(a[i - w])) * 0.5;
      const double row[3] = {gx, gy, -gx * (y - cy) + gy * (x - cx)};
      const double diff = -(double(b[i]) - a[i]);
      for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) m[r][c] += row[r] * row[c];
        m[r][3] += row[r] * diff;
      }
    }
  for (int c = 0; c < 3; c++) {
    for (int r = c + 1; r < 3; r++) {
      const double f = m[r][c] / m[c][c];
      for (int k = c; k < 4; k++) m[r][k] -= f * m[c][k];
    }
  }
  double u[3];
  for (int r = 2; r >= 0; r--) {
    double s = m[r][3];
    for (int k = r + 1; k < 3; k++) s -= m[r][k] * u[k];
    u[r] = s / m[r][r];
  }
  if (dx) *dx = u[0];
  if (dy) *dy = u[1];
  if (theta) *theta = u[2] * 180 / kPi;
  double worst = 0;
  for (double x : {double(margin), double(w - 1 - margin)})
    for (double y : {double(margin), double(h - 1 - margin)}) {
      const double ux = u[0] - u[2] * (y - cy), uy = u[1] + u[2] * (x - cx);
      worst = std::max(worst, std::hypot(ux, uy));
    }
  return worst;
}

}  // namespace steady_sequence

#endif
