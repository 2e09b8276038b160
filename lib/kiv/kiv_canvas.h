// An RGBA image built pixel by pixel for the kinds whose looks are given per pixel
// (lists, sliders, text inputs), then drawn at once with kiv_draw_pixels.
#ifndef KIV_KIV_CANVAS_H
#define KIV_KIV_CANVAS_H

#include "kiv.h"

#include <cstdint>
#include <vector>

struct kiv_canvas {
  int width, height;
  std::vector<uint8_t> rgba;  // rows bottom first

  kiv_canvas(int w, int h)
      : width(w > 0 ? w : 0), height(h > 0 ? h : 0),
        rgba(4 * static_cast<size_t>(width) * height, 255) {}

  // Pixels outside the image are ignored, so callers may paint shapes that reach past it.
  void rgb(int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t *p = &rgba[4 * (static_cast<size_t>(y) * width + x)];
    p[0] = static_cast<uint8_t>(r);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(b);
  }
  void grey(int x, int y, int level) { rgb(x, y, level, level, level); }

  void draw(int x0, int y0) const {
    if (width && height) kiv_draw_pixels(x0, y0, x0 + width - 1, y0 + height - 1, rgba.data());
  }
};

#endif
