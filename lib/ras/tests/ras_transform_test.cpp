/*
 * Checks the Lanczos-3 weight table and the two-pass resampler against exact expectations. Whole
 * shifts must move samples unchanged, and a half-pixel shift must match taps computed by hand.
 * Halving must darken only the outer columns. Every split of rotation, stretch and mirror must map
 * a smooth image to where the inverse matrix points, and a quarter turn goes through the
 * transposed square copy. Further tests cover the wrap variants, refusal of degenerate matrices
 * with RAS_matrix_usable agreeing, window growth under the fit variants, and subimg.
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

// Weights are integers with 32768 as weight 1 at t = 0. They are zero at the integers and at or
// beyond ±3 and for NaN and infinity. 0.003 lies within one table step (1/256) of 0 and still
// gives the centre weight.
TEST(Lanczos3, TableHoldsTheTellingValues) {
  struct Case {
    float t;
    int value;
  } cases[] = {{0, 32768},        {0.25f, 29166},  {-0.25f, 29166}, {0.5f, 19921},
               {-0.5f, 19921},    {1.5f, -4427},   {-1.5f, -4427},  {2.5f, 797},
               {-2.5f, 797},      {1, 0},          {-2, 0},         {-3, 0},
               {0.003f, 32768},   {-0.003f, 32768}, {3, 0},         {-3.01f, 0},
               {NAN, 0},          {INFINITY, 0}};
  for (const Case &c : cases) EXPECT_EQ(ras_lanczos3(c.t), c.value) << "t = " << c.t;
  int smallest = 0;
  for (int i = 0; i < 1536; i++) {
    // Entry i sits at t = i/256 - 3, so i = 0 is t = -3 and i = 1536 would be +3.
    const float t = float(i * 0.00390625 - 3.0);
    smallest = std::min(smallest, ras_lanczos3(t));
    // Skipping i = 0 keeps the mirror index 1536 - i at 1535 or less. For example, i = 256 (t =
    // -2) pairs with 1280 (t = 2).
    if (i > 0) {
      EXPECT_EQ(ras_lanczos3(t), ras_lanczos3(float((1536 - i) * 0.00390625 - 3.0)));
    }
  }
  EXPECT_EQ(smallest, -4826);
  int half = 0;
  for (float t : {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f}) half += ras_lanczos3(t);
  // The six taps at half offsets sum to 2 x (797 - 4427 + 19921) = 32582, short of 32768; the
  // half-shift test normalises by this total.
  EXPECT_EQ(half, 32582);
}

// Identity and whole-pixel shifts move every sample exactly, also the 16-bit extremes.
TEST(Transform, IdentityAndWholeShiftsAreExact) {
  // A shift of 40 moves the 17-wide image wholly out of its window, so every sample must become 0.
  const int shifts[][2] = {{0, 0}, {3, 0}, {0, -2}, {-5, 4}, {40, 0}};
  for (bool wide : {false, true})
    for (const auto &s : shifts) {
      SCOPED_TRACE(testing::Message() << (wide ? 16 : 8) << "-bit shift " << s[0] << " " << s[1]);
      const int max = wide ? 65535 : 255;
      Raster r = make(-3, 2, 17, 11, wide, 3, 3);
      fill(r.get(), [max](int x, int y, int c) { return noise(x, y, c, max); });
      // Samples 20 and 21 of the 16-bit G plane are set near and at 65535, so the top of the range
      // must survive untouched.
      if (wide) put(r.get(), RAS_CHAN_G, 20, 65300), put(r.get(), RAS_CHAN_G, 21, 65535);
      Raster in(RAS_copy(r.get()));
      MX_matrix m;
      shift(&m, float(s[0]), float(s[1]));
      RAS_transform(r.get(), &m);
      // The header bytes, window included, must not change under a transform.
      EXPECT_EQ(0, memcmp(r.get(), in.get(), RAS_HEADER_SIZE));
      for (int c = 0; c < RAS_NUM_CHAN; c++)
        for (int y = r->window_bottom; y <= r->window_top; y++)
          for (int x = r->window_left; x <= r->window_right; x++) {
            // Destination (x, y) takes source (x - dx, y - dy); a source outside the input window
            // gives 0.
            const int sx = x - s[0], sy = y - s[1];
            const bool inside = sx >= in->window_left && sx <= in->window_right &&
                                sy >= in->window_bottom && sy <= in->window_top;
            ASSERT_EQ(at(r.get(), c, x, y), inside ? at(in.get(), c, sx, sy) : 0)
                << "plane " << c << " at " << x << "," << y;
          }
    }
}

// A half-pixel shift spreads each sample with the Lanczos taps; the weight sums cover only
// samples inside the window, so a flat image keeps its level up to both edges.
TEST(Transform, HalfPixelShiftMixesNeighboursAndKeepsTheEdgeLevel) {
  Raster flat = make(0, 0, 12, 3, false, 1, 0);
  fill(flat.get(), [](int, int, int) { return 200; });
  MX_matrix m;
  shift(&m, 0.5f, 0);
  RAS_transform(flat.get(), &m);
  // The flat level must hold at every column, edges included.
  for (int v : samples(flat.get(), RAS_CHAN_R)) ASSERT_EQ(v, 200);

  Raster r = make(0, 0, 12, 1, false, 1, 0);
  const std::vector<int> row = {10, 250, 30, 90, 180, 0, 255, 60, 120, 5, 77, 200};
  set_samples(r.get(), RAS_CHAN_R, row);
  RAS_transform(r.get(), &m);
  const int taps[6] = {797, -4427, 19921, 19921, -4427, 797};  // sources x-3 .. x+2
  // Columns 3 to 9 keep all six sources x-3 .. x+2 inside 0..11; for x = 9 they are 6..11, so no
  // edge case enters.
  for (int x = 3; x < 10; x++) {
    long acc = 0;
    for (int k = 0; k < 6; k++) acc += long(taps[k]) * row[size_t(x - 3 + k)];
    // The sum is scaled by 32768/32582, because the taps at this offset total 32582, and is
    // rounded half up.
    const long norm = long(std::floor(32768.0 / 32582 * double(acc) + 0.5));
    // The result is clamped to 0..255, where 0x7F8000 is 255 x 32768. Adding 0x4000, half of
    // 32768, before the 15-bit shift rounds to nearest.
    const int expect = norm < 0 ? 0 : norm > 0x7F8000 ? 255 : int((norm + 0x4000) >> 15);
    EXPECT_EQ(at(r.get(), RAS_CHAN_R, x, 0), expect) << "x = " << x;
  }
}

// Halving gathers; weights outside the window count in each output's total, so the outer
// output columns darken while the inside keeps its level (and is not black).
TEST(Transform, HalfScaleGathersAndDarkensTheOuterColumns) {
  for (bool wide : {false, true}) {
    // 16-bit levels are the 8-bit ones times 256, so one tolerance scales to both depths.
    const int unit = wide ? 256 : 1;
    Raster r = make(0, 0, 64, 48, wide, 3, 0);
    fill(r.get(), [unit](int, int, int) { return 200 * unit; });
    MX_matrix m;
    MX_identity(&m);
    MX_scale(&m, 0.5f, 0.5f, 1);
    RAS_transform(r.get(), &m);
    for (int c = 0; c < 3; c++) {
      for (int y = 4; y < 20; y++) {
        // Columns 4..27 and rows 4..19 lie well inside the halved 32 x 24 image, so they stay
        // within one level of 200.
        for (int x = 4; x < 28; x++) ASSERT_NEAR(at(r.get(), c, x, y), 200 * unit, unit);
        EXPECT_LT(at(r.get(), c, 0, y), 190 * unit);
        // The halved image ends at column 31, so columns 35 and up get no source and stay 0.
        for (int x = 35; x < 64; x++) ASSERT_EQ(at(r.get(), c, x, y), 0);
      }
      EXPECT_LT(at(r.get(), c, 10, 0), 190 * unit);
    }
  }
}

// Each plane is a slow sine-cosine surface about level 128, smooth enough that resampling error
// stays within the tolerance used below.
double smooth(double x, double y, int c) { return 128 + 60 * std::sin(x / 6.0 + c) * std::cos(y / 8.0 - c); }

// Every way of splitting a transform (x then y, y then x, and both on the transposed copy),
// mirrored passes, minifying and magnifying passes: the centre of a smooth image lands where
// the inverse matrix says.
TEST(Transform, EverySplitResamplesASmoothImageFaithfully) {
  struct Case {
    const char *name;
    float deg, sx, sy;
  } cases[] = {
      {"rotate 7, scale 1.05", 7, 1.05f, 1.05f}, {"stretch x", 3, 1.6f, 1.0f},
      {"stretch y", -4, 1.0f, 1.7f},               {"rotate 80", 80, 1, 1},
      {"rotate -100", -100, 1, 1},                 {"rotate 90", 90, 1, 1},
      {"rotate 180", 180, 1, 1},                   {"mirror x", 0, -1, 1},
      {"shrink", 20, 0.7f, 0.7f},                  {"enlarge", -30, 2.5f, 2.5f},
  };
  const int w = 96, h = 80;
  const float cx = 47.3f, cy = 38.6f;
  for (const Case &k : cases)
    for (bool wide : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (wide ? " 16-bit" : " 8-bit"));
      const int unit = wide ? 256 : 1;
      Raster r = make(5, -7, w, h, wide, 3, 0);
      fill(r.get(), [unit](int x, int y, int c) { return int(std::lround(smooth(x, y, c) * unit)); });
      MX_matrix m, q;
      MX_identity(&m);
      MX_translate(&m, cx + 0.37f, cy - 0.21f, 0);
      MX_rotate_deg(&m, 'z', k.deg);
      MX_scale(&m, k.sx, k.sy, 1);
      MX_translate(&m, -cx, -cy, 0);
      // q is the inverse of m. Below, x*q[0] + y*q[1] + q[3] gives, for each output pixel, the
      // source point the resampler should have read.
      MX_invert(&m, &q);
      RAS_transform(r.get(), &m);
      int checked = 0;
      for (int y = r->window_bottom; y <= r->window_top; y++)
        for (int x = r->window_left; x <= r->window_right; x++) {
          // Only pixels within 18 of the centre are checked, keeping image edges out. π x 18² is
          // about 1018, so the 900 floor holds for every case.
          if (std::hypot(x - cx, y - cy) > 18) continue;
          const double px = x * q[0][0] + y * q[1][0] + q[3][0];
          const double py = x * q[0][1] + y * q[1][1] + q[3][1];
          for (int c = 0; c < 3; c++)
            ASSERT_NEAR(at(r.get(), c, x, y), smooth(px, py, c) * unit, 2.5 * unit)
                << "plane " << c << " at " << x << "," << y;
          checked++;
        }
      EXPECT_GT(checked, 900);
    }
}

// A quarter turn goes through the transposed square copy and, on a grid-aligned centre, moves
// every sample onto its place. The float quarter turn's cosine is -4.4e-8, not 0, so a tap
// near t = +-1 may truncate to a small weight: a sample may be off by one level.
TEST(Transform, QuarterTurnThroughTheTransposedCopyIsExact) {
  Raster r = make(0, 0, 720, 486, false, 3, 0);
  fill(r.get(), [](int x, int y, int c) { return noise(x, y, c, 255); });
  Raster in(RAS_copy(r.get()));
  // The square copy is 720 x 720 with (x, y) taken from (y, x). Square x 485 is input row 485, and
  // x 486 lies past the input's 486 rows, so it is 0.
  Raster square(ras_transpose_square_copy(r.get()));
  ASSERT_TRUE(square);
  EXPECT_EQ(square->width, 720);
  EXPECT_EQ(square->height, 720);
  EXPECT_EQ(at(square.get(), RAS_CHAN_G, 485, 700), at(in.get(), RAS_CHAN_G, 700, 485));
  EXPECT_EQ(at(square.get(), RAS_CHAN_G, 486, 700), 0);
  MX_matrix m;
  rotate_about(&m, 90, 1, 359.5f, 242.5f);  // (x, y) goes to (602 - y, x - 117)
  RAS_transform(r.get(), &m);
  for (int c = 0; c < 3; c++)
    for (int y = 0; y < 486; y++)
      for (int x = 0; x < 720; x++) {
        // This inverts the map above. Output (0, 0) reads source (117, 602), past the height, so
        // it is 0. sx is never negative, because y + 117 is at least 117.
        const int sx = y + 117, sy = 602 - x;
        const int expect = sx < 720 && sy >= 0 && sy < 486 ? at(in.get(), c, sx, sy) : 0;
        ASSERT_NEAR(at(r.get(), c, x, y), expect, 1) << "plane " << c << " at " << x << "," << y;
      }
}

// rolled moves the sample at (x, y) to ((x+dx) mod w, (y+dy) mod h). Adding n before the second %
// keeps negatives in range: x = 0 and dx = -3 with w = 13 give 10.
std::vector<int> rolled(const RAS_raster *r, int c, int dx, int dy) {
  std::vector<int> out(size_t(r->chan_size));
  const int w = r->width, h = r->height;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      out[size_t(((y + dy) % h + h) % h * w + ((x + dx) % w + w) % w)] = get(r, c, y * w + x);
  return out;
}

TEST(TransformWrap, WholeAndNearlyWholeShiftsRollThePlanes) {
  struct Case {
    float tx, ty;
    // tx and ty are the shift asked for; rx and ry are the whole roll expected. 2.995 rolls 3 and
    // -1.004 rolls -1. 100 and -49 exceed the 13 x 7 window and wrap to 9 columns and 0 rows.
    int rx, ry;
  } cases[] = {{3, 0, 3, 0}, {-3, -2, -3, -2}, {2.995f, 0, 3, 0}, {-1.004f, 0.003f, -1, 0},
               {100, -49, 100, -49}, {0.992f, 5.009f, 1, 5}};
  for (bool wide : {false, true})
    for (const Case &k : cases) {
      SCOPED_TRACE(testing::Message() << (wide ? 16 : 8) << "-bit " << k.tx << ", " << k.ty);
      Raster r = make(4, -6, 13, 7, wide, 3, 3);
      fill(r.get(), [wide](int x, int y, int c) { return noise(x, y, c, wide ? 65535 : 255); });
      Raster in(RAS_copy(r.get()));
      MX_matrix m;
      shift(&m, k.tx, k.ty);
      testing::internal::CaptureStderr();
      RAS_transform_wrap(r.get(), &m);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(0, memcmp(r.get(), in.get(), RAS_HEADER_SIZE)) << "the window never moves";
      for (int c = 0; c < RAS_NUM_CHAN; c++) EXPECT_EQ(samples(r.get(), c), rolled(in.get(), c, k.rx, k.ry));
    }
}

// A fractional wrap shift of an image that is periodic in the window matches the shifted
// image everywhere, edges included.
TEST(TransformWrap, FractionalShiftOfAPeriodicImageIsSeamless) {
  const int w = 64, h = 48;
  const double pi = 3.141592653589793;
  // f repeats with period w across x and h across y, so a wrapped shift sees no seam at the window
  // edges.
  auto f = [&](double x, double y) { return 128 + 60 * std::sin(2 * pi * x / w) * std::cos(2 * pi * y / h); };
  Raster r = make(0, 0, w, h, false, 1, 0);
  fill(r.get(), [&](int x, int y, int) { return int(std::lround(f(x, y))); });
  MX_matrix m;
  shift(&m, 5.3f, -2.6f);
  RAS_transform_wrap(r.get(), &m);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) ASSERT_NEAR(at(r.get(), RAS_CHAN_R, x, y), f(x - 5.3, y + 2.6), 2.0) << x << "," << y;
}

TEST(TransformWrap, OtherMatricesWarnAndResampleNormally) {
  Raster r = make(0, 0, 20, 16, false, 3, 0);
  fill(r.get(), [](int x, int y, int c) { return noise(x, y, c, 255); });
  Raster plain(RAS_copy(r.get()));
  MX_matrix m;
  MX_identity(&m);
  MX_scale(&m, 1.25f, 1.25f, 1);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  RAS_transform_wrap(r.get(), &m);
  // Stdout is flushed so buffered text reaches the capture before it is read.
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: wrapping only works if just doing translation\n");
  EXPECT_EQ(out.rfind("Bad matrix\n", 0), 0u) << out;
  // The stdout output is "Bad matrix" and then four more lines, five in all.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5);
  RAS_transform(plain.get(), &m);
  for (int c = 0; c < 3; c++) EXPECT_EQ(samples(r.get(), c), samples(plain.get(), c));
}

// Matrices that cannot be resampled through are refused by every entry point with one line,
// and the raster stays as it was.
TEST(Transform, DegenerateMatricesAreRefused) {
  void (*entries[])(RAS_raster *, MX_matrix *) = {
      RAS_transform,          RAS_transform_wrap,          RAS_transform_fit,
      RAS_transform_bilinear, RAS_transform_bilinear_wrap, RAS_transform_bilinear_fit,
      RAS_transform_nearest};
  // Zero, a 1e-4 scale, a flattened column, a NaN offset, an infinite scale and a NaN in [2][3]
  // must each fail RAS_matrix_usable and be refused.
  auto zero = [](MX_matrix *m) { std::memset(m, 0, sizeof(MX_matrix)); };
  auto tiny = [](MX_matrix *m) { MX_identity(m), MX_scale(m, 1e-4f, 1e-4f, 1); };
  auto flat = [](MX_matrix *m) { MX_identity(m), (*m)[1][1] = 0, (*m)[1][0] = 1e-9f; };
  auto nan = [](MX_matrix *m) { MX_identity(m), (*m)[3][0] = NAN; };
  auto inf = [](MX_matrix *m) { MX_identity(m), (*m)[0][0] = INFINITY; };
  auto loose = [](MX_matrix *m) { MX_identity(m), (*m)[2][3] = NAN; };
  void (*bad[])(MX_matrix *) = {zero, tiny, flat, nan, inf, loose};
  for (auto entry : entries)
    for (auto make_bad : bad) {
      Raster r = make(0, 0, 9, 7, false, 3, 1);
      fill(r.get(), [](int x, int y, int c) { return noise(x, y, c, 255); });
      Raster in(RAS_copy(r.get()));
      MX_matrix m;
      make_bad(&m);
      EXPECT_EQ(RAS_matrix_usable(&m), 0);
      testing::internal::CaptureStderr();
      testing::internal::CaptureStdout();
      entry(r.get(), &m);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      // A refusal prints exactly one line on stderr and nothing on stdout, and leaves the header
      // and all four planes as they were.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_EQ(0, memcmp(r.get(), in.get(), RAS_HEADER_SIZE));
      for (int c = 0; c < 4; c++) EXPECT_EQ(samples(r.get(), c), samples(in.get(), c));
    }
}

// Callers ask beforehand whether a matrix will be taken: the answer is the resamplers' own,
// also at the edge of the determinant's bound.
TEST(Transform, UsableMatricesAreKnownBeforehand) {
  for (float s : {1.0f, 0.0011f, 0.001f, 0.000999f, 1e-4f, 1e6f, 1e20f}) {
    for (float degrees : {0.0f, 30.0f}) {
      SCOPED_TRACE(std::to_string(s) + " " + std::to_string(degrees));
      MX_matrix m;
      MX_identity(&m);
      MX_scale(&m, s, s, 1);
      MX_rotate(&m, 'z', degrees * 3.14159265f / 180);
      MX_translate(&m, 2.5f, -1, 0);
      Raster r = make(0, 0, 9, 7, false, 3, 1);
      testing::internal::CaptureStderr();
      RAS_transform(r.get(), &m);
      // Any stderr output from RAS_transform counts as a refusal, and RAS_matrix_usable must give
      // the same answer for each scale and angle.
      const bool refused = !testing::internal::GetCapturedStderr().empty();
      EXPECT_EQ(RAS_matrix_usable(&m), refused ? 0 : 1);
    }
  }
  // A null matrix is never usable.
  EXPECT_EQ(RAS_matrix_usable(nullptr), 0);
}

TEST(Transform, FitGrowsTheWindowToTheTransformedImage) {
  Raster r = make(10, 20, 16, 12, false, 3, 3);
  fill(r.get(), [](int x, int y, int c) { return noise(x, y, c, 255); });
  Raster in(RAS_copy(r.get()));
  MX_matrix m;
  shift(&m, 5, -7);
  // The window 10..25 x 20..31 shifted by (5, -7) becomes 15..30 x 13..24. The size stays 16 x 12
  // and the samples are unchanged.
  RAS_transform_fit(r.get(), &m);
  EXPECT_EQ(r->window_left, 15);
  EXPECT_EQ(r->window_bottom, 13);
  EXPECT_EQ(r->window_right, 30);
  EXPECT_EQ(r->window_top, 24);
  EXPECT_EQ(r->active_window_top, 24);
  EXPECT_EQ(r->chan_size, 16 * 12);
  for (int c = 0; c < RAS_NUM_CHAN; c++) EXPECT_EQ(samples(r.get(), c), samples(in.get(), c));

  Raster big = make(0, 0, 20, 10, true, 1, 0);
  fill(big.get(), [](int, int, int) { return 30000; });
  MX_matrix turn;
  rotate_about(&turn, 90, 2, 0, 0);  // the transposed road: (x, y) goes to (-2y, 2x)
  RAS_transform_fit(big.get(), &turn);
  // The quarter turn's cosine is not quite 0, so corners may reach one pixel further.
  EXPECT_NEAR(big->window_left, -18.5, 0.5);
  EXPECT_NEAR(big->window_right, 0.5, 0.5);
  EXPECT_NEAR(big->window_bottom, -0.5, 0.5);
  EXPECT_NEAR(big->window_top, 38.5, 0.5);
  EXPECT_EQ(big->chan_size, big->width * big->height);
  // (-9, 19) reads source (9.5, 4.5), well inside, so the level stays near 30000.
  EXPECT_NEAR(at(big.get(), RAS_CHAN_R, -9, 19), 30000, 256);
}

TEST(Subimg, CopiesTheClippedRectangleAndRefusesMixedSampleSizes) {
  Raster dst = make(0, 0, 8, 6, false, 3, 0);
  Raster src = make(4, 3, 8, 8, false, 1, 1);
  fill(src.get(), [](int x, int y, int c) { return noise(x, y, c, 255); });
  // The copy is clipped to both windows: the 8 x 8 src at (4, 3) overlaps the 8 x 6 dst only over
  // x 4..7, y 3..5.
  subimg(dst.get(), src.get(), -100, -100, 100, 100);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) {
      const bool in = x >= 4 && y >= 3;
      EXPECT_EQ(at(dst.get(), RAS_CHAN_R, x, y), in ? at(src.get(), RAS_CHAN_R, x, y) : 0);
      EXPECT_EQ(at(dst.get(), RAS_CHAN_G, x, y), 0);  // absent in src
    }
  Raster wide = make(0, 0, 8, 6, true, 3, 0);
  for (auto pair : {std::make_pair(wide.get(), src.get()), std::make_pair(src.get(), wide.get())}) {
    testing::internal::CaptureStderr();
    subimg(pair.first, pair.second, 0, 0, 100, 100);
    // Mixed sample sizes are refused either way round: the error gives src's size and then dst's,
    // and dst stays all zero.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "subimg Error, bpp for src = " + std::to_string(pair.second->bytes_per_sample) +
                  ", dst = " + std::to_string(pair.first->bytes_per_sample) + "\n");
  }
  for (int v : samples(wide.get(), RAS_CHAN_R)) EXPECT_EQ(v, 0);
}

}  // namespace
