// The smoothing, graphing, sub-viewport and contrast panels: smoothing and its undo through the
// panel, the curve windows and their boxes, key edits in them, the sub-viewport's region reads
// and the contrast table in the panel and the image.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brannow_camera.h"
#include "brannow_contrast.h"
#include "brannow_contrast_panel.h"
#include "brannow_graph_panel.h"
#include "brannow_gui_test_util.h"
#include "brannow_object.h"
#include "brannow_smooth.h"
#include "graph.h"
#include "graph_model.h"
#include "view2.h"

namespace {

using brannowtest::Key;
using brannowtest::Output;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::vector<float> values_of(const MP_path *p, const char *track) {
  std::vector<float> v;
  for (int i = 0; i < MP_num_points(p); i++) v.push_back(MP_value_read(p, i, track));
  return v;
}

// Keys of a computed path at the frames, one value each for the track.
void key_track(MP_path *path, const char *track, const std::vector<int> &frames, const std::vector<float> &values) {
  for (size_t i = 0; i < frames.size(); i++) {
    int k = MP_insert_key(path, frames[i]);
    MP_type_write(path, k, MP_PBLEND);
    MP_value_write(path, k, track, values[i]);
  }
}

class CurvePanels : public brannowtest::Tracker {
 protected:
  void TearDown() override {
    for (graph **g : {&camera_graph, &object_graph, &motion_graph}) {
      graph_destroy(*g);
      *g = nullptr;
    }
    camera_solved_hook = nullptr;
    object_solved_hook = nullptr;
    contrast_previous = {0.0f, 0.5f, 1.0f};
    Tracker::TearDown();
  }

  // Frames 1 .. 9 of 40 x 30 pixels and a track file with one point.
  void start_scene() {
    sequence("shot.", 1, 9, 1);
    track_file("t.mp", {{"p1", {{1, 10, 10, 0}, {9, 20, 20, 0}}}});
    start({"t.mp", "-source", "shot.", "-a", "1", "-z", "9"});
    ASSERT_NE(image_view, nullptr);
    ASSERT_NE(motion_path, nullptr);
  }

  void open_smoothing() {
    fire(main_panel, "Graph");
    ASSERT_TRUE(open(graph_panel));
    fire(graph_panel, "Smooth");
    ASSERT_TRUE(open(smooth_panel));
  }

  // The panel drawn with its display hook and read back, rows bottom first.
  testkit::Image draw_panel(kiv_panel *p) {
    testkit::Image image;
    image.width = p->width;
    image.height = p->height;
    image.rgb.resize(3 * size_t(p->width) * size_t(p->height));
    glutSetWindow(p->win);
    kiv_draw(p);
    if (p->display_func) p->display_func(p);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, p->width, p->height, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
    return image;
  }

  // A middle-button press at a data point of the window, a move by (dx, dy) window pixels
  // and the release, through the window's own callbacks.
  void middle_drag(graph *g, double time, double value, int dx, int dy) {
    glutSetWindow(g->win);
    graph_view v = graph_current_view(g);
    int x = int(graph_px(v, time) + 0.5), py = int(graph_py(v, value) + 0.5);
    graph_mouse_cb(GLUT_MIDDLE_BUTTON, GLUT_DOWN, x, g->height - 1 - py);
    graph_motion_cb(x + dx, g->height - 1 - (py + dy));
    graph_mouse_cb(GLUT_MIDDLE_BUTTON, GLUT_UP, x + dx, g->height - 1 - (py + dy));
  }
};

TEST_F(CurvePanels, SmoothingThroughThePanelAndItsExactUndo) {
  start_scene();
  const std::vector<int> frames = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<float> scale_x = {1.0f, 1.3f, 0.9f, 1.21f, 1.05f, 0.77f, 1.4f, 1.1f, 0.93f};
  const std::vector<float> translate_x = {3, 1, 4, 1, 5, 9, 2, 6, 5};
  key_track(motion_path, "scale_x", frames, scale_x);
  key_track(motion_path, "translate_x", frames, translate_x);
  open_smoothing();
  EXPECT_EQ(kiv_get_int(smooth_panel, "path"), SMOOTH_CAMERA);
  EXPECT_EQ(kiv_get_int(smooth_panel, "track"), 6);
  EXPECT_FALSE(kiv_is_active(smooth_panel, "Undo"));

  // "2D tracking" offers the motion path's tracks, "Translate X" first chosen.
  set(smooth_panel, "path", SMOOTH_MOTION);
  EXPECT_EQ(text(smooth_panel, "track"), "Scale Y|Scale X|Scale|Rotation|Translate Y|Translate X");
  EXPECT_EQ(kiv_get_int(smooth_panel, "track"), 5);

  // "Scale X" with one point: every key takes the mean; the other tracks stay.
  kiv_set_int(smooth_panel, "track", 1);
  kiv_set_string(smooth_panel, "Number of points", "1");
  const int dirty = dirty_count;
  Output o = fire(smooth_panel, "Do it");
  EXPECT_TRUE(contains(o.out, "saving undo data\n")) << o.out;
  float mean = 0;
  for (float v : scale_x) mean += v;
  mean /= float(scale_x.size());
  for (float v : values_of(motion_path, "scale_x")) EXPECT_NEAR(v, mean, 1e-5f);
  EXPECT_EQ(values_of(motion_path, "translate_x"), translate_x);
  EXPECT_EQ(dirty_count, dirty + 1);
  EXPECT_TRUE(kiv_is_active(smooth_panel, "Undo"));

  // Undo puts back the very values, once, and counts no change.
  fire(smooth_panel, "Undo");
  EXPECT_EQ(values_of(motion_path, "scale_x"), scale_x);
  EXPECT_EQ(dirty_count, dirty + 1);
  EXPECT_FALSE(kiv_is_active(smooth_panel, "Undo"));

  // Several points on "Translate X", then reopening the panel drops the undo.
  kiv_set_int(smooth_panel, "track", 5);
  kiv_set_string(smooth_panel, "Number of points", "4");
  fire(smooth_panel, "Do it");
  EXPECT_NE(values_of(motion_path, "translate_x"), translate_x);
  EXPECT_TRUE(kiv_is_active(smooth_panel, "Undo"));
  fire(smooth_panel, "Close");
  EXPECT_FALSE(open(smooth_panel));
  fire(graph_panel, "Smooth");
  EXPECT_TRUE(open(smooth_panel));
  EXPECT_FALSE(kiv_is_active(smooth_panel, "Undo"));
  EXPECT_FALSE(smooth_can_undo());
}

// What cannot be smoothed changes nothing and says why in the error dialog; "Undo" stays as it
// was, off before any smoothing, on with the last smoothing's values after one.
TEST_F(CurvePanels, SmoothingGuards) {
  start_scene();
  open_smoothing();
  ASSERT_EQ(MP_num_points(camera_path), 0);
  const int dirty = dirty_count;
  Output o = fire(smooth_panel, "Do it");
  const std::string no_keys = "cannot smooth cx of camera: fewer than two keys";
  EXPECT_EQ(o.err, no_keys + "\n");
  EXPECT_EQ(dialog_message(main_panel), no_keys);
  EXPECT_EQ(dirty_count, dirty);
  EXPECT_FALSE(kiv_is_active(smooth_panel, "Undo"));
  fire(main_panel->dialog, "Ok");

  // After a smoothing, one that cannot be leaves its undo alone.
  key_track(camera_path, "cx", {1, 5}, {2, 4});
  kiv_set_string(smooth_panel, "Number of points", "1");
  fire(smooth_panel, "Do it");
  ASSERT_EQ(values_of(camera_path, "cx"), (std::vector<float>{3, 3}));
  ASSERT_TRUE(kiv_is_active(smooth_panel, "Undo"));
  key_track(motion_path, "translate_x", {4}, {7.5f});
  set(smooth_panel, "path", SMOOTH_MOTION);
  o = fire(smooth_panel, "Do it");
  EXPECT_EQ(dialog_message(main_panel), "cannot smooth translate_x of motion: fewer than two keys");
  EXPECT_EQ(values_of(motion_path, "translate_x"), std::vector<float>{7.5f});
  EXPECT_TRUE(kiv_is_active(smooth_panel, "Undo"));
  // A missing path: the dialog alone.
  MP_path *object = object_path;
  object_path = nullptr;
  set(smooth_panel, "path", SMOOTH_OBJECT);
  o = fire(smooth_panel, "Do it");
  object_path = object;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(dialog_message(main_panel), "Path does not exist");
  EXPECT_TRUE(kiv_is_active(smooth_panel, "Undo"));
  fire(smooth_panel, "Undo");
  EXPECT_EQ(values_of(camera_path, "cx"), (std::vector<float>{2, 4})) << "the smoothing before them undone";
  EXPECT_EQ(dirty_count, dirty + 1);
}

TEST_F(CurvePanels, PanelsThatShowTrackDataWaitForThemTheContrastPanelDoesNot) {
  start_scene();
  MP_path *motion = motion_path;
  motion_path = nullptr;
  fire(main_panel, "Graph");
  fire(main_panel, "Subviewport");
  fire(main_panel, "Contrast");
  motion_path = motion;
  EXPECT_EQ(graph_panel, nullptr);
  EXPECT_EQ(subviewport_panel, nullptr);
  EXPECT_TRUE(open(contrast_panel));
  fire(main_panel, "Graph");
  ASSERT_TRUE(open(graph_panel));
  fire(graph_panel, "Smooth");
  EXPECT_TRUE(open(smooth_panel));
  // The solvers redraw the curve windows after each solve.
  EXPECT_EQ(camera_solved_hook, &redraw_camera_graph);
  EXPECT_EQ(object_solved_hook, &redraw_object_graph);
}

TEST_F(CurvePanels, BoxesFillShowAndHideTheirCurveWindows) {
  start_scene();
  fire(main_panel, "Graph");
  ASSERT_TRUE(open(graph_panel));

  struct Case {
    const char *box;
    graph **window;
    MP_path **path;
    const char *track;
    uint32_t colour;
  } cases[] = {
      {"Cam X position", &camera_graph, &camera_path, "cx", 0xff0000ffu},
      {"Field of view", &camera_graph, &camera_path, "fov", 0xffffffffu},
      {"Obj Z rotation", &object_graph, &object_path, "rz", 0xffff6464u},
      {"Obj error", &object_graph, &object_path, "error", 0xff646464u},
      {"Scale X", &motion_graph, &motion_path, "scale_x", 0xff8080ffu},
      {"Scale Y", &motion_graph, &motion_path, "scale_y", 0xff80ff80u},
      {"APE", &motion_graph, &motion_path, "APE", 0xff646464u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.box);
    set(graph_panel, c.box, 1);
    graph *g = *c.window;
    ASSERT_NE(g, nullptr);
    EXPECT_GT(g->win, 0);
    EXPECT_EQ(g->paths[g->count - 1], *c.path);
    EXPECT_STREQ(g->tracks[g->count - 1], c.track);
    EXPECT_EQ(g->colours[g->count - 1], c.colour);
    EXPECT_EQ(g->key_editing, 1);
    EXPECT_EQ(g->lock, 1);
  }
  EXPECT_STREQ(camera_graph->title, "Camera");
  EXPECT_STREQ(object_graph->title, "Object");
  EXPECT_STREQ(motion_graph->title, "2D position");

  // The last camera box off hides the window; the next box shows the same window again.
  graph *camera = camera_graph;
  set(graph_panel, "Cam X position", 0);
  EXPECT_GT(camera->win, 0);
  set(graph_panel, "Field of view", 0);
  EXPECT_LT(camera->win, 0);
  EXPECT_EQ(camera->count, 0);
  set(graph_panel, "Cam Z rotation", 1);
  EXPECT_EQ(camera_graph, camera);
  EXPECT_GT(camera->win, 0);
  EXPECT_EQ(camera->count, 1);

  // The window manager's close of "2D position" turns every 2D box off; the others stay.
  set(graph_panel, "Translate X", 1);
  ASSERT_EQ(motion_graph->count, 4);
  send_wm_delete(motion_graph->win);
  ASSERT_TRUE(pump_until([] { return motion_graph->win < 0; }));
  EXPECT_EQ(motion_graph->count, 0);
  for (const char *box : {"Translate X", "Translate Y", "Rotate", "Scale", "Scale X", "Scale Y", "APE"})
    EXPECT_EQ(kiv_get_int(graph_panel, box), 0) << box;
  EXPECT_EQ(kiv_get_int(graph_panel, "Cam Z rotation"), 1);
  EXPECT_EQ(kiv_get_int(graph_panel, "Obj error"), 1);
  EXPECT_GT(camera_graph->win, 0);
  EXPECT_GT(object_graph->win, 0);
  set(graph_panel, "Rotate", 1);
  EXPECT_GT(motion_graph->win, 0);

  // Close closes the panel only.
  fire(graph_panel, "Close");
  EXPECT_FALSE(open(graph_panel));
  EXPECT_GT(camera_graph->win, 0);
}

TEST_F(CurvePanels, KeyEditsInACurveWindowCountAsChangesAndRefreshThePanels) {
  start_scene();
  key_track(camera_path, "cx", {1, 5, 9}, {0, 10, 0});
  fire(main_panel, "Graph");
  set(graph_panel, "Cam X position", 1);
  ASSERT_NE(camera_graph, nullptr);
  graph *g = camera_graph;
  ASSERT_TRUE(pump_until([&] { return g->width > 100 && g->height > 100; }));
  graph_draw(g);

  // A drag of the middle key moves its value, never its time, and counts once on release.
  int dirty = dirty_count;
  middle_drag(g, 5, 10, 30, -40);
  ASSERT_EQ(MP_num_points(camera_path), 3);
  EXPECT_EQ(MP_value_read(camera_path, 1, "t"), 5.0f);
  EXPECT_LT(MP_value_read(camera_path, 1, "cx"), 10.0f);
  EXPECT_EQ(dirty_count, dirty + 1);
  // The release refreshed the panels: the marker stands at the current frame.
  EXPECT_EQ(g->marker_on, 1);
  EXPECT_EQ(g->marker_time, float(current_frame()));

  // A pan changes nothing and counts nothing.
  const std::vector<float> before = values_of(camera_path, "cx");
  middle_drag(g, 3, 0, 10, 0);
  EXPECT_EQ(values_of(camera_path, "cx"), before);
  EXPECT_EQ(dirty_count, dirty + 1);

  // An inserted key counts.
  glutSetWindow(g->win);
  graph_view v = graph_current_view(g);
  capture([&] { graph_insert_key(g, float(graph_px(v, 7)), float(graph_py(v, 2))); });
  EXPECT_EQ(MP_num_points(camera_path), 4);
  EXPECT_EQ(dirty_count, dirty + 2);
}

TEST_F(CurvePanels, RereadLetsTheCurveWindowsAndTheSmoothingUndoGo) {
  start_scene();
  key_track(motion_path, "translate_x", {1, 5, 9}, {0, 4, 2});
  open_smoothing();
  set(graph_panel, "Translate X", 1);
  set(graph_panel, "Cam Y position", 1);
  set(smooth_panel, "path", SMOOTH_MOTION);
  fire(smooth_panel, "Do it");
  ASSERT_TRUE(kiv_is_active(smooth_panel, "Undo"));

  fire(main_panel, "Reread");
  EXPECT_FALSE(smooth_can_undo());
  EXPECT_FALSE(kiv_is_active(smooth_panel, "Undo"));
  for (graph *g : {camera_graph, motion_graph}) {
    EXPECT_EQ(g->count, 0);
    EXPECT_LT(g->win, 0);
  }
  EXPECT_EQ(kiv_get_int(graph_panel, "Translate X"), 0);
  EXPECT_EQ(kiv_get_int(graph_panel, "Cam Y position"), 0);
  // The boxes work on the new data.
  set(graph_panel, "Translate X", 1);
  EXPECT_EQ(motion_graph->paths[0], motion_path);
  EXPECT_GT(motion_graph->win, 0);
}

TEST_F(CurvePanels, SubviewportAcceptReadsFramesAsTheRegion) {
  start_scene();
  fire(main_panel, "Subviewport");
  ASSERT_TRUE(open(subviewport_panel));
  EXPECT_EQ(text(subviewport_panel, "Min X"), "0");
  EXPECT_EQ(text(subviewport_panel, "Max X"), "39");
  EXPECT_EQ(text(subviewport_panel, "Max Y"), "29");

  // Corners typed the wrong way round and past the image: in order, clamped, a sub-viewport.
  kiv_set_string(subviewport_panel, "Min X", "30");
  kiv_set_string(subviewport_panel, "Min Y", "25");
  kiv_set_string(subviewport_panel, "Max X", "5");
  kiv_set_string(subviewport_panel, "Max Y", "-3");
  Output o = fire(subviewport_panel, "Accept");
  EXPECT_FALSE(open(subviewport_panel));
  EXPECT_EQ(frame_info->viewport_set, 1);
  EXPECT_TRUE(contains(o.out, "reading shot.0001.rgb,   5   0   30  25\n")) << o.out;
  ASSERT_NE(current_image, nullptr);
  EXPECT_EQ(current_image->window_left, 5);
  EXPECT_EQ(current_image->window_bottom, 0);
  EXPECT_EQ(current_image->window_right, 30);
  EXPECT_EQ(current_image->window_top, 25);

  // Every frame is read so from now on.
  o = fire(main_panel, "Frame up");
  EXPECT_TRUE(contains(o.out, "reading shot.0002.rgb,   5   0   30  25\n")) << o.out;
  EXPECT_EQ(current_image->window_right, 30);

  // Reopened, the panel shows the rectangle in use; Full viewport and Accept read whole frames.
  fire(main_panel, "Subviewport");
  EXPECT_EQ(text(subviewport_panel, "Min X"), "5");
  EXPECT_EQ(text(subviewport_panel, "Max Y"), "25");
  fire(subviewport_panel, "Full viewport");
  EXPECT_EQ(text(subviewport_panel, "Max X"), "39");
  o = fire(subviewport_panel, "Accept");
  EXPECT_EQ(frame_info->viewport_set, 0);
  EXPECT_TRUE(contains(o.out, "reading shot.0002.rgb\n")) << o.out;
  EXPECT_EQ(current_image->width, 40);
  EXPECT_EQ(current_image->height, 30);

  // Cancel closes and keeps what is in use.
  fire(main_panel, "Subviewport");
  kiv_set_string(subviewport_panel, "Min X", "10");
  fire(subviewport_panel, "Cancel");
  EXPECT_FALSE(open(subviewport_panel));
  EXPECT_EQ(frame_info->viewport_set, 0);
}

TEST_F(CurvePanels, ContrastSlidersCoupleAndTheirTableReachesPanelAndImage) {
  start_scene();
  fire(main_panel, "Contrast");
  ASSERT_TRUE(shown(contrast_panel));
  EXPECT_EQ(kiv_get_float(contrast_panel, "Min"), 0.0f);
  EXPECT_EQ(kiv_get_float(contrast_panel, "Mid"), 0.5f);
  EXPECT_EQ(kiv_get_float(contrast_panel, "Max"), 1.0f);
  EXPECT_EQ(image_view->lut_on, 0);

  // Min to 0.2 carries Mid to 0.6; the table goes into all three lookup tables.
  kiv_set_float(contrast_panel, "Min", 0.2f);
  fire(contrast_panel, "Min");
  EXPECT_NEAR(kiv_get_float(contrast_panel, "Mid"), 0.6f, 1e-6f);
  uint8_t t[256];
  contrast_table({0.2f, kiv_get_float(contrast_panel, "Mid"), 1.0f}, t);
  EXPECT_EQ(image_view->lut_on, 1);
  for (int c = 0; c < 3; c++) EXPECT_EQ(std::memcmp(image_view->lut[c], t, 256), 0) << c;
  // The image is shown through it (with the panel out of its way).
  glutSetWindow(contrast_panel->win);
  glutPositionWindow(900, 500);
  ASSERT_TRUE(pump_until([] { return !image_view->hidden; })) << image_view->hidden;
  testkit::RGB f = brannowtest::frame_colour(1);
  testkit::Image img = draw_image();
  EXPECT_EQ(img.at(2, 2), (testkit::RGB{t[f.r], t[f.g], t[f.b]}));

  // Mid to 0.995 stops at 0.99 and lifts Max when it was lower.
  kiv_set_float(contrast_panel, "Max", 0.8f);
  fire(contrast_panel, "Max");
  kiv_set_float(contrast_panel, "Mid", 0.995f);
  fire(contrast_panel, "Mid");
  EXPECT_NEAR(kiv_get_float(contrast_panel, "Mid"), 0.99f, 1e-6f);
  EXPECT_NEAR(kiv_get_float(contrast_panel, "Max"), 1.0f, 1e-6f);

  // The panel draws its table: with Mid a quarter up the curve passes half height at a quarter
  // of the width, where the identity is at a quarter height.
  auto dark_rows_at = [&](int x) {
    testkit::Image p = draw_panel(contrast_panel);
    std::vector<int> rows;
    for (int y = 106; y <= 156; y++)
      if (p.at(x, y) == testkit::grey(30)) rows.push_back(y);
    return rows;
  };
  fire(contrast_panel, "Reset");
  for (int c = 0; c < 3; c++)
    for (int j = 0; j < 256; j++) ASSERT_EQ(image_view->lut[c][j], j) << c << " " << j;
  EXPECT_EQ(image_view->lut_on, 1);
  std::vector<int> identity = dark_rows_at(83);
  ASSERT_FALSE(identity.empty());
  EXPECT_NEAR(identity.front(), 117, 2);
  kiv_set_float(contrast_panel, "Mid", 0.25f);
  fire(contrast_panel, "Mid");
  EXPECT_EQ(image_view->lut[0][64], 128);
  std::vector<int> root = dark_rows_at(83);
  ASSERT_FALSE(root.empty());
  EXPECT_NEAR(root.front(), 130, 2);
  // The field and its axes.
  testkit::Image p = draw_panel(contrast_panel);
  EXPECT_EQ(p.at(50, 140), testkit::grey(90));
  EXPECT_EQ(p.at(150, 105), testkit::grey(90));

  fire(contrast_panel, "Close");
  EXPECT_FALSE(open(contrast_panel));
}

}  // namespace
