// The panel fixture: windows of the toolkit under an X server, for the GUI tests of the
// toolkit and of the programs.
//
// Each GUI test process has an Xvfb of its own (display()), started on first use and ended
// with the process: GUI tests run side by side, and no other test's window takes their
// clicks, holds the pointer or covers their windows.
//
// One process = one toolkit: the first fixture starts it with a private argument vector
// and moves the process into a fresh temporary working directory (so ".kiv_position" and
// other dot-files never touch the source tree). Without an X server the fixture fails.
//
//   class MyTest : public testkit::Gui {};
//   TEST_F(MyTest, Something) {
//     kiv_panel *p = panel("Button;go;Go;10;10;80\n", 200, 100);   // own screen spot
//     ASSERT_TRUE(shown(p));                                        // mapped and visible
//     click(p, 20, 20);                                             // through kiv_mouse_cb
//     testkit::Image img = snapshot(p);                             // kiv_draw + glReadPixels
//     EXPECT_EQ(img.at(0, 0), testkit::grey(236));
//   }
//
// Coordinates given to the helpers are window pixels from the lower left corner, as the
// widgets use them; the helpers turn them into the toolkit's top-left event coordinates.
// Panels made with panel() are closed after each test with their callbacks and hooks
// removed, so a later test never runs a finished test's callbacks.
#ifndef TESTKIT_TESTKIT_GUI_H
#define TESTKIT_TESTKIT_GUI_H

#include "kiv.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testkit {

struct RGB {
  int r, g, b;
  bool operator==(const RGB &o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const RGB &o) const { return !(*this == o); }
};
inline RGB grey(int level) { return {level, level, level}; }
std::ostream &operator<<(std::ostream &out, const RGB &c);

// Pixels read back from a window, rows bottom first.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  RGB at(int x, int y) const;
  // Number of pixels of the colour inside x0..x1, y0..y1 (inclusive, clipped).
  int count(RGB colour, int x0, int y0, int x1, int y1) const;
};

// The display of this process's own Xvfb (":N"), started on the first call and stopped
// when the process ends; DISPLAY is set to it, so programs started by the test use it too.
// Aborts when no server can be started: a GUI test never passes without a display.
// With TESTKIT_WINDOW_MANAGER set in the environment, twm runs on the server as well (with
// testkit/twmrc), managing windows before the first call returns.
const std::string &display();
// Returns once the window manager, where one runs, has handled everything the server sent it
// before the call: it handles what it is sent in order, and a window mapped now is framed only
// after all that. A manager may act on a window a while after the window was mapped or hidden
// (map the frame's windows again on a map it made, unframe a hidden one); a case that hides
// or shows a window again waits for that first. True at once without a manager; false when
// the manager takes no window for a quiet 20 seconds.
bool manager_caught_up();

// A window's place on the screen: top-left corner and size.
struct Place {
  int x, y, width, height;
};
std::ostream &operator<<(std::ostream &out, const Place &p);
// The viewable top-level windows of the display, waiting up to ms milliseconds until there
// are at least `count` of them (fewer when they never come).
std::vector<Place> viewable_windows(Display *display, size_t count, int ms = 20000);
// The first two places that overlap, as text ("" when none do).
std::string overlapping(const std::vector<Place> &places);
// Sends WM_DELETE_WINDOW to an X window from a display connection of its own, as a window
// manager does.
void send_wm_delete(Window w);

// Whether twm manages this process's X server (TESTKIT_WINDOW_MANAGER is set).
bool under_window_manager();
// Runs this test program once more with the cases the gtest filter names, on an X server of
// its own that twm manages, and fails the test unless the copy ran `cases` cases and all of them
// passed there.
void expect_pass_under_window_manager(const std::string &filter, int cases);
// The place of a top-level window's frame, border included: the window itself without a
// window manager.
Place frame_of(Display *display, Window window);
// Moves a top-level window by (dx, dy) as a user does: under the window manager by dragging
// its title bar, without one (where nothing else moves windows) through another client. False
// when xdotool failed.
bool move_as_user(Display *display, Window window, int dx, int dy);

// Starts the toolkit once per process; the working directory becomes a temporary one.
void start();
// The temporary working directory.
const std::string &work_dir();
// Runs a shell command (xdotool, xclip...) and returns its exit status.
int shell(const std::string &command);

class Gui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start(); }
  void TearDown() override;

  // A panel from the widget lines of a description, width x height pixels, at a screen
  // spot of its own. The geometry is given as a screen rectangle, so the position file is
  // not consulted.
  kiv_panel *panel(const std::string &widgets, int width, int height, const char *name = "test");
  // Keeps a panel made by kiv_create under the fixture's cleanup.
  kiv_panel *adopt(kiv_panel *p);

  // Runs the toolkit's event loop until done() holds or ms milliseconds have passed.
  bool pump_until(const std::function<bool()> &done, int ms = 3000);
  void pump(int ms = 50);
  // Waits until the panel's window is mapped and reported visible.
  bool shown(kiv_panel *p);
  // Draws the panel at once and reads back its back buffer.
  Image snapshot(kiv_panel *p);

  // Events through the toolkit's own callbacks, with the panel's window current.
  void enter(kiv_panel *p);
  void leave(kiv_panel *p);
  void hover(kiv_panel *p, int x, int y);  // passive motion
  void drag(kiv_panel *p, int x, int y);   // motion with a button held
  void press(kiv_panel *p, int x, int y, int button = 0);
  void release(kiv_panel *p, int x, int y, int button = 0);
  void click(kiv_panel *p, int x, int y, int button = 0);
  // A click at the middle of the named widget.
  void click_widget(kiv_panel *p, const char *name, int button = 0);
  // Types into the named Text_input as a user does: a click into it, Ctrl-A and Ctrl-K to
  // clear it, the text, and Return.
  void type_into(kiv_panel *p, const char *name, const std::string &text);
  void key(kiv_panel *p, unsigned char k);
  void special(kiv_panel *p, int k);

  // The screen position of a window pixel, for XTEST (xdotool).
  void screen_point(kiv_panel *p, int x, int y, int *sx, int *sy);
  // Moves the real pointer there and clicks, holding the given modifier keys
  // (xdotool names, such as "alt"), then pumps until the release was handled.
  void real_click(kiv_panel *p, int x, int y, const std::string &modifiers = "");

  // The lines of a panel's help, as its help window shows them, that are wider than the
  // window's list has room for, each with its width; none for a panel without help. Opens
  // the help window, which the fixture closes afterwards.
  std::vector<std::string> help_lines_too_wide(kiv_panel *p);

  // The X window of a toolkit window id, and whether it is the topmost window.
  static Window x_window(int window_id);
  static bool on_top(kiv_panel *p);

  // Sends WM_DELETE_WINDOW to the window of a toolkit window id from a second display
  // connection, as a window manager does.
  static void send_wm_delete(int window_id);

 private:
  std::vector<kiv_panel *> made_;
};

}  // namespace testkit

#endif
