// Time inversion: from a time to the parameter u of a path with a rising "t" track.
#include "mp_eval_test_util.h"
#include "mp.h"
#include "mp_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MpGetTime, ListedExamples) {
  struct {
    int type;
    std::vector<float> t;
    float time, want;
  } cases[] = {
      {MP_LINEAR, {10, 20, 30}, 25, 0.75f},
      {MP_LINEAR, {10, 20, 30}, 10, 0},
      {MP_LINEAR, {10, 20, 30}, -4, 0},
      {MP_LINEAR, {10, 20, 30}, 30, 1},
      {MP_LINEAR, {10, 20, 30}, 99, 1},
      // Evenly spaced keys make the Hermite solve exact (all limited tangents are 1).
      {MP_PBLEND, {0, 1, 2, 3}, 1.5f, 0.5f},
      {MP_CUBIC, {0, 1, 2, 3}, 1.5f, 0.5f},
      // The B-spline knot at point 1 is 60 x 0.166666666, a hair below 10.
      {MP_BSPLINE, {0, 10, 20, 30}, 10, 1.0f / 3},
      // One bezier piece: r = 0.5 of the piece is 1.5 segments.
      {MP_BEZIER1, {0, 1, 2, 3}, 1.5f, 0.5f},
      {MP_LINEAR, {7}, 100, 0},
  };
  for (auto &c : cases) {
    auto p = make_timed(c.t, {}, c.type);
    EXPECT_FLOAT_EQ(MP_get_time(p.get(), c.time), c.want) << c.type << " time " << c.time;
    EXPECT_FLOAT_EQ(MP_get_time_index(p.get(), c.time, 0), c.want);
  }
}

TEST(MpGetTime, CurvedSegmentsSnapWithinTheTolerance) {
  // Less than 0.00001 from a segment end gives exactly that end.
  for (int type : {MP_BSPLINE, MP_PBLEND, MP_CUBIC, MP_BEZIER}) {
    auto p = make_timed({0, 10, 20, 30}, {}, type);
    EXPECT_EQ(MP_get_time(p.get(), 10.000004f), 1.0f / 3) << type;
    EXPECT_EQ(MP_get_time(p.get(), 19.999996f), 2.0f / 3) << type;
  }
  auto b = make_timed({0, 1, 2, 3}, {}, MP_BEZIER1);
  EXPECT_EQ(MP_get_time(b.get(), 0.000004f), 0);
  EXPECT_EQ(MP_get_time(b.get(), 2.999996f), 1);
}

// Evaluating the "t" track at a time gives that time back for every type.
TEST(MpGetTime, EvaluatingTheTimeTrackReturnsTheTime) {
  const std::vector<float> t = {0, 4, 10, 13, 20, 26, 35};
  for (int type : {MP_BSPLINE, MP_LINEAR, MP_PBLEND, MP_CUBIC, MP_BEZIER, MP_BEZIER1}) {
    auto p = make_timed(t, {}, type);
    for (float time = -5; time <= 40; time += 0.37f) {
      const float want = std::min(std::max(time, t.front()), t.back());
      EXPECT_NEAR(MP_eval(p.get(), time, "t"), want, 1e-3) << type << " time " << time;
    }
  }
}

TEST(MpGetTime, UnknownTypeBytesInvertLikeCubic) {
  const std::vector<float> t = {0, 3, 10, 12, 30};
  auto cubic = make_timed(t, {}, MP_CUBIC);
  for (int type : {0, 9, -3}) {
    auto odd = make_timed(t, {}, type);
    for (float time = 0.5f; time < 30; time += 1.3f)
      EXPECT_EQ(MP_get_time(odd.get(), time), MP_get_time(cubic.get(), time)) << type;
  }
}

TEST(MpGetTime, GuardCases) {
  auto p = make_timed({0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, MP_LINEAR);
  EXPECT_EQ(MP_get_time(p.get(), kNaN), 0);  // NaN is before the start
  EXPECT_EQ(MP_eval(p.get(), kNaN, "x"), 5);
  EXPECT_EQ(MP_get_time_index(p.get(), 2.5f, -1), 0);
  EXPECT_EQ(MP_get_time_index(p.get(), 2.5f, 2), 0);
  auto no_t = make_track("x", {1, 2, 3});
  EXPECT_EQ(MP_get_time(no_t.get(), 1.5f), 0);
  auto empty = make_timed({}, {});
  EXPECT_EQ(MP_get_time(empty.get(), 1.5f), 0);

  // A bezier piece that would need points past the last one gives 0.
  auto b = make_timed({0, 1, 2, 3, 4}, {}, MP_BEZIER1);
  EXPECT_EQ(MP_get_time(b.get(), 3.5f), 0);
  EXPECT_FLOAT_EQ(MP_get_time(b.get(), 1.5f), 1.5f / 4);

  // Keys that fall back: whatever u comes out lies in [0, 1].
  for (int type : {MP_BSPLINE, MP_LINEAR, MP_PBLEND, MP_CUBIC, MP_BEZIER1}) {
    auto down = make_timed({0, 10, 5, 5, 2, 20, 1, 30}, {}, type);
    for (float time = 0.25f; time < 30; time += 0.5f) {
      float u = MP_get_time(down.get(), time);
      EXPECT_TRUE(u >= 0 && u <= 1) << type << " time " << time << " u " << u;
    }
  }

  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_get_time(nullptr, 1), 0); }),
            "mp ERROR MP_get_time called on NULL path\n");
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_get_time_index(nullptr, 1, 0), 0); }),
            "mp ERROR MP_get_time called on NULL path\n");
}

TEST(MpSolvers, NewtonStepsStayInsideTheSegment) {
  // Controls that do not rise: unguarded Newton steps leave [0, 1] from these, and from the
  // first two never come back.
  struct {
    float (*solve)(float, const float *);
    float x;
    float p[4];
    float top;
  } cases[] = {
      {mp_solve_bspline, 128, {1, 3, 755, -967}, 1},
      {mp_solve_bspline, 156, {-93, -938, 666, -790}, 1},
      {mp_solve_bspline, 219, {761, -367, 219, 805}, 1},
      {mp_solve_bspline, 318, {69, 69, 252, 831}, 1},
      {mp_solve_bezier, 779, {182, 182, -561, 783}, 3},
      {mp_solve_bezier, -832, {-836, 358, 73, 742}, 3},
      {mp_solve_cubic, 5, {0, 1, 10, 90}, 1},
  };
  for (auto &c : cases) {
    float r = c.solve(c.x, c.p);
    EXPECT_TRUE(r >= 0 && r <= c.top) << c.x << " gives " << r;
  }
  // (r - 61/128)^3 shifted so that the first Newton step from 15/32 lands exactly on the
  // flat point 61/128, where the next step would divide by zero.
  const float flat[4] = {0, 476288, -46848, 527744};
  EXPECT_EQ(mp_solve_bezier(226983, flat), 3 * 61.0f / 128);
}

}  // namespace
