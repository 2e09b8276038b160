// The curve window on the X server of the test process: drawing checked at the pixels the view
// mapping gives, the mouse and keys through the window's callbacks, window-manager closes and
// the position file. Alt-clicks, which need real X events, are driven through the editor's
// end-to-end tests.
#include "graph.h"
#include "graph_model.h"
#include "graph_test_util.h"
#include "testkit_gui.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <X11/Xlib.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using graphtest::record_report;
using graphtest::reports;
using testkit::Image;
using testkit::RGB;
using testkit::grey;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const RGB white = {255, 255, 255}, black = {0, 0, 0}, yellow = {255, 255, 128};

class GraphGui : public testkit::Gui {
 protected:
  void TearDown() override {
    for (graph *g : made_) {
      g->key_func = nullptr;
      g->mouse_hook = nullptr;
      g->motion_hook = nullptr;
      g->keyboard_hook = g->special_hook = nullptr;
      graph_curve_clear(g);
      graph_extra_set(g, nullptr, nullptr);
      graph_hide(g);
    }
    made_.clear();
    Gui::TearDown();
  }

  // A curve window of w x h pixels at a screen position, through the position file.
  graph *make(const std::string &name, int w, int h, int x = 40, int y = 60) {
    kiv_position_write(name.c_str(), x, y, x + w - 1, y + h - 1);
    CaptureStdout();
    graph *g = graph_create(name.c_str());
    GetCapturedStdout();
    made_.push_back(g);
    EXPECT_TRUE(viewable(g));
    return g;
  }

  bool viewable(graph *g) {
    Window w = x_window(g->win);
    Display *d = XOpenDisplay(nullptr);
    bool ok = pump_until([&] {
      XWindowAttributes a;
      return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    });
    XCloseDisplay(d);
    pump(50);
    return ok;
  }

  // A path owned by the test fixture, so that it outlives every redisplay of the test.
  MP_path *path(std::vector<const char *> tracks, const std::vector<std::vector<float>> &keys) {
    paths_.push_back(graphtest::make_path("p", tracks, keys));
    return paths_.back().get();
  }

  static void add(graph *g, MP_path *p, const char *track) {
    CaptureStdout();
    graph_add_path(g, p, track, 255, 255, 255);
    GetCapturedStdout();
  }

  static void show_box(graph *g, float xmin, float ymin, float xmax, float ymax) {
    g->zoom[1] = {xmin, ymin, xmax, ymax};
    g->level = 1;
  }

  // What the window drew last. Mesa's software rasteriser keeps the back buffer through a
  // swap; reading it, rather than the screen, is immune to other tests' windows covering
  // this one.
  static Image drawn(graph *g) {
    Image image;
    image.width = g->width;
    image.height = g->height;
    image.rgb.resize(3 * static_cast<size_t>(g->width) * g->height);
    glutSetWindow(g->win);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, g->width, g->height, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
    return image;
  }
  static Image picture(graph *g) {
    graph_draw(g);
    return drawn(g);
  }

  // Events through the window's callbacks; y upward, as the window draws.
  static void mouse(graph *g, int button, int state, int x, int py) {
    glutSetWindow(g->win);
    graph_mouse_cb(button, state, x, g->height - 1 - py);
  }
  static void motion(graph *g, int x, int py) {
    glutSetWindow(g->win);
    graph_motion_cb(x, g->height - 1 - py);
  }
  static void key(graph *g, unsigned char k) {
    glutSetWindow(g->win);
    graph_keyboard_cb(k, 1, 1);
  }
  static void special(graph *g, int k) {
    glutSetWindow(g->win);
    graph_special_cb(k, 1, 1);
  }

  static int column(const graph_view &v, double x) { return static_cast<int>(std::floor(graph_px(v, x))); }
  static int row(const graph_view &v, double y) { return static_cast<int>(std::floor(graph_py(v, y))); }

 private:
  std::vector<graph *> made_;
  std::vector<graphtest::PathPtr> paths_;
};

// Curves, key markers, the grid and the time marker land on the pixels of the view mapping.
TEST_F(GraphGui, DrawsAtTheMappedPixels) {
  graph *g = make("draw", 475, 430);
  ASSERT_EQ(g->width, 475);
  MP_path *p = path({"t", "x"}, {{100, 200}, {300, 200}});
  add(g, p, "x");
  show_box(g, 0, 0, 400, 400);
  g->points = 1;
  graph_view v = graph_current_view(g);

  Image a = picture(g);
  int y = row(v, 200), x0 = column(v, 100), x1 = column(v, 300);
  // The closed form: x 100 is at (100 + 65 * 400 / 475) * 475 / (400 * 550 / 475) = 158.69.
  EXPECT_EQ(x0, 158);
  EXPECT_EQ(x1, 363);
  EXPECT_EQ(y, 219);
  // The line between the keys, the plus markers (arms of four pixels) at the keys.
  for (int x = x0 + 6; x < x1 - 5; x += 7) EXPECT_EQ(a.at(x, y), white) << x;
  EXPECT_EQ(a.at(x0, y + 4), white);
  EXPECT_EQ(a.at(x0, y - 4), white);
  EXPECT_EQ(a.at(x0 - 4, y), white);
  EXPECT_EQ(a.at(x0, y + 6), black);
  EXPECT_EQ(a.at(x1, y + 4), white);
  EXPECT_EQ(a.at(x0 - 8, y), black);
  EXPECT_EQ(a.count(white, 0, 0, 474, 429), a.count(white, x0 - 4, y - 4, x1 + 4, y + 4));

  // Grid 1 on 0..400 over 475 x 430: step 20 both ways, every fifth line brighter.
  g->grid = 1;
  g->marker_on = 1;
  g->marker_time = 200;
  Image b = picture(g);
  int mid = row(v, 50);
  EXPECT_EQ(b.at(column(v, 40), mid), grey(80));
  EXPECT_EQ(b.at(column(v, 100), mid), grey(140));
  EXPECT_EQ(b.at(column(v, 40) + 3, mid), black);
  EXPECT_EQ(b.at(column(v, 50), row(v, 60)), grey(80));
  EXPECT_EQ(b.at(column(v, 50), row(v, 300)), grey(140));
  // The box outline, the labels under the box (grey 80: the last vertical line is 380)
  // and the time marker hanging from the top edge.
  EXPECT_EQ(b.at(column(v, 400), row(v, 50)), grey(128));
  EXPECT_EQ(b.at(column(v, 400) + 2, row(v, 50)), black);
  EXPECT_GT(b.count(grey(80), column(v, 100) - 14, row(v, 0) - 20, column(v, 100) + 14, row(v, 0) - 4), 5);
  EXPECT_GT(b.count(yellow, column(v, 200) - 10, row(v, 400) - 6, column(v, 200) + 10, row(v, 400) + 6), 10);

  // The zoom hint of F2 in white at the lower left.
  special(g, GLUT_KEY_F2);
  Image c = picture(g);
  EXPECT_GT(c.count(white, 4, 2, 300, 16), 50);
  special(g, GLUT_KEY_F1);
}

// Values no float range can show, windows smaller than their margins and one-key paths draw
// what they can and return.
TEST_F(GraphGui, DegenerateViewsDrawNothingOrLittle) {
  const float inf = INFINITY;
  graph *g = make("huge", 300, 200, 600, 60);
  MP_path *p = path({"t", "x"}, {{0, 1e30f}, {1e12f, -1e30f}, {2e12f, inf}, {3e12f, NAN}});
  add(g, p, "x");
  g->grid = 2;
  g->info = g->points = g->reticle = g->spline = 1;
  Image a = picture(g);
  EXPECT_GT(a.count(grey(128), 0, 0, 299, 199), 100);  // the box outline at least

  graph *tiny = make("tiny", 70, 25, 1000, 60);
  add(tiny, p, "x");
  tiny->grid = 1;
  Image b = picture(tiny);
  EXPECT_EQ(b.count(black, 0, 0, tiny->width - 1, tiny->height - 1), tiny->width * tiny->height);
  mouse(tiny, GLUT_MIDDLE_BUTTON, GLUT_DOWN, 10, 10);
  motion(tiny, 30, 20);
  EXPECT_EQ(tiny->level, 1);
  EXPECT_FLOAT_EQ(tiny->zoom[1].xmin, tiny->zoom[0].xmin);

  // A single key: its marker and no line, spline on or off.
  graph *one = make("one", 475, 430, 1200, 60);
  MP_path *q = path({"t", "x"}, {{5, 5}});
  add(one, q, "x");
  one->points = one->spline = 1;
  Image c = picture(one);
  EXPECT_EQ(c.count(white, 0, 0, 474, 429), 17);
}

TEST_F(GraphGui, MiddleButtonDragsKeysOrPans) {
  graph *g = make("drag", 475, 430);
  MP_path *p = path({"t", "x"}, {{100, 100}, {200, 150}, {300, 200}});
  add(g, p, "x");
  show_box(g, 0, 0, 400, 400);
  graph_set_key_callback(g, record_report);
  g->key_editing = 1;
  g->points = 1;
  graph_view v = graph_current_view(g);

  reports.clear();
  int px = static_cast<int>(std::lround(graph_px(v, 200))), py = static_cast<int>(std::lround(graph_py(v, 150)));
  mouse(g, GLUT_MIDDLE_BUTTON, GLUT_DOWN, px, py);
  EXPECT_EQ(g->drag_mode, 3);
  EXPECT_EQ(g->title_set, 1);
  motion(g, px + 30, py + 20);
  mouse(g, GLUT_MIDDLE_BUTTON, GLUT_UP, px + 30, py + 20);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].track, "t");
  EXPECT_EQ(reports[1].track, "x");
  EXPECT_EQ(reports[2].path, nullptr);
  EXPECT_EQ(reports[2].done, 1);
  EXPECT_FLOAT_EQ(MP_value_read(p, 1, "t"), static_cast<float>(graph_data_x(v, px + 30)));
  EXPECT_FLOAT_EQ(MP_value_read(p, 1, "x"), static_cast<float>(graph_data_y(v, py + 20)));
  // The drawing follows the key.
  Image a = picture(g);
  EXPECT_EQ(a.at(column(v, MP_value_read(p, 1, "t")), row(v, MP_value_read(p, 1, "x")) + 3), white);

  // With key editing off the same press pans: nothing moves but the view, and the release
  // still reports.
  g->key_editing = 0;
  reports.clear();
  float t = MP_value_read(p, 1, "t");
  graph_box before = g->zoom[1];
  mouse(g, GLUT_MIDDLE_BUTTON, GLUT_DOWN, px, py);
  EXPECT_EQ(g->drag_mode, 2);
  motion(g, px + 40, py);
  mouse(g, GLUT_MIDDLE_BUTTON, GLUT_UP, px + 40, py);
  EXPECT_FLOAT_EQ(MP_value_read(p, 1, "t"), t);
  EXPECT_NEAR(g->zoom[1].xmin, before.xmin - 40 * 400.0 / 400, 1e-3);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].done, 1);
}

// Alt with the left button, as the X server delivers it: a key at the frame under the
// pointer, then a report with done = 1.
TEST_F(GraphGui, AltClickInsertsAKey) {
  graph *g = make("insert", 475, 430, 200, 200);
  MP_path *p = path({"t", "x"}, {{0, 0}, {100, 100}});
  add(g, p, "x");
  show_box(g, 0, 0, 400, 400);
  graph_set_key_callback(g, record_report);
  g->points = 1;
  graph_view v = graph_current_view(g);
  int px = static_cast<int>(std::floor(graph_px(v, 50))) + 1;
  int py = static_cast<int>(std::floor(graph_py(v, 80)));
  glutSetWindow(g->win);
  int sx = glutGet(GLUT_WINDOW_X) + px, sy = glutGet(GLUT_WINDOW_Y) + (g->height - 1 - py);
  reports.clear();
  CaptureStdout();
  ASSERT_EQ(testkit::shell("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy)), 0);
  pump(100);
  ASSERT_EQ(testkit::shell("xdotool keydown alt click 1 keyup alt"), 0);
  bool done = pump_until([&] { return !reports.empty(); });
  std::string out = GetCapturedStdout();
  ASSERT_TRUE(done);
  EXPECT_EQ(out.rfind("Inserting a point at time ", 0), 0u) << out;
  ASSERT_EQ(MP_num_points(p), 3);
  EXPECT_FLOAT_EQ(MP_value_read(p, 1, "t"), std::floor(graph_data_x(v, px) + 0.5));
  EXPECT_NEAR(MP_value_read(p, 1, "x"), graph_data_y(v, py), 1e-3);
  EXPECT_EQ(reports[0].path, nullptr);
  EXPECT_EQ(reports[0].done, 1);
  EXPECT_EQ(g->reticle, 0);
  // The redraw shows the new key's marker.
  Image a = picture(g);
  EXPECT_EQ(a.at(column(v, MP_value_read(p, 1, "t")), row(v, MP_value_read(p, 1, "x")) + 4), white);
}

TEST_F(GraphGui, LeftButtonReticleAndZoomBox) {
  graph *g = make("zoom", 475, 430);
  MP_path *p = path({"t", "x"}, {{0, 0}, {400, 400}});
  add(g, p, "x");
  mouse(g, GLUT_LEFT_BUTTON, GLUT_DOWN, 200, 200);
  EXPECT_EQ(g->reticle, 1);
  motion(g, 220, 180);
  EXPECT_EQ(g->mouse_x, 220);
  EXPECT_EQ(g->mouse_y, 180);
  Image a = picture(g);
  EXPECT_EQ(a.at(220, 100), yellow);
  EXPECT_EQ(a.at(150, 180), yellow);
  mouse(g, GLUT_LEFT_BUTTON, GLUT_UP, 220, 180);
  EXPECT_EQ(g->reticle, 0);

  // F2, then a box dragged with the left button: outlined in red while dragged, pushed as
  // level 1 at the release. F3 pops it, F1 returns to the full extent.
  special(g, GLUT_KEY_F2);
  EXPECT_EQ(g->zoom_armed, 1);
  mouse(g, GLUT_LEFT_BUTTON, GLUT_DOWN, 165, 120);
  motion(g, 300, 250);
  Image b = drawn(g);
  EXPECT_EQ(b.at(165, 180), RGB({255, 0, 0}));
  EXPECT_EQ(b.at(230, 250), RGB({255, 0, 0}));
  mouse(g, GLUT_LEFT_BUTTON, GLUT_UP, 365, 320);
  EXPECT_EQ(g->zoom_armed, 0);
  ASSERT_EQ(g->level, 1);
  graph_box full = g->zoom[0];
  double dx = full.xmax - full.xmin;
  EXPECT_NEAR(g->zoom[1].xmin, full.xmin + 100 * dx / 400, 1e-3);
  EXPECT_NEAR(g->zoom[1].xmax, full.xmin + 300 * dx / 400, 1e-3);
  special(g, GLUT_KEY_F2);
  mouse(g, GLUT_LEFT_BUTTON, GLUT_DOWN, 165, 120);
  mouse(g, GLUT_LEFT_BUTTON, GLUT_UP, 300, 300);
  EXPECT_EQ(g->level, 2);
  special(g, GLUT_KEY_F3);
  EXPECT_EQ(g->level, 1);
  special(g, GLUT_KEY_F1);
  EXPECT_EQ(g->level, 0);
}

TEST_F(GraphGui, KeysToggleAndHelp) {
  graph *g = make("keys", 475, 430);
  const struct {
    unsigned char key;
    int grid, points, info, spline;
  } steps[] = {{'g', 1, 0, 0, 0}, {'h', 2, 0, 0, 0}, {'g', 1, 0, 0, 0}, {'g', 0, 0, 0, 0},
               {'h', 2, 0, 0, 0}, {'h', 0, 0, 0, 0}, {'p', 0, 1, 0, 0}, {'i', 0, 1, 1, 0},
               {'s', 0, 1, 1, 1}, {'x', 0, 1, 1, 1}, {'p', 0, 0, 1, 1}};
  for (const auto &s : steps) {
    key(g, s.key);
    EXPECT_EQ(g->grid, s.grid) << s.key;
    EXPECT_EQ(g->points, s.points) << s.key;
    EXPECT_EQ(g->info, s.info) << s.key;
    EXPECT_EQ(g->spline, s.spline) << s.key;
  }
  // The help's eleven lines; two more, for the middle button on a key and Alt with the left
  // button, where keys can be edited.
  const int below = 430 - 20 - 15 * 10 - 8;
  key(g, '?');
  Image help = drawn(g);
  EXPECT_GT(help.count({255, 255, 192}, 10, below, 474, 429), 500);
  EXPECT_EQ(help.count({255, 255, 192}, 0, 0, 474, below - 1), 0);
  g->key_editing = 1;
  key(g, '?');
  help = drawn(g);
  EXPECT_GT(help.count({255, 255, 192}, 0, below - 30, 474, below - 1), 50);
  EXPECT_EQ(help.count({255, 255, 192}, 0, 0, 474, below - 31), 0);
  g->key_editing = 0;

  // Hooks see events first and may take them.
  static int hooked;
  hooked = 0;
  graph_set_keyboard_hook(g, [](int k, int, int) { return hooked = k == 'g'; });
  graph_set_mouse_hook(g, [](int, int, int, int) { return 1; });
  key(g, 'g');
  EXPECT_EQ(g->grid, 0);
  EXPECT_EQ(hooked, 1);
  key(g, 'h');
  EXPECT_EQ(g->grid, 2);
  mouse(g, GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 100);
  EXPECT_EQ(g->reticle, 0);
}

TEST_F(GraphGui, WindowManagerCloseHidesAndShowBringsBack) {
  graph *g = make("close", 200, 150, 800, 600);
  int id = g->win;
  send_wm_delete(id);
  ASSERT_TRUE(pump_until([&] { return g->win < 0; }));
  EXPECT_EQ(g->win, -id);
  graph_draw(g);  // hidden: nothing to do
  graph_show(g);
  EXPECT_EQ(g->win, id);
  EXPECT_TRUE(viewable(g));
  graph_hide(g);
  graph_hide(g);
  EXPECT_EQ(g->win, -id);
  graph_show(g);
  EXPECT_EQ(g->win, id);
}

// A hidden curve window without a stored place gives its room to a window made meanwhile, and
// shown again it goes beside that window instead of over it.
TEST_F(GraphGui, AHiddenWindowGivesBackItsRoom) {
  auto place_of = [](int win) {
    glutSetWindow(win);
    return testkit::Place{glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y), glutGet(GLUT_WINDOW_WIDTH),
                          glutGet(GLUT_WINDOW_HEIGHT)};
  };
  CaptureStdout();
  graph *g = graph_create("roomy");
  GetCapturedStdout();
  ASSERT_TRUE(viewable(g));
  const testkit::Place was = place_of(g->win);
  graph_hide(g);
  kiv_panel *p = adopt(kiv_create("400 400\n#", "in the curve window's room"));
  ASSERT_TRUE(shown(p));
  EXPECT_EQ(place_of(p->win).x, was.x);
  EXPECT_EQ(place_of(p->win).y, was.y);
  graph_show(g);
  ASSERT_TRUE(viewable(g));
  EXPECT_EQ(testkit::overlapping({place_of(g->win), place_of(p->win)}), "");
  graph_hide(g);
}

TEST_F(GraphGui, PositionFileFollowsTheWindow) {
  auto line_of = [](const char *name) {
    int v[4];
    if (!kiv_position_read(name, &v[0], &v[1], &v[2], &v[3])) return std::string("none");
    std::ostringstream s;
    s << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
    return s.str();
  };
  graph *g = make("moved", 240, 180, 700, 300);
  graph_draw(g);
  EXPECT_EQ(line_of("moved"), "700 300 939 479");
  glutSetWindow(g->win);
  glutPositionWindow(730, 320);
  pump_until([&] { return glutGet(GLUT_WINDOW_X) == 730; });
  graph_draw(g);
  EXPECT_EQ(line_of("moved"), "730 320 969 499");

  // Without a stored line: 400 x 400.
  CaptureStdout();
  graph *fresh = graph_create("fresh");
  std::string printed = GetCapturedStdout();
  EXPECT_EQ(printed, "graph->win = " + std::to_string(fresh->win) + "\n");
  EXPECT_EQ(fresh->width, 400);
  EXPECT_EQ(fresh->height, 400);
  graph_hide(fresh);
}

}  // namespace
