#include "brannow_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brannow_solver_test_util.h"

namespace {

using brannow_test::capture;
using brannow_test::count_of;
using solver_test::Pose;

const solver_fade kNoFade = {0, 0};

class Camera : public solver_test::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    set_flags(camera_path, {"cx", "cy", "cz", "rx", "ry", "rz", "fov"}, 1);
  }

  // Angles within 0.01 degree, position within 1e-3 of the distance to the scene's centre.
  void expect_recovered(const Pose &got, const Pose &truth) {
    const float dist = std::sqrt(truth.cx * truth.cx + truth.cy * truth.cy + truth.cz * truth.cz);
    EXPECT_NEAR(got.cx, truth.cx, 1e-3 * dist);
    EXPECT_NEAR(got.cy, truth.cy, 1e-3 * dist);
    EXPECT_NEAR(got.cz, truth.cz, 1e-3 * dist);
    EXPECT_NEAR(got.rx, truth.rx, 0.01);
    EXPECT_NEAR(got.ry, truth.ry, 0.01);
    EXPECT_NEAR(got.rz, truth.rz, 0.01);
    EXPECT_NEAR(got.fov, truth.fov, 0.01);
  }

  const Pose truth_ = {3.0f, 4.0f, 38.0f, -5.0f, 4.0f, 2.0f, 45.0f};
};

TEST(CameraParams, AngleParametersInvertAndStayBounded) {
  for (float a : {0.0f, 90.0f, -179.5f, 539.0f, -539.0f, 12.25f}) EXPECT_NEAR(param_to_angle(angle_to_param(a)), a, 1e-3 * (1 + std::fabs(a) / 10));
  for (float p : {1e3f, -1e6f, 1e30f, -1e30f}) {
    EXPECT_LT(std::fabs(param_to_angle(p)), 540.0f + 1e-3f);
    EXPECT_GT(std::fabs(param_to_angle(p)), 539.0f);
  }
  EXPECT_FLOAT_EQ(param_to_angle(1.0f), 270.0f);
}

TEST(CameraParams, RotationOrdersCallTheAxesInTurn) {
  const struct {
    int order;
    const char *calls;
  } cases[] = {{MX_ORDER_XYZ, "xyz"}, {MX_ORDER_XZY, "xzy"}, {MX_ORDER_YXZ, "yxz"}, {MX_ORDER_YZX, "yzx"},
               {MX_ORDER_ZXY, "zxy"}, {MX_ORDER_ZYX, "zyx"}, {0, ""},           {7, ""}};
  const float angle[3] = {10, 20, 30};
  for (const auto &c : cases) {
    MX_matrix got, want;
    MX_identity(&got);
    MX_identity(&want);
    rotate_ordered(&got, angle[0], angle[1], angle[2], c.order);
    for (const char *a = c.calls; *a; a++) MX_rotate_deg(&want, *a, angle[*a - 'x']);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(got[i / 4][i % 4], want[i / 4][i % 4]) << "order " << c.order;
  }
}

TEST_F(Camera, FieldOfViewSpansTheImageWidth) {
  // Camera at the origin looking down -z: the centre of the view is the centre pixel, and a
  // point at half the field of view off the axis lands on the right edge.
  MX_matrix m;
  const float origin[3] = {0, 0, 0};
  camera_matrix(&m, origin, 0, 0, 0, 60.0f, 3, SOLVER_FAR);
  float s[2];
  const float ahead[3] = {0, 0, -10};
  ASSERT_EQ(project_point(&m, ahead, s), 0);
  EXPECT_NEAR(s[0], 319.5f, 1e-3);
  EXPECT_NEAR(s[1], 239.5f, 1e-3);
  const float edge[3] = {float(10 * std::tan(30.0 * M_PI / 180)), 0, -10};
  ASSERT_EQ(project_point(&m, edge, s), 0);
  EXPECT_NEAR(s[0], 639.0f, 1e-2);
  const float behind[3] = {0, 0, 5};
  s[0] = -1;
  EXPECT_EQ(project_point(&m, behind, s), -1);
  EXPECT_EQ(s[0], -1);
}

TEST_F(Camera, RecoversTheCameraFromANearStart) {
  background(10, {5}, truth_);
  camera_key(5, {3.6f, 3.5f, 36.5f, -3.0f, 6.0f, 0.5f, 48.0f});
  float E = 0;
  auto out = capture([&] { E = solve_camera(5, kNoFade); });
  expect_recovered(camera_at(5), truth_);
  EXPECT_LT(E, 1e-3);
  EXPECT_LT(MP_value_read(camera_path, 0, "error"), 1e-2);
  EXPECT_EQ(MP_type_read(camera_path, 0), MP_PBLEND);
  EXPECT_EQ(dirty_count, 1);
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(out.out, "");  // every point stays in front: nothing to say
}

TEST_F(Camera, RecoversTheCameraFromAZeroStart) {
  // From the origin inside the scene: the points behind push the camera back along z once,
  // then the global search finds the view.
  background(12, {7}, truth_);
  camera_key(7, {0, 0, 0, 0, 0, 0, 45});
  auto out = capture([&] { solve_camera(7, kNoFade); });
  expect_recovered(camera_at(7), truth_);
  EXPECT_GE(std::stod(out.out.substr(0, out.out.find('\n'))), 9e9);
}

TEST_F(Camera, SolvesOnlyTheFlaggedVariablesAndKeysTheFrame) {
  background(8, {3, 9}, truth_);
  camera_key(3, truth_);
  // At frame 9 only the position is free; the angles and fov stay as they start.
  set_flags(camera_path, {"rx", "ry", "rz", "fov"}, 0);
  camera_key(9, {4.0f, 3.0f, 40.0f, -5.0f, 4.0f, 2.0f, 45.0f});
  capture([&] { solve_camera(9, kNoFade); });
  Pose got = camera_at(9);
  expect_recovered(got, truth_);
  EXPECT_EQ(got.rx, -5.0f);
  EXPECT_EQ(got.fov, 45.0f);
  EXPECT_EQ(MP_num_points(camera_path), 2);
}

TEST_F(Camera, WithoutFlagsTheStartIsKeyedWithItsError) {
  background(6, {4}, truth_);
  set_flags(camera_path, {"cx", "cy", "cz", "rx", "ry", "rz", "fov"}, 0);
  const Pose start = {3.0f, 4.0f, 38.5f, -5.0f, 4.0f, 2.0f, 45.0f};
  camera_key(2, start);
  camera_key(6, start);
  float E = 0;
  capture([&] { E = solve_camera(4, kNoFade); });
  EXPECT_GT(E, 0);
  ASSERT_EQ(MP_num_points(camera_path), 3);
  EXPECT_FLOAT_EQ(camera_at(4).cz, 38.5f);
  EXPECT_FLOAT_EQ(MP_value_read(camera_path, 1, "error"), std::sqrt(E / 6));
}

// A key whose field of view is no lens (200 degrees, or none), held while other variables are
// solved, leaves the finish no camera to project through: it cannot judge what the points fix,
// and the frame did not converge; nothing says that the points leave a variable free, and
// nothing is keyed. (A step of the passes never takes a camera there.) The reason says what is
// wrong with the key; a field of view of 0 makes no error to tell (it is not a number).
TEST_F(Camera, AKeyWithoutALensDidNotConverge) {
  for (const float fov : {200.0f, -10.0f, 0.0f}) {
    for (const char *solved : {"cx", "ry"}) {
      new_track_data();
      background(8, {4}, truth_);
      set_flags(camera_path, {"cx", "cy", "cz", "rx", "ry", "rz", "fov"}, 0);
      set_flags(camera_path, {solved}, 1);
      Pose start = truth_;
      start.fov = fov;
      camera_key(2, start);
      capture([] { solve_camera(4, kNoFade); });
      EXPECT_EQ(last_solve_outcome(), SOLVE_NOT_CONVERGED) << fov << " " << solved << ": " << last_solve_reason();
      EXPECT_EQ(last_solve_reason(), "did not converge: the camera key's field of view is " + std::to_string(int(fov)) +
                                         " degrees, not between 0 and 180")
          << solved;
      EXPECT_EQ(MP_num_points(camera_path), 1) << fov << " " << solved;
    }
  }
}

// A key with a value that is no number gives no camera and no step: the solve says which.
TEST_F(Camera, AKeyThatIsNotANumberSaysWhichValue) {
  background(8, {4}, truth_);
  Pose start = truth_;
  start.cy = NAN;
  camera_key(2, start);
  auto out = capture([] { EXPECT_EQ(solve_camera(4, kNoFade), 0.0f); });
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(last_solve_outcome(), SOLVE_NOT_CONVERGED);
  EXPECT_STREQ(last_solve_reason(), "did not converge: the camera key's cy is not a number");
  EXPECT_EQ(MP_num_points(camera_path), 1);
}

// A point tracked where its track has no number, or placed where it has none, tells the solve
// nothing: it is left out as an invalid point is, and the others key the frame.
TEST_F(Camera, APointWithoutAPositionIsLeftOut) {
  for (const char *value : {"x", "z position"}) {
    new_track_data();
    set_flags(camera_path, {"cx", "cy", "cz", "rx", "ry", "rz", "fov"}, 1);
    background(8, {4}, truth_);
    MP_path *lost = add_point("lost", {1, 1, 1});
    observe(lost, 4, truth_);
    if (value[0] == 'x')
      MP_value_write(lost, 0, "x", NAN);
    else
      MP_constant_write(lost, value, NAN);
    camera_key(2, {3.6f, 3.5f, 36.5f, -3.0f, 6.0f, 0.5f, 48.0f});
    capture([] { solve_camera(4, kNoFade); });
    EXPECT_EQ(last_solve_outcome(), SOLVE_DONE) << value << ": " << last_solve_reason();
    EXPECT_EQ(observation_count, 8) << value;
    expect_recovered(camera_at(4), truth_);
  }
}

TEST_F(Camera, NoObservationsKeyAZeroError) {
  set_flags(camera_path, {"cx", "cy", "cz", "rx", "ry", "rz", "fov"}, 0);
  camera_key(4, truth_);
  EXPECT_EQ(capture([] { EXPECT_EQ(solve_camera(4, kNoFade), 0.0f); }).err, "");
  EXPECT_EQ(MP_value_read(camera_path, 0, "error"), 0.0f);
}

TEST_F(Camera, TooFewPointsWriteNothing) {
  background(3, {5}, truth_);
  camera_key(1, {3.6f, 3.5f, 36.5f, -3.0f, 6.0f, 0.5f, 48.0f});
  auto out = capture([] { solve_camera(5, kNoFade); });
  EXPECT_EQ(out.err, "ERROR: \a\aNeed at least 4 points for 7 variables, only have 3\n");
  EXPECT_EQ(MP_num_points(camera_path), 1);
  EXPECT_EQ(dirty_count, 0);

  // A fourth point is enough for seven variables. (Off the plane of the other three: four
  // points in a plane seen nearly face on leave the camera's distance and field of view free.)
  observe(add_point("p3", {5, 4, 3}), 5, truth_);
  out = capture([] { solve_camera(5, kNoFade); });
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(MP_num_points(camera_path), 2);
}

TEST_F(Camera, WithoutACameraKeyNothingIsSolved) {
  background(8, {5}, truth_);
  auto out = capture([] { EXPECT_EQ(solve_camera(5, kNoFade), 0.0f); });
  EXPECT_EQ(count_of(out.err, "\n"), 1);
  EXPECT_NE(out.err.find("no camera key"), std::string::npos);
  EXPECT_EQ(MP_num_points(camera_path), 0);
  EXPECT_EQ(dirty_count, 0);
}

TEST_F(Camera, PointsBehindTheStartMoveTheCameraBack) {
  background(8, {5}, truth_);
  // Corners at z = 3 are behind a camera at z = 2; one move of 10 clears them.
  camera_key(5, {3.0f, 4.0f, 2.0f, -5.0f, 4.0f, 2.0f, 45.0f});
  auto out = capture([] { solve_camera(5, kNoFade); });
  ASSERT_EQ(count_of(out.out, "\n"), 1);
  EXPECT_GE(std::stod(out.out), 3e10);  // three corners behind, 1e10 each
  expect_recovered(camera_at(5), truth_);
}

TEST_F(Camera, PointsThatStayBehindGiveUp) {
  background(8, {5}, truth_);
  // The camera moves back along z, but this one looks along -x: the corners at x = 5 stay
  // behind it however far it goes, and the solve stops after 21 moves.
  Pose sideways = truth_;
  sideways.ry = 90;
  camera_key(5, sideways);
  float E = -1;
  auto out = capture([&] { E = solve_camera(5, kNoFade); });
  EXPECT_EQ(E, 0.0f);
  EXPECT_EQ(count_of(out.out, "\n"), 22);
  for (size_t at = 0; at < out.out.size(); at = out.out.find('\n', at) + 1)
    EXPECT_GE(std::stod(out.out.substr(at)), 1e10);
  EXPECT_EQ(MP_num_points(camera_path), 1);
  EXPECT_EQ(camera_at(5).cz, truth_.cz);
  EXPECT_EQ(dirty_count, 0);
}

TEST_F(Camera, ObservationsAreValidBackgroundPoints) {
  auto pts = background(6, {5}, truth_);
  MP_constant_write(pts[1], "object", 1);
  track(pts[2], 9, 1, 1, NEW_POINT_VALID);
  MP_delete_points(pts[2], 0, 1);  // only a key at 9, invalid elsewhere
  MP_path_add(track_head, MP_path_create("not a point", 0, nullptr, 0, nullptr));
  EXPECT_EQ(gather_observations(5, 0, 0, kNoFade), 4);
  std::vector<std::string> names;
  for (int i = 0; i < observation_count; i++) names.push_back(observations[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"p0", "p3", "p4", "p5"}));
  EXPECT_EQ(gather_observations(5, 1, 0, kNoFade), 1);
  EXPECT_EQ(observations[0].path, pts[1]);
  EXPECT_EQ(observations[0].x, 5.0f);
}

TEST_F(Camera, TheTableStopsAtItsSizeWithOneWarning) {
  for (int i = 0; i < 300; i++) track(add_point("q" + std::to_string(i), {0, 0, 0}), 5, 320, 240);
  auto out = capture([] { EXPECT_EQ(gather_observations(5, 0, 0, kNoFade), MAX_OBSERVATIONS); });
  EXPECT_EQ(count_of(out.err, "\n"), 1);
  EXPECT_NE(out.err.find("300"), std::string::npos);
  EXPECT_EQ(std::string(observations[MAX_OBSERVATIONS - 1].name), "q255");
}

TEST_F(Camera, FadeFollowsTheValidFramesAroundTheFrame) {
  range({"-a", "1", "-z", "100"});
  // keys at (frame, valid bits): valid between keys unless the bits say otherwise
  auto point = [&](std::vector<std::pair<int, int>> keys) {
    MP_path *p = add_point("f" + std::to_string(MP_num_paths(track_head)), {0, 0, 0});
    for (auto &k : keys) track(p, k.first, 0, 0, k.second);
    return p;
  };
  const int F = 4;
  auto pow4 = [](double v) { return float(v * v * v * v); };
  struct Case {
    MP_path *p;
    int frame, fade;
    float factor;
  } cases[] = {
      // valid well beyond both ends of the window
      {point({{30, 0}, {70, 0}}), 50, F, pow4(double(F + 2) / (F + 1))},
      // valid from frame - 1 on: ((2 (F + 2)) / (F + 1)^2)^2
      {point({{40, INVALID_AFTER}, {49, INVALID_BEFORE}, {70, 0}}), 50, F,
       float(std::pow(2.0 * (F + 2) / ((F + 1) * (F + 1)), 2))},
      // cut off by minframe 1: counts as valid back to frame - F
      {point({{1, 0}, {70, 0}}), 3, F, float(std::pow(double(F + 1) * (F + 2) / ((F + 1) * (F + 1)), 2))},
      // no fade window: both scans stop at once
      {point({{30, 0}, {70, 0}}), 50, 0, 16.0f},
      // a negative window counts as 0
      {point({{30, 0}, {70, 0}}), 50, -3, 16.0f},
  };
  for (const auto &c : cases) EXPECT_NEAR(fade_factor(c.p, c.frame, c.fade), c.factor, 1e-5) << c.p->name;

  // Fading multiplies the weight of an observation.
  MP_constant_write(cases[0].p, "weight", 2);
  const solver_fade fade = {1, F};
  gather_observations(50, 0, 0, fade);
  EXPECT_NEAR(observations[0].weight, 2 * cases[0].factor, 1e-5);
}

}  // namespace
