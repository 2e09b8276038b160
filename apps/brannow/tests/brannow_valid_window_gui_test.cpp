// The validity window read back from its window, and driven through its callbacks: the chart's
// layout, presses that toggle validity or go to a frame, the scroll bar and the follow rules.
#include <gtest/gtest.h>
// After the test framework: the X headers define names such as None.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "brannow_actions.h"
#include "brannow_gui_test_util.h"
#include "brannow_main_panel.h"
#include "brannow_points.h"
#include "brannow_valid_window.h"
#include "brannow_write_panel.h"

namespace {

using brannowtest::Output;
using Keys = std::vector<std::pair<int, int>>;  // (frame, valid bits)

constexpr int B = INVALID_BEFORE, A = INVALID_AFTER, R = REFERENCE_KEY;
const testkit::RGB background = testkit::grey(204), highlight = testkit::grey(183), black = testkit::grey(0),
                   red = {255, 0, 0};

Keys keys_of(const MP_path *p) {
  Keys k;
  for (int i = 0; p && i < MP_num_points(p); i++) k.push_back({point_key_frame(p, i), point_key_valid(p, i)});
  return k;
}

class ValidWindow : public brannowtest::Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    sequence("shot.", 1, 1, 1);
    track_file("t.mp", {{"a", {{2, 5, 5, 0}, {4, 5, 5, R}}},
                        {"b", {{1, 5, 5, A}, {5, 5, 5, B}}},
                        {"c", {{3, 5, 5, B | A}}}});
    start({"t.mp", "-source", "shot.0001.rgb", "-a", "1", "-z", "10"});
    ASSERT_NE(image_view, nullptr);
    choose_point("a");
  }
  void TearDown() override {
    if (valid_window) {
      glutDestroyWindow(std::abs(valid_window));
      kiv_window_forget(std::abs(valid_window));
    }
    reset_valid_window_state();
    Tracker::TearDown();
  }
  // Opens the window and waits until it is mapped.
  void open_valid() {
    fire(main_panel, "Active");
    ASSERT_GT(valid_window, 0);
    Window w = x_window(valid_window);
    ASSERT_TRUE(pump_until([&] {
      XWindowAttributes a;
      Display *d = glXGetCurrentDisplay();
      return d && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    }));
  }
  // The window read back as it stands, rows bottom first.
  static testkit::Image read_valid() {
    testkit::Image image;
    glutSetWindow(std::abs(valid_window));
    image.width = glutGet(GLUT_WINDOW_WIDTH);
    image.height = glutGet(GLUT_WINDOW_HEIGHT);
    image.rgb.resize(3 * size_t(image.width) * size_t(image.height));
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, image.width, image.height, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
    return image;
  }
  // The window drawn by its display callback and read back.
  testkit::Image draw_valid() {
    glutSetWindow(std::abs(valid_window));
    valid_display_cb();
    return read_valid();
  }
  // The window as the main loop's rounds left it, read back without drawing.
  testkit::Image shown_valid() {
    pump(100);
    return read_valid();
  }
  // A left press at (x, y), y counted from the top as the toolkit gives it.
  static Output press(int x, int y) {
    return capture([&] {
      valid_mouse_cb(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
      valid_mouse_cb(GLUT_LEFT_BUTTON, GLUT_UP, x, y);
    });
  }
  static std::string current_name() { return current_point ? current_point->name : "none"; }
};

TEST_F(ValidWindow, RowsOfPointsColumnsOfFrames) {
  open_valid();
  testkit::Image img = draw_valid();
  ASSERT_EQ(img.width, 240);
  ASSERT_EQ(img.height, 80);
  // The current frame's column (frame 1) in grey over the whole height; frame 2's not.
  EXPECT_EQ(img.at(112, 75), highlight);
  EXPECT_EQ(img.at(140, 75), background);
  EXPECT_GT(img.count(black, 90, 66, 100, 78), 0) << "the label 1";
  EXPECT_GT(img.count(black, 0, 62, 80, 78), 0) << "Pathname";
  // Row 0 is the current point a: a grey band, its key at frame 2 and its reference key at 4.
  EXPECT_EQ(img.at(200, 45), highlight);
  EXPECT_EQ(img.count(black, 125, 44, 128, 44), 4) << "the key's bow";
  EXPECT_EQ(img.count(black, 129, 47, 139, 48), 22) << "the key's shaft";
  EXPECT_EQ(img.count(black, 185, 41, 195, 41), 11) << "the padlock's lowest bar";
  EXPECT_GT(img.count(black, 2, 42, 20, 58), 0) << "the name a";
  // Row 1 is b, invalid at frames 2 to 4: red stripes there and nowhere else.
  EXPECT_EQ(img.at(60, 30), background);
  const int hatched = img.count(red, 118, 20, 207, 39);
  EXPECT_GT(hatched, 90 * 20 / 3);
  EXPECT_LT(hatched, 90 * 20 * 2 / 3);
  EXPECT_EQ(img.count(red, 0, 0, 117, 79), 0);
  EXPECT_EQ(img.count(red, 209, 0, 239, 79), 0);
  EXPECT_EQ(img.count(red, 118, 40, 207, 79), 0) << "a is valid everywhere";
  // Five of ten frames show: the scroll bar with its thumb at the left, the frame lines.
  EXPECT_EQ(img.at(100, 10), testkit::grey(153));
  EXPECT_EQ(img.at(17, 10), black) << "the thumb's middle line";
  EXPECT_EQ(img.at(100, 0), testkit::grey(224));
  EXPECT_GE(img.count(black, 87, 25, 88, 35), 11) << "the line right of the names";
  EXPECT_GE(img.count(black, 145, 59, 155, 60), 11) << "the line under the header";
}

TEST_F(ValidWindow, PressesToggleValidityAndGoToFrames) {
  open_valid();
  // The header goes to a frame.
  press(125, 5);
  EXPECT_EQ(current_frame(), 2);
  press(95, 5);
  EXPECT_EQ(current_frame(), 1);
  // b's row at frame 3: b becomes current at that frame and valid from 2 to 4; again, invalid.
  int dirty = dirty_count;
  press(155, 45);
  EXPECT_EQ(current_name(), "b");
  EXPECT_EQ(current_frame(), 3);
  EXPECT_EQ(keys_of(current_point), (Keys{{1, 0}, {5, 0}}));
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 1);
  press(155, 45);
  EXPECT_EQ(keys_of(current_point), (Keys{{1, A}, {5, B}}));
  EXPECT_EQ(dirty_count, dirty + 2);
  // At a key nothing flips.
  press(95, 45);
  EXPECT_EQ(keys_of(current_point), (Keys{{1, A}, {5, B}}));
  EXPECT_EQ(current_frame(), 1);
  // Left of the first column lies frame 0, outside the range: nothing.
  dirty = dirty_count;
  press(59, 25);
  EXPECT_EQ(dirty_count, dirty);
  EXPECT_EQ(current_name(), "b");
  // Below the last point row (a window with room for four rows, three points): nothing.
  choose_point("a");
  valid_reshape_cb(240, 120);
  press(155, 19 + 3 * 20 + 5);
  EXPECT_EQ(dirty_count, dirty);
  EXPECT_EQ(current_name(), "a");
  EXPECT_EQ(current_frame(), 1);
}

TEST_F(ValidWindow, TheScrollBarAndTheFollowRulesMoveTheColumns) {
  open_valid();
  EXPECT_EQ(valid_first_frame(), 1);
  capture([] {
    valid_mouse_cb(GLUT_LEFT_BUTTON, GLUT_DOWN, 20, 75);
    valid_motion_cb(228, 75);
  });
  EXPECT_EQ(valid_first_frame(), 6) << "the last five frames";
  testkit::Image img = draw_valid();
  EXPECT_GT(img.count(black, 90, 66, 100, 78), 0) << "the label 6";
  capture([] { valid_motion_cb(0, 75); });
  EXPECT_EQ(valid_first_frame(), 1);
  capture([] {
    valid_mouse_cb(GLUT_LEFT_BUTTON, GLUT_UP, 0, 75);
    valid_motion_cb(228, 75);
  });
  EXPECT_EQ(valid_first_frame(), 1) << "released";

  // The current frame and point stay in view.
  capture([] { go_to_frame(9); });
  EXPECT_EQ(valid_first_frame(), 5);
  capture([] { go_to_frame(2); });
  EXPECT_EQ(valid_first_frame(), 2);
  choose_point("c");
  EXPECT_EQ(valid_first_row(), 1);
  choose_point("a");
  EXPECT_EQ(valid_first_row(), 0);
}

// A renamed point and a current point that Reread dropped show at once, without waiting for
// the next frame step: the window on the screen is the window drawn from the data as they are.
TEST_F(ValidWindow, ARenameAndARereadShowAtOnce) {
  open_valid();
  const testkit::Image before = draw_valid();
  type(main_panel, "Point name", "renamed");
  testkit::Image shown = shown_valid();
  EXPECT_NE(shown.rgb, before.rgb) << "the old name";
  EXPECT_EQ(shown.rgb, draw_valid().rgb);

  fire(main_panel, "Write");
  fire(write_panel, "Write");
  track_file("t.mp", {{"b", {{1, 5, 5, A}, {5, 5, 5, B}}}, {"c", {{3, 5, 5, B | A}}}});
  fire(main_panel, "Reread");
  ASSERT_EQ(current_point, nullptr);
  shown = shown_valid();
  EXPECT_EQ(shown.rgb, draw_valid().rgb);
  EXPECT_EQ(shown.count(highlight, 0, 20, 87, 59), 0) << "no row marked current";
}

TEST_F(ValidWindow, ValidShowsAndHidesTheWindowFromMinframe) {
  open_valid();
  const int id = valid_window;
  capture([] { go_to_frame(9); });
  EXPECT_EQ(valid_first_frame(), 5);
  fire(main_panel, "Active");
  EXPECT_EQ(valid_window, -id);
  fire(main_panel, "Active");
  EXPECT_EQ(valid_window, id) << "shown again, not made again";
  EXPECT_EQ(valid_first_frame(), 1);
}

}  // namespace
