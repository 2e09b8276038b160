/*
 * Checks the raster transforms on small rasters: whole-pixel shifts and the identity must move
 * samples exactly, a half-pixel shift must average neighbours under the edge rules, and
 * whole-image bilinear output must equal the per-pixel samplers at every pixel for random turns,
 * zooms and far-off positions. Further cases cover the extra mattes, one-wide wrapping, an exact
 * nearest-neighbour quarter turn, the sinc4 sampler and the fitted window. Each case builds a
 * raster, keeps an untouched copy as reference, transforms in place, then compares.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ras.h"
#include "ras_resample_test_util.h"

using namespace resample_test;

namespace {

using Transform = void (*)(RAS_raster *, MX_matrix *);

TEST(Bilinear, IdentityAndWholeShiftsMoveSamplesExactly) {
  struct Case {
    const char *name;
    Transform fn;
    bool wraps;
  } cases[] = {{"bilinear", RAS_transform_bilinear, false},
               {"bilinear wrap", RAS_transform_bilinear_wrap, true},
               {"nearest", RAS_transform_nearest, false}};
  const int shifts[][2] = {{0, 0}, {2, 0}, {-3, 1}, {0, -4}};
  for (const Case &k : cases)
    for (bool wide : {false, true})
      for (const auto &s : shifts) {
        SCOPED_TRACE(testing::Message() << k.name << (wide ? " 16" : " 8") << "-bit " << s[0] << "," << s[1]);
        Raster r = make(6, -2, 11, 9, wide, 3, 1);
        fill(r.get(), [wide](int x, int y, int c) { return noise(x, y, c, wide ? 65535 : 255); });
        Raster in(RAS_copy(r.get()));
        MX_matrix m;
        shift(&m, float(s[0]), float(s[1]));
        k.fn(r.get(), &m);
        // The transform works in place and must leave the header bytes, window included, as they
        // were.
        EXPECT_EQ(0, memcmp(r.get(), in.get(), RAS_HEADER_SIZE));
        for (int c = 0; c < 4; c++)
          for (int y = -2; y < 7; y++)
            for (int x = 6; x < 17; x++) {
              int sx = x - s[0], sy = y - s[1];
              bool inside = sx >= 6 && sx < 17 && sy >= -2 && sy < 7;
              // Wrapping folds the source back into columns 6 to 16 and rows -2 to 6; e.g. x 6
              // with shift 2 gives sx 4, which becomes (4 - 6 + 11) % 11 + 6 = 15. Adding the
              // width and height keeps the % operand non-negative for these shifts.
              if (k.wraps) sx = (sx - 6 + 11) % 11 + 6, sy = (sy + 2 + 9) % 9 - 2, inside = true;
              ASSERT_EQ(at(r.get(), c, x, y), inside ? at(in.get(), c, sx, sy) : 0) << c << " at " << x << "," << y;
            }
      }
}

// Half a pixel right: the average of each sample and its left neighbour; on the left edge
// the neighbour is outside (0) or, wrapping, the rightmost column.
TEST(Bilinear, HalfPixelShiftAveragesNeighboursWithTheEdgeRules) {
  for (bool wide : {false, true})
    for (bool wrap : {false, true}) {
      const int unit = wide ? 256 : 1;
      Raster r = make(0, 0, 6, 2, wide, 1, 0);
      const std::vector<int> row = {10, 250, 31, 90, 181, 7};
      for (int y = 0; y < 2; y++)
        for (int x = 0; x < 6; x++) put(r.get(), RAS_CHAN_R, y * 6 + x, row[size_t(x)] * unit + y);
      MX_matrix m;
      shift(&m, 0.5f, 0);
      (wrap ? RAS_transform_bilinear_wrap : RAS_transform_bilinear)(r.get(), &m);
      for (int y = 0; y < 2; y++)
        for (int x = 0; x < 6; x++) {
          // At x 0 the left neighbour is 0 without wrapping, or column 5 with it, so 8-bit row 0
          // expects 5 or 9.
          const int left = x > 0 ? row[size_t(x - 1)] * unit + y : wrap ? row[5] * unit + y : 0;
          const int self = row[size_t(x)] * unit + y;
          // Equal weights of 2048 out of 4096 plus 2048 so halves round up: x 2, row 0, 8-bit
          // averages 250 and 31, (281 * 2048 + 2048) >> 12 = 141.
          EXPECT_EQ(at(r.get(), RAS_CHAN_R, x, y), (left * 2048 + self * 2048 + 2048) >> 12)
              << (wrap ? "wrap " : "") << (wide ? "16-bit " : "8-bit ") << x << "," << y;
        }
    }
}

// The image-wide resamplers take a fast road for pixels whose four neighbours are inside;
// every pixel must still be exactly what the per-pixel samplers give, edges, corners,
// wrap-around and far-away positions included.
TEST(Bilinear, WholeImageMatchesThePerPixelSamplers) {
  std::mt19937 rng(11);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  // Sizes down to a single pixel, row or column, where pixels have fewer than four inside
  // neighbours.
  const int sizes[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {3, 7}, {17, 9}, {70, 33}};
  for (bool wide : {false, true})
    for (bool wrap : {false, true})
      for (const auto &size : sizes)
        for (int round = 0; round < 6; round++) {
          Raster r = make(int(rng() % 30) - 15, int(rng() % 30) - 15, size[0], size[1], wide, 3, 1);
          fill(r.get(), [wide](int x, int y, int c) { return noise(x, y, c, wide ? 65535 : 255); });
          Raster in(RAS_copy(r.get()));
          const float cx = r->window_left + size[0] / 2.0f, cy = r->window_bottom + size[1] / 2.0f;
          MX_matrix m, q;
          rotate_about(&m, uniform(-180, 180), uniform(0.5f, 2.0f), cx, cy, uniform(-4, 4), uniform(-4, 4));
          if (round == 5) shift(&m, 1e6f, -3e7f);  // far outside: wraps or reads 0
          MX_invert(&m, &q);
          (wrap ? RAS_transform_bilinear_wrap : RAS_transform_bilinear)(r.get(), &m);
          SCOPED_TRACE(testing::Message() << (wide ? "16" : "8") << "-bit " << (wrap ? "wrap " : "") << size[0]
                                          << " x " << size[1] << " round " << round);
          for (int y = r->window_bottom; y <= r->window_top; y++)
            for (int x = r->window_left; x <= r->window_right; x++) {
              const float fx = float(x), fy = float(y);
              // q is the inverse of m, applied as row vector times matrix, so (sx, sy) is where
              // output pixel (x, y) reads from in the untouched copy.
              const float sx = fy * q[1][0] + fx * q[0][0] + q[3][0];
              const float sy = fx * q[0][1] + fy * q[1][1] + q[3][1];
              int v[4];
              (wrap ? ras_bilinear_rgba_wrap : ras_bilinear_rgba)(in.get(), sx, sy, &v[0], &v[1], &v[2], &v[3]);
              for (int c = 0; c < 4; c++) ASSERT_EQ(at(r.get(), c, x, y), v[c]) << c << " at " << x << "," << y;
            }
        }
}

TEST(Bilinear, ExtraMattesStayAndOneColumnWrapsToZero) {
  Raster r = make(0, 0, 12, 10, false, 3, 3);
  fill(r.get(), [](int x, int y, int c) { return noise(x, y, c, 255); });
  Raster in(RAS_copy(r.get()));
  MX_matrix m;
  rotate_about(&m, 33, 1.2f, 6, 5);
  // The three transforms run in turn on the same raster; MATTE1 and MATTE2 must match the original
  // after each, while MATTE, moved by the turn, must differ.
  for (Transform fn : {RAS_transform_bilinear, RAS_transform_bilinear_wrap, RAS_transform_nearest}) {
    fn(r.get(), &m);
    EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE1), samples(in.get(), RAS_CHAN_MATTE1));
    EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE2), samples(in.get(), RAS_CHAN_MATTE2));
    EXPECT_NE(samples(r.get(), RAS_CHAN_MATTE), samples(in.get(), RAS_CHAN_MATTE));
  }
  // A raster one column or one row wide, wrapped under the identity, must come out all zero in R
  // and MATTE despite being filled with 40000.
  for (auto size : {std::make_pair(1, 6), std::make_pair(6, 1)}) {
    Raster thin = make(0, 0, size.first, size.second, true, 1, 1);
    fill(thin.get(), [](int, int, int) { return 40000; });
    MX_matrix ident;
    identity(&ident);
    RAS_transform_bilinear_wrap(thin.get(), &ident);
    for (int c : {RAS_CHAN_R, RAS_CHAN_MATTE})
      for (int v : samples(thin.get(), c)) EXPECT_EQ(v, 0);
  }
}

TEST(Nearest, QuarterTurnOnTheGridIsExact) {
  Raster r = make(0, 0, 40, 30, false, 1, 1);
  fill(r.get(), [](int x, int y, int c) { return noise(x, y, c, 255); });
  Raster in(RAS_copy(r.get()));
  MX_matrix m;
  rotate_about(&m, 90, 1, 19.5f, 14.5f);  // (x, y) goes to (34 - y, x - 5)
  RAS_transform_nearest(r.get(), &m);
  for (int c : {RAS_CHAN_R, RAS_CHAN_MATTE})
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 40; x++) {
        // Inverse of the mapping above: output (x, y) reads (y + 5, 34 - x); columns below 5 give
        // sy above 29 and read 0.
        const int sx = y + 5, sy = 34 - x;
        ASSERT_EQ(at(r.get(), c, x, y), sx < 40 && sy >= 0 && sy < 30 ? at(in.get(), c, sx, sy) : 0);
      }
}

TEST(Sinc4, WholePositionsGiveTheSampleAndFlatAreasStayFlat) {
  for (bool wide : {false, true}) {
    const int max = wide ? 65535 : 255;
    Raster r = make(3, 4, 12, 10, wide, 3, 1);
    fill(r.get(), [max](int x, int y, int c) { return noise(x, y, c, max); });
    for (int y = 4; y < 14; y++)
      for (int x = 3; x < 15; x++) {
        int v[4];
        ras_sample_sinc4(r.get(), float(x), float(y), &v[0], &v[1], &v[2], &v[3]);
        for (int c = 0; c < 4; c++) ASSERT_EQ(v[c], at(r.get(), c, x, y));
      }
    Raster flat = make(0, 0, 12, 12, wide, 1, 0);
    fill(flat.get(), [max](int, int, int) { return max / 2; });
    for (float y = 2; y < 9; y += 0.37f)
      for (float x = 2; x < 9; x += 0.29f) {
        int red = -1, green = -1, matte = -1;
        // Null outputs are accepted for channels the caller does not want.
        ras_sample_sinc4(flat.get(), x, y, &red, &green, nullptr, &matte);
        // Flat input may drift by at most 1 + max / 1000: 1 in 8-bit, 66 in 16-bit.
        ASSERT_NEAR(red, max / 2, 1 + max / 1000) << x << "," << y;
        EXPECT_EQ(green, 0);  // absent planes read as 0
        EXPECT_EQ(matte, 0);
      }
    int far = -1;
    // An out-of-range and a NaN position must both read 0.
    ras_sample_sinc4(flat.get(), 1e9f, NAN, &far, nullptr, nullptr, nullptr);
    EXPECT_EQ(far, 0);
  }
}

// The fitted window holds the whole transformed raster; the extra mattes keep their samples
// where they were.
TEST(Bilinear, FitMovesEveryPlaneToTheNewWindow) {
  Raster r = make(10, 20, 8, 6, false, 3, 3);
  fill(r.get(), [](int x, int y, int c) { return noise(x, y, c, 255); });
  Raster in(RAS_copy(r.get()));
  MX_matrix m;
  shift(&m, 2.5f, -1);
  RAS_transform_bilinear_fit(r.get(), &m);
  // The window grows to take partly covered pixels: 10 + 2.5 = 12.5 goes down to 12, 17 + 2.5 =
  // 19.5 up to 20, 9 columns, and rows 20 to 25 move by -1 to 19 to 24.
  EXPECT_EQ(r->window_left, 12);
  EXPECT_EQ(r->window_right, 20);
  EXPECT_EQ(r->window_bottom, 19);
  EXPECT_EQ(r->window_top, 24);
  EXPECT_EQ(r->active_window_right, 20);
  ASSERT_EQ(r->chan_size, 9 * 6);
  for (int y = 19; y <= 24; y++)
    for (int x = 12; x <= 20; x++) {
      int v[4];
      // Inverse of the shift: output (x, y) samples the original at (x - 2.5, y + 1).
      ras_bilinear_rgba(in.get(), x - 2.5f, y + 1.0f, &v[0], &v[1], &v[2], &v[3]);
      for (int c = 0; c < 4; c++) ASSERT_EQ(at(r.get(), c, x, y), v[c]);
      // MATTE1 keeps its sample only where the new window overlaps the old, columns 12 to 17 and
      // rows 20 to 24; elsewhere it is 0.
      const bool kept = x <= 17 && y >= 20;
      EXPECT_EQ(at(r.get(), RAS_CHAN_MATTE1, x, y), kept ? at(in.get(), RAS_CHAN_MATTE1, x, y) : 0);
    }
}

}  // namespace
