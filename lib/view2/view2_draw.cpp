// Drawing a raster into an image view: the picture is built at window resolution on the CPU
// and reaches GL in one glDrawPixels at pixel zoom 1.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "view2.h"
#include "view2_internal.h"

namespace {

inline uint8_t high_byte(uint8_t v) { return v; }
inline uint8_t high_byte(uint16_t v) { return uint8_t(v >> 8); }

template <typename T, bool Lut>
inline void put(const VIEW2 *view, const T *r, const T *g, const T *b, uint8_t px[4]) {
  uint8_t red = high_byte(*r), green = high_byte(*g), blue = high_byte(*b);
  if (Lut) {
    red = view->lut[0][red];
    green = view->lut[1][green];
    blue = view->lut[2][blue];
  }
  px[0] = red;
  px[1] = green;
  px[2] = blue;
  px[3] = 0;
}

// The raster's colour planes of its sample size; a raster without green and blue shows its
// red plane as grey. Null red: nothing to show.
template <typename T>
void colour_planes(const RAS_raster *ras, const T *planes[3]);

template <>
void colour_planes<uint8_t>(const RAS_raster *ras, const uint8_t *planes[3]) {
  planes[0] = ras->plane8[RAS_CHAN_R];
  planes[1] = ras->plane8[RAS_CHAN_G] ? ras->plane8[RAS_CHAN_G] : planes[0];
  planes[2] = ras->plane8[RAS_CHAN_B] ? ras->plane8[RAS_CHAN_B] : planes[0];
}

template <>
void colour_planes<uint16_t>(const RAS_raster *ras, const uint16_t *planes[3]) {
  planes[0] = ras->plane16[RAS_CHAN_R];
  planes[1] = ras->plane16[RAS_CHAN_G] ? ras->plane16[RAS_CHAN_G] : planes[0];
  planes[2] = ras->plane16[RAS_CHAN_B] ? ras->plane16[RAS_CHAN_B] : planes[0];
}

// One floating-point computation per row (its raster row) and one per drawing (the first
// raster column); along a row the walk is integer stepping. Magnified, each raster pixel
// fills rep columns, the first of a row only as many as remain of it left of the window's
// edge; minified, each column takes every step-th raster pixel.
template <typename T, bool Lut>
void fill(const VIEW2 *view, const RAS_raster *ras, const view2_span &span, uint8_t *pixels) {
  const T *planes[3];
  colour_planes<T>(ras, planes);
  const int n = span.x1 - span.x0 + 1;
  const size_t stride = 4 * size_t(n);
  if (!planes[0]) {
    memset(pixels, 0, stride * size_t(span.y1 - span.y0 + 1));
    return;
  }
  const double zoom = view->zoom, vzoom = double(view->zoom) * view->vscale;
  const int X0 = ras->window_left, X1 = ras->window_right;
  const int Y0 = ras->window_bottom, Y1 = ras->window_top;
  const size_t width = size_t(ras->width);
  // Floor, not truncation: raster columns and rows left of or below 0 must not round up.
  const int rx = view2_to_int(std::floor((span.x0 - view->offset[0]) / zoom));
  const bool magnify = zoom > 1;
  int rep = 1, first = 1, step = 1;
  if (magnify) {
    rep = std::max(view2_to_int(zoom), 1);
    int phase = 0;
    if (span.x0 == 0) phase = ((-(view->offset[0] % rep)) % rep + rep) % rep;
    first = rep - phase;
  } else {
    step = std::max(view2_to_int(1.0 / zoom), 1);
  }
  for (int y = span.y0; y <= span.y1; y++) {
    uint8_t *out = pixels + size_t(y - span.y0) * stride;
    const int ry = view2_to_int(std::floor((y - view->offset[1]) / vzoom));
    if (rx < X0 || rx > X1 || ry < Y0 || ry > Y1) {
      fprintf(stderr, "internal view2 ERROR: raster_x = %d, raster_y = %d\n", rx, ry);
      fprintf(stderr, "sx0 = %d, view2->offset[0] = %d, y = %d, view2->offset[1] = %d\n",
              span.x0, view->offset[0], y, view->offset[1]);
      fprintf(stderr, "view2->zoom = %10.5f, VIEW2_VZOOM = %10.5f\n", zoom, vzoom);
      memset(out, 0, stride);
      continue;
    }
    const size_t start = size_t(ry - Y0) * width + size_t(rx - X0);
    const T *r = planes[0] + start, *g = planes[1] + start, *b = planes[2] + start;
    int col = 0;
    if (magnify) {
      // Raster pixels rx..X1 are left in this row.
      int left = X1 - rx + 1, count = first;
      uint8_t px[4];
      for (int i = 0; i < left && col < n; i++) {
        put<T, Lut>(view, r + i, g + i, b + i, px);
        int end = std::min(col + count, n);
        for (; col < end; col++) memcpy(out + 4 * size_t(col), px, 4);
        count = rep;
      }
    } else {
      int count = std::min(n, (X1 - rx) / step + 1);
      for (size_t i = 0; col < count; col++, i += size_t(step))
        put<T, Lut>(view, r + i, g + i, b + i, out + 4 * size_t(col));
    }
    if (col < n) memset(out + 4 * size_t(col), 0, 4 * size_t(n - col));
  }
}

// The buffer of the last drawing, kept for the next: every draw writes all of its bytes.
std::vector<uint8_t> &pixel_buffer() {
  static std::vector<uint8_t> buffer;
  return buffer;
}

void set_planes(RAS_raster *ras, uint8_t *const p8[3], uint16_t *const p16[3]) {
  for (int c = 0; c < 3; c++) {
    ras->plane8[c] = p8[c];
    ras->plane16[c] = p16[c];
  }
}

// Draws the raster with its red, green and blue references all pointing at one plane.
void draw_as_grey(VIEW2 *view, RAS_raster *ras, int chan) {
  uint8_t *saved8[3];
  uint16_t *saved16[3];
  for (int c = 0; c < 3; c++) {
    saved8[c] = ras->plane8[c];
    saved16[c] = ras->plane16[c];
  }
  uint8_t *grey8[3] = {ras->plane8[chan], ras->plane8[chan], ras->plane8[chan]};
  uint16_t *grey16[3] = {ras->plane16[chan], ras->plane16[chan], ras->plane16[chan]};
  set_planes(ras, grey8, grey16);
  view2_draw_raster(view, ras);
  set_planes(ras, saved8, saved16);
}

bool has_plane(const RAS_raster *ras, int chan) {
  return ras->bytes_per_sample == RAS_SAMPLES_16 ? ras->plane16[chan] != nullptr
                                                 : ras->plane8[chan] != nullptr;
}

}  // namespace

bool view2_region_span(const VIEW2 *view, int x0, int y0, int x1, int y1, view2_span *out) {
  const double zoom = view->zoom, vzoom = double(view->zoom) * view->vscale;
  if (!(zoom > 0) || !(vzoom > 0) || x1 < x0 || y1 < y0) return false;
  int ix0 = view2_to_int(std::ceil(zoom * x0 + view->offset[0]));
  int iy0 = view2_to_int(std::ceil(vzoom * y0 + view->offset[1]));
  int ix1 = view2_to_int(std::floor(zoom * x1 + view->offset[0]));
  int iy1 = view2_to_int(std::floor(vzoom * y1 + view->offset[1]));
  if (ix0 >= view->width || iy0 >= view->height || ix1 < 0 || iy1 < 0) return false;
  out->x0 = std::max(ix0, 0);
  out->y0 = std::max(iy0, 0);
  out->x1 = std::min(ix1, view->width - 1);
  out->y1 = std::min(iy1, view->height - 1);
  // At zoom below 1 a rectangle narrower than one step can fall between two columns.
  return out->x0 <= out->x1 && out->y0 <= out->y1;
}

void view2_fill_region(const VIEW2 *view, const RAS_raster *ras, const view2_span &span,
                       uint8_t *pixels) {
  bool wide = ras->bytes_per_sample == RAS_SAMPLES_16;
  if (wide)
    view->lut_on ? fill<uint16_t, true>(view, ras, span, pixels)
                 : fill<uint16_t, false>(view, ras, span, pixels);
  else
    view->lut_on ? fill<uint8_t, true>(view, ras, span, pixels)
                 : fill<uint8_t, false>(view, ras, span, pixels);
}

void view2_draw_raster(VIEW2 *view, RAS_raster *ras) {
  view2_draw_region(view, ras, ras->window_left, ras->window_bottom, ras->window_right,
                    ras->window_top);
}

void view2_draw_region(VIEW2 *view, RAS_raster *ras, int x0, int y0, int x1, int y1) {
  if (view->hidden) return;
  x0 = std::max(x0, int(ras->window_left));
  y0 = std::max(y0, int(ras->window_bottom));
  x1 = std::min(x1, int(ras->window_right));
  y1 = std::min(y1, int(ras->window_top));
  view->rx0 = ras->window_left;
  view->ry0 = ras->window_bottom;
  view->rx1 = ras->window_right;
  view->ry1 = ras->window_top;
  view2_span span;
  if (!view2_region_span(view, x0, y0, x1, y1, &span)) return;
  std::vector<uint8_t> &buffer = pixel_buffer();
  buffer.resize(4 * size_t(span.x1 - span.x0 + 1) * size_t(span.y1 - span.y0 + 1));
  view2_fill_region(view, ras, span, buffer.data());
  glutSetWindow(view->win);
  glPixelZoom(1, 1);
  view2_put_pixels(view, span.x0, span.y0, span.x1, span.y1, buffer.data());
  glFlush();
}

void view2_draw_channel(VIEW2 *view, RAS_raster *ras, int channel) {
  if (!has_plane(ras, RAS_CHAN_R)) {
    fprintf(stderr, "No color channels\n");
    return;
  }
  if (channel < RAS_CHAN_R || channel > RAS_CHAN_B) {
    view2_draw_raster(view, ras);
    return;
  }
  draw_as_grey(view, ras, channel);
}

void view2_draw_matte(VIEW2 *view, RAS_raster *ras) {
  if (!has_plane(ras, RAS_CHAN_MATTE)) {
    fprintf(stderr, "No alpha channel\n");
    view2_draw_raster(view, ras);
    return;
  }
  draw_as_grey(view, ras, RAS_CHAN_MATTE);
}

void view2_put_pixels(VIEW2 *view, int x0, int y0, int x1, int y1, const uint8_t *pixels) {
  static const GLenum off[] = {GL_ALPHA_TEST,      GL_DEPTH_TEST,   GL_DITHER,
                               GL_FOG,             GL_LIGHTING,     GL_COLOR_LOGIC_OP,
                               GL_STENCIL_TEST,    GL_TEXTURE_1D,   GL_TEXTURE_2D};
  // Blending stays as the caller set it: the tracker draws a frame over another with it.
  for (GLenum cap : off) glDisable(cap);
  glPixelTransferi(GL_MAP_COLOR, 0);
  glPixelTransferi(GL_RED_SCALE, 1);
  glPixelTransferi(GL_GREEN_SCALE, 1);
  glPixelTransferi(GL_BLUE_SCALE, 1);
  glPixelTransferi(GL_ALPHA_SCALE, 1);
  glPixelTransferi(GL_RED_BIAS, 0);
  glPixelTransferi(GL_GREEN_BIAS, 0);
  glPixelTransferi(GL_BLUE_BIAS, 0);
  glPixelTransferi(GL_ALPHA_BIAS, 0);
  glLoadIdentity();
  gluOrtho2D(0, view->width, 0, view->height);
  const int cols = x1 - x0 + 1, rows = y1 - y0 + 1;
  if (cols <= 0 || rows <= 0) return;
  // A raster position outside the window would drop the whole block, so a block that starts
  // left of or below the window starts at its first column or row inside. Drawn at a GL
  // pixel zoom above 1 (view2_draw_pixels), one source pixel covers several window pixels.
  int skip_x = 0, skip_y = 0, wx = x0, wy = y0;
  if (x0 < 0) {
    if (view->zoom <= 1) {
      skip_x = -x0;
      wx = 0;
    } else {
      skip_x = view2_to_int(std::ceil(-x0 / double(view->zoom)));
      wx = view2_to_int(double(view->zoom) * skip_x + x0);
    }
  }
  if (y0 < 0) {
    int vzoom = std::max(view2_to_int(VIEW2_VZOOM(view)), 1);
    if (view->zoom <= 1) {
      skip_y = -y0;
      wy = 0;
    } else {
      skip_y = view2_to_int(std::ceil(-y0 / double(vzoom)));
      wy = view2_to_int(double(vzoom) * skip_y + y0);
    }
  }
  if (skip_x >= cols || skip_y >= rows) return;
  glRasterPos2i(wx, wy);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_x);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, cols);
  glDrawPixels(cols - skip_x, rows - skip_y, GL_RGBA, GL_UNSIGNED_BYTE,
               pixels + 4 * size_t(skip_y) * size_t(cols));
  // Later pixel uploads of the caller (textures, bitmaps) expect the defaults.
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void view2_draw_pixels(VIEW2 *view, int x0, int y0, int x1, int y1, const uint8_t *pixels) {
  view->rx0 = x0;
  view->ry0 = y0;
  view->rx1 = x1;
  view->ry1 = y1;
  if (x1 < x0 || y1 < y0) return;
  glutSetWindow(view->win);
  // Where the block's first pixel lands by the view's mapping.
  int wx = view2_to_int(std::floor(double(view->zoom) * x0 + view->offset[0]));
  int wy = view2_to_int(std::floor(double(VIEW2_VZOOM(view)) * y0 + view->offset[1]));
  const size_t cols = size_t(x1 - x0 + 1), rows = size_t(y1 - y0 + 1);
  if (view->zoom < 1) {
    const size_t n = size_t(std::max(view2_to_int(std::floor(1.01 / view->zoom)), 1));
    const size_t out_cols = (cols - 1) / n + 1, out_rows = (rows - 1) / n + 1;
    std::vector<uint8_t> block(4 * out_cols * out_rows);
    for (size_t y = 0; y < out_rows; y++)
      for (size_t x = 0; x < out_cols; x++)
        memcpy(&block[4 * (y * out_cols + x)], pixels + 4 * (y * n * cols + x * n), 4);
    glPixelZoom(1, 1);
    view2_put_pixels(view, wx, wy, wx + int(out_cols) - 1, wy + int(out_rows) - 1,
                     block.data());
  } else {
    // The vertical squeeze is not applied to a block.
    glPixelZoom(view->zoom, view->zoom);
    view2_put_pixels(view, wx, wy, wx + int(cols) - 1, wy + int(rows) - 1, pixels);
    glPixelZoom(1, 1);
  }
  glFlush();
}
