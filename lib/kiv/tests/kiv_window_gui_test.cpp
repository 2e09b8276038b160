// Windows live for the life of the program: window-manager closes hide them, moves and
// resizes are undone or recorded in the position file.
#include "kiv.h"
#include "testkit_gui.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

class KivWindow : public testkit::Gui {
 protected:
  // Whether the window is viewable, asked on the toolkit's own connection: the server answers
  // a connection's requests in order, so the answer comes after all that the toolkit asked for
  // before (the requests of another connection may be answered first).
  static bool mapped(int window_id) {
    const Window w = x_window(window_id);
    XWindowAttributes a;
    return XGetWindowAttributes(glXGetCurrentDisplay(), w, &a) && a.map_state == IsViewable;
  }
  // Whether the hidden window is out of the window manager's hands: a manager takes a window
  // it framed out of the frame again once the window is hidden, and the frame goes. Shown again
  // before that, the window may go down with the frame. Without a manager it is always so.
  static bool let_go(int window_id) {
    const Window w = x_window(window_id);
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(glXGetCurrentDisplay(), w, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    return parent == root;
  }
  // How long a window manager is given to frame or let go of a window: a hang's limit, which a
  // busy machine's manager keeps well within.
  static constexpr int kManager = 20000;
  // Waits until a window just hidden is unmapped and out of the window manager's hands, so that
  // it may be shown again.
  bool hidden(int window_id) {
    return pump_until([&] { return !mapped(window_id) && let_go(window_id); }, kManager);
  }
  // The place of the window's frame, border included: the window itself without a window
  // manager.
  static testkit::Place frame_of(int window_id) {
    return testkit::frame_of(glXGetCurrentDisplay(), x_window(window_id));
  }
  static testkit::Place place_of(kiv_panel *p) {
    glutSetWindow(p->win);
    return {glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y), p->width, p->height};
  }
  static std::string line_of(const char *name) {
    int v[4];
    if (!kiv_position_read(name, &v[0], &v[1], &v[2], &v[3])) return "none";
    std::ostringstream s;
    s << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
    return s.str();
  }
};

// A window-manager close of a panel hides it (the panel is closed); the window lives on
// and opens again.
TEST_F(KivWindow, CloseByTheWindowManagerHidesAPanel) {
  kiv_panel *p = panel("Button;b;Go;10;10;100\n", 200, 60);
  ASSERT_TRUE(shown(p));
  int id = p->win;
  send_wm_delete(id);
  ASSERT_TRUE(pump_until([&] { return p->win < 0; }));
  EXPECT_EQ(p->win, -id);
  EXPECT_TRUE(hidden(id));
  kiv_open(p);
  EXPECT_EQ(p->win, id);
  EXPECT_TRUE(shown(p));
  glutSetWindow(id);
  EXPECT_EQ(glutGetWindow(), id);
  EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), 200);
}

// A panel's close hook runs instead of the close, with the panel's window current.
TEST_F(KivWindow, CloseHookRunsInstead) {
  kiv_panel *p = panel("", 200, 60);
  ASSERT_TRUE(shown(p));
  static kiv_panel *closed;
  static int window;
  closed = nullptr;
  kiv_set_close_func(p, [](kiv_panel *panel) {
    closed = panel;
    window = glutGetWindow();
  });
  send_wm_delete(p->win);
  ASSERT_TRUE(pump_until([&] { return closed != nullptr; }));
  EXPECT_EQ(closed, p);
  EXPECT_EQ(window, p->win);
  pump(50);
  EXPECT_GT(p->win, 0);
  EXPECT_TRUE(mapped(p->win));
}

// Any window registered with a close handler, such as a curve window, keeps living.
TEST_F(KivWindow, CloseHandlerOfAPlainWindow) {
  glutInitWindowSize(120, 80);
  glutInitWindowPosition(1500, 900);
  int id = glutCreateWindow("plain");
  glutDisplayFunc([] {});
  static int handled;
  handled = 0;
  kiv_window_close_func([] {
    handled = glutGetWindow();
    glutHideWindow();
  });
  ASSERT_TRUE(pump_until([&] { return mapped(id); }, kManager));
  ASSERT_TRUE(testkit::manager_caught_up());
  send_wm_delete(id);
  ASSERT_TRUE(pump_until([&] { return handled != 0; }));
  EXPECT_EQ(handled, id);
  EXPECT_TRUE(hidden(id));
  glutSetWindow(id);
  glutShowWindow();
  EXPECT_TRUE(pump_until([&] { return mapped(id); }, kManager));
  EXPECT_TRUE(testkit::manager_caught_up());
  glutSetWindow(id);
  glutHideWindow();
  // Out of the manager's hands before the next case.
  EXPECT_TRUE(hidden(id));
}

using KivWindowDeath = KivWindow;

// A window without a close handler ends the program with status 0.
TEST_F(KivWindowDeath, CloseOfAWindowWithoutHandlerEndsTheProgram) {
  EXPECT_EXIT(
      {
        glutInitWindowSize(120, 80);
        glutInitWindowPosition(1500, 700);
        int id = glutCreateWindow("image");
        glutDisplayFunc([] {});
        static int object;
        kiv_window_set_current(&object);
        pump_until([&] { return mapped(id); });
        send_wm_delete(id);
        pump(3000);
        fprintf(stderr, "still running\n");
        exit(3);
      },
      testing::ExitedWithCode(0), "");
}

// The first draw records where the window went and stores nothing; every later move, the
// first as the rest, is adopted and written. A resize is taken back.
TEST_F(KivWindow, MovesAreKeptAndWrittenResizesTakenBack) {
  kiv_panel *p = panel("", 200, 100, "mover");
  glutSetWindow(p->win);
  kiv_reshape_cb(200, 100);  // not drawn yet: nothing
  EXPECT_EQ(p->moves, 0);
  EXPECT_EQ(line_of("mover"), "none");
  ASSERT_TRUE(shown(p));
  snapshot(p);
  ASSERT_EQ(p->moves, 1);
  int x = p->x, y = p->y;
  EXPECT_EQ(line_of("mover"), "none");

  // A move by anybody but the program is the user's, the first as every later one: kept and
  // written, through the position callback.
  int moves = p->moves;
  glutSetWindow(p->win);
  glutPositionWindow(x + 40, y + 30);
  ASSERT_TRUE(pump_until([&] { return p->x == x + 40; }));
  EXPECT_EQ(p->y, y + 30);
  EXPECT_GT(p->moves, moves);
  EXPECT_EQ(line_of("mover"), std::to_string(x + 40) + " " + std::to_string(y + 30) + " " +
                                  std::to_string(x + 239) + " " + std::to_string(y + 129));
  // A resize is taken back.
  glutSetWindow(p->win);
  glutReshapeWindow(260, 140);
  pump(300);
  glutSetWindow(p->win);
  EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), 200);
  EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 100);
  // Closing starts the count again.
  kiv_close(p);
  EXPECT_EQ(p->moves, 0);
}

// A closed panel gives its room to the windows made while it is closed. Opened again it comes
// back where it was; when a window made meanwhile lies there, a place the program chose is
// chosen again beside the open windows, and a stored place is kept.
TEST_F(KivWindow, AClosedPanelGivesBackItsRoom) {
  auto same = [](const testkit::Place &a, const testkit::Place &b) { return a.x == b.x && a.y == b.y; };
  kiv_panel *a = adopt(kiv_create("300 200\n#", "room a"));
  ASSERT_TRUE(shown(a));
  const testkit::Place was = place_of(a);
  kiv_close(a);
  ASSERT_TRUE(hidden(-a->win));
  kiv_panel *b = adopt(kiv_create("300 200\n#", "room b"));
  ASSERT_TRUE(shown(b));
  EXPECT_TRUE(same(place_of(b), was)) << place_of(b) << " instead of " << was;
  kiv_open(a);
  ASSERT_TRUE(shown(a));
  EXPECT_EQ(testkit::overlapping({place_of(a), place_of(b)}), "");
  EXPECT_EQ(a->x, place_of(a).x) << "later moves are taken back to where it now is";
  // Closed and opened with nothing in its way, it stays where it is.
  const testkit::Place now = place_of(a);
  kiv_close(a);
  ASSERT_TRUE(hidden(-a->win));
  kiv_open(a);
  ASSERT_TRUE(shown(a));
  EXPECT_TRUE(same(place_of(a), now)) << place_of(a);

  // Stored places are the user's: kept, over another window or not.
  std::ofstream(".kiv_position", std::ios::app) << "room c 1200 700 1399 799\nroom d 1200 700 1399 799\n";
  kiv_panel *c = adopt(kiv_create("200 100\n#", "room c"));
  ASSERT_TRUE(shown(c));
  kiv_close(c);
  ASSERT_TRUE(hidden(-c->win));
  kiv_panel *d = adopt(kiv_create("200 100\n#", "room d"));
  ASSERT_TRUE(shown(d));
  kiv_open(c);
  ASSERT_TRUE(shown(c));
  EXPECT_TRUE(same(place_of(c), {1200, 700, 200, 100})) << place_of(c);
  EXPECT_TRUE(same(place_of(d), {1200, 700, 200, 100})) << place_of(d);
}

// A panel with a stored place, closed and opened again while another window is open, comes
// back where it was each time, and its line in the position file stays as it was.
TEST_F(KivWindow, AReopenedPanelComesBackWhereItWas) {
  std::ofstream(".kiv_position", std::ios::app) << "back again 700 300 899 399\n";
  kiv_panel *other = adopt(kiv_create("300 200\n#", "back other"));
  ASSERT_TRUE(shown(other));
  kiv_panel *p = adopt(kiv_create("200 100\n#", "back again"));
  ASSERT_TRUE(shown(p));
  auto home = [&] { return place_of(p).x == 700 && place_of(p).y == 300; };
  ASSERT_TRUE(pump_until(home)) << place_of(p);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    kiv_close(p);
    ASSERT_TRUE(hidden(-p->win));
    kiv_open(p);
    ASSERT_TRUE(shown(p));
    ASSERT_TRUE(pump_until(home)) << place_of(p);
  }
  EXPECT_EQ(line_of("back again"), "700 300 899 399");
}

// With no room left on the screen, a window placed where it covers least still lies wholly on
// the screen, with the window manager's frame around it.
TEST_F(KivWindow, AWindowPlacedWithoutRoomLiesOnTheScreen) {
  std::ofstream(".kiv_position", std::ios::app) << "no room 0 0 1899 1179\n";
  kiv_panel *full = adopt(kiv_create("1900 1180\n#", "no room"));
  ASSERT_TRUE(shown(full));
  kiv_panel *p = adopt(kiv_create("400 400\n#", "fallback"));
  ASSERT_TRUE(shown(p));
  const testkit::Place frame = frame_of(p->win);
  EXPECT_GE(frame.x, 0) << frame;
  EXPECT_GE(frame.y, 0) << frame;
  EXPECT_LE(frame.x + frame.width, 1920) << frame;
  EXPECT_LE(frame.y + frame.height, 1200) << frame;
}

// A window manager's frame puts a window the program placed a little lower and to the right of
// where it was asked to go: that first report is no move of the user's, and the place stays the
// program's to choose again when a window made while it was hidden lies there. A later move is
// the user's: the window then comes back where the user left it.
TEST_F(KivWindow, AWindowManagersFrameIsNoMoveOfTheUsers) {
  for (bool user_moved : {false, true}) {
    SCOPED_TRACE(user_moved ? "moved by the user" : "only framed");
    const int id = kiv_create_window("framed", -1, -1, 300, 200);
    glutDisplayFunc([] {});
    int x = 0, y = 0;
    ASSERT_TRUE(kiv_window_place(id, &x, &y));
    kiv_window_moved(id, x + 4, y + 22, 300, 200);  // inside the manager's frame
    if (user_moved) kiv_window_moved(id, x + 14, y + 32, 300, 200);
    kiv_hide_window(id);
    kiv_panel *other = adopt(kiv_create("300 200\n#", user_moved ? "over moved" : "over framed"));
    ASSERT_TRUE(shown(other));
    kiv_show_window(id);
    int now_x = 0, now_y = 0;
    ASSERT_TRUE(kiv_window_place(id, &now_x, &now_y));
    const testkit::Place window = {now_x, now_y, 300, 200}, panel = {other->x, other->y, 300, 200};
    if (user_moved) {
      EXPECT_EQ(now_x, x + 14);
      EXPECT_EQ(now_y, y + 32);
    } else {
      EXPECT_EQ(testkit::overlapping({window, panel}), "") << "left under the window made meanwhile";
    }
    kiv_close(other);
    kiv_window_forget(id);
    glutDestroyWindow(id);
  }
}

// The cases of windows and their places once more under a real window manager, which frames
// the windows and places and moves them as managers do: in a copy of this program with an X
// server and twm of its own.
TEST(KivWindowUnderAWindowManager, TheWindowCasesPass) {
  const char *manager = std::getenv("TESTKIT_WINDOW_MANAGER");
  if (manager && *manager) GTEST_SKIP() << "this is the copy under the window manager";
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  setenv("TESTKIT_WINDOW_MANAGER", "twm", 1);
  const testkit::Result r = testkit::run({self, "--gtest_filter=KivWindow.*"});
  unsetenv("TESTKIT_WINDOW_MANAGER");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  int cases = 0;
  const testing::UnitTest &all = *testing::UnitTest::GetInstance();
  for (int i = 0; i < all.total_test_suite_count(); ++i)
    if (std::string(all.GetTestSuite(i)->name()) == "KivWindow") cases = all.GetTestSuite(i)->total_test_count();
  EXPECT_NE(r.out.find("[  PASSED  ] " + std::to_string(cases) + " tests."), std::string::npos) << r.out;
}

// Windows that keep their size in the position file get it back unless it is unusable.
TEST_F(KivWindow, StoredSizesWithinTheScreen) {
  const struct {
    const char *line;
    int x, y, width, height, found;
  } cases[] = {{"none", -1, -1, 400, 300, 0},
               {"w 10 20 509 219", 10, 20, 500, 200, 1},
               {"w 10 20 10 219", 10, 20, 1, 200, 1},
               {"w 10 20 9 219", 10, 20, 400, 300, 1},
               {"w 10 20 5000 219", 10, 20, 400, 300, 1},
               {"w -2147483648 0 2147483647 10", -2147483647 - 1, 0, 400, 300, 1},
               {"w 10 20 509 -5", 10, 20, 400, 300, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(".kiv_position") << c.line << "\n";
    int x, y, width, height;
    EXPECT_EQ(kiv_position_window("w", 400, 300, &x, &y, &width, &height), c.found);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
  std::remove(".kiv_position");
}

}  // namespace
