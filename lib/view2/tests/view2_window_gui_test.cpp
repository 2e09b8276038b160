// The image view's window: its size at creation, the zoom keys, fitting, panning with the
// real pointer, the events it hands to the client, titles and visibility.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view2.h"
#include "view2_gui_test_util.h"
#include "view2_internal.h"

namespace {

// What the client callbacks saw.
struct Seen {
  // SetUp resets this before each test, since all the callbacks write into this one global.
  std::vector<std::string> events;
  int displays = 0;
};
Seen seen;

// Each callback appends a text record in arrival order, and tests compare the records as whole
// lists.
void on_display(VIEW2 *) { seen.displays++; }
void on_key(VIEW2 *, int key, int x, int y) {
  seen.events.push_back("key " + std::to_string(key) + " " + std::to_string(x) + " " +
                        std::to_string(y));
}
// Dropping 112 to 117 means the real Ctrl press in the drag test leaves no record.
void on_special(VIEW2 *, int key, int x, int y) {
  // freeglut hands Shift, Ctrl and Alt over as special keys of their own.
  if (key >= 112 && key <= 117) return;
  seen.events.push_back("special " + std::to_string(key) + " " + std::to_string(x) + " " +
                        std::to_string(y));
}
void on_mouse(VIEW2 *, int button, int state, int, int) {
  seen.events.push_back("mouse " + std::to_string(button) + " " + std::to_string(state));
}
void on_motion(VIEW2 *, int x, int y) {
  seen.events.push_back("motion " + std::to_string(x) + " " + std::to_string(y));
}
void on_passive(VIEW2 *, int x, int y) {
  seen.events.push_back("passive " + std::to_string(x) + " " + std::to_string(y));
}
void on_reshape(VIEW2 *, int w, int h) {
  seen.events.push_back("reshape " + std::to_string(w) + " " + std::to_string(h));
}

// Registers every client callback except display, which view() takes at creation.
void listen(VIEW2 *v) {
  view2_set_keyboard_func(v, on_key);
  view2_set_special_func(v, on_special);
  view2_set_mouse_func(v, on_mouse);
  view2_set_motion_func(v, on_motion);
  view2_set_passive_func(v, on_passive);
  view2_set_reshape_func(v, on_reshape);
}

class View2Window : public view2test::ViewGui {
 protected:
  // Clears anything earlier tests' callbacks recorded.
  void SetUp() override { seen = Seen(); }

  // A special key as GLUT hands it over, with the pointer at window pixel (x, y), y up.
  void key_at(VIEW2 *v, int key, int x, int y) {
    glutSetWindow(v->win);
    // GLUT's y runs down: with height 100, y = 50 becomes 49.
    view2_special_cb(key, x, v->height - 1 - y);
  }
  // The raster point under window pixel (x, y).
  std::vector<float> under(VIEW2 *v, int x, int y) {
    int w[2] = {x, y};
    float r[2];
    view2_window_to_raster(v, w, r);
    return {r[0], r[1]};
  }
};

TEST_F(View2Window, OpensAtAZoomThatFitsAndWithThePlainTitle) {
  struct Case {
    int w, h;
    float zoom;
    int width, height;
  };
  // Expected zoom and window size per raster: 2048 x 1556 at 0.25 is 512 x 389, and 801 x 100 at
  // 0.5 is 400 x 50.
  const Case cases[] = {{720, 486, 1, 720, 486},
                        {800, 600, 1, 800, 600},
                        {2048, 1556, 0.25f, 512, 389},
                        {801, 100, 0.5f, 400, 50}};
  for (const Case &c : cases) {
    VIEW2 *v = view(c.w, c.h, "dir/shot.0001");
    ASSERT_TRUE(shown(v));
    EXPECT_EQ(v->zoom, c.zoom) << c.w << "x" << c.h;
    EXPECT_EQ(v->width, c.width) << c.w << "x" << c.h;
    EXPECT_EQ(v->height, c.height) << c.w << "x" << c.h;
    EXPECT_EQ(v->offset[0], 0);
    EXPECT_EQ(v->vscale, 1.0f);
    // rx1 and ry1 hold the raster's last column and row.
    EXPECT_EQ(v->rx1, c.w - 1);
    EXPECT_EQ(v->ry1, c.h - 1);
    EXPECT_EQ(window_title(v), "dir/shot.0001");
    // The view is the kiv window record of its own GLUT window.
    EXPECT_EQ(v, kiv_window_get(v->win));
  }
}

TEST_F(View2Window, F2AndF3ZoomAboutThePointer) {
  VIEW2 *v = view(200, 100, "shot", 60, 60, on_display);
  listen(v);
  ASSERT_TRUE(shown(v));
  key_at(v, GLUT_KEY_F2, 100, 50);
  EXPECT_EQ(v->zoom, 2);
  // F2 doubles the zoom and keeps raster (100, 50) under the pointer at (100, 50).
  EXPECT_EQ(under(v, 100, 50), (std::vector<float>{100, 50}));
  EXPECT_EQ(window_title(v), "shot 2:1");
  key_at(v, GLUT_KEY_F1, 3, 3);
  // F1 at (3, 3) returns to zoom 1 with zero offsets.
  EXPECT_EQ(v->zoom, 1);
  EXPECT_EQ(v->offset[0], 0);
  EXPECT_EQ(v->offset[1], 0);
  EXPECT_EQ(window_title(v), "shot 2:1");

  // Zooming out truncates the new offset, so the point may drift by less than a window
  // pixel each time.
  const char *titles[] = {"shot 1:2", "shot 1:4", "shot 1:8", "shot 1:16"};
  // The allowed error grows by 1 / zoom per step: 2, 6, 14 and then 30 after four presses.
  float drift = 0;
  for (const char *title : titles) {
    key_at(v, GLUT_KEY_F3, 100, 50);
    drift += 1 / v->zoom;
    std::vector<float> p = under(v, 100, 50);
    EXPECT_NEAR(p[0], 100, drift) << title;
    EXPECT_NEAR(p[1], 50, drift) << title;
    EXPECT_EQ(window_title(v), title);
  }
  EXPECT_EQ(v->offset[0], 93);  // (int)(100 - 0.0625 * 104), truncated
  EXPECT_EQ(v->offset[1], 46);
  EXPECT_EQ(v->zoom, 0.0625f);
  // At 1:16, a further F3 leaves the zoom unchanged.
  key_at(v, GLUT_KEY_F3, 100, 50);
  EXPECT_EQ(v->zoom, 0.0625f);

  // Squeezed, the point under the pointer stays too.
  key_at(v, GLUT_KEY_F1, 0, 0);
  view2_set_squeeze(v, 1);
  key_at(v, GLUT_KEY_F2, 31, 17);
  // Squeezed at zoom 1, window y 17 is raster y 17 / 0.5 = 34. F2 keeps (31, 34) under the
  // pointer.
  EXPECT_EQ(under(v, 31, 17), (std::vector<float>{31, 34}));
  pump(30);
  // on_display is the view's display function, so it runs while events are pumped.
  EXPECT_GT(seen.displays, 0);
  EXPECT_TRUE(seen.events.empty());  // the view keeps F1 to F4
}

TEST_F(View2Window, ZoomingWithoutEndKeepsOffsetsInRange) {
  VIEW2 *v = view(200, 100);
  ASSERT_TRUE(shown(v));
  // After 140 doublings, the offsets must still lie within plus or minus 2^30. Drawing at that
  // zoom and returning with F1 must still work.
  for (int i = 0; i < 140; i++) key_at(v, GLUT_KEY_F2, 199, 99);
  EXPECT_LE(v->offset[0], 1 << 30);
  EXPECT_GE(v->offset[0], -(1 << 30));
  RAS_raster *r = RAS_create(0, 0, 9, 9, 3, 0);
  view2_draw_raster(v, r);
  RAS_free(r);
  key_at(v, GLUT_KEY_F1, 0, 0);
  EXPECT_EQ(v->zoom, 1);
}

TEST_F(View2Window, F4FitsTheWindowToTheRasterDrawnLast) {
  VIEW2 *v = view(200, 100, "fit", 60, 60);
  listen(v);
  ASSERT_TRUE(shown(v));
  glutSetWindow(v->win);
  int x = glutGet(GLUT_WINDOW_X);
  RAS_raster *r = RAS_create(0, 0, 99, 49, 3, 0);
  view2_set_offset(v, 30, 20);
  view2_draw_raster(v, r);
  key_at(v, GLUT_KEY_F4, 0, 0);
  // F4 sizes the window to the 100 x 50 raster drawn last at zoom 1 and zeroes the offsets.
  EXPECT_TRUE(pump_until([&] { return v->width == 100 && v->height == 50; }));
  EXPECT_EQ(v->offset[0], 0);
  EXPECT_EQ(v->offset[1], 0);
  glutSetWindow(v->win);
  // The window moves right by the old x offset of 30.
  EXPECT_EQ(glutGet(GLUT_WINDOW_X), x + 30);
  EXPECT_EQ(window_title(v), "fit 1:1");
  EXPECT_EQ(seen.events.back(), "reshape 100 50");

  // At zoom 2 the last column and the top row show one pixel wide: 2w - 1.
  RAS_raster *small = RAS_create(0, 0, 9, 9, 3, 0);
  v->zoom = 2;
  view2_draw_raster(v, small);
  key_at(v, GLUT_KEY_F4, 0, 0);
  // A 10 x 10 raster at zoom 2 fits in 2 * 10 - 1 = 19 pixels each way.
  EXPECT_TRUE(pump_until([&] { return v->width == 19 && v->height == 19; }));
  RAS_free(r);
  RAS_free(small);
}

// Grown by F4, the window keeps the windows made after it off its new extent.
TEST_F(View2Window, WindowsMadeAfterItKeepOffItsGrownExtent) {
  VIEW2 *v = view(100, 50, "grown");
  ASSERT_TRUE(shown(v));
  RAS_raster *r = RAS_create(0, 0, 399, 49, 3, 0);  // wider: the window grows to the right
  view2_draw_raster(v, r);
  key_at(v, GLUT_KEY_F4, 0, 0);
  ASSERT_TRUE(pump_until([&] { return v->width == 400 && v->height == 50; }));
  kiv_panel *p = adopt(kiv_create("200 100\n#", "after the growth"));
  ASSERT_TRUE(testkit::Gui::shown(p));
  glutSetWindow(v->win);
  const testkit::Place view_place = {glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y), v->width, v->height};
  glutSetWindow(p->win);
  const testkit::Place panel_place = {glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y), p->width, p->height};
  EXPECT_EQ(testkit::overlapping({view_place, panel_place}), "");
  RAS_free(r);
}

TEST_F(View2Window, OtherEventsReachTheClient) {
  VIEW2 *v = view(200, 100);
  listen(v);
  ASSERT_TRUE(shown(v));
  glutSetWindow(v->win);
  // Calls the GLUT callbacks directly on the current window. GLUT_KEY_LEFT is 100, and
  // GLUT_LEFT_BUTTON and GLUT_DOWN are both 0.
  view2_special_cb(GLUT_KEY_LEFT, 5, 6);
  view2_keyboard_cb(200, 7, 8);
  view2_passive_cb(9, 10);
  view2_motion_cb(11, 12);
  view2_mouse_cb(GLUT_LEFT_BUTTON, GLUT_DOWN, 1, 1);
  std::vector<std::string> want = {"special 100 5 6", "key 200 7 8", "passive 9 10",
                                   "motion 11 12", "mouse 0 0"};
  EXPECT_EQ(seen.events, want);

  // Null callbacks drop the event.
  view2_set_special_func(v, nullptr);
  view2_set_keyboard_func(v, nullptr);
  view2_special_cb(GLUT_KEY_LEFT, 5, 6);
  view2_keyboard_cb('a', 7, 8);
  // Still five records: the two events sent after the callbacks were cleared were dropped.
  EXPECT_EQ(seen.events.size(), want.size());

  // Resizes the current window, which was set above to the view's.
  glutReshapeWindow(150, 80);
  EXPECT_TRUE(pump_until([&] { return v->width == 150 && v->height == 80; }));
  EXPECT_EQ(seen.events.back(), "reshape 150 80");
}

TEST_F(View2Window, CtrlMiddleDragPansAndThePlainMiddleButtonGoesToTheClient) {
  VIEW2 *v = view(200, 100, "pan", 700, 300);
  listen(v);
  ASSERT_TRUE(shown(v));
  int sx, sy;
  // The screen point of window pixel (100, 50), where the real pointer is moved.
  screen_point(v, 100, 50, &sx, &sy);
  std::string at = std::to_string(sx) + " " + std::to_string(sy);
  std::string moved = std::to_string(sx + 10) + " " + std::to_string(sy + 5);
  ASSERT_EQ(testkit::shell("xdotool mousemove " + at), 0);
  pump(100);
  seen.events.clear();
  ASSERT_EQ(testkit::shell("xdotool keydown ctrl mousedown 2"), 0);
  pump(100);
  // Ctrl with the middle button starts panning.
  EXPECT_EQ(v->panning, 1);
  ASSERT_EQ(testkit::shell("xdotool mousemove " + moved), 0);
  pump(100);
  ASSERT_EQ(testkit::shell("xdotool mouseup 2 keyup ctrl"), 0);
  pump(100);
  // A screen drag of +10, +5 moves the offset by 10 and -5, since screen y runs down and window y
  // runs up.
  EXPECT_EQ(v->offset[0], 10);
  EXPECT_EQ(v->offset[1], -5);
  EXPECT_EQ(v->panning, 0);
  // The pan consumes the drag, so the client got no mouse or motion record.
  EXPECT_TRUE(seen.events.empty()) << seen.events.front();

  ASSERT_EQ(testkit::shell("xdotool mousedown 2 mouseup 2"), 0);
  pump(100);
  // Without Ctrl, GLUT_MIDDLE_BUTTON (1) going down and then up (states 0 and 1) reaches the
  // client, and the offset stays.
  std::vector<std::string> want = {"mouse 1 0", "mouse 1 1"};
  EXPECT_EQ(seen.events, want);
  EXPECT_EQ(v->offset[0], 10);
}

TEST_F(View2Window, PanAndOffsetsByCall) {
  VIEW2 *v = view(200, 100, "pan", 60, 60, on_display);
  ASSERT_TRUE(shown(v));
  pump(30);
  seen.displays = 0;
  int cur[2] = {15, 8}, prev[2] = {10, 10};
  // view2_pan shifts the offset by cur - prev = (5, -2) and copies cur into prev for the next
  // step.
  view2_pan(v, cur, prev);
  EXPECT_EQ(v->offset[0], 5);
  EXPECT_EQ(v->offset[1], -2);
  EXPECT_EQ(prev[0], 15);
  EXPECT_EQ(prev[1], 8);
  EXPECT_TRUE(pump_until([] { return seen.displays > 0; }));

  // Without a display function a refresh posts nothing; set_display stores and posts.
  view2_set_display(v, nullptr, 3);
  pump(50);
  seen.displays = 0;
  view2_refresh(v);
  pump(50);
  // With no display function, the refresh leaves displays at 0.
  EXPECT_EQ(seen.displays, 0);
  view2_set_display(v, on_display, 4);
  EXPECT_EQ(v->user_value, 4);
  EXPECT_TRUE(pump_until([] { return seen.displays > 0; }));
  seen.displays = 0;
  // Setting the user value posts a redisplay too.
  view2_set_user_value(v, 9);
  EXPECT_EQ(v->user_value, 9);
  EXPECT_TRUE(pump_until([] { return seen.displays > 0; }));
}

TEST_F(View2Window, TitlesCarryTheZoomAndTheIconTheTail) {
  VIEW2 *v = view(200, 100);
  ASSERT_TRUE(shown(v));
  struct Case {
    const char *title, *icon;
  };
  // Per these cases, the icon is the tail after the last '/', ',' or ';', except that a trailing
  // '/' keeps the part before it. The window title gets the zoom ratio appended.
  const Case cases[] = {{"a,b;c/d", "d"}, {"plain", "plain"}, {"a/b/", "b/"},
                        {"dir/shot.", "shot."}, {"", ""},     {"x;y", "y"}};
  for (const Case &c : cases) {
    view2_set_title(v, c.title);
    EXPECT_EQ(window_title(v), std::string(c.title) + " 1:1");
    EXPECT_EQ(icon_title(v), c.icon) << c.title;
  }
  // Zoom set directly and then retitled shows the new ratio, while v->title keeps the plain text.
  v->zoom = 0.25f;
  view2_set_title(v, "a/b");
  EXPECT_EQ(window_title(v), "a/b 1:4");
  v->zoom = 8;
  view2_retitle(v);
  EXPECT_EQ(window_title(v), "a/b 8:1");
  EXPECT_STREQ(v->title, "a/b");
}

TEST_F(View2Window, HiddenFollowsVisibility) {
  VIEW2 *v = view(200, 100);
  ASSERT_TRUE(shown(v));
  glutSetWindow(v->win);
  glutHideWindow();
  // Hiding through GLUT sets hidden once the visibility event is pumped; showing clears it.
  EXPECT_TRUE(pump_until([&] { return v->hidden == 1; }));
  glutSetWindow(v->win);
  glutShowWindow();
  EXPECT_TRUE(pump_until([&] { return v->hidden == 0; }));
}

using View2WindowDeathTest = View2Window;

// The child must exit with code 0 on the window manager's delete message. If it is still running
// after pump(2000), it prints and exits with 3, which fails the expectation.
TEST_F(View2WindowDeathTest, AWindowManagerCloseEndsTheProgram) {
  // The view has no close callback of its own, like the tracker's image window.
  EXPECT_EXIT(
      {
        VIEW2 *v = view(100, 50);
        send_wm_delete(v->win);
        pump(2000);
        fprintf(stderr, "still running\n");
        exit(3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
