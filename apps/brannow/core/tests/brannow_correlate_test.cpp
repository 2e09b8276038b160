// Correlation tracking: the search against its written-out form on every kernel level, known
// whole and sub-pixel shifts, the order of ties, the costs off the image, the channels, the
// Debug text, and correlate_point on track data (references, new keys, rejections).
#include <cstring>

#include "brannow_correlate.h"
#include "brannow_correlate_kernels.h"
#include "brannow_correlate_test_util.h"
#include "brannow_frames.h"
#include "brannow_points.h"

namespace {

using namespace brannow_test;
namespace ck = correlate_kernels;

// Runs f once per kernel level this processor has, then goes back to the best one.
void each_level(const std::function<void(int)> &f) {
  for (int level = KERNELS_PLAIN; level <= ck::best_kernel_level(); level++) {
    ck::use_kernels(level);
    SCOPED_TRACE(ck::kernels().name);
    f(level);
  }
  ck::use_kernels(ck::best_kernel_level());
}

struct Search {
  double dx, dy, error;
};

Search fast(RAS_raster *ref, const RAS_raster *cur, int x0, int y0, int x1, int y1, int sx, int sy, double dx,
            double dy, const correlation_settings &s) {
  double e = ssd_search(ref, x0, y0, x1, y1, sx, sy, &dx, &dy, cur, &s);
  return {dx, dy, e};
}

TEST(Kernels, EveryLevelMatchesThePlainLoops) {
  // Odd lengths and offsets, so that every tail and every chunk size is met.
  std::vector<uint8_t> a(900 + ck::KERNEL_SLACK), b(900 + ck::KERNEL_SLACK), out(900), want(900);
  uint32_t h = 7;
  for (auto *v : {&a, &b})
    for (auto &x : *v) x = uint8_t((h = h * 1664525u + 1013904223u) >> 24);
  std::vector<int16_t> a16(a.begin(), a.end()), b16(b.begin(), b.end());
  ck::use_kernels(KERNELS_PLAIN);
  const ck::kernel_set plain = ck::kernels();
  each_level([&](int) {
    const ck::kernel_set &k = ck::kernels();
    for (int n : {1, 7, 8, 9, 15, 16, 17, 31, 33, 41, 100}) {
      SCOPED_TRACE(n);
      const int16_t offsets[3] = {-255, 17, 255};
      for (int rows : {1, 3}) {
        // With no limit, and with one that the sum passes halfway: either way every level
        // gives the same value, or -1 for a sum beyond the limit.
        int64_t whole = plain.ssd16(&a16[3], 101, 205, &b16[5], 103, 207, n, rows, 3, offsets, INT64_MAX);
        for (int64_t limit : {INT64_MAX, whole / 2, whole}) {
          EXPECT_EQ(k.ssd16(&a16[3], 101, 205, &b16[5], 103, 207, n, rows, 3, offsets, limit),
                    plain.ssd16(&a16[3], 101, 205, &b16[5], 103, 207, n, rows, 3, offsets, limit));
          EXPECT_EQ(k.ssd8(&a[1], 113, 211, &b[2], 117, 213, n, rows, 2, offsets + 1, limit),
                    plain.ssd8(&a[1], 113, 211, &b[2], 117, 213, n, rows, 2, offsets + 1, limit));
        }
        EXPECT_EQ(k.ssd16(&a16[3], 101, 205, &b16[5], 103, 207, n, rows, 3, offsets, whole - 1), -1);
        EXPECT_EQ(k.sum8(&a[3], 119, n, rows), plain.sum8(&a[3], 119, n, rows));
      }
      std::vector<int16_t> w1(static_cast<size_t>(n)), w2(static_cast<size_t>(n));
      k.widen(&a[1], w1.data(), n);
      plain.widen(&a[1], w2.data(), n);
      EXPECT_EQ(w1, w2);
      for (double f : {0.1, 0.30000000000000004, 0.5, 0.7999999999999999, 0.8999999999999999}) {
        k.blend(&a[0], &b[0], out.data(), f, n);
        plain.blend(&a[0], &b[0], want.data(), f, n);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, want.begin())) << f;
      }
    }
  });
}

TEST(Kernels, BlendTruncatesTheDoubleResult) {
  // 0.7999999999999999 * 5 is a hair under 4: the sum with 0 stays under 4, the sum with 1
  // rounds up to exactly 5.
  const uint8_t a[2] = {0, 1}, b[2] = {5, 6};
  uint8_t out[2];
  each_level([&](int) {
    ck::kernels().blend(a, b, out, 0.7999999999999999, 2);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 5);
  });
}

// Random windows, shifts, search areas and settings, on images whose windows differ.
TEST(Search, MatchesTheWrittenOutSearchOnEveryLevel) {
  Raster ref = textured(0, 0, 59, 47);
  Raster cur_full = textured(0, 0, 59, 47, 2.3, -1.6);
  Raster cur_region = textured(7, 5, 44, 33, -0.4, 0.7);  // a region read, origin off zero
  Raster flat = noise(0, 0, 59, 47, 3, 2);                // two levels: many equal sums
  uint32_t h = 99;
  auto rnd = [&](int n) { return int(((h = h * 1664525u + 1013904223u) >> 16) % uint32_t(n)); };
  for (int trial = 0; trial < 160; trial++) {
    correlation_settings s = default_settings();
    s.subtract_average = rnd(2);
    s.channels = rnd(5);  // 4: an unknown value compares all three
    s.resolution = rnd(4);
    const RAS_raster *cur = trial % 3 == 0 ? cur_region.get() : trial % 3 == 1 ? cur_full.get() : flat.get();
    int half_w = 1 + rnd(7), half_h = 1 + rnd(7);
    int cx = -4 + rnd(68), cy = -4 + rnd(56);
    int sx = rnd(9), sy = rnd(9);
    double dx = rnd(11) - 5, dy = rnd(11) - 5;
    SCOPED_TRACE(testing::Message() << "trial " << trial << " window " << cx << "," << cy << " half " << half_w
                                    << "x" << half_h << " search " << sx << "," << sy);
    ReferenceResult want = reference_search(ref.get(), cur, cx - half_w, cy - half_h, cx + half_w, cy + half_h, sx,
                                            sy, dx, dy, s);
    each_level([&](int) {
      Search got = fast(ref.get(), cur, cx - half_w, cy - half_h, cx + half_w, cy + half_h, sx, sy, dx, dy, s);
      EXPECT_EQ(got.dx, want.dx);
      EXPECT_EQ(got.dy, want.dy);
      EXPECT_EQ(got.error, want.error);
    });
  }
}

TEST(Search, FindsWholeAndSubPixelShifts) {
  Raster ref = textured(0, 0, 99, 99);
  struct Case {
    double sx, sy;
    int resolution;
    double tolerance;
  } cases[] = {
      {3, -2, RESOLUTION_1_0, 0}, {-7, 5, RESOLUTION_0_2, 0}, {2.5, -1.5, RESOLUTION_0_5, 0},
      {1.4, 0.6, RESOLUTION_0_2, 0.2}, {-3.3, 2.7, RESOLUTION_0_1, 0.1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << ", " << c.sy);
    Raster cur = textured(0, 0, 99, 99, c.sx, c.sy);
    correlation_settings s = default_settings();
    s.resolution = c.resolution;
    Search got = fast(ref.get(), cur.get(), 40, 40, 60, 60, 10, 10, 0, 0, s);
    EXPECT_NEAR(got.dx, c.sx, c.tolerance + 1e-12);
    EXPECT_NEAR(got.dy, c.sy, c.tolerance + 1e-12);
    if (c.sx == std::floor(c.sx) && c.sy == std::floor(c.sy)) {
      EXPECT_LT(got.error, 1.0);
    }
  }
}

TEST(Search, TiesGoToTheLargerYThenTheLargerX) {
  // A flat image: every candidate costs the same, so the first of the search order wins.
  Raster ref = make_image(0, 0, 39, 39, [](int, double, double) { return 90; });
  Raster cur = make_image(0, 0, 39, 39, [](int, double, double) { return 90; });
  correlation_settings s = default_settings();
  s.resolution = RESOLUTION_1_0;
  Search got = fast(ref.get(), cur.get(), 15, 15, 24, 24, 3, 2, 1, -1, s);
  EXPECT_EQ(got.dx, 1 + 3 + 1);  // I + SX, and the sub-pixel stage's first candidate: kx = 1
  EXPECT_EQ(got.dy, -1 + 2 + 1);
  EXPECT_EQ(got.error, 0);

  // A pattern of period 4 across: displacements 0 and +-4 match equally; +4 comes first.
  Raster stripes = make_image(0, 0, 39, 39, [](int, double x, double) { return int(x) % 4 == 0 ? 200 : 20; });
  s.resolution = 99;  // no sub-pixel stage: the whole-pixel result is left in dx, dy
  double dx = 0, dy = 0;
  ssd_search(stripes.get(), 15, 15, 24, 24, 5, 0, &dx, &dy, stripes.get(), &s);
  EXPECT_EQ(dx, 0);  // without a sub-pixel stage the result is (0, 0)...
  ReferenceResult want = reference_search(stripes.get(), stripes.get(), 15, 15, 24, 24, 5, 0, 0, 0, s);
  EXPECT_EQ(dx, want.dx);
  s.resolution = RESOLUTION_1_0;
  Search got2 = fast(stripes.get(), stripes.get(), 15, 15, 24, 24, 5, 0, 0, 0, s);
  EXPECT_EQ(got2.dx, 4);  // ...with it, the +4 match survives (its kx = 0 candidate)
  EXPECT_EQ(got2.dy, 1);  // every row alike: the first candidate, ky = 1
}

TEST(Search, PixelsOffTheImageCostTheirFixedAmounts) {
  // The current image is the reference's left part: a window near its right edge prefers
  // positions where it lies on the image, and a window wholly off it costs 765 a pixel.
  Raster ref = textured(0, 0, 59, 39);
  Raster cur = textured(0, 0, 29, 39);
  correlation_settings s = default_settings();
  s.subtract_average = 0;
  s.resolution = RESOLUTION_1_0;
  for (int cx : {27, 31, 40}) {
    SCOPED_TRACE(cx);
    ReferenceResult want = reference_search(ref.get(), cur.get(), cx - 4, 16, cx + 4, 24, 6, 3, 0, 0, s);
    Search got = fast(ref.get(), cur.get(), cx - 4, 16, cx + 4, 24, 6, 3, 0, 0, s);
    EXPECT_EQ(got.dx, want.dx);
    EXPECT_EQ(got.error, want.error);
  }
  // Rows off the image: with the search reaching only rows off it, every candidate costs
  // 195075 a column per row and the error is that of all 255 differences.
  Raster low = textured(0, 0, 59, 9);
  s.resolution = 99;
  double dx = 0, dy = 40;
  double e = ssd_search(ref.get(), 20, 20, 30, 30, 2, 2, &dx, &dy, low.get(), &s);
  EXPECT_GT(e, 1e8);  // no sub-pixel stage: nothing taken
}

TEST(Search, OneChannelIsStillDividedByThree) {
  // Every channel differs by 30 everywhere; without mean subtraction the RGB error is 30 and
  // the blue-only error 30 / sqrt(3).
  Raster ref = make_image(0, 0, 29, 29, [](int c, double, double) { return 100 + 10 * c; });
  Raster cur = make_image(0, 0, 29, 29, [](int c, double, double) { return 130 + 10 * c; });
  correlation_settings s = default_settings();
  s.subtract_average = 0;
  s.resolution = RESOLUTION_1_0;
  EXPECT_DOUBLE_EQ(fast(ref.get(), cur.get(), 10, 10, 20, 20, 2, 2, 0, 0, s).error, 30);
  s.channels = CHANNELS_BLUE;
  EXPECT_DOUBLE_EQ(fast(ref.get(), cur.get(), 10, 10, 20, 20, 2, 2, 0, 0, s).error, 30 / std::sqrt(3.0));
  // Subtracting the averages removes the offset altogether.
  s.subtract_average = 1;
  s.channels = CHANNELS_RGB;
  EXPECT_EQ(fast(ref.get(), cur.get(), 10, 10, 20, 20, 2, 2, 0, 0, s).error, 0);
}

TEST(Search, AnExactMatchCostsNothingWithAveragesSubtracted) {
  // The sub-pixel stage compares a block one row and one column smaller than the window; its
  // reference mean is taken over that same block, so the true displacement costs 0.
  Raster ref = noise(0, 0, 49, 49, 11);
  correlation_settings s = default_settings();
  for (int r = RESOLUTION_1_0; r <= RESOLUTION_0_1; r++) {
    s.resolution = r;
    Search got = fast(ref.get(), ref.get(), 20, 20, 28, 26, 4, 4, 0, 0, s);
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(got.dx, 0);
    EXPECT_EQ(got.dy, 0);
  }
}

TEST(Search, WindowsThatCannotMatchAreRejected) {
  Raster ref = textured(0, 0, 29, 29);
  correlation_settings s = default_settings();
  struct Case {
    int x0, y0, x1, y1;
  } cases[] = {
      {40, 40, 50, 50},  // wholly off the reference
      {-20, 5, -2, 9},   // off to the left
      {10, 10, 5, 20},   // inverted
      {10, 10, 10, 20},  // one column
      {25, 29, 35, 40},  // clipped to one row
  };
  for (const Case &c : cases) {
    double dx = 1.5, dy = -2;
    EXPECT_EQ(ssd_search(ref.get(), c.x0, c.y0, c.x1, c.y1, 5, 5, &dx, &dy, ref.get(), &s), CORRELATION_NO_MATCH);
    EXPECT_EQ(dx, 1.5);
    EXPECT_EQ(dy, -2);
  }
}

TEST(Search, LargeWindowsSumIn64Bits) {
  // 150 x 150 pixels of the largest differences pass 2^31 many times over.
  Raster ref = make_image(0, 0, 199, 199, [](int, double x, double y) { return (int(x) + int(y)) % 2 ? 255 : 0; });
  Raster cur = make_image(0, 0, 199, 199, [](int, double x, double y) { return (int(x) + int(y)) % 2 ? 0 : 255; });
  correlation_settings s = default_settings();
  s.subtract_average = 0;
  s.resolution = RESOLUTION_1_0;
  ReferenceResult want = reference_search(ref.get(), cur.get(), 25, 25, 174, 174, 1, 1, 0, 0, s);
  Search got = fast(ref.get(), cur.get(), 25, 25, 174, 174, 1, 1, 0, 0, s);
  EXPECT_EQ(got.error, want.error);
  EXPECT_EQ(got.dx, want.dx);
  EXPECT_EQ(got.dy, want.dy);
  EXPECT_LT(got.error, 1);  // a shift of one pixel matches the inverted checkerboard
}

TEST(Search, DebugPrintsTheSearch) {
  Raster ref = textured(0, 0, 29, 29);
  Raster cur = textured(0, 0, 29, 29, 1.2, -0.6);
  for (int subtract : {0, 1})
    for (int channels : {CHANNELS_RGB, CHANNELS_GREEN}) {
      correlation_settings s = default_settings();
      s.debug = 1;
      s.subtract_average = subtract;
      s.channels = channels;
      s.resolution = RESOLUTION_0_5;
      Output want = capture([&] { reference_search(ref.get(), cur.get(), 12, 12, 17, 16, 2, 1, 1, 0, s); });
      Output got = capture([&] { fast(ref.get(), cur.get(), 12, 12, 17, 16, 2, 1, 1, 0, s); });
      EXPECT_EQ(got.out, want.out);
      EXPECT_EQ(count_of(got.out, "x_offset = 1, y_offset = 0\nWindow size =   30.00000\n"), 1);
      EXPECT_EQ(count_of(got.out, "red\n"), 1);
      EXPECT_EQ(count_of(got.out, "ref avg"), subtract);
    }
}

TEST(Blend, ShiftsTowardsTheLeftAndTheRowBelow) {
  const uint8_t in[6] = {10, 20, 30, 40, 50, 61};  // 3 x 2
  uint8_t out[6];
  std::memset(out, 7, sizeof out);
  blend_previous_column(in, out, 0.5, 3, 2);
  EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{7, 15, 25, 7, 45, 55}));
  blend_previous_row(in, out, 0.25, 3, 2);
  EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{0, 0, 0, 32, 42, 53}));
}

// ---- correlate_point on track data ----

class Correlate : public FrameTracker {
 protected:
  // Frames 0..n-1 of the texture moving by (vx, vy) pixels a frame.
  void write_moving(int n, double vx, double vy) {
    for (int f = 0; f < n; f++) write_frame(textured(0, 0, 79, 79, vx * f, vy * f).get(), f);
  }
  void load(int frame) {
    int ok = 0;
    capture([&] { ok = load_frame(frame); });
    ASSERT_EQ(ok, 1);
  }
  correlation_settings s = default_settings();
};

TEST_F(Correlate, NewKeyFollowsTheMotion) {
  write_moving(6, 1.5, -1);
  current_point = add_point("p0", {0, 5}, {40, 40}, {40, 40}, {0, 0});
  load(2);
  int dirty = dirty_count;
  capture([&] { EXPECT_EQ(correlate_point(1, 2, &s), 1); });
  EXPECT_EQ(key_frames(current_point), (std::vector<int>{0, 2, 5}));
  EXPECT_NEAR(MP_value_read(current_point, 1, "x"), 43, 0.2);
  EXPECT_NEAR(MP_value_read(current_point, 1, "y"), 38, 0.2);
  EXPECT_LT(MP_value_read(current_point, 1, "error"), 5);
  EXPECT_EQ(dirty_count, dirty + 1);
  EXPECT_EQ(reference_frame, 0);  // the first key
}

TEST_F(Correlate, TheReferenceIsTheNearestMarkedKeyOrTheEnd) {
  write_moving(12, 1, 0);
  struct Case {
    std::vector<int> valid;
    int forward, relative, frame, want;
  } cases[] = {
      {{0, 0, 0}, 1, 0, 6, 1},
      {{0, REFERENCE_KEY, 0}, 1, 0, 6, 4},
      {{0, REFERENCE_KEY, 0}, 1, 0, 3, 1},
      {{0, 0, 0}, 0, 0, 6, 10},
      {{0, REFERENCE_KEY, 0}, 0, 0, 3, 4},
      {{0, 0, 0}, 1, 1, 6, 5},
      {{0, 0, 0}, 0, 1, 6, 7},
      // A new key before every key of a forward call (after every key of a backward call)
      // has no reference key: frame 0.
      {{0, 0, 0}, 0, 0, 11, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame << " forward " << c.forward << " relative " << c.relative);
    current_point = add_point("p", {1, 4, 10}, {30, 33, 39}, {40, 40, 40}, c.valid);
    load(c.frame);
    s.correlate_relative = c.relative;
    capture([&] { correlate_point(c.forward, c.frame, &s); });
    EXPECT_EQ(reference_frame, c.want);
    MP_path_delete(track_head, current_point, 1);
  }
}

TEST_F(Correlate, AKeyThatIsItsOwnReferenceSucceedsAtOnce) {
  // No frame files at all: nothing is read.
  struct Case {
    std::vector<int> valid;
    int forward, frame;
  } cases[] = {{{0, 0}, 1, 3}, {{0, 0}, 0, 9}, {{0, REFERENCE_KEY}, 1, 9}};
  for (const Case &c : cases) {
    current_point = add_point("p", {3, 9}, {10, 20}, {10, 20}, c.valid);
    MP_value_write(current_point, c.frame == 3 ? 0 : 1, "error", 7);
    Output o = capture([&] { EXPECT_EQ(correlate_point(c.forward, c.frame, &s), 1); });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(MP_value_read(current_point, c.frame == 3 ? 0 : 1, "error"), 0);
    MP_path_delete(track_head, current_point, 1);
  }
}

TEST_F(Correlate, NewKeysGetTheirValidBits) {
  // Frames that do not exist: every search is rejected, which leaves the new key with the
  // predicted position and its bits.
  struct Case {
    std::vector<int> frames, valid;
    int frame;
    std::vector<int> want;
  } cases[] = {
      {{10, 20}, {INVALID_BEFORE, INVALID_AFTER}, 15, {INVALID_BEFORE, 0, INVALID_AFTER}},
      {{10, 20}, {INVALID_BEFORE | INVALID_AFTER, INVALID_BEFORE | REFERENCE_KEY}, 15, {INVALID_BEFORE, 0, REFERENCE_KEY}},
      {{10, 20}, {INVALID_BEFORE, INVALID_AFTER}, 25, {INVALID_BEFORE, 0, INVALID_AFTER}},
      {{10, 20}, {0, 0}, 25, {0, 0, 0}},
      {{10, 20}, {INVALID_BEFORE, 0}, 5, {INVALID_BEFORE, 0, 0}},
  };
  for (const Case &c : cases) {
    current_point = add_point("p", c.frames, {10, 20}, {50, 60}, c.valid);
    const float want_x = MP_eval(current_point, float(c.frame), "x");
    capture([&] { EXPECT_EQ(correlate_point(1, c.frame, &s), 0); });
    std::vector<int> bits;
    for (int i = 0; i < MP_num_points(current_point); i++) bits.push_back(point_key_valid(current_point, i));
    EXPECT_EQ(bits, c.want) << c.frame;
    int row = MP_get_key_index(current_point, c.frame);
    EXPECT_EQ(MP_value_read(current_point, row, "x"), want_x);
    EXPECT_EQ(MP_value_read(current_point, row, "error"), CORRELATION_NO_MATCH);
    MP_path_delete(track_head, current_point, 1);
  }
  // The first key of a point without keys is invalid on both sides.
  current_point = add_point("empty", {}, {}, {}, {});
  capture([&] { correlate_point(1, 4, &s); });
  EXPECT_EQ(point_key_valid(current_point, 0), NEW_POINT_VALID);
}

TEST_F(Correlate, ARejectedKeyKeepsItsPositionAndTakesTheError) {
  write_moving(3, 0, 0);
  // A different scene at frame 2.
  write_frame(noise(0, 0, 79, 79, 5).get(), 2);
  current_point = add_point("p", {0, 2}, {40, 40}, {40, 40}, {0, 0});
  MP_value_write(current_point, 1, "x", 41.25f);
  load(2);
  int dirty = dirty_count;
  capture([&] { EXPECT_EQ(correlate_point(1, 2, &s), 0); });
  EXPECT_EQ(MP_value_read(current_point, 1, "x"), 41.25f);
  EXPECT_GT(MP_value_read(current_point, 1, "error"), 20);
  EXPECT_EQ(dirty_count, dirty);
  // The same error under a larger maximum is accepted.
  s.maximum_average_difference = 1000;
  capture([&] { EXPECT_EQ(correlate_point(1, 2, &s), 1); });
  EXPECT_EQ(dirty_count, dirty + 1);
}

TEST_F(Correlate, MissingImagesRejectTheFrame) {
  write_moving(2, 1, 0);
  current_point = add_point("p", {0, 5}, {40, 40}, {40, 40}, {0, 0});
  // No current image.
  Output o = capture([&] { EXPECT_EQ(correlate_point(1, 1, &s), 0); });
  EXPECT_EQ(MP_value_read(current_point, 1, "error"), CORRELATION_NO_MATCH);
  // A reference frame that cannot be read is not cached.
  load(1);
  s.correlate_relative = 1;
  std::remove("f.0.rgb");
  forget_reference();
  o = capture([&] { EXPECT_EQ(correlate_point(1, 1, &s), 0); });
  EXPECT_EQ(o.out.rfind("cannot open f.0 (tried f. followed by 0.rgb, 0000.rgb, ", 0), 0u) << o.out;
  EXPECT_EQ(reference_image, nullptr);
  EXPECT_EQ(reference_frame, -1);
  // No current point.
  current_point = nullptr;
  EXPECT_EQ(correlate_point(1, 1, &s), 0);
}

TEST_F(Correlate, TheReferenceIsReadOncePerFrame) {
  write_moving(4, 1, 1);
  current_point = add_point("p", {0, 3}, {40, 40}, {40, 40}, {0, 0});
  Output o = capture([&] {
    load_frame(1);
    correlate_point(1, 1, &s);
    load_frame(2);
    correlate_point(1, 2, &s);
  });
  EXPECT_EQ(count_of(o.out, "reading f.0.rgb\n"), 1);
}

TEST_F(Correlate, SettingsOfAPointComeFromItsConstants) {
  current_point = add_point("p", {0}, {1}, {1}, {0});
  MP_constant_write(current_point, "MAD", 7.5f);
  MP_constant_write(current_point, "Tracking_type", 1);
  correlation_settings t = default_settings();
  correlation_settings_of_point(current_point, &t);
  EXPECT_EQ(t.maximum_average_difference, 7.5);
  EXPECT_EQ(t.tracking_type, TRACKING_DARK_MARKER);
  EXPECT_EQ(t.search_area_x, 10);
}

}  // namespace
