/*
 * Tests solve_object, which recovers the six-value pose of a moving object at one frame from the
 * image positions of the object's corner points, seen through a fixed camera key. The fixture
 * marks all six object tracks for solving, builds up to eight cube-corner points and records each
 * at the requested frames through a camera key with the truth pose of that frame. Each test then
 * writes a start key and checks the solved key against truth. Other tests cover the polar form of
 * the translation, the rotation and estimate paths, too few points, and camera or object keys that
 * leave nothing to solve.
 */
#include "brannow_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "brannow_polar.h"
#include "brannow_solver_test_util.h"

namespace {

using brannow_test::capture;
using brannow_test::count_of;
using solver_test::ObjectPose;
using solver_test::Pose;

// Passed to every solve here, so no fade applies.
const solver_fade kNoFade = {0, 0};

class Object : public solver_test::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    // All six object tracks are solved unless a test turns some off.
    set_flags(object_path, {"tx", "ty", "tz", "rx", "ry", "rz"}, 1);
  }

  // The object's corners, seen at each frame by a fixed camera while the object moves.
  std::vector<MP_path *> object_points(int count, const std::vector<int> &frames) {
    // Corners of a cube of side 2 around the object origin; count may not exceed 8.
    static const float corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                       {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
    std::vector<MP_path *> v;
    for (int i = 0; i < count; i++) {
      MP_path *p = add_point("o" + std::to_string(i), {corner[i][0], corner[i][1], corner[i][2]}, 1);
      for (int f : frames) {
        // Every frame gets a camera key with the same pose, so the camera stays fixed while the
        // object moves.
        camera_key(f, camera_);
        ObjectPose o = truth(f);
        // Records the point at frame f as the camera sees it with the object at this frame's truth
        // pose.
        observe(p, f, camera_, &o);
      }
      v.push_back(p);
    }
    return v;
  }

  static ObjectPose truth(int f) {
    // Each value is linear in f. For example, frame 1 gives translation (-1.5, 0.8, -2.7) and
    // rotations (13, -15, 4).
    return {0.5f * f - 2.0f, 1.0f - 0.2f * f, -3.0f + 0.3f * f, 10.0f + 3.0f * f, -20.0f + 5.0f * f, 4.0f * f};
  }

  static void expect_recovered(const ObjectPose &got, const ObjectPose &want) {
    // Translations must agree within 0.02, rotations within 0.01.
    EXPECT_NEAR(got.tx, want.tx, 1e-3 * 20);
    EXPECT_NEAR(got.ty, want.ty, 1e-3 * 20);
    EXPECT_NEAR(got.tz, want.tz, 1e-3 * 20);
    EXPECT_NEAR(got.rx, want.rx, 0.01);
    EXPECT_NEAR(got.ry, want.ry, 0.01);
    EXPECT_NEAR(got.rz, want.rz, 0.01);
  }

  const Pose camera_ = {2.0f, 3.0f, 20.0f, -6.0f, 5.0f, 1.0f, 40.0f};
};

TEST_F(Object, PolarFormRoundTrips) {
  const float xyz[][3] = {{0, 0, -5}, {-5, 0, 0}, {3, -2, 7}, {-1.5f, 4, -0.25f}};
  // Keys at frames 1..4 with zero rotation, one per test position.
  for (int i = 0; i < 4; i++) object_key(i + 1, {xyz[i][0], xyz[i][1], xyz[i][2], 0, 0, 0});
  auto out = capture([] { cartesian_to_polar(); });
  EXPECT_EQ(polar_mode, 1);
  // Only the first key is printed. (0, 0, -5) becomes r 5, with theta and phi 0 up to sign.
  EXPECT_EQ(out.out,
            "x y z    0.00000    0.00000   -5.00000\n"
            "t p r   -0.00000    0.00000    5.00000\n");  // atan2(-0, 5)
  // The second key, (-5, 0, 0), gets tx 90 in polar form.
  EXPECT_NEAR(MP_value_read(object_path, 1, "tx"), 90.0f, 1e-5);
  float back[3];
  // Converting the third key's polar values back gives its y of -2.
  polar_to_xyz(MP_value_read(object_path, 2, "tx"), MP_value_read(object_path, 2, "ty"),
               MP_value_read(object_path, 2, "tz"), back);
  EXPECT_NEAR(back[1], -2.0f, 1e-5);
  // Converting back to cartesian restores every key within 1e-5 and clears polar_mode.
  capture([] { polar_to_cartesian(); });
  EXPECT_EQ(polar_mode, 0);
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(MP_value_read(object_path, i, "tx"), xyz[i][0], 1e-5);
    EXPECT_NEAR(MP_value_read(object_path, i, "ty"), xyz[i][1], 1e-5);
    EXPECT_NEAR(MP_value_read(object_path, i, "tz"), xyz[i][2], 1e-5);
  }
}

TEST_F(Object, RecoversAMovingObjectWithKnownCameraKeys) {
  const std::vector<int> frames = {1, 2, 3, 4, 5};
  object_points(8, frames);
  ObjectPose start = truth(1);
  // The start is off in tx, ry and rz, and only frame 1 is keyed.
  start.tx += 0.3f;
  start.rz -= 2.0f;
  start.ry += 1.5f;
  object_key(1, start);
  // Each frame starts where the previous one ended: the last key's values.
  for (int f : frames) {
    // Each frame's solve keys that frame, and the next frame starts from it.
    auto out = capture([&] { solve_object(f, kNoFade); });
    EXPECT_EQ(out.err, "") << "frame " << f;
    expect_recovered(object_at(f), truth(f));
  }
  EXPECT_EQ(MP_num_points(object_path), 5);
  EXPECT_EQ(MP_num_points(camera_path), 5);  // the camera is only read
  EXPECT_EQ(MP_type_read(object_path, 4), MP_PBLEND);
  EXPECT_LT(MP_value_read(object_path, 4, "error"), 1e-2);
  // Each of the five solves counts once.
  EXPECT_EQ(dirty_count, 5);
}

TEST_F(Object, CoarseSearchBringsAFarStartIn) {
  object_points(8, {3});
  ObjectPose start = truth(3);
  // The start lies 6 off in tx and 5 off in tz, further than the other tests, yet the truth is
  // still reached.
  start.tx += 6;
  start.tz -= 5;
  object_key(3, start);
  capture([] { solve_object(3, kNoFade); });
  expect_recovered(object_at(3), truth(3));
}

TEST_F(Object, RotationsFromTheRotationPathAreNeitherSolvedNorWritten) {
  object_points(8, {2});
  rotate_head = MP_create();
  const char *tracks[] = {"t", "rx", "ry", "rz"};
  rotate_path = MP_path_create("spin", 0, nullptr, 4, tracks);
  MP_path_add(rotate_head, rotate_path);
  MP_append_point(rotate_path);
  const ObjectPose want = truth(2);
  MP_value_write(rotate_path, 0, "t", 2);
  MP_value_write(rotate_path, 0, "rx", want.rx);
  MP_value_write(rotate_path, 0, "ry", want.ry);
  MP_value_write(rotate_path, 0, "rz", want.rz);
  // The rotations in this key (1, 2, 3) differ from the rotation path's; only the translations are
  // solved, and the key's rotations stay as written.
  object_key(2, {want.tx + 0.4f, want.ty - 0.3f, want.tz + 0.5f, 1, 2, 3});
  capture([] { solve_object(2, kNoFade); });
  ObjectPose got = object_at(2);
  EXPECT_NEAR(got.tx, want.tx, 0.02);
  EXPECT_NEAR(got.ty, want.ty, 0.02);
  EXPECT_NEAR(got.tz, want.tz, 0.02);
  EXPECT_EQ(got.rx, 1.0f);
  EXPECT_EQ(got.ry, 2.0f);
  EXPECT_EQ(got.rz, 3.0f);
}

TEST_F(Object, EstimateRowsJoinTheSystem) {
  // Three points give six residuals, two per point, as checked at 873.
  object_points(3, {4});
  const ObjectPose want = truth(4);
  object_key(4, want);
  // Entries of the first printed residual vector: the line after the first blank line.
  auto entries_of_r = [](const std::string &out) {
    size_t a = out.find("\n\n") + 2;
    std::istringstream line(out.substr(a, out.find('\n', a) - a));
    int n = 0;
    for (std::string word; line >> word;) n++;
    return n;
  };
  auto plain = capture([] { solve_object(4, kNoFade); });
  EXPECT_EQ(plain.out.find("estimate"), std::string::npos);
  EXPECT_EQ(entries_of_r(plain.out), 6);

  // A strength of 2 together with an estimate key at frame 4 whose rx is one degree off the truth
  // adds rotation rows to the system.
  MP_constant_write(object_path, "estimate_strength", 2);
  MP_head *estimates = MP_create();
  estimate_path = MP_path_create("object", 0, nullptr, OBJECT_TRACKS, object_track_names);
  MP_path_add(estimates, estimate_path);
  MP_append_point(estimate_path);
  MP_value_write(estimate_path, 0, "t", 4);
  MP_value_write(estimate_path, 0, "rx", want.rx + 1);
  MP_value_write(estimate_path, 0, "ry", want.ry);
  MP_value_write(estimate_path, 0, "rz", want.rz);
  auto pulled = capture([] { solve_object(4, kNoFade); });
  char head[200];
  std::snprintf(head, sizeof head, "estimate %10.5f %10.5f %10.5f\n%10.5f %10.5f %10.5f\n%10.5f %10.5f %10.5f\n",
                want.rx + 1, want.ry, want.rz, want.rx + 1, want.ry, want.rz, -2.0, 0.0, 0.0);
  EXPECT_EQ(pulled.out.substr(0, std::strlen(head)), head);
  EXPECT_EQ(entries_of_r(pulled.out.substr(std::strlen(head))), 9);  // 2 * 3 points + 3 rotations
  // Noise-free tracks leave no better place than the truth: the first pass finds no step
  // and the rotations stay.
  EXPECT_EQ(pulled.err, "Warning: can't find a good offset\n");
  // With no better step found, rx keeps the truth rather than moving to the estimate.
  EXPECT_EQ(object_at(4).rx, want.rx);

  // Without strength the estimate path is not read.
  MP_constant_write(object_path, "estimate_strength", 0);
  // After this, the estimate head is destroyed and the global reset, so later code does not reach
  // the freed path.
  EXPECT_EQ(capture([] { solve_object(4, kNoFade); }).out.find("estimate"), std::string::npos);
  MP_destroy(estimates);
  estimate_path = nullptr;
}

TEST_F(Object, PolarModeSolvesThetaPhiAndR) {
  object_points(8, {3});
  const ObjectPose want = truth(3);
  object_key(3, {want.tx + 0.2f, want.ty - 0.2f, want.tz + 0.3f, want.rx, want.ry, want.rz});
  capture([] { cartesian_to_polar(); });
  capture([] { solve_object(3, kNoFade); });
  ObjectPose polar = object_at(3);
  float xyz[3];
  polar_to_xyz(polar.tx, polar.ty, polar.tz, xyz);
  EXPECT_NEAR(xyz[0], want.tx, 0.02);
  EXPECT_NEAR(xyz[1], want.ty, 0.02);
  EXPECT_NEAR(xyz[2], want.tz, 0.02);
  EXPECT_NEAR(polar.tz, std::sqrt(want.tx * want.tx + want.ty * want.ty + want.tz * want.tz), 0.02);
}

TEST_F(Object, TooFewPointsStillWriteTheKey) {
  object_points(2, {3});
  // Two points give four residuals, enough for four variables, so no error is printed.
  set_flags(object_path, {"rx", "ry"}, 0);  // four variables over four residuals
  object_key(1, truth(3));
  auto out = capture([] { solve_object(3, kNoFade); });
  EXPECT_EQ(out.err.find("Need at least"), std::string::npos);
  set_flags(object_path, {"rx"}, 1);  // five
  out = capture([] { solve_object(3, kNoFade); });
  // A fifth variable is more than two points can support, but the key at frame 3 is still written.
  EXPECT_EQ(out.err, "ERROR: \a\aNeed at least 3 points for 5 variables, only have 2\n");
  // Two keys: the start key at frame 1 and the key at frame 3, which the second solve rewrites;
  // each solve counts as a change.
  EXPECT_EQ(MP_num_points(object_path), 2);
  EXPECT_EQ(dirty_count, 2);
}

TEST_F(Object, WithoutACameraKeyNothingIsSolved) {
  object_points(4, {3});
  // With every camera key deleted, the solve returns 0, prints one error line and adds no object
  // key.
  MP_delete_points(camera_path, 0, MP_num_points(camera_path));
  object_key(1, truth(3));
  auto out = capture([] { EXPECT_EQ(solve_object(3, kNoFade), 0.0f); });
  EXPECT_EQ(count_of(out.err, "\n"), 1);
  EXPECT_EQ(MP_num_points(object_path), 1);
}

// A camera key without a lens, or keys with a value that is no number, give nothing to see
// through or to start from: the solve keys nothing and says what is wrong.
TEST_F(Object, KeysThatGiveNothingToSolveSayWhatIsWrong) {
  object_points(8, {3});
  object_key(3, truth(3));
  const struct {
    MP_path *path;
    const char *track;
    float value;
    const char *reason;
  } cases[] = {
      {camera_path, "fov", 0, "did not converge: the camera key's field of view is 0 degrees, not between 0 and 180"},
      {camera_path, "rx", NAN, "did not converge: the camera key's rx is not a number"},
      {object_path, "tz", INFINITY, "did not converge: the object key's tz is infinite"},
  };
  for (const auto &c : cases) {
    // Each case damages row 0, the only key of its path, then restores it so the next case starts
    // from good data.
    const float was = MP_value_read(c.path, 0, c.track);
    MP_value_write(c.path, 0, c.track, c.value);
    // Every case ends unsolved with its own reason, adds no key and marks no change.
    capture([] { EXPECT_EQ(solve_object(3, kNoFade), 0.0f); });
    EXPECT_EQ(last_solve_outcome(), SOLVE_NOT_CONVERGED) << c.track;
    EXPECT_STREQ(last_solve_reason(), c.reason);
    MP_value_write(c.path, 0, c.track, was);
  }
  EXPECT_EQ(MP_num_points(object_path), 1);
  EXPECT_EQ(dirty_count, 0);
}

TEST_F(Object, BehindTheCameraMovesTheObjectAndNamesThePoints) {
  object_points(8, {3});
  ObjectPose start = truth(3);
  // With the camera at z 20, some corners end up behind it. Their names are printed, and the solve
  // still reaches the truth.
  start.tz = 19;  // the object around the camera: some corners behind it
  object_key(3, start);
  auto out = capture([] { solve_object(3, kNoFade); });
  EXPECT_GE(count_of(out.out, "point o"), 1);
  expect_recovered(object_at(3), truth(3));
}

}  // namespace
