// The image window's display: the frame over the background grid, one channel as grey, the
// transparency pass and the re-centring on the current point.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "brannow_actions.h"
#include "brannow_correlate_panel.h"
#include "brannow_gui_test_util.h"
#include "brannow_image_window.h"
#include "brannow_main_panel.h"
#include "view2.h"

namespace {

using brannowtest::frame_colour;

class ImageWindow : public brannowtest::Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    sequence("shot.", 1, 3, 1);
    track_file("t.mp", {{"a", {{1, 30, 20, 0}, {3, 10, 8, 0}}}});
    start({"t.mp", "-source", "shot.", "-a", "1", "-z", "3"});
    ASSERT_NE(image_view, nullptr);
  }
};

TEST_F(ImageWindow, TheFrameOverTheBackgroundGrid) {
  testkit::Image img = draw_image();
  ASSERT_EQ(img.width, 40);
  // Below the key mark of point a at (30, 20) the frame fills the window.
  EXPECT_EQ(img.count(frame_colour(1), 0, 0, 39, 15), 40 * 16);
  // Panned by hand: the image moves, the grid shows where it no longer is.
  image_view->offset[0] = 10;
  image_view->offset[1] = 5;
  img = draw_image();
  EXPECT_EQ(img.count(frame_colour(1), 10, 5, 39, 20), 30 * 16);
  EXPECT_EQ(img.count(frame_colour(1), 0, 0, 9, 29), 0);
  EXPECT_EQ(img.count(frame_colour(1), 10, 0, 39, 4), 0);
  capture([] { go_to_frame(2); });
  EXPECT_EQ(draw_image().at(20, 20), frame_colour(2));
}

TEST_F(ImageWindow, OneChannelAsGreyWhileTheCorrelationPanelShowsIt) {
  fire(main_panel, "Correlate");
  testkit::RGB c = frame_colour(1);
  struct Case {
    int choice;
    testkit::RGB shown;
  } cases[] = {{0, c}, {1, testkit::grey(c.b)}, {2, testkit::grey(c.g)}, {3, testkit::grey(c.r)}};
  for (const Case &k : cases) {
    set(correlate_panel, "Channels", k.choice);
    EXPECT_EQ(draw_image().at(20, 15), k.shown) << k.choice;
  }
  fire(correlate_panel, "Close");
  EXPECT_EQ(draw_image().at(20, 15), c) << "a closed panel shows no channel";
}

TEST_F(ImageWindow, TheTransparencyPassLeavesNoBlendingBehind) {
  for (float t : {0.0f, 0.5f, 1.0f}) {
    kiv_set_float(main_panel, "transparency", t);
    testkit::Image img = draw_image();
    testkit::RGB c = frame_colour(1), got = img.at(20, 15);
    // The image blended over itself is the image again.
    EXPECT_NEAR(got.r, c.r, 1) << t;
    EXPECT_NEAR(got.g, c.g, 1) << t;
    EXPECT_NEAR(got.b, c.b, 1) << t;
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << t;
  }
}

TEST_F(ImageWindow, CentringFollowsThePointUntilTheUserPans) {
  choose_point("a");
  set(main_panel, "Center", 1);
  draw_image();
  // Point (30, 20) at the centre (20, 15) of the 40 x 30 window.
  EXPECT_EQ(image_view->offset[0], -10);
  EXPECT_EQ(image_view->offset[1], -5);
  image_view->offset[0] = image_view->offset[1] = 0;
  draw_image();
  EXPECT_EQ(image_view->offset[0], 0) << "a pan by hand holds";
  capture([] { go_to_frame(3); });  // the point is at (10, 8) there
  draw_image();
  EXPECT_EQ(image_view->offset[0], 10);
  EXPECT_EQ(image_view->offset[1], 7);
  image_view->offset[0] = 0;
  dirty_count++;  // an edit of the track data centres again
  draw_image();
  EXPECT_EQ(image_view->offset[0], 10);
  point_dragging = 1;
  image_view->offset[0] = 0;
  dirty_count++;
  draw_image();
  EXPECT_EQ(image_view->offset[0], 0) << "not while a point is dragged";
  EXPECT_EQ(point_dragging, 0);
}

}  // namespace
