// The image view's window: creation, the event protocol, zoom and pan, titles and the
// conversions between window pixels and raster coordinates.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kiv.h"
#include "view2.h"
#include "view2_internal.h"

namespace {

VIEW2 *current_view() { return static_cast<VIEW2 *>(kiv_window_get_current()); }

void post_redisplay(VIEW2 *view) {
  glutSetWindow(view->win);
  glutPostRedisplay();
}

bool separator(char c) { return c == '/' || c == ';' || c == ','; }

// The tail of a title after its last separator; the last character never counts as one, so
// "a/b/" gives "b/".
const char *icon_title(const char *title) {
  size_t i = strlen(title);
  if (i == 0) return title;
  i--;
  while (i > 0 && !separator(title[i - 1])) i--;
  return title + i;
}

// The pointer of a key event in window pixels, y up.
void pointer(const VIEW2 *view, int x, int y, double *px, double *py) {
  *px = x;
  *py = view->height - 1 - y;
}

// F2 keeps the raster point under the pointer where it is, rounding the new offset.
void zoom_in(VIEW2 *view, int x, int y) {
  double px, py;
  pointer(view, x, y, &px, &py);
  double z = view->zoom, s = view->vscale;
  double u = (px - view->offset[0]) / z, v = (py - view->offset[1]) / (z * s);
  view->zoom = float(2 * z);
  view->offset[0] = view2_to_int(std::floor(px - view->zoom * u + 0.5));
  view->offset[1] = view2_to_int(std::floor(py - view->zoom * s * v + 0.5));
  view2_retitle(view);
  view2_refresh(view);
}

// F3 does the same the other way, truncating; it stops at 1/16 when coming from 1.
void zoom_out(VIEW2 *view, int x, int y) {
  double z = view->zoom;
  if (!(z > 0.1)) return;
  double px, py;
  pointer(view, x, y, &px, &py);
  double s = view->vscale;
  double u = (px - view->offset[0]) / z, v = (py - view->offset[1]) / (z * s);
  view->zoom = float(z * 0.5);
  view->offset[0] = view2_to_int(px - view->zoom * u);
  view->offset[1] = view2_to_int(py - view->zoom * s * v);
  view2_retitle(view);
  view2_refresh(view);
}

// F4: the window takes the extent of the raster drawn last and keeps it where it is on the
// screen; offsets then put the raster's bottom-left corner on the window's.
void fit(VIEW2 *view) {
  int wx = glutGet(GLUT_WINDOW_X), wy = glutGet(GLUT_WINDOW_Y);
  int sw = glutGet(GLUT_SCREEN_WIDTH), sh = glutGet(GLUT_SCREEN_HEIGHT);
  int wh = glutGet(GLUT_WINDOW_HEIGHT);
  int b = sh - wy - wh - 2;
  float top_left[2] = {float(view->rx0), float(view->ry1)};
  float bottom_right[2] = {float(view->rx1), float(view->ry0)};
  int a[2], c[2];
  view2_raster_to_window(view, top_left, a);
  view2_raster_to_window(view, bottom_right, c);
  int left = std::max(wx + a[0], 0), top = std::min(a[1] + b, sh - 1);
  int right = std::min(wx + c[0], sw - 1), bottom = std::max(c[1] + b, 0);
  glutSetWindow(view->win);
  glutPositionWindow(left, sh - top - 1);
  // A raster wholly off the screen would ask for an empty window, which X refuses with an
  // error that ends the program.
  glutReshapeWindow(std::max(right - left + 1, 1), std::max(top - bottom + 1, 1));
  view->offset[0] = view2_to_int(double(view->zoom) * -view->rx0);
  view->offset[1] = view2_to_int(double(VIEW2_VZOOM(view)) * -view->ry0);
  view2_retitle(view);
  view2_refresh(view);
}

}  // namespace

int view2_to_int(double v) {
  constexpr double limit = 1 << 30;
  if (std::isnan(v)) return 0;
  if (v > limit) return 1 << 30;
  if (v < -limit) return -(1 << 30);
  return int(v);
}

// ---- GLUT callbacks ----

void view2_display_cb() {
  VIEW2 *view = current_view();
  if (view && view->display_func) view->display_func(view);
}

void view2_visibility_cb(int state) {
  VIEW2 *view = current_view();
  if (!view) return;
  if (state == GLUT_NOT_VISIBLE) view->hidden = 1;
  if (state == GLUT_VISIBLE) view->hidden = 0;
}

void view2_passive_cb(int x, int y) {
  VIEW2 *view = current_view();
  if (view && view->passive_func) view->passive_func(view, x, y);
}

void view2_motion_cb(int x, int y) {
  VIEW2 *view = current_view();
  if (!view) return;
  if (view->panning) {
    // GLUT's y grows downwards, the offset's upwards.
    view->offset[0] = view2_to_int(double(view->offset[0]) + x - view->pan_x);
    view->offset[1] = view2_to_int(double(view->offset[1]) - (y - view->pan_y));
    view->pan_x = x;
    view->pan_y = y;
    glutPostRedisplay();
    return;
  }
  if (view->motion_func) view->motion_func(view, x, y);
}

void view2_mouse_cb(int button, int state, int x, int y) {
  VIEW2 *view = current_view();
  if (!view) return;
  // Every mouse event ends a pan.
  bool was_panning = view->panning != 0;
  view->panning = 0;
  if (button == GLUT_MIDDLE_BUTTON && state == GLUT_DOWN &&
      (glutGetModifiers() & GLUT_ACTIVE_CTRL)) {
    view->pan_x = x;
    view->pan_y = y;
    view->panning = 1;
    return;
  }
  if (was_panning && button == GLUT_MIDDLE_BUTTON && state == GLUT_UP) {
    glutPostRedisplay();
    return;
  }
  if (view->mouse_func) view->mouse_func(view, button, state, x, y);
}

void view2_keyboard_cb(unsigned char key, int x, int y) {
  VIEW2 *view = current_view();
  if (view && view->keyboard_func) view->keyboard_func(view, key, x, y);
}

void view2_special_cb(int key, int x, int y) {
  VIEW2 *view = current_view();
  if (!view) return;
  switch (key) {
    case GLUT_KEY_F1:
      // The title keeps the ratio it had.
      view->zoom = 1.0f;
      view->offset[0] = view->offset[1] = 0;
      view2_refresh(view);
      return;
    case GLUT_KEY_F2:
      zoom_in(view, x, y);
      return;
    case GLUT_KEY_F3:
      zoom_out(view, x, y);
      return;
    case GLUT_KEY_F4:
      fit(view);
      return;
    default:
      if (view->special_func) view->special_func(view, key, x, y);
  }
}

void view2_reshape_cb(int w, int h) {
  VIEW2 *view = current_view();
  if (!view) return;
  glutSetWindow(view->win);
  view->width = glutGet(GLUT_WINDOW_WIDTH);
  view->height = glutGet(GLUT_WINDOW_HEIGHT);
  // Grown (F4, the window manager), it keeps windows made later off its new extent.
  kiv_window_moved(view->win, glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y), view->width, view->height);
  glViewport(0, 0, view->width, view->height);
  if (view->reshape_func) view->reshape_func(view, w, h);
}

// ---- creation and client callbacks ----

VIEW2 *view2_create(int w, int h, const char *title, VIEW2_display_func display, int user_value,
                    int double_buffer) {
  kiv_glut_init();
  auto *view = static_cast<VIEW2 *>(calloc(1, sizeof(VIEW2)));
  if (!view) {
    fprintf(stderr, "view2_create ERROR: out of memory\n");
    return nullptr;
  }
  view->width = w;
  view->height = h;
  view->zoom = 1.0f;
  while (float(w) * view->zoom > 800 || float(h) * view->zoom > 600) view->zoom *= 0.5f;
  view->title = strdup(title ? title : "");
  view->rx1 = w - 1;
  view->ry1 = h - 1;
  view->display_func = display;
  view->user_value = user_value;
  glutInitDisplayMode(GLUT_RGB | (double_buffer ? GLUT_DOUBLE : GLUT_SINGLE));
  // The first title is the plain one, whatever the zoom. The view has no stored position: it
  // goes beside the program's other windows.
  view->win = kiv_create_window(view->title, -1, -1, int(view->zoom * w), int(view->zoom * h));
  glutSetWindow(view->win);
  glutDisplayFunc(view2_display_cb);
  glutMotionFunc(view2_motion_cb);
  glutPassiveMotionFunc(view2_passive_cb);
  glutMouseFunc(view2_mouse_cb);
  glutKeyboardFunc(view2_keyboard_cb);
  glutReshapeFunc(view2_reshape_cb);
  glutSpecialFunc(view2_special_cb);
  glutVisibilityFunc(view2_visibility_cb);
  view->vscale = 1.0f;
  // Bound through the current window, so that a window-manager close of the view takes the
  // same road as for every other window of the program.
  kiv_window_set_current(view);
  return view;
}

void view2_set_display(VIEW2 *view, VIEW2_display_func display, int user_value) {
  view->display_func = display;
  view->user_value = user_value;
  post_redisplay(view);
}

void view2_set_user_value(VIEW2 *view, int user_value) {
  view->user_value = user_value;
  post_redisplay(view);
}

void view2_redisplay(VIEW2 *view) { post_redisplay(view); }

void view2_refresh(VIEW2 *view) {
  if (view->display_func) post_redisplay(view);
}

void view2_set_keyboard_func(VIEW2 *view, VIEW2_key_func fn) { view->keyboard_func = fn; }
void view2_set_special_func(VIEW2 *view, VIEW2_key_func fn) { view->special_func = fn; }
void view2_set_mouse_func(VIEW2 *view, VIEW2_mouse_func fn) { view->mouse_func = fn; }
void view2_set_motion_func(VIEW2 *view, VIEW2_motion_func fn) { view->motion_func = fn; }
void view2_set_passive_func(VIEW2 *view, VIEW2_motion_func fn) { view->passive_func = fn; }
void view2_set_reshape_func(VIEW2 *view, VIEW2_motion_func fn) { view->reshape_func = fn; }

// ---- zoom, pan and coordinates ----

void view2_set_offset(VIEW2 *view, int x, int y) {
  view->offset[0] = x;
  view->offset[1] = y;
}

void view2_pan(VIEW2 *view, int cur[2], int prev[2]) {
  view->offset[0] = view2_to_int(double(view->offset[0]) + cur[0] - prev[0]);
  view->offset[1] = view2_to_int(double(view->offset[1]) + cur[1] - prev[1]);
  prev[0] = cur[0];
  prev[1] = cur[1];
  view2_refresh(view);
}

void view2_center_on(VIEW2 *view, float p[2]) {
  view->offset[0] = view2_to_int(float(view->width) * 0.5f - view->zoom * p[0]);
  view->offset[1] = view2_to_int(float(view->height) * 0.5f - VIEW2_VZOOM(view) * p[1]);
}

void view2_window_to_raster(VIEW2 *view, int w[2], float out[2]) {
  out[0] = float(w[0] - view->offset[0]) / view->zoom;
  out[1] = float(w[1] - view->offset[1]) / VIEW2_VZOOM(view);
}

void view2_pixel_to_raster(VIEW2 *view, int w[2], float out[2]) {
  view2_window_to_raster(view, w, out);
}

void view2_raster_to_window(VIEW2 *view, float r[2], int out[2]) {
  out[0] = view2_to_int(std::floor(double(r[0]) * view->zoom + view->offset[0]));
  out[1] = view2_to_int(std::floor(double(r[1]) * VIEW2_VZOOM(view) + view->offset[1]));
}

void view2_raster_to_pixel(VIEW2 *view, float r[2], int out[2]) {
  view2_raster_to_window(view, r, out);
}

void view2_window_rect(VIEW2 *view, int out[4]) {
  out[0] = 0;
  out[1] = 0;
  out[2] = view->width - 1;
  out[3] = view->height - 1;
}

void view2_raster_ortho(VIEW2 *view) {
  int lo_w[2] = {0, 0}, hi_w[2] = {view->width, view->height};
  float lo[2], hi[2];
  view2_window_to_raster(view, lo_w, lo);
  view2_window_to_raster(view, hi_w, hi);
  glLoadIdentity();
  gluOrtho2D(lo[0], hi[0], lo[1], hi[1]);
}

void view2_set_squeeze(VIEW2 *view, int on) { view->vscale = on ? 0.5f : 1.0f; }

int view2_is_squeezed(VIEW2 *view) { return view->vscale != 1.0f; }

// ---- titles ----

void view2_set_title(VIEW2 *view, const char *title) {
  char *copy = strdup(title ? title : "");
  free(view->title);
  view->title = copy;
  view2_retitle(view);
}

void view2_retitle(VIEW2 *view) {
  // The ratio is printed from a double so that no zoom, however far it went, overflows an
  // int; within the int range the text is the same as an integer's.
  char ratio[64];
  if (view->zoom >= 1)
    snprintf(ratio, sizeof ratio, "%.0f:1", std::floor(double(view->zoom) + 0.5));
  else
    snprintf(ratio, sizeof ratio, "1:%.0f", std::floor(1.0 / view->zoom + 0.5));
  std::string text = std::string(view->title) + " " + ratio;
  glutSetWindow(view->win);
  glutSetWindowTitle(text.c_str());
  glutSetIconTitle(icon_title(view->title));
}
