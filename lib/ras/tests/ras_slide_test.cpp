/*
 * Checks the raster slides against worked rows and against each other: the six integer kernel
 * taps, the window after a fractional shift, shifts that are refused or too small to change
 * anything, shifts close to a whole pixel that move the window, and column slides equal to row
 * slides of the transposed raster. Each test builds a raster, fills its planes, slides it, then
 * compares header fields and the plane samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ras.h"
#include "ras_resample_test_util.h"

using namespace resample_test;

namespace {

TEST(SlideKernel, TapsMatchTheTellingValuesAndSumToOne) {
  struct Case {
    float x;
    std::vector<int> taps;
  } cases[] = {
      {0.5f, {400, -2226, 10017, 10019, -2226, 400}},
      {0.25f, {121, -1114, 4440, 14627, -2183, 493}},
      {0.1f, {19, -389, 1538, 16096, -1162, 282}},
  };
  for (const Case &c : cases) {
    int32_t t[6];
    ras_slide_kernel(c.x, t);
    EXPECT_EQ(std::vector<int>(t, t + 6), c.taps) << "x = " << c.x;
  }
  for (float x = 0.01f; x < 1.0f; x += 0.0137f) {
    int32_t t[6];
    ras_slide_kernel(x, t);
    EXPECT_EQ(t[0] + t[1] + t[2] + t[3] + t[4] + t[5], 16384) << "x = " << x;
  }
}

// One row of samples (8-bit values; the 16-bit raster holds them times 256) before and after
// a horizontal slide of a raster at x0 = 10.
struct RowCase {
  const char *name;
  void (*slide)(RAS_raster *, float, float);
  float dx;
  std::vector<int> in, out;
};

TEST(Slide, RowExamplesIn8And16Bits) {
  // In the linear row each output is the mean of the input at its place and the one before, a
  // missing sample counting as 0: {0, 100, 200} gives 0, 50, 150, 100, so the width grows to 4 and
  // window_right moves from 12 to 13.
  const RowCase cases[] = {
      {"linear", RAS_slide, 0.5f, {0, 100, 200}, {0, 50, 150, 100}},
      {"sinc", RAS_slide_sinc, 0.5f, {0, 100, 200}, {0, 34, 183, 109}},
      // The negative taps clamp to 0 and the wrapped tap reaches the seventh sample.
      {"wrap", RAS_slide_wrap, 0.5f, {200, 0, 0, 0, 0, 0, 0, 0}, {122, 122, 0, 5, 0, 0, 5, 0}},
  };
  for (const RowCase &c : cases)
    for (bool wide : {false, true}) {
      if (wide && c.slide != RAS_slide) continue;  // the six-tap rounding is not scale-free
      SCOPED_TRACE(std::string(c.name) + (wide ? " 16-bit" : " 8-bit"));
      const int unit = wide ? 256 : 1, n = int(c.in.size());
      Raster r = make(10, 5, n, 1, wide, 1, 0);
      for (int i = 0; i < n; i++) put(r.get(), RAS_CHAN_R, i, c.in[size_t(i)] * unit);
      c.slide(r.get(), c.dx, 0);
      ASSERT_EQ(r->width, int(c.out.size()));
      EXPECT_EQ(r->window_right, 10 + r->width - 1);
      EXPECT_EQ(r->active_window_right, r->window_right);
      EXPECT_EQ(r->window_left, 10);
      EXPECT_EQ(r->chan_size, r->width);
      std::vector<int> expect = c.out;
      for (int &v : expect) v *= unit;
      EXPECT_EQ(samples(r.get(), RAS_CHAN_R), expect);
    }
}

TEST(Slide, SmallOrRefusedShiftsLeaveTheRasterAlone) {
  struct Case {
    void (*slide)(RAS_raster *, float, float);
    float dx, dy;
    bool refused;
  } cases[] = {
      {RAS_slide, 0, 0, false},       {RAS_slide, 0.005f, 0.01f, false},
      {RAS_slide, -0.1f, 0, true},    {RAS_slide, 1.0f, 0, true},
      {RAS_slide, 0, NAN, true},      {RAS_slide_wrap, 0.3f, -0.5f, true},
      {RAS_slide_wrap, 0.01f, 0, false}, {RAS_slide_sinc, -5, NAN, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    Raster r = make(3, 4, 5, 3, false);
    fill(r.get(), [](int x, int y, int ch) { return noise(x, y, ch, 255); });
    Raster before(RAS_copy(r.get()));
    testing::internal::CaptureStderr();
    c.slide(r.get(), c.dx, c.dy);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.empty(), !c.refused) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.refused ? 1 : 0);
    EXPECT_EQ(0, memcmp(r.get(), before.get(), RAS_HEADER_SIZE));
    for (int ch = 0; ch < 3; ch++) EXPECT_EQ(samples(r.get(), ch), samples(before.get(), ch));
  }
}

TEST(Slide, NearlyWholeShiftMovesTheWindowInsteadOfResampling) {
  for (bool wide : {false, true}) {
    const int unit = wide ? 256 : 1;
    Raster r = make(0, 0, 2, 2, wide, 1, 0);
    set_samples(r.get(), RAS_CHAN_R, {100 * unit, 7 * unit, 200 * unit, 9 * unit});
    RAS_slide(r.get(), 0.995f, 0.3f);
    // Columns are not resampled; each column 100, 200 (bottom up) slides up by 76/256.
    EXPECT_EQ(r->window_left, 1);
    EXPECT_EQ(r->window_right, 2);
    EXPECT_EQ(r->active_window_left, 1);
    EXPECT_EQ(r->window_bottom, 0);
    EXPECT_EQ(r->window_top, 2);
    EXPECT_EQ(r->active_window_top, 2);
    // The extra row makes 3 rows of 2, hence chan_size 6. Samples run bottom row first, so 70,
    // 170, 59 form the first column: 100·180/256 ≈ 70, 200·180/256 + 100·76/256 ≈ 170, 200·76/256
    // ≈ 59.
    ASSERT_EQ(r->chan_size, 6);
    if (!wide) {
      EXPECT_EQ(samples(r.get(), RAS_CHAN_R), (std::vector<int>{70, 5, 170, 8, 59, 3}));
    }
    Raster w = make(0, 0, 2, 2, wide, 1, 0);
    // For the wrapping slide, y = 0.999 moves the window up one row, while the fractional x shift
    // leaves the size at 2 by 2.
    RAS_slide_wrap(w.get(), 0.2f, 0.999f);
    EXPECT_EQ(w->window_bottom, 1);
    EXPECT_EQ(w->window_top, 2);
    EXPECT_EQ(w->width, 2);
    EXPECT_EQ(w->height, 2);
  }
}

// A slide along y is the slide along x of the transposed raster, for every kind and size.
TEST(Slide, ColumnPassesMatchTheRowPassesOfTheTransposedRaster) {
  void (*slides[])(RAS_raster *, float, float) = {RAS_slide, RAS_slide_wrap, RAS_slide_sinc};
  for (auto slide : slides)
    for (bool wide : {false, true})
      for (float d : {0.02f, 0.37f, 0.5f, 0.81f}) {
        SCOPED_TRACE(testing::Message() << (wide ? "16" : "8") << "-bit d " << d);
        Raster r = make(-4, 7, 9, 5, wide, 3, 3);
        fill(r.get(), [wide](int x, int y, int c) { return noise(x, y, c, wide ? 65535 : 255); });
        Raster t(RAS_copy(r.get()));
        slide(r.get(), 0, d);
        RAS_transpose(t.get());
        slide(t.get(), d, 0);
        RAS_transpose(t.get());
        ASSERT_EQ(r->width, t->width);
        ASSERT_EQ(r->height, t->height);
        EXPECT_EQ(r->window_top, t->window_top);
        for (int c = 0; c < RAS_NUM_CHAN; c++) EXPECT_EQ(samples(r.get(), c), samples(t.get(), c));
      }
}

}  // namespace
