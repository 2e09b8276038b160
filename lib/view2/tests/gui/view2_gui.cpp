/*
 * Test fixture that opens image views under X, waits until their windows are mapped and sized, and
 * reads back pixels and titles. view() records each view it makes in views_. TearDown destroys
 * those windows and frees their structs, then runs the base fixture's TearDown. Xlib queries go
 * through one display connection opened on first use, separate from GLUT's own.
 */
#include "view2_gui.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

#include "kiv.h"

namespace view2test {

namespace {

Display *server() {
  // Opened on the first call and kept for the process, so every later call returns the same
  // connection.
  static Display *d = XOpenDisplay(nullptr);
  return d;
}

Window x_window_of(int win) {
  // glutGetWindow gives 0 when no window is current, so the old window is restored only when there
  // was one.
  int old = glutGetWindow();
  glutSetWindow(win);
  Window w = glXGetCurrentDrawable();
  if (old > 0) glutSetWindow(old);
  return w;
}

bool viewable(int win) {
  Window w = x_window_of(win);
  XWindowAttributes a;
  // False when there is no X window or the attribute query fails. Only IsViewable counts, so a
  // mapped window with an unmapped ancestor is not viewable.
  return w != None && XGetWindowAttributes(server(), w, &a) && a.map_state == IsViewable;
}

}  // namespace

void ViewGui::TearDown() {
  for (VIEW2 *v : views_) {
    glutSetWindow(v->win);
    glutDestroyWindow(v->win);
    kiv_window_set(v->win, nullptr);
    // Title and struct are released with free, so view2_create must allocate both with malloc.
    free(v->title);
    free(v);
  }
  views_.clear();
  kivtest::Gui::TearDown();
}

VIEW2 *ViewGui::view(int w, int h, const char *title, int x, int y, VIEW2_display_func display) {
  glutInitWindowPosition(x, y);
  VIEW2 *v = view2_create(w, h, title, display, 0, 1);
  if (!v) return nullptr;
  views_.push_back(v);
  // The window size expected after the reshape; for example, a 2048 x 1556 raster at zoom 0.25
  // gives 512 x 389.
  int width = int(v->zoom * w), height = int(v->zoom * h);
  pump_until([&] { return viewable(v->win) && v->width == width && v->height == height; });
  pump(30);
  return v;
}

bool ViewGui::shown(VIEW2 *v) {
  bool ok = pump_until([&] { return viewable(v->win); });
  pump(30);
  return ok && !v->hidden;
}

void ViewGui::clear(VIEW2 *v, int grey) {
  glutSetWindow(v->win);
  glDisable(GL_SCISSOR_TEST);
  // Maps 0..255 onto 0..1, so grey 7 clears to 7/255 in each channel; alpha is 0.
  glClearColor(grey / 255.0f, grey / 255.0f, grey / 255.0f, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

kivtest::Image ViewGui::read(VIEW2 *v) {
  kivtest::Image image;
  image.width = v->width;
  image.height = v->height;
  image.rgb.resize(3 * size_t(v->width) * size_t(v->height));
  glutSetWindow(v->win);
  glFinish();
  glReadBuffer(GL_BACK);
  // Alignment 1 keeps rows packed at 3 * width bytes, matching the buffer size. Width 201 gives
  // 603-byte rows, where the default of 4 would pad each row to 604.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, v->width, v->height, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
  return image;
}

std::string ViewGui::window_title(VIEW2 *v) {
  pump(30);
  char *name = nullptr;
  std::string out;
  // Empty when the window has no name or the fetch fails.
  if (XFetchName(server(), x_window(v->win), &name) && name) out = name;
  if (name) XFree(name);
  return out;
}

std::string ViewGui::icon_title(VIEW2 *v) {
  pump(30);
  char *name = nullptr;
  std::string out;
  if (XGetIconName(server(), x_window(v->win), &name) && name) out = name;
  if (name) XFree(name);
  return out;
}

void ViewGui::screen_point(VIEW2 *v, int x, int y, int *sx, int *sy) {
  // Flips y: with height 100, window row 0 is screen row top + 99.
  glutSetWindow(v->win);
  *sx = glutGet(GLUT_WINDOW_X) + x;
  *sy = glutGet(GLUT_WINDOW_Y) + (v->height - 1 - y);
}

}  // namespace view2test
