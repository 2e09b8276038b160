// The image window's overlays read back from the window: point glyphs at their raster
// positions in the current and other colours, the padlock, the correlation window and search
// area, paths with key diamonds, the 3D projections and models, the sub-viewport outline, and
// how the channel display and the transparency pass treat them.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "brannow_actions.h"
#include "brannow_correlate_panel.h"
#include "brannow_glyphs.h"
#include "brannow_gui_test_util.h"
#include "brannow_main_panel.h"
#include "brannow_overlays.h"
#include "obj.h"
#include "view2.h"

namespace {

using brannowtest::frame_colour;
using testkit::RGB;

constexpr int B = INVALID_BEFORE, A = INVALID_AFTER, R = REFERENCE_KEY;
// The default point colours of a new track file.
const RGB current_colour = {0, 255, 0}, other_colour = {192, 0, 0};

// The glyph drawn with its raster position at window pixel (x, y): every set pixel of its box
// in colour, every other one not.
testing::AssertionResult glyph_at(const testkit::Image &img, glyph_id id, int x, int y, RGB colour) {
  const overlay_glyph &g = overlay_glyph_of(id);
  for (int j = 0; j < g.height; j++)
    for (int i = 0; i < g.width; i++) {
      const int px = x - g.xorig + i, py = y - g.yorig + j;
      const bool set = glyph_pixel(g, i, j) != 0, shown = img.at(px, py) == colour;
      if (set != shown)
        return testing::AssertionFailure() << "glyph " << id << " at " << x << "," << y << ": pixel " << px << ","
                                           << py << " is " << img.at(px, py) << (set ? ", wanted " : ", unwanted ")
                                           << colour;
    }
  return testing::AssertionSuccess();
}

int set_pixels(glyph_id id) {
  const overlay_glyph &g = overlay_glyph_of(id);
  int n = 0;
  for (int j = 0; j < g.height; j++)
    for (int i = 0; i < g.width; i++) n += glyph_pixel(g, i, j);
  return n;
}

class Overlays : public brannowtest::Tracker {
 protected:
  // Frames 1..3 of 120 x 90 pixels: the window shows raster pixel (x, y) at window pixel (x, y).
  void start_with(const std::vector<std::pair<std::string, std::vector<brannowtest::Key>>> &points) {
    sequence("shot.", 1, 3, 1, 120, 90);
    track_file("t.mp", points);
    start({"t.mp", "-source", "shot.", "-a", "1", "-z", "3"});
    ASSERT_NE(image_view, nullptr);
    ASSERT_EQ(image_view->width, 120);
    capture([] { go_to_frame(2); });
  }
  // The current point's correlation window -10..10, its edges clear of the point's glyph.
  static void wide_window() {
    for (const char *c : {"x0", "y0"}) MP_constant_write(current_point, c, -10);
    for (const char *c : {"x1", "y1"}) MP_constant_write(current_point, c, 10);
  }
};

TEST_F(Overlays, PointGlyphsInTheCurrentAndOtherColours) {
  start_with({{"a", {{2, 30, 30, R}}},
              {"b", {{2, 80, 30, R}}},
              {"c", {{1, 30, 65, 0}, {3, 30, 65, 0}}},
              {"d", {{1, 80, 65, A}, {3, 80, 65, B}}}});
  choose_point("a");
  testkit::Image img = draw_image();
  // A key here: the circled plus; the padlock below and right of it only for the current point.
  EXPECT_TRUE(glyph_at(img, GLYPH_KEYFRAME, 30, 30, current_colour));
  EXPECT_TRUE(glyph_at(img, GLYPH_LOCK, 30, 30, current_colour));
  EXPECT_EQ(img.count(current_colour, 35, 15, 45, 15), 11) << "the padlock's body at the bottom, a full bar";
  EXPECT_TRUE(glyph_at(img, GLYPH_KEYFRAME, 80, 30, other_colour));
  EXPECT_EQ(img.count(other_colour, 85, 10, 100, 28), 0) << "no padlock for another point's reference key";
  // Valid between its keys: the plus.
  EXPECT_TRUE(glyph_at(img, GLYPH_PLUS, 30, 65, other_colour));
  // Invalid here and not current: nothing, unless invalid paths are shown.
  EXPECT_EQ(img.count(other_colour, 70, 55, 90, 75), 0);
  set(main_panel, "Show invalid paths", 1);
  img = draw_image();
  EXPECT_TRUE(glyph_at(img, GLYPH_CROSS, 80, 65, other_colour));
  set(main_panel, "Show invalid paths", 0);
  choose_point("d");
  img = draw_image();
  EXPECT_TRUE(glyph_at(img, GLYPH_CROSS, 80, 65, current_colour)) << "the current point shows where it is invalid";
  EXPECT_TRUE(glyph_at(img, GLYPH_KEYFRAME, 30, 30, other_colour));
  EXPECT_EQ(img.count(other_colour, 35, 10, 50, 28), 0) << "a's padlock went with its being current";

  // The colours come from the preferences, low byte of each value.
  MP_constant_write(preferences_path, "other_red", 256 + 10);
  MP_constant_write(preferences_path, "other_grn", 20);
  MP_constant_write(preferences_path, "other_blu", 30);
  EXPECT_TRUE(glyph_at(draw_image(), GLYPH_KEYFRAME, 80, 30, RGB{10, 20, 30}));
}

// Glyph rows are padded to 2 bytes whatever unpack settings the caller has made, and the
// caller's settings are left as they were.
TEST_F(Overlays, BitmapsIgnoreAndKeepTheCallersUnpackSettings) {
  start_with({});
  draw_image();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const GLenum names[] = {GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST, GL_UNPACK_ROW_LENGTH,
                          GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_ALIGNMENT};
  const GLint odd[] = {GL_TRUE, GL_TRUE, 40, 1, 3, 8};
  for (int k = 0; k < 6; k++) glPixelStorei(names[k], odd[k]);
  glColor3ub(10, 200, 30);
  glRasterPos2f(40, 40);
  const overlay_glyph &g = overlay_glyph_of(GLYPH_KEY_ICON);
  draw_bitmap(g.width, g.height, float(g.xorig), float(g.yorig), 0, 0, g.bits);
  for (int k = 0; k < 6; k++) {
    GLint v = -1;
    glGetIntegerv(names[k], &v);
    EXPECT_EQ(v, odd[k]) << k;
  }
  for (int k = 0; k < 6; k++) glPixelStorei(names[k], k == 5 ? 4 : 0);
  EXPECT_TRUE(glyph_at(read_image(), GLYPH_KEY_ICON, 40, 40, RGB{10, 200, 30}));
}

TEST_F(Overlays, CorrelationWindowAndSearchAreaWhileThePanelIsShown) {
  start_with({{"a", {{2, 60, 45, 0}}}});
  choose_point("a");
  EXPECT_EQ(draw_image().count(current_colour, 0, 0, 119, 89), set_pixels(GLYPH_KEYFRAME)) << "the circled plus alone";
  wide_window();
  fire(main_panel, "Correlate");
  kiv_set_int(correlate_panel, "Search area X", 10);
  kiv_set_int(correlate_panel, "Search area Y", 20);
  testkit::Image img = draw_image();
  // The window from (50, 35) to (70, 55): each edge within a pixel of its line.
  EXPECT_GE(img.count(current_colour, 49, 40, 50, 50), 11);
  EXPECT_GE(img.count(current_colour, 69, 40, 70, 50), 11);
  EXPECT_GE(img.count(current_colour, 55, 34, 65, 35), 11);
  EXPECT_GE(img.count(current_colour, 55, 54, 65, 55), 11);
  EXPECT_EQ(img.count(current_colour, 30, 5, 45, 85), 0) << "no search area";
  set(correlate_panel, "Search area show", 1);
  img = draw_image();
  // The search area from (40, 15) to (80, 75).
  EXPECT_GE(img.count(current_colour, 39, 30, 40, 60), 31);
  EXPECT_GE(img.count(current_colour, 79, 30, 80, 60), 31);
  EXPECT_GE(img.count(current_colour, 50, 14, 70, 15), 21);
  fire(correlate_panel, "Close");
  EXPECT_EQ(draw_image().count(current_colour, 30, 5, 45, 85), 0);
}

TEST_F(Overlays, ChannelsAndTransparencyLeaveTheOverlaysTheirColours) {
  start_with({{"a", {{2, 60, 45, 0}}}});
  choose_point("a");
  wide_window();
  fire(main_panel, "Correlate");
  set(correlate_panel, "Channels", 2);  // green as grey
  testkit::Image img = draw_image();
  EXPECT_EQ(img.at(10, 10), testkit::grey(frame_colour(2).g));
  EXPECT_TRUE(glyph_at(img, GLYPH_KEYFRAME, 60, 45, current_colour));
  set(correlate_panel, "Channels", 0);
  kiv_set_float(main_panel, "transparency", 0);
  EXPECT_TRUE(glyph_at(draw_image(), GLYPH_KEYFRAME, 60, 45, current_colour));
  kiv_set_float(main_panel, "transparency", 1);
  img = draw_image();
  EXPECT_EQ(img.at(60, 45), frame_colour(2)) << "the image laid over the overlays hides them";
  EXPECT_EQ(img.count(frame_colour(2), 50, 35, 70, 55), 21 * 21);
}

TEST_F(Overlays, PathsWithTheirKeyDiamonds) {
  start_with({{"a", {{1, 20, 70, 0}, {3, 100, 70, 0}}}, {"b", {{1, 20, 20, 0}, {3, 100, 20, 0}}},
              {"single", {{2, 60, 85, 0}}}});
  choose_point("a");
  testkit::Image img = draw_image();
  EXPECT_EQ(img.count(current_colour, 25, 60, 45, 80), 0) << "no path drawn yet";
  set(main_panel, "Show whole path", 1);
  img = draw_image();
  // The current point's path: a horizontal line at y = 70 from its first key to its last.
  EXPECT_GE(img.count(current_colour, 25, 69, 45, 71), 21);
  EXPECT_GE(img.count(current_colour, 80, 69, 99, 71), 20);
  EXPECT_EQ(img.count(current_colour, 103, 60, 119, 80), 0) << "nothing after the last key";
  EXPECT_EQ(img.count(other_colour, 25, 15, 45, 25), 0) << "other paths only with All paths";
  set(main_panel, "All points", 1);
  img = draw_image();
  // Diamonds stand above and below the line at both keys.
  for (int x : {20, 100}) {
    EXPECT_EQ(img.at(x, 72), current_colour) << x;
    EXPECT_EQ(img.at(x, 68), current_colour) << x;
    EXPECT_NE(img.at(x, 73), current_colour) << x;
  }
  set(main_panel, "All paths", 1);
  img = draw_image();
  EXPECT_GE(img.count(other_colour, 25, 19, 45, 21), 21);
  EXPECT_EQ(img.at(100, 22), other_colour);
  // A single key draws its marks and no segment.
  EXPECT_EQ(img.count(other_colour, 40, 80, 55, 89), 0);
  EXPECT_EQ(img.count(other_colour, 66, 80, 80, 89), 0);
}

// The 3D panel and the object panel stand in by their check boxes.
class Overlays3D : public Overlays {
 protected:
  void SetUp() override {
    Overlays::SetUp();
    start_with({{"cam", {{2, 10, 10, 0}}}, {"obj", {{2, 110, 10, 0}}}});
    MP_path *cam = MP_path_find(track_head, "cam"), *obj = MP_path_find(track_head, "obj");
    // Straight ahead of the camera, and 20 to the right of the object's origin.
    MP_constant_write(cam, "z position", -100);
    MP_constant_write(obj, "x position", 20);
    MP_constant_write(obj, "object", 1);
    int k = MP_insert_key(camera_path, 2);
    MP_value_write(camera_path, k, "fov", 90);
    MP_constant_write(camera_path, "order", 3);
    k = MP_insert_key(object_path, 2);
    MP_value_write(object_path, k, "tz", -100);
    track3_panel = panel("Check_box;Show camera tracking;Show camera tracking;10;40\n"
                         "Check_box;Show obj;Show obj file;10;10\n",
                         200, 70, "brannow_track3");
    object_panel = panel("Check_box;Show object tracking;Show object tracking;10;40\n"
                         "Check_box;Show obj;Show obj file;10;10\n",
                         200, 70, "brannow_object");
  }
  // A square of side 40 around the axis, 100 ahead of the camera (or the object's origin).
  static OBJ_mesh *square(const char *file, float z) {
    std::ofstream(file) << "v -20 -20 " << z << "\nv 20 -20 " << z << "\nv 20 20 " << z << "\nv -20 20 " << z
                        << "\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";
    return OBJ_read(file, 0);
  }
};

// The centre of the 120 x 90 image is window pixel (59.5, 44.5); the object point lands 20 / 100
// of the half-width right of it, at 71.4.
TEST_F(Overlays3D, PointsProjectedThroughTheCameraAndTheObject) {
  const int cross_pixels = set_pixels(GLYPH_CROSS);
  EXPECT_EQ(draw_image().count(other_colour, 54, 39, 65, 50), 0);
  kiv_set_int(track3_panel, "Show camera tracking", 1);
  testkit::Image img = draw_image();
  EXPECT_EQ(img.count(other_colour, 54, 39, 65, 50), cross_pixels) << "the background point";
  EXPECT_EQ(img.count(other_colour, 66, 39, 77, 50), 0) << "object points are not the camera's";
  kiv_set_int(track3_panel, "Show camera tracking", 0);
  kiv_set_int(object_panel, "Show object tracking", 1);
  img = draw_image();
  EXPECT_EQ(img.count(other_colour, 54, 39, 65, 50), 0);
  EXPECT_EQ(img.count(other_colour, 66, 39, 77, 50), cross_pixels) << "the object point";
  choose_point("obj");
  EXPECT_EQ(draw_image().count(current_colour, 66, 39, 77, 50), cross_pixels);
}

TEST_F(Overlays3D, ModelsAsOutlinesAndTexturedWithoutLeavingTexturingOn) {
  scene_mesh = square("scene.obj", -100);
  object_mesh = square("object.obj", 0);
  ASSERT_NE(scene_mesh, nullptr);
  kiv_set_int(track3_panel, "Show obj", 1);
  testkit::Image img = draw_image();
  // The square spans 0.2 of the half-width either side of the centre: x 47.6 to 71.4.
  EXPECT_GE(img.count(other_colour, 46, 40, 49, 50), 10) << "left edge";
  EXPECT_GE(img.count(other_colour, 70, 40, 73, 50), 10) << "right edge";
  EXPECT_EQ(img.at(59, 45), frame_colour(2)) << "an outline, not filled";
  kiv_set_int(track3_panel, "Show obj", 0);
  kiv_set_int(object_panel, "Show obj", 1);
  img = draw_image();
  EXPECT_GE(img.count(current_colour, 46, 40, 49, 50), 10) << "the object model in the current colour";
  texture_loaded = 1;
  draw_image();
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  kiv_set_int(object_panel, "Show obj", 0);
  img = draw_image();
  EXPECT_EQ(img.at(30, 30), frame_colour(2));
  EXPECT_TRUE(glyph_at(img, GLYPH_KEYFRAME, 10, 10, other_colour)) << "later marks are not modulated";
}

TEST_F(Overlays, TheSubviewportOutlineWhileItsPanelIsShown) {
  start_with({});
  subviewport_panel = panel("Text_input;Min X;0;10;70;60\nText_input;Min Y;0;10;50;60\n"
                            "Text_input;Max X;0;10;30;60\nText_input;Max Y;0;10;10;60\n",
                            200, 100, "brannow_subviewport");
  kiv_set_int(subviewport_panel, "Min X", 20);
  kiv_set_int(subviewport_panel, "Min Y", 10);
  kiv_set_int(subviewport_panel, "Max X", 100);
  kiv_set_int(subviewport_panel, "Max Y", 70);
  testkit::Image img = draw_image();
  EXPECT_GE(img.count(current_colour, 19, 15, 20, 65), 50);
  EXPECT_GE(img.count(current_colour, 25, 69, 95, 70), 70);
  EXPECT_EQ(img.count(current_colour, 30, 20, 90, 60), 0) << "an outline";
  kiv_close(subviewport_panel);
  EXPECT_EQ(draw_image().count(current_colour, 0, 0, 119, 89), 0);
}

}  // namespace
