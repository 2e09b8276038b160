// Start-up, the main panel's frame navigation, the Write panel and Reread, Quit's question, and
// the preferences, correlation and source panels.
#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brannow_actions.h"
#include "brannow_contrast_panel.h"
#include "brannow_correlate_panel.h"
#include "brannow_delete_panel.h"
#include "brannow_focal_panel.h"
#include "brannow_frames.h"
#include "brannow_generate_panel.h"
#include "brannow_graph_panel.h"
#include "brannow_gui_test_util.h"
#include "brannow_image_input.h"
#include "brannow_main_panel.h"
#include "brannow_object_panel.h"
#include "brannow_preferences_panel.h"
#include "brannow_preview_panel.h"
#include "brannow_quit_panel.h"
#include "brannow_reset_panel.h"
#include "brannow_smooth_panel.h"
#include "brannow_source_panel.h"
#include "brannow_subviewport_panel.h"
#include "brannow_survey_panel.h"
#include "brannow_track3_panel.h"
#include "brannow_write_panel.h"
#include "ras.h"
#include "view2.h"

namespace {

using brannowtest::Key;
using brannowtest::Output;

// Substring test on std::string::find; an empty part always matches, because find returns 0 for
// it.
bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Counts a file as present only if it can be opened for reading, so a file that exists but cannot
// be read reports false.
bool exists(const std::string &name) { return std::ifstream(name).good(); }

// The colour of the current image, read from its planes.
testkit::RGB image_colour() {
  // The -1 triple can never equal a frame colour, so a comparison fails when no image is loaded.
  // Only the first sample of each 8-bit channel plane is read, so comparing with frame_colour
  // assumes each generated frame is one flat colour.
  if (!current_image) return {-1, -1, -1};
  return {RAS_chan8(current_image, RAS_CHAN_R)[0], RAS_chan8(current_image, RAS_CHAN_G)[0],
          RAS_chan8(current_image, RAS_CHAN_B)[0]};
}

// Fixture over the shared Tracker harness. It adds one helper that starts the program on a fixed
// four-frame sequence with a small track file.
class Panels : public brannowtest::Tracker {
 protected:
  // The sequence shot.0001 .. shot.0013 by 4 and a track file with two points.
  void start_on_sequence() {
    // Frames 1 to 13 by 4 are 1, 5, 9 and 13, four files in all; later tests expect frame_count 4
    // and a slider span of 12 from this.
    sequence("shot.", 1, 13, 4);
    // Point b has one entry at frame 5. Point a has entries at frames 5 and 9, at (20, 22) and
    // (24, 26). GoToKey, the refresh test and the correlation test depend on these frames and
    // positions. The file lists b first, yet point_list later reads a, b.
    track_file("t.mp", {{"b", {{5, 10, 12, 3}}}, {"a", {{5, 20, 22, 0}, {9, 24, 26, 0}}}});
    // The -a, -z and -s options repeat the sequence's first frame, last frame and step, so the
    // program's range matches the files on disk.
    start({"t.mp", "-source", "shot.", "-a", "1", "-z", "13", "-s", "4"});
    // An ASSERT inside a helper returns only from the helper, so a caller keeps running after this
    // failure.
    ASSERT_NE(image_view, nullptr);
  }
};

// Pairs a readable name, used in SCOPED_TRACE and as the panel's name, with the description text
// that kiv_create parses.
struct Description {
  const char *name;
  std::string text;
};

// Every panel description of the program.
std::vector<Description> panel_descriptions() {
  // The main panel's description comes from a call, the others from variables; all are copied into
  // std::string. A panel added here is covered by both tests below.
  return {
      {"main", main_panel_description()},       {"generate", generate_panel_description},
      {"are you sure", are_you_sure_description}, {"correlate", correlate_panel_description},
      {"preview", preview_panel_description},   {"write", write_panel_description},
      {"preferences", preferences_panel_description}, {"source", source_panel_description},
      {"track3", track3_panel_description},     {"object", object_panel_description},
      {"subviewport", subviewport_panel_description}, {"reset sure", reset_sure_description},
      {"graph", graph_panel_description},       {"smooth", smooth_panel_description},
      {"survey", survey_panel_description},     {"delete", delete_panel_description},
      {"focal", focal_panel_description},       {"contrast", contrast_panel_description},
  };
}

// Every line of every panel's help fits the help window: wider lines are broken to fit
// rather than cut off at the scroll bar.
TEST_F(Panels, EveryHelpLineFitsTheHelpWindow) {
  // Each panel is made from its own text, so a failure names the panel through the trace.
  for (const Description &p : panel_descriptions()) {
    SCOPED_TRACE(p.name);
    kiv_panel *panel = adopt(kiv_create(p.text.c_str(), p.name));
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(panel->help, nullptr);
    // help_lines_too_wide returns the offending lines. An empty vector means every line fits, and
    // on failure the too-wide lines are printed.
    EXPECT_EQ(help_lines_too_wide(panel), std::vector<std::string>{});
  }
}

// Making every panel, its help window and its message dialog, and the file browser, prints
// nothing on standard error: no line a user would take for a fault.
TEST_F(Panels, PanelsTheirHelpDialogsAndTheBrowserAreMadeWithoutReports) {
  // Only standard error is checked here, so progress lines on standard output do not matter.
  for (const Description &p : panel_descriptions()) {
    SCOPED_TRACE(p.name);
    kiv_panel *panel = nullptr;
    // The panel pointer is captured by reference, so it is set once capture returns, and the help
    // and dialog pointers can be read from it.
    Output o = capture([&] {
      panel = kiv_create(p.text.c_str(), p.name);
      kiv_help(panel, nullptr);
      kiv_error(panel, "message");
    });
    ASSERT_NE(panel, nullptr);
    // The help window and the dialog made inside the capture are passed to adopt along with the
    // panel.
    for (kiv_panel *made : {panel, panel->help_panel, panel->dialog}) adopt(made);
    EXPECT_EQ(o.err, "");
  }
  // The browser is opened with a callback that ignores the chosen name. kiv_get_modal shows it
  // became the modal window, and it is then dismissed through its cancel callback with null
  // arguments.
  Output o = capture([] { kiv_browser([](const char *) {}); });
  ASSERT_NE(kiv_get_modal(), nullptr);
  kiv_browser_cancel_cb(nullptr, nullptr);
  EXPECT_EQ(o.err, "");
}

TEST_F(Panels, StartUpShowsTheMainPanelTheFirstFrameAndThePoints) {
  start_on_sequence();
  ASSERT_TRUE(shown(main_panel));
  EXPECT_EQ(text(main_panel, "Frame"), "1");
  // Listed in name order, although the track file gives b before a.
  EXPECT_EQ(point_list(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 0);
  EXPECT_EQ(new_point_state, 2);
  EXPECT_EQ(source_panel, nullptr);
  // The help quotes the usage text without its last three lines.
  std::string help = main_panel->help ? main_panel->help : "";
  EXPECT_TRUE(contains(help, "another.\n\nusage:  brannow [track.mp]")) << help;
  EXPECT_TRUE(contains(help, "use fast bilinear interpolation\n\nLogo\n")) << help;
  // An option line from the usage text's omitted tail must not appear.
  EXPECT_FALSE(contains(help, "-cineon        output"));
  EXPECT_STREQ(image_view->title, "shot.");
  // 40 × 30 is the size sequence gives frames when no size is passed.
  EXPECT_EQ(image_view->width, 40);
  EXPECT_EQ(image_view->height, 30);
  // The third entry is the last column index, width 40 − 1 = 39.
  EXPECT_EQ(full_viewport[2], 39);
  testkit::Image img = draw_image();
  // Below the mark of point a, valid here at (20, 22), the frame fills the window.
  EXPECT_EQ(img.count(brannowtest::frame_colour(1), 0, 0, 39, 15), 40 * 16) << img.at(20, 10) << img.at(0, 0);
}

TEST_F(Panels, TheTextureIsLoadedOnceTheImageWindowExists) {
  // The first case's 40 × 30 texture matches the shot frames; the 20 × 20 one does not.
  struct Case {
    int w, h;
    const char *slot;  // what the line prints for the word at index 1000
  } cases[] = {{40, 30, nullptr}, {20, 20, "t 1000 0"}};
  sequence("shot.", 1, 1, 1);
  for (const Case &c : cases) {
    sequence("tex.", 7, 7, 1, c.w, c.h);
    testkit::RGB t = brannowtest::frame_colour(7);
    // Without a fixed slot, the expected word is the frame's colour packed as r + g × 256 + b ×
    // 65536; for example, colour (1, 2, 3) packs to 1 + 512 + 196608 = 197121. For the 20 × 20
    // texture the word is 0.
    std::string slot = c.slot ? c.slot : "t 1000 " + std::to_string(t.r + t.g * 256 + t.b * 65536);
    Output o = start({"t.mp", "-source", "shot.", "-a", "1", "-z", "1", "-texture", "tex.0007.rgb"});
    EXPECT_TRUE(contains(o.out, "width = " + std::to_string(c.w) + ", height = " + std::to_string(c.h) + ", " + slot))
        << o.out;
    EXPECT_EQ(texture_loaded, 1);
    // The name is cleared once the texture is loaded.
    EXPECT_EQ(texture_file_name, nullptr);
    // The fixture is torn down and set up by hand so each case starts the program afresh. The shot
    // frame is made again afterwards for the next case's start.
    TearDown();
    SetUp();
    sequence("shot.", 1, 1, 1);
  }
  // Through the source panel the texture waits for the image window.
  sequence("tex.", 7, 7, 1);
  // Without -source, the source panel opens instead of the image window, so the texture stays
  // unloaded.
  start({"t.mp", "-a", "1", "-z", "1", "-texture", "tex.0007.rgb"});
  EXPECT_EQ(texture_loaded, 0);
  kiv_set_string(source_panel, "prefix", "shot.");
  // Confirming the prefix opens the image window, and only then does the texture load.
  Output o = fire(source_panel, "ok");
  EXPECT_TRUE(contains(o.out, "width = 40, height = 30, t 1000 ")) << o.out;
  EXPECT_EQ(texture_loaded, 1);
}

TEST_F(Panels, WithoutAPrefixTheSourcePanelAsksAndNoImageWindowOpens) {
  // An empty track file, with no points.
  track_file("t.mp", {});
  start({"t.mp"});
  ASSERT_TRUE(shown(main_panel));
  ASSERT_TRUE(open(source_panel));
  EXPECT_EQ(image_view, nullptr);
  // The paths field shows the track file named on the command line.
  EXPECT_EQ(text(source_panel, "paths"), "t.mp");
  EXPECT_EQ(text(source_panel, "prefix"), "");
  // Ok stays inactive while the prefix is empty.
  EXPECT_EQ(kiv_is_active(source_panel, "ok"), 0);
  // Frame navigation waits for the image window.
  std::string frame = text(main_panel, "Frame");
  // None of these buttons changes the frame while there is no image window.
  for (const char *button : {"Frame up", "Step up", "Next key"}) fire(main_panel, button);
  EXPECT_EQ(text(main_panel, "Frame"), frame);
  EXPECT_EQ(current_image, nullptr);
}

TEST_F(Panels, SourcePanelFlowOnAGeneratedSequence) {
  // mkdir returns nonzero if plates already exists, so the test needs an empty working directory.
  ASSERT_EQ(mkdir("plates", 0755), 0);
  sequence("plates/shot.", 1, 13, 4);
  // With no arguments, both the paths field and the prefix start empty.
  start({});
  ASSERT_TRUE(open(source_panel));
  EXPECT_EQ(text(source_panel, "paths"), "");

  // new.mp does not exist, yet a motion path is made and the name is kept for later writes. The
  // error output is shown if no path was made.
  Output o = type(source_panel, "paths", "new.mp");
  EXPECT_NE(motion_path, nullptr) << o.err;
  EXPECT_STREQ(track_file_name, "new.mp");
  EXPECT_EQ(kiv_is_active(source_panel, "ok"), 0) << "no prefix yet";

  // Simulates the browser's pick. The prefix is the chosen name without its frame number and
  // extension. The range 1 to 13 by 4 matches the plates files on disk, although the picked file
  // was frame 5.
  o = capture([] { source_prefix_chosen("plates/shot.0005.rgb"); });
  EXPECT_TRUE(contains(o.err, "Browser returned plates/shot.0005.rgb\n"));
  EXPECT_EQ(text(source_panel, "prefix"), "plates/shot.");
  EXPECT_EQ(text(source_panel, "min"), "1");
  EXPECT_EQ(text(source_panel, "max"), "13");
  EXPECT_EQ(text(source_panel, "step"), "4");
  EXPECT_STREQ(image_prefix, "plates/shot.");
  // Ok becomes active once a prefix is known.
  EXPECT_EQ(kiv_is_active(source_panel, "ok"), 1);

  o = fire(source_panel, "ok");
  EXPECT_FALSE(open(source_panel));
  ASSERT_NE(image_view, nullptr);
  ASSERT_TRUE(image_window_shown());
  EXPECT_EQ(text(main_panel, "Frame"), "1");
  // (13 − 1) / 4 + 1 = 4 frames.
  EXPECT_EQ(frame_count, 4);
  // The chosen range is copied into the preferences' frame, track and steady constants alike.
  for (const char *c : {"minframe", "track_min", "steady_min", "ref_frame"})
    EXPECT_EQ(MP_constant_read_int(preferences_path, c), 1) << c;
  for (const char *c : {"maxframe", "track_max", "steady_max"}) EXPECT_EQ(MP_constant_read_int(preferences_path, c), 13) << c;
  for (const char *c : {"step", "track_step", "steady_step"}) EXPECT_EQ(MP_constant_read_int(preferences_path, c), 4) << c;
  // (20, 15) is the centre of the 40 × 30 frame.
  EXPECT_EQ(draw_image().at(20, 15), brannowtest::frame_colour(1));
  // One press moves to the next file in the sequence, 1 to 5.
  fire(main_panel, "Frame up");
  EXPECT_EQ(image_colour(), brannowtest::frame_colour(5));
}

TEST_F(Panels, SourcePanelOkChecksTheRange) {
  // The expected fields are the accepted maximum, the accepted step, the resulting frame count,
  // and the warning on standard error, if any.
  struct Case {
    int min, max, step;
    int want_max, want_step, count;
    const char *warning;
  } cases[] = {
      {1, 10, 4, 13, 4, 4, nullptr},
      {5, 13, 0, 13, 1, 9, "brannow WARNING: frame step 0 is below 1, using 1\n"},
      {9, 5, 4, 9, 4, 1, "brannow WARNING: maximum frame 5 is below minimum frame 9, using 9\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.min);
    // Only the first frame exists on disk; Ok still accepts the whole typed range.
    sequence("shot.", c.min, c.min, 1);
    start({});
    type(source_panel, "paths", "t.mp");
    kiv_set_string(source_panel, "prefix", "shot.");
    kiv_set_int(source_panel, "min", c.min);
    kiv_set_int(source_panel, "max", c.max);
    kiv_set_int(source_panel, "step", c.step);
    Output o = fire(source_panel, "ok");
    EXPECT_EQ(frame_info->maxframe, c.want_max);
    EXPECT_EQ(frame_info->step, c.want_step);
    EXPECT_EQ(frame_count, c.count);
    // The corrected maximum is also what reaches the preferences.
    EXPECT_EQ(MP_constant_read_int(preferences_path, "maxframe"), c.want_max);
    if (c.warning) {
      EXPECT_TRUE(contains(o.err, c.warning)) << o.err;
    }
    EXPECT_NE(image_view, nullptr);
    // Each case needs a fresh program, so the fixture is cycled by hand.
    TearDown();
    SetUp();
  }
}

TEST_F(Panels, ASecondLoadLetsGoOfTheOldDataAndAFailedOneKeepsThem) {
  track_file("a.mp", {{"p0", {{1, 5, 5, 3}}}});
  track_file("b.mp", {{"q0", {{1, 5, 5, 3}}}, {"q1", {{1, 6, 6, 3}}}});
  std::ofstream("junk.mp") << "not a multipath file";
  start({});
  type(source_panel, "paths", "a.mp");
  choose_point("p0");
  set(main_panel, "Key", 1);  // a key at this frame, and a snapshot to undo
  ASSERT_NE(current_point, nullptr);

  // Loading another file drops the current point, the undo snapshot and Undo's availability.
  type(source_panel, "paths", "b.mp");
  EXPECT_EQ(current_point, nullptr);
  EXPECT_EQ(undo_path, nullptr);
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 0);
  EXPECT_EQ(point_list(), (std::vector<std::string>{"q0", "q1"}));
  EXPECT_STREQ(track_file_name, "b.mp");

  // The head pointer is kept to show that a refused file leaves the very same loaded data in
  // place.
  MP_head *before = track_head;
  Output o = type(source_panel, "paths", "junk.mp");
  EXPECT_EQ(track_head, before);
  EXPECT_STREQ(track_file_name, "b.mp") << "a later Write must not replace the file that could not be read";
  EXPECT_EQ(dialog_message(source_panel), "cannot read track file junk.mp: not a multipath file");
  EXPECT_EQ(point_list(), (std::vector<std::string>{"q0", "q1"}));

  // Cut short inside its last point path, a.mp reads as damaged: refused the same way.
  std::ifstream in("a.mp", std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream("cut.mp", std::ios::binary) << whole.substr(0, whole.size() - 2);
  o = type(source_panel, "paths", "cut.mp");
  EXPECT_EQ(track_head, before);
  EXPECT_STREQ(track_file_name, "b.mp");
  // a.mp holds a single path, so the truncated path is number 1. The next test's two-path file
  // reports path 2, so paths count from 1.
  EXPECT_EQ(dialog_message(source_panel), "cannot read track file cut.mp: path 1 is truncated or has impossible counts");
  EXPECT_EQ(point_list(), (std::vector<std::string>{"q0", "q1"}));
}

// A track file typed into "Datafile" that cannot be read is refused with the reason in the
// dialog, not only on standard error.
TEST_F(Panels, ATypedTrackFileThatCannotBeReadIsRefusedWithItsReason) {
  track_file("a.mp", {{"p0", {{1, 5, 5, 3}}}, {"p1", {{1, 6, 6, 3}}}});
  const std::string whole = testkit::read_text("a.mp");
  std::ofstream("cut.mp", std::ios::binary) << whole.substr(0, whole.size() - 2);
  std::ofstream("junk.mp") << "not a multipath file";
  // A directory named like a track file yields the system's reason "Is a directory".
  ASSERT_EQ(mkdir("dir.mp", 0755), 0);
  start({});
  ASSERT_TRUE(open(source_panel));
  const struct {
    const char *name, *dialog;
  } cases[] = {
      {"junk.mp", "cannot read track file junk.mp: not a multipath file"},
      {"cut.mp", "cannot read track file cut.mp: path 2 is truncated or has impossible counts"},
      {"dir.mp", "cannot read track file dir.mp: Is a directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Output o = capture([&] { type_into(source_panel, "paths", c.name); });
    EXPECT_EQ(dialog_message(source_panel), c.dialog);
    EXPECT_TRUE(contains(o.err, std::string("brannow ERROR: cannot read track file ") + c.name + "\n")) << o.err;
    // No file has been loaded yet, so each refusal leaves the name null.
    EXPECT_EQ(track_file_name, nullptr);
    // The dialog must be dismissed with its Ok before the next case, and the test checks that it
    // closed.
    click_widget(source_panel->dialog, "Ok");
    EXPECT_FALSE(open(source_panel->dialog));
  }
  // After three refusals, a good file still loads normally.
  type_into(source_panel, "paths", "a.mp");
  EXPECT_STREQ(track_file_name, "a.mp");
  EXPECT_EQ(point_list(), (std::vector<std::string>{"p0", "p1"}));
}

// The walk that once opened panels over others: the main panel's help and the help of two more
// panels opened and closed, then the 3D panel with its help, the curve panel, the survey and the
// focal panels, and the main panel's help again. Each window opens where no open one is (the
// screen has room for all of them): closed windows give their room back, and a help window whose
// old place another window has taken meanwhile opens beside the others instead.
TEST_F(Panels, PanelsOpenWhereNoOpenWindowIs) {
  // 800 × 600 frames make the image window large, so windows placed carelessly would overlap it.
  sequence("shot.", 1, 1, 1, 800, 600);
  track_file("t.mp", {});
  start({"t.mp", "-source", "shot.", "-a", "1", "-z", "1"});
  ASSERT_NE(image_view, nullptr);
  // A separate X connection lists the windows actually shown on screen.
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The number of windows expected on screen; each opening and closing step adjusts it.
  size_t count = 2;  // the main panel and the image window
  // Waits until `count` windows show, none over another.
  auto check = [&](const char *what) {
    SCOPED_TRACE(what);
    std::vector<testkit::Place> places;
    // The display is pumped until exactly `count` windows are viewable. The failure message gives
    // how many were seen.
    EXPECT_TRUE(pump_until([&] {
      places = testkit::viewable_windows(display, 0, 0);
      return places.size() == count;
    })) << places.size() << " windows";
    // overlapping returns an empty string when no two places overlap.
    EXPECT_EQ(testkit::overlapping(places), "");
  };
  auto opens = [&](kiv_panel *panel, const char *button, const char *what) {
    click_widget(panel, button);
    count++;
    check(what);
  };
  auto closes = [&](kiv_panel *panel, const char *button) {
    click_widget(panel, button);
    count--;
    check("closed");
  };
  auto opens_help = [&](kiv_panel *panel) {
    // A right click at (2, 2) inside the panel opens its help.
    click(panel, 2, 2, GLUT_RIGHT_BUTTON);
    count++;
    check(panel->name);
    // A failed ASSERT here returns only from the lambda.
    ASSERT_TRUE(open(panel->help_panel));
  };
  check("start");
  opens(main_panel, "Help", "Help...");
  closes(main_panel->help_panel, "close");
  for (const char *button : {"Correlate", "Preferences"}) {
    opens(main_panel, button, button);
    // Maps the button's label to the panel it opens.
    kiv_panel *panel = std::string(button) == "Correlate" ? correlate_panel : preferences_panel;
    opens_help(panel);
    closes(panel->help_panel, "close");
    closes(panel, "Close");
  }
  opens(main_panel, "3D", "3D...");
  opens_help(track3_panel);
  closes(track3_panel->help_panel, "close");
  opens(main_panel, "Graph", "Graph...");
  // Survey and Focal calc open from the 3D panel while the graph panel stays open. The count rises
  // from 2 through 4, 5 and 6 to 7 with the final help.
  opens(track3_panel, "Survey", "Survey...");
  opens(track3_panel, "Focal calc", "Focal calc...");
  opens(main_panel, "Help", "Help... again");
  XCloseDisplay(display);
}

TEST_F(Panels, FrameNavigationOnARangeByFour) {
  start_on_sequence();
  struct Case {
    const char *button;
    // step_field is the main panel's Step field. Frame up and down ignore it and move one file;
    // Step up and down move by it in frame numbers and clamp to the range.
    int from, step_field, to;
  } cases[] = {
      {"Frame up", 13, 10, 13},  {"Frame up", 9, 10, 13},    {"Frame up", 1, 10, 5},
      {"Frame down", 1, 10, 1},  {"Frame down", 5, 10, 1},   {"Step up", 9, 10, 13},
      {"Step up", 13, 10, 13},   {"Step up", 1, 4, 5},       {"Step down", 9, 10, 1},
      {"Step down", 1, 10, 1},   {"Step down", 13, 8, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.button) + " from " + std::to_string(c.from));
    // Moving to the start frame prints a reading line, so it is captured and not counted.
    capture([&] { go_to_frame(c.from); });
    kiv_set_int(main_panel, "Step", c.step_field);
    Output o = fire(main_panel, c.button);
    EXPECT_EQ(current_frame(), c.to);
    EXPECT_EQ(image_colour(), brannowtest::frame_colour(c.to));
    // The slider holds (frame − 1) / 12 over the range 1 to 13; for example, frame 5 gives 4/12 ≈
    // 0.333.
    EXPECT_FLOAT_EQ(kiv_find(main_panel, "Frame slider")->fvalue, (c.to - 1) / 12.0f);
    // A reading line is printed exactly when the frame changes, so a press that clamps in place
    // reads nothing.
    EXPECT_EQ(contains(o.out, "reading "), c.from != c.to) << o.out;
  }
  // go_to_frame clamps.
  capture([] { go_to_frame(40); });
  EXPECT_EQ(current_frame(), 13);
}

TEST_F(Panels, DraggingTheSliderMovesTheFrameAndReleasingReadsIt) {
  start_on_sequence();
  kiv_widget *slider = kiv_find(main_panel, "Frame slider");
  RAS_raster *before = current_image;
  // pressed = 1 stands for a drag in progress. The frame number follows the slider, but no image
  // is read.
  slider->pressed = 1;
  slider->fvalue = 0.5f;  // trunc(0.5 * 4) * 4 + 1
  Output o = fire(main_panel, "Frame slider");
  EXPECT_EQ(current_frame(), 9);
  EXPECT_EQ(current_image, before);
  EXPECT_FALSE(contains(o.out, "reading")) << o.out;
  // trunc(0.6 × 4) = 2, so 2 × 4 + 1 = 9, the frame already shown.
  slider->fvalue = 0.6f;  // the same frame: nothing
  fire(main_panel, "Frame slider");
  EXPECT_EQ(current_frame(), 9);

  // Releasing reads the frame: trunc(0.8 × 4) × 4 + 1 = 13. The slider then snaps to (13 − 1) / 12
  // = 1.0.
  slider->pressed = 0;
  slider->fvalue = 0.8f;
  o = fire(main_panel, "Frame slider");
  EXPECT_EQ(current_frame(), 13);
  EXPECT_TRUE(contains(o.out, "reading shot.0013.rgb\n")) << o.out;
  EXPECT_EQ(image_colour(), brannowtest::frame_colour(13));
  EXPECT_FLOAT_EQ(slider->fvalue, 1.0f);
  slider->fvalue = 1.0f;  // the end of the track is the last frame, not one past it
  // By the formula, 1.0 would give trunc(4) × 4 + 1 = 17, one step past 13; the frame must still
  // read 13.
  fire(main_panel, "Frame slider");
  EXPECT_EQ(current_frame(), 13);
}

TEST_F(Panels, OneFrameRangeSliderStaysAtZero) {
  sequence("shot.", 5, 5, 1);
  // Here the span max − min is 0, and the slider must still read exactly 0.
  start({"t.mp", "-source", "shot.", "-a", "5", "-z", "5"});
  capture([] { go_to_frame(5); });
  EXPECT_EQ(kiv_find(main_panel, "Frame slider")->fvalue, 0.0f);
}

TEST_F(Panels, GoToKey) {
  start_on_sequence();
  // With no current point, the key buttons only report in the main panel's dialog.
  fire(main_panel, "Next key");
  EXPECT_EQ(dialog_message(main_panel), "No current point selected");
  choose_point("a");  // keys at 5 and 9
  struct Case {
    const char *button;
    int from, to;
  } cases[] = {
      {"Next key", 1, 5},     {"Next key", 5, 9},     {"Next key", 9, 9},      {"Next key", 13, 13},
      {"Previous key", 13, 9}, {"Previous key", 9, 5}, {"Previous key", 5, 5}, {"Previous key", 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.button) + " from " + std::to_string(c.from));
    capture([&] { go_to_frame(c.from); });
    fire(main_panel, c.button);
    EXPECT_EQ(current_frame(), c.to);
    EXPECT_EQ(image_colour(), brannowtest::frame_colour(c.to));
  }
}

TEST_F(Panels, RefreshShowsTheCurrentPointAtTheFrame) {
  start_on_sequence();
  choose_point("a");
  capture([] { go_to_frame(5); });
  // At frame 5, point a sits at its first key, (20, 22).
  EXPECT_EQ(text(main_panel, "X position"), "20");
  EXPECT_EQ(text(main_panel, "Y position"), "22");
  EXPECT_EQ(kiv_get_int(main_panel, "Key"), 1);
  EXPECT_EQ(kiv_is_active(main_panel, "Reference frame"), 1);
  // The interval spans a's first and last keys.
  EXPECT_EQ(text(main_panel, "Current active interval"), "5 9");
  // Frame 13 lies past a's last key, so it is no key, and Reference frame is disabled.
  capture([] { go_to_frame(13); });
  EXPECT_EQ(kiv_get_int(main_panel, "Key"), 0);
  EXPECT_EQ(kiv_is_active(main_panel, "Reference frame"), 0);
}

TEST_F(Panels, WritePanelRenamesTheTrackFileForLaterWritesAndReread) {
  start_on_sequence();
  // A nonzero count shows that a successful write resets it.
  dirty_count = 3;
  fire(main_panel, "Write");
  ASSERT_TRUE(open(write_panel));
  EXPECT_EQ(text(write_panel, "Filename"), "t.mp");

  Output o = type(write_panel, "Filename", "renamed.mp");
  EXPECT_EQ(o.out, "Writing renamed.mp: Done\n");
  EXPECT_STREQ(track_file_name, "renamed.mp");
  EXPECT_EQ(dirty_count, 0);
  EXPECT_FALSE(open(write_panel));

  // A later Write goes to the new name.
  choose_point("b");
  // Changing MAD on b gives the later write something to show up in renamed.mp.
  MP_constant_write(current_point, "MAD", 7);
  o = capture([] { write_track_file(); });
  EXPECT_EQ(o.out, "Writing renamed.mp: Done\n");
  MP_head *disk = MP_read("renamed.mp");
  ASSERT_NE(disk, nullptr);
  EXPECT_FLOAT_EQ(MP_constant_read(MP_path_find(disk, "b"), "MAD"), 7);
  // Reread reads the new name too: a point added on disk appears, the current point stays.
  MP_path *extra = MP_path_copy(MP_path_find(disk, "b"));
  MP_path_rename(extra, "c");
  MP_path_add(disk, extra);
  ASSERT_EQ(MP_write(disk, "renamed.mp"), 0);
  MP_destroy(disk);
  o = fire(main_panel, "Reread");
  EXPECT_EQ(point_list(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_NE(current_point, nullptr);
  EXPECT_STREQ(current_point->name, "b");
  // b is the second line, 0-based, of the sorted list a, b, c.
  EXPECT_EQ(selected_line(), 1);
  EXPECT_TRUE(exists(".brannow_backup"));
  EXPECT_EQ(text(main_panel, "Frame"), "1") << "a reread keeps the frame";
}

TEST_F(Panels, WritePanelCancelAndFailures) {
  start_on_sequence();
  fire(main_panel, "Write");
  kiv_widget *field = kiv_find(write_panel, "Filename");
  // Typing a name, then Cancel: the panel closes without writing.
  click(write_panel, field->x1 - 10, field->y0 + 10);
  for (char c : std::string("x")) key(write_panel, c);
  Output o = fire(write_panel, "Cancel");
  EXPECT_FALSE(open(write_panel));
  EXPECT_EQ(o.out, "");
  // Cancel leaves neither the typed name nor a file behind.
  EXPECT_FALSE(exists("t.mpx"));
  EXPECT_STREQ(track_file_name, "t.mp");

  // Typing a name, then the Write button: the typed name is taken.
  fire(main_panel, "Write");
  click(write_panel, field->x1 - 10, field->y0 + 10);
  // Appending 'y' makes the name t.mpy.
  key(write_panel, 'y');
  o = fire(write_panel, "Write");
  EXPECT_EQ(o.out, "Writing t.mpy: Done\n");
  EXPECT_TRUE(exists("t.mpy"));
  EXPECT_FALSE(open(write_panel));

  // A write that fails keeps the panel, the count and says so; its progress line ends with the
  // failure, so the next write's line starts on its own.
  dirty_count = 2;
  fire(main_panel, "Write");
  // A directory path that does not exist makes the write fail.
  o = type(write_panel, "Filename", "no/such/dir.mp");
  EXPECT_EQ(o.out, "Writing no/such/dir.mp: failed\n");
  EXPECT_TRUE(contains(o.err, "brannow ERROR: cannot write no/such/dir.mp\n")) << o.err;
  EXPECT_EQ(dirty_count, 2);
  EXPECT_TRUE(open(write_panel));
  // Retrying with a good name prints Done on a fresh line.
  o = type(write_panel, "Filename", "t.mp");
  EXPECT_EQ(o.out, "Writing t.mp: Done\n");
}

// A write that fails is told in the toolkit's error dialog with the system's reason, from the
// Write panel as from the image window's w; the panel stays open and the count stays.
TEST_F(Panels, AFailedWriteShowsTheReasonInTheErrorDialog) {
  start_on_sequence();
  // sub is used below as a track file name that is a directory.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  dirty_count = 2;
  fire(main_panel, "Write");
  Output o = type(write_panel, "Filename", "/nonexistent/x.mp");
  EXPECT_TRUE(contains(o.err, "brannow ERROR: cannot write /nonexistent/x.mp\n")) << o.err;
  // The dialog belongs to the main panel and adds the system's reason to the logged message.
  EXPECT_EQ(dialog_message(main_panel), "cannot write /nonexistent/x.mp: No such file or directory");
  EXPECT_TRUE(open(write_panel));
  EXPECT_EQ(dirty_count, 2);

  // The old dialog is closed first, so the next check sees only the new message.
  kiv_close(main_panel->dialog);
  // The w key in the image window writes to the current track file name, here the directory.
  set_text(&track_file_name, "sub");
  capture([] { image_keyboard_cb(image_view, 'w', 0, 0); });
  EXPECT_EQ(dialog_message(main_panel), "cannot write sub: Is a directory");
  EXPECT_EQ(dirty_count, 2);

  // A write that succeeds opens none.
  kiv_close(main_panel->dialog);
  set_text(&track_file_name, "t.mp");
  capture([] { image_keyboard_cb(image_view, 'w', 0, 0); });
  // An empty message means no dialog is open.
  EXPECT_EQ(dialog_message(main_panel), "");
  EXPECT_EQ(dirty_count, 0);
}

TEST_F(Panels, WriteRereadAndNewPointRingWithoutATrackFile) {
  start({});
  for (const char *button : {"Write", "Reread", "New point"}) {
    Output o = fire(main_panel, button);
    // rang reports that the terminal bell was sounded.
    EXPECT_TRUE(o.rang()) << button;
  }
  EXPECT_EQ(write_panel, nullptr);
  // New point leaves the state at its start value, as seen at start-up.
  EXPECT_EQ(new_point_state, 2);
}

TEST_F(Panels, QuitAsksWhileThereAreChanges) {
  start_on_sequence();
  // One unsaved change is enough for Quit to ask.
  dirty_count = 1;
  fire(main_panel, "Quit");
  ASSERT_TRUE(open(are_you_sure_panel));
  fire(are_you_sure_panel, "no");
  EXPECT_FALSE(open(are_you_sure_panel));
  // The window manager's close of the main panel asks the same.
  capture([] { main_panel->close_func(main_panel); });
  ASSERT_TRUE(open(are_you_sure_panel));
  // "Write" opens the Write panel and does not quit.
  fire(are_you_sure_panel, "write");
  EXPECT_FALSE(open(are_you_sure_panel));
  EXPECT_TRUE(open(write_panel));
  // Choosing write keeps the unsaved count; nothing was written yet.
  EXPECT_EQ(dirty_count, 1);
}

TEST_F(Panels, PresetsWriteTheColoursAndCount) {
  start_on_sequence();
  fire(main_panel, "Preferences");
  ASSERT_TRUE(open(preferences_panel));
  // Defaults before any preset is chosen.
  EXPECT_EQ(text(preferences_panel, "other_red"), "192");
  EXPECT_EQ(text(preferences_panel, "cur_grn"), "255");
  const char *const fields[6] = {"cur_red", "cur_grn", "cur_blu", "other_red", "other_grn", "other_blu"};
  // Preset buttons are numbered from 1, so preset i is the button "color" followed by i + 1.
  for (int i = 0; i < COLOUR_PRESETS; i++) {
    std::string button = "color" + std::to_string(i + 1);
    SCOPED_TRACE(button);
    int before = dirty_count;
    fire(preferences_panel, button.c_str());
    EXPECT_GT(dirty_count, before);
    for (int k = 0; k < 6; k++) {
      // Each preset writes all six values, in the order of fields, to both the preferences and the
      // panel.
      EXPECT_EQ(MP_constant_read_int(preferences_path, fields[k]), colour_presets[i].values[k]) << fields[k];
      EXPECT_EQ(kiv_get_int(preferences_panel, fields[k]), colour_presets[i].values[k]) << fields[k];
    }
  }
  // "Red Green": the current point green, the others red.
  EXPECT_EQ(std::vector<int>(colour_presets[0].values, colour_presets[0].values + 6),
            (std::vector<int>{0, 255, 0, 255, 0, 0}));
  int before = dirty_count;
  // Typing a single field also writes the preferences and counts as a change.
  type(preferences_panel, "other_blu", "77");
  EXPECT_EQ(MP_constant_read_int(preferences_path, "other_blu"), 77);
  EXPECT_GT(dirty_count, before);
  fire(preferences_panel, "Close");
  EXPECT_FALSE(open(preferences_panel));
}

TEST_F(Panels, PreferencesAndCorrelationWaitForATrackFile) {
  // Without a track file, neither panel is made.
  start({});
  fire(main_panel, "Preferences");
  fire(main_panel, "Correlate");
  EXPECT_EQ(preferences_panel, nullptr);
  EXPECT_EQ(correlate_panel, nullptr);
}

TEST_F(Panels, CorrelationPanelSettingsAndDefaults) {
  start_on_sequence();
  choose_point("a");
  capture([] { go_to_frame(5); });
  // The value is written at index 0, and the panel shows it at frame 5, a's first key.
  MP_value_write(current_point, 0, "error", 3.25f);
  fire(main_panel, "Correlate");
  ASSERT_TRUE(open(correlate_panel));
  EXPECT_EQ(kiv_get_int(correlate_panel, "Resolution"), 2);
  EXPECT_EQ(kiv_get_int(correlate_panel, "Minimum viewport"), 1);
  EXPECT_EQ(kiv_get_int(correlate_panel, "Subtract average value"), 1);
  EXPECT_EQ(kiv_get_int(correlate_panel, "Tracking type"), 2);
  EXPECT_EQ(kiv_get_int(correlate_panel, "Channels"), 0);
  EXPECT_EQ(kiv_is_active(correlate_panel, "Abort"), 0);
  // The search window runs from −5 to 5.
  EXPECT_EQ(text(correlate_panel, "x0"), "-5");
  EXPECT_EQ(text(correlate_panel, "y1"), "5");
  EXPECT_EQ(text(correlate_panel, "Maximum average difference"), "20");
  EXPECT_EQ(text(correlate_panel, "Average difference"), "3.25");
  capture([] { go_to_frame(13); });
  // Frame 13 has no entry, so the field is blank.
  EXPECT_EQ(text(correlate_panel, "Average difference"), "");

  int before = dirty_count;
  type(correlate_panel, "Maximum average difference", "12.5");
  EXPECT_FLOAT_EQ(MP_constant_read(current_point, "MAD"), 12.5f);
  set(correlate_panel, "Tracking type", 0);
  EXPECT_EQ(MP_constant_read_int(current_point, "Tracking_type"), 0);
  // Each of the two edits counts once.
  EXPECT_EQ(dirty_count, before + 2);
  choose_point("b");
  // b has no tracking type of its own, so the panel shows 2 again.
  EXPECT_EQ(kiv_get_int(correlate_panel, "Tracking type"), 2) << "the panel follows the current point";

  fire(correlate_panel, "Close");
  EXPECT_FALSE(open(correlate_panel));
}

}  // namespace
