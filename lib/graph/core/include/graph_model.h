// The curve window's arithmetic, apart from any drawing: the mapping between data and
// window pixels, the extent of the curves, the grid steps, the curve samples, key picking,
// key dragging and insertion, panning and the zoom levels. Nothing here needs a display.
#ifndef GRAPH_GRAPH_MODEL_H
#define GRAPH_GRAPH_MODEL_H

#include "graph.h"

#include <string>
#include <vector>

// Pixels the window keeps around the box: left, right, bottom, top.
constexpr int graph_margin_left = 65, graph_margin_right = 10;
constexpr int graph_margin_bottom = 20, graph_margin_top = 10;

// A box shown in a window of w x h pixels. The window shows the data rectangle L..R by
// B..T, the box plus its margins; window pixel (px, py), y upward, is data point
// (L + (R - L) px / w, B + (T - B) py / h).
struct graph_view {
  double xmin, ymin, xmax, ymax;
  double L, R, B, T;
  int w, h;
};

graph_view graph_view_of(const graph_box &box, int w, int h);
// A view that can be drawn and edited: finite, ranges above zero both ways (the extent of a
// window without curves is inside out), and at least three pixels of data area inside the
// margins.
bool graph_view_usable(const graph_view &v);
inline double graph_px(const graph_view &v, double x) { return (x - v.L) * v.w / (v.R - v.L); }
inline double graph_py(const graph_view &v, double y) { return (y - v.B) * v.h / (v.T - v.B); }
inline double graph_data_x(const graph_view &v, double px) { return v.L + (v.R - v.L) * px / v.w; }
inline double graph_data_y(const graph_view &v, double py) { return v.B + (v.T - v.B) * py / v.h; }

// The box of the current level; at level 0 the full extent, stored as level 0.
graph_box graph_current_box(graph *g);
graph_view graph_current_view(graph *g);

// The grid lines of one axis over lo..hi shown across `pixels` pixels, at least `spacing`
// pixels apart. The step comes from the 1-2-5 table (rows 0 to 32, 0.0001 to 5000000);
// past its end the table goes on with coarser steps so that lines never crowd more than
// two to a pixel. False when no grid can be drawn (bounds not finite, steps beyond 1e38).
struct graph_grid_axis {
  int row;       // the step table row
  double step;
  double first;  // line j (0 <= j < count) lies at (first + j) * step
  int count;     // lines in lo <= t < hi
};
bool graph_grid_axis_of(double lo, double hi, int pixels, int spacing, graph_grid_axis *axis);
double graph_grid_step(int row);
// Line j is a labelled (brighter) one when its index is a multiple of 5.
bool graph_grid_major(const graph_grid_axis &axis, int j);
const char *graph_grid_label_format(int row);
const char *graph_grid_fine_format(int row);
// printf of one double into a string of any length.
std::string graph_format(const char *format, double value);

// Data points of a curve: its keys (x = the "t" value, or the index without a "t" track),
// and the vertices of its line: the keys, or with spline on 64 (keys - 1) + 1 samples of the
// path's interpolation. A path with fewer than two keys has no line; a curve whose path has
// no such track (any more) shows nothing.
struct graph_point {
  double x, y;
};
std::vector<graph_point> graph_key_points(const MP_path *path, const char *track);
std::vector<graph_point> graph_line_points(const MP_path *path, const char *track, int spline);

// The curve list. Add prints "ERROR: too many paths" and returns 0 when it is full; remove
// prints its message and returns 0 when there is no such curve. A picked key whose path is
// no longer shown is forgotten, so that no drag ever reaches a path the window let go.
int graph_curve_add(graph *g, MP_path *path, const char *track, int r, int gr, int b);
int graph_curve_remove(graph *g, MP_path *path, const char *track);
void graph_curve_clear(graph *g);
void graph_extra_set(graph *g, MP_path *path, const char *track);
// 1 when the path is one of the curves or the extra curve.
int graph_shows(const graph *g, const MP_path *path);

// A drag of the picked key to window pixel (x, py): writes the value and, where the
// neighbours, the lock and the time clamp allow, the time, reporting each change to the
// key callback.
void graph_drag_key(graph *g, int x, int py);
// A pan to window pixel (x, py) from the stored mouse position; level 0 becomes level 1.
// A window without a sane range (no curves) keeps its view.
void graph_pan(graph *g, int x, int py);
// The key insertion of an Alt-click at window pixel (x, py): the new key's index, or -1
// after its message (nothing changed).
int graph_insert_key_at(graph *g, float x, float py);

#endif
