/*
 * Tests for the integer and float bounding boxes and the byte-swap helpers. For boxes they cover
 * the empty state, growing from the first point, inclusive containment, and NaN handling, where
 * each bound is tested on its own so a NaN coordinate never changes a box or counts as inside. The
 * byte-swap tests check in-place reversal, the returned pointer, and that swapping twice restores
 * the value.
 */
#include "mx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A NaN fails every ordered comparison, which these tests use to check how each bound is tested.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// After the empty state, the first extend must set both corners to the point. Later points only
// widen the box.
TEST(IntBoxes, EmptyBoxTakesTheFirstPoint) {
  MX_box_i b;
  MX_box_empty_i(&b);
  EXPECT_EQ(MX_box_is_empty_i(&b), 1);
  MX_box_extend_i(&b, 5, 7);
  EXPECT_EQ(b.x0, 5);
  EXPECT_EQ(b.y0, 7);
  EXPECT_EQ(b.x1, 5);
  EXPECT_EQ(b.y1, 7);
  EXPECT_EQ(MX_box_is_empty_i(&b), 0);
  MX_box_extend_i(&b, -2, 9);
  MX_box_extend_i(&b, 8, -1);
  EXPECT_EQ(b.x0, -2);
  EXPECT_EQ(b.y0, -1);
  EXPECT_EQ(b.x1, 8);
  EXPECT_EQ(b.y1, 9);

  MX_box_l l;
  MX_box_empty_l(&l);
  EXPECT_EQ(MX_box_is_empty_l(&l), 1);
  // Near the int32 extremes the first point must still be taken as is and not compared against
  // some sentinel value.
  MX_box_extend_l(&l, -2147483647, 2147483647);
  EXPECT_EQ(l.x0, -2147483647);
  EXPECT_EQ(l.x1, -2147483647);
  EXPECT_EQ(l.y0, 2147483647);
  EXPECT_EQ(l.y1, 2147483647);
  EXPECT_EQ(MX_box_is_empty_l(&l), 0);
}

// Points on any edge count as inside, and one unit past an edge counts as outside, for all three
// integer widths.
TEST(IntBoxes, ContainsIsInclusive) {
  struct Case {
    int32_t x, y;
    int in;
  } cases[] = {
      {0, 0, 1}, {10, 20, 1}, {5, 5, 1}, {11, 5, 0}, {-1, 5, 0}, {5, 21, 0}, {5, -1, 0},
  };
  const MX_box_i bi = {0, 0, 10, 20};
  const MX_box_l bl = {0, 0, 10, 20};
  const MX_box_s bs = {0, 0, 10, 20};
  for (const Case &c : cases) {
    const int32_t p[2] = {c.x, c.y};
    // Every case value fits in int16_t, so the cast is exact.
    const int16_t s[2] = {(int16_t)c.x, (int16_t)c.y};
    EXPECT_EQ(MX_box_contains_i(&bi, p), c.in) << c.x << "," << c.y;
    EXPECT_EQ(MX_box_contains_l(&bl, p), c.in) << c.x << "," << c.y;
    EXPECT_EQ(MX_box_contains_s(&bs, s), c.in) << c.x << "," << c.y;
  }
}

TEST(FloatBoxes, ExtendTestsEachBoundIndependently) {
  MX_box2 b2;
  MX_box_empty2(&b2);
  // The float empty state uses ±1e38 sentinels, so min starts above max and any real point
  // replaces both bounds.
  EXPECT_EQ(b2.xmin, 1e38f);
  EXPECT_EQ(b2.ymax, -1e38f);
  const float p[2] = {1.5f, -2};
  MX_box_extend2(&b2, p);
  EXPECT_EQ(b2.xmin, 1.5f);
  EXPECT_EQ(b2.xmax, 1.5f);
  EXPECT_EQ(b2.ymin, -2.0f);
  EXPECT_EQ(b2.ymax, -2.0f);
  MX_box_extend2_xy(&b2, -1, 3);
  EXPECT_EQ(b2.xmin, -1.0f);
  EXPECT_EQ(b2.xmax, 1.5f);
  EXPECT_EQ(b2.ymax, 3.0f);

  MX_box3 b3;
  MX_box_empty3(&b3);
  const float q[3] = {1, 2, 3}, r[3] = {-1, 5, 0};
  MX_box_extend3(&b3, q);
  const float want1[6] = {1, 2, 3, 1, 2, 3};
  // Reads the box as six contiguous floats, ordered xmin, ymin, zmin, xmax, ymax, zmax, as the
  // expected arrays show.
  const float *got = &b3.xmin;
  for (int i = 0; i < 6; i++) EXPECT_EQ(got[i], want1[i]);
  MX_box_extend3(&b3, r);
  const float want2[6] = {-1, 2, 0, 1, 5, 3};
  for (int i = 0; i < 6; i++) EXPECT_EQ(got[i], want2[i]);
  // Each NaN coordinate fails both its min and its max comparison, so all six bounds stay as they
  // were.
  const float nan3[3] = {kNaN, kNaN, kNaN};
  MX_box_extend3(&b3, nan3);
  for (int i = 0; i < 6; i++) EXPECT_EQ(got[i], want2[i]);
}

// The 2D test ignores the third component, so {5, 5, 30.01} and {5, 5, NaN} are inside b2 but
// outside b3.
TEST(FloatBoxes, ContainsIsInclusiveAndNaNIsOutside) {
  const MX_box2 b2 = {0, 0, 10, 20};
  const MX_box3 b3 = {0, 0, 0, 10, 20, 30};
  struct Case {
    float p[3];
    int in2, in3;
  } cases[] = {
      {{0, 0, 0}, 1, 1},       {{10, 20, 30}, 1, 1},   {{10.001f, 5, 5}, 0, 0},
      {{5, -0.001f, 5}, 0, 0}, {{5, 5, 30.01f}, 1, 0}, {{kNaN, 5, 5}, 0, 0},
      {{5, kNaN, 5}, 0, 0},    {{5, 5, kNaN}, 1, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(MX_box_contains2(&b2, c.p), c.in2) << c.p[0] << "," << c.p[1] << "," << c.p[2];
    EXPECT_EQ(MX_box_contains3(&b3, c.p), c.in3) << c.p[0] << "," << c.p[1] << "," << c.p[2];
  }
  // With min above max, no point, including the origin, can be inside an empty box.
  MX_box2 empty;
  MX_box_empty2(&empty);
  const float origin[2] = {0, 0};
  EXPECT_EQ(MX_box_contains2(&empty, origin), 0);
}

TEST(ByteSwaps, ReverseInPlaceAndReturnThePointer) {
  unsigned char s[2] = {1, 2};
  EXPECT_EQ(MX_swap_short(s), (void *)s);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], 1);
  // The long and float swaps share the 4-byte reversal, so all three get the same check.
  void *(*swaps[])(void *) = {MX_swap_int, MX_swap_long, MX_swap_float};
  for (auto swap : swaps) {
    unsigned char w[4] = {1, 2, 3, 4};
    EXPECT_EQ(swap(w), (void *)w);
    EXPECT_EQ(w[0], 4);
    EXPECT_EQ(w[1], 3);
    EXPECT_EQ(w[2], 2);
    EXPECT_EQ(w[3], 1);
  }
  float f = 1.0f;
  // Swapping twice must give back the original bits.
  MX_swap_float(MX_swap_float(&f));
  EXPECT_EQ(f, 1.0f);
}

}  // namespace
