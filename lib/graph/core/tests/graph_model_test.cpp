// The curve window's arithmetic without a display: extents, the data-to-pixel mapping, grid
// steps, samples, picking, dragging, zooming, panning and key insertion.
#include "graph_model.h"
#include "graph_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using graphtest::make_path;
using graphtest::PathPtr;
using graphtest::record_report;
using graphtest::reports;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// A window record without a window: what graph_create would make, minus the window.
struct Record {
  graph g{};
  explicit Record(int w = 400, int h = 400) {
    g.width = w;
    g.height = h;
  }
  ~Record() {
    graph_curve_clear(&g);
    graph_extra_set(&g, nullptr, nullptr);
    free(g.pick_track);
  }
  void add(MP_path *p, const char *track) { graph_curve_add(&g, p, track, 255, 255, 255); }
  // A zoom level showing exactly this box.
  void show(float xmin, float ymin, float xmax, float ymax) {
    g.zoom[1] = {xmin, ymin, xmax, ymax};
    g.level = 1;
  }
  graph_view view() { return graph_current_view(&g); }
};

TEST(GraphBounds, ExtentOfTheCurves) {
  PathPtr timed = make_path("a", {"t", "x"}, {{10, 1}, {20, 1.5f}});
  Record r;
  r.add(timed.get(), "x");
  float xmin, ymin, xmax, ymax;
  graph_bounds(&r.g, &xmin, &ymin, &xmax, &ymax);
  // y is widened to a range of 2, then each maximum by 0.00001 of its range.
  EXPECT_FLOAT_EQ(xmin, 10);
  EXPECT_FLOAT_EQ(xmax, 20.0001f);
  EXPECT_FLOAT_EQ(ymin, 0.25f);
  EXPECT_FLOAT_EQ(ymax, 2.25002f);

  // Without a "t" track the keys stand at their indices; a second curve widens the first.
  PathPtr plain = make_path("b", {"y"}, {{-3}, {4}, {0}, {1}});
  r.add(plain.get(), "y");
  graph_bounds(&r.g, &xmin, &ymin, &xmax, &ymax);
  EXPECT_FLOAT_EQ(xmin, 0);
  EXPECT_FLOAT_EQ(xmax, 20 + 20 * 0.00001f);
  EXPECT_FLOAT_EQ(ymin, -3);
  EXPECT_FLOAT_EQ(ymax, 4 + 7 * 0.00001f);
}

TEST(GraphBounds, PathsWithoutKeysAndValuesNoWindowCanShow) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char *name;
    std::vector<const char *> tracks;
    std::vector<std::vector<float>> keys;
    float xmin, ymin, xmax, ymax;
  } cases[] = {
      // An empty path lowers xmin to 0 and offers 0 (with "t") or -1 as its last x.
      {"timed, no keys", {"t", "x"}, {}, -1, -1, 1.00002f, 1.00002f},
      {"untimed, no keys", {"x"}, {}, -1, -1, 0.00001f, 1.00002f},
      // Infinite and NaN values are left out; the rest keeps its extent.
      {"infinite values", {"t", "x"}, {{0, 5}, {5, inf}, {10, std::nanf("")}, {20, 7}},
       0, 5, 20.0002f, 7.00002f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PathPtr p = make_path("p", c.tracks, c.keys);
    Record r;
    r.add(p.get(), "x");
    float xmin, ymin, xmax, ymax;
    graph_bounds(&r.g, &xmin, &ymin, &xmax, &ymax);
    EXPECT_FLOAT_EQ(xmin, c.xmin);
    EXPECT_FLOAT_EQ(xmax, c.xmax);
    EXPECT_FLOAT_EQ(ymin, c.ymin);
    EXPECT_FLOAT_EQ(ymax, c.ymax);
    EXPECT_TRUE(graph_view_usable(graph_view_of({xmin, ymin, xmax, ymax}, 400, 400)));
  }
}

TEST(GraphView, MarginsAndPixels) {
  // The margins are 65, 10, 20 and 10 times the box's size per window pixel.
  graph_view v = graph_view_of({0, 0, 400, 300}, 475, 430);
  EXPECT_DOUBLE_EQ(v.L, -65 * 400.0 / 475);
  EXPECT_DOUBLE_EQ(v.R, 400 + 10 * 400.0 / 475);
  EXPECT_DOUBLE_EQ(v.B, -20 * 300.0 / 430);
  EXPECT_DOUBLE_EQ(v.T, 300 + 10 * 300.0 / 430);
  // So the box's edges lie at 65 w / (w + 75) and w - 10 w / (w + 75) pixels.
  EXPECT_NEAR(graph_px(v, 0), 65 * 475.0 / 550, 1e-9);
  EXPECT_NEAR(graph_px(v, 400), 475 - 10 * 475.0 / 550, 1e-9);
  EXPECT_NEAR(graph_py(v, 0), 20 * 430.0 / 460, 1e-9);
  EXPECT_NEAR(graph_py(v, 300), 430 - 10 * 430.0 / 460, 1e-9);
  for (double x : {-7.0, 0.0, 123.25, 400.0}) EXPECT_NEAR(graph_data_x(v, graph_px(v, x)), x, 1e-9);
  for (double y : {-7.0, 0.0, 99.5}) EXPECT_NEAR(graph_data_y(v, graph_py(v, y)), y, 1e-9);

  // Windows smaller than their margins and boxes no float range can show are not drawn.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(graph_view_usable(graph_view_of({0, 0, 1, 1}, 77, 400)));
  EXPECT_FALSE(graph_view_usable(graph_view_of({0, 0, 1, 1}, 400, 32)));
  EXPECT_FALSE(graph_view_usable(graph_view_of({0, 0, 1, 1}, 0, 0)));
  EXPECT_FALSE(graph_view_usable(graph_view_of({0, 0, inf, 1}, 400, 400)));
  EXPECT_FALSE(graph_view_usable(graph_view_of({5, 0, 5, 1}, 400, 400)));
  EXPECT_TRUE(graph_view_usable(graph_view_of({0, 0, 1, 1}, 78, 33)));
}

TEST(GraphGrid, StepTableAndFormats) {
  const struct {
    int row;
    double step;
    const char *label, *fine;
  } rows[] = {
      {0, 0.0001, "%.4f", "%.5f"}, {2, 0.0005, "%.4f", "%.5f"}, {3, 0.001, "%.3f", "%.5f"},
      {6, 0.01, "%.2f", "%.4f"},   {9, 0.1, "%.1f", "%.3f"},    {11, 0.5, "%.1f", "%.3f"},
      {12, 1, "%.0f", "%.2f"},     {15, 10, "%.0f", "%.1f"},    {18, 100, "%.0f", "%.0f"},
      {32, 5000000, "%.0f", "%.0f"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(graph_grid_step(r.row), static_cast<double>(static_cast<float>(r.step)));
    EXPECT_STREQ(graph_grid_label_format(r.row), r.label);
    EXPECT_STREQ(graph_grid_fine_format(r.row), r.fine);
  }
}

TEST(GraphGrid, LinesOfAnAxis) {
  const struct {
    const char *name;
    double lo, hi;
    int pixels, spacing;
    double step;
    std::vector<double> lines;  // first and last line
    std::vector<double> labels; // lines that carry labels
  } cases[] = {
      // 400 pixels over 100: step 10 is the first above 20 pixels; labels every 50.
      {"grid", 3, 103, 400, 20, 10, {10, 100}, {50, 100}},
      // With the fine grid 5 qualifies (20 > 10).
      {"fine grid", 3, 103, 400, 10, 5, {5, 100}, {25, 50, 75, 100}},
      // Lines stop before the upper bound, negative indices work.
      {"negative", -12, 10, 221, 20, 2, {-12, 8}, {-10, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    graph_grid_axis a;
    ASSERT_TRUE(graph_grid_axis_of(c.lo, c.hi, c.pixels, c.spacing, &a));
    EXPECT_DOUBLE_EQ(a.step, c.step);
    ASSERT_GT(a.count, 0);
    EXPECT_DOUBLE_EQ(a.first * a.step, c.lines.front());
    EXPECT_DOUBLE_EQ((a.first + a.count - 1) * a.step, c.lines.back());
    std::vector<double> labels;
    for (int j = 0; j < a.count; ++j)
      if (graph_grid_major(a, j)) labels.push_back((a.first + j) * a.step);
    EXPECT_EQ(labels, c.labels);
  }
  graph_grid_axis a;
  ASSERT_TRUE(graph_grid_axis_of(3, 103, 400, 20, &a));
  EXPECT_STREQ(graph_grid_label_format(a.row), "%.0f");
}

// Whatever the values, the number of lines stays within a couple per pixel: the window
// never spends its time on grid lines it cannot show.
TEST(GraphGrid, BoundedForHugeTinyAndInfiniteRanges) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char *name;
    double lo, hi;
    bool grid;
  } cases[] = {
      {"huge range", -1e30, 1e30, true},
      {"beyond the table", 0, 1e12, true},
      {"deep zoom", 1e7, 1e7 + 1e-3, true},
      {"far beyond double steps", 1e300, 1.0000001e300, false},
      {"infinite", 0, inf, false},
      {"NaN", std::nan(""), 1, false},
      {"empty", 5, 5, true},
      {"inverted", 1e8 - 1, -1e8 + 1, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    graph_grid_axis a{};
    bool grid = graph_grid_axis_of(c.lo, c.hi, 400, 20, &a);
    EXPECT_EQ(grid, c.grid);
    if (grid) {
      EXPECT_LE(a.count, 2 * 400 + 2);
    }
  }
  graph_grid_axis a;
  ASSERT_TRUE(graph_grid_axis_of(0, 1e12, 400, 20, &a));
  EXPECT_GT(a.row, 32);
  EXPECT_GE(a.step * 400 / 1e12, 0.5);
}

TEST(GraphCurves, SamplesAndKeys) {
  PathPtr three = make_path("a", {"t", "x"}, {{0, 0}, {10, 5}, {20, 0}});
  EXPECT_EQ(graph_line_points(three.get(), "x", 0).size(), 3u);
  std::vector<graph_point> spline = graph_line_points(three.get(), "x", 1);
  ASSERT_EQ(spline.size(), 129u);
  EXPECT_DOUBLE_EQ(spline.front().x, 0);
  EXPECT_DOUBLE_EQ(spline[64].x, 10);
  EXPECT_DOUBLE_EQ(spline.back().x, 20);
  EXPECT_FLOAT_EQ(static_cast<float>(spline[64].y), MP_eval(three.get(), 10, "x"));

  // Without a "t" track the samples run over the key indices and evaluate at u.
  PathPtr plain = make_path("b", {"x"}, {{1}, {2}});
  std::vector<graph_point> s = graph_line_points(plain.get(), "x", 1);
  ASSERT_EQ(s.size(), 65u);
  EXPECT_DOUBLE_EQ(s[32].x, 0.5);
  EXPECT_FLOAT_EQ(static_cast<float>(s[32].y), MP_eval(plain.get(), 0.5f, "x"));

  // One key: a marker, but no line (and no division by zero); no keys: nothing.
  PathPtr one = make_path("c", {"t", "x"}, {{4, 2}});
  EXPECT_TRUE(graph_line_points(one.get(), "x", 1).empty());
  EXPECT_TRUE(graph_line_points(one.get(), "x", 0).empty());
  ASSERT_EQ(graph_key_points(one.get(), "x").size(), 1u);
  EXPECT_DOUBLE_EQ(graph_key_points(one.get(), "x")[0].x, 4);
  EXPECT_TRUE(graph_line_points(nullptr, "x", 1).empty());
}

TEST(GraphCurves, AddRemoveAndTheLimit) {
  PathPtr a = make_path("a", {"x", "y"}, {{0, 0}});
  Record r;
  CaptureStderr();
  for (int i = 0; i < 65; ++i) graph_curve_add(&r.g, a.get(), i % 2 ? "y" : "x", i, 2, 3);
  EXPECT_EQ(GetCapturedStderr(), "ERROR: too many paths\n");
  EXPECT_EQ(r.g.count, 64);
  EXPECT_EQ(r.g.colours[5], 5u | 2u << 8 | 3u << 16 | 0xff000000u);

  // The first curve with the path and an equal track goes; later ones move down.
  EXPECT_EQ(graph_curve_remove(&r.g, a.get(), "y"), 1);
  EXPECT_EQ(r.g.count, 63);
  EXPECT_STREQ(r.g.tracks[1], "x");
  EXPECT_EQ(r.g.colours[1], 2u | 2u << 8 | 3u << 16 | 0xff000000u);
  PathPtr b = make_path("b", {"x"}, {});
  CaptureStderr();
  EXPECT_EQ(graph_curve_remove(&r.g, b.get(), "x"), 0);
  EXPECT_EQ(GetCapturedStderr(), "ERROR: cannot find path b, track x to remove\n");
  EXPECT_EQ(r.g.count, 63);
}

TEST(GraphPick, NearestKeyWithinTenPixels) {
  // One unit per pixel: box 0..400 in a 475 x 430 window.
  PathPtr a = make_path("a", {"t", "x"}, {{100, 100}, {106, 104}, {300, 200}});
  PathPtr b = make_path("b", {"t", "y"}, {{104, 100}});
  Record r(475, 430);
  r.add(a.get(), "x");
  r.add(b.get(), "y");
  r.show(0, 0, 400, 400);
  graph_view v = r.view();
  auto at = [&](double x, double y) {
    return graph_pick_key(&r.g, static_cast<int>(std::lround(graph_px(v, x))),
                          static_cast<int>(std::lround(graph_py(v, y))));
  };
  const struct {
    double x, y;
    int found;
    MP_path *path;
    int index;
    const char *track;
  } cases[] = {
      {101, 101, 1, a.get(), 0, "x"},  // nearest of three candidates
      {105, 103, 1, a.get(), 1, "x"},
      {104, 99, 1, b.get(), 0, "y"},   // the second curve
      {300, 209, 1, a.get(), 2, "x"},  // nine pixels off
      {300, 212, 0, nullptr, 0, ""},   // twelve pixels off
      {200, 150, 0, nullptr, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    r.g.pick_path = nullptr;
    EXPECT_EQ(at(c.x, c.y), c.found);
    EXPECT_EQ(r.g.pick_path, c.path);
    if (c.found) {
      EXPECT_EQ(r.g.pick_index, c.index);
      EXPECT_STREQ(r.g.pick_track, c.track);
    }
  }
  // A window too small to show anything picks nothing.
  Record tiny(70, 400);
  tiny.add(a.get(), "x");
  EXPECT_EQ(graph_pick_key(&tiny.g, 10, 10), 0);
}

TEST(GraphDrag, KeysStopAtTheirNeighbours) {
  PathPtr a = make_path("a", {"t", "x"}, {{100, 100}, {200, 150}, {300, 200}});
  Record r(475, 430);
  r.add(a.get(), "x");
  r.show(0, 0, 400, 400);
  r.g.key_func = record_report;
  graph_view v = r.view();
  // Drags go to whole pixels; the key lands on the data of that pixel.
  int px = 0, py = 0;
  auto drag_to = [&](double t, double value) {
    px = static_cast<int>(std::lround(graph_px(v, t)));
    py = static_cast<int>(std::lround(graph_py(v, value)));
    graph_drag_key(&r.g, px, py);
  };
  auto t_of = [&](int x) { return static_cast<float>(graph_data_x(v, x)); };
  auto y_of = [&](int y) { return static_cast<float>(graph_data_y(v, y)); };
  ASSERT_EQ(graph_pick_key(&r.g, static_cast<int>(graph_px(v, 200)),
                           static_cast<int>(graph_py(v, 150))), 1);
  ASSERT_EQ(r.g.pick_index, 1);

  reports.clear();
  drag_to(250, 160);
  EXPECT_FLOAT_EQ(MP_value_read(a.get(), 1, "t"), t_of(px));
  EXPECT_FLOAT_EQ(MP_value_read(a.get(), 1, "x"), y_of(py));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].track, "t");
  EXPECT_EQ(reports[1].track, "x");
  EXPECT_EQ(reports[1].path, a.get());
  EXPECT_EQ(reports[1].index, 1);
  EXPECT_EQ(reports[1].done, 0);
  float kept = MP_value_read(a.get(), 1, "t");

  // Past the right neighbour the time stays, the value follows.
  reports.clear();
  drag_to(320, 170);
  EXPECT_FLOAT_EQ(MP_value_read(a.get(), 1, "t"), kept);
  EXPECT_FLOAT_EQ(MP_value_read(a.get(), 1, "x"), y_of(py));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].track, "x");

  // Locked: only values change. Clamped: times stay inside the limits.
  r.g.lock = 1;
  drag_to(150, 120);
  EXPECT_FLOAT_EQ(MP_value_read(a.get(), 1, "t"), kept);
  EXPECT_FLOAT_EQ(MP_value_read(a.get(), 1, "x"), y_of(py));
  r.g.lock = 0;
  r.g.clamp_on = 1;
  r.g.clamp_min = 180;
  r.g.clamp_max = 220;
  drag_to(150, 120);
  EXPECT_FLOAT_EQ(MP_value_read(a.get(), 1, "t"), 180);

  // A cleared window lets go of the picked key: later drags change nothing.
  float value = MP_value_read(a.get(), 1, "x");
  graph_curve_clear(&r.g);
  EXPECT_EQ(r.g.pick_path, nullptr);
  drag_to(190, 10);
  EXPECT_FLOAT_EQ(MP_value_read(a.get(), 1, "x"), value);
}

TEST(GraphZoom, PushPopAndRefusals) {
  PathPtr a = make_path("a", {"t", "x"}, {{0, 0}, {400, 400}});
  Record r(475, 430);
  r.add(a.get(), "x");
  r.show(0, 0, 400, 400);
  r.g.level = 0;
  graph_box full = graph_current_box(&r.g);

  // Corners in either order give the same level; window pixels inside the margins.
  graph_zoom_push(&r.g, 65 + 100, 20 + 50, 65 + 300, 20 + 250);
  ASSERT_EQ(r.g.level, 1);
  graph_box one = r.g.zoom[1];
  graph_zoom_pop(&r.g);
  graph_zoom_push(&r.g, 65 + 300, 20 + 250, 65 + 100, 20 + 50);
  EXPECT_EQ(r.g.level, 1);
  EXPECT_FLOAT_EQ(r.g.zoom[1].xmin, one.xmin);
  EXPECT_FLOAT_EQ(r.g.zoom[1].ymax, one.ymax);
  double dx = full.xmax - full.xmin, dy = full.ymax - full.ymin;
  EXPECT_NEAR(one.xmin, full.xmin + 100 * dx / 400, 1e-3);
  EXPECT_NEAR(one.xmax, full.xmin + 300 * dx / 400, 1e-3);
  EXPECT_NEAR(one.ymin, full.ymin + 50 * dy / 400, 1e-3);
  EXPECT_NEAR(one.ymax, full.ymin + 250 * dy / 400, 1e-3);

  // Boxes under three pixels are no zoom.
  graph_zoom_push(&r.g, 200, 200, 202, 260);
  graph_zoom_push(&r.g, 200, 200, 260, 201);
  EXPECT_EQ(r.g.level, 1);

  // Up to level 63, then refused; a box that float can no longer tell apart is refused too.
  r.g.level = 0;
  for (int i = 0; i < 70; ++i) graph_zoom_push(&r.g, 65, 20, 465, 420);
  EXPECT_EQ(r.g.level, 63);
  r.show(1e7f, 0, 1e7f + 1, 1);
  graph_zoom_push(&r.g, 100, 100, 103, 103);
  EXPECT_EQ(r.g.level, 1);

  graph_zoom_pop(&r.g);
  graph_zoom_pop(&r.g);
  EXPECT_EQ(r.g.level, 0);
}

TEST(GraphPan, DataFollowsThePointer) {
  PathPtr a = make_path("a", {"t", "x"}, {{0, 0}, {400, 400}});
  Record r(475, 430);
  r.add(a.get(), "x");
  graph_box full = graph_current_box(&r.g);
  r.g.mouse_x = 200;
  r.g.mouse_y = 200;
  graph_pan(&r.g, 240, 180);
  ASSERT_EQ(r.g.level, 1);
  double dx = full.xmax - full.xmin, dy = full.ymax - full.ymin;
  EXPECT_NEAR(r.g.zoom[1].xmin, full.xmin - 40 * dx / 400, 1e-3);
  EXPECT_NEAR(r.g.zoom[1].xmax, full.xmax - 40 * dx / 400, 1e-3);
  EXPECT_NEAR(r.g.zoom[1].ymin, full.ymin + 20 * dy / 400, 1e-3);
  EXPECT_EQ(r.g.mouse_x, 240);
  EXPECT_EQ(r.g.mouse_y, 180);
}

// With no curve the extent is turned inside out (no key gave it a range): panning or zooming
// such a window keeps no level, so that a curve added later is shown whole; and a view without
// a sane range takes no key.
TEST(GraphPan, AnEmptyWindowKeepsNoView) {
  Record r(475, 430);
  const graph_box empty = graph_current_box(&r.g);
  ASSERT_GT(empty.xmin, empty.xmax);
  r.g.mouse_x = 223;
  r.g.mouse_y = 234;
  graph_pan(&r.g, 223, 329);
  EXPECT_EQ(r.g.level, 0);
  EXPECT_EQ(r.g.mouse_y, 329);
  graph_zoom_push(&r.g, 100, 100, 300, 300);
  EXPECT_EQ(r.g.level, 0);

  PathPtr a = make_path("a", {"t", "x"}, {{0, 1}, {10, 2}, {20, 3}});
  r.add(a.get(), "x");
  const graph_box shown = graph_current_box(&r.g);
  EXPECT_FLOAT_EQ(shown.xmin, 0);
  EXPECT_FLOAT_EQ(shown.xmax, 20.0002f);

  // The same window once a pan had kept the inside-out box: no key, no pick, no drag.
  r.show(empty.xmin, empty.ymin, empty.xmax, empty.ymax);
  EXPECT_FALSE(graph_view_usable(r.view()));
  CaptureStdout();
  EXPECT_EQ(graph_insert_key_at(&r.g, 223, 200), -1);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(MP_num_points(a.get()), 3);
  EXPECT_EQ(graph_pick_key(&r.g, 223, 200), 0);
}

TEST(GraphInsert, KeysAtWholeFrames) {
  PathPtr a = make_path("a", {"t", "x"}, {{40, 1}, {42, 2}, {50, 3}});
  Record r(475, 430);
  r.add(a.get(), "x");
  r.show(0, 0, 100, 10);
  graph_view v = r.view();
  auto px = [&](double t) { return static_cast<float>(graph_px(v, t)); };
  auto py = [&](double y) { return static_cast<float>(graph_py(v, y)); };

  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(graph_insert_key_at(&r.g, px(41.97), py(2)), -1);
  EXPECT_EQ(GetCapturedStdout(), "Inserting a point at time   41.97000, value    2.00000\n");
  EXPECT_EQ(GetCapturedStderr(), "\a already key at   42.00000\n");
  EXPECT_EQ(MP_num_points(a.get()), 3);

  CaptureStdout();
  EXPECT_EQ(graph_insert_key_at(&r.g, px(44.4), py(7.5)), 2);
  GetCapturedStdout();
  EXPECT_EQ(MP_num_points(a.get()), 4);
  EXPECT_FLOAT_EQ(MP_value_read(a.get(), 2, "t"), 44);
  EXPECT_NEAR(MP_value_read(a.get(), 2, "x"), 7.5, 1e-4);

  PathPtr plain = make_path("b", {"x"}, {{1}, {2}});
  const struct {
    const char *name;
    std::vector<std::pair<MP_path *, const char *>> curves;
    const char *message;
  } refusals[] = {
      {"two curves", {{a.get(), "x"}, {a.get(), "t"}},
       "\a Can only add points when only one graph is displayed\n"},
      {"no curve", {}, "\a Can only add points when only one graph is displayed\n"},
      {"no time track", {{plain.get(), "x"}}, "\a Can only add points to paths with time tracks\n"},
  };
  for (const auto &c : refusals) {
    SCOPED_TRACE(c.name);
    Record q(475, 430);
    for (const auto &curve : c.curves) q.add(curve.first, curve.second);
    int before = MP_num_points(a.get());
    CaptureStderr();
    EXPECT_EQ(graph_insert_key_at(&q.g, 200, 200), -1);
    EXPECT_EQ(GetCapturedStderr(), c.message);
    EXPECT_EQ(MP_num_points(a.get()), before);
  }
}

}  // namespace
