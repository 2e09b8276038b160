// Fixtures shared by the slide and resampling tests.
#ifndef RAS_TESTS_RAS_RESAMPLE_TEST_UTIL_H
#define RAS_TESTS_RAS_RESAMPLE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ras.h"
#include "ras_resample.h"
#include "ras_test_util.h"
#include "ras_transform.h"

namespace resample_test {

using ras_test::Raster;
using ras_test::samples;
using ras_test::set_samples;

// The Lanczos resampler's roads: four lanes; eight, with the kernel's weights gathered; sixteen,
// with them looked up a row at a time from byte planes.
using Road = ras_resample::lane_road;
const Road kRoads[] = {Road::four, Road::eight, Road::sixteen};

inline const char *road_name(Road r) {
  return r == Road::four ? "four lanes" : r == Road::eight ? "eight lanes" : "sixteen lanes";
}

// Takes a road for the life of the object; taken() says whether this processor has it.
class OnRoad {
 public:
  explicit OnRoad(Road r) : limit_(r), taken_(ras_resample::taken_road() == r) {}
  bool taken() const { return taken_; }

 private:
  ras_resample::road_limit limit_;
  bool taken_;
};

// Whether the processor offers a road, asked here apart from the library: a library that
// stopped offering a road the processor has is caught, not passed over.
inline bool processor_offers(Road r) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (r == Road::eight) return __builtin_cpu_supports("avx2");
  if (r == Road::sixteen)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
#endif
  return r == Road::four;
}

// The roads a test ran, reported when it ends: each road it ran, and each the processor lacks
// as not tested here. A road the processor offers that did not run fails the test.
class RoadsRun {
 public:
  void ran(Road r) { ran_[int(r)] = true; }
  ~RoadsRun() {
    std::string report;
    for (Road r : kRoads) {
      report += std::string(report.empty() ? "" : ", ") + road_name(r);
      if (ran_[int(r)]) {
        report += " ran";
      } else if (processor_offers(r)) {
        report += " did not run";
        ADD_FAILURE() << "this processor offers the road of " << road_name(r) << ", which did not run";
      } else {
        report += " not tested on this processor";
      }
    }
    std::printf("roads: %s\n", report.c_str());
    testing::Test::RecordProperty("roads", report);
  }

 private:
  bool ran_[3] = {};
};

inline Raster make(int x0, int y0, int w, int h, bool wide, int colour = 3, int matte = 0) {
  return Raster(wide ? RAS_create16(x0, y0, x0 + w - 1, y0 + h - 1, colour, matte)
                     : RAS_create(x0, y0, x0 + w - 1, y0 + h - 1, colour, matte));
}

inline int get(const RAS_raster *r, int chan, int i) {
  return r->bytes_per_sample == 2 ? RAS_chan16(r, chan)[i] : RAS_chan8(r, chan)[i];
}
inline void put(RAS_raster *r, int chan, int i, int v) {
  if (r->bytes_per_sample == 2)
    RAS_chan16(r, chan)[i] = uint16_t(v);
  else
    RAS_chan8(r, chan)[i] = uint8_t(v);
}

// Sample at window position (x, y).
inline int at(const RAS_raster *r, int chan, int x, int y) {
  return get(r, chan, (y - r->window_bottom) * r->width + (x - r->window_left));
}

// Fills every present plane with f(x, y, chan) at window positions.
inline void fill(RAS_raster *r, const std::function<int(int, int, int)> &f) {
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    if (!(r->bytes_per_sample == 2 ? (void *)RAS_chan16(r, c) : (void *)RAS_chan8(r, c))) continue;
    for (int y = r->window_bottom; y <= r->window_top; y++)
      for (int x = r->window_left; x <= r->window_right; x++)
        put(r, c, (y - r->window_bottom) * r->width + (x - r->window_left), f(x, y, c));
  }
}

// Distinct pseudo-random samples, so a misplaced pixel cannot go unnoticed.
inline int noise(int x, int y, int c, int max) {
  unsigned h = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(c + 1) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return int(h % unsigned(max + 1));
}

inline void identity(MX_matrix *m) { MX_identity(m); }
inline void shift(MX_matrix *m, float x, float y) {
  MX_identity(m);
  MX_translate(m, x, y, 0);
}
// Rotation by deg and uniform scale about (cx, cy), then a shift.
inline void rotate_about(MX_matrix *m, float deg, float scale, float cx, float cy, float tx = 0,
                         float ty = 0) {
  MX_identity(m);
  MX_translate(m, cx + tx, cy + ty, 0);
  MX_rotate_deg(m, 'z', deg);
  MX_scale(m, scale, scale, 1);
  MX_translate(m, -cx, -cy, 0);
}

}  // namespace resample_test

#endif
