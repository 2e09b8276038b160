// The generate panel: transform generation keying the motion path through the one idle slot,
// Abort, the fields mirrored into the track data, and steadied frames written from the panel
// with their refusals and faults shown in error dialogs.
#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "brannow_actions.h"
#include "brannow_generate.h"
#include "brannow_generate_panel.h"
#include "brannow_gui_test_util.h"
#include "brannow_main_panel.h"
#include "brannow_points.h"
#include "brannow_refresh.h"
#include "brannow_steady.h"
#include "brannow_write_panel.h"
#include "ras.h"
#include "testkit.h"

namespace {

using brannowtest::Key;
using brannowtest::Output;

constexpr int kW = 48, kH = 32;

// How far the picture is moved in frame f: whole pixels, so that steadied frames can be
// compared with the reference frame sample by sample.
int shift_x(int f) { return f - 1; }
int shift_y(int f) { return f % 2; }

int picture(int x, int y, int channel) {
  const int v = channel == 0 ? 10 + 5 * x : channel == 1 ? 20 + 6 * y : 40 + (x * 7 + y * 11) % 90;
  return std::clamp(v, 0, 255);
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::vector<int> motion_key_frames() {
  std::vector<int> v;
  for (int i = 0; i < MP_num_points(motion_path); i++) v.push_back(point_key_frame(motion_path, i));
  return v;
}

bool exists(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The first n bytes of a file.
std::string head(const std::string &path, size_t n) {
  const testkit::Bytes b = testkit::read_bytes(path);
  return std::string(b.begin(), b.begin() + std::min(n, b.size()));
}

class GeneratePanel : public brannowtest::Tracker {
 protected:
  void TearDown() override {
    end_idle_run();
    Tracker::TearDown();
  }

  // Frames first..last under name_pattern (a printf pattern of the frame number), the picture
  // moved by the frame's shift, always written as SGI whatever the name says (the readers go
  // by the first bytes).
  void shifted_sequence(const char *name_pattern, int first, int last) {
    for (int f = first; f <= last; f++) {
      RAS_raster *r = RAS_create(0, 0, kW - 1, kH - 1, 3, 0);
      for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
          for (int c = 0; c < 3; c++)
            RAS_chan8(r, c)[y * kW + x] = uint8_t(picture(x - shift_x(f), y - shift_y(f), c));
      char name[256];
      std::snprintf(name, sizeof name, name_pattern, f);
      ASSERT_EQ(RAS_write_sgi(r, name), 0);
      RAS_free(r);
    }
  }

  // A point tracked at (x, y) of the picture over first..last.
  static std::pair<std::string, std::vector<Key>> tracked(const std::string &name, float x, float y, int first,
                                                          int last) {
    std::vector<Key> keys;
    for (int f = first; f <= last; f++)
      keys.push_back({f, x + shift_x(f), y + shift_y(f),
                      (f == first ? INVALID_BEFORE : 0) | (f == last ? INVALID_AFTER : 0)});
    return {name, keys};
  }

  // The shot of frames 1 .. 6 with two points tracked over all of them (and any more), and the
  // generate panel open.
  void start_shot(const char *name_pattern = "shot.%04d.rgb",
                  std::vector<std::pair<std::string, std::vector<Key>>> more = {}) {
    shifted_sequence(name_pattern, 1, 6);
    more.insert(more.begin(), {tracked("a", 10, 8, 1, 6), tracked("b", 30, 20, 1, 6)});
    track_file("t.mp", more);
    start({"t.mp", "-source", "shot.", "-a", "1", "-z", "6"});
    ASSERT_NE(image_view, nullptr);
    fire(main_panel, "Generate");
    ASSERT_TRUE(open(generate_panel));
  }

  // The main loop's rounds with the idle run's step until the run is over; the frames the
  // main panel showed after each step, and the output of the steps.
  std::vector<int> run_until_done(void (*step)(void), Output *output = nullptr) {
    std::vector<int> frames;
    for (int guard = 0; idle_run_active() && guard < 100; guard++) {
      glutMainLoopEvent();
      Output o = capture(step);
      if (output) {
        output->out += o.out;
        output->err += o.err;
      }
      frames.push_back(current_frame());
    }
    return frames;
  }

  void generate_transforms() {
    fire(generate_panel, "Track generate");
    run_until_done(track_generate_step);
    ASSERT_EQ(motion_key_frames(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  }

  void steady_range(int min, int max, int step, const std::string &prefix) {
    kiv_set_int(generate_panel, "Steady min", min);
    kiv_set_int(generate_panel, "Steady max", max);
    kiv_set_int(generate_panel, "Steady step", step);
    kiv_set_string(generate_panel, "prefix", prefix.c_str());
  }

  static bool active(const char *name) { return kiv_is_active(generate_panel, name) != 0; }

  // The steady frame shows the reference frame's picture wherever the move uncovered nothing
  // (and the resampler's taps reach no border).
  static void expect_reference_picture(const std::string &file, int frame, int ref) {
    SCOPED_TRACE(file);
    RAS_raster *out = RAS_read(file.c_str());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->width, kW);
    int worst = 0;
    for (int y = 3; y < kH - 4; y++)
      for (int x = 3; x < kW - 4 - (shift_x(frame) - shift_x(ref)); x++)
        for (int c = 0; c < 3; c++)
          worst = std::max(worst, std::abs(RAS_chan8(out, c)[y * kW + x] -
                                           picture(x - shift_x(ref), y - shift_y(ref), c)));
    EXPECT_LE(worst, 1);
    RAS_free(out);
  }
};

TEST_F(GeneratePanel, OpeningLoadsTheTrackDataAndGenerationKeysEveryFrame) {
  start_shot();
  EXPECT_EQ(text(generate_panel, "Track min"), "1");
  EXPECT_EQ(text(generate_panel, "Track max"), "6");
  EXPECT_EQ(text(generate_panel, "Track step"), "1");
  EXPECT_EQ(text(generate_panel, "Steady max"), "6");
  EXPECT_EQ(text(generate_panel, "Reference frame"), "1");
  EXPECT_EQ(kiv_get_int(generate_panel, "Steady state"), 1);
  EXPECT_TRUE(active("Reference frame"));
  EXPECT_FALSE(active("Smoothing window"));
  EXPECT_EQ(kiv_get_int(generate_panel, "DefaultDisabled"), 1);
  EXPECT_EQ(kiv_get_int(generate_panel, "Translate x active"), 1);
  EXPECT_EQ(kiv_get_int(generate_panel, "Rotate active"), 0);
  EXPECT_EQ(text(generate_panel, "Global scale"), "1");
  EXPECT_EQ(text(generate_panel, "Warning"), "");
  EXPECT_FALSE(active("Track abort"));
  EXPECT_FALSE(active("Steady abort"));

  // Frame 3 is the reference: every key moves its frame's points back onto frame 3.
  type(generate_panel, "Reference frame", "3");
  EXPECT_EQ(MP_constant_read_int(preferences_path, "ref_frame"), 3);
  fire(generate_panel, "Track generate");
  EXPECT_TRUE(idle_run_active());
  EXPECT_TRUE(active("Track abort"));
  // The run shows each frame's number and fit; its end is back on the user's frame.
  EXPECT_EQ(run_until_done(track_generate_step), (std::vector<int>{1, 2, 3, 4, 5, 1}));
  EXPECT_FALSE(idle_run_active());
  EXPECT_FALSE(active("Track abort"));
  ASSERT_EQ(motion_key_frames(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  for (int i = 0; i < 6; i++) {
    const int f = i + 1;
    SCOPED_TRACE(f);
    EXPECT_NEAR(MP_value_read(motion_path, i, "translate_x"), shift_x(3) - shift_x(f), 1e-3);
    EXPECT_NEAR(MP_value_read(motion_path, i, "translate_y"), shift_y(3) - shift_y(f), 1e-3);
    EXPECT_EQ(MP_value_read(motion_path, i, "rotate"), 0);
    EXPECT_EQ(MP_value_read(motion_path, i, "scale"), 1);
    EXPECT_LT(MP_value_read(motion_path, i, "APE"), 1e-3);
  }
  EXPECT_GT(dirty_count, 0) << "new motion keys are unsaved changes";
  // The labels hold the fit of the frame shown.
  EXPECT_EQ(text(generate_panel, "Translate x"), "2");
  EXPECT_EQ(text(generate_panel, "Translate y"), "0");
  EXPECT_EQ(text(generate_panel, "Scale"), "1");
  EXPECT_EQ(text(generate_panel, "Average position error"), "0");

  // Going to a frame shows its key; reopening shows key 0 rounded to whole numbers.
  show_frame(4);
  refresh_panels();
  EXPECT_EQ(text(generate_panel, "Translate x"), "-1");
  MP_value_write(motion_path, 0, "translate_x", 2.4f);
  fire(generate_panel, "Close");
  EXPECT_FALSE(open(generate_panel));
  fire(main_panel, "Generate");
  EXPECT_TRUE(open(generate_panel));
  EXPECT_EQ(text(generate_panel, "Translate x"), "2");
  EXPECT_EQ(text(generate_panel, "Reference frame"), "3") << "the fields persist";
}

// At the end of a transform generation the image window, the glyphs over it and the panels
// show one frame: the one the user was on, read again.
TEST_F(GeneratePanel, AGenerationEndsWithTheImageAndThePanelsOnOneFrame) {
  start_shot();
  choose_point("a");
  set(generate_panel, "Steady state", 0);
  const testkit::Image before = draw_image();
  fire(generate_panel, "Track generate");
  Output o;
  run_until_done(track_generate_step, &o);
  EXPECT_EQ(current_frame(), 1);
  EXPECT_EQ(text(main_panel, "X position"), "10");
  EXPECT_EQ(text(main_panel, "Y position"), "9");
  EXPECT_TRUE(contains(o.out, "reading shot.0001.rgb\n")) << o.out;
  EXPECT_TRUE(draw_image().rgb == before.rgb) << "frame 1 with the glyphs at their frame-1 places";
}

TEST_F(GeneratePanel, AbortAndOneRunInTheIdleSlot) {
  start_shot();
  fire(generate_panel, "Track generate");
  capture(track_generate_step);
  capture(track_generate_step);
  const int dirty = dirty_count;
  fire(generate_panel, "Track abort");
  EXPECT_FALSE(idle_run_active());
  EXPECT_FALSE(active("Track abort"));
  EXPECT_EQ(motion_key_frames(), (std::vector<int>{1, 2}));
  EXPECT_EQ(current_frame(), 1) << "back on the user's frame";
  EXPECT_EQ(dirty_count, dirty + 1) << "an aborted run keyed frames";

  // A step below 1 is refused before anything changes.
  type(generate_panel, "Track step", "0");
  fire(generate_panel, "Track generate");
  EXPECT_EQ(dialog_message(main_panel), "frame step below 1");
  EXPECT_FALSE(idle_run_active());
  EXPECT_FALSE(active("Track abort"));
  EXPECT_EQ(motion_key_frames(), (std::vector<int>{1, 2}));

  // Steadied frames started during a generation take the idle slot; the generation ends with
  // its buttons reset, and its Abort leaves the steadying alone.
  type(generate_panel, "Track step", "1");
  type(generate_panel, "Track min", "3");
  fire(generate_panel, "Track generate");
  capture(track_generate_step);
  EXPECT_EQ(motion_key_frames(), (std::vector<int>{1, 2, 3}));
  steady_range(1, 2, 1, "out.");
  fire(generate_panel, "Steady generate");
  EXPECT_FALSE(transform_generation()->running);
  EXPECT_FALSE(active("Track abort"));
  EXPECT_TRUE(active("Steady abort"));
  EXPECT_FALSE(active("Steady generate"));
  fire(generate_panel, "Track abort");
  EXPECT_TRUE(steady_generation()->running);
  EXPECT_TRUE(idle_run_active());
  fire(generate_panel, "Steady abort");
  EXPECT_FALSE(idle_run_active());
  EXPECT_FALSE(active("Steady abort"));
  EXPECT_TRUE(active("Steady generate"));
  EXPECT_FALSE(exists("out.0001.rgb")) << "aborted before its first frame";
}

TEST_F(GeneratePanel, FieldsAreMirroredIntoTheTrackData) {
  start_shot("shot.%04d.rgb", {tracked("c", 20, 10, 4, 6), tracked("d", 12, 14, 2, 6)});
  EXPECT_EQ(text(generate_panel, "Warning"), "WARNING: frame 1 is invalid for c, d");
  type(generate_panel, "Reference frame", "3");
  EXPECT_EQ(text(generate_panel, "Warning"), "WARNING: frame 3 is invalid for c");
  set(generate_panel, "Steady state", 0);
  EXPECT_EQ(text(generate_panel, "Warning"), "");
  EXPECT_EQ(MP_constant_read_int(preferences_path, "steady_state"), 0);
  EXPECT_TRUE(active("Smoothing window"));
  EXPECT_FALSE(active("Reference frame"));
  set(generate_panel, "Steady state", 1);
  EXPECT_EQ(text(generate_panel, "Warning"), "WARNING: frame 3 is invalid for c");

  // "Scale" and the per-axis scales exclude each other.
  set(generate_panel, "Scale x active", 1);
  set(generate_panel, "Scale y active", 1);
  EXPECT_EQ(MP_constant_read_int(motion_path, "scale_x_active"), 1);
  set(generate_panel, "Scale active", 1);
  EXPECT_EQ(kiv_get_int(generate_panel, "Scale x active"), 0);
  EXPECT_EQ(kiv_get_int(generate_panel, "Scale y active"), 0);
  EXPECT_EQ(MP_constant_read_int(motion_path, "scale_active"), 1);
  EXPECT_EQ(MP_constant_read_int(motion_path, "scale_y_active"), 0);
  set(generate_panel, "Scale y active", 1);
  EXPECT_EQ(kiv_get_int(generate_panel, "Scale active"), 0);
  EXPECT_EQ(MP_constant_read_int(motion_path, "scale_active"), 0);

  type(generate_panel, "Track max", "5");
  type(generate_panel, "Steady step", "2");
  EXPECT_EQ(MP_constant_read_int(preferences_path, "track_max"), 5);
  EXPECT_EQ(MP_constant_read_int(preferences_path, "steady_step"), 2);
  type(generate_panel, "Smoothing window", "4");
  EXPECT_EQ(MP_constant_read_int(preferences_path, "smooth_window"), 4);
  set(generate_panel, "Wrap", 1);
  EXPECT_EQ(MP_constant_read_int(preferences_path, "wrap"), 1);
  set(generate_panel, "Anamorphic", 1);
  EXPECT_EQ(MP_constant_read_int(preferences_path, "anamorphic"), 1);
  EXPECT_EQ(anamorphic, 1);
  // Of all these only the global scale counts as a change.
  EXPECT_EQ(dirty_count, 0);
  type(generate_panel, "Global scale", "1.1");
  EXPECT_FLOAT_EQ(MP_constant_read(motion_path, "global_scale"), 1.1f);
  EXPECT_EQ(dirty_count, 1);

  // Write stores what the fields hold, callbacks or not.
  kiv_set_string(generate_panel, "Smoothing window", "7");
  kiv_set_string(generate_panel, "Global scale", "1.25");
  kiv_set_string(generate_panel, "Track min", "2");
  capture([] { ASSERT_EQ(write_track_file(), 0); });
  EXPECT_EQ(dirty_count, 0);
  MP_head *written = MP_read("t.mp");
  ASSERT_NE(written, nullptr);
  MP_path *prefs = MP_path_find(written, "preferences"), *motion = MP_path_find(written, "motion");
  ASSERT_TRUE(prefs && motion);
  EXPECT_EQ(MP_constant_read_int(prefs, "smooth_window"), 7);
  EXPECT_EQ(MP_constant_read_int(prefs, "track_min"), 2);
  EXPECT_EQ(MP_constant_read_int(prefs, "ref_frame"), 3);
  EXPECT_FLOAT_EQ(MP_constant_read(motion, "global_scale"), 1.25f);
  MP_destroy(written);

  // Reread brings the file's settings back into the fields.
  kiv_set_string(generate_panel, "Track min", "5");
  kiv_set_string(generate_panel, "Smoothing window", "9");
  kiv_set_int(generate_panel, "Scale y active", 0);
  fire(main_panel, "Reread");
  EXPECT_EQ(text(generate_panel, "Track min"), "2");
  EXPECT_EQ(text(generate_panel, "Smoothing window"), "7");
  EXPECT_EQ(kiv_get_int(generate_panel, "Scale y active"), 1);
  EXPECT_EQ(text(generate_panel, "Global scale"), "1.250");
}

TEST_F(GeneratePanel, SteadyFramesAreWrittenFrameByFrameUnderTheSourcesPattern) {
  start_shot();
  generate_transforms();
  const int dirty = dirty_count;
  steady_range(1, 6, 2, "out.");
  fire(generate_panel, "Steady generate");
  EXPECT_TRUE(idle_run_active());
  EXPECT_TRUE(active("Steady abort"));
  EXPECT_FALSE(active("Steady generate"));
  Output o;
  run_until_done(steady_generate_step, &o);
  // The user's frame is read again at the end.
  EXPECT_EQ(o.out, "Doing shot.0001.rgb...\nDoing shot.0003.rgb...\nDoing shot.0005.rgb...\nreading shot.0001.rgb\n");
  EXPECT_EQ(o.err, "");
  EXPECT_FALSE(active("Steady abort"));
  EXPECT_TRUE(active("Steady generate"));
  EXPECT_EQ(dialog_message(main_panel), "");
  EXPECT_FALSE(exists("out.0002.rgb"));
  for (int f : {1, 3, 5}) {
    char name[32];
    std::snprintf(name, sizeof name, "out.%04d.rgb", f);
    EXPECT_EQ(head(name, 2), "\x01\xDA") << name << " is SGI";
    expect_reference_picture(name, f, 1);
  }
  EXPECT_EQ(dirty_count, dirty) << "frames are not track data";
}

// While steadied frames are written the main panel shows the frame being written: it is
// shown in one round of the main loop and written in the next, so the panel is drawn in
// between. At the end the panel is back on the frame the user was on.
TEST_F(GeneratePanel, SteadyFramesShowTheFrameBeingWritten) {
  start_shot();
  generate_transforms();
  capture([] { go_to_frame(4); });
  steady_range(1, 6, 2, "out.");
  fire(generate_panel, "Steady generate");
  std::vector<std::string> writes;  // the frame shown, then what the step printed
  for (int guard = 0; idle_run_active() && guard < 100; guard++) {
    glutMainLoopEvent();
    const int shown = current_frame();
    Output o = capture(steady_generate_step);
    if (!o.out.empty()) writes.push_back(std::to_string(shown) + " " + o.out);
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"1 Doing shot.0001.rgb...\n", "3 Doing shot.0003.rgb...\n",
                                               "5 Doing shot.0005.rgb...\nreading shot.0004.rgb\n"}));
  EXPECT_EQ(current_frame(), 4);
  EXPECT_TRUE(exists("out.0005.rgb"));
}

TEST_F(GeneratePanel, TiffSourcesGiveTiffFrames) {
  // Whether this build writes TIFF files at all: where it does not, the frame must still go to
  // the TIFF writer, whose refusal ends the run as a failed write.
  RAS_raster *probe = RAS_create(0, 0, 1, 1, 3, 0);
  const bool tiff_written = capture([&] { RAS_write_tiff(probe, "probe.tif"); }).err.empty() && exists("probe.tif");
  RAS_free(probe);

  start_shot("shot.%04d.tif");
  generate_transforms();
  steady_range(2, 3, 1, "out.");
  fire(generate_panel, "Steady generate");
  Output o;
  run_until_done(steady_generate_step, &o);
  EXPECT_TRUE(contains(o.out, "Doing shot.0002.tif..."));
  if (tiff_written) {
    EXPECT_EQ(dialog_message(main_panel), "");
    for (int f : {2, 3}) {
      const std::string name = "out.000" + std::to_string(f) + ".tif";
      const std::string magic = head(name, 4);
      EXPECT_TRUE(magic == std::string("II*\0", 4) || magic == std::string("MM\0*", 4)) << name;
      expect_reference_picture(name, f, 1);
    }
  } else {
    EXPECT_EQ(dialog_message(main_panel).rfind("cannot create out.0002.tif: ", 0), 0u) << dialog_message(main_panel);
    EXPECT_FALSE(exists("out.0002.tif"));
  }
  EXPECT_FALSE(idle_run_active());
  EXPECT_TRUE(active("Steady generate"));
}

TEST_F(GeneratePanel, SteadyRefusalsAndFaultsShowDialogsAndKeepTheProgram) {
  start_shot();
  generate_transforms();
  struct Refusal {
    int min, max, step;
    const char *prefix, *message;
  } refusals[] = {
      {1, 6, 1, "", "no output prefix"},
      {1, 6, 0, "out.", "frame step below 1"},
      {5, 3, 1, "out.", "min greater than max"},
      {0, 6, 1, "out.", "min less than first frame in motion path"},
      {1, 7, 1, "out.", "max greater than last frame in motion path"},
      {1, 5, 2, "shot.",
       "output file shot.0001.rgb is the input file shot.0001.rgb (output of frame 1, input of frame 1)"},
  };
  for (const Refusal &r : refusals) {
    steady_range(r.min, r.max, r.step, r.prefix);
    fire(generate_panel, "Steady generate");
    EXPECT_EQ(dialog_message(main_panel), r.message);
    EXPECT_FALSE(idle_run_active()) << r.message;
    EXPECT_FALSE(active("Steady abort")) << r.message;
    EXPECT_TRUE(active("Steady generate")) << r.message;
  }

  // A run that would write over its inputs does not start; faults found on the way stop the run
  // after the frames before them, with the line the core printed on standard error and its
  // text in the dialog (without the line's tag; with the system's reason for a frame not
  // written, as a failed Write says it).
  const testkit::Bytes source = testkit::read_bytes("shot.0001.rgb");
  struct Fault {
    const char *prefix, *line, *message;
  } faults[] = {
      {"nodir/out.", "brannow ERROR: cannot create output file nodir/out.0001.rgb\n",
       "cannot create nodir/out.0001.rgb: No such file or directory"},
      {"out.",
       "brannow ERROR: cannot open shot.3 (tried shot. followed by 3.rgb, 0003.rgb, 3.rla, 0003.rla, 3.cin, "
       "0003.cin, 3.sgi, 0003.sgi, 3.tif, 0003.tif, 3, 3.rgb16, 0003.rgb16, 3.rgb8, 0003.rgb8, nothing, "
       "3.jpg, 0003.jpg)\n",
       "cannot open shot.3 (tried shot. followed by 3.rgb, 0003.rgb, 3.rla, 0003.rla, 3.cin, "
       "0003.cin, 3.sgi, 0003.sgi, 3.tif, 0003.tif, 3, 3.rgb16, 0003.rgb16, 3.rgb8, 0003.rgb8, nothing, "
       "3.jpg, 0003.jpg)"},
  };
  ASSERT_EQ(std::remove("shot.0003.rgb"), 0);
  for (const Fault &f : faults) {
    SCOPED_TRACE(f.prefix);
    steady_range(1, 5, 2, f.prefix);
    fire(generate_panel, "Steady generate");
    Output o;
    run_until_done(steady_generate_step, &o);
    EXPECT_EQ(dialog_message(main_panel), f.message);
    EXPECT_TRUE(contains(o.err, f.line)) << o.err;
    EXPECT_FALSE(idle_run_active());
    EXPECT_FALSE(active("Steady abort"));
    EXPECT_TRUE(active("Steady generate"));
  }
  EXPECT_TRUE(exists("out.0001.rgb")) << "the frame before the missing one";
  EXPECT_EQ(testkit::read_bytes("shot.0001.rgb"), source) << "the input is never written over";

  // Without a motion path the command says so and starts nothing.
  motion_path = nullptr;
  steady_range(1, 5, 1, "out.");
  Output o = fire(generate_panel, "Steady generate");
  EXPECT_EQ(o.err, "ERROR: motion path undefined\n");
  EXPECT_EQ(dialog_message(main_panel), "motion path undefined");
  EXPECT_FALSE(idle_run_active());
  fire(generate_panel, "Track generate");
  EXPECT_FALSE(idle_run_active());
}

}  // namespace
