// The two-pass resampler takes an eight-lane road where the processor has AVX2, a sixteen-lane
// one on top of it where it has AVX-512 VBMI, and a four-lane one elsewhere; all must give the
// same samples bit for bit (the passes test proves the road this machine takes against a plain
// pass, this one the others against it). Each test reports the roads it ran.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ras.h"
#include "ras_resample_test_util.h"

using namespace resample_test;

namespace {

std::vector<std::vector<int>> all_samples(const RAS_raster *r) {
  std::vector<std::vector<int>> out;
  for (int c : {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B, RAS_CHAN_MATTE}) out.push_back(samples(r, c));
  return out;
}

template <class F>
void expect_same_on_every_road(const RAS_raster *in, F transform, RoadsRun *roads) {
  Raster four(RAS_copy(in));
  {
    OnRoad on(Road::four);
    ASSERT_TRUE(on.taken());
    transform(four.get());
    roads->ran(Road::four);
  }
  for (Road road : {Road::eight, Road::sixteen}) {
    OnRoad on(road);
    if (!on.taken()) continue;
    roads->ran(road);
    Raster other(RAS_copy(in));
    transform(other.get());
    ASSERT_EQ(all_samples(other.get()), all_samples(four.get())) << road_name(road);
  }
}

TEST(TransformLanes, SinglePassesAgree) {
  RoadsRun roads;
  // Around the scales where the eight-lane road is taken (1 to 8/6) and either side of them.
  const float scales[] = {1.0f, 1.0075f, 1.05f, 1.1666f, 1.17f, 1.3f, 1.34f, 0.999995f, 0.97f, 0.6f, -1.05f};
  const int sizes[] = {8, 9, 15, 16, 17, 40, 130};
  std::mt19937 rng(3);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (float scale : scales)
    for (int round = 0; round < 16; round++) {
      const bool along_x = round % 2 == 0, wide = round % 4 >= 2;
      const int w = sizes[rng() % 7], h = sizes[rng() % 7];
      Raster r = make(int(rng() % 40) - 20, int(rng() % 40) - 20, w, h, wide, 3, 1);
      fill(r.get(), [wide](int x, int y, int c) { return noise(x, y, c, wide ? 65535 : 255); });
      MX_matrix p;
      MX_identity(&p);
      const int a = along_x ? 0 : 1;
      p[a][a] = scale;
      p[1 - a][a] = round < 4 ? 0.0f : uniform(-0.15f, 0.15f);
      p[3][a] = round == 15 ? 3e4f : uniform(-12, 12);
      SCOPED_TRACE(testing::Message() << "scale " << scale << (along_x ? " x" : " y") << " pass, " << w
                                      << " x " << h << (wide ? " 16-bit" : " 8-bit") << ", shear "
                                      << p[1 - a][a] << ", offset " << p[3][a]);
      expect_same_on_every_road(r.get(), [&](RAS_raster *x) {
        ras_weight_table table;
        (along_x ? ras_pass_x : ras_pass_y)(x, &p, &table);
      }, &roads);
    }
}

// Just under a scale of 1, two sources can start at one destination (here sources 13 and 14
// both at 11); neither road may lay them out by start.
TEST(TransformLanes, SourcesSharingAStart) {
  RoadsRun roads;
  for (bool wide : {false, true}) {
    Raster r = make(0, 0, 40, 6, wide, 3, 1);
    fill(r.get(), [wide](int x, int y, int c) { return noise(x, y, c, wide ? 65535 : 255); });
    MX_matrix p;
    MX_identity(&p);
    p[0][0] = 0.999995f;
    p[3][0] = 0.000052f;
    expect_same_on_every_road(r.get(), [&](RAS_raster *x) {
      ras_weight_table table;
      ras_pass_x(x, &p, &table);
    }, &roads);
  }
}

// Whole transforms of the steadying kind (and a few others) on a frame with smooth areas,
// hard edges and noise.
TEST(TransformLanes, WholeTransformsAgree) {
  RoadsRun roads;
  for (bool wide : {false, true}) {
    Raster r = make(-5, 3, 211, 157, wide, 3, 1);
    fill(r.get(), [wide](int x, int y, int c) {
      const int max = wide ? 65535 : 255;
      return (y / 9) % 3 == 0 ? noise(x, y, c, max) : (x * 5 + y * 3 + c * 40) % (max + 1);
    });
    const float turns[][2] = {{7, 1.05f}, {-3, 1.0f}, {0.5f, 1.12f}, {12, 0.93f}, {40, 1.3f}, {95, 1.02f}};
    for (const auto &turn : turns) {
      SCOPED_TRACE(testing::Message() << (wide ? "16" : "8") << "-bit, " << turn[0] << " degrees, scale " << turn[1]);
      MX_matrix m;
      rotate_about(&m, turn[0], turn[1], 100.37f, 80.21f, 0.3f, -0.45f);
      expect_same_on_every_road(r.get(), [&](RAS_raster *x) { RAS_transform(x, &m); }, &roads);
      expect_same_on_every_road(r.get(), [&](RAS_raster *x) { RAS_transform_fit(x, &m); }, &roads);
    }
  }
}

// Kernel entries to weights a row at a time: runs that keep to a window of either size, runs
// that leave it (looked up one by one), the two entries of weight 0 anywhere, and a tail short
// of a run.
TEST(TransformLanes, KernelEntriesBecomeTheirWeights) {
  const int32_t *kernel = ras_resample::lanczos_kernel();
  std::mt19937 rng(11);
  RoadsRun roads;
  for (Road road : kRoads) {
    OnRoad on(road);
    if (!on.taken()) continue;
    roads.ran(road);
    for (int32_t from : {-4, 0, 240, 700, 1100, 1536})
      for (int spread : {1, 255, 256, 300, 511, 512, 1536}) {
        SCOPED_TRACE(testing::Message() << road_name(road) << ", entries from " << from << " over " << spread);
        std::vector<int32_t> v(64 * 5 + 37);
        for (size_t i = 0; i < v.size(); i++) {
          const unsigned pick = rng() % 8;
          v[i] = pick == 0 ? 0 : pick == 1 ? 1536 : std::clamp<int32_t>(from + int32_t(rng() % unsigned(spread)), 0, 1536);
        }
        v[70] = from + spread + 40 <= 1536 ? from + spread + 40 : 1;  // this run leaves the window
        std::vector<int32_t> want(v.size());
        for (size_t i = 0; i < v.size(); i++) want[i] = kernel[v[i]];
        ras_resample::kernel_values(v.data(), v.size(), from, from + spread - 1);
        ASSERT_EQ(v, want);
      }
  }
}

}  // namespace
