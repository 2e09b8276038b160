// Sub-pixel slides: a raster's image moved right and up by a fraction of a pixel, one
// separable pass along rows and one along columns.
#include <cmath>
#include <cstring>
#include <vector>

#include "ras.h"
#include "ras_resample.h"

using namespace ras_resample;

namespace {

// A pass helper called directly may get any fraction; keeping it in 0..1 keeps the integer
// arithmetic in range.
float unit(float d) { return d >= 0.0f ? (d <= 1.0f ? d : 1.0f) : 0.0f; }

int linear_weight(float d) { return static_cast<int>(unit(d) * 256); }

// ---- linear passes (8-bit weights), growing by one sample ----

template <typename T>
void lin_x(const RAS_raster *ras, const T *src, T *dst, float d) {
  const int w = ras->width, h = ras->height, a = linear_weight(d);
  if (w <= 0 || h <= 0) return;
  for (int r = 0; r < h; r++) {
    const T *s = src + static_cast<size_t>(r) * w;
    T *o = dst + static_cast<size_t>(r) * (w + 1);
    o[0] = T(((256 - a) * s[0] + 128) >> 8);
    for (int j = 1; j < w; j++) o[j] = T(s[j] + ((a * (s[j - 1] - s[j]) + 128) >> 8));
    o[w] = T((a * s[w - 1] + 128) >> 8);
  }
}

template <typename T>
void lin_y(const RAS_raster *ras, const T *src, T *dst, float d) {
  const int w = ras->width, h = ras->height, a = linear_weight(d);
  if (w <= 0 || h <= 0) return;
  for (int x = 0; x < w; x++) dst[x] = T(((256 - a) * src[x] + 128) >> 8);
  for (int r = 1; r < h; r++) {
    const T *below = src + static_cast<size_t>(r - 1) * w, *s = below + w;
    T *o = dst + static_cast<size_t>(r) * w;
    for (int x = 0; x < w; x++) o[x] = T(s[x] + ((a * (below[x] - s[x]) + 128) >> 8));
  }
  const T *top = src + static_cast<size_t>(h - 1) * w;
  T *o = dst + static_cast<size_t>(h) * w;
  for (int x = 0; x < w; x++) o[x] = T((a * top[x] + 128) >> 8);
}

// ---- six-tap passes (16384 = 1.0) ----

template <typename T>
T store_tap_sum(int32_t acc) {
  acc >>= 14;
  return T(sizeof(T) == 1 ? clamp8(acc) : clamp16(acc));
}

// Along rows. Growing: outputs 0..w, samples outside the row skipped (read as 0 from a
// padded copy). Wrapping: outputs 0..w-1, the row read through wrapped indices.
template <typename T>
void taps_x(const RAS_raster *ras, const T *src, T *dst, float d, bool wrap) {
  const int w = ras->width, h = ras->height, out_w = wrap ? w : w + 1;
  if (w <= 0 || h <= 0) return;
  int32_t t[6];
  ras_slide_kernel(unit(d), t);
  // Entry m of the line buffer is the sample at offset m - 3 of the row.
  std::vector<int32_t> wrapped(static_cast<size_t>(w) + 6);
  for (int m = 0; m < w + 6; m++) wrapped[size_t(m)] = ((m - 3) % w + w) % w;
  std::vector<int32_t> line(static_cast<size_t>(w) + 6, 0);
  for (int r = 0; r < h; r++) {
    const T *s = src + static_cast<size_t>(r) * w;
    if (wrap) {
      for (int m = 0; m < w + 6; m++) line[size_t(m)] = s[wrapped[size_t(m)]];
    } else {
      for (int x = 0; x < w; x++) line[size_t(x) + 3] = s[x];
    }
    T *o = dst + static_cast<size_t>(r) * out_w;
    const int32_t *l = line.data();
    for (int j = 0; j < out_w; j++)
      o[j] = store_tap_sum<T>(8192 + t[0] * l[j] + t[1] * l[j + 1] + t[2] * l[j + 2] +
                              t[3] * l[j + 3] + t[4] * l[j + 4] + t[5] * l[j + 5]);
  }
}

// Along columns, a whole row at a time so the inner loop runs over contiguous samples.
template <typename T>
void taps_y(const RAS_raster *ras, const T *src, T *dst, float d, bool wrap) {
  const int w = ras->width, h = ras->height, out_h = wrap ? h : h + 1;
  if (w <= 0 || h <= 0) return;
  int32_t t[6];
  ras_slide_kernel(unit(d), t);
  std::vector<int32_t> acc(static_cast<size_t>(w));
  for (int j = 0; j < out_h; j++) {
    for (int x = 0; x < w; x++) acc[size_t(x)] = 8192;
    for (int k = -3; k <= 2; k++) {
      int r = j + k;
      if (wrap)
        r = (r % h + h) % h;
      else if (r < 0 || r >= h)
        continue;
      const T *s = src + static_cast<size_t>(r) * w;
      const int32_t tap = t[k + 3];
      for (int x = 0; x < w; x++) acc[size_t(x)] += tap * s[x];
    }
    T *o = dst + static_cast<size_t>(j) * w;
    for (int x = 0; x < w; x++) o[x] = store_tap_sum<T>(acc[size_t(x)]);
  }
}

double slide_sinc(double t) {
  if (std::fabs(t) < 0.000001) return 1.0;
  const double pi = 3.141592653589793;
  double a = pi * t, b = 0.3333 * pi * t;
  return std::sin(a) / a * std::sin(b) / b;
}

enum class Pass { linear, sinc, wrap };

// Replaces every present plane by its slid copy; growing passes add a column (x) or a row
// (y) to the raster.
void slide_planes(RAS_raster *ras, bool along_x, float d, Pass kind) {
  const int w = ras->width, h = ras->height;
  const bool grow = kind != Pass::wrap;
  const int nw = along_x && grow ? w + 1 : w, nh = !along_x && grow ? h + 1 : h;
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    void *src = plane(ras, c);
    if (!src) continue;
    void *dst = new_plane(ras, static_cast<size_t>(nw) * nh);
    if (wide(ras)) {
      auto *s = static_cast<const uint16_t *>(src);
      auto *o = static_cast<uint16_t *>(dst);
      if (kind == Pass::linear)
        along_x ? ras_slide_lin_x16(ras, s, o, d) : ras_slide_lin_y16(ras, s, o, d);
      else if (kind == Pass::sinc)
        along_x ? ras_slide_sinc_x16(ras, s, o, d) : ras_slide_sinc_y16(ras, s, o, d);
      else
        along_x ? ras_slide_x16(ras, s, o, d) : ras_slide_y16(ras, s, o, d);
    } else {
      auto *s = static_cast<const uint8_t *>(src);
      auto *o = static_cast<uint8_t *>(dst);
      if (kind == Pass::linear)
        along_x ? ras_slide_lin_x8(ras, s, o, d) : ras_slide_lin_y8(ras, s, o, d);
      else if (kind == Pass::sinc)
        along_x ? ras_slide_sinc_x8(ras, s, o, d) : ras_slide_sinc_y8(ras, s, o, d);
      else
        along_x ? ras_slide_x8(ras, s, o, d) : ras_slide_y8(ras, s, o, d);
    }
    replace_plane(ras, c, dst);
  }
  if (along_x && grow) {
    ras->width = int16_t(nw);
    ras->window_right++;
    ras->active_window_right++;
  } else if (grow) {
    ras->height = int16_t(nh);
    ras->window_top++;
    ras->active_window_top++;
  }
  ras->chan_size = int32_t(ras->width) * ras->height;
}

// The common start of the slides: whole-pixel steps of 0.99 or more move the window instead
// of resampling. Returns false when nothing is left to do, or when the raster could not
// grow or move without leaving the 16-bit window range.
bool slide_start(RAS_raster *ras, float *dx, float *dy, bool grows, const char *who) {
  const bool step_x = *dx >= 0.99, step_y = *dy >= 0.99;
  const bool pass_x = !step_x && *dx > 0.01, pass_y = !step_y && *dy > 0.01;
  const int reach_x = ras->window_right + step_x + (grows && pass_x);
  const int reach_y = ras->window_top + step_y + (grows && pass_y);
  if (reach_x > 32767 || reach_y > 32767 || ras->width + (grows && pass_x) > 32767 ||
      ras->height + (grows && pass_y) > 32767) {
    fprintf(stderr, "%s ERROR: the window cannot move or grow past 32767\n", who);
    return false;
  }
  if (step_x) {
    ras->window_left++, ras->window_right++;
    ras->active_window_left++, ras->active_window_right++;
    *dx = 0;
  }
  if (step_y) {
    ras->window_bottom++, ras->window_top++;
    ras->active_window_bottom++, ras->active_window_top++;
    *dy = 0;
  }
  return ras->width > 0 && ras->height > 0 && (*dx > 0.01 || *dy > 0.01);
}

bool slide_in_range(float dx, float dy, const char *who) {
  if (dx >= 0 && dx < 1 && dy >= 0 && dy < 1) return true;
  fprintf(stderr, "%s ERROR: slide %g %g is outside 0 <= d < 1\n", who, dx, dy);
  return false;
}

void slide(RAS_raster *ras, float dx, float dy, Pass kind, const char *who) {
  if (!slide_start(ras, &dx, &dy, kind != Pass::wrap, who)) return;
  if (dx >= 0.01) slide_planes(ras, true, dx, kind);
  if (dy >= 0.01) slide_planes(ras, false, dy, kind);
}

}  // namespace

void ras_slide_kernel(float x, int32_t taps[6]) {
  double k[6];
  float total = 0;
  for (int j = -3; j <= 2; j++) {
    k[j + 3] = slide_sinc(static_cast<double>(x) + j);
    total = static_cast<float>(total + k[j + 3]);
  }
  if (!std::isfinite(total) || total == 0.0f) {  // no usable fraction: leave the row alone
    for (int j = 0; j < 6; j++) taps[j] = j == 3 ? 16384 : 0;
    return;
  }
  int32_t sum = 0;
  for (int j = 0; j < 6; j++) {
    taps[j] = static_cast<int32_t>(16384 * k[j] / total);
    sum += taps[j];
  }
  taps[3] += 16384 - sum;
}

void ras_slide_lin_x8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d) {
  lin_x(ras, src, dst, d);
}
void ras_slide_lin_y8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d) {
  lin_y(ras, src, dst, d);
}
void ras_slide_lin_x16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d) {
  lin_x(ras, src, dst, d);
}
void ras_slide_lin_y16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d) {
  lin_y(ras, src, dst, d);
}
void ras_slide_sinc_x8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d) {
  taps_x(ras, src, dst, d, false);
}
void ras_slide_sinc_y8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d) {
  taps_y(ras, src, dst, d, false);
}
void ras_slide_sinc_x16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d) {
  taps_x(ras, src, dst, d, false);
}
void ras_slide_sinc_y16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d) {
  taps_y(ras, src, dst, d, false);
}
void ras_slide_x8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d) {
  taps_x(ras, src, dst, d, true);
}
void ras_slide_y8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d) {
  taps_y(ras, src, dst, d, true);
}
void ras_slide_x16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d) {
  taps_x(ras, src, dst, d, true);
}
void ras_slide_y16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d) {
  taps_y(ras, src, dst, d, true);
}

void RAS_slide(RAS_raster *ras, float dx, float dy) {
  if (ras && slide_in_range(dx, dy, "RAS_slide")) slide(ras, dx, dy, Pass::linear, "RAS_slide");
}

void RAS_slide_wrap(RAS_raster *ras, float dx, float dy) {
  if (ras && slide_in_range(dx, dy, "RAS_slide_wrap"))
    slide(ras, dx, dy, Pass::wrap, "RAS_slide_wrap");
}

void RAS_slide_sinc(RAS_raster *ras, float dx, float dy) {
  if (!ras) return;
  // No range test here: anything not above 0.01, NaN included, counts as no movement.
  if (!(dx > 0.01)) dx = 0;
  if (!(dy > 0.01)) dy = 0;
  slide(ras, dx, dy, Pass::sinc, "RAS_slide_sinc");
}
