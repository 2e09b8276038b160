// The preview player under the X server: "Centered point" holding a moving dot in the middle
// of a window smaller than the crops, frames without a crop, the panel's fields, speeds and
// range checks, one chain of timer ticks, and playback ending before a point is deleted.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "brannow_actions.h"
#include "brannow_delete_panel.h"
#include "brannow_gui_test_util.h"
#include "brannow_image_input.h"
#include "brannow_main_panel.h"
#include "brannow_preview.h"
#include "brannow_preview_panel.h"
#include "brannow_preview_player.h"
#include "ras.h"
#include "view2.h"

namespace {

using brannowtest::Key;
using testkit::RGB;

const RGB white = {255, 255, 255}, black = {0, 0, 0};
const RGB current_colour = {0, 255, 0};

// Frames 1..5 are 120 x 100 pixels: smaller than a crop, so the crop reaches past every edge
// of the window. Each is black with a 3 x 3 white dot centred on dot(f).
constexpr int W = 120, H = 100;
int dot_x(int f) { return 30 + 10 * f; }
int dot_y(int f) { return 25 + 8 * f; }

class Preview : public brannowtest::Tracker {
 protected:
  void TearDown() override {
    end_preview_playback();
    // A tick still on its way would count in the next test of this process.
    pump_until([] { return preview_ticks_pending() == 0; });
    preview_free_crops();
    Tracker::TearDown();
  }

  void start_with(const std::vector<std::pair<std::string, std::vector<Key>>> &points) {
    for (int f = 1; f <= 5; f++) {
      RAS_raster *r = RAS_create(0, 0, W - 1, H - 1, 3, 0);
      for (int c = 0; c < 3; c++) RAS_fill(r, c, 255, dot_x(f) - 1, dot_y(f) - 1, dot_x(f) + 1, dot_y(f) + 1);
      ASSERT_EQ(RAS_write(r, ("dot.000" + std::to_string(f) + ".rgb").c_str()), 0);
      RAS_free(r);
    }
    track_file("t.mp", points);
    start({"t.mp", "-source", "dot.", "-a", "1", "-z", "5"});
    ASSERT_NE(image_view, nullptr);
    ASSERT_EQ(image_view->width, W);
    ASSERT_EQ(image_view->height, H);
  }
  // The dot's keys at every frame.
  static std::vector<Key> dot_keys() {
    std::vector<Key> keys;
    for (int f = 1; f <= 5; f++) keys.push_back({f, float(dot_x(f)), float(dot_y(f)), 0});
    return keys;
  }

  void open_preview() {
    fire(main_panel, "Preview");
    ASSERT_TRUE(open(preview_panel));
  }

  static testkit::Image preview_frame(int frame) {
    glutSetWindow(image_view->win);
    glClearColor(0, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    capture([&] { draw_preview_frame(frame, 1); });
    return read_image();
  }
  static int all(const testkit::Image &img, RGB c) { return img.count(c, 0, 0, img.width - 1, img.height - 1); }

  // Pumps events for ms milliseconds; the most timer ticks pending at any moment.
  int most_ticks_pending(int ms) {
    int most = preview_ticks_pending();
    pump_until(
        [&] {
          most = std::max(most, preview_ticks_pending());
          return false;
        },
        ms);
    return most;
  }
};

TEST_F(Preview, CenteredPointHoldsTheDotInTheMiddle) {
  start_with({{"dot", dot_keys()}, {"other", {{1, 10, 10, 0}}}});
  choose_point("dot");
  open_preview();
  kiv_set_int(preview_panel, "Preview track points", 0);
  brannowtest::Output o = fire(preview_panel, "Centered point");
  ASSERT_EQ(preview_crop_count(), 5);
  char square[64];
  std::snprintf(square, sizeof square, "dot.0005.rgb, %3d %3d  %3d %3d\n", dot_x(5) - 75, dot_y(5) - 75, dot_x(5) + 74,
                dot_y(5) + 74);
  EXPECT_NE(o.out.find(square), std::string::npos) << "only the point's square is read:\n" << o.out;

  for (int f = 1; f <= 5; f++) {
    testkit::Image img = preview_frame(f);
    EXPECT_EQ(img.count(white, W / 2 - 1, H / 2 - 1, W / 2 + 1, H / 2 + 1), 9) << "frame " << f;
    EXPECT_EQ(all(img, white), 9) << "frame " << f;
    EXPECT_EQ(img.at(0, 0), black) << "the crop covers the whole window, from outside its corner";
    EXPECT_EQ(img.at(W - 1, H - 1), black);
  }
  // The main panel's frame changes go to the preview while it is open.
  capture([] { go_to_frame(4); });
  EXPECT_EQ(read_image().count(white, W / 2 - 1, H / 2 - 1, W / 2 + 1, H / 2 + 1), 9);

  // Frames the crops do not hold draw no picture.
  for (int f : {0, 6, 7, INT_MIN, INT_MAX}) {
    testkit::Image img = preview_frame(f);
    EXPECT_EQ(all(img, white), 0) << f;
    EXPECT_EQ(img.at(W / 2, H / 2), RGB({0, 0, 255})) << f;
  }
  // The crops keep their range when the panel's changes.
  kiv_set_int(preview_panel, "min", 3);
  EXPECT_EQ(all(preview_frame(1), white), 9);

  // With the marks on, the current point's key glyph sits on the dot.
  kiv_set_int(preview_panel, "Preview track points", 1);
  EXPECT_GT(preview_frame(2).count(current_colour, W / 2 - 4, H / 2 - 4, W / 2 + 4, H / 2 + 4), 0);

  // Close frees the crops and shows the main panel's frame again.
  fire(preview_panel, "close");
  EXPECT_FALSE(open(preview_panel));
  EXPECT_EQ(preview_crop_count(), 0);
  testkit::Image img = draw_image();
  float dot[2] = {float(dot_x(4)), float(dot_y(4))};
  int at[2];
  view2_raster_to_window(image_view, dot, at);
  // Frame 4's dot where the view puts it, under the current point's key glyph.
  const int x0 = at[0] - 1, y0 = at[1] - 1, x1 = at[0] + 1, y1 = at[1] + 1;
  EXPECT_EQ(img.count(white, x0, y0, x1, y1) + img.count(current_colour, x0, y0, x1, y1), 9);
  EXPECT_GT(img.count(white, x0, y0, x1, y1), 0);
}

TEST_F(Preview, FieldsSpeedsAndRanges) {
  start_with({{"dot", dot_keys()}, {"short", {{2, 50, 50, 0}, {4, 60, 50, 0}}}});
  fire(main_panel, "Preview");
  ASSERT_TRUE(open(preview_panel));
  EXPECT_EQ(text(preview_panel, "min"), "1");
  EXPECT_EQ(text(preview_panel, "max"), "5");
  EXPECT_EQ(text(preview_panel, "step"), "1");
  EXPECT_EQ(text(preview_panel, "fps"), "24");
  EXPECT_EQ(text(preview_panel, "frame"), "1");
  EXPECT_EQ(kiv_get_int(preview_panel, "Preview track points"), 1);
  EXPECT_EQ(kiv_get_int(preview_panel, "Preview steady points"), 0);
  EXPECT_EQ(kiv_is_active(preview_panel, "stop"), 0);

  // Speeds step through the table and are kept in the track data.
  struct Step {
    const char *button, *fps;
  } steps[] = {{"fps_up", "36"}, {"fps_up", "72"}, {"fps_up", "72"}, {"fps_down", "36"}};
  for (const Step &s : steps) {
    fire(preview_panel, s.button);
    EXPECT_EQ(text(preview_panel, "fps"), s.fps);
    EXPECT_EQ(MP_constant_read_int(preferences_path, "preview_speed"), std::stoi(s.fps));
  }
  kiv_set_string(preview_panel, "fps", "5");
  fire(preview_panel, "fps_down");
  EXPECT_EQ(text(preview_panel, "fps"), "5") << "not a step: left alone";

  // Single frames within the range.
  fire(preview_panel, "Down frame");
  EXPECT_EQ(text(preview_panel, "frame"), "1");
  fire(preview_panel, "Up frame");
  EXPECT_EQ(text(preview_panel, "frame"), "2");
  EXPECT_FLOAT_EQ(kiv_get_float(preview_panel, "Frame slider"), 0.25f);
  kiv_set_int(preview_panel, "frame", 5);
  fire(preview_panel, "Up frame");
  EXPECT_EQ(text(preview_panel, "frame"), "5");
  kiv_set_float(preview_panel, "Frame slider", 0.5f);
  fire(preview_panel, "Frame slider");
  EXPECT_EQ(text(preview_panel, "frame"), "3");

  // A step below 1 and a range running backwards are refused.
  kiv_set_int(preview_panel, "step", 0);
  EXPECT_TRUE(fire(preview_panel, "play").rang());
  EXPECT_FALSE(preview_playing());
  EXPECT_TRUE(fire(preview_panel, "Up frame").rang());
  kiv_set_int(preview_panel, "step", 1);
  kiv_set_int(preview_panel, "min", 4);
  kiv_set_int(preview_panel, "max", 2);
  EXPECT_TRUE(fire(preview_panel, "play").rang());
  EXPECT_FALSE(preview_playing());
  kiv_set_int(preview_panel, "min", 1);
  kiv_set_int(preview_panel, "max", 5);

  // The arrows wait while playing; the slider does not.
  fire(preview_panel, "play");
  EXPECT_TRUE(preview_playing());
  EXPECT_EQ(kiv_is_active(preview_panel, "stop"), 1);
  EXPECT_EQ(text(preview_panel, "frame"), "1");
  fire(preview_panel, "Up frame");
  EXPECT_EQ(text(preview_panel, "frame"), "1");
  kiv_set_float(preview_panel, "Frame slider", 1.0f);
  fire(preview_panel, "Frame slider");
  EXPECT_EQ(text(preview_panel, "frame"), "5");
  // Reopening the panel keeps the Stop of the playback that runs.
  fire(main_panel, "Preview");
  EXPECT_EQ(kiv_is_active(preview_panel, "stop"), 1);
  fire(preview_panel, "stop");
  EXPECT_EQ(kiv_is_active(preview_panel, "stop"), 0);

  // "Centered point" narrows the range to the point's keys; without a point it does nothing.
  fire(preview_panel, "Centered point");
  EXPECT_EQ(preview_crop_count(), 0);
  choose_point("short");
  fire(preview_panel, "Centered point");
  EXPECT_EQ(text(preview_panel, "min"), "2");
  EXPECT_EQ(text(preview_panel, "max"), "4");
  EXPECT_EQ(preview_crop_count(), 3);
  // Keys wholly outside the range leave nothing to read.
  kiv_set_int(preview_panel, "min", 1);
  kiv_set_int(preview_panel, "max", 1);
  EXPECT_TRUE(fire(preview_panel, "Centered point").rang());
  EXPECT_EQ(preview_crop_count(), 3) << "the crops made before stay";
}

TEST_F(Preview, PlaybackRunsOneChainOfTicks) {
  start_with({{"dot", dot_keys()}});
  choose_point("dot");
  open_preview();
  kiv_set_int(preview_panel, "fps", 72);
  for (int i = 0; i < 3; i++) fire(preview_panel, "play");
  EXPECT_TRUE(preview_playing());
  EXPECT_EQ(preview_ticks_pending(), 1) << "play while playing starts no second chain";
  EXPECT_EQ(most_ticks_pending(150), 1);
  EXPECT_GT(all(read_image(), current_colour), 0) << "the ticks draw the point's marks";

  // Stop: the pending tick ends the chain.
  fire(preview_panel, "stop");
  EXPECT_FALSE(preview_playing());
  EXPECT_TRUE(pump_until([] { return preview_ticks_pending() == 0; }));
  EXPECT_EQ(most_ticks_pending(60), 0);

  // Stop and Play again before the tick comes: still the one chain.
  fire(preview_panel, "play");
  fire(preview_panel, "stop");
  fire(preview_panel, "play");
  EXPECT_EQ(preview_ticks_pending(), 1);
  EXPECT_EQ(most_ticks_pending(100), 1);
  EXPECT_TRUE(preview_playing());

  // Close stops playback; no tick re-arms after it.
  fire(preview_panel, "close");
  EXPECT_FALSE(preview_playing());
  EXPECT_TRUE(pump_until([] { return preview_ticks_pending() == 0; }));
  EXPECT_EQ(most_ticks_pending(60), 0);
}

TEST_F(Preview, DeletingAPointEndsPlaybackFirst) {
  start_with({{"dot", dot_keys()}, {"other", {{1, 20, 80, 0}}}, {"third", {{1, 90, 20, 0}}}});
  open_preview();
  kiv_set_int(preview_panel, "fps", 72);

  // The Delete panel, whole point.
  choose_point("other");
  fire(preview_panel, "play");
  fire(main_panel, "Delete point");
  ASSERT_TRUE(open(delete_panel));
  fire(delete_panel, "Go");
  EXPECT_EQ(MP_path_find(track_head, "other"), nullptr);
  EXPECT_FALSE(preview_playing());
  EXPECT_EQ(kiv_is_active(preview_panel, "stop"), 0);
  EXPECT_TRUE(pump_until([] { return preview_ticks_pending() == 0; }));

  // DEL in the image window, at the corner of the point's correlation window.
  fire(preview_panel, "play");
  EXPECT_TRUE(preview_playing());
  const int gx = int(95 * image_view->zoom + image_view->offset[0]);
  const int gy = image_view->height - 1 - int(25 * VIEW2_VZOOM(image_view) + image_view->offset[1]);
  capture([&] { image_keyboard_cb(image_view, 127, gx, gy); });
  EXPECT_EQ(MP_path_find(track_head, "third"), nullptr);
  EXPECT_FALSE(preview_playing());
  EXPECT_TRUE(pump_until([] { return preview_ticks_pending() == 0; }));
}

}  // namespace
