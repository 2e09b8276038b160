// Test helpers of correlation tracking: synthetic images with known shifts, frame files, point
// paths, and a written-out search that follows the rules step by step (no pruning, no box
// sums, no SIMD), against which the fast search is compared bit for bit.
#ifndef BRANNOW_CORE_TESTS_BRANNOW_CORRELATE_TEST_UTIL_H
#define BRANNOW_CORE_TESTS_BRANNOW_CORRELATE_TEST_UTIL_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brannow_core_test_util.h"
#include "brannow_correlate.h"
#include "brannow_correlation_run.h"
#include "brannow_state.h"

namespace brannow_test {

// Reads row y - window_bottom and column x - window_left of plane c, where each row is width
// samples long. Nothing here checks that (x, y) lies inside the window, so callers must ensure it.
// The const overload returns an int so that the difference of two samples can go negative.
inline uint8_t &px(RAS_raster *r, int c, int x, int y) {
  return r->plane8[c][(y - r->window_bottom) * r->width + (x - r->window_left)];
}
inline int px(const RAS_raster *r, int c, int x, int y) {
  return r->plane8[c][(y - r->window_bottom) * r->width + (x - r->window_left)];
}

// A raster over x0..x1, y0..y1 whose channel c at (x, y) is f(c, x, y) clamped to 0..255.
inline Raster make_image(int x0, int y0, int x1, int y1, const std::function<double(int, double, double)> &f) {
  // Each value is floored before it is clamped, so f = 255.9 gives 255 and f = -0.2 gives 0.
  Raster r(RAS_create(x0, y0, x1, y1, 3, 0));
  for (int c = 0; c < 3; c++)
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) px(r.get(), c, x, y) = uint8_t(std::fmax(0, std::fmin(255, std::floor(f(c, x, y)))));
  return r;
}

// Smooth texture with detail at several scales, like a photograph of a wall; (sx, sy) moves
// it by any fraction of a pixel.
inline double texture(int c, double x, double y) {
  // The three terms add at most 50 + 35 + 20 = 105 to 128, so samples stay within 23..233 and
  // make_image never clamps them. The channel index c offsets the phases so that the three
  // channels differ.
  return 128 + 50 * std::sin(0.31 * x + 0.17 * y + c) + 35 * std::cos(0.23 * y - 0.11 * x + 2 * c) +
         20 * std::sin(0.9 * x + 1.3 * c) * std::cos(0.7 * y);
}
inline Raster textured(int x0, int y0, int x1, int y1, double sx = 0, double sy = 0) {
  // Sampling at (x - sx, y - sy) moves the content by (+sx, +sy). For example, what texture holds
  // at x = 10 appears at x = 12.5 when sx = 2.5.
  return make_image(x0, y0, x1, y1, [=](int c, double x, double y) { return texture(c, x - sx, y - sy); });
}

// Pseudo-random samples (a fixed sequence per seed).
inline Raster noise(int x0, int y0, int x1, int y1, uint32_t seed, int levels = 256) {
  Raster r(RAS_create(x0, y0, x1, y1, 3, 0));
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < r->chan_size; i++) {
      // This is a linear congruential step modulo 2^32. One seed runs on through all three
      // channels, so no two channels get the same samples.
      seed = seed * 1664525u + 1013904223u;
      // The top byte (0..255) is reduced to levels steps and spread over 0..255. With levels 256
      // the byte is kept as it is; with levels 2 each sample is 0 or 255.
      r->plane8[c][i] = uint8_t((seed >> 24) % uint32_t(levels) * (255 / (levels - 1)));
    }
  return r;
}

// ---- the search written out ----

struct ReferenceResult {
  // dx and dy are the displacement found. error is the root of the mean squared sample difference
  // there, or CORRELATION_NO_MATCH when the window is too small.
  double dx, dy, error;
};

// Finds the floor of the square root by counting up, which suits the small values it prints. For
// example, 10 gives 3, and any value below 1 gives 0.
inline int64_t ref_isqrt(int64_t v) {
  int64_t r = 0;
  while ((r + 1) * (r + 1) <= v) r++;
  return r;
}

inline ReferenceResult reference_search(const RAS_raster *ref, const RAS_raster *cur, int x0, int y0, int x1,
                                        int y1, int SX, int SY, double dx, double dy,
                                        const correlation_settings &s) {
  // A channels value of 1, 2 or 3 picks the single plane 2, 1 or 0. Any other value compares all
  // three planes.
  bool on[3] = {true, true, true};
  if (s.channels >= 1 && s.channels <= 3) {
    on[0] = s.channels == 3;
    on[1] = s.channels == 2;
    on[2] = s.channels == 1;
  }
  // The window is cut to the reference raster so that every ref sample read below exists. The
  // current raster is instead checked pixel by pixel.
  if (x0 < ref->window_left) x0 = ref->window_left;
  if (x1 > ref->window_right) x1 = ref->window_right;
  if (y0 < ref->window_bottom) y0 = ref->window_bottom;
  if (y1 > ref->window_top) y1 = ref->window_top;
  // At least two columns and two rows must remain, because the sub-pixel block below drops one row
  // and one column.
  if (x1 - x0 < 1 || y1 - y0 < 1) return {dx, dy, CORRELATION_NO_MATCH};
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  // The cast truncates toward zero, so a start of (-2.7, 3.9) searches around (-2, 3).
  const int I = int(dx), H = int(dy);
  if (SX < 0) SX = 0;
  if (SY < 0) SY = 0;
  auto inside = [&](int x, int y) {
    return x >= cur->window_left && x <= cur->window_right && y >= cur->window_bottom && y <= cur->window_top;
  };
  // Rounds halves up: 2.5 gives 3 and -2.5 gives -2.
  auto mean = [](int64_t sum, int64_t n) { return int(std::floor(double(sum) / double(n) + 0.5)); };

  int ref_avg[3];
  for (int c = 0; c < 3; c++) {
    int64_t sum = 0;
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) sum += px(ref, c, x, y);
    ref_avg[c] = mean(sum, int64_t(w) * h);
  }
  if (s.debug) {
    std::printf("x_offset = %d, y_offset = %d\n", I, H);
    std::printf("Window size = %10.5f\n", double(w * h));
    if (s.subtract_average) std::printf("ref avg = %3d %3d %3d\n", ref_avg[0], ref_avg[1], ref_avg[2]);
  }
  int64_t best = INT64_MAX;
  int DX = 0, DY = 0;
  // Candidates run from the highest offset down, and only a strictly smaller sum replaces best. A
  // tie therefore keeps the larger ey, then the larger ex.
  for (int ey = H + SY; ey >= H - SY; ey--) {
    for (int ex = I + SX; ex >= I - SX; ex--) {
      int diff[3] = {0, 0, 0};
      if (s.subtract_average) {
        int cur_avg[3];
        for (int c = 0; c < 3; c++) {
          int64_t sum = 0;
          for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
              if (inside(x + ex, y + ey)) sum += px(cur, c, x + ex, y + ey);
          cur_avg[c] = mean(sum, int64_t(w) * h);
          diff[c] = ref_avg[c] - cur_avg[c];
        }
        if (s.debug) {
          std::printf("curr avg = %3d %3d %3d\n", cur_avg[0], cur_avg[1], cur_avg[2]);
          std::printf("diffs    = %3d %3d %3d\n", diff[0], diff[1], diff[2]);
        }
      }
      int64_t sum = 0;
      for (int y = y0; y <= y1; y++) {
        if (y + ey < cur->window_bottom || y + ey > cur->window_top) {
          // A row lying outside cur costs 195075 = 3 × 255² per pixel, the largest three-channel
          // squared difference. A single pixel outside costs 765.
          sum += 195075 * int64_t(w);
          continue;
        }
        for (int x = x0; x <= x1; x++) {
          if (x + ex < cur->window_left || x + ex > cur->window_right) {
            sum += 765;
            continue;
          }
          for (int c = 0; c < 3; c++)
            if (on[c]) {
              // With subtract_average off, diff stays zero and this is the plain difference.
              int64_t t = px(ref, c, x, y) - px(cur, c, x + ex, y + ey) - diff[c];
              sum += t * t;
            }
        }
      }
      if (s.debug) std::printf("%3d ", int(ref_isqrt(sum / (3 * (2 * SX + 1) * (2 * SY + 1)))));
      if (sum < best) best = sum, DX = ex, DY = ey;
    }
    if (s.debug) std::printf("\n");
  }
  if (s.debug)
    std::printf("min_x = %d, min_y = %d, min_error = %d\n", -DX, -DY,
                int(ref_isqrt(best / (3 * (2 * SX + 1) * (2 * SY + 1)))));

  // E holds the current image around the best whole-pixel match, with one extra pixel on every
  // side. Its row 0, column 0 sits at (x0 + DX - 1, y0 + DY - 1).
  const int ew = w + 2, eh = h + 2;
  // Border pixels that fall beyond cur take these fixed per-channel values.
  const int outside[3] = {255, 0, 128};
  std::vector<int> E[3], V[3], S[3];
  for (int c = 0; c < 3; c++) {
    E[c].assign(size_t(ew * eh), 0);
    V[c] = S[c] = E[c];
    for (int r = 0; r < eh; r++)
      for (int col = 0; col < ew; col++) {
        int X = x0 + DX - 1 + col, Y = y0 + DY - 1 + r;
        E[c][size_t(r * ew + col)] = inside(X, Y) ? px(cur, c, X, Y) : outside[c];
      }
  }
  if (s.debug)
    for (int c = 0; c < 2; c++) {
      std::printf(c == 0 ? "red\n" : "grn\n");
      for (int r = 0; r < eh; r++) {
        for (int col = 0; col < ew; col++) std::printf("%3d ", E[c][size_t(r * ew + col)]);
        std::printf("\n");
      }
    }

  // Resolution 0 tries only fraction 0, and 1 tries 0 and 0.5. Resolution 2 tries 0..0.8 in steps
  // of 0.2, and 3 tries 0..0.9 in steps of 0.1. Each limit sits between the last wanted fraction
  // and the next, so rounding in the repeated additions does not change the count. Any other
  // resolution leaves step and limit at 0, so no fraction runs and (0, 0) is returned.
  const double steps[4] = {1, 0.5, 0.2, 0.1}, limits[4] = {0.1, 0.51, 0.81, 0.91};
  double step = 0, limit = 0;
  if (s.resolution >= 0 && s.resolution <= 3) step = steps[s.resolution], limit = limits[s.resolution];
  // The compared block leaves out the window's first row and last column. For example, an 11 × 11
  // window gives nb = 10 × 10 = 100.
  const int64_t nb = int64_t(w - 1) * (h - 1);
  int block_avg[3];
  for (int c = 0; c < 3; c++) {
    int64_t sum = 0;
    for (int y = y0 + 1; y <= y1; y++)
      for (int x = x0; x <= x1 - 1; x++) sum += px(ref, c, x, y);
    block_avg[c] = mean(sum, nb);
  }
  int64_t sub_best = INT64_MAX;
  double rx = 0, ry = 0;
  // V blends each row of E toward the row before it by fy, and S then blends each column of V
  // toward the column before it by fx. Both truncate to int. sv only reads rows 2 and up and
  // columns 1 and up of S.
  for (double fy = 0; fy < limit; fy += step) {
    for (int c = 0; c < 3; c++)
      for (int r = 0; r < eh; r++)
        for (int col = 0; col < ew; col++)
          V[c][size_t(r * ew + col)] =
              r == 0 ? 0
                     : int(E[c][size_t(r * ew + col)] +
                           fy * (E[c][size_t((r - 1) * ew + col)] - E[c][size_t(r * ew + col)]));
    for (double fx = 0; fx < limit; fx += step) {
      for (int c = 0; c < 3; c++)
        for (int r = 0; r < eh; r++)
          for (int col = 1; col < ew; col++)
            S[c][size_t(r * ew + col)] =
                int(V[c][size_t(r * ew + col)] + fx * (V[c][size_t(r * ew + col - 1)] - V[c][size_t(r * ew + col)]));
      // sv reads cur at (x + DX + kx - fx, y + DY + ky - fy). With kx and ky in {0, 1}, the
      // candidates run from just above DX - 1 up to DX + 1, and rx and ry are set to exactly that
      // shift.
      for (int ky = 1; ky >= 0; ky--)
        for (int kx = 1; kx >= 0; kx--) {
          auto sv = [&](int c, int x, int y) { return S[c][size_t((y - y0 + 1 + ky) * ew + (x - x0 + 1 + kx))]; };
          int diff[3] = {0, 0, 0};
          if (s.subtract_average) {
            int cur_avg[3];
            for (int c = 0; c < 3; c++) {
              int64_t sum = 0;
              for (int y = y0 + 1; y <= y1; y++)
                for (int x = x0; x <= x1 - 1; x++) sum += sv(c, x, y);
              cur_avg[c] = mean(sum, nb);
              diff[c] = block_avg[c] - cur_avg[c];
            }
            if (s.debug) {
              std::printf("curr avg = %3d %3d %3d\n", cur_avg[0], cur_avg[1], cur_avg[2]);
              std::printf("diffs    = %3d %3d %3d\n", diff[0], diff[1], diff[2]);
            }
          }
          int64_t sum = 0;
          for (int y = y0 + 1; y <= y1; y++)
            for (int x = x0; x <= x1 - 1; x++)
              for (int c = 0; c < 3; c++)
                if (on[c]) {
                  int64_t t = px(ref, c, x, y) - sv(c, x, y) - diff[c];
                  sum += t * t;
                }
          // Ties keep the first candidate: lower fy, then lower fx, then ky and kx of 1 before 0.
          if (sum < sub_best) sub_best = sum, rx = double(DX + kx) - fx, ry = double(DY + ky) - fy;
        }
    }
    if (s.debug) std::printf("\n");
  }
  // Divides by 3 × nb, so sub_best 30000 with nb 100 gives an error of sqrt(100) = 10.
  return {rx, ry, std::sqrt(double(sub_best) / double(3 * nb))};
}

// ---- frames and points ----

// Writes r as frame `frame` of the prefix "f." in the current directory (f.N.rgb).
inline void write_frame(RAS_raster *r, int frame) {
  // Frame 7, for example, goes to "f.7.rgb" in SGI format.
  RAS_write_sgi(r, ("f." + std::to_string(frame) + ".rgb").c_str());
}

// A point path with its keys at `frames` (positions xs, ys, valid bits), window corners
// -h..h, MAD 20, region tracking; appended to track_head (made when missing).
inline MP_path *add_point(const char *name, const std::vector<int> &frames, const std::vector<double> &xs,
                          const std::vector<double> &ys, const std::vector<int> &valid, int half = 5) {
  // Every path added here shares track_head. xs, ys and valid need at least as many entries as
  // frames.
  if (!track_head) track_head = MP_create();
  MP_path *p = MP_path_create(name, POINT_CONSTANTS, point_constant_names, POINT_TRACKS, point_track_names);
  MP_constant_write(p, "x0", float(-half));
  MP_constant_write(p, "y0", float(-half));
  MP_constant_write(p, "x1", float(half));
  MP_constant_write(p, "y1", float(half));
  MP_constant_write(p, "MAD", 20);
  MP_constant_write(p, "Tracking_type", 2);
  // Keys are appended in the order of frames, and row i takes t, x, y and valid from entry i.
  for (size_t i = 0; i < frames.size(); i++) {
    MP_append_point(p);
    MP_value_write(p, int(i), "t", float(frames[i]));
    MP_value_write(p, int(i), "x", float(xs[i]));
    MP_value_write(p, int(i), "y", float(ys[i]));
    MP_value_write(p, int(i), "valid", float(valid[i]));
  }
  // Only key 0 is given the linear type.
  MP_type_write(p, 0, MP_LINEAR);
  MP_path_add(track_head, p);
  return p;
}

inline std::vector<int> key_frames(const MP_path *p) {
  std::vector<int> v;
  // Each t is rounded to the nearest frame, so 11.6 gives 12.
  for (int i = 0; i < MP_num_points(p); i++) v.push_back(int(std::floor(MP_value_read(p, i, "t") + 0.5)));
  return v;
}

// The tracker fixture with frames named "f.N.rgb" in the scratch directory; any run and the
// cached reference are forgotten afterwards.
class FrameTracker : public Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    // Frames written by write_frame are found under this prefix.
    set_text(&image_prefix, "f.");
  }
  void TearDown() override {
    correlation_reset();
    Tracker::TearDown();
  }
};

inline correlation_settings default_settings() {
  correlation_settings s;
  // Fields take the library defaults, and tests change only the ones they need.
  correlation_settings_defaults(&s);
  return s;
}

}  // namespace brannow_test

#endif
