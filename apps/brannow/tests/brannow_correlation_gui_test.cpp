// The correlation panel's buttons on generated sequences with known moving spots: runs driven
// by the main loop's rounds until the idle run ends (forward, backward, from here, one point
// and all points, by the frame step, Abort, a rejected and an unreadable frame, markers), the
// minimum viewport's reads, the panels and image window following each frame, and "This
// frame".
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "brannow_actions.h"
#include "brannow_correlate.h"
#include "brannow_correlate_panel.h"
#include "brannow_correlation_calls.h"
#include "brannow_correlation_run.h"
#include "brannow_gui_test_util.h"
#include "brannow_main_panel.h"
#include "brannow_points.h"
#include "brannow_refresh.h"
#include "ras.h"
#include "view2.h"

namespace {

using brannowtest::Key;
using brannowtest::Output;

// Frame f: a grey-blue ground whose red encodes the frame, so the frame shown can be read back
// from the image window.
testkit::RGB ground(int f) { return {20 + 3 * f, 40, 60}; }

// A soft spot of 150 over the ground, centred between pixels, moving (2, 1) per frame.
double dot_x(int f) { return 12.5 + 2 * f; }
double dot_y(int f) { return 10.5 + f; }
// A second spot moving the other way in y.
double dot2_y(int f) { return 45.5 - f; }

double blob(double x, double y, double cx, double cy) {
  return 150 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * 1.5 * 1.5));
}

using Painter = std::function<int(int frame, int channel, int x, int y)>;

// "shot.%04d.rgb" for first..last by step, w x h, each sample paint(frame, channel, x, y).
void paint_frames(int first, int last, int step, int w, int h, const Painter &paint) {
  for (int f = first; f <= last; f += step) {
    RAS_raster *r = RAS_create(0, 0, w - 1, h - 1, 3, 0);
    for (int c = 0; c < 3; c++)
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          int v = paint(f, c, x, y);
          r->plane8[c][y * w + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    char name[64];
    std::snprintf(name, sizeof name, "shot.%04d.rgb", f);
    RAS_write(r, name);
    RAS_free(r);
  }
}

int ground_value(int f, int c) {
  const testkit::RGB g = ground(f);
  return c == 0 ? g.r : c == 1 ? g.g : g.b;
}

// One spot (a), or two (a and b, b gone from frame `b_gone` on).
Painter dots(bool second = false, int b_gone = 1000) {
  return [=](int f, int c, int x, int y) {
    double v = ground_value(f, c) + std::floor(blob(x, y, dot_x(f), dot_y(f)));
    if (second && f < b_gone) v += std::floor(blob(x, y, dot_x(f), dot2_y(f)));
    return int(v);
  };
}

std::vector<int> key_frames(const MP_path *p) {
  std::vector<int> v;
  for (int i = 0; p && i < MP_num_points(p); i++) v.push_back(point_key_frame(p, i));
  return v;
}

std::vector<int> range(int first, int last, int step = 1) {
  std::vector<int> v;
  for (int f = first; step > 0 ? f <= last : f >= last; f += step) v.push_back(f);
  return v;
}

// The lines of text that begin with "reading ".
std::vector<std::string> reads(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("reading ", 0) == 0) lines.push_back(line);
  return lines;
}

class Correlation : public brannowtest::Tracker {
 protected:
  void TearDown() override {
    end_idle_run();
    correlation_reset();
    Tracker::TearDown();
  }

  // The sequence, a track file with the given points, the program, the correlation panel.
  void start_on(int first, int last, int step, int w, int h, const Painter &paint,
                const std::vector<std::pair<std::string, std::vector<Key>>> &points) {
    paint_frames(first, last, step, w, h, paint);
    track_file("t.mp", points);
    start({"t.mp", "-source", "shot.", "-a", std::to_string(first), "-z", std::to_string(last), "-s",
           std::to_string(step)});
    ASSERT_NE(image_view, nullptr);
    choose_point(points.front().first);
    fire(main_panel, "Correlate");
    ASSERT_TRUE(open(correlate_panel));
    // Without a window manager the panel may cover the image window, which then draws nothing.
    glutSetWindow(correlate_panel->win);
    glutPositionWindow(700, 400);
    ASSERT_TRUE(pump_until([] { return !image_view->hidden; }));
  }

  // Point "a" on the spot with keys at its first and last frame.
  void start_dot_run(int first, int last, int step = 1, const Painter &paint = dots()) {
    start_on(first, last, step, 80, 60, paint,
             {{"a", {{first, float(dot_x(first)), float(dot_y(first)), 0},
                     {last, float(dot_x(last)), float(dot_y(last)), 0}}}});
  }

  // The main loop's rounds while the idle run lasts: events, then the run's step. The frame the
  // main panel shows after each step; `each` looks at the panels after each.
  std::vector<int> run_until_done(Output *out = nullptr, const std::function<void()> &each = {}) {
    std::vector<int> frames;
    for (int guard = 0; idle_run_active() && guard < 200; guard++) {
      glutMainLoopEvent();
      Output o = capture(correlation_run_idle);
      if (out) out->out += o.out, out->err += o.err;
      frames.push_back(current_frame());
      if (each) each();
    }
    EXPECT_FALSE(idle_run_active()) << "the run never ended";
    return frames;
  }

  static bool active(const char *name) { return kiv_is_active(correlate_panel, name) != 0; }
  static bool running_buttons() { return active("Abort") && !active("Close"); }
  static bool resting_buttons() { return !active("Abort") && active("Close"); }

  // Every key of p on the spot's track (y of track dy).
  static void expect_on_track(const MP_path *p, double (*dy)(int) = dot_y) {
    for (int i = 0; i < MP_num_points(p); i++) {
      const int f = point_key_frame(p, i);
      EXPECT_NEAR(MP_value_read(p, i, "x"), dot_x(f), 0.11) << p->name << " frame " << f;
      EXPECT_NEAR(MP_value_read(p, i, "y"), dy(f), 0.11) << p->name << " frame " << f;
    }
  }

  // The ground colour at raster pixel (1, 1) of the image window: which frame is shown.
  testkit::RGB shown_ground() {
    testkit::Image img = draw_image();
    return img.at(int(image_view->zoom) + image_view->offset[0], int(VIEW2_VZOOM(image_view)) + image_view->offset[1]);
  }

  void all_frames_run(const char *button, const std::vector<int> &frames);
};

// "All frames" in either direction over keys 1 and 9: frame by frame, the panels and the image
// window following each frame.
void Correlation::all_frames_run(const char *button, const std::vector<int> &frames) {
  start_dot_run(1, 9);
  kiv_set_int(correlate_panel, "Minimum viewport", 0);
  std::remove(TRACK_BACKUP_NAME);
  const int dirty = dirty_count;
  Output out = fire(correlate_panel, button);
  EXPECT_NE(out.out.find("Tried to set abort to active\n"), std::string::npos);
  EXPECT_TRUE(idle_run_active());
  EXPECT_TRUE(running_buttons());
  EXPECT_TRUE(std::ifstream(TRACK_BACKUP_NAME).good());
  EXPECT_EQ(dirty_count, dirty + 2);

  auto each = [&] {
    const int f = current_frame();
    const int key = point_key_at(current_point, f);
    ASSERT_GE(key, 0) << f;
    EXPECT_FLOAT_EQ(kiv_get_float(main_panel, "Frame slider"), (f - 1) / 8.0f);
    EXPECT_EQ(kiv_get_int(main_panel, "Key"), 1);
    EXPECT_NEAR(kiv_get_float(main_panel, "X position"), MP_value_read(current_point, key, "x"), 0.01);
    EXPECT_NEAR(kiv_get_float(correlate_panel, "Average difference"), MP_value_read(current_point, key, "error"),
                0.01);
    EXPECT_EQ(shown_ground(), ground(f)) << "the image window shows frame " << f;
    if (idle_run_active()) {
      EXPECT_TRUE(running_buttons());
    }
  };
  EXPECT_EQ(run_until_done(&out, each), frames);
  EXPECT_FALSE(out.rang());
  EXPECT_EQ(key_frames(current_point), range(1, 9));
  expect_on_track(current_point);
  EXPECT_TRUE(resting_buttons());
  EXPECT_FALSE(correlation_run_state()->running);
  EXPECT_EQ(reference_image, nullptr);
}

TEST_F(Correlation, AllFramesForwardFollowsTheSpotFrameByFrame) { all_frames_run("All forward", range(1, 9)); }

TEST_F(Correlation, AllFramesBackwardFollowsTheSpotFrameByFrame) { all_frames_run("All backward", range(9, 1, -1)); }

TEST_F(Correlation, StartHereRunsFromTheCurrentFrameAndABellWhenItIsPastTheEnd) {
  start_dot_run(1, 9);
  capture([] { go_to_frame(6); });
  std::remove(TRACK_BACKUP_NAME);
  fire(correlate_panel, "Here backward");
  EXPECT_FALSE(std::ifstream(TRACK_BACKUP_NAME).good()) << "Start here writes no backups";
  EXPECT_EQ(run_until_done(), range(6, 1, -1));
  EXPECT_EQ(key_frames(current_point), (std::vector<int>{1, 2, 3, 4, 5, 6, 9}));
  expect_on_track(current_point);

  capture([] { go_to_frame(7); });
  fire(correlate_panel, "Here forward");
  EXPECT_EQ(run_until_done(), range(7, 9));
  EXPECT_EQ(key_frames(current_point), range(1, 9));
  expect_on_track(current_point);

  // Past the point's last key in the run's direction: no run, and the buttons are back.
  MP_path *a = current_point;
  capture([] { go_to_frame(9); });
  MP_delete_points(a, MP_get_key_index(a, 8), 2);
  Output out = fire(correlate_panel, "Here forward");
  EXPECT_TRUE(out.rang());
  EXPECT_FALSE(idle_run_active());
  EXPECT_TRUE(resting_buttons());
}

// A point whose window lies outside the frame where a run would begin: the run does not
// start. The bell and one line naming the point and frame, the panel idle, no key and no
// change counted; with the minimum viewport or without, one point or all, either button.
TEST_F(Correlation, ARunThatCannotStartEndsAtOnceAndChangesNothing) {
  start_on(1, 9, 1, 80, 60, dots(), {{"a", {{1, -100, 10, 0}, {9, -100, 10, 0}}}});
  const struct {
    const char *button;
    int minimum_viewport, all_points;
    const char *line;
  } cases[] = {
      {"All forward", 1, 0, "correlation of a cannot start at frame 1: its window lies outside the frame\n"},
      {"All backward", 0, 0, "correlation of a cannot start at frame 9: its window lies outside the frame\n"},
      {"All forward", 1, 1, "correlation of a cannot start at frame 1: its window lies outside the frame\n"},
      {"Here forward", 1, 0, "correlation of a cannot start at frame 1: its window lies outside the frame\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.minimum_viewport ? ", minimum viewport" : "") +
                 (c.all_points ? ", all points" : ""));
    kiv_set_int(correlate_panel, "Minimum viewport", c.minimum_viewport);
    kiv_set_int(correlate_panel, "All points", c.all_points);
    dirty_count = 0;
    Output out = fire(correlate_panel, c.button);
    EXPECT_TRUE(out.rang());
    EXPECT_EQ(out.err, c.line);
    EXPECT_FALSE(idle_run_active());
    EXPECT_TRUE(resting_buttons());
    EXPECT_EQ(dirty_count, 0) << "Quit must not ask";
    EXPECT_EQ(key_frames(current_point), (std::vector<int>{1, 9}));
  }
}

TEST_F(Correlation, StepThreeVisitsTheStepsFramesOfTheKeyRange) {
  // Keys at 10 and 20 of a range 10 .. 22 by 3.
  start_dot_run(10, 20, 3);
  kiv_set_int(correlate_panel, "Minimum viewport", 0);
  fire(correlate_panel, "All forward");
  Output out;
  EXPECT_EQ(run_until_done(&out), (std::vector<int>{10, 13, 16, 19}));
  EXPECT_EQ(reads(out.out), (std::vector<std::string>{"reading shot.0010.rgb", "reading shot.0013.rgb",
                                                      "reading shot.0010.rgb", "reading shot.0016.rgb",
                                                      "reading shot.0019.rgb"}));
  EXPECT_EQ(key_frames(current_point), (std::vector<int>{10, 13, 16, 19, 20}));
  expect_on_track(current_point);
}

TEST_F(Correlation, MinimumViewportReadsTheSearchRectangleAndTheWholeFrameAtTheEnd) {
  start_dot_run(1, 5);
  ASSERT_EQ(kiv_get_int(correlate_panel, "Minimum viewport"), 1);
  type(correlate_panel, "Search area X", "3");
  type(correlate_panel, "Search area Y", "2");
  fire(correlate_panel, "All forward");
  std::vector<int> widths;
  Output out;
  run_until_done(&out, [&] { widths.push_back(current_image ? current_image->width : 0); });
  // The point at (12.5 + 2f, 10.5 + f): its window -5..5, the search area and a margin of 4.
  std::vector<std::string> expected;
  char line[128];
  for (int f = 1; f <= 5; f++) {
    const int px = 12 + 2 * f, py = 10 + f;
    std::snprintf(line, sizeof line, "reading shot.%04d.rgb, %3d %3d  %3d %3d", f, px - 12, py - 11, px + 12,
                  py + 11);
    expected.push_back(line);
    if (f == 2) expected.push_back("reading shot.0001.rgb");  // the reference, whole
  }
  expected.push_back("reading shot.0005.rgb");  // the last frame again, whole
  EXPECT_EQ(reads(out.out), expected);
  EXPECT_EQ(widths, (std::vector<int>{25, 25, 25, 25, 80})) << "small reads during the run, whole at its end";
  EXPECT_EQ(key_frames(current_point), range(1, 5));
  expect_on_track(current_point);
}

TEST_F(Correlation, AbortEndsTheRunAfterTheFrameItIsOn) {
  start_dot_run(1, 9);
  fire(correlate_panel, "All forward");
  for (int i = 0; i < 3; i++) {
    glutMainLoopEvent();
    capture(correlation_run_idle);
  }
  ASSERT_EQ(current_frame(), 3);
  Output out = fire(correlate_panel, "Abort");
  EXPECT_EQ(correlate_abort, 1);
  EXPECT_FALSE(idle_run_active());
  EXPECT_TRUE(resting_buttons());
  EXPECT_EQ(key_frames(current_point), (std::vector<int>{1, 2, 3, 9}));
  EXPECT_EQ(current_frame(), 3);
  // The frame shown is read whole again.
  EXPECT_EQ(reads(out.out), (std::vector<std::string>{"reading shot.0003.rgb"}));
  ASSERT_NE(current_image, nullptr);
  EXPECT_EQ(current_image->width, 80);
  EXPECT_EQ(shown_ground(), ground(3));
}

TEST_F(Correlation, AnUnreadableFrameStopsTheRunWithThePreviousImageShown) {
  start_dot_run(1, 9);
  kiv_set_int(correlate_panel, "Minimum viewport", 0);
  { std::ofstream("shot.0005.rgb", std::ios::trunc) << "not an image"; }
  fire(correlate_panel, "All forward");
  Output out;
  EXPECT_EQ(run_until_done(&out), range(1, 5));
  EXPECT_TRUE(out.rang());
  EXPECT_NE(out.err.find("ERROR: cannot read shot.0005.rgb"), std::string::npos) << out.err;
  EXPECT_TRUE(running_buttons()) << "Abort stays on until it is pressed";
  EXPECT_EQ(key_frames(current_point), (std::vector<int>{1, 2, 3, 4, 9}));
  EXPECT_EQ(shown_ground(), ground(4));

  out = fire(correlate_panel, "Abort");
  EXPECT_TRUE(resting_buttons());
  ASSERT_NE(current_image, nullptr);
  EXPECT_EQ(shown_ground(), ground(4));
  // The tracker goes on: the next run passes the frame's key range before it.
  capture([] { go_to_frame(6); });
  fire(correlate_panel, "Here forward");
  EXPECT_EQ(run_until_done(), range(6, 9));
  EXPECT_EQ(key_frames(current_point), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9}));
}

TEST_F(Correlation, ARejectedFrameStopsTheRunAndAbortGivesTheButtonsBack) {
  // The spot leaves frames 6 on: nothing matches the reference there.
  start_dot_run(1, 9, 1, [](int f, int c, int x, int y) {
    return f >= 6 ? ground_value(f, c) : dots()(f, c, x, y);
  });
  fire(correlate_panel, "All forward");
  Output out;
  EXPECT_EQ(run_until_done(&out), range(1, 6));
  EXPECT_TRUE(out.rang());
  EXPECT_TRUE(running_buttons());
  EXPECT_EQ(key_frames(current_point), (std::vector<int>{1, 2, 3, 4, 5, 6, 9}));
  const int k6 = point_key_at(current_point, 6);
  EXPECT_GT(MP_value_read(current_point, k6, "error"), 20.0f);
  EXPECT_EQ(text(correlate_panel, "Average difference"), ([&] {
              char s[32];
              std::snprintf(s, sizeof s, "%.2f", MP_value_read(current_point, k6, "error"));
              return std::string(s);
            })());
  // With "Minimum viewport" the stopped frame is read whole again.
  ASSERT_NE(current_image, nullptr);
  EXPECT_EQ(current_image->width, 80);
  EXPECT_EQ(shown_ground(), ground(6));

  fire(correlate_panel, "Abort");
  EXPECT_TRUE(resting_buttons());
  EXPECT_FALSE(correlation_run_state()->stopped);
}

TEST_F(Correlation, AllPointsRunFrameByFrameAndStopAtTheFirstRejectedPoint) {
  // b's spot is gone from frame 5 on.
  start_on(1, 9, 1, 80, 60, dots(true, 5),
           {{"a", {{1, float(dot_x(1)), float(dot_y(1)), 0}, {9, float(dot_x(9)), float(dot_y(9)), 0}}},
            {"b", {{1, float(dot_x(1)), float(dot2_y(1)), 0}, {9, float(dot_x(9)), float(dot2_y(9)), 0}}}});
  kiv_set_int(correlate_panel, "All points", 1);
  fire(correlate_panel, "All forward");
  std::vector<std::string> current;
  Output out;
  EXPECT_EQ(run_until_done(&out, [&] { current.push_back(current_point->name); }), range(1, 5));
  EXPECT_TRUE(out.rang());
  // a stays the chosen point while all goes well; b, rejected, is selected at the stop.
  EXPECT_EQ(current, (std::vector<std::string>{"a", "a", "a", "a", "b"}));
  EXPECT_EQ(selected_line(), 1);
  EXPECT_EQ(text(main_panel, "Point name"), "b");
  EXPECT_TRUE(running_buttons());
  MP_path *a = MP_path_find(track_head, "a"), *b = MP_path_find(track_head, "b");
  // Frame by frame: a is done up to the frame where b stopped, not beyond.
  EXPECT_EQ(key_frames(a), (std::vector<int>{1, 2, 3, 4, 5, 9}));
  EXPECT_EQ(key_frames(b), (std::vector<int>{1, 2, 3, 4, 5, 9}));
  expect_on_track(a);
  EXPECT_GT(MP_value_read(b, point_key_at(b, 5), "error"), 20.0f);
  fire(correlate_panel, "Abort");
  EXPECT_TRUE(resting_buttons());
}

TEST_F(Correlation, ThisFrameCorrelatesOnePointOrEveryPoint) {
  start_on(1, 9, 1, 80, 60, dots(true),
           {{"a", {{1, float(dot_x(1)), float(dot_y(1)), 0}, {9, float(dot_x(9)), float(dot_y(9)), 0}}},
            {"b", {{1, float(dot_x(1)), float(dot2_y(1)), 0}, {9, float(dot_x(9)), float(dot2_y(9)), 0}}}});
  MP_path *a = MP_path_find(track_head, "a"), *b = MP_path_find(track_head, "b");
  // A prediction off the spot by a pixel: the search finds it.
  MP_value_write(a, 1, "x", float(dot_x(9) + 2));
  capture([] { go_to_frame(5); });
  std::remove(TRACK_BACKUP_NAME);
  const int dirty = dirty_count;
  Output out = fire(correlate_panel, "Current forward");
  EXPECT_FALSE(out.rang());
  EXPECT_FALSE(idle_run_active());
  EXPECT_TRUE(resting_buttons());
  EXPECT_TRUE(std::ifstream(TRACK_BACKUP_NAME).good());
  EXPECT_GE(dirty_count, dirty + 3);
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 0);
  const int k = point_key_at(a, 5);
  ASSERT_GE(k, 0);
  EXPECT_NEAR(MP_value_read(a, k, "x"), dot_x(5), 0.11);
  EXPECT_NEAR(MP_value_read(a, k, "y"), dot_y(5), 0.11);
  EXPECT_EQ(kiv_get_int(main_panel, "Key"), 1) << "the panels show the new key";
  EXPECT_EQ(key_frames(b), (std::vector<int>{1, 9}));

  // Every point, with "Do all points".
  capture([] { go_to_frame(3); });
  kiv_set_int(correlate_panel, "All points", 1);
  out = fire(correlate_panel, "Current backward");
  EXPECT_FALSE(out.rang());
  EXPECT_EQ(key_frames(a), (std::vector<int>{1, 3, 5, 9}));
  EXPECT_EQ(key_frames(b), (std::vector<int>{1, 3, 9}));
  EXPECT_NEAR(MP_value_read(b, 1, "y"), dot2_y(3), 0.11);

  // Without a current point: the bell; the runs also say why nothing happens.
  kiv_set_int(correlate_panel, "All points", 0);
  current_point = nullptr;
  EXPECT_TRUE(fire(correlate_panel, "Current forward").rang());
  for (const char *button : {"All forward", "Here backward"}) {
    SCOPED_TRACE(button);
    EXPECT_TRUE(fire(correlate_panel, button).rang());
    EXPECT_EQ(dialog_message(main_panel), "No current point selected");
    EXPECT_FALSE(correlation_run_state()->running);
    EXPECT_FALSE(kiv_is_active(correlate_panel, "Abort"));
    if (main_panel->dialog) kiv_close(main_panel->dialog);
  }
}

TEST_F(Correlation, ARelativeForwardRunShowsEachFrameItHandsOn) {
  start_dot_run(1, 6);
  kiv_set_int(correlate_panel, "Minimum viewport", 0);
  kiv_set_int(correlate_panel, "Correlate relative", 1);
  fire(correlate_panel, "All forward");
  std::vector<bool> handed;
  run_until_done(nullptr, [&] {
    handed.push_back(current_image == nullptr);
    EXPECT_EQ(shown_ground(), ground(current_frame()));
  });
  EXPECT_EQ(handed, (std::vector<bool>{true, true, true, true, true, false}));
  expect_on_track(current_point);
  EXPECT_EQ(key_frames(current_point), range(1, 6));
}

TEST_F(Correlation, AnotherLongRunOrNewTrackDataEndTheRun) {
  start_dot_run(1, 9);
  fire(correlate_panel, "All forward");
  capture(correlation_run_idle);
  // Another operation takes the idle slot: the run ends with its clean-up.
  capture([] { start_idle_run([] {}, nullptr); });
  EXPECT_FALSE(correlation_run_state()->running);
  EXPECT_TRUE(resting_buttons());
  ASSERT_NE(current_image, nullptr);
  EXPECT_EQ(current_image->width, 80);
  end_idle_run();

  fire(correlate_panel, "All forward");
  capture(correlation_run_idle);
  capture(correlation_run_idle);
  fire(main_panel, "Reread");
  EXPECT_FALSE(idle_run_active());
  EXPECT_FALSE(correlation_run_state()->running);
  EXPECT_TRUE(resting_buttons());
  EXPECT_EQ(reference_image, nullptr);

  // A run stopped at an unreadable frame waits for Abort; new track data close it as well.
  { std::ofstream("shot.0004.rgb", std::ios::trunc) << "not an image"; }
  capture([] { go_to_frame(1); });
  fire(correlate_panel, "Here forward");
  run_until_done();
  ASSERT_TRUE(correlation_run_state()->stopped);
  ASSERT_TRUE(running_buttons());
  fire(main_panel, "Reread");
  EXPECT_FALSE(correlation_run_state()->stopped);
  EXPECT_TRUE(resting_buttons());
}

TEST_F(Correlation, MarkersBrightAndDarkIncludingA200By200Window) {
  // c: a bright square of 71 x 71 in a window of 201 x 201; a: a bright 5 x 5 square; b: a dark
  // 5 x 5 square on a light ground. Each centred on whole pixels, so the centroid is exact.
  struct Spot {
    const char *name;
    int type, half, window, spot;
    int x0, vx, y0, vy;
  };
  static const Spot spots[] = {{"a", TRACKING_BRIGHT_MARKER, 2, 5, 220, 260, 1, 60, 2},
                               {"b", TRACKING_DARK_MARKER, 2, 5, 40, 290, -1, 180, -2},
                               {"c", TRACKING_BRIGHT_MARKER, 35, 100, 230, 110, 2, 110, 1}};
  auto paint = [](int f, int, int x, int y) {
    for (const Spot &s : spots)
      if (std::abs(x - (s.x0 + s.vx * f)) <= s.half && std::abs(y - (s.y0 + s.vy * f)) <= s.half) return s.spot;
    return x >= 240 && y >= 120 ? 200 : 30;
  };
  std::vector<std::pair<std::string, std::vector<Key>>> points;
  for (const Spot &s : spots)
    points.push_back({s.name,
                      {{1, float(s.x0 + s.vx), float(s.y0 + s.vy), 0}, {4, float(s.x0 + 4 * s.vx), float(s.y0 + 4 * s.vy), 0}}});
  start_on(1, 4, 1, 320, 240, paint, points);
  for (const Spot &s : spots) {
    choose_point(s.name);
    set(correlate_panel, "Tracking type", s.type);
    for (const char *corner : {"x0", "y0"}) MP_constant_write(current_point, corner, float(-s.window));
    for (const char *corner : {"x1", "y1"}) MP_constant_write(current_point, corner, float(s.window));
    // A prediction off by a pixel and a half: the marker is found where it is.
    MP_value_write(current_point, 1, "x", float(s.x0 + 4 * s.vx) + 1.5f);
  }
  choose_point("a");
  kiv_set_int(correlate_panel, "All points", 1);
  fire(correlate_panel, "All forward");
  Output out;
  EXPECT_EQ(run_until_done(&out), range(1, 4));
  EXPECT_FALSE(out.rang());
  for (const Spot &s : spots) {
    const MP_path *p = MP_path_find(track_head, s.name);
    ASSERT_EQ(key_frames(p), range(1, 4)) << s.name;
    for (int i = 0; i < 4; i++) {
      const int f = i + 1;
      EXPECT_NEAR(MP_value_read(p, i, "x"), s.x0 + s.vx * f, 1e-4) << s.name << " frame " << f;
      EXPECT_NEAR(MP_value_read(p, i, "y"), s.y0 + s.vy * f, 1e-4) << s.name << " frame " << f;
      EXPECT_EQ(MP_value_read(p, i, "error"), 0.0f);
    }
  }
  EXPECT_TRUE(resting_buttons());
}

}  // namespace
