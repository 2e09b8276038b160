/*
 * Tests the solver's panel functions against a small tracked scene from solver_test::Scene.
 * Covered are typed key values, which edits raise dirty_count, point membership, Compute all runs
 * and their failure reports, key resets, panel setup, focal length conversion, and model and
 * estimate file loading. A run is always driven the same way: a start call, then repeated step
 * calls until a step returns zero, with output taken by capture. The runs are compared, bit for
 * bit and line for line, with the same frames solved one at a time. The fixture ends any run and
 * releases the estimate file before the scene tears down.
 */
#include "brannow_solver_panels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "brannow_solver_internal.h"
#include "brannow_solver_test_util.h"
#include "brannow_survey.h"

namespace {

using brannow_test::capture;
using solver_test::Pose;

// Passed wherever a solve or run step is wanted without the fading that {1, 3} asks for below.
const solver_fade kNoFade = {0, 0};

class SolverPanels : public solver_test::Scene {
 protected:
  // Both runs and the estimate file are released before Scene::TearDown, so a run a test leaves
  // active or aborts, or an estimate it loads, does not reach the next test.
  void TearDown() override {
    release_estimate_file();
    end_camera_run();
    end_object_run();
    Scene::TearDown();
  }

  // Each key's "t" value, truncated to int, in the path's key order; lets a test compare a path's
  // key frames as one list.
  std::vector<int> key_frames(const MP_path *p) {
    std::vector<int> v;
    for (int i = 0; i < MP_num_points(p); i++) v.push_back(int(MP_value_read(p, i, "t")));
    return v;
  }

  // A shot for the runs below, frames 1 to 24: eight points (object points, with object) tracked
  // where the camera, through the object, sees them at every frame, but p2 invalid from 9 to 11,
  // p5 valid only from frame 7 and p3's bits disagreeing at 16; the camera keyed at frame 1 (with
  // object at every frame, the object keyed at frame 1), all variables solved.
  void run_scene(bool object, std::vector<MP_path *> *points) {
    // The true camera moves linearly with the frame: at frame 1 it is {1.05, 2, 29.9, -2.9, 4, 0,
    // 45}.
    auto camera = [](int f) -> Pose { return {1 + 0.05f * f, 2, 30 - 0.1f * f, -3 + 0.1f * f, 4, 0, 45}; };
    // The true object pose at frame f, also linear: at frame 1 it is {0.52, -1, 1.95, 11, -20, 5}.
    auto place = [](int f) -> solver_test::ObjectPose { return {0.5f + 0.02f * f, -1, 2 - 0.05f * f, 10.0f + f, -20, 5}; };
    const auto where = solver_test::scene_points(8);
    points->clear();
    for (int i = 0; i < 8; i++) {
      MP_path *p = add_point("p" + std::to_string(i), where[size_t(i)], object ? 1 : 0);
      for (int f = 1; f <= 24; f++) {
        const solver_test::ObjectPose o = place(f);
        // Without an object pose the point is observed directly by the camera; with one, through
        // the object placed at that frame.
        observe(p, f, camera(f), object ? &o : nullptr);
      }
      points->push_back(p);
    }
    // Removes the keys from frame first to frame last and, where asked, overwrites the valid value
    // of the keys on either side. Zero leaves a neighbour untouched, which is needed where there
    // is no key before first, as for p5.
    auto drop = [](MP_path *p, int first, int last, int before, int after) {
      MP_delete_points(p, MP_get_key_index(p, first), last - first + 1);
      if (before) MP_value_write(p, MP_get_key_index(p, first - 1), "valid", float(before));
      if (after) MP_value_write(p, MP_get_key_index(p, last + 1), "valid", float(after));
    };
    // p2 loses 9 to 11: key 8 is marked INVALID_AFTER and key 12 INVALID_BEFORE, so the gap agrees
    // from both sides.
    drop((*points)[2], 9, 11, INVALID_AFTER, INVALID_BEFORE);
    drop((*points)[5], 1, 6, 0, INVALID_BEFORE);
    // Only key 15 is marked, so frame 16 has bits that disagree; the solver's "valid_L != valid_R"
    // line checked below comes from this.
    drop((*points)[3], 16, 16, INVALID_AFTER, 0);
    const char *camera_flags[] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};
    const char *object_flags[] = {"tx", "ty", "tz", "rx", "ry", "rz"};
    if (object) {
      set_flags(object_path, {object_flags, object_flags + 6}, 1);
      for (int f = 1; f <= 24; f++) camera_key(f, camera(f));
      // The true object at frame 1 is {0.52, -1, 1.95, 11, -20, 5}; the key starts a little off it
      // in every value, so the solve has something to move.
      object_key(1, {0.55f, -0.95f, 1.9f, 11.5f, -19, 4.5f});
    } else {
      set_flags(camera_path, {camera_flags, camera_flags + 7}, 1);
      // The true camera at frame 1 is {1.05, 2, 29.9, -2.9, 4, 0, 45}; this start is off in every
      // one of the seven solved values.
      camera_key(1, {1.1f, 2.1f, 29.8f, -2.8f, 4.2f, 0.1f, 45.5f});
    }
  }
};

TEST_F(SolverPanels, TypedCameraValuesMakeOrChangeKeys) {
  // On a camera path with no keys, a typed value makes a key at frame 7 of type MP_PBLEND; the
  // other tracks read zero.
  camera_value_edit("fov", 7, 50, 0);
  ASSERT_EQ(MP_num_points(camera_path), 1);
  EXPECT_EQ(MP_value_read(camera_path, 0, "t"), 7.0f);
  EXPECT_EQ(MP_value_read(camera_path, 0, "fov"), 50.0f);
  EXPECT_EQ(MP_value_read(camera_path, 0, "cz"), 0.0f);
  EXPECT_EQ(MP_type_read(camera_path, 0), MP_PBLEND);

  camera_value_edit("fov", 17, 50, 0);
  camera_value_edit("cz", 12, 20, 0);  // between keys: the path's values there
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{7, 12, 17}));
  EXPECT_EQ(MP_value_read(camera_path, 1, "fov"), 50.0f);
  EXPECT_EQ(MP_value_read(camera_path, 1, "cz"), 20.0f);

  // The last argument set to 1 writes the value into every existing key and inserts none, whatever
  // the frame given.
  camera_value_edit("ry", 10, -4, 1);  // every key, none inserted
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{7, 12, 17}));
  for (int i = 0; i < 3; i++) EXPECT_EQ(MP_value_read(camera_path, i, "ry"), -4.0f);
  // Four edits, each counted once, including the edit that changed three keys.
  EXPECT_EQ(dirty_count, 4);
}

TEST_F(SolverPanels, EditsOfTheTrackDataRaiseTheChangeCount) {
  auto pts = background(2, {5}, {0, 0, 30, 0, 0, 0, 45});
  camera_key(5, {0, 0, 30, 0, 0, 0, 45});
  camera_key(6, {0, 0, 31, 0, 0, 0, 45});
  object_key(5, {0, 0, 0, 0, 0, 0});
  const struct {
    const char *what;
    std::function<void()> edit;
    int raises;
  } cases[] = {
      {"camera flag", [] { camera_setting_edit("cz", 1); }, 1},
      {"object order", [] { object_setting_edit("order", 5); }, 1},
      {"point position", [] { point3d_edit(1, 2, 3, 1); }, 1},
      {"membership", [] { point_member_edit(1); }, 1},
      {"scene model name", [] { name_scene_model("scene.obj"); }, 1},
      {"estimate file", [] { load_estimate_file("none.mp"); }, 1},
      {"survey fields", [] { survey_value_edit({}); }, 1},
      {"survey constraint", [] { survey_constraint_edit(UNCONSTRAINED); }, 1},
      {"reset of two keys", [] { reset_all_keys("camera", 6); }, 1},
      {"reset of the only key", [] { reset_all_keys("object", 5); }, 0},
      {"reset without a key", [] { reset_all_keys("camera", 9); }, 0},
  };
  for (const auto &c : cases) {
    // Point edits act on current_point, so it is set again before every case.
    current_point = pts[0];
    const int before = dirty_count;
    // capture keeps the output of edits such as the failed estimate load out of the test log.
    capture(c.edit);
    EXPECT_EQ(dirty_count - before, c.raises) << c.what;
  }
  // Setting edits are stored as constants of the path, not as key values.
  EXPECT_EQ(MP_constant_read(camera_path, "cz"), 1.0f);
  EXPECT_EQ(MP_constant_read(object_path, "order"), 5.0f);

  // Without the data an edit would change, nothing is counted.
  current_point = nullptr;
  const int before = dirty_count;
  point3d_edit(1, 2, 3, 1);
  survey_constraint_edit(1);
  // With no current point and no camera or object path, none of the edits below has data to
  // change, so dirty_count must stay the same.
  camera_path = object_path = nullptr;
  camera_setting_edit("cx", 1);
  object_setting_edit("tx", 1);
  camera_value_edit("cx", 5, 1, 0);
  name_object_model("box.obj");
  EXPECT_EQ(dirty_count, before);
}

TEST_F(SolverPanels, TypedObjectRotationsGoToTheRotationPath) {
  object_value_edit("tz", 3, -8, 0);
  ASSERT_EQ(MP_num_points(object_path), 1);
  EXPECT_EQ(MP_value_read(object_path, 0, "tz"), -8.0f);
  EXPECT_EQ(dirty_count, 1);

  // A separate rotation path with one key at frame 3. Its presence sends object rotations there
  // instead of to object_path.
  rotate_head = MP_create();
  const char *tracks[] = {"t", "rx", "ry", "rz"};
  rotate_path = MP_path_create("spin", 0, nullptr, 4, tracks);
  MP_path_add(rotate_head, rotate_path);
  MP_append_point(rotate_path);
  MP_value_write(rotate_path, 0, "t", 3);
  // The rotation lands in the rotation path's key at frame 3, and object_path's rz is left at
  // zero.
  EXPECT_EQ(object_value_edit("rz", 3, 33, 0), OBJECT_VALUE_WRITTEN);
  EXPECT_EQ(MP_value_read(rotate_path, 0, "rz"), 33.0f);
  EXPECT_EQ(MP_value_read(object_path, 0, "rz"), 0.0f);
  // With no rotation key at frame 4, nothing is written and no key is made in either path.
  EXPECT_EQ(object_value_edit("rz", 4, 44, 0), OBJECT_VALUE_EMPTY);  // no rotation key at 4
  EXPECT_EQ(MP_num_points(rotate_path), 1);
  EXPECT_EQ(key_frames(object_path), (std::vector<int>{3}));
  // Only the two edits that wrote a value are counted; the empty one is not.
  EXPECT_EQ(dirty_count, 2);
}

TEST_F(SolverPanels, PointMembershipMovesAPointBetweenSolves) {
  auto pts = background(3, {5}, {0, 0, 30, 0, 0, 0, 45});
  current_point = pts[1];
  // Setting membership to 1 moves pts[1] out of the background gather (3 points down to 2) and
  // into the gather for the second solve (1 point).
  EXPECT_EQ(point_member_edit(1), 0);
  EXPECT_EQ(gather_observations(5, 0, 0, kNoFade), 2);
  EXPECT_EQ(gather_observations(5, 1, 0, kNoFade), 1);
  EXPECT_EQ(point3d_edit(1, 2, 3, 0.5f), 0);
  EXPECT_EQ(MP_constant_read(pts[1], "weight"), 0.5f);
  EXPECT_EQ(MP_constant_read(pts[1], "z position"), 3.0f);
  current_point = nullptr;
  // Without a current point, both edits return -1.
  EXPECT_EQ(point_member_edit(0), -1);
  EXPECT_EQ(point3d_edit(0, 0, 0, 1), -1);
}

TEST_F(SolverPanels, ComputeAllStepsThroughTheRangeByTheFrameStep) {
  // The range runs from frame 1 to frame 40 by steps of 5.
  range({"-a", "1", "-z", "40", "-s", "5"});
  const Pose truth = {1, 2, 30, -3, 4, 0, 45};
  set_flags(camera_path, {"cx", "cy", "cz"}, 1);
  background(8, {10, 15, 20, 25}, truth);
  camera_key(10, {0, 1, 28, -3, 4, 0, 45});
  std::vector<int> solved;
  auto out = capture([&] {
    start_camera_run(10);
    do solved.push_back(camera_run_frame());
    while (camera_run_step(20, kNoFade));
  });
  // From 10 to a maximum of 20 by 5, the run visits 10, 15 and 20, and keys each frame it solves.
  EXPECT_EQ(solved, (std::vector<int>{10, 15, 20}));
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{10, 15, 20}));
  EXPECT_FALSE(camera_run_active());
  EXPECT_EQ(access(TRACK_BACKUP_NAME, F_OK), 0);

  // "compute max" lowered during the run ends it at the next step; Abort at once.
  capture([&] {
    start_camera_run(10);
    // The step to 15 continues. With the maximum lowered to 12, the next frame, 20, lies past it,
    // so the run ends.
    EXPECT_EQ(camera_run_step(40, kNoFade), 1);
    EXPECT_EQ(camera_run_step(12, kNoFade), 0);
    start_camera_run(10);
    // end_camera_run is the Abort: the next step does nothing and returns zero.
    end_camera_run();
    EXPECT_EQ(camera_run_step(40, kNoFade), 0);
  });
  // After the abort the run's frame stays at the frame it started from.
  EXPECT_EQ(camera_run_frame(), 10);
  // Frame 20 in the range 1 to 40 gives (20 - 1) / (40 - 1) = 19/39.
  EXPECT_NEAR(run_slider_fraction(20), 19.0 / 39.0, 1e-6);

  // A frame step below 1 walks frame by frame.
  frame_info->step = 0;
  solved.clear();
  capture([&] {
    start_camera_run(10);
    do solved.push_back(camera_run_frame());
    while (camera_run_step(12, kNoFade));
  });
  EXPECT_EQ(solved, (std::vector<int>{10, 11, 12}));
}

TEST_F(SolverPanels, RunsThatFallShortSaySoOnce) {
  // A scene 14 units across and 500 units down +z: from a camera at the origin the points
  // stay behind it after 21 moves of the scene's size, at every frame.
  range({"-a", "1", "-z", "40", "-s", "5"});
  set_flags(camera_path, {"cx", "cy", "cz", "rx", "ry", "rz", "fov"}, 1);
  const Pose truth = {0, 0, 540, 0, 0, 0, 45};
  auto pts = solver_test::scene_points(8);
  for (int i = 0; i < 8; i++) {
    // Each scene point is pushed 500 units down +z and observed from the camera at cz 540.
    MP_path *p = add_point("d" + std::to_string(i), {pts[i][0], pts[i][1], pts[i][2] + 500});
    for (int f : {1, 6, 11, 16}) observe(p, f, truth);
  }
  camera_key(1, {0, 0, 0, 0, 0, 0, 45});
  capture([&] {
    start_camera_run(1);
    while (camera_run_step(16, kNoFade)) {
    }
  });
  // Frames 1, 6, 11 and 16 all fail, so the report says "all", shortens them to "1-16 by 5", and
  // gives the reason once. The failed run adds no key.
  EXPECT_EQ(camera_run_report(), "Camera solve failed at all 4 frames: 1-16 by 5 (points stay behind the camera)");
  EXPECT_EQ(MP_num_points(camera_path), 1);
  EXPECT_EQ(compute_one_report("Camera solve", 16), "Camera solve failed at frame 16 (points stay behind the camera)");

  // From a start that sees the scene every frame is solved, and a new run forgets the old one.
  camera_key(1, {0.5f, -0.5f, 538, 0, 1, 0, 46});
  capture([&] {
    start_camera_run(1);
    while (camera_run_step(16, kNoFade)) {
    }
  });
  // A new run starts with an empty report, so the earlier failures are not repeated.
  EXPECT_EQ(camera_run_report(), "");
  EXPECT_EQ(compute_one_report("Camera solve", 16), "");

  // The object sees nothing through a camera without keys.
  MP_delete_points(camera_path, 0, MP_num_points(camera_path));
  capture([&] {
    start_object_run(6);
    // The camera run ended above, so this step is a no-op.
    camera_run_step(40, kNoFade);  // not running: nothing happens
    object_run_step(40, kNoFade);
    end_object_run();  // Abort after the first frame
  });
  EXPECT_EQ(object_run_report(), "Object solve failed at frame 6 (no camera key)");

  // solve_failure_message joins frames that follow each other by the step into ranges, and groups
  // them by reason in the order the reasons first appear.
  const struct {
    std::vector<solve_failure> failed;
    int frames, step;
    const char *message;
  } cases[] = {
      {{}, 5, 1, ""},
      {{{3, SOLVE_TOO_FEW_POINTS}}, 1, 1, "Camera solve failed at frame 3 (too few points for the variables solved)"},
      {{{10, SOLVE_STAYS_BEHIND}, {11, SOLVE_STAYS_BEHIND}, {12, SOLVE_TOO_FEW_POINTS}, {13, SOLVE_STAYS_BEHIND},
        {15, SOLVE_STAYS_BEHIND}, {16, SOLVE_STAYS_BEHIND}},
       31, 1,
       "Camera solve failed at 6 of 31 frames: 10-11, 13, 15-16 (points stay behind the camera); 12 (too few "
       "points for the variables solved)"},
      {{{-4, SOLVE_NO_CAMERA_KEY}, {-2, SOLVE_NO_CAMERA_KEY}, {2, SOLVE_NO_CAMERA_KEY}}, 3, 2,
       "Camera solve failed at all 3 frames: -4--2 by 2, 2 (no camera key)"},
  };
  for (const auto &c : cases) EXPECT_EQ(solve_failure_message("Camera solve", c.failed, c.frames, c.step), c.message);

  // Compute one says how far from a minimum a solve stopped; a run names the reason alone.
  solver_detail::set_solve_outcome(SOLVE_NOT_CONVERGED, 88.94f);
  EXPECT_EQ(compute_one_report("Camera solve", 1), "Camera solve failed at frame 1 (did not converge: 88.9 px per point)");
  EXPECT_EQ(solve_failure_message("Camera solve", {{1, SOLVE_NOT_CONVERGED}, {2, SOLVE_NOT_CONVERGED}}, 2, 1),
            "Camera solve failed at all 2 frames: 1-2 (did not converge)");
}

TEST_F(SolverPanels, PointsInALineFailTheirFramesOnce) {
  // Points in a line leave the camera (and the object) free to turn about it: no frame is
  // solved, and the run says so once, naming the frames.
  range({"-a", "1", "-z", "40", "-s", "5"});
  set_flags(camera_path, {"cx", "cy", "cz", "rx", "ry", "rz", "fov"}, 1);
  set_flags(object_path, {"tx", "ty", "tz", "rx", "ry", "rz"}, 1);
  const Pose truth = {3, 4, 38, -5, 4, 2, 45};
  const solver_test::ObjectPose at = {0.5f, -1, 2, 10, -20, 5};
  for (int i = 0; i < 6; i++) {
    // Point i lies at (-5, -1, -2) + i * (2, 0.4, 0.6), so all six points share one line.
    const std::vector<float> on_line = {-5.0f + 2 * i, -1.0f + 0.4f * i, -2.0f + 0.6f * i};
    MP_path *p = add_point("l" + std::to_string(i), on_line);
    MP_path *q = add_point("m" + std::to_string(i), on_line, 1);
    for (int f : {1, 6, 11, 16}) {
      camera_key(f, truth);
      observe(p, f, truth);
      observe(q, f, truth, &at);
    }
  }
  object_key(1, {0.6f, -1.1f, 2.1f, 11, -19, 4});
  // Counted before frame 1 is keyed again off the truth. The assertion below then shows the failed
  // runs added no key and removed none.
  const int camera_keys = MP_num_points(camera_path);
  camera_key(1, {3.1f, 3.9f, 38.2f, -4.7f, 4.2f, 2.1f, 45.5f});
  capture([&] {
    start_camera_run(1);
    while (camera_run_step(16, kNoFade)) {
    }
    start_object_run(1);
    while (object_run_step(16, kNoFade)) {
    }
  });
  const char *reason = " (the points do not fix the variables solved)";
  EXPECT_EQ(camera_run_report(), std::string("Camera solve failed at all 4 frames: 1-16 by 5") + reason);
  EXPECT_EQ(object_run_report(), std::string("Object solve failed at all 4 frames: 1-16 by 5") + reason);
  // Compute one, asked about a frame the object run failed, gives the same reason for that frame
  // alone.
  EXPECT_EQ(compute_one_report("Object solve", 16), std::string("Object solve failed at frame 16") + reason);
  EXPECT_EQ(MP_num_points(camera_path), camera_keys);
  EXPECT_EQ(MP_num_points(object_path), 1);
}

// Every value of every key of a path, for a comparison to the bit.
std::vector<uint32_t> key_bits(const MP_path *path) {
  std::vector<uint32_t> v;
  for (int i = 0; i < MP_num_points(path); i++)
    for (int c = 0; c < path->num_tracks; c++) {
      uint32_t b;
      std::memcpy(&b, &path->points[i].values[c], sizeof b);
      v.push_back(b);
    }
  return v;
}

// A run keeps the points' validity walks from one frame to the next; each frame is solved as
// Compute one would solve it, to the bit and to the line, with points fading in and out, bits
// that disagree, and a key of a point removed half way through the run as the Key box removes
// it.
TEST_F(SolverPanels, ComputeAllSolvesEachFrameAsComputeOneWould) {
  // No step is given here, so both passes solve every frame from 1 to 24.
  range({"-a", "1", "-z", "24"});
  const solver_fade fade = {1, 3};
  for (const bool object : {false, true}) {
    MP_path *solved = nullptr;
    std::vector<MP_path *> points;
    // Removes p6's key at frame 14 the way the Key box does. The neighbours' valid bits are marked
    // with OR, so bits already set are kept, and then dirty_count is raised.
    auto edit = [&] {
      MP_path *p = points[6];
      const int k = MP_get_key_index(p, 14);
      MP_value_write(p, k - 1, "valid", float(point_key_valid(p, k - 1) | INVALID_AFTER));
      MP_value_write(p, k + 1, "valid", float(point_key_valid(p, k + 1) | INVALID_BEFORE));
      MP_delete_points(p, k, 1);
      dirty_count++;
    };
    // The track data is rebuilt before each pass, so the solves alone and the run start from the
    // same scene.
    new_track_data();
    run_scene(object, &points);
    const auto alone = capture([&] {
      for (int f = 1; f <= 24; f++) {
        // The edit comes before frame 12 is solved, halfway through, in both passes.
        if (f == 12) edit();
        object ? solve_object(f, fade) : solve_camera(f, fade);
      }
    });
    solved = object ? object_path : camera_path;
    const std::vector<uint32_t> expected = key_bits(solved);
    ASSERT_EQ(MP_num_points(solved), 24) << (object ? "object" : "camera") << ": the scene is not solvable";

    new_track_data();
    run_scene(object, &points);
    const auto run = capture([&] {
      object ? start_object_run(1) : start_camera_run(1);
      do {
        if ((object ? object_run_frame() : camera_run_frame()) == 12) edit();
      } while (object ? object_run_step(24, fade) : camera_run_step(24, fade));
    });
    solved = object ? object_path : camera_path;
    EXPECT_EQ(key_bits(solved), expected) << (object ? "object" : "camera");
    EXPECT_EQ(run.out, alone.out) << (object ? "object" : "camera");
    EXPECT_EQ(run.err, alone.err) << (object ? "object" : "camera");
    // The bits that disagree at frame 16 are reported more than once in the run as well.
    EXPECT_GT(brannow_test::count_of(run.err, "Error, at frame 16, valid_L != valid_R"), 1);
  }
}

// Too few points at every frame of a run: the solver's line once, the run's report naming every
// frame. A solve alone says it each time.
TEST_F(SolverPanels, TooFewPointsAreToldOnceARun) {
  set_flags(camera_path, {"cx", "cy", "cz", "rx", "ry", "rz", "fov"}, 1);
  set_flags(object_path, {"tx", "ty", "tz", "rx", "ry", "rz"}, 1);
  const Pose truth = {1, 2, 30, -3, 4, 0, 45};
  // Three background points, one short of the four that seven camera variables need.
  background(3, {1, 2, 3, 4}, truth);
  for (int i = 0; i < 2; i++) {
    MP_path *p = add_point("o" + std::to_string(i), {float(i), 0, 0}, 1);
    for (int f = 1; f <= 4; f++) observe(p, f, truth);
  }
  camera_key(1, truth);
  const auto camera = capture([] {
    start_camera_run(1);
    while (camera_run_step(4, kNoFade)) {
    }
  });
  // The solver's line appears only once for the whole four-frame run.
  EXPECT_EQ(camera.err, "ERROR: \a\aNeed at least 4 points for 7 variables, only have 3\n");
  EXPECT_EQ(camera_run_report(), "Camera solve failed at all 4 frames: 1-4 (too few points for the variables solved)");
  for (int f = 2; f <= 4; f++) camera_key(f, truth);
  object_key(1, {0, 0, 0, 0, 0, 0});
  const auto object = capture([] {
    start_object_run(1);
    while (object_run_step(4, kNoFade)) {
    }
  });
  EXPECT_EQ(brannow_test::count_of(object.err, "Need at least"), 1) << object.err;
  EXPECT_EQ(object_run_report(), "Object solve failed at all 4 frames: 1-4 (too few points for the variables solved)");
  // Although every frame failed, the object run still keys each frame with its starting values.
  EXPECT_EQ(MP_num_points(object_path), 4);  // the starting values are keyed all the same
  // A new run says it again; a solve alone every time.
  const auto again = capture([] {
    start_camera_run(3);
    while (camera_run_step(4, kNoFade)) {
    }
    solve_camera(1, kNoFade);
    solve_camera(2, kNoFade);
  });
  // One line for the new run plus one for each of the two solves alone.
  EXPECT_EQ(brannow_test::count_of(again.err, "Need at least"), 3) << again.err;
}

TEST_F(SolverPanels, ObjectComputeOneWritesBackupsAndSolves) {
  // Only the translation is solved; the two object points at frame 4 are enough for it.
  set_flags(object_path, {"tx", "ty", "tz"}, 1);
  const Pose cam = {0, 0, 20, 0, 0, 0, 45};
  camera_key(4, cam);
  MP_path *p = add_point("o", {1, 1, 1}, 1);
  solver_test::ObjectPose o = {1, 0, -2, 0, 0, 0};
  observe(p, 4, cam, &o);
  MP_path *q = add_point("o2", {-1, 0, 1}, 1);
  observe(q, 4, cam, &o);
  object_key(4, {0.5f, 0.3f, -1.5f, 0, 0, 0});
  capture([] { object_compute_one(4, kNoFade); });
  // The solve moves tx from 0.5 to the true 1, and tz from -1.5 to -2.
  EXPECT_NEAR(MP_value_read(object_path, 0, "tx"), 1.0f, 1e-3);
  EXPECT_NEAR(MP_value_read(object_path, 0, "tz"), -2.0f, 1e-3);
  EXPECT_EQ(access(TRACK_BACKUP_NAME, F_OK), 0);
}

TEST_F(SolverPanels, ResetAllKeepsOnlyTheKeyAtTheFrame) {
  for (int f : {2, 4, 6, 8}) {
    camera_key(f, {0, 0, float(f), 0, 0, 0, 45});
    object_key(f, {float(f), 0, 0, 0, 0, 0});
  }
  // There is no key at frame 5, so it returns -1 and nothing is removed.
  EXPECT_EQ(reset_all_keys("camera", 5), -1);
  EXPECT_EQ(reset_all_keys("camera", 4), 0);
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{4}));
  // The key kept keeps its values: cz stays at 4.
  EXPECT_EQ(MP_value_read(camera_path, 0, "cz"), 4.0f);
  EXPECT_EQ(reset_all_keys("camera", 4), 0);  // the only key stays
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{4}));
  EXPECT_EQ(reset_all_keys("object", 8), 0);  // the last key: only those before it go
  EXPECT_EQ(key_frames(object_path), (std::vector<int>{8}));
}

TEST_F(SolverPanels, PanelSetupFromTheTrackData) {
  set_flags(camera_path, {"cy", "fov"}, 1);
  MP_constant_write(camera_path, "fade_flag", 1);
  MP_constant_write(camera_path, "fade_frames", 12);
  track3_panel_setup s = track3_setup();
  // The flags come in the order cx, cy, cz, rx, ry, rz, fov, so only cy and fov are set.
  EXPECT_EQ(std::vector<int>(s.flags, s.flags + 7), (std::vector<int>{0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(s.order_item, 3);  // "Y X Z"
  EXPECT_EQ(rotation_order_of_item(0), MX_ORDER_ZYX);
  // An order the popup has no item for shows the nearest one and stays in the file.
  for (const int order : {0, 7, -40}) {
    MP_constant_write(camera_path, "order", float(order));
    // Orders above 6 show item 0, and the others tried show item 5. The constant keeps the value
    // that was written.
    EXPECT_EQ(track3_setup().order_item, order > 6 ? 0 : 5) << order;
    EXPECT_EQ(MP_constant_read_int(camera_path, "order"), order);
  }
  EXPECT_EQ(s.compute_min, 1);
  EXPECT_EQ(s.compute_max, 40);
  EXPECT_EQ(s.fade_toggle, 1);
  EXPECT_EQ(s.fade, 12);

  MP_set_constant_name(object_path, ESTIMATE_FILE_CONSTANT, "est.mp");
  MP_constant_write(object_path, "estimate_strength", 0.5f);
  object_panel_setup o = object_setup();
  EXPECT_EQ(o.estimate, "est.mp");
  EXPECT_EQ(o.estimate_strength, 0.5f);

  ANI_info info = {};
  // With nothing set, each label names its command-line option and ends in a newline.
  EXPECT_EQ(viewport_label(&info), "Viewport undefined (-V)\n");
  EXPECT_EQ(window_label(&info), "Window undefined (-W)\n");
  info.viewport_set = info.window_set = ANI_FROM_OPTION;
  info.viewport[2] = 719;
  info.viewport[3] = 485;
  info.window[0] = -1;
  info.window[2] = 1;
  info.window[3] = 0.675f;
  EXPECT_EQ(viewport_label(&info), "Viewport: 0 0 719 485");
  // Numbers print without trailing zeros: 0.675, and 0 rather than 0.000.
  EXPECT_EQ(window_label(&info), "Window: -1 0 1 0.675");
}

TEST_F(SolverPanels, FocalLengthAndFieldOfView) {
  const float W = aperture_widths[5];  // "Full Aperture"
  EXPECT_NEAR(focal_length_of_fov(45, W), 30.05, 0.01);
  EXPECT_NEAR(fov_of_focal_length(30.05f, W), 45, 0.01);
  // Converting one way and then back gives the field of view again, to within 1e-4.
  EXPECT_NEAR(fov_of_focal_length(focal_length_of_fov(30, aperture_widths[1]), aperture_widths[1]), 30, 1e-4);

  // An empty field (a camera without a key at the frame) has nothing to convert.
  const struct {
    const char *text;
    bool number;
    float value;
  } cases[] = {{nullptr, false, 0}, {"", false, 0},      {"  ", false, 0},   {"abc", false, 0}, {"nan", false, 0},
               {"1e39", false, 0},  {" 45", true, 45},   {"30.5mm", true, 30.5f}, {"-2", true, -2}};
  for (const auto &c : cases) {
    float v = -1;
    EXPECT_EQ(number_in_text(c.text, &v), c.number) << (c.text ? c.text : "(null)");
    // When the text is refused, the output value is left as it was (-1).
    EXPECT_EQ(v, c.number ? c.value : -1.0f) << (c.text ? c.text : "(null)");
  }
}

TEST_F(SolverPanels, ModelsLoadOrFallBackToThePlaceholder) {
  std::string file;
  // With no model named, nothing is loaded and the name comes back empty.
  EXPECT_EQ(load_scene_model(&file), MODEL_NONE);
  EXPECT_EQ(file, "");
  name_scene_model("missing.obj");
  capture([&] { EXPECT_EQ(load_scene_model(&file), MODEL_MISSING); });
  EXPECT_EQ(file, "missing.obj");
  // A file that cannot be found is reported through the name, and the path's constant is replaced
  // with the placeholder.
  EXPECT_STREQ(MP_get_constant_name(camera_path, SCENE_OBJ_CONSTANT), SCENE_OBJ_PLACEHOLDER);

  // A track file may name anything: only a regular file is opened.
  ASSERT_EQ(mkdir("dir.obj", 0755), 0);
  // A device and a directory are both refused like a missing file, and no mesh is kept.
  for (const char *odd : {"/dev/null", "dir.obj"}) {
    name_scene_model(odd);
    capture([&] { EXPECT_EQ(load_scene_model(&file), MODEL_MISSING) << odd; });
    EXPECT_EQ(scene_mesh, nullptr);
    EXPECT_STREQ(MP_get_constant_name(camera_path, SCENE_OBJ_CONSTANT), SCENE_OBJ_PLACEHOLDER);
  }

  // A single triangle is enough to load.
  std::ofstream("box.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  name_object_model("box.obj");
  EXPECT_EQ(load_object_model(&file), MODEL_LOADED);
  EXPECT_NE(object_mesh, nullptr);
  EXPECT_STREQ(MP_get_constant_name(object_path, OBJECT_OBJ_CONSTANT), "box.obj");
}

TEST_F(SolverPanels, EstimateFileNeedsAnObjectPath) {
  MP_constant_write(object_path, "estimate_strength", 3);
  auto out = capture([] { EXPECT_EQ(load_estimate_file("nothing.mp"), ESTIMATE_NOT_READABLE); });
  EXPECT_NE(out.err.find("error: no multipath file nothing.mp\n"), std::string::npos);
  // A file that cannot be read also sets estimate_strength back to zero.
  EXPECT_EQ(MP_constant_read(object_path, "estimate_strength"), 0.0f);

  const char *tracks[] = {"t", "rx", "ry", "rz"};
  // This file holds only a path named "camera".
  brannow_test::write_head(path("other.mp"), {MP_path_create("camera", 0, nullptr, 4, tracks)});
  MP_constant_write(object_path, "estimate_strength", 3);
  out = capture([] { EXPECT_EQ(load_estimate_file("other.mp"), ESTIMATE_NO_OBJECT); });
  // A file without a path named "object" is refused, and no estimate path is kept.
  EXPECT_EQ(out.err, "error: no path 'object' in other.mp\n");
  EXPECT_EQ(estimate_path, nullptr);
  EXPECT_EQ(MP_constant_read(object_path, "estimate_strength"), 0.0f);

  brannow_test::write_head(path("est.mp"), {MP_path_create("object", 0, nullptr, 4, tracks)});
  MP_constant_write(object_path, "estimate_strength", 3);
  EXPECT_EQ(load_estimate_file("est.mp"), ESTIMATE_LOADED);
  ASSERT_NE(estimate_path, nullptr);
  EXPECT_STREQ(estimate_path->name, "object");
  EXPECT_STREQ(MP_get_constant_name(object_path, ESTIMATE_FILE_CONSTANT), "est.mp");
  // A successful load keeps the strength and records the file name in the constant.
  EXPECT_EQ(MP_constant_read(object_path, "estimate_strength"), 3.0f);
}

}  // namespace
