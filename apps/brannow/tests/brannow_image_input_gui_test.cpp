// The image window's input through its callbacks: presses converted to raster coordinates with
// the view's zoom, offset and vertical zoom, what a left and a middle press take hold of,
// drags and their clamps, DEL, the arrow keys with Shift and Ctrl, and the frame keys.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "brannow_actions.h"
#include "brannow_correlate_panel.h"
#include "brannow_gui_test_util.h"
#include "brannow_image_input.h"
#include "brannow_main_panel.h"
#include "brannow_points.h"
#include "view2.h"

namespace {

using brannowtest::Key;
using brannowtest::Output;
using Keys = std::vector<std::pair<int, int>>;  // (frame, valid bits)

constexpr int B = INVALID_BEFORE, A = INVALID_AFTER;

Keys keys_of(const MP_path *p) {
  Keys k;
  for (int i = 0; p && i < MP_num_points(p); i++) k.push_back({point_key_frame(p, i), point_key_valid(p, i)});
  return k;
}

// The modifier keys the tests hold.
int held = 0;
int held_modifiers(void) { return held; }

class ImageInput : public brannowtest::Tracker {
 protected:
  void TearDown() override {
    reset_image_input_state();
    held = 0;
    Tracker::TearDown();
  }
  // Frames 1..40 of one 120 x 90 image and a track file with these points.
  void start_with(const std::vector<std::pair<std::string, std::vector<Key>>> &points) {
    sequence("shot.", 1, 1, 1, 120, 90);
    track_file("t.mp", points);
    start({"t.mp", "-source", "shot.0001.rgb", "-a", "1", "-z", "40"});
    ASSERT_NE(image_view, nullptr);
    image_modifiers = held_modifiers;
  }
  void at_frame(int f) {
    capture([&] { go_to_frame(f); });
  }
  // The toolkit's coordinates (y from the top) of raster point (x, y) in the view as it is.
  static void toolkit_point(float x, float y, int *gx, int *gy) {
    *gx = int(x * image_view->zoom + image_view->offset[0]);
    *gy = image_view->height - 1 - int(y * VIEW2_VZOOM(image_view) + image_view->offset[1]);
  }
  static Output mouse(int button, int state, float x, float y) {
    int gx, gy;
    toolkit_point(x, y, &gx, &gy);
    return capture([&] { image_mouse_cb(image_view, button, state, gx, gy); });
  }
  static Output click(int button, float x, float y) {
    Output o = mouse(button, GLUT_DOWN, x, y);
    mouse(button, GLUT_UP, x, y);
    return o;
  }
  static Output motion(float x, float y) {
    int gx, gy;
    toolkit_point(x, y, &gx, &gy);
    return capture([&] { image_motion_cb(image_view, gx, gy); });
  }
  static Output special(int key, int modifiers = 0) {
    held = modifiers;
    Output o = capture([&] { image_special_cb(image_view, key, 0, 0); });
    held = 0;
    return o;
  }
  static Output keyboard(int key, float x = 0, float y = 0) {
    int gx, gy;
    toolkit_point(x, y, &gx, &gy);
    return capture([&] { image_keyboard_cb(image_view, key, gx, gy); });
  }
  static std::string current_name() { return current_point ? current_point->name : "none"; }
  static float at(const char *point, int frame, const char *track) {
    return MP_eval(MP_path_find(track_head, point), float(frame), track);
  }
};

TEST_F(ImageInput, PressesAreTakenInRasterCoordinates) {
  start_with({{"a", {{1, 30, 20, 0}}}, {"b", {{1, 90, 60, 0}}}});
  struct Case {
    float zoom, vscale;
    int ox, oy;
    int wx, wy;  // the window pixel (y up) where b is
  } cases[] = {
      {1, 1, 0, 0, 90, 60},
      {2, 1, -100, -60, 80, 60},
      {0.5f, 1, 10, 5, 55, 35},
      {1, 0.5f, 0, 0, 90, 30},  // squeezed: b shows at half its height
      {2, 0.5f, -150, 10, 30, 70},
  };
  for (const Case &c : cases) {
    choose_point("a");
    image_view->zoom = c.zoom;
    image_view->vscale = c.vscale;
    image_view->offset[0] = c.ox;
    image_view->offset[1] = c.oy;
    Output o = capture([&] {
      image_mouse_cb(image_view, GLUT_LEFT_BUTTON, GLUT_DOWN, c.wx, image_view->height - 1 - c.wy);
      image_mouse_cb(image_view, GLUT_LEFT_BUTTON, GLUT_UP, c.wx, image_view->height - 1 - c.wy);
    });
    EXPECT_FALSE(o.rang()) << "zoom " << c.zoom << " vscale " << c.vscale;
    EXPECT_EQ(current_name(), "b") << "zoom " << c.zoom << " vscale " << c.vscale;
  }
}

TEST_F(ImageInput, ALeftPressPicksOrPlacesANewPoint) {
  start_with({{"a", {{1, 30, 20, 0}}}, {"b", {{1, 90, 60, A}}}});
  click(GLUT_LEFT_BUTTON, 35, 25);
  EXPECT_EQ(current_name(), "a");
  EXPECT_EQ(text(main_panel, "Point name"), "a");
  EXPECT_EQ(selected_line(), 0);
  // Out of reach: the bell, the point stays.
  EXPECT_TRUE(click(GLUT_LEFT_BUTTON, 60, 60).rang());
  EXPECT_EQ(current_name(), "a");
  // b is invalid from frame 1 on: it can be picked only while invalid points are shown.
  at_frame(5);
  EXPECT_TRUE(click(GLUT_LEFT_BUTTON, 90, 60).rang());
  set(main_panel, "Show invalid paths", 1);
  click(GLUT_LEFT_BUTTON, 90, 60);
  EXPECT_EQ(current_name(), "b");

  // Picking another point leaves a snapshot of the first one unusable.
  special(GLUT_KEY_LEFT);
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 1);
  click(GLUT_LEFT_BUTTON, 30, 20);
  EXPECT_EQ(current_name(), "a");
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 0);

  fire(main_panel, "New point");
  click(GLUT_LEFT_BUTTON, 31, 21);  // placed, though a is within reach
  EXPECT_EQ(current_name(), "p0");
  EXPECT_EQ(keys_of(current_point), (Keys{{5, B | A}}));
  EXPECT_FLOAT_EQ(at("p0", 5, "x"), 31);
  EXPECT_EQ(new_point_state, 2);
  click(GLUT_LEFT_BUTTON, 90, 61);
  EXPECT_EQ(current_name(), "b") << "the next press picks again";
}

TEST_F(ImageInput, AMiddlePressTakesTheNearestTargetAndDragsIt) {
  start_with({{"a", {{1, 30, 30, 0}}}, {"c", {{1, 40, 30, 0}}}});
  choose_point("a");
  int dirty = dirty_count;
  // Halfway between the two: the current point wins, the other is handicapped by 12.
  mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 35, 30);
  EXPECT_EQ(current_name(), "a");
  EXPECT_FLOAT_EQ(at("a", 1, "x"), 35);
  EXPECT_EQ(MP_type_read(current_point, 0), MP_PBLEND);
  EXPECT_EQ(point_dragging, 1);
  EXPECT_GT(dirty_count, dirty);
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 1);
  EXPECT_FLOAT_EQ(kiv_get_float(main_panel, "X position"), 35);
  mouse(GLUT_MIDDLE_BUTTON, GLUT_UP, 35, 30);
  EXPECT_EQ(point_dragging, 0);

  // With the correlation panel shown, 5 right of the window's corner (x1, y1) = (40, 35) takes
  // the corner; dragged across the point it stops at the point.
  fire(main_panel, "Correlate");
  mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 45, 35);
  EXPECT_EQ(MP_constant_read_int(current_point, "x1"), 10);
  EXPECT_EQ(MP_constant_read_int(current_point, "y1"), 5);
  EXPECT_EQ(text(correlate_panel, "x1"), "10");
  motion(20, 20);
  EXPECT_EQ(MP_constant_read_int(current_point, "x1"), 0);
  EXPECT_EQ(MP_constant_read_int(current_point, "y1"), 0);
  EXPECT_FLOAT_EQ(at("a", 1, "x"), 35) << "the key stays";
  mouse(GLUT_MIDDLE_BUTTON, GLUT_UP, 20, 20);
  fire(correlate_panel, "Close");

  // Dragging the key far out stops one image width or height beyond the frame's edges.
  mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 35, 30);
  motion(-500, 1000);
  EXPECT_FLOAT_EQ(at("a", 1, "x"), -120);
  EXPECT_FLOAT_EQ(at("a", 1, "y"), 89 + 90);
  motion(900, -900);
  EXPECT_FLOAT_EQ(at("a", 1, "x"), 119 + 120);
  EXPECT_FLOAT_EQ(at("a", 1, "y"), -90);
  mouse(GLUT_MIDDLE_BUTTON, GLUT_UP, 0, 0);

  // Far from every point the current point's key at this frame goes to the pointer: a key is
  // inserted with both intervals around it valid.
  at_frame(10);
  mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 70, 60);
  mouse(GLUT_MIDDLE_BUTTON, GLUT_UP, 70, 60);
  EXPECT_EQ(keys_of(current_point), (Keys{{1, 0}, {10, 0}}));
  EXPECT_FLOAT_EQ(at("a", 10, "x"), 70);
  // A middle press near c makes it current and moves its key.
  mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 41, 31);
  EXPECT_EQ(current_name(), "c");
  EXPECT_EQ(selected_line(), 1);
  EXPECT_EQ(keys_of(current_point), (Keys{{1, 0}, {10, 0}}));
}

// Arrow keys typed on the image window, or on the main panel, move the current point's key at
// this frame, and the main panel shows where it now is: X, Y and the distance from the reference
// frame, as after a middle-click move.
TEST_F(ImageInput, ThePanelFollowsAPointMovedByTheArrowKeys) {
  start_with({{"a", {{1, 30, 30, 0}, {20, 50, 30, 0}}}});
  choose_point("a");
  at_frame(20);
  ASSERT_EQ(text(main_panel, "X position"), "50");
  // The pointer over a window takes its keys.
  auto point_at_window = [&](int win, int x, int y) {
    glutSetWindow(win);
    const int sx = glutGet(GLUT_WINDOW_X) + x, sy = glutGet(GLUT_WINDOW_Y) + y;
    ASSERT_EQ(testkit::shell("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy)), 0);
  };
  point_at_window(image_view->win, 5, 5);
  ASSERT_EQ(testkit::shell("xdotool key Left"), 0);
  ASSERT_TRUE(pump_until([] { return at("a", 20, "x") == 49; }));
  EXPECT_EQ(text(main_panel, "X position"), "49");
  EXPECT_EQ(text(main_panel, "Delta X"), "19");
  ASSERT_EQ(testkit::shell("xdotool key Up"), 0);
  ASSERT_TRUE(pump_until([] { return at("a", 20, "y") == 31; }));
  EXPECT_EQ(text(main_panel, "Y position"), "31");
  EXPECT_EQ(text(main_panel, "Delta Y"), "1");
  EXPECT_EQ(text(main_panel, "X position"), "49");

  // Over the main panel, away from its text fields.
  point_at_window(main_panel->win, 5, 5);
  ASSERT_EQ(testkit::shell("xdotool key Right"), 0);
  ASSERT_TRUE(pump_until([] { return at("a", 20, "x") == 50; }));
  EXPECT_EQ(text(main_panel, "X position"), "50");
  EXPECT_EQ(text(main_panel, "Delta X"), "20");
  EXPECT_EQ(kiv_get_int(main_panel, "Key"), 1);
}

TEST_F(ImageInput, DeleteTakesThePointWithTheNearestWindowCorner) {
  start_with({{"a", {{1, 30, 30, 0}}}, {"b", {{1, 80, 60, 0}}}});
  choose_point("a");
  int dirty = dirty_count;
  keyboard(127, 60, 20);  // far from every corner
  EXPECT_EQ(point_list(), (std::vector<std::string>{"a", "b"}));
  keyboard(127, 86, 66);
  EXPECT_EQ(point_list(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(MP_path_find(track_head, "b"), nullptr);
  EXPECT_EQ(current_name(), "a");
  EXPECT_EQ(dirty_count, dirty + 1);
  // The current point: gone, with a snapshot that brings it back.
  keyboard(127, 24, 24);
  EXPECT_EQ(current_point, nullptr);
  EXPECT_EQ(point_list(), std::vector<std::string>{});
  EXPECT_EQ(dirty_count, dirty + 2);
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 1);
  fire(main_panel, "Undo");
  EXPECT_EQ(point_list(), (std::vector<std::string>{"a"}));
  EXPECT_NE(MP_path_find(track_head, "a"), nullptr);
}

TEST_F(ImageInput, ArrowKeysNudgeTheCurrentPointAndStepWithShiftAndCtrl) {
  start_with({{"a", {{1, 30, 30, 0}, {20, 50, 30, 0}}}, {"b", {{1, 60, 60, 0}}}, {"c", {{1, 90, 60, 0}}}});
  current_point = nullptr;
  special(GLUT_KEY_LEFT);
  EXPECT_EQ(dirty_count, 0) << "no current point: nothing";
  choose_point("a");
  at_frame(10);
  const float x = at("a", 10, "x");
  int dirty = dirty_count;
  special(GLUT_KEY_LEFT);
  EXPECT_EQ(keys_of(current_point), (Keys{{1, 0}, {10, 0}, {20, 0}}));
  EXPECT_FLOAT_EQ(at("a", 10, "x"), x - 1);
  EXPECT_EQ(dirty_count, dirty + 1);
  EXPECT_EQ(kiv_get_int(main_panel, "Key"), 1);
  // One press moves one screen pixel.
  image_view->zoom = 2;
  special(GLUT_KEY_RIGHT);
  special(GLUT_KEY_UP);
  special(GLUT_KEY_UP, GLUT_ACTIVE_CTRL);  // Ctrl does not change up and down
  EXPECT_FLOAT_EQ(at("a", 10, "x"), x - 0.5f);
  EXPECT_FLOAT_EQ(at("a", 10, "y"), 31);
  special(GLUT_KEY_DOWN);
  EXPECT_FLOAT_EQ(at("a", 10, "y"), 30.5f);
  EXPECT_EQ(dirty_count, dirty + 5);
  image_view->zoom = 1;

  // Shift: the previous and next key; Ctrl: by "Step" (10); Shift wins over Ctrl.
  special(GLUT_KEY_LEFT, GLUT_ACTIVE_SHIFT);
  EXPECT_EQ(current_frame(), 1);
  special(GLUT_KEY_RIGHT, GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_CTRL);
  EXPECT_EQ(current_frame(), 10);
  special(GLUT_KEY_RIGHT, GLUT_ACTIVE_CTRL);
  EXPECT_EQ(current_frame(), 20);
  special(GLUT_KEY_LEFT, GLUT_ACTIVE_CTRL);
  EXPECT_EQ(current_frame(), 10);
  EXPECT_EQ(keys_of(current_point).size(), 3u) << "stepping moves no key";

  // Shift with up and down walks the point list, staying at its ends.
  special(GLUT_KEY_UP, GLUT_ACTIVE_SHIFT);
  EXPECT_EQ(current_name(), "a");
  special(GLUT_KEY_DOWN, GLUT_ACTIVE_SHIFT);
  EXPECT_EQ(current_name(), "b");
  special(GLUT_KEY_DOWN, GLUT_ACTIVE_SHIFT);
  special(GLUT_KEY_DOWN, GLUT_ACTIVE_SHIFT);
  EXPECT_EQ(current_name(), "c");
  EXPECT_EQ(selected_line(), 2);
  special(GLUT_KEY_UP, GLUT_ACTIVE_SHIFT);
  EXPECT_EQ(current_name(), "b");

  // F8 squeezes the view and unsqueezes it.
  special(GLUT_KEY_F8);
  EXPECT_EQ(view2_is_squeezed(image_view), 1);
  special(GLUT_KEY_F8, GLUT_ACTIVE_SHIFT);
  EXPECT_EQ(view2_is_squeezed(image_view), 0);
}

TEST_F(ImageInput, KeysStepThroughFramesSetKeysAndWrite) {
  start_with({{"a", {{1, 30, 30, 0}}}});
  choose_point("a");
  keyboard('f');
  EXPECT_EQ(current_frame(), 2);
  keyboard('b');
  keyboard('b');
  EXPECT_EQ(current_frame(), 1) << "not before minframe";
  keyboard('e');
  EXPECT_EQ(current_frame(), 40);
  keyboard('f');
  EXPECT_EQ(current_frame(), 40);
  keyboard('s');
  EXPECT_EQ(current_frame(), 1);
  at_frame(5);
  keyboard('k');
  EXPECT_EQ(keys_of(current_point), (Keys{{1, 0}, {5, 0}}));
  EXPECT_EQ(kiv_get_int(main_panel, "Key"), 1);
  keyboard('k');
  EXPECT_EQ(keys_of(current_point), (Keys{{1, 0}}));
  ASSERT_GT(dirty_count, 0);
  keyboard('w');
  EXPECT_EQ(dirty_count, 0);
  MP_head *written = MP_read("t.mp");
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(MP_num_points(MP_path_find(written, "a")), 1);
  MP_destroy(written);
}

TEST_F(ImageInput, ALeftDragOutlinesTheSubviewport) {
  start_with({});
  subviewport_panel = panel("Text_input;Min X;0;10;70;60\nText_input;Min Y;0;10;50;60\n"
                            "Text_input;Max X;0;10;30;60\nText_input;Max Y;0;10;10;60\n",
                            200, 100, "brannow_subviewport");
  mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 50, 10);
  motion(12.7f, 40.2f);
  EXPECT_EQ(kiv_get_int(subviewport_panel, "Min X"), 12);
  EXPECT_EQ(kiv_get_int(subviewport_panel, "Min Y"), 10);
  EXPECT_EQ(kiv_get_int(subviewport_panel, "Max X"), 50);
  EXPECT_EQ(kiv_get_int(subviewport_panel, "Max Y"), 40);
  mouse(GLUT_LEFT_BUTTON, GLUT_UP, 12, 40);
  motion(100, 80);
  EXPECT_EQ(kiv_get_int(subviewport_panel, "Max X"), 50) << "no button held";
}

}  // namespace
