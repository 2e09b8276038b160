// The editor as a user runs it: the real program on the X server of the test process, driven
// by XTEST events (xdotool), its files compared byte for byte with what the multipath
// library writes for the same edits.
#include "graph_model.h"
#include "mp.h"
#include "testkit_gui.h"
#include "util.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

bool wait_for(const std::function<bool()> &done, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

using testkit::shell;

std::string bytes_of(const std::string &name) { return testkit::read_text(name); }

// Screen places of the windows, through the position file.
constexpr int panel_x = 100, panel_y = 100, panel_h = 308;
constexpr int curve_x = 600, curve_y = 100, curve_w = 475, curve_h = 430;
// The are-you-sure panel's own screen rectangle: 468 462 813 562, y from the bottom.
constexpr int sure_x = 468, sure_y = 1200 - 562, sure_h = 101;
constexpr int new_path_x = 100, new_path_y = 450, new_path_h = 308;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::display();
    dir_ = scratch_.dir();
    ASSERT_FALSE(dir_.empty());
    chmod(dir_.c_str(), 0755);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string file(const std::string &name) const { return dir_ + "/" + name; }

  void place_windows(const std::string &curve_name) {
    std::ofstream out(file(".kiv_position"));
    out << "tessik main panel " << panel_x << " " << panel_y << " " << panel_x + 329 << " "
        << panel_y + panel_h - 1 << "\n"
        << curve_name << " " << curve_x << " " << curve_y << " " << curve_x + curve_w - 1 << " "
        << curve_y + curve_h - 1 << "\n"
        << "tessik new path " << new_path_x << " " << new_path_y << " " << new_path_x + 218 << " "
        << new_path_y + new_path_h - 1 << "\n";
  }

  // Starts the program in the scratch directory on the test's X server, through the command
  // words of prefix when given (setpriv, prlimit).
  void launch(const std::string &binary, const std::vector<std::string> &args,
              const std::vector<std::string> &prefix = {}) {
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      if (!testkit::keep_loaded_library().empty())
        setenv("LD_PRELOAD", testkit::keep_loaded_library().c_str(), 1);
      int out = open(file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<std::string> words = prefix;
      words.push_back(binary);
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char *> argv;
      for (std::string &w : words) argv.push_back(&w[0]);
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }

  // The exit status (255 for -1), or -1 when the program is still running after ms.
  int finish(int ms = 20000) {
    int status = 0;
    bool ended = wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, ms);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Whether a window of that title shows within ms; false at once when the program ends first.
  bool window_up(const std::string &title_regex, int ms = 60000) {
    bool ended = false;
    bool up = wait_for([&] {
      if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        ended = true;
      }
      return ended || shell("xdotool search --onlyvisible --name '" + title_regex + "' >/dev/null 2>&1") == 0;
    }, ms);
    return up && !ended;
  }
  // The visible windows of that title.
  static std::vector<Window> window_ids(const std::string &title_regex) {
    std::vector<Window> ids;
    FILE *p = popen(("xdotool search --onlyvisible --name '" + title_regex + "' 2>/dev/null").c_str(), "r");
    if (!p) return ids;
    for (unsigned long id; fscanf(p, "%lu", &id) == 1;) ids.push_back(id);
    pclose(p);
    return ids;
  }
  static int windows(const std::string &title_regex) { return static_cast<int>(window_ids(title_regex).size()); }

  static bool viewable(Window w) {
    Display *d = XOpenDisplay(nullptr);
    if (!d) return false;
    XWindowAttributes a;
    bool shown = XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    XCloseDisplay(d);
    return shown;
  }

  // Starts the editor on a file and waits until both of its windows show.
  void open_editor(const std::string &name, const std::string &binary = testkit::program("tessik_plain"),
                   const std::vector<std::string> &prefix = {}) {
    place_windows(name);
    launch(binary, {name}, prefix);
    ASSERT_TRUE(window_up("^" + name + ": hit", 240000)) << bytes_of(file("stderr"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // XTEST input. Panel points are widget pixels from the panel's lower left corner.
  static void screen_click(int sx, int sy, int button = 1) {
    ASSERT_EQ(shell("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) +
                  " sleep 0.1 click " + std::to_string(button) + " sleep 0.2"), 0);
  }
  static void panel_click(int x, int y, int button = 1) {
    screen_click(panel_x + x, panel_y + panel_h - 1 - y, button);
  }
  static void new_path_click(int x, int y) { screen_click(new_path_x + x, new_path_y + new_path_h - 1 - y); }
  // What the screen shows of a panel rectangle (x0..x1, y0..y1 from its lower left), as RGB.
  static std::vector<testkit::RGB> shown_on_new_path(int x0, int y0, int x1, int y1) {
    std::vector<testkit::RGB> pixels;
    Display *d = XOpenDisplay(nullptr);
    if (!d) return pixels;
    XImage *image = XGetImage(d, DefaultRootWindow(d), new_path_x + x0, new_path_y + new_path_h - 1 - y1,
                              x1 - x0 + 1, y1 - y0 + 1, AllPlanes, ZPixmap);
    if (image) {
      for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
          unsigned long p = XGetPixel(image, x, y);
          pixels.push_back({int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)});
        }
      XDestroyImage(image);
    }
    XCloseDisplay(d);
    return pixels;
  }
  static void sure_click(int x, int y) { screen_click(sure_x + x, sure_y + sure_h - 1 - y); }
  // Replaces the text of the input under the panel point and presses Return.
  static void panel_type(int x, int y, const std::string &text) {
    panel_click(x, y);
    ASSERT_EQ(shell("xdotool key ctrl+a ctrl+k type -- '" + text + "'"), 0);
    ASSERT_EQ(shell("xdotool key Return sleep 0.2"), 0);
  }
  static std::string curve_point(int px, int py) {
    return std::to_string(curve_x + px) + " " + std::to_string(curve_y + curve_h - 1 - py);
  }
  // Alt and the left button at a curve window pixel: a key there.
  static void alt_click(int px, int py) {
    ASSERT_EQ(shell("xdotool mousemove " + curve_point(px, py) + " sleep 0.2 keydown alt click 1 keyup alt sleep 0.2"),
              0);
  }

  // Widgets of the main panel.
  static void choose_path(int line) { panel_click(50, 227 - 17 * line); }
  static void choose_track(int line) { panel_click(150, 227 - 17 * line); }
  static void set_value(const std::string &v) { panel_type(270, 252, v); }
  static void press_write() { panel_click(168, 18); }
  static void press_quit() { panel_click(264, 18); }

  testkit::ScratchDir scratch_;
  std::string dir_;
  pid_t pid_ = -1;
};

// Two paths, b first in the file: the list shows a, b and b is current.
void write_sample(const std::string &name) {
  MP_head *head = MP_create();
  const char *bt[] = {"t", "x", "y"};
  MP_path *b = MP_path_create("b", 0, nullptr, 3, bt);
  MP_append_points(b, 3);
  for (int i = 0; i < 3; ++i) {
    MP_value_write(b, i, "t", 10.0f * i);
    MP_value_write(b, i, "x", 1.0f + i);
    MP_value_write(b, i, "y", 5.0f - i);
  }
  const char *at[] = {"t", "x"};
  MP_path *a = MP_path_create("a", 0, nullptr, 2, at);
  MP_append_points(a, 2);
  MP_value_write(a, 0, "x", 7);
  MP_value_write(a, 1, "t", 4);
  MP_value_write(a, 1, "x", 8);
  MP_path_add(head, b);
  MP_path_add(head, a);
  ASSERT_EQ(MP_write(head, name.c_str()), 0);
  MP_destroy(head);
}

class Editing : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    write_sample(file("orig.mp"));
    write_sample(file("edit.mp"));
  }
  // The view of the curve window showing the whole of a track of a path of the sample.
  graph_view full_view(const char *path, const char *track) {
    MP_head *head = MP_read(file("orig.mp").c_str());
    graph g{};
    g.width = curve_w;
    g.height = curve_h;
    graph_curve_add(&g, MP_path_find(head, path), track, 255, 255, 255);
    graph_view v = graph_current_view(&g);
    graph_curve_clear(&g);
    MP_destroy(head);
    return v;
  }
  static int px(const graph_view &v, double t) { return static_cast<int>(std::lround(graph_px(v, t))); }
  static int py(const graph_view &v, double y) { return static_cast<int>(std::lround(graph_py(v, y))); }

  // The bytes the library writes for the sample after the same edit.
  std::string expected(const std::function<void(MP_head *)> &edit) {
    MP_head *head = MP_read(file("orig.mp").c_str());
    edit(head);
    EXPECT_EQ(MP_write(head, file("expected.mp").c_str()), 0);
    MP_destroy(head);
    return bytes_of(file("expected.mp"));
  }

  // Path a, track x, its first value 2.5, Write, Quit: the file holds the change.
  void change_a_value_write_and_quit() {
    choose_path(0);   // a
    choose_track(1);  // x
    set_value("2.5");
    press_write();
    press_quit();
    ASSERT_EQ(finish(), 0) << bytes_of(file("stderr"));
    EXPECT_EQ(bytes_of(file("edit.mp")), expected([](MP_head *h) {
                MP_value_write(MP_path_find(h, "a"), 0, "x", 2.5f);
              }));
  }
};

TEST_F(Editing, SelectPathAndTrackChangeAValueWriteAndQuit) {
  open_editor("edit.mp");
  change_a_value_write_and_quit();
}

// A rename is a change: Quit asks, Write and Quit writes and closes the question, and the
// next Quit ends the program.
TEST_F(Editing, RenameAsksBeforeQuittingThenWriteAndQuit) {
  open_editor("edit.mp");
  panel_type(60, 252, "renamed");
  press_quit();
  ASSERT_TRUE(wait_for([&] { return windows("^Kiv$") == 2; }, 10000));
  ASSERT_EQ(finish(300), -1);
  sure_click(170, 16);  // Write and Quit
  ASSERT_TRUE(wait_for([&] { return windows("^Kiv$") == 1; }, 10000));
  press_quit();
  ASSERT_EQ(finish(), 0) << bytes_of(file("stderr"));
  EXPECT_EQ(bytes_of(file("edit.mp")),
            expected([](MP_head *h) { MP_path_rename(MP_path_find(h, "b"), "renamed"); }));
}

// A typed value that is no finite float (not a number, infinite, or too large for a float) is
// refused with the bell and a line: the key keeps its value and the field shows it again, so
// that Return once more on the field says nothing. Letters and an empty field are 0.
TEST_F(Editing, ValuesThatAreNoFiniteFloatsAreRefused) {
  open_editor("edit.mp");
  choose_track(1);  // b's x
  set_value("abc");
  choose_track(2);  // b's y
  set_value("");
  choose_path(0);   // a
  choose_track(1);  // x
  set_value("2.5");
  const std::vector<std::string> refused = {"nan", "inf", "-infinity", "1e40", "-1e39", "0x1p128"};
  for (const std::string &v : refused) {
    set_value(v);
    panel_click(270, 252);
    ASSERT_EQ(shell("xdotool key Return sleep 0.2"), 0);
  }
  press_write();
  press_quit();
  ASSERT_EQ(finish(), 0) << bytes_of(file("stderr"));
  EXPECT_EQ(bytes_of(file("edit.mp")), expected([](MP_head *h) {
              MP_value_write(MP_path_find(h, "b"), 0, "x", 0);
              MP_value_write(MP_path_find(h, "b"), 0, "y", 0);
              MP_value_write(MP_path_find(h, "a"), 0, "x", 2.5f);
            }));
  const std::string err = bytes_of(file("stderr"));
  std::string lines;
  for (const std::string &v : refused)
    lines += "tessik ERROR: value " + v + " is not a finite number; the key keeps its value\n";
  EXPECT_NE(err.find(lines), std::string::npos) << err;
  size_t said = 0;
  for (size_t at = 0; (at = err.find("tessik ERROR", at)) != std::string::npos; ++at) ++said;
  EXPECT_EQ(said, refused.size()) << err;
  const std::string out = bytes_of(file("stdout"));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), std::ptrdiff_t(refused.size()));
}

// Quit Anyway drops the changes: the file stays as it was.
TEST_F(Editing, QuitAnywayLeavesTheFile) {
  open_editor("edit.mp");
  choose_track(1);
  set_value("99");
  press_quit();
  ASSERT_TRUE(wait_for([&] { return windows("^Kiv$") == 2; }, 10000));
  sure_click(50, 16);  // Quit Anyway
  ASSERT_TRUE(wait_for([&] { return windows("^Kiv$") == 1; }, 10000));
  ASSERT_EQ(finish(300), -1);
  press_quit();
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(bytes_of(file("edit.mp")), bytes_of(file("orig.mp")));
}

// Closing the main panel or the curve window through the window manager is Quit, in both
// builds: with a rename not written the question comes and the window stays; after Write and
// Quit the same close ends the program with the rename in the file.
TEST_F(Editing, WindowManagerCloseIsQuit) {
  for (const char *binary : {"tessik", "tessik_plain"}) {
    for (const char *title : {"^Kiv$", "^edit.mp"}) {
      SCOPED_TRACE(std::string(binary) + ", window " + title);
      write_sample(file("edit.mp"));
      open_editor("edit.mp", testkit::program(binary));
      const std::vector<Window> closed = window_ids(title);
      ASSERT_EQ(closed.size(), 1u);
      panel_type(60, 252, "renamed");
      testkit::send_wm_delete(closed[0]);
      ASSERT_TRUE(wait_for([&] { return windows("^Kiv$") == 2; }, 10000)) << "no question";
      EXPECT_TRUE(viewable(closed[0]));
      sure_click(170, 16);  // Write and Quit
      ASSERT_TRUE(wait_for([&] { return windows("^Kiv$") == 1; }, 10000));
      testkit::send_wm_delete(closed[0]);
      ASSERT_EQ(finish(), 0) << bytes_of(file("stderr"));
      EXPECT_EQ(bytes_of(file("edit.mp")),
                expected([](MP_head *h) { MP_path_rename(MP_path_find(h, "b"), "renamed"); }));
    }
  }
}

// The curve window: a key dragged with the middle button while Snap time is on lands on a
// whole frame; an Alt-click adds a key at the frame under the pointer.
TEST_F(Editing, CurveKeyDragWithSnapAndAltClickInsertion) {
  open_editor("edit.mp");
  choose_track(1);           // b's x, shown in the curve window
  panel_click(235, 69);      // Snap time

  // Where the window puts b's x: the full extent of its keys.
  graph_view v = full_view("b", "x");

  int to_x = px(v, 13.3), to_y = py(v, 2.6);
  ASSERT_EQ(shell("xdotool mousemove " + curve_point(px(v, 10), py(v, 2)) +
                " sleep 0.2 mousedown 2 sleep 0.1 mousemove " + curve_point(px(v, 11.5), py(v, 2.3)) +
                " sleep 0.1 mousemove " + curve_point(to_x, to_y) + " sleep 0.2 mouseup 2 sleep 0.2"),
            0);
  double frame = std::floor(graph_data_x(v, to_x) + 0.5);
  float value = static_cast<float>(graph_data_y(v, to_y));

  // Alt and the left button between keys 1 and 2 (frames 13 and 20).
  int alt_x = px(v, 16.8), alt_y = py(v, 1.5);
  alt_click(alt_x, alt_y);
  double alt_frame = std::floor(graph_data_x(v, alt_x) + 0.5);
  float alt_value = static_cast<float>(graph_data_y(v, alt_y));

  press_write();
  press_quit();
  ASSERT_EQ(finish(), 0) << bytes_of(file("stderr"));
  ASSERT_EQ(frame, 13);
  ASSERT_EQ(alt_frame, 17);
  MP_head *written = MP_read(file("edit.mp").c_str());
  ASSERT_NE(written, nullptr);
  MP_path *w = MP_path_find(written, "b");
  ASSERT_EQ(MP_num_points(w), 4);
  EXPECT_FLOAT_EQ(MP_value_read(w, 1, "t"), 13);
  EXPECT_FLOAT_EQ(MP_value_read(w, 1, "x"), value);
  EXPECT_FLOAT_EQ(MP_value_read(w, 2, "t"), 17);
  EXPECT_FLOAT_EQ(MP_value_read(w, 2, "x"), alt_value);
  MP_destroy(written);
}

// A middle-button pan in the curve window while it is still empty (no curve chosen yet) leaves
// no view behind: the track chosen next is shown whole, and an Alt-click puts its key at the
// frame under the pointer.
TEST_F(Editing, PanInTheEmptyCurveWindowKeepsTheNextCurveInView) {
  open_editor("edit.mp");
  ASSERT_EQ(shell("xdotool mousemove " + curve_point(223, curve_h - 1 - 195) +
                " sleep 0.2 mousedown 2 sleep 0.1 mousemove " + curve_point(223, curve_h - 1 - 100) +
                " sleep 0.2 mouseup 2 sleep 0.2"),
            0);
  choose_track(1);  // b's x
  graph_view v = full_view("b", "x");
  int x = px(v, 15.2), y = py(v, 2.5);
  alt_click(x, y);
  press_write();
  press_quit();
  ASSERT_EQ(finish(), 0) << bytes_of(file("stderr"));
  MP_head *written = MP_read(file("edit.mp").c_str());
  ASSERT_NE(written, nullptr);
  MP_path *b = MP_path_find(written, "b");
  EXPECT_EQ(MP_num_points(b), 4);
  EXPECT_FLOAT_EQ(MP_value_read(b, 2, "t"), 15);
  EXPECT_FLOAT_EQ(MP_value_read(b, 2, "x"), static_cast<float>(graph_data_y(v, y)));
  MP_destroy(written);
}

// While New path builds a path, a click on another path in the main list is refused with the
// bell: the new-path panel goes on showing the name it proposed, and Accept adds that name.
TEST_F(Editing, TheNewPathPanelShowsTheNameAcceptAdds) {
  open_editor("edit.mp");
  panel_click(60, 82);  // New path...
  ASSERT_TRUE(wait_for([&] { return windows("^Kiv$") == 2; }, 10000));
  // Its Name input showing the proposal p0: black text on the input's face.
  std::vector<testkit::RGB> name;
  auto drawn = [&] {
    name = shown_on_new_path(10, 240, 109, 266);
    return std::count(name.begin(), name.end(), testkit::RGB{185, 142, 142}) > 1000 &&
           std::count(name.begin(), name.end(), testkit::grey(0)) > 20;
  };
  ASSERT_TRUE(wait_for(drawn, 10000));
  choose_path(0);  // a
  ASSERT_TRUE(wait_for([&] { return bytes_of(file("stdout")).find('\a') != std::string::npos; }, 10000))
      << "the choice was not refused";
  EXPECT_TRUE(shown_on_new_path(10, 240, 109, 266) == name);
  new_path_click(56, 16);  // Accept
  ASSERT_TRUE(wait_for([&] { return windows("^Kiv$") == 1; }, 10000));
  press_write();
  press_quit();
  ASSERT_EQ(finish(), 0) << bytes_of(file("stderr"));
  EXPECT_EQ(bytes_of(file("edit.mp")), expected([](MP_head *h) {
              MP_path *p0 = MP_path_create("p0", 0, nullptr, 0, nullptr);
              MP_append_points(p0, 2);
              MP_path_add(h, p0);
            }));
}

// Start-up: usage, a missing file, files that cannot be edited.
TEST_F(Program, StartUpStatuses) {
  const std::string usage =
      "usage:  tessik data.mp\nwhich:  edits paths\nwhere:\t data.mp        is the multipath "
      "file that stores track information\n";
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, {"-"}, {"one.mp", "two.mp"}, {"--help"}, {"--version"}}) {
    launch(testkit::program("tessik_plain"), args);
    EXPECT_EQ(finish(), 0);
    std::string err = bytes_of(file("stderr"));
    EXPECT_EQ(err.substr(err.size() - std::min(err.size(), usage.size())), usage) << err;
  }
  EXPECT_EQ(access(file("--help").c_str(), F_OK), -1);

  // A file that is there but is no multipath ends the program and stays as it was.
  std::ofstream(file("text.mp")) << "some notes, not paths";
  launch(testkit::program("tessik_plain"), {"text.mp"});
  EXPECT_EQ(finish(), 255);
  EXPECT_NE(bytes_of(file("stderr")).find("tessik ERROR: cannot read text.mp as a multipath file\n"),
            std::string::npos);
  EXPECT_EQ(bytes_of(file("text.mp")), "some notes, not paths");

  // A multipath file cut short inside its last path, or inside the record of a path after it
  // (the first 20 bytes of one): the paths before the cut are not the file.
  write_sample(file("cut.mp"));
  const std::string whole = bytes_of(file("cut.mp"));
  for (const std::string &cut : {whole.substr(0, whole.size() - 2), whole + whole.substr(8, 20)}) {
    std::ofstream(file("cut.mp"), std::ios::binary | std::ios::trunc) << cut;
    launch(testkit::program("tessik_plain"), {"cut.mp"});
    EXPECT_EQ(finish(), 255);
    const std::string err = bytes_of(file("stderr"));
    EXPECT_NE(err.find("mp ERROR: cut.mp: path "), std::string::npos) << err;
    EXPECT_NE(err.find("tessik ERROR: cannot read cut.mp as a multipath file\n"), std::string::npos) << err;
    EXPECT_EQ(bytes_of(file("cut.mp")), cut);
  }

  // Readable but not writable, for a user who is not root.
  write_sample(file("locked.mp"));
  chmod(file("locked.mp").c_str(), 0444);
  launch(testkit::program("tessik_plain"), {"locked.mp"},
         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(finish(), 255);
  EXPECT_NE(bytes_of(file("stderr")).find("tessik ERROR: can't read or write locked.mp\n"),
            std::string::npos)
      << bytes_of(file("stderr"));

  // A program that refuses its input leaves nothing behind: no window position, no temporary.
  std::set<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator(dir_)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"cut.mp", "locked.mp", "stderr", "stdout", "text.mp"}));
}

// A name that does not exist starts empty; Quit without changes ends at once; the first
// Write makes the file.
TEST_F(Program, MissingFileStartsEmpty) {
  open_editor("fresh.mp");
  press_quit();
  ASSERT_EQ(finish(), 0);
  EXPECT_NE(access(file("fresh.mp").c_str(), F_OK), 0);
  open_editor("fresh.mp");
  press_write();
  press_quit();
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(bytes_of(file("fresh.mp")), std::string("\0\0\xba\xff\0\0\0\0", 8));
}

// Without a window manager a window is where the program asks for it. The curve window with
// no stored position opens beside the main panel, not over it, whether the panel has a stored
// position or not.
TEST_F(Program, StartUpWindowsDoNotCoverEachOther) {
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "main panel at its stored position" : "no stored position");
    if (stored)
      std::ofstream(file(".kiv_position")) << "tessik main panel " << panel_x << " " << panel_y << " "
                                             << panel_x + 329 << " " << panel_y + panel_h - 1 << "\n";
    else
      std::remove(file(".kiv_position").c_str());
    launch(testkit::program("tessik_plain"), {"w.mp"});
    ASSERT_TRUE(window_up("^w.mp: hit", 240000)) << bytes_of(file("stderr"));
    std::vector<testkit::Place> shown = testkit::viewable_windows(display, 2);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(testkit::overlapping(shown), "");
    kill(pid_, SIGKILL);
    finish();
  }
  XCloseDisplay(display);
}

// The editor under an address-space limit (ulimit -v), as render farms run programs: it
// starts, edits and writes.
TEST_F(Editing, WorksUnderAnAddressSpaceLimit) {
  if (testkit::address_sanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
  open_editor("edit.mp", testkit::program("tessik_plain"), {"prlimit", "--as=536870912"});
  change_a_value_write_and_quit();
}

#ifdef VFX_EFENCE
// A million keys: 10,000 paths of 100 keys of t, x and y, named p0 .. p9999.
void write_million_keys(const std::string &name) {
  MP_head *head = MP_create();
  const char *tracks[] = {"t", "x", "y"};
  for (int p = 0; p < 10000; ++p) {
    MP_path *path = MP_path_create(("p" + std::to_string(p)).c_str(), 0, nullptr, 3, tracks);
    MP_append_points(path, 100);
    for (int i = 0; i < 100; ++i) {
      float *v = path->points[i].values;
      v[0] = float(i);
      v[1] = float(p) + 0.5f * float(i % 7);
      v[2] = -float(i % 11);
    }
    MP_path_add(head, path);
  }
  ASSERT_EQ(MP_write(head, name.c_str()), 0);
  MP_destroy(head);
}

// As delivered, with Electric Fence, which spends a memory mapping on every block it hands
// out: a file of a million keys opens, takes an edit and is written.
TEST_F(Editing, ElectricFenceEditsAMillionKeys) {
  write_million_keys(file("million.mp"));
  open_editor("million.mp", testkit::program("tessik"));
  choose_path(0);   // p0
  choose_track(1);  // x
  set_value("2.5");
  press_write();
  press_quit();
  // A million keys on a busy machine: the wait is generous.
  ASSERT_EQ(finish(240000), 0) << bytes_of(file("stderr"));
  write_million_keys(file("before.mp"));
  MP_head *head = MP_read(file("before.mp").c_str());
  ASSERT_NE(head, nullptr);
  MP_value_write(MP_path_find(head, "p0"), 0, "x", 2.5f);
  ASSERT_EQ(MP_write(head, file("expected.mp").c_str()), 0);
  MP_destroy(head);
  EXPECT_TRUE(bytes_of(file("million.mp")) == bytes_of(file("expected.mp")));
}

// Whether the running process holds `text`, with its terminating zero, as a block of the
// checking allocator holds it: at the end of accessible memory whose next page is
// inaccessible, so that a write past the block (beyond its 16-byte rounding) faults.
bool fenced_copy(pid_t pid, const std::string &text) {
  struct Region {
    uintptr_t begin, end;
    std::string perms;
  };
  std::vector<Region> regions;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    Region r;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &r.begin, &r.end, perms) == 3) {
      r.perms = perms;
      regions.push_back(r);
    }
  }
  util::File mem(open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY));
  const size_t n = text.size() + 1, block = (n + 15) & ~size_t(15);
  std::vector<char> bytes(block);
  for (size_t i = 0; i + 1 < regions.size(); ++i) {
    const Region &r = regions[i], &next = regions[i + 1];
    if (r.perms.compare(0, 2, "rw") != 0 || next.begin != r.end || next.perms.compare(0, 3, "---") != 0 ||
        r.end - r.begin < block)
      continue;
    if (pread(mem.get(), bytes.data(), block, off_t(r.end - block)) == ssize_t(block) &&
        std::memcmp(bytes.data(), text.c_str(), n) == 0)
      return true;
  }
  return false;
}

// The program as delivered, with Electric Fence: it starts and quits, and what it allocates
// itself is checked: a panel's name, the list of the file's paths and the curve window's
// name each end where an overrun faults.
TEST_F(Editing, ElectricFenceSmoke) {
  open_editor("edit.mp", testkit::program("tessik"));
  EXPECT_NE(bytes_of(file("stderr")).find("Electric Fence"), std::string::npos);
  for (const char *text : {"tessik main panel", "a\nb\n", "edit.mp"})
    EXPECT_TRUE(fenced_copy(pid_, text)) << text;
  choose_track(1);
  press_quit();
  EXPECT_EQ(finish(240000), 0) << bytes_of(file("stderr"));
  EXPECT_EQ(bytes_of(file("edit.mp")), bytes_of(file("orig.mp")));
}
#endif

}  // namespace
