// The 3D tracking, focal-length, object tracking and survey panels: their runs through the one
// idle slot, the values typed into them, Reset all, the models and the estimate file.
#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "brannow_actions.h"
#include "brannow_camera.h"
#include "brannow_focal_panel.h"
#include "brannow_gui_test_util.h"
#include "brannow_object_panel.h"
#include "brannow_points.h"
#include "brannow_refresh.h"
#include "brannow_solver_panels.h"
#include "brannow_survey.h"
#include "brannow_survey_panel.h"
#include "brannow_track3_panel.h"

namespace {

using brannowtest::Key;
using brannowtest::Output;

struct Pose {
  float cx, cy, cz, rx, ry, rz, fov;
};

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::vector<int> key_frames(const MP_path *p) {
  std::vector<int> v;
  for (int i = 0; p && i < MP_num_points(p); i++) v.push_back(point_key_frame(p, i));
  return v;
}

void camera_key(int frame, const Pose &p) {
  int k = MP_insert_key(camera_path, frame);
  const float v[] = {p.cx, p.cy, p.cz, p.rx, p.ry, p.rz, p.fov};
  const char *names[] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};
  for (int i = 0; i < 7; i++) MP_value_write(camera_path, k, names[i], v[i]);
  MP_type_write(camera_path, k, MP_PBLEND);
}

void object_key(int frame, float tx, float ty, float tz) {
  int k = MP_insert_key(object_path, frame);
  MP_value_write(object_path, k, "tx", tx);
  MP_value_write(object_path, k, "ty", ty);
  MP_value_write(object_path, k, "tz", tz);
  MP_type_write(object_path, k, MP_PBLEND);
}

class SolverPanels : public brannowtest::Tracker {
 protected:
  void TearDown() override {
    // A run still going ends with its own clean-up before the panels go.
    end_idle_run();
    release_estimate_file();
    aperture_widths[0] = 0.98f;
    Tracker::TearDown();
  }

  // Frames 10 .. 25 by 5, 320 x 240, and the points p0 .. p8 with a key at each frame.
  void start_scene(const std::vector<std::string> &more_args = {}) {
    sequence("shot.", 10, 25, 5, 320, 240);
    std::vector<std::pair<std::string, std::vector<Key>>> points;
    const std::vector<Key> keys = {{10, 0, 0, 0}, {15, 0, 0, 0}, {20, 0, 0, 0}, {25, 0, 0, 0}};
    for (int i = 0; i < 9; i++) points.push_back({"p" + std::to_string(i), keys});
    track_file("t.mp", points);
    std::vector<std::string> args = {"t.mp", "-source", "shot.", "-a", "10", "-z", "25", "-s", "5"};
    args.insert(args.end(), more_args.begin(), more_args.end());
    start(args);
    ASSERT_NE(image_view, nullptr);
  }

  // Gives every point a 3D position (box corners and the centre) and tracks it where the camera
  // truth(frame) sees it.
  void observe_scene(const std::function<Pose(int)> &truth) {
    static const float corners[9][3] = {{-5, -4, -3}, {5, -4, -3}, {-5, 4, -3}, {5, 4, -3}, {-5, -4, 3},
                                        {5, -4, 3},   {-5, 4, 3},  {5, 4, 3},   {0, 0, 0}};
    for (int i = 0; i < 9; i++) {
      MP_path *p = MP_path_find(track_head, ("p" + std::to_string(i)).c_str());
      ASSERT_NE(p, nullptr);
      MP_constant_write(p, "x position", corners[i][0]);
      MP_constant_write(p, "y position", corners[i][1]);
      MP_constant_write(p, "z position", corners[i][2]);
      MP_constant_write(p, "weight", 1);
      for (int k = 0; k < MP_num_points(p); k++) {
        float s[2];
        ASSERT_TRUE(project(truth(point_key_frame(p, k)), corners[i], s));
        MP_value_write(p, k, "x", s[0]);
        MP_value_write(p, k, "y", s[1]);
      }
    }
  }

  static bool project(const Pose &c, const float xyz[3], float out[2]) {
    MX_matrix m;
    const float pos[3] = {c.cx, c.cy, c.cz};
    camera_matrix(&m, pos, c.rx, c.ry, c.rz, c.fov, MP_constant_read_int(camera_path, "order"), SOLVER_FAR);
    return project_point(&m, xyz, out) == 0;
  }

  void go_to(int frame) {
    show_frame(frame);
    refresh_panels();
  }

  // The main loop's round: events, then the idle run's step; the frames the run showed and,
  // in *err, what it wrote on standard error.
  std::vector<int> run_until_done(void (*step)(void), std::string *err = nullptr) {
    std::vector<int> frames;
    for (int guard = 0; idle_run_active() && guard < 100; guard++) {
      glutMainLoopEvent();
      const Output o = capture(step);
      if (err) *err += o.err;
      frames.push_back(current_frame());
    }
    return frames;
  }

  static bool active(kiv_panel *p, const char *name) { return kiv_is_active(p, name) != 0; }

  // The colour of the frame the image window shows (every pixel of a generated frame has it),
  // read away from the points' glyphs.
  testkit::RGB shown_frame_colour() { return draw_image().at(4, 4); }
};

Pose moving_camera(int frame) { return {0, 0, 30 + (frame - 10) * 0.4f, 0, 0, 0, 45}; }

TEST_F(SolverPanels, ComputeAllSolvesTheFramesOfTheRangeByTheStep) {
  start_scene();
  observe_scene(moving_camera);
  camera_key(10, {0, 0, 27, 0, 0, 0, 45});
  fire(main_panel, "3D");
  ASSERT_TRUE(open(track3_panel));
  EXPECT_EQ(text(track3_panel, "compute min"), "10");
  EXPECT_EQ(text(track3_panel, "compute max"), "25");
  EXPECT_FALSE(active(track3_panel, "Abort"));
  // The first frame gave the viewport and the window.
  EXPECT_EQ(text(track3_panel, "Viewport"), "Viewport: 0 0 319 239");
  EXPECT_EQ(text(track3_panel, "Window"), "Window: -1 -0.75 1 0.75");
  set(track3_panel, "cz flag", 1);
  EXPECT_EQ(MP_constant_read_int(camera_path, "cz"), 1);
  kiv_set_string(track3_panel, "compute max", "20");

  fire(track3_panel, "Compute all");
  EXPECT_TRUE(idle_run_active());
  EXPECT_TRUE(active(track3_panel, "Abort"));
  EXPECT_FALSE(active(track3_panel, "Close"));
  // Without "Read pictures" only the frame number follows the run; the end returns to the
  // frame the user was on, which the image window still shows.
  EXPECT_EQ(run_until_done(camera_compute_step), (std::vector<int>{10, 15, 10}));
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{10, 15, 20}));
  for (int i = 0; i < 3; i++)
    EXPECT_NEAR(MP_value_read(camera_path, i, "cz"), moving_camera(10 + 5 * i).cz, 1e-3) << "key " << i;
  EXPECT_FALSE(active(track3_panel, "Abort"));
  EXPECT_TRUE(active(track3_panel, "Close"));
  EXPECT_FALSE(camera_run_active());
  EXPECT_TRUE(std::ifstream(TRACK_BACKUP_NAME).good());
  EXPECT_EQ(shown_frame_colour(), brannowtest::frame_colour(10));
  EXPECT_NEAR(kiv_get_float(track3_panel, "Camera Z position"), 30, 1e-3);
  EXPECT_TRUE(contains(text(track3_panel, "Error"), "Error:    0.0")) << text(track3_panel, "Error");
  EXPECT_GT(dirty_count, 0);

  // With it each frame solved is read and shown, and the run ends on its last one.
  kiv_set_int(track3_panel, "Read pictures", 1);
  fire(track3_panel, "Compute all");
  EXPECT_EQ(run_until_done(camera_compute_step), (std::vector<int>{10, 15, 20}));
  EXPECT_EQ(shown_frame_colour(), brannowtest::frame_colour(20));
  EXPECT_NEAR(kiv_get_float(track3_panel, "Camera Z position"), 34, 1e-3);
}

// The 3D panel names the viewport frames are read as, however the program was started and
// whatever the sub-viewport panel chose: the whole first frame unless a smaller one is set.
TEST_F(SolverPanels, TheViewportLabelNamesTheViewportInUse) {
  start_scene();
  fire(main_panel, "3D");
  const std::string whole = "Viewport: 0 0 319 239";
  EXPECT_EQ(text(track3_panel, "Viewport"), whole);
  capture([] { ASSERT_EQ(write_track_file(), 0); });
  struct Choice {
    int rect[4];
    std::string label;
  } choices[] = {{{10, 20, 100, 200}, "Viewport: 10 20 100 200"}, {{0, 0, 319, 239}, whole}};
  const char *const fields[4] = {"Min X", "Min Y", "Max X", "Max Y"};
  for (const Choice &c : choices) {
    fire(main_panel, "Subviewport");
    for (int i = 0; i < 4; i++) kiv_set_int(subviewport_panel, fields[i], c.rect[i]);
    fire(subviewport_panel, "Accept");
    EXPECT_EQ(text(track3_panel, "Viewport"), c.label);
  }

  // Started again with the track file alone, which holds the prefix and the range now.
  const std::string first_dir = dir_;
  TearDown();
  SetUp();
  ASSERT_EQ(chdir(first_dir.c_str()), 0);
  start({"t.mp"});
  ASSERT_NE(image_view, nullptr);
  fire(main_panel, "3D");
  EXPECT_EQ(text(track3_panel, "Viewport"), whole);
}

TEST_F(SolverPanels, AbortEndsTheRunAfterItsFrameAndAnotherRunReplacesIt) {
  start_scene();
  observe_scene(moving_camera);
  camera_key(10, {0, 0, 27, 0, 0, 0, 45});
  fire(main_panel, "3D");
  set(track3_panel, "cz flag", 1);
  fire(track3_panel, "Compute all");
  capture(camera_compute_step);
  fire(track3_panel, "Abort");
  EXPECT_FALSE(idle_run_active());
  EXPECT_FALSE(camera_run_active());
  EXPECT_FALSE(active(track3_panel, "Abort"));
  EXPECT_TRUE(active(track3_panel, "Close"));
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{10}));

  // "compute max" lowered during the run ends it at the next step.
  fire(track3_panel, "Compute all");
  capture(camera_compute_step);
  kiv_set_string(track3_panel, "compute max", "12");
  EXPECT_EQ(run_until_done(camera_compute_step), (std::vector<int>{10})) << "solves 15, ends back on 10";
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{10, 15}));

  // One idle run at a time: the object's Compute all ends the camera's, which restores its
  // buttons.
  fire(track3_panel, "Compute all");
  fire(track3_panel, "Object tracking");
  ASSERT_TRUE(open(object_panel));
  fire(object_panel, "Compute all");
  EXPECT_FALSE(camera_run_active());
  EXPECT_TRUE(object_run_active());
  EXPECT_FALSE(active(track3_panel, "Abort"));
  EXPECT_TRUE(active(object_panel, "Abort"));
  EXPECT_FALSE(active(object_panel, "Close"));
  fire(track3_panel, "Abort");  // not its run: the object's goes on
  EXPECT_TRUE(object_run_active());
  fire(object_panel, "Abort");
  EXPECT_FALSE(idle_run_active());
  EXPECT_TRUE(active(object_panel, "Close"));
}

TEST_F(SolverPanels, SolvesThatFallShortAreReportedOnceInTheDialog) {
  start_scene();
  observe_scene(moving_camera);
  // 500 units in front of the scene, looking away: 21 moves of its size (14) do not get it past.
  camera_key(10, {0, 0, -500, 0, 0, 0, 45});
  fire(main_panel, "3D");
  fire(track3_panel, "Compute all");
  std::string err;
  run_until_done(camera_compute_step, &err);
  const std::string message = "Camera solve failed at all 4 frames: 10-25 by 5 (points stay behind the camera)";
  EXPECT_EQ(err, message + "\n");
  EXPECT_EQ(dialog_message(track3_panel), message);
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{10}));
  fire(track3_panel->dialog, "Ok");

  go_to(15);
  Output o = fire(track3_panel, "Compute one");
  EXPECT_EQ(o.err, "Camera solve failed at frame 15 (points stay behind the camera)\n");
  EXPECT_EQ(dialog_message(track3_panel), "Camera solve failed at frame 15 (points stay behind the camera)");
  fire(track3_panel->dialog, "Ok");

  // Without any camera key the solver says so once in a run, whatever its length, and the
  // run's report names its frames; a key typed in while the run goes lets the next frame be
  // solved.
  MP_delete_points(camera_path, 0, MP_num_points(camera_path));
  fire(track3_panel, "Compute all");
  err.clear();
  run_until_done(camera_compute_step, &err);
  const std::string no_key = "ERROR: no camera key to start from; set the camera at a frame first\n";
  EXPECT_EQ(err, no_key + "Camera solve failed at all 4 frames: 10-25 by 5 (no camera key)\n");
  EXPECT_EQ(dialog_message(track3_panel), "Camera solve failed at all 4 frames: 10-25 by 5 (no camera key)");
  fire(track3_panel->dialog, "Ok");
  fire(track3_panel, "Compute all");
  err.clear();
  err += capture(camera_compute_step).err;
  camera_key(10, {0, 0, 27, 0, 0, 0, 45});
  run_until_done(camera_compute_step, &err);
  EXPECT_EQ(err, no_key + "Camera solve failed at 1 of 4 frames: 10 (no camera key)\n");
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{10, 15, 20, 25}));
  fire(track3_panel->dialog, "Ok");

  // A run that solves its frames says nothing.
  camera_key(10, {0, 0, 27, 0, 0, 0, 45});
  set(track3_panel, "cz flag", 1);
  fire(track3_panel, "Compute all");
  err.clear();
  run_until_done(camera_compute_step, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(dialog_message(track3_panel), "");
}

TEST_F(SolverPanels, TypedCameraValuesAndSettingsChangeTheTrackDataAndCount) {
  start_scene();
  go_to(15);
  fire(main_panel, "3D");
  EXPECT_EQ(text(track3_panel, "Field-of-view angle"), "");  // no camera key yet
  type(track3_panel, "Field-of-view angle", "50");
  ASSERT_EQ(key_frames(camera_path), (std::vector<int>{15}));
  EXPECT_EQ(MP_value_read(camera_path, 0, "fov"), 50.0f);
  EXPECT_EQ(MP_value_read(camera_path, 0, "cx"), 0.0f);
  EXPECT_EQ(MP_type_read(camera_path, 0), MP_PBLEND);
  EXPECT_EQ(dirty_count, 1);

  go_to(25);
  type(track3_panel, "Camera X position", "3");
  kiv_set_int(track3_panel, "Edit all points", 1);
  type(track3_panel, "Camera Y rotation", "-7.5");
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{15, 25}));
  for (int k = 0; k < 2; k++) EXPECT_EQ(MP_value_read(camera_path, k, "ry"), -7.5f);
  EXPECT_EQ(text(track3_panel, "Camera Y rotation"), "-7.500");

  const int before = dirty_count;
  set(track3_panel, "Rotation order", 0);
  set(track3_panel, "fov flag", 1);
  type(track3_panel, "Fade", "4");
  set(track3_panel, "Fade toggle", 1);
  type(track3_panel, "Distortion", "0.25");
  EXPECT_EQ(MP_constant_read_int(camera_path, "order"), 6);
  EXPECT_EQ(MP_constant_read_int(camera_path, "fov"), 1);
  EXPECT_EQ(MP_constant_read_int(camera_path, "fade_frames"), 4);
  EXPECT_EQ(MP_constant_read_int(camera_path, "fade_flag"), 1);
  EXPECT_EQ(MP_constant_read(camera_path, "k2"), 0.25f);
  EXPECT_EQ(dirty_count, before + 5);

  // The current point's 3D fields: a point of the background here, of the object there.
  choose_point("p1");
  type(track3_panel, "Z position", "4.5");
  MP_path *p1 = MP_path_find(track_head, "p1");
  EXPECT_EQ(MP_constant_read(p1, "z position"), 4.5f);
  EXPECT_TRUE(active(track3_panel, "Weight"));
  fire(track3_panel, "Object tracking");
  EXPECT_FALSE(active(object_panel, "Weight"));
  EXPECT_EQ(kiv_get_int(object_panel, "Object"), 0);
  set(object_panel, "Object", 1);
  EXPECT_EQ(MP_constant_read_int(p1, "object"), 1);
  EXPECT_TRUE(active(object_panel, "Weight"));
  EXPECT_FALSE(active(track3_panel, "Weight"));
  EXPECT_EQ(text(object_panel, "Z position"), "4.500");
}

// A field whose value the track data keep takes no number that is not finite: the bell, one line, the field
// shows the kept value again, and nothing changed. Every such field of the panels, the correlation and
// generate panels' as well.
TEST_F(SolverPanels, NumbersThatAreNotFiniteAreRefusedAndTheFieldShowsTheKeptValue) {
  start_scene();
  camera_key(10, {0, 0, 30, 0, 0, 0, 45});
  object_key(10, 1, 2, 3);
  MP_path *p1 = MP_path_find(track_head, "p1");
  for (const char *c : {"x position", "y position", "z position", "weight"}) MP_constant_write(p1, c, 1);
  go_to(10);
  choose_point("p1");
  for (const char *opener : {"Correlate", "Generate", "3D"}) fire(main_panel, opener);
  for (const char *opener : {"Object tracking", "Survey", "Focal calc"}) fire(track3_panel, opener);
  const struct {
    kiv_panel *const *panel;
    const char *field;
  } fields[] = {{&correlate_panel, "Maximum average difference"},
                {&generate_panel, "Global scale"},
                {&track3_panel, "Camera X position"},
                {&track3_panel, "Field-of-view angle"},
                {&track3_panel, "Distortion"},
                {&track3_panel, "Weight"},
                {&object_panel, "Object Y rotation"},
                {&object_panel, "Estimate strength"},
                {&survey_panel, "Z position"},
                {&survey_panel, "step"},
                {&focal_panel, "Field of view"},
                {&focal_panel, "Focal length"},
                {&focal_panel, "ApertureValue"}};
  const int dirty = dirty_count;
  for (const auto &f : fields) {
    SCOPED_TRACE(f.field);
    ASSERT_TRUE(open(*f.panel));
    const std::string kept = text(*f.panel, f.field);
    ASSERT_NE(kept, "");
    // Every kind of number a float cannot hold, on the first field; nan on the others.
    for (const char *typed : {"nan", "inf", "-inf", "1e39"}) {
      SCOPED_TRACE(typed);
      const Output o = type(*f.panel, f.field, typed);
      EXPECT_TRUE(o.rang());
      EXPECT_EQ(o.err, std::string("brannow ERROR: ") + f.field + " " + typed +
                           " is not a finite number; the value is kept\n");
      EXPECT_EQ(text(*f.panel, f.field), kept);
      if (f.panel != &correlate_panel) break;
    }
  }
  EXPECT_EQ(dirty_count, dirty);
  EXPECT_EQ(MP_constant_read(p1, "MAD"), 20.0f);
  EXPECT_EQ(MP_constant_read(motion_path, "global_scale"), 1.0f);
  EXPECT_EQ(MP_value_read(camera_path, 0, "cx"), 0.0f);
  EXPECT_EQ(MP_value_read(camera_path, 0, "fov"), 45.0f);
  EXPECT_EQ(MP_constant_read(p1, "weight"), 1.0f);
  EXPECT_EQ(MP_value_read(object_path, 0, "ry"), 0.0f);
}

TEST_F(SolverPanels, RereadLoadsTheSettingsOfTheTrackFileAgain) {
  start_scene();
  fire(main_panel, "3D");
  fire(track3_panel, "Object tracking");
  set(track3_panel, "cx flag", 1);
  set(object_panel, "Rotation order", 0);
  kiv_set_string(track3_panel, "compute max", "12");
  kiv_set_string(object_panel, "Estimate strength", "3");
  fire(main_panel, "Reread");
  EXPECT_EQ(kiv_get_int(track3_panel, "cx flag"), 0);
  EXPECT_EQ(text(track3_panel, "compute max"), "25");
  EXPECT_EQ(kiv_get_int(object_panel, "Rotation order"), 3);
  EXPECT_EQ(text(object_panel, "Estimate strength"), "0");
  EXPECT_EQ(text(object_panel, "Estimate"), ESTIMATE_FILE_PLACEHOLDER);
}

TEST_F(SolverPanels, AnOrderOutsideOneToSixIsSettledOnceAndShown) {
  start_scene();
  // The track file as something else may have left it.
  MP_constant_write(camera_path, "order", 7);
  camera_key(10, {0, 0, 30, 0, 0, 0, 45});
  ASSERT_EQ(MP_write(track_head, track_file_name), 0);
  const Output reread = fire(main_panel, "Reread");
  EXPECT_EQ(reread.err, std::string("brannow WARNING: ") + track_file_name +
                            ": camera rotation order 7 is not 1 to 6; using 3 (Y X Z)\n");
  fire(main_panel, "3D");
  EXPECT_EQ(kiv_get_int(track3_panel, "Rotation order"), 3);  // "Y X Z"
  set(track3_panel, "Show camera tracking", 1);
  Output drawn = capture([&] { draw_image(); });
  fire(track3_panel, "Compute one");
  drawn.err += capture([&] { draw_image(); }).err;
  EXPECT_EQ(drawn.err, "");
}

TEST_F(SolverPanels, FocalLengthFieldOfViewApertureAndCameraStayInStep) {
  start_scene();
  camera_key(10, {0, 0, 30, 0, 0, 0, 45});
  fire(main_panel, "3D");
  fire(track3_panel, "Focal calc");
  ASSERT_TRUE(open(focal_panel));
  EXPECT_EQ(kiv_get_int(focal_panel, "Aperture"), 5);  // "Full Aperture", 0.98 in.
  EXPECT_EQ(text(focal_panel, "Field of view"), "45");
  EXPECT_EQ(text(focal_panel, "Focal length"), "30.047");

  // A focal length changes the field of view and the camera at the frame.
  type(focal_panel, "Focal length", "50");
  EXPECT_EQ(text(focal_panel, "Field of view"), "27.956");
  EXPECT_NEAR(MP_value_read(camera_path, 0, "fov"), 27.956, 1e-3);
  EXPECT_EQ(text(track3_panel, "Field-of-view angle"), "27.956");

  // An aperture keeps the field of view and changes the focal length.
  set(focal_panel, "Aperture", 1);
  EXPECT_EQ(text(focal_panel, "ApertureValue"), "0.404");
  EXPECT_EQ(text(focal_panel, "Field of view"), "27.956");
  EXPECT_EQ(text(focal_panel, "Focal length"), "20.612");
  type(focal_panel, "ApertureValue", "1.2");
  EXPECT_EQ(kiv_get_int(focal_panel, "Aperture"), 0);
  EXPECT_EQ(text(focal_panel, "Focal length"), "61.224");

  // A field of view typed into the 3D panel reaches the focal panel, and one typed here the
  // camera.
  type(track3_panel, "Field-of-view angle", "60");
  EXPECT_EQ(text(focal_panel, "Field of view"), "60");
  EXPECT_EQ(text(focal_panel, "Focal length"), "26.396");
  type(focal_panel, "Field of view", "40");
  EXPECT_EQ(MP_value_read(camera_path, 0, "fov"), 40.0f);

  // A refresh hands a changed camera angle over, but not a change below 0.0001 degrees.
  MP_value_write(camera_path, 0, "fov", 40.00005f);
  refresh_panels();
  EXPECT_EQ(text(focal_panel, "Field of view"), "40");
  MP_value_write(camera_path, 0, "fov", 41);
  refresh_panels();
  EXPECT_EQ(text(focal_panel, "Field of view"), "41");
  EXPECT_EQ(text(focal_panel, "Focal length"), "40.761");

  fire(track3_panel, "Close");
  EXPECT_FALSE(open(track3_panel));
  EXPECT_FALSE(open(focal_panel));
}

// Opened by its buttons, the focal panel shows the width of the aperture it converts with, so
// that Return in that field, or choosing the same aperture again, changes nothing.
TEST_F(SolverPanels, FocalPanelOpensShowingTheApertureItConvertsWith) {
  start_scene();
  camera_key(10, {0, 0, 30, 0, 0, 0, 45});
  click_widget(main_panel, "3D");
  ASSERT_TRUE(open(track3_panel));
  click_widget(track3_panel, "Focal calc");
  ASSERT_TRUE(open(focal_panel));
  EXPECT_EQ(kiv_get_int(focal_panel, "Aperture"), 5);  // "Full Aperture"
  EXPECT_EQ(text(focal_panel, "ApertureValue"), "0.980");
  EXPECT_EQ(text(focal_panel, "Focal length"), "30.047");

  type_into(focal_panel, "ApertureValue", text(focal_panel, "ApertureValue"));
  EXPECT_EQ(kiv_get_int(focal_panel, "Aperture"), 0);  // typed: the custom aperture, of the same width
  EXPECT_EQ(text(focal_panel, "Focal length"), "30.047");
  EXPECT_EQ(text(focal_panel, "Field of view"), "45");
}

TEST_F(SolverPanels, FocalCalcWithoutACameraKeyConvertsNothingFromIt) {
  start_scene();
  fire(main_panel, "3D");
  EXPECT_EQ(text(track3_panel, "Field-of-view angle"), "");
  fire(track3_panel, "Focal calc");
  // The panel's own angle stands; the camera gets no key from the opening.
  EXPECT_EQ(text(focal_panel, "Field of view"), "45");
  EXPECT_EQ(text(focal_panel, "Focal length"), "30.047");
  EXPECT_EQ(text(track3_panel, "Field-of-view angle"), "");
  EXPECT_EQ(MP_num_points(camera_path), 0);

  // Emptied fields convert nothing either way.
  type(focal_panel, "Focal length", "");
  EXPECT_EQ(text(focal_panel, "Field of view"), "45");
  type(focal_panel, "Field of view", "");
  EXPECT_EQ(text(focal_panel, "Focal length"), "");
  set(focal_panel, "Aperture", 1);
  EXPECT_EQ(text(focal_panel, "Field of view"), "");
  EXPECT_EQ(text(focal_panel, "Focal length"), "");
  EXPECT_EQ(MP_num_points(camera_path), 0);

  // A typed angle is the user's: it keys the camera as typing it into the 3D panel would.
  type(focal_panel, "Field of view", "50");
  EXPECT_EQ(text(focal_panel, "Focal length"), "11.003");  // on the TV aperture
  EXPECT_EQ(key_frames(camera_path), (std::vector<int>{10}));
  EXPECT_EQ(MP_value_read(camera_path, 0, "fov"), 50.0f);
}

TEST_F(SolverPanels, ResetAllKeepsTheKeyAtTheFrameOfTheAskingPanelsPath) {
  start_scene();
  for (int f : {10, 15, 20}) {
    camera_key(f, {0, 0, float(f), 0, 0, 0, 45});
    object_key(f, float(f), 0, 0);
  }
  fire(main_panel, "3D");
  fire(track3_panel, "Object tracking");
  const struct {
    kiv_panel **asking;
    int frame;
    const char *answer;
    std::vector<int> camera, object;
    const char *error;
  } cases[] = {
      {&track3_panel, 15, "no", {10, 15, 20}, {10, 15, 20}, ""},
      {&track3_panel, 25, "yes", {10, 15, 20}, {10, 15, 20}, "No camera key at this frame.  Doing nothing"},
      {&object_panel, 25, "yes", {10, 15, 20}, {10, 15, 20}, "No object key at this frame.  Doing nothing"},
      {&track3_panel, 20, "yes", {20}, {10, 15, 20}, ""},  // the last key: those before it go
      {&track3_panel, 20, "yes", {20}, {10, 15, 20}, ""},  // the only key stays
      {&object_panel, 15, "yes", {20}, {15}, ""},          // after the 3D panel asked: object keys
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.frame) + " " + c.answer);
    go_to(c.frame);
    fire(*c.asking, "Reset all");
    ASSERT_TRUE(open(reset_sure_panel));
    // Nothing after the last key: no empty delete, no complaint of the multipath library.
    EXPECT_FALSE(contains(fire(reset_sure_panel, c.answer).err, "mp ERROR"));
    EXPECT_FALSE(open(reset_sure_panel));
    EXPECT_EQ(key_frames(camera_path), c.camera);
    EXPECT_EQ(key_frames(object_path), c.object);
    EXPECT_EQ(dialog_message(main_panel), c.error);
    if (main_panel->dialog && open(main_panel->dialog)) fire(main_panel->dialog, "Ok");
  }
  EXPECT_EQ(MP_value_read(camera_path, 0, "cz"), 20.0f);
}

TEST_F(SolverPanels, ModelsLoadOrWarnAndFallBackToThePlaceholder) {
  start_scene();
  std::ofstream("box.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  // A model named in the track file is loaded when the panel is made.
  MP_set_constant_name(camera_path, SCENE_OBJ_CONSTANT, "box.obj");
  fire(main_panel, "3D");
  EXPECT_EQ(text(track3_panel, "Scene obj file"), "box.obj");
  EXPECT_NE(scene_mesh, nullptr);

  type(track3_panel, "Scene obj file", "missing.obj");
  EXPECT_EQ(dialog_message(track3_panel), "Cannot find obj file missing.obj");
  EXPECT_EQ(text(track3_panel, "Scene obj file"), "");
  EXPECT_EQ(scene_mesh, nullptr);
  EXPECT_STREQ(MP_get_constant_name(camera_path, SCENE_OBJ_CONSTANT), SCENE_OBJ_PLACEHOLDER);
  EXPECT_GT(dirty_count, 0);

  fire(track3_panel, "Object tracking");
  EXPECT_EQ(text(object_panel, "Object obj file"), "");
  type(object_panel, "Object obj file", "box.obj");
  EXPECT_NE(object_mesh, nullptr);
  EXPECT_STREQ(MP_get_constant_name(object_path, OBJECT_OBJ_CONSTANT), "box.obj");
  type(object_panel, "Object obj file", ".");
  EXPECT_EQ(dialog_message(object_panel), "Cannot find obj file .");
  EXPECT_STREQ(MP_get_constant_name(object_path, OBJECT_OBJ_CONSTANT), OBJECT_OBJ_PLACEHOLDER);
}

TEST_F(SolverPanels, EstimateFileOutcomes) {
  start_scene();
  const char *tracks[] = {"t", "rx", "ry", "rz"};
  for (const char *file : {"other.mp", "est.mp"}) {
    MP_head *h = MP_create();
    MP_path_add(h, MP_path_create(std::string(file) == "est.mp" ? "object" : "camera", 0, nullptr, 4, tracks));
    ASSERT_EQ(MP_write(h, file), 0);
    MP_destroy(h);
  }
  fire(main_panel, "3D");
  fire(track3_panel, "Object tracking");
  EXPECT_EQ(text(object_panel, "Estimate"), ESTIMATE_FILE_PLACEHOLDER);
  const struct {
    const char *file;
    bool bell;
    const char *err;
    bool loaded;
  } cases[] = {
      {"nothing.mp", true, "error: no multipath file nothing.mp\n", false},
      {"other.mp", false, "error: no path 'object' in other.mp\n", false},
      {"est.mp", false, "", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    type(object_panel, "Estimate strength", "2.5");
    EXPECT_EQ(MP_constant_read(object_path, "estimate_strength"), 2.5f);
    Output o = type(object_panel, "Estimate", c.file);
    EXPECT_EQ(o.rang(), c.bell);
    EXPECT_TRUE(contains(o.err, c.err)) << o.err;
    EXPECT_EQ(estimate_path != nullptr, c.loaded);
    EXPECT_EQ(text(object_panel, "Estimate"), c.loaded ? c.file : "");
    EXPECT_EQ(text(object_panel, "Estimate strength"), c.loaded ? "2.5" : "0");
    EXPECT_EQ(MP_constant_read(object_path, "estimate_strength"), c.loaded ? 2.5f : 0.0f);
  }
  EXPECT_STREQ(MP_get_constant_name(object_path, ESTIMATE_FILE_CONSTANT), "est.mp");
}

TEST_F(SolverPanels, RotationsFromTheRotateFileAndThePolarForm) {
  {
    MP_head *h = MP_create();
    const char *tracks[] = {"t", "rx", "ry", "rz"};
    MP_path *spin = MP_path_create("spin", 0, nullptr, 4, tracks);
    MP_append_point(spin);
    MP_value_write(spin, 0, "t", 10);
    MP_value_write(spin, 0, "rz", 5);
    MP_path_add(h, spin);
    ASSERT_EQ(MP_write(h, "rot.mp"), 0);
    MP_destroy(h);
  }
  start_scene({"-rotate", "rot.mp", "spin"});
  ASSERT_NE(rotate_path, nullptr);
  fire(main_panel, "3D");
  fire(track3_panel, "Object tracking");
  EXPECT_EQ(text(object_panel, "Object Z rotation"), "5");  // the rotation path's key
  EXPECT_EQ(text(object_panel, "Object X position"), "");   // no object key

  type(object_panel, "Object Z rotation", "33");
  EXPECT_EQ(MP_value_read(rotate_path, 0, "rz"), 33.0f);
  EXPECT_EQ(MP_num_points(object_path), 0);
  type(object_panel, "Object Z position", "-5");
  ASSERT_EQ(key_frames(object_path), (std::vector<int>{10}));
  EXPECT_EQ(MP_value_read(object_path, 0, "rz"), 0.0f);
  go_to(15);
  kiv_set_string(object_panel, "Object Z rotation", "40");
  const int before = dirty_count;
  fire(object_panel, "Object Z rotation");  // no rotation key at 15: nothing written
  EXPECT_EQ(text(object_panel, "Object Z rotation"), "");
  EXPECT_EQ(MP_num_points(rotate_path), 1);
  EXPECT_EQ(dirty_count, before);

  // Polar: every change of the box converts every object key.
  go_to(10);
  set(object_panel, "Polar", 1);
  EXPECT_EQ(polar_mode, 1);
  EXPECT_EQ(kiv_get_float(object_panel, "Object X position"), 0.0f);  // theta: straight ahead along -z
  EXPECT_EQ(text(object_panel, "Object Z position"), "5");             // r
  set(object_panel, "Polar", 0);
  EXPECT_EQ(polar_mode, 0);
  EXPECT_NEAR(MP_value_read(object_path, 0, "tz"), -5, 1e-5);
  EXPECT_NEAR(MP_value_read(object_path, 0, "tx"), 0, 1e-5);
}

TEST_F(SolverPanels, SurveyPanelFieldsFollowTheConstraint) {
  start_scene();
  choose_point("p2");
  MP_path *p2 = MP_path_find(track_head, "p2");
  const float defined[6] = {1, 2, 3, 0, 0, 1};
  const char *vectors[6] = {"p_x1", "p_y1", "p_z1", "p_x2", "p_y2", "p_z2"};
  for (int i = 0; i < 6; i++) MP_constant_write(p2, vectors[i], defined[i]);
  MP_constant_write(p2, "survey_step", 5);
  fire(main_panel, "3D");
  fire(track3_panel, "Survey");
  ASSERT_TRUE(open(survey_panel));
  EXPECT_EQ(text(survey_panel, "Point name"), "p2");
  EXPECT_EQ(text(survey_panel, "step"), "5");

  const struct {
    int constraint;
    const char *label1, *label2;
    bool range, vectors;
  } cases[] = {
      {CONSTRAIN_PLANE, "Position", "Normal", true, true},
      {CONSTRAIN_LINE, "Point 1", "Point 2", true, true},
      {UNCONSTRAINED, "", "", true, false},
      {KNOWN_POSITION, "", "", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.constraint);
    set(survey_panel, "Constraint", c.constraint);
    EXPECT_EQ(MP_constant_read_int(p2, "constraint"), c.constraint);
    EXPECT_EQ(text(survey_panel, "Label 1"), c.label1);
    EXPECT_EQ(text(survey_panel, "Label 2"), c.label2);
    EXPECT_EQ(active(survey_panel, "step"), c.range);
    EXPECT_EQ(active(survey_panel, "Survey"), c.range);
    EXPECT_EQ(active(survey_panel, "Z2"), c.vectors);
    EXPECT_EQ(text(survey_panel, "Z2"), c.vectors ? "1" : "");
    // A typed position never wipes the definition of another constraint.
    type(survey_panel, "X position", "7");
    EXPECT_EQ(MP_constant_read(p2, "x position"), 7.0f);
    EXPECT_EQ(MP_constant_read(p2, "p_z2"), 1.0f);
  }
}

TEST_F(SolverPanels, SurveyAllGoesDownTheListAndLeavesKnownPointsAlone) {
  start_scene();
  // A camera that moves sideways gives every point a baseline.
  auto sideways = [](int frame) { return Pose{float(frame - 10) * 0.5f, 0, 30, 0, 0, 0, 45}; };
  observe_scene(sideways);
  for (int f : {10, 15, 20, 25}) camera_key(f, sideways(f));
  for (MP_path *p = next_point_path(nullptr); p; p = next_point_path(p)) {
    MP_constant_write(p, "constraint", UNCONSTRAINED);
    MP_constant_write(p, "survey_min", 10);
    MP_constant_write(p, "survey_max", 25);
    MP_constant_write(p, "survey_step", 5);
    MP_constant_write(p, "x position", MP_constant_read(p, "x position") + 1);
  }
  MP_path *known = MP_path_find(track_head, "p8");
  MP_constant_write(known, "constraint", KNOWN_POSITION);
  fire(main_panel, "3D");
  fire(track3_panel, "Survey");
  const int before = dirty_count;
  Output o = fire(survey_panel, "Survey all");
  EXPECT_EQ(selected_line(), 8);
  EXPECT_EQ(current_point, known);
  EXPECT_EQ(text(main_panel, "Point name"), "p8");
  EXPECT_EQ(MP_constant_read(known, "x position"), 1.0f);
  MP_path *p3 = MP_path_find(track_head, "p3");
  EXPECT_NEAR(MP_constant_read(p3, "x position"), 5, 0.01) << o.out << o.err;
  EXPECT_NEAR(MP_constant_read(p3, "z position"), -3, 0.01);
  EXPECT_EQ(dirty_count, before + 8);
  EXPECT_TRUE(std::ifstream(TRACK_BACKUP_NAME).good());
}

}  // namespace
