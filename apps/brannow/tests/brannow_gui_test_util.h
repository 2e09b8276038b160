// The tracker's front end in one process under the test process's X server: the program's
// start on generated sequences and track files, callbacks called as their events would call
// them, and the image window read back.
//
//   class MyTest : public brannowtest::Tracker {};
//   TEST_F(MyTest, Something) {
//     sequence("shot.", 1, 13, 4);                      // shot.0001.rgb .. shot.0013.rgb
//     start({"t.mp", "-source", "shot.", "-a", "1", "-z", "13", "-s", "4"});
//     fire(main_panel, "Frame up");
//     EXPECT_EQ(current_frame(), 5);
//   }
//
// Each test runs in a scratch directory of its own; the panels and the image window it made
// are closed and forgotten afterwards, and the shared state of core and front end is reset.
#ifndef BRANNOW_TESTS_BRANNOW_GUI_TEST_UTIL_H
#define BRANNOW_TESTS_BRANNOW_GUI_TEST_UTIL_H

#include <string>
#include <utility>
#include <vector>

#include "brannow_start.h"
#include "brannow_state.h"
#include "brannow_ui_state.h"
#include "kiv.h"
#include "testkit_gui.h"

namespace brannowtest {

// Output of a call: standard output (bells included) and standard error.
struct Output {
  std::string out, err;
  bool rang() const { return out.find('\a') != std::string::npos; }
};

// The colour every pixel of generated frame f has.
testkit::RGB frame_colour(int frame);

// A point path as a test writes it into a track file: keys (frame, x, y, valid bits).
struct Key {
  int frame;
  float x, y;
  int valid;
};

class Tracker : public testkit::Gui {
 protected:
  void SetUp() override;
  void TearDown() override;

  // SGI frames prefix + "%04d.rgb" for first..last by step, w x h pixels of frame_colour.
  void sequence(const std::string &prefix, int first, int last, int step, int w = 40, int h = 30);
  // A track file with the given point paths (and the fixed paths the loader adds).
  void track_file(const std::string &name, const std::vector<std::pair<std::string, std::vector<Key>>> &points);

  // The program's start with these arguments (after the program name), up to the main loop.
  Output start(const std::vector<std::string> &args);

  // A widget's callback as its event would run it.
  Output fire(kiv_panel *panel, const char *name, void *data_override = nullptr);
  // Sets a text field or check box first, then runs its callback.
  Output type(kiv_panel *panel, const char *name, const std::string &text);
  Output set(kiv_panel *panel, const char *name, int value);
  // Selects a line of the main panel's "Point list" and runs its callback.
  Output choose_point(const std::string &name);
  // Any call, its output captured.
  template <typename F>
  static Output capture(F f);

  static std::string text(kiv_panel *panel, const char *name);
  static std::vector<std::string> point_list();
  static int selected_line();
  static bool open(const kiv_panel *panel) { return panel && panel->win > 0; }
  // The message of the panel's warning or error dialog, "" when none is open.
  static std::string dialog_message(kiv_panel *panel);

  // The image window drawn by its display callback and read back, rows bottom first.
  testkit::Image draw_image();
  // The image window read back as it stands.
  static testkit::Image read_image();
  // Waits until the image window is mapped with its size.
  bool image_window_shown();

  std::string dir_;
  brannow_options options_{};
};

template <typename F>
Output Tracker::capture(F f) {
  testkit::Output o = testkit::output_of(f);
  return {o.out, o.err};
}

}  // namespace brannowtest

#endif
