// Where panels go and stay: a place is stored only when the user moved the window, every move
// of the user's is kept (the first as every later one), a stored place is brought onto the
// screen, and a window that has no close handler closes alone. Once more under a window manager.
#include "kiv.h"
#include "testkit_gui.h"

#include <GL/freeglut.h>

#include <fstream>
#include <string>

namespace {

class KivPlace : public testkit::Gui {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    XCloseDisplay(display_);
    testkit::Gui::TearDown();
  }
  static std::string line_of(const char *name) {
    int v[4];
    if (!kiv_position_read(name, &v[0], &v[1], &v[2], &v[3])) return "none";
    return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " +
           std::to_string(v[3]);
  }
  static std::string line_at(int x, int y, int width, int height) {
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + width - 1) + " " +
           std::to_string(y + height - 1);
  }
  static testkit::Place place_of(kiv_panel *p) {
    glutSetWindow(p->win);
    return {glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y), p->width, p->height};
  }
  testkit::Place frame_of(kiv_panel *p) { return testkit::frame_of(display_, x_window(p->win)); }
  // Moves the panel as a user does.
  void user_move(kiv_panel *p, int dx, int dy) {
    ASSERT_TRUE(testkit::move_as_user(display_, x_window(p->win), dx, dy));
  }

  Display *display_ = nullptr;
};

// A move of the user's is kept and stored, the first after the panel opens as every later one,
// and after the panel is closed and opened again (where it comes back to the place it was left).
TEST_F(KivPlace, EveryMoveOfTheUsersIsKept) {
  std::ofstream(".kiv_position", std::ios::app) << "mover " << line_at(300, 200, 200, 100) << "\n";
  kiv_panel *p = adopt(kiv_create("200 100\n#", "mover"));
  ASSERT_TRUE(shown(p));
  snapshot(p);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "just opened" : "opened again");
    for (int move = 0; move < 2; ++move) {
      SCOPED_TRACE(move);
      const testkit::Place was = place_of(p);
      const int x = was.x + 60, y = was.y + 40;
      user_move(p, 60, 40);
      ASSERT_TRUE(pump_until([&] { return p->x == x && p->y == y; }, 5000)) << "taken back to " << place_of(p);
      EXPECT_EQ(place_of(p).x, x);
      EXPECT_EQ(place_of(p).y, y);
      EXPECT_EQ(line_of("mover"), line_at(x, y, 200, 100));
    }
    const testkit::Place left = place_of(p);
    kiv_close(p);
    kiv_open(p);
    ASSERT_TRUE(shown(p));
    ASSERT_TRUE(pump_until([&] { return place_of(p).x == left.x && place_of(p).y == left.y; })) << place_of(p);
  }
}

// A panel drawn before the toolkit reported its window's size (as a program may draw a panel it
// just made) and then resized back stores no place: nobody moved it.
TEST_F(KivPlace, APlaceIsStoredOnlyWhenTheUserMovedTheWindow) {
  // Away from the screen's corner, whose place (0, 0) the toolkit takes for a window not yet
  // placed.
  kiv_panel *corner = adopt(kiv_create("100 60\n#", "corner"));
  ASSERT_TRUE(shown(corner));
  kiv_panel *p = adopt(kiv_create("200 100\n#", "early"));
  kiv_draw(p);
  ASSERT_TRUE(shown(p));
  // Creation notes that the panel has no place of its own.
  const std::string unplaced = line_of("early");
  EXPECT_EQ(unplaced.rfind("-1 ", 0), 0u) << unplaced;
  // A resize, which the toolkit takes back, is no move either: the server's reports of the
  // window's size tell when it was taken back.
  Display *d = XOpenDisplay(nullptr);
  const Window w = x_window(p->win);
  XSelectInput(d, w, StructureNotifyMask);
  XSync(d, False);
  glutSetWindow(p->win);
  glutReshapeWindow(260, 140);
  bool resized = false, back = false;
  pump_until([&] {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != ConfigureNotify || e.xconfigure.window != w) continue;
      if (e.xconfigure.width == 260) resized = true;
      if (resized && e.xconfigure.width == 200) back = true;
    }
    return back;
  });
  XCloseDisplay(d);
  ASSERT_TRUE(back);
  EXPECT_EQ(line_of("early"), unplaced);
  user_move(p, 30, 20);
  ASSERT_TRUE(pump_until([&] { return line_of("early") != unplaced; }, 5000));
  EXPECT_EQ(line_of("early"), line_at(p->x, p->y, 200, 100));
}

// A stored place that lies off this screen (stored on a larger one) is brought onto it, frame and
// all, without storing anything; a place on the screen is kept as it is.
TEST_F(KivPlace, AStoredPlaceIsBroughtOntoTheScreen) {
  const struct {
    const char *name;
    int x, y;
    bool on;
  } cases[] = {{"on screen", 1500, 800, true}, {"bottom right", 1800, 1100, false}, {"far off", 5000, 4000, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stored = line_at(c.x, c.y, 200, 100);
    std::ofstream(".kiv_position", std::ios::app) << c.name << " " << stored << "\n";
    kiv_panel *p = adopt(kiv_create("200 100\n#", c.name));
    ASSERT_TRUE(shown(p));
    const testkit::Place frame = frame_of(p), place = place_of(p);
    EXPECT_GE(frame.x, 0) << frame;
    EXPECT_GE(frame.y, 0) << frame;
    EXPECT_LE(frame.x + frame.width, 1920) << frame;
    EXPECT_LE(frame.y + frame.height, 1200) << frame;
    if (c.on) {
      EXPECT_EQ(place.x, c.x);
      EXPECT_EQ(place.y, c.y);
    }
    snapshot(p);
    EXPECT_EQ(line_of(c.name), stored);
    kiv_close(p);
  }
}

using KivPlaceDeath = KivPlace;

// The window manager's close of a window without a close handler hides that window alone while
// the program has another one shown.
TEST_F(KivPlaceDeath, AWindowWithoutAHandlerClosesAlone) {
  EXPECT_EXIT(
      {
        kiv_panel *p = adopt(kiv_create("200 100\n#", "stays"));
        shown(p);
        const int id = kiv_create_window("plain", 1500, 700, 120, 80);
        glutDisplayFunc([] {});
        static int object;
        kiv_window_set_current(&object);
        Display *d = XOpenDisplay(nullptr);
        const Window w = x_window(id);
        auto mapped = [&] {
          XWindowAttributes a;
          return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
        };
        pump_until(mapped);
        send_wm_delete(id);
        const bool hidden = pump_until([&] { return !mapped(); });
        XCloseDisplay(d);
        exit(hidden && p->win > 0 ? 7 : 3);
      },
      testing::ExitedWithCode(7), "");
}

// The cases once more under a real window manager, which frames the windows and moves them when
// the user drags them: in a copy of this program with an X server and twm of its own.
TEST(KivPlaceUnderAWindowManager, TheCasesPass) {
  if (testkit::under_window_manager()) GTEST_SKIP() << "this is the copy under the window manager";
  testkit::expect_pass_under_window_manager("KivPlace.*:KivPlaceDeath.*", 4);
}

}  // namespace
