// The brannow program on the test process's X server, as users run it: Quit without and with changes, the
// question's buttons, the window manager's close of each kind of window, a failed Write, a correlation run
// that cannot start, the texture fault, and where panels go when the user moves them; the windows' cases once
// more under a window manager.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mp.h"
#include "ras.h"
#include "testkit_gui.h"

// After gtest: Xlib's None and Status are macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Where the test puts the main panel (top-left corner on the screen) through the position file.
constexpr int kPanelX = 200, kPanelY = 100, kPanelHeight = 555;
// The are-you-sure panel's fixed place: screen rectangle 468 462 813 562, y up.
constexpr int kSureX = 468, kSureTop = 562, kSureHeight = 101;

struct Result {
  int status = -1000;  // exit status; -1000 while it runs
  std::string out, err;
};

std::string slurp(const std::string &name) { return testkit::read_text(name); }

class Program : public testing::Test {
 protected:
  static void SetUpTestSuite() { testkit::display(); }

  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    dir_ = scratch_.dir();
    ASSERT_FALSE(dir_.empty());
    // Frames and a track file with one point; the main panel at a known place.
    for (int f = 1; f <= 2; f++) {
      RAS_raster *r = RAS_create(0, 0, 31, 23, 3, 0);
      RAS_write(r, (dir_ + "/shot.000" + std::to_string(f) + ".rgb").c_str());
      RAS_free(r);
    }
    std::ofstream(dir_ + "/.kiv_position") << "brannow_main_panel " << kPanelX << " " << kPanelY << " "
                                           << kPanelX + 265 << " " << kPanelY + kPanelHeight - 1 << "\n";
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    XCloseDisplay(display_);
  }

  // Starts the program, after ending one a failed case left running, whose windows would stand where the
  // next one's go.
  void start(const std::vector<std::string> &args) {
    stop();
    std::vector<std::string> argv{testkit::program("brannow")};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0 || !testkit::default_signals()) _exit(126);
      if (!testkit::keep_loaded_library().empty())
        setenv("LD_PRELOAD", testkit::keep_loaded_library().c_str(), 1);
      int o = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char *> cargv;
      for (auto &a : argv) cargv.push_back(&a[0]);
      cargv.push_back(nullptr);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
  }

  // The exit status once the program ended within ms milliseconds, else -1000.
  Result wait_end(int ms) {
    Result r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.out = slurp(dir_ + "/.stdout");
    r.err = slurp(dir_ + "/.stderr");
    return r;
  }

  // The viewable top-level window of the program whose top-left corner is at screen (x, y).
  Window window_at(int x, int y, int ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      Window root, parent, *children = nullptr;
      unsigned n = 0;
      Window found = None;
      if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && found == None; i++) {
          XWindowAttributes a;
          if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable && a.x == x && a.y == y)
            found = children[i];
        }
        if (children) XFree(children);
      }
      if (found != None) {
        // Let the program draw it and settle before the pointer arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return found;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return None;
  }

  // A real click at screen (x, y).
  void click(int x, int y) {
    std::string cmd = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // A click on a widget of the main panel, at window pixel (x, y) counted from its lower left.
  void click_main(int x, int y) { click(kPanelX + x, kPanelY + kPanelHeight - 1 - y); }
  void click_sure(int x, int y) {
    int screen_height = DisplayHeight(display_, DefaultScreen(display_));
    click(kSureX + x, screen_height - kSureTop + kSureHeight - 1 - y);
  }

  // Ends the program that runs.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  Window sure_panel() {
    int screen_height = DisplayHeight(display_, DefaultScreen(display_));
    return window_at(kSureX, screen_height - kSureTop, 5000);
  }

  Display *display_ = nullptr;
  testkit::ScratchDir scratch_;
  std::string dir_;
  pid_t pid_ = -1;
};

// Button centres on the main panel, from its description.
constexpr int kQuitX = 218, kQuitY = 17, kNewX = 215, kNewY = 445, kValidX = 145, kValidY = 74;
constexpr int kWriteX = 46, kCorrelateX = 55, kCorrelateY = 75, kFirstPointX = 40, kFirstPointY = 450;
// On the are-you-sure panel.
constexpr int kYesX = 58, kNoX = 288, kButtonY = 19;

// Without a window manager a window is where the program asks for it. The image window and
// the validity window have no stored position: they open beside the main panel, not over it
// (nor over each other), whether the main panel has a stored position or not.
TEST_F(Program, StartUpWindowsDoNotCoverEachOther) {
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "main panel at its stored position" : "no stored position");
    if (!stored) std::remove((dir_ + "/.kiv_position").c_str());
    start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
    std::vector<testkit::Place> shown = testkit::viewable_windows(display_, 2);
    ASSERT_EQ(shown.size(), 2u) << wait_end(0).err;
    EXPECT_EQ(testkit::overlapping(shown), "");
    // "Valid..." opens the validity window.
    testkit::Place panel = {-1, -1, 0, 0};
    for (const testkit::Place &p : shown)
      if (p.width == 266 && p.height == kPanelHeight) panel = p;
    ASSERT_GE(panel.x, 0);
    if (stored) {
      EXPECT_EQ(panel.x, kPanelX);
      EXPECT_EQ(panel.y, kPanelY);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    click(panel.x + kValidX, panel.y + kPanelHeight - 1 - kValidY);
    shown = testkit::viewable_windows(display_, 3);
    ASSERT_EQ(shown.size(), 3u) << wait_end(0).err;
    EXPECT_EQ(testkit::overlapping(shown), "");
    stop();
  }
}

TEST_F(Program, QuitWithoutChangesEndsAtOnce) {
  start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
  ASSERT_NE(window_at(kPanelX, kPanelY), None) << wait_end(0).err;
  click_main(kQuitX, kQuitY);
  Result r = wait_end(10000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Brannow version 1.7 May  6 2002\n", 0), 0u) << r.out;
}

TEST_F(Program, QuitWithChangesAsksFirst) {
  start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
  ASSERT_NE(window_at(kPanelX, kPanelY), None) << wait_end(0).err;
  click_main(kNewX, kNewY);  // New point: a change
  click_main(kQuitX, kQuitY);
  ASSERT_NE(sure_panel(), None);
  EXPECT_EQ(wait_end(300).status, -1000) << "the program asks and goes on";
  click_sure(kNoX, kButtonY);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(wait_end(0).status, -1000);

  // The window manager's close of the main panel asks as well; "Quit Anyway" ends.
  testkit::send_wm_delete(window_at(kPanelX, kPanelY));
  ASSERT_NE(sure_panel(), None);
  EXPECT_EQ(wait_end(300).status, -1000);
  click_sure(kYesX, kButtonY);
  Result r = wait_end(10000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::ifstream(dir_ + "/t.mp").good()) << "nothing was written";
}

TEST_F(Program, WindowManagerCloseWithoutChangesEnds) {
  start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
  Window panel = window_at(kPanelX, kPanelY);
  ASSERT_NE(panel, None) << wait_end(0).err;
  testkit::send_wm_delete(panel);
  EXPECT_EQ(wait_end(10000).status, 0);
}

// An ending signal ends the interactive program with status 0 from its main loop, its output
// flushed to the file it goes to, no temporary left.
TEST_F(Program, SignalsEndItFlushedWithStatusZero) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
    ASSERT_NE(window_at(kPanelX, kPanelY), None) << wait_end(0).err;
    kill(pid_, sig);
    Result r = wait_end(10000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Brannow version 1.7 May  6 2002\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("reading shot.0001.rgb\n"), std::string::npos) << r.out;
    std::vector<std::string> hidden;
    for (const auto &e : std::filesystem::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name[0] == '.' && name != ".stdout" && name != ".stderr" && name != ".kiv_position") hidden.push_back(name);
    }
    EXPECT_TRUE(hidden.empty()) << hidden.front();
  }
}

// A Write that fails opens the toolkit's error dialog, and the program goes on.
TEST_F(Program, AFailedWriteOpensTheErrorDialog) {
  start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
  ASSERT_NE(window_at(kPanelX, kPanelY), None) << wait_end(0).err;
  const size_t before = testkit::viewable_windows(display_, 2).size();
  click_main(kWriteX, kQuitY);
  // The Write panel's fixed place: screen rectangle 700 860 1100 950, y up; "Filename" 34 up.
  const int top = DisplayHeight(display_, DefaultScreen(display_)) - 950;
  ASSERT_NE(window_at(700, top, 5000), None);
  click(1000, top + 90 - 44);
  ASSERT_EQ(testkit::shell("xdotool key ctrl+a ctrl+k type '/nonexistent/x.mp'"), 0);
  ASSERT_EQ(testkit::shell("xdotool key Return"), 0);
  EXPECT_EQ(testkit::viewable_windows(display_, before + 2, 10000).size(), before + 2) << "the error dialog";
  Result r = wait_end(300);
  EXPECT_EQ(r.status, -1000) << "the program goes on";
  EXPECT_NE(r.err.find("brannow ERROR: cannot write /nonexistent/x.mp\n"), std::string::npos) << r.err;
}

// "All frames <-" on a point whose window lies outside the frame: one line, and nothing changed,
// so Quit ends the program at once.
TEST_F(Program, ACorrelationRunThatCannotStartLeavesNothingToQuitFor) {
  MP_head *head = MP_create();
  const char *constants[] = {"x0", "y0", "x1", "y1", "MAD"};
  const char *tracks[] = {"t", "x", "y", "error", "valid"};
  MP_path *a = MP_path_create("a", 5, constants, 5, tracks);
  const float window[] = {-5, -5, 5, 5, 20};
  for (int i = 0; i < 5; i++) MP_constant_write(a, constants[i], window[i]);
  for (int f = 1; f <= 2; f++) {
    MP_append_point(a);
    MP_type_write(a, f - 1, MP_PBLEND);
    MP_value_write(a, f - 1, "t", float(f));
    MP_value_write(a, f - 1, "x", -100);
    MP_value_write(a, f - 1, "y", 10);
  }
  MP_path_add(head, a);
  ASSERT_EQ(MP_write(head, (dir_ + "/t.mp").c_str()), 0);
  MP_destroy(head);
  std::ofstream(dir_ + "/.kiv_position", std::ios::app) << "brannow_correlate 1000 400 1259 779\n";

  start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
  ASSERT_NE(window_at(kPanelX, kPanelY), None) << wait_end(0).err;
  click_main(kFirstPointX, kFirstPointY);
  click_main(kCorrelateX, kCorrelateY);
  ASSERT_NE(window_at(1000, 400, 5000), None);
  click(1000 + 67, 400 + 379 - 318);  // "All frames <-"
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  click_main(kQuitX, kQuitY);
  Result r = wait_end(10000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("correlation of a cannot start at frame 1: its window lies outside the frame\n"),
            std::string::npos)
      << r.err;
}

TEST_F(Program, ATextureThatCannotBeReadEndsWithStatusMinusOne) {
  start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2", "-texture", "missing.rgb"});
  Result r = wait_end(20000);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("ERROR: cannot open texture missing.rgb\n"), std::string::npos) << r.err;
}

// ---- every window, without a window manager and under one ----

// The program's windows found wherever they are (inside a window manager's frame or not) by their title and
// size, and moved as users move them. A window may go at any time (a window manager's frame, or the
// program's windows when it ends): questions about a window that is gone are answered as for one not shown.
class ProgramWindows : public Program {
 protected:
  // Within its scope, errors of requests about windows that are gone are passed over.
  class Quiet {
   public:
    explicit Quiet(Display *d) : display_(d) {
      before_ = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~Quiet() {
      XSync(display_, False);
      XSetErrorHandler(before_);
    }

   private:
    Display *display_;
    XErrorHandler before_;
  };

  // The viewable window titled `title` of width x height (any size when 0) within ms milliseconds, else
  // None. Windows of a window manager may go while they are looked at; what is gone is passed over.
  Window find(const std::string &title, int width = 0, int height = 0, int ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      Window found = None;
      {
        Quiet quiet(display_);
        found = search(DefaultRootWindow(display_), title, width, height, 0);
      }
      if (found != None) {
        // Where a window manager frames it, the program moves the window into place once it is
        // framed: the manager has done that when it has caught up. Then let the program draw it
        // and settle before the pointer arrives.
        if (!testkit::manager_caught_up()) return None;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return found;
      }
      if (std::chrono::steady_clock::now() > deadline) return None;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  Window main_panel() { return find("Kiv", 266, kPanelHeight); }
  Window are_you_sure() { return find("Kiv", 346, 101, 5000); }

  bool viewable(Window w) {
    Quiet quiet(display_);
    XWindowAttributes a;
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  }
  // Whether the panel's window shows the panel within ms milliseconds: the program drew it (its frame's top
  // left pixel is grey 236), so that it has taken note of where the window is.
  bool panel_drawn(Window w, int ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      Quiet quiet(display_);
      if (XImage *image = XGetImage(display_, w, 0, 0, 1, 1, AllPlanes, ZPixmap)) {
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        if (pixel == 0xececec) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Whether the window is gone from the screen within ms milliseconds, and out of a window
  // manager's frame: shown again while the manager still held it, it could go down with the frame.
  bool goes(Window w, int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!viewable(w)) return testkit::manager_caught_up();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The window's place on the screen, and that of its frame (the window itself without a window manager).
  testkit::Place place(Window w) {
    Quiet quiet(display_);
    XWindowAttributes a = {};
    int x = 0, y = 0;
    Window child;
    XGetWindowAttributes(display_, w, &a);
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }
  testkit::Place frame(Window w) {
    Quiet quiet(display_);
    return testkit::frame_of(display_, w);
  }
  // A click at panel pixel (x, y) counted from the panel's lower left corner, once the program has drawn the
  // panel and so takes input there.
  void click_in(Window w, int x, int y) {
    ASSERT_TRUE(panel_drawn(w)) << "the panel was never drawn";
    const testkit::Place p = place(w);
    click(p.x + x, p.y + p.height - 1 - y);
  }
  // Moves the window as a user does.
  void user_move(Window w, int dx, int dy) { ASSERT_TRUE(testkit::move_as_user(display_, w, dx, dy)); }
  // The place the position file holds for a name ("none" without one), once it equals `want` or ms
  // milliseconds have passed.
  std::string stored_place(const std::string &name, const std::string &want = "", int ms = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      std::string line = "none";
      std::istringstream lines(slurp(dir_ + "/.kiv_position"));
      for (std::string l; std::getline(lines, l);)
        if (l.rfind(name + " ", 0) == 0) line = l.substr(name.size() + 1);
      if (line == want || std::chrono::steady_clock::now() > deadline) return line;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  static std::string line_at(const testkit::Place &p) {
    return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.x + p.width - 1) + " " +
           std::to_string(p.y + p.height - 1);
  }
  // Whether the program still runs (it has not ended by now).
  bool running() { return wait_end(0).status == -1000; }

 private:
  Window search(Window w, const std::string &title, int width, int height, int depth) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &n)) return None;
    Window found = None;
    for (unsigned i = 0; i < n && found == None; i++) {
      XWindowAttributes a;
      char *name = nullptr;
      if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
      if (XFetchName(display_, children[i], &name) && name) {
        if (title == name && (width == 0 || (a.width == width && a.height == height))) found = children[i];
        XFree(name);
      }
      if (found == None && depth < 2) found = search(children[i], title, width, height, depth + 1);
    }
    if (children) XFree(children);
    return found;
  }
};

// On the preview panel: its "Close".
constexpr int kPreviewX = 51, kPreviewY = 45, kPreviewCloseX = 36, kPreviewCloseY = 16;

// The image window is the program: closing it is Quit, which asks while there are changes (and the
// program goes on when the user does not quit) and ends the program at once without.
TEST_F(ProgramWindows, ClosingTheImageWindowIsQuit) {
  for (bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "with a change" : "without changes");
    start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
    Window panel = main_panel();
    ASSERT_NE(panel, None) << wait_end(0).err;
    Window image = find("shot.");
    ASSERT_NE(image, None);
    if (changed) click_in(panel, kNewX, kNewY);
    testkit::send_wm_delete(image);
    if (!changed) {
      Result r = wait_end(10000);
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    Window sure = are_you_sure();
    ASSERT_NE(sure, None) << "the question: " << wait_end(0).status;
    click_in(sure, kNoX, kButtonY);
    ASSERT_TRUE(goes(sure));
    EXPECT_TRUE(running());
    EXPECT_TRUE(viewable(image)) << "the image window stays";
    // The change is still there to ask about.
    click_in(panel, kQuitX, kQuitY);
    sure = are_you_sure();
    ASSERT_NE(sure, None);
    click_in(sure, kYesX, kButtonY);
    EXPECT_EQ(wait_end(10000).status, 0);
  }
}

// The validity window and the panels other than the main panel close alone, with changes or without; the
// main panel opens them again.
TEST_F(ProgramWindows, ClosingASecondaryWindowClosesOnlyIt) {
  const struct {
    const char *what, *title;
    int width, height, button_x, button_y;
  } windows[] = {{"validity window", "valid", 240, 80, kValidX, kValidY},
                 {"preview panel", "Kiv", 274, 194, kPreviewX, kPreviewY}};
  for (bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "with a change" : "without changes");
    start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
    Window panel = main_panel();
    ASSERT_NE(panel, None) << wait_end(0).err;
    if (changed) click_in(panel, kNewX, kNewY);
    for (const auto &w : windows) {
      SCOPED_TRACE(w.what);
      click_in(panel, w.button_x, w.button_y);
      Window shown = find(w.title, w.width, w.height);
      ASSERT_NE(shown, None);
      testkit::send_wm_delete(shown);
      ASSERT_TRUE(goes(shown));
      // The program went on: the window opens again.
      click_in(panel, w.button_x, w.button_y);
      ASSERT_NE(find(w.title, w.width, w.height, 10000), None) << "status " << wait_end(0).status;
    }
    click_in(panel, kQuitX, kQuitY);
    if (changed) {
      Window sure = are_you_sure();
      ASSERT_NE(sure, None) << "the change was kept";
      click_in(sure, kYesX, kButtonY);
    }
    EXPECT_EQ(wait_end(10000).status, 0);
  }
}

// A panel opened and left where the program put it stores no place: the next run chooses one again.
TEST_F(ProgramWindows, APanelStoresNoPlaceUnlessTheUserMovesIt) {
  start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
  Window panel = main_panel();
  ASSERT_NE(panel, None) << wait_end(0).err;
  click_in(panel, kPreviewX, kPreviewY);
  ASSERT_NE(find("Kiv", 274, 194), None);
  click_in(panel, kQuitX, kQuitY);
  ASSERT_EQ(wait_end(10000).status, 0);
  const std::string stored = stored_place("brannow_preview");
  EXPECT_TRUE(stored == "none" || stored.rfind("-1 ", 0) == 0) << stored;
}

// Every move of the user's is kept and stored: the first after the panel opens as every later one, also after
// the panel was closed and opened again, where it comes back to the place it was left.
TEST_F(ProgramWindows, EveryMoveOfAPanelIsKept) {
  start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
  Window panel = main_panel();
  ASSERT_NE(panel, None) << wait_end(0).err;
  click_in(panel, kPreviewX, kPreviewY);
  Window preview = find("Kiv", 274, 194);
  ASSERT_NE(preview, None);
  ASSERT_TRUE(panel_drawn(preview));
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "just opened" : "opened again");
    for (int move = 0; move < 2; move++) {
      SCOPED_TRACE(move);
      testkit::Place to = place(preview);
      to.x += 60;
      to.y += 40;
      user_move(preview, 60, 40);
      EXPECT_EQ(stored_place("brannow_preview", line_at(to), 10000), line_at(to));
      EXPECT_EQ(line_at(place(preview)), line_at(to));
    }
    const testkit::Place left = place(preview);
    click_in(preview, kPreviewCloseX, kPreviewCloseY);
    ASSERT_TRUE(goes(preview));
    click_in(panel, kPreviewX, kPreviewY);
    preview = find("Kiv", 274, 194);
    ASSERT_NE(preview, None);
    EXPECT_EQ(line_at(place(preview)), line_at(left));
  }
}

// The main panel's place stored on a larger screen is brought onto this one, frame and all.
TEST_F(ProgramWindows, AStoredPlaceOffTheScreenIsBroughtOntoIt) {
  std::ofstream(dir_ + "/.kiv_position") << "brannow_main_panel 1800 1100 2065 1654\n";
  start({"t.mp", "-source", "shot.", "-a", "1", "-z", "2"});
  Window panel = main_panel();
  ASSERT_NE(panel, None) << wait_end(0).err;
  const testkit::Place f = frame(panel);
  EXPECT_GE(f.x, 0) << f;
  EXPECT_GE(f.y, 0) << f;
  EXPECT_LE(f.x + f.width, 1920) << f;
  EXPECT_LE(f.y + f.height, 1200) << f;
}

// The window cases once more under a real window manager, which frames the windows and moves them when the
// user drags them: in a copy of this program with an X server and twm of its own.
TEST(ProgramWindowsUnderAWindowManager, TheCasesPass) {
  if (testkit::under_window_manager()) GTEST_SKIP() << "this is the copy under the window manager";
  testkit::expect_pass_under_window_manager("ProgramWindows.*", 5);
}

}  // namespace
