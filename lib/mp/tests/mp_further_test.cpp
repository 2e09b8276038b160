// Extrapolation, derivatives, default handles, x/y point insertion and value blends.
#include "mp_eval_test_util.h"
#include "mp.h"
#include "mp_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(MpEvalExtrapolate, ContinuesTheEndLines) {
  for (bool closed : {false, true}) {
    auto p = make_track("x", {0, 10, 20}, MP_PBLEND, closed);
    EXPECT_FLOAT_EQ(MP_eval_extrapolate(p.get(), 1.5f, "x"), 30);
    EXPECT_FLOAT_EQ(MP_eval_extrapolate(p.get(), -0.5f, "x"), -10);
    EXPECT_EQ(MP_eval_extrapolate(p.get(), 0.3f, "x"), MP_eval(p.get(), 0.3f, "x"));
  }
  auto timed = make_timed({0, 10}, {0, 5}, MP_LINEAR);
  EXPECT_FLOAT_EQ(MP_eval_extrapolate(timed.get(), 20, "x"), 10);
  EXPECT_FLOAT_EQ(MP_eval_extrapolate(timed.get(), -10, "x"), -5);
  EXPECT_FLOAT_EQ(MP_eval_extrapolate(timed.get(), 4, "x"), 2);

  // One point has no line to follow: its value holds everywhere.
  auto one = make_timed({10}, {7});
  for (float time : {-100.0f, 10.0f, 100.0f}) {
    EXPECT_EQ(MP_eval_extrapolate(one.get(), time, "x"), 7);
    EXPECT_EQ(MP_eval_extrapolate(one.get(), time, "t"), 10);
  }
}

TEST(MpEvalDerivative, SlopePerSegmentPosition) {
  auto p = make_track("x", {0, 10, 30}, MP_LINEAR);
  EXPECT_FLOAT_EQ(MP_eval_derivative(p.get(), 0.25f, "x"), 10);
  EXPECT_FLOAT_EQ(MP_eval_derivative(p.get(), 0.75f, "x"), 20);
  EXPECT_FLOAT_EQ(MP_eval_derivative(p.get(), 1, "x"), 20);
  EXPECT_FLOAT_EQ(MP_eval_derivative(p.get(), -1, "x"), 10);

  auto timed = make_timed({0, 10, 20}, {0, 10, 30}, MP_LINEAR);
  EXPECT_FLOAT_EQ(MP_eval_derivative(timed.get(), 15, "x"), 20);

  auto one = make_track("x", {3});
  EXPECT_EQ(MP_eval_derivative(one.get(), 0.5f, "x"), 0);
  auto b1 = make_track("x", {0, 1, 2, 3}, MP_BEZIER1);
  EXPECT_TRUE(std::isnan(MP_eval_derivative(b1.get(), 0.5f, "x")));
}

// The slope agrees with a central difference of MP_eval for every curve kind, including
// at the open ends, where the derivative reads just inside the path.
TEST(MpEvalDerivative, MatchesDifferencesOfTheCurve) {
  const std::vector<std::vector<float>> rows = {
      {0, -2, 3}, {4, 2, 6}, {3, 1, 5}, {9, 8, 10}, {12, 11, 15}, {10, 9, 12}};
  const int n = static_cast<int>(rows.size());
  for (int type : {MP_BSPLINE, MP_LINEAR, MP_PBLEND, MP_CUBIC, MP_BEZIER}) {
    for (bool closed : {false, true}) {
      auto p = build_path({"x", "x-", "x+"}, rows, type, closed);
      const int segments = closed ? n : n - 1;
      const float h = 1e-3f / segments;
      for (float u : {0.05f, 0.3f, 0.47f, 0.62f, 0.81f}) {
        const float diff = (MP_eval(p.get(), u + h, "x") - MP_eval(p.get(), u - h, "x")) /
                           (2 * h * segments);
        EXPECT_NEAR(MP_eval_derivative(p.get(), u, "x"), diff, 0.05f)
            << "type " << type << " closed " << closed << " u " << u;
      }
    }
  }
  // At u = 1 the derivative reads the last segment just before its end.
  auto line = make_track("x", {0, 4, 3, 9}, MP_CUBIC);
  EXPECT_FLOAT_EQ(MP_eval_derivative(line.get(), 1, "x"),
                  MP_eval_derivative(line.get(), 0.999999f, "x"));
}

TEST(MpEvalDerivative, FindsHandlesByExactNameFirstMatch) {
  // MP_eval takes the last of two "x+" tracks; the derivative the first.
  auto p = build_path({"x", "x-", "x+", "x+"}, {{0, -1, 2, 4}, {10, 7, 12, 13}}, MP_BEZIER);
  const float first[4] = {0, 2, 7, 10};
  EXPECT_FLOAT_EQ(MP_eval_derivative(p.get(), 0.4f, "x"), mp_bezier_deriv(0.4f, first));
}

TEST(MpDefaultBezierHandles, ThirdOfTheNeighbourSlope) {
  auto p = build_path({"x", "x-", "x+"}, {{0}, {10}, {30}}, MP_BEZIER);
  struct {
    bool closed;
    int index;
    float minus, plus;
  } cases[] = {
      {false, 1, 5, 15},                     // (30 - 0) / 2 = 15 each way / 3
      {false, 0, -10.0f / 3, 10.0f / 3},     // first point: slope to the next
      {false, 2, 30 - 20.0f / 3, 30 + 20.0f / 3},  // last point: slope from the previous
      {true, 0, 10.0f / 3, -10.0f / 3},      // closed: (10 - 30) / 2 around the ring
  };
  for (auto &c : cases) {
    p->closed = c.closed;
    MP_default_bezier_handles(p.get(), c.index, "x");
    EXPECT_FLOAT_EQ(p->points[c.index].values[1], c.minus) << c.index;
    EXPECT_FLOAT_EQ(p->points[c.index].values[2], c.plus) << c.index;
  }
  auto one = build_path({"x", "x-", "x+"}, {{4, 0, 0}});
  MP_default_bezier_handles(one.get(), 0, "x");
  EXPECT_EQ(one->points[0].values[1], 4);
  EXPECT_EQ(one->points[0].values[2], 4);

  // Faults change nothing.
  auto half = build_path({"x", "x-"}, {{1, 9}, {2, 9}});
  for (int index : {-1, 0, 2}) MP_default_bezier_handles(half.get(), index, "x");
  EXPECT_EQ(half->points[0].values[1], 9);
  EXPECT_EQ(stderr_of([&] { MP_default_bezier_handles(nullptr, 0, "x"); }),
            "mp ERROR: MP_default_bezier_handles called on NULL path\n");
}

// An x/y bezier shape with handles around each point.
path_ptr bezier_shape(bool closed) {
  return build_path({"x", "y", "x-", "x+", "y-", "y+"},
                   {{0, 0, -1, 2, 1, -2},
                    {10, 5, 7, 13, 3, 8},
                    {20, -5, 18, 21, -6, -3},
                    {25, 10, 23, 30, 9, 14}},
                   MP_BEZIER, closed);
}

TEST(MpInsertXyT, SplittingABezierKeepsTheShape) {
  for (bool closed : {false, true}) {
    auto p = bezier_shape(closed);
    const int n = 4, segments = closed ? 4 : 3;
    const int row = 1;
    const float f = 0.3f;
    std::vector<float> before_x, before_y;
    const float samples[] = {0.1f, 0.25f, 0.5f, 0.8f, 0.95f};
    for (float g : samples) {
      before_x.push_back(MP_eval(p.get(), (row + g) / segments, "x"));
      before_y.push_back(MP_eval(p.get(), (row + g) / segments, "y"));
    }
    ASSERT_EQ(MP_insert_xy_t(p.get(), (row + f) / segments), row + 1) << closed;
    ASSERT_EQ(p->num_points, n + 1);
    // The old segment is now two: [0, f) maps onto segment row, [f, 1) onto row + 1.
    for (size_t k = 0; k < std::size(samples); k++) {
      const float g = samples[k];
      const float s = g < f ? row + g / f : row + 1 + (g - f) / (1 - f);
      const float u = s / (segments + 1);
      EXPECT_NEAR(MP_eval(p.get(), u, "x"), before_x[k], 2e-4) << closed << " g " << g;
      EXPECT_NEAR(MP_eval(p.get(), u, "y"), before_y[k], 2e-4) << closed << " g " << g;
    }
  }
}

TEST(MpInsertXyT, ExistingPointsAreReturnedWithoutInserting) {
  auto p = bezier_shape(false);
  struct {
    float u;
    int want;
  } cases[] = {{0, 0}, {0.000005f, 0}, {1.0f / 3 + 0.000001f, 1}, {2.0f / 3 - 0.000001f, 2},
               {0.999995f, 3}, {1, 3}, {-4, 0}, {4, 3}};
  for (auto &c : cases) {
    EXPECT_EQ(MP_insert_xy_t(p.get(), c.u), c.want) << c.u;
    EXPECT_EQ(p->num_points, 4);
  }
}

TEST(MpInsertXyT, OtherTypesAndShapesWithoutHandles) {
  // A linear shape gets default handles around the new point.
  auto lin = bezier_shape(false);
  for (int i = 0; i < 4; i++) lin->points[i].type = MP_LINEAR;
  ASSERT_EQ(MP_insert_xy_t(lin.get(), 0.5f), 2);
  const float *mid = lin->points[2].values;
  EXPECT_FLOAT_EQ(mid[0], 15);
  EXPECT_FLOAT_EQ(mid[2], 15 - 5.0f / 3);   // slope (20 - 10) / 2 over the neighbours
  EXPECT_FLOAT_EQ(mid[3], 15 + 5.0f / 3);
  EXPECT_EQ(lin->points[1].values[3], 13);  // neighbours keep theirs

  auto bare = build_path({"x", "y"}, {{0, 0}, {10, 20}}, MP_LINEAR);
  ASSERT_EQ(MP_insert_xy_t(bare.get(), 0.25f), 1);
  EXPECT_FLOAT_EQ(bare->points[1].values[0], 2.5f);
  EXPECT_FLOAT_EQ(bare->points[1].values[1], 5);

  // By time on an open path: the new point is a key at that time.
  auto timed = build_path({"t", "x", "y"}, {{0, 0, 0}, {10, 10, 20}, {20, 0, 0}}, MP_LINEAR);
  ASSERT_EQ(MP_insert_xy_t(timed.get(), 5), 1);
  EXPECT_FLOAT_EQ(timed->points[1].values[0], 5);
  EXPECT_FLOAT_EQ(timed->points[1].values[1], 5);
  EXPECT_FLOAT_EQ(MP_eval(timed.get(), 15, "x"), 5);

  // A closed path takes the parameter as u for the position, whatever its "t" track says.
  auto ring = build_path({"t", "x", "y"}, {{0, 0, 0}, {10, 10, 0}, {20, 10, 10}, {30, 0, 10}},
                         MP_LINEAR, true);
  EXPECT_EQ(MP_insert_xy_t(ring.get(), 0.6f), 3);
  EXPECT_EQ(ring->num_points, 5);

  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_insert_xy_t(nullptr, 0.5f), 0); }),
            "mp ERROR: MP_insert_xy_t called on NULL path\n");
}

TEST(MpBlend, SpansAndEnds) {
  const float a = 1, b = 4, c = 2, d = 7, e = 5, f = 6;
  struct {
    float got, want;
  } cases[] = {
      {mp_blend3_linear(0, 10, 30, 0.75f), 20},
      {mp_blend4_pblend(a, b, c, d, 0.5f), (-a + 9 * b + 9 * c - d) / 16},
      {mp_blend2_bspline(a, b, 0.25f), 1.75f},
      {mp_blend2_pblend(a, b, -1), a},
      {mp_blend2_linear(a, b, 2), b},
      // The reflected ends make every kind start at the first value and end at the last.
      {mp_blend3_bspline(a, b, c, -1), a},
      {mp_blend4_bspline(a, b, c, d, 0), a},
      {mp_blend5_bspline(a, b, c, d, e, 2), e},
      {mp_blend5_pblend(a, b, c, d, e, 1), e},
      {mp_blend5_linear(a, b, c, d, e, 0.625f), (c + d) / 2},
      {mp_blend4_linear(a, b, c, d, 0.5f), (b + c) / 2},
      {mp_blend3_pblend(a, b, c, 0.5f), b},
      // Beyond t = 1 the extended blends follow the line through the last two values.
      {mp_blend5_bspline_extend(a, b, c, d, e, 1.5f), e + 0.5f * 4 * (e - d)},
      {mp_blend5_bspline_extend(a, b, c, d, e, 0.3f), mp_blend5_bspline(a, b, c, d, e, 0.3f)},
      {mp_blend6_bspline_extend(a, b, c, d, e, f, 1.25f), f + 0.25f * 5 * (f - e)},
      {mp_blend6_bspline_extend(a, b, c, d, e, f, 0.999999f), f},
      {mp_blend6_bspline_extend(a, b, c, d, e, f, 0.4f), (b + 4 * c + d) / 6},
  };
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_NEAR(cases[i].got, cases[i].want, 1e-4) << "case " << i;
}

}  // namespace
