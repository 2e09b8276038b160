// The curve window's arithmetic: no GL here, so all of it is tested without a display.
#include "graph_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the curve window's state arithmetic: each shown curve is a path and a copied track name
// with a packed colour, plus one extra curve, and the keys of all of them give the extent. A stack
// of zoom boxes sits on top of it; level 0 is always recomputed from the curves by
// graph_current_box, while deeper levels, made by graph_zoom_push and graph_pan, stay fixed until
// popped. A box becomes a view by widening it with the pixel margins, and picking, dragging,
// inserting and grid layout all read coordinates through that view. Any change to the shown curves
// drops a pick whose path is no longer shown.
constexpr int table_rows = 33;  // 0.0001 .. 5000000
constexpr int last_row = 128;   // 5e38: beyond it no float range needs a grid

// A null text is copied as an empty string, and a failed copy ends the process, so callers never
// see null.
char *copy_text(const char *text) {
  char *copy = strdup(text ? text : "");
  if (!copy) {
    fprintf(stderr, "graph ERROR: out of memory\n");
    exit(-1);
  }
  return copy;
}

bool is_finite(double v) { return std::isfinite(v); }

// A key's x: its time when the path has a "t" track (column tcol), else its index.
double key_x(const MP_path *path, int tcol, int i) {
  // Without a time track the key's index serves as x: keys 0, 1, 2 sit at x 0, 1, 2.
  return tcol >= 0 ? path->points[i].values[tcol] : i;
}

double key_value(const MP_path *path, int col, int i) {
  return col >= 0 ? path->points[i].values[col] : 0.0;
}

// Widens the extent by one curve.
void widen(const MP_path *path, const char *track, double *xmin, double *ymin, double *xmax,
           double *ymax) {
  if (!path) return;
  // A track missing from the path skips the value loop, but x is still widened. For a path with no
  // keys and no t track, first is 0 and candidate is -1.
  int n = MP_num_points(path), col = MP_get_track_index(path, track);
  for (int i = 0; i < n && col >= 0; ++i) {
    double v = key_value(path, col, i);
    // A value no float range can show would take every other key out of view.
    if (!is_finite(v)) continue;
    *ymin = std::min(*ymin, v);
    *ymax = std::max(*ymax, v);
  }
  double first, candidate;
  if (MP_get_track_index(path, "t") >= 0) {
    // Without keys both read as 0.
    first = MP_value_read(path, 0, "t");
    candidate = MP_value_read(path, n - 1, "t");
  } else {
    first = 0;
    candidate = n - 1;
  }
  if (is_finite(first)) *xmin = std::min(*xmin, first);
  if (is_finite(candidate)) *xmax = std::max(*xmax, candidate);
}

// Called after every change to the shown curves; pick_track is owned here, so it is freed along
// with the pick.
void forget_pick_if_gone(graph *g) {
  if (g->pick_path && !graph_shows(g, g->pick_path)) {
    g->pick_path = nullptr;
    g->pick_index = 0;
    free(g->pick_track);
    g->pick_track = nullptr;
  }
}

graph_box full_extent(graph *g) {
  graph_box box;
  graph_bounds(g, &box.xmin, &box.ymin, &box.xmax, &box.ymax);
  return box;
}

bool finite_box(const graph_box &b) {
  return is_finite(b.xmin) && is_finite(b.ymin) && is_finite(b.xmax) && is_finite(b.ymax);
}

// A box with a range on both axes. The extent of a window without curves is not one: nothing
// lowered its 1e8 minima or raised its -1e8 maxima.
bool sane_box(const graph_box &b) { return finite_box(b) && b.xmax > b.xmin && b.ymax > b.ymin; }

}  // namespace

// Each side is pushed out by its margin, converted to data units at this window's scale: with dx
// 10 and w 100, every margin pixel adds 0.1 beyond xmin or xmax. A zero or negative size returns
// the box with L, R, B and T left at zero.
graph_view graph_view_of(const graph_box &box, int w, int h) {
  graph_view v{};
  v.xmin = box.xmin;
  v.ymin = box.ymin;
  v.xmax = box.xmax;
  v.ymax = box.ymax;
  v.w = w;
  v.h = h;
  if (w <= 0 || h <= 0) return v;
  double dx = v.xmax - v.xmin, dy = v.ymax - v.ymin;
  v.L = v.xmin - graph_margin_left * dx / w;
  v.R = v.xmax + graph_margin_right * dx / w;
  v.B = v.ymin - graph_margin_bottom * dy / h;
  v.T = v.ymax + graph_margin_top * dy / h;
  return v;
}

// At least 3 pixels must remain inside the margins on each axis, and both spans must be finite and
// positive.
bool graph_view_usable(const graph_view &v) {
  if (v.w - graph_margin_left - graph_margin_right < 3) return false;
  if (v.h - graph_margin_bottom - graph_margin_top < 3) return false;
  double dx = v.R - v.L, dy = v.T - v.B;
  return is_finite(v.L) && is_finite(v.R) && is_finite(v.B) && is_finite(v.T) && is_finite(dx) && is_finite(dy) &&
         dx > 0 && dy > 0;
}

// With no curves, y0 and y1 stay 1e8 and -1e8. The y widening then gives -1..1, but x ends inside
// out, near 1e8 down to -1e8; that is what sane_box rejects.
void graph_bounds(graph *g, float *xmin, float *ymin, float *xmax, float *ymax) {
  double x0 = 1e8, y0 = 1e8, x1 = -1e8, y1 = -1e8;
  for (int i = 0; i < g->count; ++i) widen(g->paths[i], g->tracks[i], &x0, &y0, &x1, &y1);
  if (g->extra_path) widen(g->extra_path, g->extra_track, &x0, &y0, &x1, &y1);
  // A flat range is widened about its middle to a span of 2: values all at 3 give 2..4.
  if (y1 - y0 < 2) {
    double out = (2 - (y1 - y0)) / 2;
    y0 -= out;
    y1 += out;
  }
  // A narrow x range gets 1 on each side: one key at t 5 gives 4..6.
  if (x1 - x0 < 2) {
    x0 -= 1;
    x1 += 1;
  }
  // Each maximum is raised by a hundred-thousandth of its span, so 4..6 ends at 6.00002.
  x1 += (x1 - x0) * 0.00001;
  y1 += (y1 - y0) * 0.00001;
  *xmin = static_cast<float>(x0);
  *ymin = static_cast<float>(y0);
  *xmax = static_cast<float>(x1);
  *ymax = static_cast<float>(y1);
}

// An out-of-range level falls back to 0. Level 0 is rebuilt from the curves on every call, so the
// full view follows edits to the keys.
graph_box graph_current_box(graph *g) {
  if (g->level <= 0 || g->level >= GRAPH_MAX_LEVELS) {
    g->level = 0;
    g->zoom[0] = full_extent(g);
  }
  return g->zoom[g->level];
}

graph_view graph_current_view(graph *g) {
  return graph_view_of(graph_current_box(g), g->width, g->height);
}

// Row r is {1, 2, 5}[r % 3] times 10^(r/3 - 4), using integer division. Row 0 is 0.0001, row 11 is
// 0.5, row 32 is 5000000 and row 128 is 5e38.
double graph_grid_step(int row) {
  static const double mantissa[3] = {1, 2, 5};
  double step = mantissa[row % 3] * std::pow(10.0, row / 3 - 4);
  // The table's own steps are single precision.
  return row < table_rows ? static_cast<double>(static_cast<float>(step)) : step;
}

// The first table row whose step covers more than spacing pixels is taken. If none does, the last
// table row is used. Coarser rows are then tried while the range holds more than two lines per
// pixel. Example: lo 0, hi 10, 500 pixels, spacing 20. Row 10 (0.2) covers 10 pixels and row 11
// (0.5) covers 25, so the step is 0.5, first is 0 and count is 20.
bool graph_grid_axis_of(double lo, double hi, int pixels, int spacing, graph_grid_axis *axis) {
  if (!is_finite(lo) || !is_finite(hi) || !is_finite(hi - lo) || pixels <= 0) return false;
  double range = hi - lo;
  int row = table_rows - 1;
  for (int r = 0; r < table_rows; ++r) {
    if (graph_grid_step(r) * pixels / range > spacing) {
      row = r;
      break;
    }
  }
  while (range / graph_grid_step(row) > 2.0 * pixels)
    if (++row > last_row) return false;
  double step = graph_grid_step(row);
  // first and count are indices in whole steps, not data values: line j lies at (first + j) *
  // step.
  double first = std::ceil(lo / step);
  double count = std::ceil(hi / step) - first;
  // A NaN count fails this test and becomes 0.
  if (!(count >= 0)) count = 0;
  // At magnitudes where the step is below a double's resolution the index count stops
  // meaning lines; no grid then.
  if (count > 2.0 * pixels + 2) return false;
  axis->row = row;
  axis->step = step;
  axis->first = first;
  axis->count = static_cast<int>(count);
  return true;
}

bool graph_grid_major(const graph_grid_axis &axis, int j) {
  return std::fmod(axis.first + j, 5.0) == 0;
}

// Rows 0–2 (steps 0.0001–0.0005) show four decimals, one fewer for each later group of three, and
// none from row 12 (step 1) on.
const char *graph_grid_label_format(int row) {
  static const char *const formats[] = {"%.4f", "%.3f", "%.2f", "%.1f"};
  return row < 12 ? formats[row / 3] : "%.0f";
}

// One decimal more than the label format: five decimals up to row 5, and none from row 18 (step
// 10) on.
const char *graph_grid_fine_format(int row) {
  if (row < 6) return "%.5f";
  static const char *const formats[] = {"%.4f", "%.3f", "%.2f", "%.1f"};
  return row < 18 ? formats[row / 3 - 2] : "%.0f";
}

// snprintf returns the full length even when it truncates, so a text too long for 64 bytes is
// written again into a buffer of exactly n + 1 bytes, and the terminator is then trimmed. A
// formatting error gives an empty string.
std::string graph_format(const char *format, double value) {
  char small[64];
  int n = snprintf(small, sizeof small, format, value);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  snprintf(&text[0], text.size(), format, value);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::vector<graph_point> graph_key_points(const MP_path *path, const char *track) {
  std::vector<graph_point> keys;
  if (!path) return keys;
  int n = MP_num_points(path), col = MP_get_track_index(path, track);
  // A track the application has deleted or renamed since it was added shows nothing.
  if (col < 0) return keys;
  int tcol = MP_get_track_index(path, "t");
  keys.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) keys.push_back({key_x(path, tcol, i), key_value(path, col, i)});
  return keys;
}

// Fewer than two keys give no line, even without a spline. A spline takes 64 samples per interval
// plus the end: 3 keys give 129 points, with u running from 0 to 1 inclusive.
std::vector<graph_point> graph_line_points(const MP_path *path, const char *track, int spline) {
  if (!path || MP_num_points(path) < 2 || MP_get_track_index(path, track) < 0) return {};
  if (!spline) return graph_key_points(path, track);
  int n = MP_num_points(path);
  int tcol = MP_get_track_index(path, "t");
  double t_first = tcol >= 0 ? path->points[0].values[tcol] : 0;
  double t_last = tcol >= 0 ? path->points[n - 1].values[tcol] : 0;
  long long samples = 64LL * n - 63;
  std::vector<graph_point> line;
  line.reserve(static_cast<size_t>(samples));
  for (long long i = 0; i < samples; ++i) {
    double u = static_cast<double>(i) / (samples - 1);
    // With a time track, x runs linearly from the first key's time to the last key's, and the
    // curve is evaluated at that x.
    if (tcol >= 0) {
      double x = u * t_last + (1 - u) * t_first;
      line.push_back({x, MP_eval(path, static_cast<float>(x), track)});
    } else {
      line.push_back({u * (n - 1), MP_eval(path, static_cast<float>(u), track)});
    }
  }
  return line;
}

// The same path and track may be added twice. The colour packs red into the low byte and puts 0xff
// on top: r 255, g 128, b 0 gives 0xff0080ff.
int graph_curve_add(graph *g, MP_path *path, const char *track, int r, int gr, int b) {
  if (g->count >= GRAPH_MAX_CURVES) {
    fprintf(stderr, "ERROR: too many paths\n");
    return 0;
  }
  g->paths[g->count] = path;
  g->tracks[g->count] = copy_text(track);
  g->colours[g->count] = static_cast<uint32_t>(r & 0xff) | static_cast<uint32_t>(gr & 0xff) << 8 |
                         static_cast<uint32_t>(b & 0xff) << 16 | 0xff000000u;
  g->count++;
  return 1;
}

// Only the first entry matching both path and track is removed, where a null track matches "".
// Later entries shift down, so their order is kept.
int graph_curve_remove(graph *g, MP_path *path, const char *track) {
  for (int i = 0; i < g->count; ++i) {
    if (g->paths[i] != path || strcmp(g->tracks[i], track ? track : "") != 0) continue;
    free(g->tracks[i]);
    for (int k = i + 1; k < g->count; ++k) {
      g->paths[k - 1] = g->paths[k];
      g->tracks[k - 1] = g->tracks[k];
      g->colours[k - 1] = g->colours[k];
    }
    g->count--;
    g->paths[g->count] = nullptr;
    g->tracks[g->count] = nullptr;
    forget_pick_if_gone(g);
    return 1;
  }
  fprintf(stderr, "ERROR: cannot find path %s, track %s to remove\n",
          path && path->name ? path->name : "(null)", track ? track : "(null)");
  return 0;
}

void graph_curve_clear(graph *g) {
  for (int i = 0; i < g->count; ++i) {
    free(g->tracks[i]);
    g->tracks[i] = nullptr;
    g->paths[i] = nullptr;
  }
  g->count = 0;
  forget_pick_if_gone(g);
}

// A null path clears the extra curve, and its track is then not copied.
void graph_extra_set(graph *g, MP_path *path, const char *track) {
  free(g->extra_track);
  g->extra_track = path ? copy_text(track) : nullptr;
  g->extra_path = path;
  forget_pick_if_gone(g);
}

int graph_shows(const graph *g, const MP_path *path) {
  if (!path) return 0;
  for (int i = 0; i < g->count; ++i)
    if (g->paths[i] == path) return 1;
  return g->extra_path == path;
}

// Only the curves in paths are searched, not the extra curve. A key is a candidate when it lies
// within 10 pixels' worth of data units on both axes. The nearest one by squared distance in data
// units wins; the distance in pixels is not compared.
int graph_pick_key(graph *g, int x, int y) {
  graph_view v = graph_current_view(g);
  if (!graph_view_usable(v)) return 0;
  double X = graph_data_x(v, x), Y = graph_data_y(v, y);
  double ty = 10 * (v.T - v.B) / v.h, tx = 10 * (v.R - v.L) / v.w;
  double best = 1e12;
  int found = -1, found_index = 0;
  for (int c = 0; c < g->count; ++c) {
    const MP_path *path = g->paths[c];
    if (!path) continue;
    int n = MP_num_points(path), col = MP_get_track_index(path, g->tracks[c]);
    int tcol = MP_get_track_index(path, "t");
    for (int i = 0; i < n && col >= 0; ++i) {
      double ex = key_x(path, tcol, i) - X, ey = key_value(path, col, i) - Y;
      if (!(std::fabs(ey) <= std::fabs(ty) && std::fabs(ex) <= std::fabs(tx))) continue;
      double d = ey * ey + ex * ex;
      if (d < best) {
        best = d;
        found = c;
        found_index = i;
      }
    }
  }
  if (found < 0) return 0;
  g->pick_path = g->paths[found];
  g->pick_index = found_index;
  free(g->pick_track);
  g->pick_track = copy_text(g->tracks[found]);
  return 1;
}

// The value is always written. The time moves only while it stays strictly between its neighbours'
// times and the window is unlocked: with neighbours at 10 and 20, a drag to 25 leaves the time
// unchanged. The key callback fires for "t" first and then for the track.
void graph_drag_key(graph *g, int x, int py) {
  MP_path *path = g->pick_path;
  if (!path || !graph_shows(g, path)) return;
  int index = g->pick_index, n = MP_num_points(path);
  // The application may have deleted keys since the pick.
  if (index < 0 || index >= n) return;
  graph_view v = graph_current_view(g);
  if (!graph_view_usable(v)) return;
  // The callback may replace the picked track's copy; the name is kept for this drag.
  std::string track = g->pick_track ? g->pick_track : "";
  MP_value_write(path, index, track.c_str(), static_cast<float>(graph_data_y(v, py)));
  int tcol = MP_get_track_index(path, "t");
  if (tcol >= 0) {
    float time = static_cast<float>(graph_data_x(v, x));
    if (g->clamp_on) time = std::min(std::max(time, g->clamp_min), g->clamp_max);
    const MP_point *p = path->points;
    bool after_previous = index == 0 || p[index - 1].values[tcol] < time;
    bool before_next = index == n - 1 || time < p[index + 1].values[tcol];
    if (after_previous && before_next && !g->lock) {
      p[index].values[tcol] = time;
      if (g->key_func) g->key_func(path, index, "t", 0);
    }
  }
  if (g->key_func) g->key_func(path, index, track.c_str(), 0);
}

// The mouse position is still updated, so the next drag measures its move from here.
void graph_pan(graph *g, int x, int py) {
  // Moved, an empty window's inside-out extent would be kept as a zoom level and hide the
  // curve shown next; there is nothing to move.
  if (!sane_box(graph_current_box(g))) {
    g->mouse_x = static_cast<float>(x);
    g->mouse_y = static_cast<float>(py);
    return;
  }
  // The first pan copies the full extent into level 1, because level 0 is rebuilt on every read
  // and a move there would be lost.
  if (g->level <= 0) {
    g->zoom[1] = g->zoom[0];
    g->level = 1;
  }
  int data_w = g->width - graph_margin_left - graph_margin_right;
  int data_h = g->height - graph_margin_bottom - graph_margin_top;
  if (data_w < 3 || data_h < 3) return;
  graph_box &box = g->zoom[g->level];
  double dx = static_cast<double>(box.xmax) - box.xmin;
  double dy = static_cast<double>(box.ymax) - box.ymin;
  // Moving the mouse across the whole data width shifts the box by one full span.
  double sx = (x - g->mouse_x) * dx / data_w, sy = (py - g->mouse_y) * dy / data_h;
  graph_box moved = {static_cast<float>(box.xmin - sx), static_cast<float>(box.ymin - sy),
                     static_cast<float>(box.xmax - sx), static_cast<float>(box.ymax - sy)};
  if (finite_box(moved)) box = moved;
  g->mouse_x = static_cast<float>(x);
  g->mouse_y = static_cast<float>(py);
}

// The top level, GRAPH_MAX_LEVELS - 1, is never exceeded, so further pushes are ignored.
void graph_zoom_push(graph *g, int x0, int y0, int x1, int y1) {
  if (g->level >= GRAPH_MAX_LEVELS - 1) return;
  // A click without a drag is no box.
  if (std::abs(x1 - x0) < 3 || std::abs(y1 - y0) < 3) return;
  int data_w = g->width - graph_margin_left - graph_margin_right;
  int data_h = g->height - graph_margin_bottom - graph_margin_top;
  if (data_w < 3 || data_h < 3) return;
  graph_box box = graph_current_box(g);
  if (!sane_box(box)) return;
  double dx = static_cast<double>(box.xmax) - box.xmin;
  double dy = static_cast<double>(box.ymax) - box.ymin;
  // Pixels map to the box without the margins: with dx 100 and data_w 400, a pixel 100 past the
  // left margin maps to xmin + 25.
  auto along_x = [&](int px) { return box.xmin + (px - graph_margin_left) * dx / data_w; };
  auto along_y = [&](int py) { return box.ymin + (py - graph_margin_bottom) * dy / data_h; };
  graph_box next = {static_cast<float>(along_x(std::min(x0, x1))),
                    static_cast<float>(along_y(std::min(y0, y1))),
                    static_cast<float>(along_x(std::max(x0, x1))),
                    static_cast<float>(along_y(std::max(y0, y1)))};
  // Zoomed past float resolution the box would be empty; stay at the deepest level that shows
  // something.
  if (!finite_box(next) || !(next.xmax > next.xmin) || !(next.ymax > next.ymin)) return;
  g->zoom[++g->level] = next;
}

// Popping at level 0 stays at level 0.
void graph_zoom_pop(graph *g) {
  g->level--;
  if (g->level <= 0) g->level = 0;
}

// Returns the new key's index, or -1 when it refuses.
int graph_insert_key_at(graph *g, float x, float py) {
  if (g->count != 1) {
    fprintf(stderr, "\a Can only add points when only one graph is displayed\n");
    return -1;
  }
  MP_path *path = g->paths[0];
  const char *track = g->tracks[0];
  if (!path || MP_get_track_index(path, "t") < 0) {
    fprintf(stderr, "\a Can only add points to paths with time tracks\n");
    return -1;
  }
  // Unlike graph_current_box, level 0 is not written back here; the full extent is just computed.
  graph_box box = g->level <= 0 ? full_extent(g) : g->zoom[g->level];
  graph_view v = graph_view_of(box, g->width, g->height);
  if (!graph_view_usable(v)) return -1;
  double time = graph_data_x(v, x), value = graph_data_y(v, py);
  printf("Inserting a point at time %10.5f, value %10.5f\n", time, value);
  // Time is rounded to the nearest frame, halves going up: 12.4 gives 12 and 12.5 gives 13.
  double frame = std::floor(time + 0.5);
  // This keeps the frame within int range before the cast, and also refuses NaN.
  if (!(std::fabs(frame) < 2e9)) return -1;
  int n = MP_num_points(path), tcol = MP_get_track_index(path, "t");
  for (int i = 0; i < n; ++i) {
    double t = path->points[i].values[tcol];
    // Any existing key within 0.1 of that frame refuses the insert.
    if (std::fabs(t - frame) <= 0.1) {
      fprintf(stderr, "\a already key at %10.5f\n", t);
      return -1;
    }
  }
  int index = MP_insert_interpolated_key(path, static_cast<int>(frame));
  if (index < 0) return -1;
  MP_value_write(path, index, track, static_cast<float>(value));
  return index;
}
