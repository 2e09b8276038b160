// Track evaluation over the six point types.
#include "mp_eval_test_util.h"
#include "mp.h"
#include "mp_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MpTangent, LimitsOvershootAndPinsFallingData) {
  struct {
    float a, b, c, want;
  } cases[] = {
      {0, 1, 2, 1},      // straight line: the plain central slope
      {0, 1, 10, 2},     // steep rise after b: limited to twice the rise before it
      {0, 9, 10, 2},     // steep rise before b: limited to twice the rise after it
      {10, 9, 0, -18},   // falling data is not mirrored: the limiter runs away
  };
  for (auto &c : cases) EXPECT_FLOAT_EQ(mp_tangent(c.a, c.b, c.c), c.want) << c.a << c.b << c.c;
}

TEST(MpEval, ListedExamples) {
  auto two = make_track("x", {0, 10}, MP_BSPLINE);
  EXPECT_FLOAT_EQ(MP_eval(two.get(), 0.5f, "x"), 5);
  EXPECT_FLOAT_EQ(MP_eval(two.get(), 0, "x"), 0);
  EXPECT_FLOAT_EQ(MP_eval(two.get(), 1, "x"), 10);
  EXPECT_FLOAT_EQ(MP_eval(two.get(), -3, "x"), 0);
  EXPECT_FLOAT_EQ(MP_eval(two.get(), 7, "x"), 10);

  // B-splines approximate their inner points, parabolic blends pass through them.
  auto zigzag = make_track("x", {0, 10, 0, 10}, MP_BSPLINE);
  EXPECT_NEAR(MP_eval(zigzag.get(), 1.0f / 3, "x"), 40.0f / 6, 1e-5);
  zigzag->points[0].type = zigzag->points[1].type = zigzag->points[2].type = MP_PBLEND;
  EXPECT_FLOAT_EQ(MP_eval(zigzag.get(), 1.0f / 3, "x"), 10);

  // Linear in time through the "t" track.
  auto timed = make_timed({10, 20, 30}, {1, 2, 3}, MP_LINEAR);
  EXPECT_FLOAT_EQ(MP_eval(timed.get(), 25, "x"), 2.5f);
  EXPECT_FLOAT_EQ(MP_eval(timed.get(), 5, "x"), 1);
  EXPECT_FLOAT_EQ(MP_eval(timed.get(), 31, "x"), 3);

  auto one = make_track("x", {42}, MP_LINEAR);
  for (float u : {-1.0f, 0.0f, 0.5f, 9.0f, kNaN}) EXPECT_EQ(MP_eval(one.get(), u, "x"), 42);
  EXPECT_EQ(MP_eval_int(timed.get(), 24, "x"), 2);  // 2.4
  EXPECT_EQ(MP_eval_int(timed.get(), 25, "x"), 3);  // 2.5 rounds up
}

TEST(MpEval, ClosedPathWrapsThroughTheFirstPoint) {
  auto p = make_track("x", {0, 10, 20, 30}, MP_LINEAR, true);
  EXPECT_FLOAT_EQ(MP_eval(p.get(), 0.875f, "x"), 15);  // segment 3, from 30 back to 0
  EXPECT_FLOAT_EQ(MP_eval(p.get(), 0.125f, "x"), 5);
  for (float u : {0.1f, 0.3f, 0.6f, 0.95f}) {
    EXPECT_NEAR(MP_eval(p.get(), u + 1, "x"), MP_eval(p.get(), u, "x"), 1e-4);
    EXPECT_NEAR(MP_eval(p.get(), u - 2, "x"), MP_eval(p.get(), u, "x"), 1e-4);
  }
  // On a closed path every neighbour is taken around the ring.
  p->points[3].type = MP_PBLEND;
  const float ring[4] = {20, 30, 0, 10};
  EXPECT_FLOAT_EQ(MP_eval(p.get(), 0.875f, "x"), mp_pblend(0.5f, ring));
  // A break at point 0 ends the ring there, on both sides.
  p->points[0].brk = 1;
  p->points[0].type = MP_PBLEND;
  const float before_break[4] = {20, 30, 0, -30};
  const float after_break[4] = {-10, 0, 10, 20};
  EXPECT_FLOAT_EQ(MP_eval(p.get(), 0.875f, "x"), mp_pblend(0.5f, before_break));
  EXPECT_FLOAT_EQ(MP_eval(p.get(), 0.125f, "x"), mp_pblend(0.5f, after_break));
}

TEST(MpEval, ClosedPathWithTimeTrackKeepsItsOwnMapping) {
  // The inversion maps times onto the open path's u, which the closed path then spreads
  // over n segments instead of n - 1: time 15 lands on point 2, the last time wraps to the
  // first point. Stored closed shapes with a time track were drawn this way.
  auto p = make_timed({0, 10, 20, 30}, {0, 10, 20, 30}, MP_LINEAR);
  p->closed = 1;
  EXPECT_FLOAT_EQ(MP_eval(p.get(), 15, "x"), 20);
  EXPECT_FLOAT_EQ(MP_eval(p.get(), 7.5f, "x"), 10);
  EXPECT_FLOAT_EQ(MP_eval(p.get(), 30, "x"), 0);
  EXPECT_FLOAT_EQ(MP_eval(p.get(), 99, "x"), 0);
}

TEST(MpEval, ClosedPathParameterJustBelowZeroStaysInRange) {
  // -1e-9 - floor(-1e-9) rounds to 1.0f: that must fold to the start, not index point n.
  auto p = make_track("x", {5, 10, 20, 40}, MP_PBLEND, true);
  const float start = MP_eval(p.get(), 0, "x");
  for (float u : {-1e-9f, -1e-12f, 1.0f, 3.0f, kNaN, std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(MP_eval(p.get(), u, "x"), start) << u;
    EXPECT_EQ(MP_eval_derivative(p.get(), u, "x"), MP_eval_derivative(p.get(), 0, "x")) << u;
  }
  auto open = make_track("x", {5, 10, 20, 40}, MP_PBLEND);
  EXPECT_EQ(MP_eval(open.get(), kNaN, "x"), 5);
}

TEST(MpEval, BreaksReflectTheOuterControls) {
  const std::vector<float> v = {0, 4, 10, 11, 30};
  auto p = make_track("x", v, MP_PBLEND);
  p->points[2].brk = 1;
  const int n = 5;
  const float end_of_1[4] = {v[0], v[1], v[2], 2 * v[2] - v[1]};
  const float start_of_2[4] = {2 * v[2] - v[3], v[2], v[3], v[4]};
  for (float f : {0.25f, 0.5f, 0.75f}) {
    EXPECT_FLOAT_EQ(MP_eval(p.get(), open_u(n, 1, f), "x"), mp_pblend(f, end_of_1));
    EXPECT_FLOAT_EQ(MP_eval(p.get(), open_u(n, 2, f), "x"), mp_pblend(f, start_of_2));
  }
  // Types 1, 3 and 4 all pass through the interval's end points.
  for (int type : {MP_BSPLINE, MP_PBLEND, MP_CUBIC}) {
    for (int i = 0; i < n; i++) p->points[i].type = static_cast<int8_t>(type);
    EXPECT_NEAR(MP_eval(p.get(), open_u(n, 2, 0), "x"), v[2], 1e-5) << type;
    EXPECT_NEAR(MP_eval(p.get(), open_u(n, 1, 0.99999f), "x"), v[2], 1e-3) << type;
  }
}

TEST(MpEval, BezierTakesHandlesOrHandsOverToTheNextType) {
  // Columns: x, x-, x+; a type-5 segment uses x+ of its start and x- of its end.
  auto p = build_path({"x", "x-", "x+"}, {{0, -1, 2}, {10, 7, 12}, {20, 18, 22}}, MP_BEZIER);
  const float handles[4] = {0, 2, 7, 10};
  EXPECT_FLOAT_EQ(MP_eval(p.get(), open_u(3, 0, 0.3f), "x"), mp_bezier(0.3f, handles));

  // A later duplicate of a handle track is the one used.
  auto dup = build_path({"x", "x-", "x+", "x+"}, {{0, -1, 2, 4}, {10, 7, 12, 13}}, MP_BEZIER);
  const float last_match[4] = {0, 4, 7, 10};
  EXPECT_FLOAT_EQ(MP_eval(dup.get(), 0.3f, "x"), mp_bezier(0.3f, last_match));

  // The next point is not type 5: the segment is evaluated as that point's type.
  p->points[1].type = MP_BSPLINE;
  const float spline[4] = {-10, 0, 10, 20};
  EXPECT_FLOAT_EQ(MP_eval(p.get(), open_u(3, 0, 0.3f), "x"), mp_bspline(0.3f, spline));

  // Without handle tracks two type-5 points blend parabolically.
  auto bare = make_track("x", {0, 3, 10, 11}, MP_BEZIER);
  const float pb[4] = {0, 3, 10, 11};
  EXPECT_FLOAT_EQ(MP_eval(bare.get(), open_u(4, 1, 0.4f), "x"), mp_pblend(0.4f, pb));
}

TEST(MpEval, TypeBytesOutsideTheSixKindsGiveZero) {
  // Type bytes come straight from files; none of them may select a curve.
  for (int type : {0, 7, -1, 127, -128}) {
    auto p = make_track("x", {1, 2, 3, 4}, type);
    EXPECT_EQ(MP_eval(p.get(), 0.5f, "x"), 0) << type;
    EXPECT_TRUE(std::isnan(MP_eval_derivative(p.get(), 0.5f, "x"))) << type;
    // Handed over by a type-5 point, too.
    p->points[1].type = MP_BEZIER;
    EXPECT_EQ(MP_eval(p.get(), open_u(4, 1, 0.5f), "x"), 0) << type;
  }
}

TEST(MpEval, Bezier1PiecesSpanThreeSegments) {
  const std::vector<float> v = {0, 9, 3, 12, 20, 1, 7};
  auto p = make_track("x", v, MP_BEZIER1);
  EXPECT_FLOAT_EQ(MP_eval(p.get(), 0.5f, "x"), v[3]);
  const float first[4] = {v[0], v[1], v[2], v[3]};
  EXPECT_FLOAT_EQ(MP_eval(p.get(), 0.25f, "x"), mp_bezier(0.5f, first));
  const float second[4] = {v[3], v[4], v[5], v[6]};
  EXPECT_NEAR(MP_eval(p.get(), open_u(7, 5, 0.5f), "x"), mp_bezier(2.5f / 3, second), 1e-5);

  int begin, end;
  mp_find_interval(p.get(), 0.25f, &begin, &end);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(end, 6);

  // A break at point 3 makes two intervals of one piece each.
  p->points[3].brk = 1;
  mp_find_interval(p.get(), 0.75f, &begin, &end);
  EXPECT_EQ(begin, 3);
  EXPECT_EQ(end, 6);
  EXPECT_FLOAT_EQ(MP_eval(p.get(), open_u(7, 5, 0.5f), "x"), mp_bezier(2.5f / 3, second));

  auto six = make_track("x", {0, 1, 2, 3, 4, 5}, MP_BEZIER1);
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_eval(six.get(), 0.5f, "x"), 0); }),
            "Bad number of points in MP_BEZIER1 interval, begin = 0, end = 5\n");
}

TEST(MpEval, Bezier1PieceThatDoesNotFitGivesZero) {
  // The wrap segment of a closed path starts a piece at the last point.
  auto closed = make_track("x", {1, 2, 3, 4}, MP_BEZIER1, true);
  EXPECT_EQ(MP_eval(closed.get(), 0.9f, "x"), 0);
  EXPECT_FLOAT_EQ(MP_eval(closed.get(), 0.0f, "x"), 1);

  // A "t" track that falls back finds, by time, an interval that lies after the segment.
  auto p = make_timed({-3, 12, 14, 3, 3, 14}, {1, 2, 3, 4, 5, 6}, MP_BEZIER1);
  p->points[0].brk = p->points[1].brk = p->points[3].brk = p->points[4].brk = 1;
  int begin, end;
  mp_find_interval(p.get(), 6, &begin, &end);
  EXPECT_EQ(begin, 4);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(std::floor(5 * MP_get_time(p.get(), 6)), 3);  // segment 3: piece from point 4
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_eval(p.get(), 6, "x"), 0); }), "");
}

TEST(MpEval, ReportsWhyAPathCannotBeEvaluated) {
  auto p = make_track("x", {1, 2}, MP_LINEAR);
  auto empty = make_track("x", {}, MP_LINEAR);
  struct {
    const MP_path *path;
    const char *track;
    const char *message;
  } cases[] = {
      {nullptr, "x", "mp ERROR: MP_eval of NULL path\n"},
      {p.get(), "y", "mp ERROR: no track 'y' in 'test'\n"},
      {p.get(), "x+", "mp ERROR: no track 'x+' in 'test'\n"},
      {empty.get(), "x", "mp ERROR: no points in path 'test'\n"},
  };
  for (auto &c : cases) {
    for (auto fn : {MP_eval, MP_eval_derivative, MP_eval_extrapolate}) {
      EXPECT_EQ(stderr_of([&] { EXPECT_EQ(fn(c.path, 0.5f, c.track), 0); }),
                c.message);
    }
  }
}

// Every interpolating type reproduces a rising straight line along the whole path.
TEST(MpEvalFamilies, LinearDataIsReproducedByEveryType) {
  const int n = 7;
  std::vector<float> v;
  for (int i = 0; i < n; i++) v.push_back(3 + 2.0f * i);
  for (int type : {MP_BSPLINE, MP_LINEAR, MP_PBLEND, MP_CUBIC, MP_BEZIER, MP_BEZIER1}) {
    auto p = make_track("x", v, type);
    for (int k = 0; k <= 60; k++) {
      float u = k / 60.0f;
      EXPECT_NEAR(MP_eval(p.get(), u, "x"), 3 + 2 * (n - 1) * u, 2e-5) << type << " u=" << u;
    }
  }
  // With default handles a bezier path is a line too.
  auto b = build_path({"x", "x-", "x+"}, {{0}, {2}, {4}, {6}}, MP_BEZIER);
  for (int i = 0; i < 4; i++) MP_default_bezier_handles(b.get(), i, "x");
  for (float u : {0.1f, 0.45f, 0.8f}) EXPECT_NEAR(MP_eval(b.get(), u, "x"), 6 * u, 1e-5);
}

// For values i^2 the B-spline runs 1/3 above the parabola and the parabolic blend on it,
// away from the reflected ends.
TEST(MpEvalFamilies, SquaresGiveClosedForms) {
  const int n = 8;
  std::vector<float> v;
  for (int i = 0; i < n; i++) v.push_back(float(i * i));
  auto bs = make_track("x", v, MP_BSPLINE);
  auto pb = make_track("x", v, MP_PBLEND);
  for (int seg = 1; seg <= n - 3; seg++) {
    for (float f : {0.0f, 0.2f, 0.5f, 0.9f}) {
      const float s = seg + f;
      const float u = open_u(n, seg, f);
      EXPECT_NEAR(MP_eval(bs.get(), u, "x"), s * s + 1.0f / 3, 2e-4) << s;
      EXPECT_NEAR(MP_eval(pb.get(), u, "x"), s * s, 2e-4) << s;
    }
  }
}

}  // namespace
