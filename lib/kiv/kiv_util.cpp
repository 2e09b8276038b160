// Drawing and text helpers shared by the panel code and the widget kinds.
#include "kiv.h"
#include "kiv_internal.h"

#include "mx.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sets GL colours, fills pixel rectangles and strips, and maps GL coordinates to pixels for
// drawing widgets; also tests whether a widget can be drawn or holds a point, decodes and draws
// icon images, and keeps widget texts as heap copies. A widget is drawn at once only while its
// panel has a window and is not hidden. Numbers given to a widget are turned into text and passed
// to its kind's set_string.
void kiv_grey(int level) { glColor3ub(level, level, level); }

void kiv_rgb(int r, int g, int b) { glColor3ub(r, g, b); }

void kiv_fill(int x0, int y0, int x1, int y1) {
  if (x1 < x0 || y1 < y0) return;
  // Both corners are inclusive: the far edge is moved out by one, so kiv_fill(2, 3, 2, 3) fills
  // the single pixel at (2, 3).
  glRecti(x0, y0, x1 + 1, y1 + 1);
}

void kiv_strip(const int *xy, int points) {
  for (int i = 0; i + 1 < points; ++i) {
    int ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * i + 2], by = xy[2 * i + 3];
    // Each axis-aligned segment stops one pixel short of its end point, so (0,0) to (0,5) fills y
    // 0 to 4.
    if (ax == bx && ay == by) continue;
    if (ax == bx) {
      if (by > ay) kiv_fill(ax, ay, ax, by - 1);
      else kiv_fill(ax, by + 1, ax, ay);
    } else if (ay == by) {
      if (bx > ax) kiv_fill(ax, ay, bx - 1, ay);
      else kiv_fill(bx + 1, ay, ax, ay);
    } else {
      // Through pixel centres, as a line strip would be.
      glBegin(GL_LINES);
      glVertex2f(ax + 0.5f, ay + 0.5f);
      glVertex2f(bx + 0.5f, by + 0.5f);
      glEnd();
    }
  }
}

void kiv_pixel_view(int x, int y, int width, int height) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(0, width, 0, height);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glViewport(x, y, width, height);
  glScissor(x, y, width, height);
}

bool kiv_drawable(const kiv_widget *w) {
  return w->panel && w->panel->win > 0 && !w->panel->hidden;
}

void kiv_draw_widget_now(kiv_widget *w) {
  if (!kiv_drawable(w) || !w->draw) return;
  glutSetWindow(w->panel->win);
  w->draw(w);
  glFlush();
  glutPostRedisplay();
}

bool kiv_inside(const kiv_widget *w, int x, int y) {
  MX_box_i box = {w->x0, w->y0, w->x1, w->y1};
  int32_t point[2] = {x, y};
  return MX_box_contains_i(&box, point) != 0;
}

int kiv_look(const kiv_widget *w) {
  // Pressed and hovered gives 2, either one alone gives 1, neither gives 0.
  if (w->pressed && w->hover) return 2;
  return (w->pressed || w->hover) ? 1 : 0;
}

void kiv_image_decode(kiv_image *image, int width, int height, const uint8_t *indices) {
  image->width = width;
  image->height = height;
  // When the allocation fails, rgba stays null and kiv_image_draw draws nothing.
  image->rgba = static_cast<uint32_t *>(calloc(static_cast<size_t>(width) * height, 4));
  if (image->rgba) kiv_icon_decode(width, height, indices, image->rgba);
}

void kiv_image_draw(const kiv_image *image, int x0, int y0) {
  if (!image->rgba) return;
  kiv_draw_pixels(x0, y0, x0 + image->width - 1, y0 + image->height - 1,
                  reinterpret_cast<const uint8_t *>(image->rgba));
}

char *kiv_strdup(const char *text) {
  if (!text) return nullptr;
  char *copy = strdup(text);
  if (!copy) {
    fprintf(stderr, "kiv ERROR: out of memory\n");
    exit(-1);
  }
  return copy;
}

void kiv_replace(char **slot, const char *text) {
  // The copy is made before the old text is freed, so `text` may point into the old text.
  char *copy = kiv_strdup(text);
  free(*slot);
  *slot = copy;
}

void kiv_set_int_as_text(kiv_widget *w, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  kiv_kind_ops_of(w->kind)->set_string(w, text);
}

void kiv_set_float_as_text(kiv_widget *w, float value) {
  char text[512];
  kiv_number_text(w->panel, value, text, sizeof text);
  kiv_kind_ops_of(w->kind)->set_string(w, text);
}

void kiv_number_text(const kiv_panel *panel, float value, char *out, size_t size) {
  double v = value;
  // Rounds half up: 2.999999 gives r = 3, the difference is below 0.00001, and "3" is printed; 2.5
  // keeps the float format.
  double r = floor(v + 0.5);
  // Whole numbers print as integers; values beyond the int range, infinities and NaN keep
  // the float format rather than going through an undefined conversion.
  if (fabs(v - r) < 0.00001 && r >= INT_MIN && r <= INT_MAX) {
    snprintf(out, size, "%d", static_cast<int>(r));
    return;
  }
  const char *format = panel && panel->format ? panel->format : "%f";
  snprintf(out, size, format, v);
}
