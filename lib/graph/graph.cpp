// The curve window's window: creation, drawing and the windowing-toolkit callbacks. The
// arithmetic lives in graph_model.cpp; everything here is drawn in window pixels, with the
// data mapped in double precision, so that large times and deep zooms keep their places.
#include "graph.h"
#include "graph_model.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// graph_help draws these one per row, 15 pixels apart, starting 20 pixels below the top of the
// window.
const char *const help_lines[] = {
    "?                     This message",
    "F1                   Reset zoom",
    "F2                   Zoom in",
    "F3                   Zoom out",
    "G                    Grid",
    "H                     Hi-res Grid",
    "P                     Points.  Print data points",
    "I                      Info, print position of every point",
    "S                      Spline, draw curves instead of lines",
    "Left Mouse      Reticle",
    "Middle Mouse  Pan",
};

// Where the application lets keys be edited (the editor), the middle button and Alt with the
// left button do more than the lines above say.
const char *const key_editing_lines[] = {
    "Middle on a key  Drag the key",
    "Alt Left Mouse   Insert a key",
};

// Applications call into the window from other windows' callbacks: their window stays
// current afterwards.
class window_scope {
 public:
  // Saves whichever GLUT window is current and makes win current for the lifetime of the scope.
  explicit window_scope(int win) : old_(glutGetWindow()) { glutSetWindow(win); }
  ~window_scope() {
    // glutGetWindow gives 0 when no window was current, so restoring happens only for a real
    // window that the scope actually changed.
    if (old_ > 0 && old_ != glutGetWindow()) glutSetWindow(old_);
  }
  // Copying is deleted so that the saved window is restored exactly once.
  window_scope(const window_scope &) = delete;
  window_scope &operator=(const window_scope &) = delete;

 private:
  int old_;
};

// Callbacks find their graph through the pointer that graph_create registered for the window with
// kiv_window_set_current.
graph *current() { return static_cast<graph *>(kiv_window_get_current()); }

// A hidden window keeps its id negated and 0 means no window, so only a shown window gets a
// redisplay queued. The scope directs the post at the graph's own window.
void redisplay(graph *g) {
  if (!g || g->win <= 0) return;
  window_scope scope(g->win);
  glutPostRedisplay();
}

// title_set starts at 0 because graph_create uses calloc. The first interaction therefore swaps
// the ": hit ? for help" title for the bare name, and later calls do nothing.
void restore_title(graph *g) {
  if (g->title_set) return;
  glutSetWindowTitle(g->title);
  g->title_set = 1;
}

// One unit per pixel with the origin at the lower left, so every vertex below is given in window
// pixels with y upward.
void pixel_projection(int w, int h) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(0, w, 0, h);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void colour(int r, int g, int b) { glColor3ub(r, g, b); }

// ---- primitives in data coordinates ----

// Segments are clipped in double to a band around the window before GL sees them, so far
// away points neither lose their direction in float nor overflow it.
bool clip(double &x0, double &y0, double &x1, double &y1, double lo_x, double lo_y, double hi_x,
          double hi_y) {
  // Parametric clipping: t0 and t1 bound the visible part of the segment. Example: x0 -10, x1 10,
  // lo_x 0 gives p -20, q -10, r 0.5, so t0 becomes 0.5 and the new start is x 0.
  double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - lo_x, hi_x - x0, y0 - lo_y, hi_y - y0};
  for (int i = 0; i < 4; ++i) {
    // A segment parallel to this edge is either wholly outside it (q < 0), which rejects it, or
    // not limited by it at all.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    // An empty parameter interval means no part of the segment lies in the band.
    if (t0 > t1) return false;
  }
  // The original start is kept because x0 and y0 are overwritten before x1 and y1 are computed
  // from it.
  double ax = x0, ay = y0;
  x0 = ax + t0 * dx;
  y0 = ay + t0 * dy;
  x1 = ax + t1 * dx;
  y1 = ay + t1 * dy;
  return true;
}

// Must run between glBegin(GL_LINES) and glEnd; it emits two vertices or none. Infinite or NaN
// coordinates, which come from such data values, are dropped. The band reaches one window size
// beyond each edge, so clipped ends never show.
void segment_px(const graph_view &v, double px0, double py0, double px1, double py1) {
  if (!std::isfinite(px0) || !std::isfinite(py0) || !std::isfinite(px1) || !std::isfinite(py1))
    return;
  if (!clip(px0, py0, px1, py1, -v.w, -v.h, 2.0 * v.w, 2.0 * v.h)) return;
  glVertex2d(px0, py0);
  glVertex2d(px1, py1);
}

// Each neighbouring pair becomes its own GL_LINES segment, so a dropped segment leaves a gap
// instead of joining its neighbours. Fewer than two points draw nothing.
void polyline(const graph_view &v, const std::vector<graph_point> &points) {
  glBegin(GL_LINES);
  for (size_t i = 1; i < points.size(); ++i)
    segment_px(v, graph_px(v, points[i - 1].x), graph_py(v, points[i - 1].y),
               graph_px(v, points[i].x), graph_py(v, points[i].y));
  glEnd();
}

// Axis-aligned lines through the centres of the pixels that hold their data positions. A
// position that comes from a pixel (the reticle) maps back to that pixel despite rounding.
double centre(double p) { return std::floor(p + 1e-6) + 0.5; }

// The column is centred once and shared by both ends, so the line fills exactly one pixel column.
void vertical(const graph_view &v, double x, double y0, double y1) {
  double px = centre(graph_px(v, x));
  glBegin(GL_LINES);
  segment_px(v, px, centre(graph_py(v, y0)), px, centre(graph_py(v, y1)));
  glEnd();
}

void horizontal(const graph_view &v, double y, double x0, double x1) {
  double py = centre(graph_py(v, y));
  glBegin(GL_LINES);
  segment_px(v, centre(graph_px(v, x0)), py, centre(graph_px(v, x1)), py);
  glEnd();
}

// Sets the raster position at a data point; false (and nothing set) for points far off the
// window, where no bitmap drawn from them could show.
bool raster_at(const graph_view &v, double x, double y) {
  // The negated comparisons also reject NaN, for which both fabs tests are false.
  double px = graph_px(v, x), py = graph_py(v, y);
  if (!(std::fabs(px) < 1e6) || !(std::fabs(py) < 1e6)) return false;
  glRasterPos2d(px, py);
  return true;
}

// Uses the same 1e6 bound as raster_at, because the pixel position is narrowed to float for
// kiv_draw_string.
void text(const graph_view &v, double x, double y, const std::string &s) {
  double px = graph_px(v, x), py = graph_py(v, y);
  if (std::fabs(px) < 1e6 && std::fabs(py) < 1e6)
    kiv_draw_string(&kiv_font_medium, static_cast<float>(px), static_cast<float>(py), s.c_str());
}

// ---- the parts of a drawing ----

// One axis of the grid: lines across the box, then the labels of every fifth line in the
// colour of the last line drawn.
void grid_axis(const graph_view &v, bool across_x, int spacing) {
  // The axis's data range and its pixel length both follow across_x. A failed graph_grid_axis_of
  // means nothing is drawn for this axis.
  double lo = across_x ? v.xmin : v.ymin, hi = across_x ? v.xmax : v.ymax;
  graph_grid_axis axis;
  if (!graph_grid_axis_of(lo, hi, across_x ? v.w : v.h, spacing, &axis)) return;
  // dx and dy turn pixel offsets into data offsets: n pixels across is n * dx / v.w in data units.
  double dx = v.xmax - v.xmin, dy = v.ymax - v.ymin;
  for (int j = 0; j < axis.count; ++j) {
    // Each position is computed from its index instead of being summed step by step, so rounding
    // does not drift along the axis.
    double t = (axis.first + j) * axis.step;
    int grey = graph_grid_major(axis, j) ? 140 : 80;
    colour(grey, grey, grey);
    if (across_x) vertical(v, t, v.ymin, v.ymax);
    else horizontal(v, t, v.xmin, v.xmax);
  }
  // Labels come in a second pass so that no later line is drawn over them. Shifting left by 3.5
  // pixels per character roughly centres a label on its line.
  for (int j = 0; j < axis.count; ++j) {
    if (!graph_grid_major(axis, j)) continue;
    double t = (axis.first + j) * axis.step;
    std::string label = graph_format(graph_grid_label_format(axis.row), t);
    double n = static_cast<double>(label.size());
    if (across_x) text(v, t - 3.5 * n * dx / v.w, v.ymin - 15 * dy / v.h, label);
    else text(v, v.xmin - 64 * dx / v.w, t - 3 * dy / v.h, label);
  }
}

void grid(graph *g, const graph_view &v, double rx, double ry) {
  // Grid mode 2, set by 'h', halves the spacing given to graph_grid_axis_of.
  int spacing = g->grid == 2 ? 10 : 20;
  double dx = v.xmax - v.xmin, dy = v.ymax - v.ymin;
  colour(128, 128, 128);
  // The box outline, in grey 128, is drawn before the lines of either axis.
  horizontal(v, v.ymin, v.xmin, v.xmax);
  horizontal(v, v.ymax, v.xmin, v.xmax);
  vertical(v, v.xmin, v.ymin, v.ymax);
  vertical(v, v.xmax, v.ymin, v.ymax);

  graph_grid_axis axis;
  grid_axis(v, true, spacing);
  colour(255, 255, 128);
  // The axis is recomputed here because grid_axis keeps its own. The reticle's x label uses the
  // fine format of the same row, 18 pixels below the box.
  if (g->reticle && graph_grid_axis_of(v.xmin, v.xmax, v.w, spacing, &axis)) {
    std::string s = graph_format(graph_grid_fine_format(axis.row), rx);
    text(v, rx - 3.5 * s.size() * dx / v.w, v.ymin - 18 * dy / v.h, s);
  }
  grid_axis(v, false, spacing);
  colour(255, 255, 128);
  if (g->reticle && graph_grid_axis_of(v.ymin, v.ymax, v.h, spacing, &axis)) {
    // Cut to six characters to fit the left margin; 10 pixels per character plus 2 shift it left
    // of the box.
    std::string s = graph_format(graph_grid_fine_format(axis.row), ry).substr(0, 6);
    text(v, v.xmin - (10 * s.size() * dx + 2) / v.w, ry - 3 * dy / v.h, s);
  }
}

// A closed triangle 20 pixels wide, its base 5 pixels above the top edge and its tip 5 pixels
// below it at the marker time. The first point is repeated to close it.
void marker(const graph_view &v, double m) {
  double dx = v.xmax - v.xmin, dy = v.ymax - v.ymin;
  double ax = m - 10 * dx / v.w, top = v.ymax + 5 * dy / v.h;
  double bx = m + 10 * dx / v.w, tip = v.ymax - 5 * dy / v.h;
  colour(255, 255, 128);
  polyline(v, {{ax, top}, {m, tip}, {bx, top}, {ax, top}});
}

void reticle(graph *g, const graph_view &v, double rx, double ry) {
  double dx = v.xmax - v.xmin, dy = v.ymax - v.ymin;
  colour(255, 255, 128);
  vertical(v, rx, v.ymin, v.ymax);
  horizontal(v, ry, v.xmin, v.xmax);
  // With the grid on, grid() has already drawn the reticle's labels in the grid's format, so they
  // are not drawn twice.
  if (g->grid) return;
  std::string sx = graph_format("%f", rx);
  text(v, rx - 4.5 * sx.size() * dx / v.w, v.ymin - 18 * dy / v.h, sx);
  std::string sy = graph_format("%f", ry).substr(0, 6);
  text(v, v.xmin - (10 * sy.size() * dx + 2) / v.w, ry - 3 * dy / v.h, sy);
}

// graph_line_points gives the line, using the spline when g->spline is set. Key markers and labels
// are drawn only when points or info is on.
void curve(graph *g, const graph_view &v, const MP_path *path, const char *track) {
  if (!path) return;
  polyline(v, graph_line_points(path, track, g->spline));
  if (!g->points && !g->info) return;
  // A path with a "t" track labels keys by time; otherwise each label uses the key's index.
  bool timed = MP_get_track_index(path, "t") >= 0;
  std::vector<graph_point> keys = graph_key_points(path, track);
  for (size_t i = 0; i < keys.size(); ++i) {
    // The marker and the label both start at the raster position, so a key far off the window is
    // skipped entirely.
    if (!raster_at(v, keys[i].x, keys[i].y)) continue;
    if (g->points) graph_draw_marker(0);
    if (g->info) {
      std::string s = timed ? "  " + graph_format("%f", keys[i].x) + ": " + graph_format("%f", keys[i].y)
                            : "  " + std::to_string(i) + ": " + graph_format("%f", keys[i].y);
      text(v, keys[i].x, keys[i].y, s);
    }
  }
}

// The corners are window pixels with y upward, taken straight from the mouse, so no view mapping
// applies. Adding 0.5 puts the lines on pixel centres.
void zoom_box_outline(graph *g) {
  colour(255, 0, 0);
  double x0 = g->box_x0 + 0.5, y0 = g->box_y0 + 0.5, x1 = g->box_x1 + 0.5, y1 = g->box_y1 + 0.5;
  glBegin(GL_LINE_LOOP);
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
  glEnd();
}

}  // namespace

// calloc leaves every flag, count and zoom level at 0. kiv_position_window supplies the stored
// place, or 400 x 400 when none is stored. The display mode has to be set before the window is
// created.
graph *graph_create(const char *name) {
  kiv_glut_init();
  graph *g = static_cast<graph *>(calloc(1, sizeof(graph)));
  if (!g) {
    fprintf(stderr, "graph ERROR: out of memory\n");
    exit(-1);
  }
  const char *plain = name ? name : "";
  int x, y, w, h;
  kiv_position_window(plain, 400, 400, &x, &y, &w, &h);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
  std::string title = std::string(plain) + ": hit ? for help";
  // Without a stored position the window goes beside the program's other windows.
  g->win = kiv_create_window(title.c_str(), x, y, w, h);
  // This line is the only output of a successful create; the tests capture it and compare it.
  printf("graph->win = %d\n", g->win);
  g->title = strdup(plain);
  // GLUT makes a newly created window current, so these callbacks and the current-pointer
  // registration all attach to g->win.
  glutDisplayFunc(graph_display_cb);
  glutReshapeFunc(graph_reshape_cb);
  glutKeyboardFunc(graph_keyboard_cb);
  glutSpecialFunc(graph_special_cb);
  glutMouseFunc(graph_mouse_cb);
  glutMotionFunc(graph_motion_cb);
  kiv_window_close_func(graph_hide_cb);
  kiv_window_set_current(g);
  g->width = glutGet(GLUT_WINDOW_WIDTH);
  g->height = glutGet(GLUT_WINDOW_HEIGHT);
  return g;
}

// abs recovers the id of a hidden window. The window's pointer is cleared before the window is
// destroyed, and only then are the curves and strings freed.
void graph_destroy(graph *g) {
  if (!g) return;
  int win = std::abs(g->win);
  if (win > 0) {
    kiv_window_set(win, nullptr);
    kiv_window_forget(win);
    glutDestroyWindow(win);
  }
  graph_curve_clear(g);
  graph_extra_set(g, nullptr, nullptr);
  free(g->pick_track);
  free(g->title);
  free(g);
}

// Negating the id marks the window hidden while keeping it, so a second hide does nothing and show
// can restore it.
void graph_hide(graph *g) {
  if (!g || g->win <= 0) return;
  kiv_hide_window(g->win);
  g->win = -g->win;
}

// A negative id is unhidden and restored. A positive one means the window is already shown, so it
// is only raised.
void graph_show(graph *g) {
  if (!g || g->win == 0) return;
  if (g->win < 0) {
    g->win = -g->win;
    kiv_show_window(g->win);
  } else {
    glutSetWindow(g->win);
    glutPopWindow();
  }
}

// Redisplays only when graph_curve_add accepted the curve.
void graph_add_path(graph *g, MP_path *path, const char *track, int r, int gr, int b) {
  if (!g || !graph_curve_add(g, path, track, r, gr, b)) return;
  printf("graph->win = %d\n", g->win);
  redisplay(g);
}

void graph_remove_path(graph *g, MP_path *path, const char *track) {
  if (g && graph_curve_remove(g, path, track)) redisplay(g);
}

// Unlike the other setters, this draws at once instead of queuing a redisplay.
void graph_clear(graph *g) {
  if (!g) return;
  graph_curve_clear(g);
  graph_draw(g);
}

void graph_set_highlight(graph *g, MP_path *path, const char *track) {
  if (!g) return;
  graph_extra_set(g, path, track);
  redisplay(g);
}

void graph_clear_highlight(graph *g) {
  if (!g) return;
  graph_extra_set(g, nullptr, nullptr);
  redisplay(g);
}

void graph_set_spline(graph *g, int on) {
  if (!g) return;
  g->spline = on;
  redisplay(g);
}

// Does nothing for a hidden window or a graph with no window. The scope restores the caller's
// window afterwards.
void graph_draw(graph *g) {
  if (!g || g->win < 1) return;
  window_scope scope(g->win);

  int x = glutGet(GLUT_WINDOW_X), y = glutGet(GLUT_WINDOW_Y);
  int w = glutGet(GLUT_WINDOW_WIDTH), h = glutGet(GLUT_WINDOW_HEIGHT);
  // Any move or resize is written as inclusive corners. For example, 700,300 at 240 x 180 gives
  // 700 300 939 479.
  if (x != g->x || y != g->y || w != g->width || h != g->height) {
    kiv_position_write(g->title, x, y, x + w - 1, y + h - 1);
    kiv_window_moved(g->win, x, y, w, h);
    g->x = x;
    g->y = y;
    g->width = w;
    g->height = h;
  }

  // The view is computed after the size is updated, so the mapping matches this frame.
  graph_view v = graph_current_view(g);
  glViewport(0, 0, g->width, g->height);
  pixel_projection(g->width, g->height);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);

  if (g->zoom_armed) {
    colour(255, 255, 255);
    kiv_draw_string(&kiv_font_medium, 4, 4, "Drag zoom window with left mouse button");
  }
  // A window smaller than its margins, or a box no float can show, has nothing to draw.
  if (graph_view_usable(v)) {
    double rx = graph_data_x(v, g->mouse_x), ry = graph_data_y(v, g->mouse_y);
    if (g->grid) grid(g, v, rx, ry);
    if (g->marker_on) marker(v, g->marker_time);
    if (g->reticle) reticle(g, v, rx, ry);
    for (int i = 0; i < g->count; ++i) {
      // Colours are packed with red in the low byte: 0x0080ff gives red 255, green 128, blue 0.
      uint32_t c = g->colours[i];
      colour(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
      curve(g, v, g->paths[i], g->tracks[i]);
    }
    // The highlight is drawn last, in a fixed green, on top of the other curves.
    if (g->extra_path) {
      colour(100, 200, 100);
      curve(g, v, g->extra_path, g->extra_track);
    }
  }
  // The outline appears only while a zoom box is being dragged, after the first motion has cleared
  // box_first.
  if (g->zoom_armed && g->drag_mode == 1 && !g->box_first) zoom_box_outline(g);
  glutSwapBuffers();
}

// Draws into whatever window and projection are current, without clearing or swapping. The caller
// must set those up.
void graph_draw_path(graph *g, MP_path *path, const char *track) {
  if (!g || !path) return;
  curve(g, graph_current_view(g), path, track);
}

// Shape 0 selects the nine-row bitmap and any other value the seven-row one. curve() sets the
// raster position before calling this.
void graph_draw_marker(int shape) {
  // Rows bottom first, two bytes each (16 pixels wide), leftmost pixel in the high bit.
  static const GLubyte plus[9 * 2] = {0x08, 0, 0x08, 0, 0x08, 0, 0x08, 0, 0xff, 0x80,
                                      0x08, 0, 0x08, 0, 0x08, 0, 0x08, 0};
  static const GLubyte h[7 * 2] = {0x88, 0, 0x88, 0, 0x88, 0, 0xf8, 0, 0x88, 0, 0x88, 0, 0x88, 0};
  if (shape == 0) kiv_draw_bitmap(16, 9, 4, 4, 0, 0, plus, 1);
  else kiv_draw_bitmap(16, 7, 2, 3, 0, 0, h, 1);
}

// The viewport and scissor cover the whole window before graph_draw runs.
void graph_display_cb() {
  graph *g = current();
  if (!g) return;
  int w = glutGet(GLUT_WINDOW_WIDTH), h = glutGet(GLUT_WINDOW_HEIGHT);
  glViewport(0, 0, w, h);
  glScissor(0, 0, w, h);
  graph_draw(g);
}

// Only records the size; the next graph_draw writes it to the position file.
void graph_reshape_cb(int width, int height) {
  graph *g = current();
  if (!g) return;
  g->width = width;
  g->height = height;
}

// A window-manager close only hides the window, so graph_show can bring it back.
void graph_hide_cb() { graph_hide(current()); }

// ---- interaction ----

void graph_set_key_callback(graph *g, graph_key_func fn) { g->key_func = fn; }
void graph_set_lock_time(graph *g, int on) { g->lock = on; }

// With limits off, the earlier min and max are kept.
void graph_set_time_limits(graph *g, int on, float min, float max) {
  g->clamp_on = on;
  if (!on) return;
  g->clamp_min = min;
  g->clamp_max = max;
}

void graph_set_mouse_hook(graph *g, kiv_mouse_func hook) { g->mouse_hook = hook; }
void graph_set_motion_hook(graph *g, kiv_motion_func hook) { g->motion_hook = hook; }
void graph_set_keyboard_hook(graph *g, kiv_key_func hook) { g->keyboard_hook = hook; }
void graph_set_special_hook(graph *g, kiv_key_func hook) { g->special_hook = hook; }

// x and y are window pixels with y upward. A negative result means no key was inserted; otherwise
// the callback gets a null path with done = 1.
void graph_insert_key(graph *g, float x, float y) {
  if (graph_insert_key_at(g, x, y) < 0) return;
  redisplay(g);
  if (g->key_func) g->key_func(nullptr, 0, nullptr, 1);
}

// Both corners start at the press. box_first holds the outline back until the first drag.
void graph_box_start(graph *g, int x, int y) {
  g->box_x0 = g->box_x1 = x;
  g->box_y0 = g->box_y1 = y;
  g->box_first = 1;
}

// The outline is part of every drawing while the box is dragged, so it shows at once and
// the previous one goes with the redraw.
void graph_box_drag(graph *g, int x, int y) {
  g->box_x1 = x;
  g->box_y1 = y;
  g->box_first = 0;
  graph_draw(g);
}

// Leaves the graph's window current with a pixel projection, ready for graph_zoom_push.
void graph_box_end(graph *g) {
  if (g->win <= 0) return;
  glutSetWindow(g->win);
  pixel_projection(g->width, g->height);
}

// Draws and swaps directly without a redisplay, so the help stays up until the next redraw. The
// key-editing lines continue the same row counter.
void graph_help(graph *g) {
  if (g->win <= 0) return;
  glutSetWindow(g->win);
  glViewport(0, 0, g->width, g->height);
  pixel_projection(g->width, g->height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  colour(255, 255, 192);
  int i = 0;
  for (const char *line : help_lines)
    kiv_draw_string(&kiv_font_medium, 10, static_cast<float>(g->height - 20 - 15 * i++), line);
  if (g->key_editing)
    for (const char *line : key_editing_lines)
      kiv_draw_string(&kiv_font_medium, 10, static_cast<float>(g->height - 20 - 15 * i++), line);
  glutSwapBuffers();
}

// A hook that returns nonzero takes the event. GLUT counts y down from the top, so py = height - 1
// - y: with a height of 430, y 0 becomes row 429.
void graph_mouse_cb(int button, int state, int x, int y) {
  graph *g = current();
  if (!g) return;
  if (g->mouse_hook && g->mouse_hook(button, state, x, y)) return;
  int py = g->height - 1 - y;
  if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
    // Alt with the left button inserts a key and skips the reticle and the zoom box.
    if (glutGetModifiers() & GLUT_ACTIVE_ALT) {
      graph_insert_key(g, static_cast<float>(x), static_cast<float>(py));
      return;
    }
    g->mouse_x = static_cast<float>(x);
    g->mouse_y = static_cast<float>(py);
    // A left press with zoom armed starts a box in drag mode 1. Otherwise it shows the reticle in
    // mode 0, so motion moves the reticle.
    if (g->zoom_armed) {
      graph_box_start(g, x, py);
      g->drag_mode = 1;
    } else {
      restore_title(g);
      g->reticle = 1;
      redisplay(g);
      g->drag_mode = 0;
    }
  } else if (button == GLUT_LEFT_BUTTON && state == GLUT_UP) {
    if (g->zoom_armed) {
      graph_box_end(g);
      // The release point and the press point, kept in mouse_x and mouse_y, are the two corners of
      // the new zoom level.
      graph_zoom_push(g, x, py, static_cast<int>(g->mouse_x), static_cast<int>(g->mouse_y));
      g->zoom_armed = 0;
    } else {
      g->reticle = 0;
    }
    redisplay(g);
  } else if (button == GLUT_MIDDLE_BUTTON && state == GLUT_DOWN) {
    restore_title(g);
    g->mouse_x = static_cast<float>(x);
    g->mouse_y = static_cast<float>(py);
    // Mode 3 drags a key only when key editing is on and graph_pick_key finds one; otherwise mode
    // 2 pans.
    g->drag_mode = g->key_editing && graph_pick_key(g, x, py) ? 3 : 2;
  } else if (button == GLUT_MIDDLE_BUTTON && state == GLUT_UP) {
    // Every middle release reports a null path with done = 1, whether it ended a drag or a pan.
    if (g->key_func) g->key_func(nullptr, 0, nullptr, 1);
  }
}

void graph_motion_cb(int x, int y) {
  graph *g = current();
  if (!g) return;
  if (g->motion_hook && g->motion_hook(x, y)) return;
  int py = g->height - 1 - y;
  // The drag mode set by the last press chooses the action; any other value ignores motion.
  switch (g->drag_mode) {
    case 0:
      g->mouse_x = static_cast<float>(x);
      g->mouse_y = static_cast<float>(py);
      redisplay(g);
      break;
    case 1:
      graph_box_drag(g, x, py);
      break;
    case 2:
      graph_pan(g, x, py);
      redisplay(g);
      break;
    case 3:
      graph_drag_key(g, x, py);
      redisplay(g);
      break;
  }
}

void graph_keyboard_cb(unsigned char key, int x, int y) {
  graph *g = current();
  if (!g) return;
  if (g->keyboard_hook && g->keyboard_hook(key, x, y)) return;
  switch (key) {
    case 'g':
      // 'g' switches between 0 and 1, and from 2 goes to 1. 'h' switches between 0 and 2, and from
      // 1 goes to 2.
      g->grid = g->grid == 1 ? 0 : 1;
      break;
    case 'h':
      g->grid = g->grid == 2 ? 0 : 2;
      break;
    case 'p':
      g->points = !g->points;
      break;
    case 'i':
      g->info = !g->info;
      break;
    case 's':
      g->spline = !g->spline;
      break;
    // Only swaps buffers and returns without a redisplay.
    case 't':
      glutSwapBuffers();
      return;
    case '/':
    case '?':
      // Returns without a redisplay, so the help stays on screen.
      graph_help(g);
      return;
    default:
      return;
  }
  redisplay(g);
}

void graph_special_cb(int key, int x, int y) {
  graph *g = current();
  if (!g) return;
  if (g->special_hook && g->special_hook(key, x, y)) return;
  if (key == GLUT_KEY_F2) {
    restore_title(g);
    // Arming only takes effect at the next left press, which then starts a box.
    g->zoom_armed = 1;
  } else if (key == GLUT_KEY_F3) {
    restore_title(g);
    graph_zoom_pop(g);
  } else if (key == GLUT_KEY_F1) {
    restore_title(g);
    // Level 0 shows zoom[0], the full extent; deeper entries are left as they were.
    g->level = 0;
  } else {
    return;
  }
  redisplay(g);
}
