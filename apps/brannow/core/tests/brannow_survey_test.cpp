#include "brannow_survey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brannow_solver_test_util.h"

namespace {

using brannow_test::capture;
using brannow_test::count_of;
using solver_test::ObjectPose;
using solver_test::Pose;

const survey_settings kAll = {1, 40};

class Survey : public solver_test::Scene {
 protected:
  // A camera moving sideways and turning, keyed at frames 1 .. 12.
  static Pose camera(int f) { return {-6.0f + f, 1.0f + 0.2f * f, 25.0f - 0.5f * f, -3.0f, -12.0f + 2.0f * f, 1.0f, 50.0f}; }

  void SetUp() override {
    Scene::SetUp();
    use_camera(camera);
  }

  // Keys the camera path at frames 1 .. 12 from cam; later points are tracked through it.
  void use_camera(Pose (*cam)(int)) {
    camera_of_ = cam;
    for (int f = 1; f <= 12; f++) camera_key(f, cam(f));
  }

  // A point at truth, tracked at frames 1 .. 12, starting its survey at start.
  MP_path *surveyed(const std::vector<float> &truth, const std::vector<float> &start, int constraint) {
    MP_path *p = add_point("s" + std::to_string(MP_num_paths(track_head)), truth);
    for (int f = 1; f <= 12; f++) observe(p, f, camera_of_(f));
    position(p, start);
    MP_constant_write(p, "constraint", float(constraint));
    MP_constant_write(p, "survey_min", 1);
    MP_constant_write(p, "survey_max", 12);
    MP_constant_write(p, "survey_step", 1);
    current_point = p;
    return p;
  }

  static void position(MP_path *p, const std::vector<float> &xyz) {
    MP_constant_write(p, "x position", xyz[0]);
    MP_constant_write(p, "y position", xyz[1]);
    MP_constant_write(p, "z position", xyz[2]);
  }

  static std::vector<float> position_of(const MP_path *p) {
    return {MP_constant_read(p, "x position"), MP_constant_read(p, "y position"), MP_constant_read(p, "z position")};
  }

  static void vectors(MP_path *p, const std::vector<float> &a, const std::vector<float> &b) {
    const char *names[6] = {"p_x1", "p_y1", "p_z1", "p_x2", "p_y2", "p_z2"};
    for (int i = 0; i < 3; i++) {
      MP_constant_write(p, names[i], a[i]);
      MP_constant_write(p, names[3 + i], b[i]);
    }
  }

  static void expect_near(const std::vector<float> &got, const std::vector<float> &want, float tol) {
    for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], tol) << "axis " << i;
  }

  int survey(const survey_settings &s = kAll) {
    int result = 0;
    last_ = capture([&] { result = survey_point(s); });
    return result;
  }

  brannow_test::Output last_;
  Pose (*camera_of_)(int) = camera;
  const std::vector<float> truth_ = {1.5f, -2.0f, 0.5f};
};

TEST_F(Survey, FreePointIsTriangulated) {
  MP_path *p = surveyed(truth_, {0, 0, 0}, UNCONSTRAINED);
  EXPECT_EQ(survey(), SURVEY_WRITTEN);
  expect_near(position_of(p), truth_, 1e-3f);
  EXPECT_EQ(last_.err, "");
}

// The first camera at the origin, the others moving off it and turning a little: a start at
// (0, 0, 0) lies on the first camera, one at z = 2 behind them all.
Pose from_origin(int f) {
  const float t = float(f - 1);
  return {0.6f * t, 0.15f * t, -0.4f * t, 0.3f * t, -1.5f * t, 0.2f * t, 50.0f};
}

// Point i of a cloud 13 to 31 units in front of those cameras.
std::vector<float> cloud(int i) {
  const float a = float(i) * 2.3999632f;
  return {7.0f * std::sin(a), 4.0f * std::cos(a * 1.7f), -22.0f + 9.0f * std::sin(a * 0.61f)};
}

TEST_F(Survey, FreePointsStartedOnOrBehindACameraAreFound) {
  use_camera(from_origin);
  for (const auto &start : {std::vector<float>{0, 0, 0}, std::vector<float>{0, 0, 2}}) {
    for (int i = 0; i < 38; i++) {
      SCOPED_TRACE("point " + std::to_string(i) + " from z " + std::to_string(start[2]));
      MP_path *p = surveyed(cloud(i), start, UNCONSTRAINED);
      EXPECT_EQ(survey(), SURVEY_WRITTEN) << last_.err;
      expect_near(position_of(p), cloud(i), 0.01f);
    }
  }
}

// The position with the least squared pixel distance to p's tracks at frames 1 .. 12, by
// Gauss-Newton in double from x: the cameras' matrices as the tracker builds them, the
// projection and the window-to-pixel map written out here.
std::vector<double> least_squares(const MP_path *p, Pose (*cam)(int), std::vector<double> x) {
  const int32_t *vp = full_frame_info.viewport;
  const float *win = full_frame_info.window;
  const double a[2] = {double(vp[2] - vp[0]) / (win[2] - win[0]), double(vp[3] - vp[1]) / (win[3] - win[1])};
  const double b[2] = {vp[0] - win[0] * a[0], vp[1] - win[1] * a[1]};
  for (int iteration = 0; iteration < 30; iteration++) {
    double N[3][3] = {}, g[3] = {};
    for (int f = 1; f <= 12; f++) {
      const Pose c = cam(f);
      MX_matrix m;
      const float pos[3] = {c.cx, c.cy, c.cz};
      camera_matrix(&m, pos, c.rx, c.ry, c.rz, c.fov, 3, SOLVER_FAR);
      double q[4];
      for (int j = 0; j < 4; j++) q[j] = x[0] * m[0][j] + x[1] * m[1][j] + x[2] * m[2][j] + m[3][j];
      const int key = MP_get_key_index(p, f);
      const double seen[2] = {MP_value_read(p, key, "x"), MP_value_read(p, key, "y")};
      for (int axis = 0; axis < 2; axis++) {
        const double r = seen[axis] - (a[axis] * q[axis] / q[3] + b[axis]);
        double d[3];
        for (int k = 0; k < 3; k++) d[k] = a[axis] * (m[k][axis] * q[3] - q[axis] * m[k][3]) / (q[3] * q[3]);
        for (int i = 0; i < 3; i++) {
          g[i] += d[i] * r;
          for (int j = 0; j < 3; j++) N[i][j] += d[i] * d[j];
        }
      }
    }
    // N dx = g by Cramer's rule
    auto det = [](double M[3][3]) {
      return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
             M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    };
    const double D = det(N);
    for (int k = 0; k < 3; k++) {
      double Nk[3][3];
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) Nk[i][j] = j == k ? g[i] : N[i][j];
      x[k] += det(Nk) / D;
    }
  }
  return x;
}

TEST_F(Survey, NoisyTracksReachTheLeastSquaresPosition) {
  use_camera(from_origin);
  uint32_t seed = 12345;
  auto noise = [&seed] {  // 0.3 pixels standard deviation: twelve uniform draws
    double sum = 0;
    for (int k = 0; k < 12; k++) {
      seed = seed * 1664525u + 1013904223u;
      sum += double(seed >> 8) / double(1 << 24);
    }
    return float(0.3 * (sum - 6));
  };
  double off_truth = 0;
  // From the origin the survey starts again from the triangulation; from near the truth its
  // passes get there by themselves.
  for (const bool near : {false, true}) {
    for (int i = 0; i < 8; i++) {
      SCOPED_TRACE("point " + std::to_string(i) + (near ? " from near" : " from the origin"));
      const std::vector<float> truth = cloud(i);
      MP_path *p = surveyed(truth, near ? std::vector<float>{truth[0] + 0.5f, truth[1] - 0.3f, truth[2] + 1}
                                        : std::vector<float>{0, 0, 0},
                            UNCONSTRAINED);
      for (int k = 0; k < MP_num_points(p); k++) {
        MP_value_write(p, k, "x", MP_value_read(p, k, "x") + noise());
        MP_value_write(p, k, "y", MP_value_read(p, k, "y") + noise());
      }
      const std::vector<double> best = least_squares(p, from_origin, {truth[0], truth[1], truth[2]});
      EXPECT_EQ(survey(), SURVEY_WRITTEN) << last_.err;
      const std::vector<float> got = position_of(p);
      for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(got[k], best[k], 5e-4) << "axis " << k;
        off_truth = std::max(off_truth, std::fabs(best[k] - truth[k]));
      }
    }
  }
  EXPECT_GT(off_truth, 0.05);  // the noise moves the optimum well away from the truth
}

TEST_F(Survey, PointsTheFramesCannotPlaceAreRefused) {
  // A camera turning on one spot, seeing every point from one place.
  auto pan = [](int f) { return Pose{2.0f, 1.0f, 20.0f, 1.0f, -6.0f + f, 0.5f, 50.0f}; };
  const struct {
    const char *what;
    Pose (*cam)(int);
    std::vector<float> truth, start;  // the tracks are made from the truth first
    void (*tracks)(MP_path *p, Pose (*cam)(int));
    const char *reason;  // what the line says after "ERROR: the survey of NAME "
  } cases[] = {
      {"seen from one place", pan, {1.5f, -2, 0.5f}, {0, 0, 0}, [](MP_path *, Pose (*)(int)) {},
       "cannot tell how far away it is"},
      {"seen from one place, started behind the camera", pan, {1.5f, -2, 0.5f}, {2, 1, 40},
       [](MP_path *, Pose (*)(int)) {}, "cannot tell how far away it is"},
      {"behind every camera",
       from_origin,
       cloud(0),
       {0, 0, -20},
       [](MP_path *p, Pose (*cam)(int)) {
         // Where the cameras' projections put (1, -1, 12): behind them, seen through the
         // division by a negative depth.
         const float behind[3] = {1, -1, 12};
         for (int f = 1; f <= 12; f++) {
           const Pose c = cam(f);
           MX_matrix m;
           const float pos[3] = {c.cx, c.cy, c.cz};
           camera_matrix(&m, pos, c.rx, c.ry, c.rz, c.fov, 3, SOLVER_FAR);
           float q[4], w[2], s[2];
           MX_xform_point4(behind, &m, q);
           ASSERT_LT(q[3], 0);
           MX_scale2(1.0f / q[3], q, w);
           ANI_window_to_viewport(&full_frame_info, w, s);
           MP_value_write(p, f - 1, "x", s[0]);
           MP_value_write(p, f - 1, "y", s[1]);
         }
       },
       "puts it behind the camera of frame "},
      {"tracks no point explains",
       camera,
       {1.5f, -2, 0.5f},
       {1, -1, 1},
       [](MP_path *p, Pose (*)(int)) {
         for (int k = 0; k < MP_num_points(p); k++)
           MP_value_write(p, k, "x", MP_value_read(p, k, "x") + (k % 2 ? 40 : -40));
       },
       "leaves "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    use_camera(c.cam);
    MP_path *p = surveyed(c.truth, c.start, UNCONSTRAINED);
    c.tracks(p, c.cam);
    const int before = dirty_count;
    EXPECT_EQ(survey(), SURVEY_FAILED);
    EXPECT_EQ(last_.err.rfind("ERROR: the survey of " + std::string(p->name) + " " + c.reason, 0), 0u) << last_.err;
    EXPECT_EQ(count_of(last_.err, "\n"), 1) << last_.err;
    expect_near(position_of(p), c.start, 0);
    EXPECT_EQ(dirty_count, before);
  }
}

// The camera sliding sideways by baseline over frames 1 .. 12, looking at a point 20 away.
template <int kBaselineHundredths>
Pose slide(int f) {
  return {0.01f * kBaselineHundredths * float(f - 1) / 11, 0.0f, 20.0f, 0.0f, 0.0f, 0.0f, 50.0f};
}

TEST_F(Survey, NoisierTracksNeedMoreParallax) {
  // The solve's error is set high enough that no case is refused for its reprojection error:
  // only the depth the tracks can fix decides.
  const struct {
    const char *what;
    Pose (*cam)(int);
    float noise;  // pixels added to x, alternately up and down
    int result;
  } cases[] = {
      {"exact tracks, short baseline", slide<8>, 0, SURVEY_WRITTEN},
      {"noisy tracks, short baseline", slide<8>, 4, SURVEY_FAILED},
      {"noisy tracks, long baseline", slide<300>, 4, SURVEY_WRITTEN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    use_camera(c.cam);
    for (int f = 1; f <= 12; f++) MP_value_write(camera_path, MP_get_key_index(camera_path, f), "error", 4);
    MP_path *p = surveyed({0.2f, 0.1f, 0}, {0, 0, 5}, UNCONSTRAINED);
    for (int k = 0; k < MP_num_points(p); k++)
      MP_value_write(p, k, "x", MP_value_read(p, k, "x") + (k % 2 ? c.noise : -c.noise));
    EXPECT_EQ(survey(), c.result) << last_.err;
    if (c.result == SURVEY_FAILED) {
      EXPECT_EQ(last_.err.rfind("ERROR: the survey of " + std::string(p->name) + " cannot tell how far away", 0), 0u)
          << last_.err;
    }
  }
}

TEST_F(Survey, TheSolvesErrorIsTakenOverFramesThatHaveOne) {
  // Tracks no point explains, 40 pixels off each way, against a solve whose error is 0.5
  // pixels where it is known: the refusal quotes 0.5, not a share of it diluted by the frames
  // without one.
  MP_path *p = surveyed(truth_, {1, -1, 1}, UNCONSTRAINED);
  for (int k = 0; k < MP_num_points(p); k++) MP_value_write(p, k, "x", MP_value_read(p, k, "x") + (k % 2 ? 40 : -40));
  for (int f = 1; f <= 12; f++)
    MP_value_write(camera_path, MP_get_key_index(camera_path, f), "error", f <= 6 ? NAN : 0.5f);
  EXPECT_EQ(survey(), SURVEY_FAILED);
  EXPECT_NE(last_.err.find("far above the solve's 0.50;"), std::string::npos) << last_.err;
}

// Cameras 1.5 above the ground dollying forward, the first level with the origin: a start at
// (0, 0, 0), or its nearest point on a line along the ground, lies on or behind them all.
Pose dolly(int f) { return {0.0f, 1.5f, -0.3f * float(f - 1), 0.0f, 0.0f, 0.0f, 50.0f}; }

TEST_F(Survey, ConstrainedPointsStartedBehindTheCamerasAreFound) {
  use_camera(dolly);
  const struct {
    const char *what;
    int constraint;
    std::vector<float> (*a)(const std::vector<float> &truth), (*b)(const std::vector<float> &truth);
  } cases[] = {
      {"free", UNCONSTRAINED, [](const std::vector<float> &) { return std::vector<float>{9, 9, 9}; },
       [](const std::vector<float> &) { return std::vector<float>{8, 8, 8}; }},
      {"on the ground", CONSTRAIN_PLANE, [](const std::vector<float> &) { return std::vector<float>{0, 0, 0}; },
       [](const std::vector<float> &) { return std::vector<float>{0, 1, 0}; }},
      {"on a rail along the ground", CONSTRAIN_LINE, [](const std::vector<float> &t) { return t; },
       [](const std::vector<float> &t) { return std::vector<float>{t[0] + 0.3f, 0, t[2] - 1}; }},
  };
  const std::vector<std::vector<float>> ground = {{-3, 0, -8}, {2, 0, -12}, {5, 0, -20}, {-6, 0, -30}, {4, 0, -40}};
  for (const auto &c : cases) {
    for (const auto &truth : ground) {
      SCOPED_TRACE(std::string(c.what) + " at z " + std::to_string(truth[2]));
      MP_path *p = surveyed(truth, {0, 0, 0}, c.constraint);
      vectors(p, c.a(truth), c.b(truth));
      EXPECT_EQ(survey(), SURVEY_WRITTEN) << last_.err;
      expect_near(position_of(p), truth, 1e-3f * -truth[2]);
      EXPECT_EQ(last_.err, "");
    }
  }
}

TEST_F(Survey, AStartBehindTheCamerasIsPushedForward) {
  // On a line along the view direction the penalty's slope leads the point back in front.
  MP_path *p = surveyed(truth_, {truth_[0], truth_[1], 40}, CONSTRAIN_LINE);
  vectors(p, truth_, {truth_[0], truth_[1], truth_[2] + 1});
  EXPECT_EQ(survey(), SURVEY_WRITTEN);
  expect_near(position_of(p), truth_, 1e-3f);
}

TEST_F(Survey, LineAndPlaneHoldThePoint) {
  // Through the truth the constraint changes nothing; elsewhere the point stays on it.
  const std::vector<float> along = {1, 2, -1}, normal = {0.2f, 1, 0.3f};
  auto on_line = [&](const std::vector<float> &a, const std::vector<float> &b, const std::vector<float> &x) {
    float d[3], e[3], c[3];
    for (int i = 0; i < 3; i++) d[i] = b[i] - a[i], e[i] = x[i] - a[i];
    c[0] = d[1] * e[2] - d[2] * e[1], c[1] = d[2] * e[0] - d[0] * e[2], c[2] = d[0] * e[1] - d[1] * e[0];
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  };
  auto off_plane = [&](const std::vector<float> &a, const std::vector<float> &n, const std::vector<float> &x) {
    float s = 0, l = 0;
    for (int i = 0; i < 3; i++) s += (x[i] - a[i]) * n[i], l += n[i] * n[i];
    return std::fabs(s) / std::sqrt(l);
  };

  std::vector<float> a = {truth_[0] - 2 * along[0], truth_[1] - 2 * along[1], truth_[2] - 2 * along[2]};
  std::vector<float> b = {truth_[0] + along[0], truth_[1] + along[1], truth_[2] + along[2]};
  MP_path *line = surveyed(truth_, {3, 3, 3}, CONSTRAIN_LINE);
  vectors(line, a, b);
  EXPECT_EQ(survey(), SURVEY_WRITTEN);
  expect_near(position_of(line), truth_, 1e-3f);

  MP_path *plane = surveyed(truth_, {-2, 4, 1}, CONSTRAIN_PLANE);
  vectors(plane, {truth_[0] + 1, truth_[1] - 0.2f, truth_[2]}, normal);
  EXPECT_EQ(survey(), SURVEY_WRITTEN);
  expect_near(position_of(plane), truth_, 1e-3f);

  // Constraints that miss the truth: the nearest fit on them.
  a[1] += 1, b[1] += 1;
  MP_path *miss_line = surveyed(truth_, {0, 0, 0}, CONSTRAIN_LINE);
  vectors(miss_line, a, b);
  EXPECT_EQ(survey(), SURVEY_WRITTEN);
  EXPECT_LT(on_line(a, b, position_of(miss_line)), 1e-4);
  MP_path *miss_plane = surveyed(truth_, {0, 0, 0}, CONSTRAIN_PLANE);
  vectors(miss_plane, {0, 3, 0}, normal);
  EXPECT_EQ(survey(), SURVEY_WRITTEN);
  EXPECT_LT(off_plane({0, 3, 0}, normal, position_of(miss_plane)), 1e-4);
}

TEST_F(Survey, ObjectPointIsSurveyedInTheObjectsFrame) {
  auto object = [](int f) { return ObjectPose{0.3f * f, -1.0f, 2.0f - 0.2f * f, 5.0f * f, 10.0f - 3.0f * f, 2.0f}; };
  MP_path *p = add_point("on object", {0.5f, 1.0f, -0.7f}, 1);
  for (int f = 1; f <= 12; f++) {
    ObjectPose o = object(f);
    object_key(f, o);
    observe(p, f, camera(f), &o);
  }
  position(p, {0, 0, 0});
  MP_constant_write(p, "constraint", UNCONSTRAINED);
  MP_constant_write(p, "survey_min", 1);
  MP_constant_write(p, "survey_max", 12);
  MP_constant_write(p, "survey_step", 1);
  current_point = p;
  EXPECT_EQ(survey(), SURVEY_WRITTEN);
  expect_near(position_of(p), {0.5f, 1.0f, -0.7f}, 1e-3f);
}

TEST_F(Survey, KnownPointsAreLeftAlone) {
  MP_path *p = surveyed(truth_, {7, 8, 9}, KNOWN_POSITION);
  EXPECT_EQ(survey(), SURVEY_KNOWN);
  expect_near(position_of(p), {7, 8, 9}, 0);
  MP_path *q = surveyed(truth_, {0, 0, 0}, UNCONSTRAINED);
  const char *names[] = {p->name, q->name};
  std::vector<std::string> seen;
  auto follow = [](int, MP_path *point, void *data) {
    static_cast<std::vector<std::string> *>(data)->push_back(point->name);
  };
  capture([&] { EXPECT_EQ(survey_all(names, 2, kAll, follow, &seen), 2); });
  EXPECT_EQ(seen, (std::vector<std::string>{p->name, q->name}));
  expect_near(position_of(p), {7, 8, 9}, 0);
  expect_near(position_of(q), truth_, 1e-3f);
  EXPECT_EQ(current_point, q);
}

TEST_F(Survey, SurveyAllStopsAtANameWithoutAPath) {
  MP_path *p = surveyed(truth_, {0, 0, 0}, UNCONSTRAINED);
  MP_path *q = surveyed(truth_, {0, 0, 0}, UNCONSTRAINED);
  const char *names[] = {p->name, "gone", q->name};
  std::vector<int> entries;
  auto follow = [](int i, MP_path *, void *data) { static_cast<std::vector<int> *>(data)->push_back(i); };
  auto out = capture([&] { EXPECT_EQ(survey_all(names, 3, kAll, follow, &entries), 1); });
  EXPECT_EQ(out.err, "ERROR: cannot find path gone???\n");
  EXPECT_EQ(entries, (std::vector<int>{0, 1}));  // the missing entry is still selected
  expect_near(position_of(p), truth_, 1e-3f);
  expect_near(position_of(q), {0, 0, 0}, 0);
}

TEST_F(Survey, RangeIsClampedToTheComputeRangeAndTruncated) {
  // Tracks before frame 5 and after frame 8 are wrong: only a survey inside 5 .. 8 finds the
  // truth.
  MP_path *p = surveyed(truth_, {0, 0, 0}, UNCONSTRAINED);
  for (int f : {1, 2, 3, 4, 9, 10, 11, 12}) track(p, f, 10.0f * f, 50.0f);
  EXPECT_EQ(survey({5, 8}), SURVEY_WRITTEN);
  expect_near(position_of(p), truth_, 1e-3f);

  // survey_min 6.9 starts at 6, survey_max 6.95 ends at 6: one frame, enough for a line.
  MP_path *q = surveyed(truth_, {0, 0, 0}, CONSTRAIN_LINE);
  vectors(q, {truth_[0], truth_[1], truth_[2] - 3}, {truth_[0], truth_[1], truth_[2] + 1});
  for (int f : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}) track(q, f, 10.0f * f, 50.0f);
  MP_constant_write(q, "survey_min", 6.9f);
  MP_constant_write(q, "survey_max", 6.95f);
  EXPECT_EQ(survey(), SURVEY_WRITTEN);
  expect_near(position_of(q), truth_, 1e-3f);
}

TEST_F(Survey, FailuresSayWhyAndChangeNothing) {
  struct Case {
    const char *what;
    void (*prepare)(MP_path *p);
    const char *message;  // start of the one line on standard error
  } cases[] = {
      {"zero normal",
       [](MP_path *p) {
         MP_constant_write(p, "constraint", CONSTRAIN_PLANE);
         vectors(p, {1, 1, 1}, {0, 0, 0});
       },
       "ERROR: zero normal\n"},
      {"zero tangent",
       [](MP_path *p) {
         MP_constant_write(p, "constraint", CONSTRAIN_LINE);
         vectors(p, {1, 1, 1}, {1, 1, 1});
       },
       "ERROR: zero tangent\n"},
      {"empty range", [](MP_path *p) { MP_constant_write(p, "survey_min", 13); }, "Warning: minframe > maxframe\n"},
      {"step 0", [](MP_path *p) { MP_constant_write(p, "survey_step", 0); }, "ERROR: survey step 0"},
      {"too few frames", [](MP_path *p) { MP_constant_write(p, "survey_max", 1); }, "ERROR: "},
      {"not finite", [](MP_path *p) { MP_value_write(p, 3, "x", NAN); }, "ERROR: the survey of"},
      {"object without object path",
       [](MP_path *p) {
         MP_constant_write(p, "object", 1);
         object_path = nullptr;
       },
       "cannot find path object for point in object\n"},
      {"no camera path", [](MP_path *) { camera_path = nullptr; }, "error: cannot find valid camera path for survey\n"},
      {"no camera key", [](MP_path *) { MP_delete_points(camera_path, 0, MP_num_points(camera_path)); }, "error: "},
  };
  MP_path *const saved_camera = camera_path, *const saved_object = object_path;
  for (const auto &c : cases) {
    camera_path = saved_camera;
    object_path = saved_object;
    for (int f = 1; f <= 12; f++) camera_key(f, camera(f));
    MP_path *p = surveyed(truth_, {4, 5, 6}, UNCONSTRAINED);
    vectors(p, {9, 9, 9}, {8, 8, 8});
    c.prepare(p);
    EXPECT_EQ(survey(), SURVEY_FAILED) << c.what;
    EXPECT_EQ(last_.err.substr(0, std::strlen(c.message)), c.message) << c.what;
    EXPECT_EQ(count_of(last_.err, "\n"), 1) << c.what;
    expect_near(position_of(p), {4, 5, 6}, 0);
  }
  camera_path = saved_camera;
  object_path = saved_object;
}

TEST_F(Survey, PanelFieldsFollowTheConstraint) {
  const struct {
    int constraint;
    const char *label1, *label2;
    int range, vectors;
  } cases[] = {{CONSTRAIN_PLANE, "Position", "Normal", 1, 1},
               {CONSTRAIN_LINE, "Point 1", "Point 2", 1, 1},
               {UNCONSTRAINED, "", "", 1, 0},
               {KNOWN_POSITION, "", "", 0, 0}};
  for (const auto &c : cases) {
    survey_panel_layout l = survey_layout(c.constraint);
    EXPECT_STREQ(l.label1, c.label1);
    EXPECT_STREQ(l.label2, c.label2);
    EXPECT_EQ(l.range_active, c.range);
    EXPECT_EQ(l.vectors_active, c.vectors);
  }

  // Editing a field writes only what the panel shows: emptied vector fields of an
  // unconstrained point leave its plane alone, and a known point keeps its range.
  MP_path *p = surveyed(truth_, {0, 0, 0}, CONSTRAIN_PLANE);
  vectors(p, {1, 2, 3}, {0, 0, 1});
  EXPECT_EQ(survey_constraint_edit(UNCONSTRAINED), 0);
  EXPECT_EQ(MP_constant_read_int(p, "constraint"), UNCONSTRAINED);
  survey_panel_values v = {7, 8, 9, 0, 0, 0, 0, 0, 0, 2, 10, 2};
  EXPECT_EQ(survey_value_edit(v), 0);
  expect_near(position_of(p), {7, 8, 9}, 0);
  EXPECT_EQ(MP_constant_read(p, "p_z1"), 3.0f);
  EXPECT_EQ(MP_constant_read(p, "p_z2"), 1.0f);
  EXPECT_EQ(MP_constant_read(p, "survey_step"), 2.0f);

  survey_constraint_edit(CONSTRAIN_LINE);
  v.z1 = 4;
  survey_value_edit(v);
  EXPECT_EQ(MP_constant_read(p, "p_z1"), 4.0f);
  EXPECT_EQ(MP_constant_read(p, "p_z2"), 0.0f);

  survey_constraint_edit(KNOWN_POSITION);
  v.min = 30;
  survey_value_edit(v);
  EXPECT_EQ(MP_constant_read(p, "survey_min"), 2.0f);

  current_point = nullptr;
  EXPECT_EQ(survey_value_edit(v), -1);
  EXPECT_EQ(survey_constraint_edit(1), -1);
}

}  // namespace
