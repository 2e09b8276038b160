// The brannow program on the test process's X server, as users run it: Quit without and with changes, the
// question's buttons, the window manager's close of the main panel, a failed Write, a correlation run that
// cannot start, and the texture fault.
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
#include <string>
#include <thread>
#include <vector>

#include "mp.h"
#include "ras.h"
#include "testkit_gui.h"

// After gtest: Xlib's None and Status are macros.
#include <X11/Xlib.h>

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

  void start(const std::vector<std::string> &args) {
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

  void send_wm_delete(Window w) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &event);
    XFlush(display_);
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
  send_wm_delete(window_at(kPanelX, kPanelY));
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
  send_wm_delete(panel);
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

}  // namespace
