/*
 * Test fixture on testkit::Gui for image views. view() creates a view, records it in views_, and
 * pumps events until the window is viewable at its zoomed size. TearDown destroys each recorded
 * window, drops its kiv records, frees its title and struct, and then runs the base TearDown.
 * Title queries share one Xlib connection opened on first use and go through text_of.
 */
#include "view2_gui_test_util.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

#include "kiv.h"

namespace view2test {

namespace {

Display *server() {
  static Display *d = XOpenDisplay(nullptr);
  return d;
}

// A text property of the window through one of Xlib's fetchers.
std::string text_of(Window w, Status (*fetch)(Display *, Window, char **)) {
  // Returns an empty string when the fetch fails or yields no text, and frees whatever Xlib
  // returned.
  char *text = nullptr;
  std::string out;
  if (fetch(server(), w, &text) && text) out = text;
  if (text) XFree(text);
  return out;
}

}  // namespace

bool ViewGui::viewable(int win) {
  Window w = x_window(win);
  XWindowAttributes a;
  // Needs an X window, a successful attribute query and IsViewable, which also requires every
  // ancestor to be mapped.
  return w != None && XGetWindowAttributes(server(), w, &a) && a.map_state == IsViewable;
}

void ViewGui::TearDown() {
  for (VIEW2 *v : views_) {
    glutSetWindow(v->win);
    glutDestroyWindow(v->win);
    // Both kiv records are dropped before the struct is freed, so no kiv lookup can find the freed
    // view.
    kiv_window_forget(v->win);
    kiv_window_set(v->win, nullptr);
    // Released with free, so view2_create must allocate both title and struct with malloc.
    free(v->title);
    free(v);
  }
  views_.clear();
  testkit::Gui::TearDown();
}

VIEW2 *ViewGui::view(int w, int h, const char *title, int x, int y, VIEW2_display_func display) {
  glutInitWindowPosition(x, y);
  VIEW2 *v = view2_create(w, h, title, display, 0, 1);
  if (!v) return nullptr;
  views_.push_back(v);
  // The expected size after the reshape: an 801 x 100 raster at zoom 0.5 gives int(400.5) x 50,
  // which is 400 x 50.
  int width = int(v->zoom * w), height = int(v->zoom * h);
  pump_until([&] { return viewable(v->win) && v->width == width && v->height == height; });
  pump(30);
  return v;
}

bool ViewGui::shown(VIEW2 *v) {
  bool ok = pump_until([&] { return viewable(v->win); });
  pump(30);
  // Fails if the window never becomes viewable or the view marks itself hidden.
  return ok && !v->hidden;
}

void ViewGui::clear(VIEW2 *v, int grey) {
  glutSetWindow(v->win);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(grey / 255.0f, grey / 255.0f, grey / 255.0f, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

testkit::Image ViewGui::read(VIEW2 *v) {
  testkit::Image image;
  image.width = v->width;
  image.height = v->height;
  // Three bytes per pixel; alignment 1 below keeps rows unpadded, so this size is exact.
  image.rgb.resize(3 * size_t(v->width) * size_t(v->height));
  glutSetWindow(v->win);
  // Finishes pending drawing before the back buffer is read. Rows come out bottom first.
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, v->width, v->height, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
  return image;
}

std::string ViewGui::window_title(VIEW2 *v) {
  // Pumps first, so a title requested just before has been handled when the server is asked.
  pump(30);
  return text_of(x_window(v->win), XFetchName);
}

std::string ViewGui::icon_title(VIEW2 *v) {
  pump(30);
  return text_of(x_window(v->win), XGetIconName);
}

void ViewGui::screen_point(VIEW2 *v, int x, int y, int *sx, int *sy) {
  glutSetWindow(v->win);
  *sx = glutGet(GLUT_WINDOW_X) + x;
  *sy = glutGet(GLUT_WINDOW_Y) + (v->height - 1 - y);
}

}  // namespace view2test
