// The kinds that only show something: plain and bold labels, the logo, the error icon.
#include "kiv.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// ---- Label and Bold_label ----

const kiv_font *label_font(const kiv_widget *w) {
  // Bold_label uses the bold font, every other kind that reaches here the medium one.
  return w->kind == KIV_BOLD_LABEL ? &kiv_font_bold : &kiv_font_medium;
}

bool has_text(const kiv_widget *w) { return w->text && w->text[0]; }

void label_fit(kiv_widget *w) {
  // The rectangle is as wide as the text plus one pixel: a 40-pixel text at x0 10 gives x1 51;
  // null or empty text leaves a 5-pixel box.
  w->x1 = has_text(w) ? w->x0 + kiv_string_width(label_font(w), w->text) + 1 : w->x0 + 5;
}

void label_draw(kiv_widget *w) {
  if (!kiv_drawable(w) || !has_text(w)) return;
  kiv_grey(0);
  // Baseline two pixels inside the rectangle; nothing is drawn while the panel is hidden or the
  // text is empty.
  kiv_draw_string(label_font(w), w->x0 + 2, w->y0 + 2, w->text);
}

void label_init(kiv_widget *w) {
  label_fit(w);
  // Every label is 12 rows high whatever its font.
  w->y1 = w->y0 + 12;
  w->draw = label_draw;
}

void label_set_string(kiv_widget *w, const char *text) {
  if (kiv_drawable(w)) {
    // Clears the old text at once: a shorter new text would leave its tail standing.
    glutSetWindow(w->panel->win);
    kiv_grey(193);
    // The old rectangle, one row wider above and below, is painted in grey 193 before label_fit
    // shrinks it to the new text.
    kiv_fill(w->x0, w->y0 - 1, w->x1, w->y1 + 1);
  }
  kiv_replace(&w->text, text);
  label_fit(w);
  kiv_redraw_widget(w);
}

// ---- Logo ----

constexpr int logo_width = 78, logo_height = 58;

// A small picture of what the programs are about: a curve through keys over a grid.
const uint8_t *logo_image() {
  static uint8_t *image = nullptr;
  // Built on first use and kept; if calloc fails, null is returned, the logo is not drawn, and the
  // next call tries again.
  if (image) return image;
  image = static_cast<uint8_t *>(calloc(logo_width * logo_height, 4));
  if (!image) return nullptr;
  auto put = [](int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= logo_width || y >= logo_height) return;
    uint8_t *p = image + 4 * (y * logo_width + x);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
  };
  // Background shaded by row, lighter lines every 13 pixels from offset 6, and a light one-pixel
  // border; row 0 is the bottom row as glDrawPixels reads it.
  for (int y = 0; y < logo_height; ++y) {
    for (int x = 0; x < logo_width; ++x) {
      int shade = 40 + y;
      if (x % 13 == 6 || y % 13 == 6) shade += 30;
      put(x, y, shade / 3, shade / 2, shade);
      if (x == 0 || y == 0 || x == logo_width - 1 || y == logo_height - 1) put(x, y, 236, 236, 236);
    }
  }
  for (int x = 3; x < logo_width - 3; ++x) {
    // A curve two pixels thick; put drops any point that falls outside the image.
    int y = static_cast<int>(lround(29 + 18 * sin((x - 3) * 0.11)));
    put(x, y, 255, 255, 128);
    put(x, y + 1, 255, 255, 128);
  }
  for (int k = 0; k < 5; ++k) {
    // Five 5 x 5 red squares at x 8, 23, 38, 53 and 68, placed with the curve's own formula so
    // that they sit on it.
    int cx = 8 + k * 15, cy = static_cast<int>(lround(29 + 18 * sin((cx - 3) * 0.11)));
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) put(cx + dx, cy + dy, 255, 40, 40);
  }
  return image;
}

void logo_draw(kiv_widget *w) {
  if (!kiv_drawable(w)) return;
  // logo_init makes the rectangle exactly logo_width by logo_height, which is the size the image
  // buffer has.
  if (const uint8_t *image = logo_image()) kiv_draw_pixels(w->x0, w->y0, w->x1, w->y1, image);
}

void logo_init(kiv_widget *w) {
  w->x1 = w->x0 + logo_width - 1;
  w->y1 = w->y0 + logo_height - 1;
  w->draw = logo_draw;
}

// ---- Error_icon ----

void error_icon_draw(kiv_widget *w) {
  if (!kiv_drawable(w)) return;
  int x = w->x0, y = w->y0;
  // Corner points relative to the widget's x0, y0; the two black fills below are drawn over the
  // red shape.
  static const int strip[8][2] = {{0, 0},   {4, 2},   {30, 0}, {26, 2},
                                  {15, 30}, {15, 25}, {0, 0},  {2, 1}};
  kiv_rgb(255, 0, 0);
  glBegin(GL_TRIANGLE_STRIP);
  for (const auto &p : strip) glVertex2i(x + p[0], y + p[1]);
  glEnd();
  kiv_grey(0);
  kiv_fill(x + 13, y + 4, x + 16, y + 6);
  kiv_fill(x + 13, y + 8, x + 16, y + 20);
}

void error_icon_init(kiv_widget *w) {
  // The widget's rectangle is set to 25 by 25 pixels.
  w->x1 = w->x0 + 24;
  w->y1 = w->y0 + 24;
  w->draw = error_icon_draw;
}

}  // namespace

// Labels read only x and y, show numbers through the text setter, and take no keys or editing;
// Bold_label shares every function and differs only by its keyword.
const kiv_kind_ops kiv_label_ops = {"Label", 2, label_init, kiv_set_int_as_text,
                                    kiv_set_float_as_text, label_set_string, nullptr, nullptr,
                                    nullptr, nullptr};
const kiv_kind_ops kiv_bold_label_ops = {"Bold_label", 2, label_init, kiv_set_int_as_text,
                                         kiv_set_float_as_text, label_set_string, nullptr,
                                         nullptr, nullptr, nullptr};
// The logo and the error icon have fixed sizes and no setters.
const kiv_kind_ops kiv_logo_ops = {"Logo", 2, logo_init, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr};
const kiv_kind_ops kiv_error_icon_ops = {"Error_icon", 2, error_icon_init, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr};
