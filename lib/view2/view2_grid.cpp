// The grey background of an image view: a grid in raster coordinates with labelled major
// lines, drawn in the parts of the window that the raster does not cover.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "view2.h"
#include "view2_internal.h"

namespace {

struct colour {
  GLubyte r, g, b;
};
constexpr colour background = {160, 160, 160};
constexpr colour major = {50, 50, 160};
constexpr colour middle = {100, 100, 130};
constexpr colour other = {120, 120, 140};

void set_colour(colour c) { glColor3ub(c.r, c.g, c.b); }

colour line_colour(long long v, const view2_grid_step &step) {
  long long r = v % step.f;
  if (r < 0) r += step.f;
  if (r == 0) return major;
  if (r == step.m) return middle;
  return other;
}

bool is_major(long long v, const view2_grid_step &step) { return v % step.f == 0; }

// Grid values from the first multiple of g at or below lo while below hi. Kept in 64 bits:
// far from the raster, at small zooms, they pass the int range.
template <typename Fn>
void walk(float lo, float hi, const view2_grid_step &step, Fn fn) {
  long long g = std::max(1LL, static_cast<long long>(step.g));
  double start = std::floor(lo / step.g) * step.g;
  if (!std::isfinite(start) || !std::isfinite(hi)) return;
  for (long long v = static_cast<long long>(start); v < hi; v += g) fn(v);
}

// Labels use freeglut's 12-point Helvetica; the panel fonts of the toolkit are 14-point.
void label(float x, float y, const char *text) {
  glRasterPos2f(x, y);
  for (const char *c = text; *c; c++) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, *c);
}

int rect_coord(double v) { return view2_to_int(v); }

// The two corners of the window in raster coordinates.
void window_bounds(VIEW2 *view, float lo[2], float hi[2]) {
  int lo_w[2] = {0, 0}, hi_w[2] = {view->width, view->height};
  view2_window_to_raster(view, lo_w, lo);
  view2_window_to_raster(view, hi_w, hi);
}

void strip(VIEW2 *view, int x0, int x1, int y0, int y1) {
  if (x1 < x0 || y1 < y0) return;
  view2_scissor(x0, x1, y0, y1);
  view2_draw_grid(view);
}

// The window rectangle of a raster rectangle, truncated toward zero.
void window_rect(VIEW2 *view, int x0, int y0, int x1, int y1, int w[4]) {
  double zoom = view->zoom, vzoom = VIEW2_VZOOM(view);
  w[0] = view2_to_int(zoom * x0 + view->offset[0]);
  w[1] = view2_to_int(vzoom * y0 + view->offset[1]);
  w[2] = view2_to_int(zoom * x1 + view->offset[0]);
  w[3] = view2_to_int(vzoom * y1 + view->offset[1]);
}

}  // namespace

view2_grid_step view2_grid_spacing(float zoom) {
  float a = float(std::log(1.0 / zoom) / std::log(10.0) + 0.45 + 0.25);
  float k = std::floor(a);
  // Below -1 (zoom 32 and more) the finest grid stays; the upper bound only keeps zooms no
  // key reaches from overflowing the periods.
  if (!(k >= -1)) k = -1;
  if (k > 6) k = 6;
  view2_grid_step step;
  if (a - k < 0.3f) {
    step.g = float(std::pow(10.0, k + 1));
    step.f = int(10 * step.g);
    step.m = int(5 * step.g);
  } else {
    step.g = float(2 * std::pow(10.0, k + 1));
    step.f = int(5 * step.g);
    step.m = -1;
  }
  return step;
}

void view2_scissor(int x0, int x1, int y0, int y1) {
  glScissor(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

void view2_draw_grid(VIEW2 *view) {
  glutSetWindow(view->win);
  glClearColor(160 / 255.0f, 160 / 255.0f, 160 / 255.0f, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  float lo[2], hi[2];
  window_bounds(view, lo, hi);
  const view2_grid_step step = view2_grid_spacing(view->zoom);
  const double zoom = view->zoom, g = step.g;
  view2_raster_ortho(view);
  glBegin(GL_LINES);
  walk(lo[0], hi[0], step, [&](long long v) {
    set_colour(line_colour(v, step));
    glVertex2f(float(v), lo[1]);
    glVertex2f(float(v), hi[1]);
  });
  walk(lo[1], hi[1], step, [&](long long v) {
    set_colour(line_colour(v, step));
    glVertex2f(lo[0], float(v));
    glVertex2f(hi[0], float(v));
  });
  glEnd();
  // Labels half a spacing above the bottom edge and one spacing right of the left edge, each
  // on a patch of background about 9 window pixels per character wide.
  char text[32];
  walk(lo[0], hi[0], step, [&](long long v) {
    if (!is_major(v, step)) return;
    int n = snprintf(text, sizeof text, "%lld", v);
    double lx = v - 5 * (n - 0.5) / zoom, base = lo[1] + g / 2;
    set_colour(background);
    glRecti(rect_coord(lx - 2 / zoom), rect_coord(base - 2 / zoom),
            rect_coord(lx + (9 * n + 2) / zoom), rect_coord(base + 12 / zoom));
    set_colour(major);
    label(float(lx), float(base), text);
  });
  walk(lo[1], hi[1], step, [&](long long v) {
    if (!is_major(v, step)) return;
    int n = snprintf(text, sizeof text, "%lld", v);
    double lx = lo[0] + g - 2 / zoom;
    set_colour(background);
    glRecti(rect_coord(lx), rect_coord(v - 3 / zoom), rect_coord(lx + (9 * n + 2) / zoom),
            rect_coord(v + 6 / zoom));
    set_colour(major);
    label(float(lo[0] + g), float(v - 3 / zoom), text);
  });
}

void view2_draw_grid_rect(VIEW2 *view, int x0, int y0, int x1, int y1) {
  glutSetWindow(view->win);
  set_colour(background);
  glRecti(x0, y0, x1, y1);
  float lo[2], hi[2];
  window_bounds(view, lo, hi);
  const view2_grid_step step = view2_grid_spacing(view->zoom);
  view2_raster_ortho(view);
  glBegin(GL_LINES);
  walk(lo[0], hi[0], step, [&](long long v) {
    if (v < x0 || v > x1) return;
    set_colour(line_colour(v, step));
    glVertex2f(float(v), float(y0));
    glVertex2f(float(v), float(y1));
  });
  walk(lo[1], hi[1], step, [&](long long v) {
    if (v < y0 || v > y1) return;
    set_colour(line_colour(v, step));
    glVertex2f(float(x0), float(v));
    glVertex2f(float(x1), float(v));
  });
  glEnd();
}

void view2_draw_surround(VIEW2 *view, int x0, int y0, int x1, int y1) {
  int w[4];
  window_rect(view, x0, y0, x1, y1, w);
  glutSetWindow(view->win);
  glViewport(0, 0, view->width, view->height);
  glEnable(GL_SCISSOR_TEST);
  // Left and right strips take every row; below and above only the raster's columns.
  if (w[0] > 0) strip(view, 0, w[0] - 1, 0, view->height - 1);
  if (w[2] < view->width - 1) strip(view, w[2] + 1, view->width - 1, 0, view->height - 1);
  w[0] = std::max(w[0], 0);
  if (w[1] > 0) strip(view, w[0], w[2], 0, w[1] - 1);
  if (w[3] < view->height) strip(view, w[0], w[2], w[3] + 1, view->height - 1);
  glDisable(GL_SCISSOR_TEST);
}

void view2_clear_surround(VIEW2 *view, int x0, int y0, int x1, int y1) {
  int w[4];
  window_rect(view, x0, y0, x1, y1, w);
  glutSetWindow(view->win);
  // glClear follows the scissor box, not the viewport, so each strip is scissored.
  GLboolean scissor_was_on = glIsEnabled(GL_SCISSOR_TEST);
  glEnable(GL_SCISSOR_TEST);
  auto clear = [&](int sx0, int sx1, int sy0, int sy1) {
    if (sx1 < sx0 || sy1 < sy0) return;
    glViewport(sx0, sy0, sx1 - sx0 + 1, sy1 - sy0 + 1);
    view2_scissor(sx0, sx1, sy0, sy1);
    glClear(GL_COLOR_BUFFER_BIT);
  };
  if (w[0] > 0) clear(0, w[0] - 1, 0, view->height - 1);
  if (w[2] < view->width - 1) clear(w[2] + 1, view->width - 1, 0, view->height - 1);
  w[0] = std::max(w[0], 0);
  if (w[1] > 0) clear(w[0], w[2], 0, w[1] - 1);
  if (w[3] < view->height) clear(w[0], w[2], w[3] + 1, view->height - 1);
  if (!scissor_was_on) glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, view->width, view->height);
}
