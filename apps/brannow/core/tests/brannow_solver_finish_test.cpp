// The solvers' finish on problems of its own: observations, a frame's window and viewport, the
// pose and the variables solved, none of them the tracker's shared state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "brannow_camera.h"
#include "brannow_core_test_util.h"
#include "brannow_solver_internal.h"
#include "brannow_state.h"

namespace {

using namespace solver_detail;

const double kPi = 3.14159265358979323846;

// A 640 x 480 frame whose window spans (-1, -0.75) to (1, 0.75).
PixelMap frame() {
  ANI_info info = {};
  const int viewport[4] = {0, 0, 639, 479};
  const float window[4] = {-1.0f, -0.75f, 1.0f, 0.75f};
  for (int k = 0; k < 4; k++) {
    info.viewport[k] = viewport[k];
    info.window[k] = window[k];
  }
  return pixel_map(info);
}

// The camera pose cx, cy, cz, rx, ry, rz (degrees), fov, order Y X Z.
using Pose = std::vector<double>;
const Pose kTruth = {2, -1, 25, -4, 6, 3, 48};

bool camera_of(const double *v, Matrix4d *m) {
  for (int k = 3; k < 6; k++)
    if (!(std::fabs(v[k]) < 540)) return false;
  if (!(v[6] > 0 && v[6] < 180)) return false;
  camera_matrix_d(m, v, v[3], v[4], v[5], v[6], MX_ORDER_YXZ);
  return true;
}

struct Scene {
  std::vector<solver_observation> points;
  PoseProblem problem;
};

// Points in a box (or along a line) seen by the true camera; turned upside down, their tracks
// are what no lens makes.
Scene scene(bool in_a_line, bool upside_down, const std::vector<int> &vars) {
  Scene s;
  for (int i = 0; i < 12; i++) {
    const double a = i * 2.3999632;
    solver_observation o = {};
    o.weight = 4;
    if (in_a_line) {
      o.x = float(-5 + 10 * i / 11.0), o.y = float(-1 + 2 * i / 11.0), o.z = float(-2 + 3 * i / 11.0);
    } else {
      o.x = float(5 * std::sin(a)), o.y = float(4 * std::cos(a * 1.7)), o.z = float(3 * std::sin(a * 0.61));
    }
    Matrix4d m;
    camera_of(kTruth.data(), &m);
    const double X[3] = {o.x, o.y, o.z};
    double uv[2];
    EXPECT_TRUE(project_d(m, X, frame(), uv));
    o.u = float(upside_down ? 639 - uv[0] : uv[0]);
    o.v = float(upside_down ? 479 - uv[1] : uv[1]);
    s.points.push_back(o);
  }
  s.problem = {nullptr, int(s.points.size()), frame(), {25, 25, 25, 180 / kPi, 180 / kPi, 180 / kPi, 48}, vars,
               camera_of};
  s.problem.observations = s.points.data();
  return s;
}

class Finish : public brannow_test::Tracker {};

const std::vector<int> kAll = {0, 1, 2, 3, 4, 5, 6};

// The finish reads its problem only: the shared observation table and frame hold nonsense.
TEST_F(Finish, TakesANearStartToTheOptimumAndLeavesTheOptimumAlone) {
  observation_count = 1;
  observations[0] = {};
  observations[0].u = 1e6f;
  full_frame_info.viewport[2] = 9;
  Scene s = scene(false, false, kAll);
  Pose pose = {2.1, -1.05, 25.1, -3.7, 5.7, 3.2, 48.5};
  bool moved = false;
  const Refinement end = finish_pose(s.problem, pose.data(), &moved);
  EXPECT_TRUE(end.at_minimum);
  EXPECT_TRUE(end.fixed);
  EXPECT_TRUE(moved);
  EXPECT_LT(end.E, 1e-6);
  for (int k = 0; k < 7; k++) EXPECT_NEAR(pose[size_t(k)], kTruth[size_t(k)], 1e-4 * s.problem.scale[size_t(k)]) << k;

  const Pose there = pose;
  const Refinement again = finish_pose(s.problem, pose.data(), &moved);
  EXPECT_FALSE(moved);
  EXPECT_EQ(pose, there);
  EXPECT_TRUE(again.at_minimum);
  EXPECT_EQ(again.E, end.E);
}

TEST_F(Finish, SaysWhereItEndedAndWhatTheDataFix) {
  struct Case {
    const char *name;
    bool in_a_line, upside_down;
    std::vector<int> vars;
    bool at_minimum;
    int fixed;  // -1: by how far from the truth it stopped
  } cases[] = {
      // Turning about the line moves no point: a minimum, which the points do not fix.
      {"points in a line", true, false, kAll, true, 0},
      {"points in a line, the position alone", true, false, {0, 1, 2}, true, 1},
      // The error falls as the field of view opens towards 180 degrees, which no step reaches.
      {"upside down, the field of view alone", false, true, {6}, false, -1},
      {"no variables", false, false, {}, true, 1},
  };
  for (const Case &c : cases) {
    Scene s = scene(c.in_a_line, c.upside_down, c.vars);
    Pose pose = {2.1, -1.05, 25.1, -3.7, 5.7, 3.2, 48.5};
    for (int k = 0; k < 7; k++)
      if (std::find(c.vars.begin(), c.vars.end(), k) == c.vars.end()) pose[size_t(k)] = kTruth[size_t(k)];
    bool moved;
    const Refinement end = finish_pose(s.problem, pose.data(), &moved);
    EXPECT_EQ(end.at_minimum, c.at_minimum) << c.name;
    if (c.fixed >= 0) {
      EXPECT_EQ(end.fixed, c.fixed == 1) << c.name;
    }
    EXPECT_TRUE(std::isfinite(end.E)) << c.name;
  }
}

// The field of view is measured in itself, and what the points fix is judged where the finish
// ended. Points near the middle of the frame hold it loosely: a pixel moves it by some 50
// degrees, which is loose for the 30 degrees a start has, but not for the 108 of the camera the
// finish comes to.
TEST_F(Finish, JudgesTheFieldOfViewWhereItEnded) {
  const Pose truth = {0, 0, 25, 0, 0, 0, 108};
  std::vector<solver_observation> points;
  for (int i = 0; i < 12; i++) {
    const double a = i * 2.3999632, z = 3 * std::sin(a * 0.61), off = 0.001 * (25 - z);
    solver_observation o = {};
    o.weight = 1;
    o.x = float(off * std::cos(a)), o.y = float(off * std::sin(a)), o.z = float(z);
    Matrix4d m;
    ASSERT_TRUE(camera_of(truth.data(), &m));
    const double X[3] = {o.x, o.y, o.z};
    double uv[2];
    ASSERT_TRUE(project_d(m, X, frame(), uv));
    o.u = float(uv[0]), o.v = float(uv[1]);
    points.push_back(o);
  }
  for (const int own_size : {6, -1}) {
    PoseProblem p = {points.data(), int(points.size()), frame(), {25, 25, 25, 180 / kPi, 180 / kPi, 180 / kPi, 30},
                     {6}, camera_of, own_size};
    Pose pose = truth;
    pose[6] = 30;
    bool moved;
    const Refinement end = finish_pose(p, pose.data(), &moved);
    EXPECT_TRUE(end.at_minimum);
    EXPECT_NEAR(pose[6], 108, 1e-3);
    // Measured in the 30 degrees it started from, it would seem loose.
    EXPECT_EQ(end.fixed, own_size == 6) << own_size;
  }
}

// The normal equations and the steps have room for seven variables: a problem of more, or one
// naming a variable the pose lacks, is refused and the pose left alone.
TEST_F(Finish, RefusesMoreVariablesThanItHasRoomFor) {
  const std::vector<std::vector<int>> refused = {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 7}, {-1}};
  for (const std::vector<int> &vars : refused) {
    Scene s = scene(false, false, vars);
    s.problem.scale.push_back(1);  // an eighth variable the matrix ignores
    Pose pose = {2.1, -1.05, 25.1, -3.7, 5.7, 3.2, 48.5, 0};
    const Pose before = pose;
    if (vars.size() == 2) s.problem.scale.pop_back();
    bool moved = true;
    const Refinement end = finish_pose(s.problem, pose.data(), &moved);
    EXPECT_EQ(end.E, HUGE_VAL) << vars.size();
    EXPECT_FALSE(end.at_minimum);
    EXPECT_FALSE(end.fixed);
    EXPECT_FALSE(moved);
    EXPECT_EQ(pose, before);
  }
  double x[8] = {};
  const double A[64] = {}, b[8] = {};
  EXPECT_FALSE(solve_linear(8, A, b, x));
}

TEST_F(Finish, AFloatSumFallsByMoreThanItsRounding) {
  EXPECT_TRUE(float_sum_fell(100.0f, 99.0f, 8));
  EXPECT_FALSE(float_sum_fell(100.0f, 100.0f - 1e-5f, 8));  // 8 terms round by 5e-5 of 100
  EXPECT_FALSE(float_sum_fell(100.0f, 101.0f, 8));
  EXPECT_TRUE(float_sum_fell(HUGE_VALF, 1e30f, 8));
  EXPECT_FALSE(float_sum_fell(HUGE_VALF, HUGE_VALF, 8));
}

}  // namespace
