// Point-sampling resamplers: every output pixel maps back through the inverse matrix and is
// sampled bilinearly (edges fading to 0, or wrapping), by its nearest neighbour, or by a 4x4
// windowed sinc.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ras.h"
#include "ras_bilinear.h"
#include "ras_resample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace ras_resample;
using ras_bilinear::inverse_map;

namespace {

// The red, green, blue and matte planes that bilinear resampling works on.
constexpr int kSampled[4] = {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B, RAS_CHAN_MATTE};

// Cell and fraction of a window-relative coordinate: c = floor(u), fraction u - c in
// 1/4096. A coordinate beyond any window (or NaN) gives a cell far outside.
inline void cell(float u, int *c, int *f) {
  if (!(u > -1e9f && u < 1e9f)) {
    *c = -(1 << 30);
    *f = 0;
    return;
  }
  int i = static_cast<int>(u);
  i -= u < static_cast<float>(i);
  *c = i;
  *f = static_cast<int>((u - static_cast<float>(i)) * 4096);
}

inline void weights(int fx, int fy, int32_t w[4]) {
  w[0] = ((4096 - fx) * (4096 - fy) + 2048) >> 12;
  w[1] = (fx * (4096 - fy) + 2048) >> 12;
  w[2] = ((4096 - fx) * fy + 2048) >> 12;
  w[3] = 4096 - w[0] - w[1] - w[2];
}

// One weighted sample. The four weights may hold a -1 (w11 absorbs the rounding of the
// others), which could push a 16-bit result just past either end; it is clamped.
template <typename T>
inline T blend(const T *p, const int32_t i[4], const int32_t w[4]) {
  const int32_t v = (p[i[0]] * w[0] + p[i[1]] * w[1] + p[i[2]] * w[2] + p[i[3]] * w[3] + 2048) >> 12;
  return T(sizeof(T) == 1 ? v : clamp16(v));
}

int fade_weights(const RAS_raster *ras, float sx, float sy, int32_t i[4], int32_t w[4]) {
  const int width = ras->width, height = ras->height;
  int c, d, fx, fy;
  cell(sx - static_cast<float>(ras->window_left), &c, &fx);
  cell(sy - static_cast<float>(ras->window_bottom), &d, &fy);
  if (c < -1 || d < -1 || c >= width || d >= height || width <= 0 || height <= 0) return 1;
  weights(fx, fy, w);
  i[0] = c + d * width;
  i[1] = i[0] + 1;
  i[2] = i[0] + width;
  i[3] = i[0] + width + 1;
  // Neighbours outside get no weight and point at an inside one; nothing is renormalised.
  if (c == -1) w[0] = w[2] = 0, i[0] = i[1], i[2] = i[3];
  if (d == -1) w[0] = w[1] = 0, i[0] = i[2], i[1] = i[3];
  if (c == width - 1) w[1] = w[3] = 0, i[1] = i[0], i[3] = i[2];
  if (d == height - 1) w[2] = w[3] = 0, i[2] = i[0], i[3] = i[1];
  return 0;
}

// c mod size, made non-negative, for any float coordinate.
inline int wrap_cell(float u, int size, int *f) {
  int c;
  cell(u, &c, f);
  if (c == -(1 << 30)) {  // beyond int range: take the modulo of the float itself
    double r = std::isfinite(u) ? std::fmod(std::floor(double(u)), size) : 0;
    *f = 0;
    c = static_cast<int>(r);
  }
  c %= size;
  return c < 0 ? c + size : c;
}

int wrap_weights(const RAS_raster *ras, float sx, float sy, int32_t i[4], int32_t w[4]) {
  const int width = ras->width, height = ras->height;
  if (ras->window_left >= ras->window_right || ras->window_bottom >= ras->window_top ||
      width <= 0 || height <= 0)
    return 1;
  int fx, fy;
  const int c = wrap_cell(sx - static_cast<float>(ras->window_left), width, &fx);
  const int d = wrap_cell(sy - static_cast<float>(ras->window_bottom), height, &fy);
  weights(fx, fy, w);
  i[0] = c + d * width;
  i[1] = i[0] + 1;
  i[2] = i[0] + width;
  i[3] = i[0] + width + 1;
  if (c == width - 1) i[1] -= width, i[3] -= width;
  if (d == height - 1) i[2] -= ras->chan_size, i[3] -= ras->chan_size;
  return 0;
}

using weights_fn = int (*)(const RAS_raster *, float, float, int32_t *, int32_t *);

// Samples every present plane of the given channels at (sx, sy); absent or outside gives 0.
void sample_planes(const RAS_raster *ras, float sx, float sy, weights_fn fn, int *const out[],
                   const int chans[], int count) {
  int32_t i[4], w[4];
  const bool outside = fn(ras, sx, sy, i, w) != 0;
  for (int k = 0; k < count; k++) {
    if (!out[k]) continue;
    const void *p = plane(ras, chans[k]);
    if (outside || !p)
      *out[k] = 0;
    else if (wide(ras))
      *out[k] = blend(static_cast<const uint16_t *>(p), i, w);
    else
      *out[k] = blend(static_cast<const uint8_t *>(p), i, w);
  }
}

struct sampled_planes {
  int count = 0;
  int chan[4];
  void *plane[4];
};

sampled_planes sampled(const RAS_raster *ras) {
  sampled_planes s;
  for (int c : kSampled)
    if (void *p = plane(ras, c)) s.chan[s.count] = c, s.plane[s.count++] = p;
  return s;
}

// The general sample of one output pixel, edges and wrap-around included.
template <typename T, bool Wrap>
void sample_pixel(const RAS_raster *src, float sx, float sy, T *const out[], size_t at,
                  const sampled_planes &s) {
  int32_t i[4], w[4];
  if ((Wrap ? wrap_weights : fade_weights)(src, sx, sy, i, w)) {
    for (int k = 0; k < s.count; k++) out[k][at] = 0;
    return;
  }
  for (int k = 0; k < s.count; k++) out[k][at] = blend(static_cast<const T *>(s.plane[k]), i, w);
}

#if defined(__SSE2__)
// Pixels whose four neighbours all lie inside the window, in SSE2: per chunk of a row the
// cells and weights (the scalar float and integer arithmetic, lane by lane), then each plane.
// The others are flagged and done one by one with the general rules.
struct chunk_weights {
  static constexpr int kSize = 256;
  alignas(16) int32_t cell[kSize];  // index of the lower-left neighbour
  alignas(16) int16_t w[kSize * 4];  // w00, w10, w01, w11 per pixel
  int edge[kSize];  // pixels for the general rules
  int edges = 0;
};

// xq00 and xq01 hold x * q00 and x * q01 for the chunk's columns (and three more): the same
// products the lanes would form, made once per call instead of once per row.
void chunk_setup(const RAS_raster *src, const inverse_map &q, float y, const float *xq00,
                 const float *xq01, int n, chunk_weights &cw) {
  const int width = src->width, height = src->height;
  const __m128 yq10 = _mm_set1_ps(y * q.q10), yq11 = _mm_set1_ps(y * q.q11);
  const __m128 q30 = _mm_set1_ps(q.q30), q31 = _mm_set1_ps(q.q31);
  const __m128 x0 = _mm_set1_ps(static_cast<float>(src->window_left));
  const __m128 y0 = _mm_set1_ps(static_cast<float>(src->window_bottom));
  const __m128 unit = _mm_set1_ps(4096);
  const __m128i one = _mm_set1_epi32(4096), half = _mm_set1_epi32(2048);
  const __m128i last_c = _mm_set1_epi32(width - 2), last_d = _mm_set1_epi32(height - 2);
  const __m128i stride = _mm_set1_epi32(width);
  cw.edges = 0;
  for (int j = 0; j < n; j += 4) {
    const __m128 u = _mm_sub_ps(_mm_add_ps(_mm_add_ps(yq10, _mm_loadu_ps(xq00 + j)), q30), x0);
    const __m128 v = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_loadu_ps(xq01 + j), yq11), q31), y0);
    // floor; out-of-range positions come out as garbage cells that fail the inside test.
    __m128i c = _mm_cvttps_epi32(u), d = _mm_cvttps_epi32(v);
    c = _mm_add_epi32(c, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(c), u)));
    d = _mm_add_epi32(d, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(d), v)));
    const __m128i fx = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(u, _mm_cvtepi32_ps(c)), unit));
    const __m128i fy = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(d)), unit));
    __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(c, _mm_set1_epi32(-1)), _mm_cmpgt_epi32(d, _mm_set1_epi32(-1)));
    inside = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi32(c, last_c), _mm_cmpgt_epi32(d, last_d)), inside);
    // Products of values in 0..4096 (each int32 lane's high half 0) by pmaddwd.
    const __m128i gx = _mm_and_si128(_mm_sub_epi32(one, fx), inside), gy = _mm_and_si128(_mm_sub_epi32(one, fy), inside);
    const __m128i fxi = _mm_and_si128(fx, inside), fyi = _mm_and_si128(fy, inside);
    const __m128i w00 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(gx, gy), half), 12);
    const __m128i w10 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(fxi, gy), half), 12);
    const __m128i w01 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(gx, fyi), half), 12);
    const __m128i w11 = _mm_and_si128(_mm_sub_epi32(_mm_sub_epi32(_mm_sub_epi32(one, w00), w10), w01), inside);
    const __m128i at = _mm_and_si128(_mm_add_epi32(_mm_and_si128(c, inside), _mm_madd_epi16(_mm_and_si128(d, inside), stride)), inside);
    _mm_store_si128(reinterpret_cast<__m128i *>(cw.cell + j), at);
    const __m128i lo = _mm_packs_epi32(w00, w10), hi = _mm_packs_epi32(w01, w11);
    // Per pixel: w00, w10, w01, w11.
    const __m128i p01 = _mm_unpacklo_epi16(lo, _mm_unpackhi_epi64(lo, lo));
    const __m128i p23 = _mm_unpacklo_epi16(hi, _mm_unpackhi_epi64(hi, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cw.w + 4 * j), _mm_unpacklo_epi32(p01, p23));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cw.w + 4 * j + 8), _mm_unpackhi_epi32(p01, p23));
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(inside));
    if (mask != 0xF)
      for (int k = 0; k < 4; k++)
        if (!(mask >> k & 1) && j + k < n) cw.edge[cw.edges++] = j + k;
  }
}

// (s00 w00 + s10 w10 + s01 w01 + s11 w11 + 2048) >> 12 for four pixels whose samples come as
// 16-bit lanes s00, s10, s01, s11 per pixel in a (pixels 0, 1) and b (pixels 2, 3).
inline __m128i blend4(__m128i a, __m128i b, const int16_t *w) {
  const __m128i x = _mm_madd_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i *>(w)));
  const __m128i y = _mm_madd_epi16(b, _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + 8)));
  const __m128i xs = _mm_shuffle_epi32(x, 0xD8), ys = _mm_shuffle_epi32(y, 0xD8);  // a0 a1 b0 b1
  const __m128i sum = _mm_add_epi32(_mm_unpacklo_epi64(xs, ys), _mm_unpackhi_epi64(xs, ys));
  return _mm_add_epi32(sum, _mm_set1_epi32(2048));
}

inline int32_t load16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline __m128i load32(const uint16_t *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

void blend_chunk(const uint8_t *p, int width, const chunk_weights &cw, int n, uint8_t *o) {
  const __m128i zero = _mm_setzero_si128();
  for (int j = 0; j < n; j += 4) {
    // Per pixel the pairs s00 s10 and s01 s11, gathered straight into registers.
    const uint8_t *s0 = p + cw.cell[j], *s1 = p + cw.cell[j + 1];
    const uint8_t *s2 = p + cw.cell[j + 2], *s3 = p + cw.cell[j + 3];
    __m128i a = _mm_cvtsi32_si128(load16(s0));
    __m128i b = _mm_cvtsi32_si128(load16(s2));
    a = _mm_insert_epi16(a, load16(s0 + width), 1);
    b = _mm_insert_epi16(b, load16(s2 + width), 1);
    a = _mm_insert_epi16(a, load16(s1), 2);
    b = _mm_insert_epi16(b, load16(s3), 2);
    a = _mm_insert_epi16(a, load16(s1 + width), 3);
    b = _mm_insert_epi16(b, load16(s3 + width), 3);
    const __m128i v = _mm_unpacklo_epi64(a, b);
    const __m128i r = _mm_srai_epi32(blend4(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero), cw.w + 4 * j), 12);
    const __m128i r16 = _mm_packs_epi32(r, r);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(r16, r16));
    std::memcpy(o + j, &bytes, 4);
  }
}

// 16-bit samples go in as s - 32768; the weights of an inside pixel sum to 4096, so the
// 32768 * 4096 taken off comes back as one constant.
void blend_chunk(const uint16_t *p, int width, const chunk_weights &cw, int n, uint16_t *o) {
  const __m128i flip = _mm_set1_epi16(int16_t(0x8000)), back = _mm_set1_epi32(32768 * 4096);
  const __m128i top = _mm_set1_epi32(65535);
  for (int j = 0; j < n; j += 4) {
    const uint16_t *s0 = p + cw.cell[j], *s1 = p + cw.cell[j + 1];
    const uint16_t *s2 = p + cw.cell[j + 2], *s3 = p + cw.cell[j + 3];
    const __m128i q0 = _mm_unpacklo_epi32(load32(s0), load32(s0 + width));
    const __m128i q1 = _mm_unpacklo_epi32(load32(s1), load32(s1 + width));
    const __m128i q2 = _mm_unpacklo_epi32(load32(s2), load32(s2 + width));
    const __m128i q3 = _mm_unpacklo_epi32(load32(s3), load32(s3 + width));
    const __m128i a = _mm_xor_si128(_mm_unpacklo_epi64(q0, q1), flip);
    const __m128i b = _mm_xor_si128(_mm_unpacklo_epi64(q2, q3), flip);
    __m128i r = _mm_srai_epi32(_mm_add_epi32(blend4(a, b, cw.w + 4 * j), back), 12);
    r = _mm_and_si128(r, _mm_cmpgt_epi32(r, _mm_setzero_si128()));
    const __m128i over = _mm_cmpgt_epi32(r, top);
    r = _mm_or_si128(_mm_andnot_si128(over, r), _mm_and_si128(over, top));
    // Unsigned 16-bit pack through the signed one.
    r = _mm_sub_epi32(r, _mm_set1_epi32(32768));
    const __m128i packed = _mm_xor_si128(_mm_packs_epi32(r, r), flip);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o + j), packed);
  }
}
#endif

// Fills out (one buffer of out_w x out_h per sampled plane, in row order) over the window
// ox0, oy0.. by bilinear sampling of src.
template <typename T, bool Wrap>
void bilinear_fill(const RAS_raster *src, const inverse_map &q, int ox0, int oy0, int out_w,
                   int out_h, T *const out[], const sampled_planes &s) {
#if defined(__SSE2__)
  if (src->width >= 2 && src->height >= 2) {
    // Window columns are integers far below 2^24, so each x is exact as a float and its
    // products are the ones sq and sy form.
    std::vector<float> xq00(size_t(out_w) + 8), xq01(size_t(out_w) + 8);
    for (int j = 0; j < out_w + 8; j++) {
      const float x = static_cast<float>(ox0 + j);
      xq00[size_t(j)] = x * q.q00;
      xq01[size_t(j)] = x * q.q01;
    }
    // Processors with AVX2 take eight pixels at a time.
    const bool eight = ras_bilinear::wide_chunks_available();
    chunk_weights cw;
    int eight_edge[ras_bilinear::kChunk];
    void *at[4];
    std::vector<T> spill(size_t(chunk_weights::kSize) + 4);
    // Square tiles of the output keep the source samples they read within the first-level
    // cache, whatever the rotation.
    constexpr int kTile = ras_bilinear::kChunk;
    for (int ty = 0; ty < out_h; ty += kTile)
      for (int x0 = 0; x0 < out_w; x0 += kTile)
        for (int r = ty; r < std::min(ty + kTile, out_h); r++) {
          const float y = static_cast<float>(oy0 + r);
          const int n = std::min(kTile, out_w - x0);
          const int *edge = cw.edge;
          int edges;
          if (eight) {
            for (int k = 0; k < s.count; k++) at[k] = out[k] + size_t(r) * out_w + x0;
            const ras_bilinear::chunk_job job{src, &q, y, xq00.data() + x0, xq01.data() + x0,
                                              n, s.count, s.plane, at};
            edges = sizeof(T) == 1 ? ras_bilinear::wide_chunk8(job, eight_edge)
                                   : ras_bilinear::wide_chunk16(job, eight_edge);
            edge = eight_edge;
          } else {
            chunk_setup(src, q, y, xq00.data() + x0, xq01.data() + x0, n, cw);
            for (int k = 0; k < s.count; k++) {
              T *o = out[k] + size_t(r) * out_w + x0;
              const bool whole = n % 4 == 0;
              blend_chunk(static_cast<const T *>(s.plane[k]), src->width, cw, n, whole ? o : spill.data());
              if (!whole) std::memcpy(o, spill.data(), sizeof(T) * size_t(n));
            }
            edges = cw.edges;
          }
          for (int e = 0; e < edges; e++) {
            const float x = static_cast<float>(ox0 + x0 + edge[e]);
            sample_pixel<T, Wrap>(src, q.sx(x, y), q.sy(x, y), out, size_t(r) * out_w + x0 + edge[e], s);
          }
        }
    return;
  }
#endif
  for (int r = 0; r < out_h; r++) {
    const float y = static_cast<float>(oy0 + r);
    for (int j = 0; j < out_w; j++) {
      const float x = static_cast<float>(ox0 + j);
      sample_pixel<T, Wrap>(src, q.sx(x, y), q.sy(x, y), out, size_t(r) * out_w + j, s);
    }
  }
}

// The results go to new planes that replace the old ones: every sample of them is written, so
// they need no zeroing, and nothing is copied back; they reuse the pages of planes freed before
// (ras_detail::plane_block).
template <typename T, bool Wrap>
void bilinear_in_place(RAS_raster *ras, const inverse_map &q) {
  const sampled_planes s = sampled(ras);
  const size_t n = size_t(ras->chan_size);
  T *out[4] = {};
  for (int k = 0; k < s.count; k++) {
    out[k] = static_cast<T *>(ras_detail::plane_block(n * sizeof(T), false));
    if (!out[k]) {
      for (int j = 0; j < k; j++) std::free(out[j]);
      util::out_of_memory(n * sizeof(T), "RAS");
    }
  }
  bilinear_fill<T, Wrap>(ras, q, ras->window_left, ras->window_bottom, ras->width, ras->height,
                         out, s);
  for (int k = 0; k < s.count; k++) {
    ras_detail::plane_free(s.plane[k]);
    if (sizeof(T) == 2)
      ras->plane16[s.chan[k]] = reinterpret_cast<uint16_t *>(out[k]);
    else
      ras->plane8[s.chan[k]] = reinterpret_cast<uint8_t *>(out[k]);
  }
}

bool setup(RAS_raster *ras, MX_matrix *m, MX_matrix *q, const char *who) {
  return ras && m && matrix_usable(m, who) && invert_usable(m, q, who) && ras->width > 0 &&
         ras->height > 0;
}

template <bool Wrap>
void bilinear(RAS_raster *ras, MX_matrix *m, const char *who) {
  MX_matrix q;
  if (!setup(ras, m, &q, who)) return;
  if (wide(ras))
    bilinear_in_place<uint16_t, Wrap>(ras, inverse_map(q));
  else
    bilinear_in_place<uint8_t, Wrap>(ras, inverse_map(q));
}

template <typename T>
void nearest_in_place(RAS_raster *ras, const inverse_map &q) {
  const sampled_planes s = sampled(ras);
  const int width = ras->width, height = ras->height;
  const size_t n = size_t(ras->chan_size);
  std::vector<T> buffer(n * s.count);
  std::vector<int32_t> idx(static_cast<size_t>(width));
  const double x0 = ras->window_left, y0 = ras->window_bottom;
  for (int r = 0; r < height; r++) {
    const float y = static_cast<float>(ras->window_bottom + r);
    for (int j = 0; j < width; j++) {
      const float x = static_cast<float>(ras->window_left + j);
      const int c = floor_int(q.sx(x, y) + 0.5 - x0), d = floor_int(q.sy(x, y) + 0.5 - y0);
      idx[size_t(j)] = c >= 0 && d >= 0 && c < width && d < height ? c + d * width : -1;
    }
    for (int k = 0; k < s.count; k++) {
      const T *p = static_cast<const T *>(s.plane[k]);
      T *o = buffer.data() + k * n + size_t(r) * width;
      for (int j = 0; j < width; j++) o[j] = idx[size_t(j)] < 0 ? T(0) : p[idx[size_t(j)]];
    }
  }
  for (int k = 0; k < s.count; k++) std::memcpy(s.plane[k], buffer.data() + k * n, n * sizeof(T));
}

// ---- 4x4 windowed sinc ----

float sinc4_factor(float t) {
  if (t == 0.0f) return 1.0f;
  const float a = static_cast<float>(3.141592653589793 * t);
  const float half = static_cast<float>(3.141592653589793 * (t * 0.5f));
  return std::sin(a) / a * (std::sin(half) / half);
}

// Weights by [y phase][x phase][row l][column k], 8192 = 1.0, each phase pair summing to
// 8192 exactly.
const int32_t *sinc4_table() {
  static const std::vector<int32_t> table = [] {
    std::vector<int32_t> t(16 * 16 * 16);
    for (int j = 0; j < 16; j++)
      for (int i = 0; i < 16; i++) {
        float h[4], v[4], sum = 0;
        for (int k = 0; k < 4; k++) {
          h[k] = sinc4_factor(static_cast<float>(k) - static_cast<float>(i) / 16.0f - 1.0f);
          v[k] = sinc4_factor(static_cast<float>(k) - static_cast<float>(j) / 16.0f - 1.0f);
        }
        for (int l = 0; l < 4; l++)
          for (int k = 0; k < 4; k++) sum += h[k] * v[l];
        int32_t *w = t.data() + (j * 16 + i) * 16, total = 0;
        for (int l = 0; l < 4; l++)
          for (int k = 0; k < 4; k++) total += w[l * 4 + k] = static_cast<int32_t>(v[l] * h[k] * 8192 / sum);
        w[1 * 4 + 1] += 8192 - total;
      }
    return t;
  }();
  return table.data();
}

template <typename T>
int sinc4_value(const RAS_raster *ras, const T *p, int col, int row, const int32_t *w) {
  int32_t acc = 0;
  for (int l = 0; l < 4; l++) {
    const int r = row - 1 + l;
    if (r < 0 || r >= ras->height) continue;
    for (int k = 0; k < 4; k++) {
      const int c = col - 1 + k;
      if (c >= 0 && c < ras->width) acc += p[size_t(r) * ras->width + c] * w[l * 4 + k];
    }
  }
  if (acc < 0) return 0;
  if (sizeof(T) == 1) return acc > 0x1FE000 ? 255 : acc >> 13;
  return acc > (65535 << 13) ? 65535 : acc >> 13;
}

}  // namespace

int ras_bilinear_weights(const RAS_raster *ras, float sx, float sy, int32_t index[4],
                         int32_t weight[4]) {
  return fade_weights(ras, sx, sy, index, weight);
}

int ras_bilinear_weights_wrap(const RAS_raster *ras, float sx, float sy, int32_t index[4],
                              int32_t weight[4]) {
  return wrap_weights(ras, sx, sy, index, weight);
}

void ras_bilinear_rgba(const RAS_raster *ras, float sx, float sy, int *r, int *g, int *b,
                       int *matte) {
  int *const out[] = {r, g, b, matte};
  sample_planes(ras, sx, sy, fade_weights, out, kSampled, 4);
}

void ras_bilinear_rgb(const RAS_raster *ras, float sx, float sy, int *r, int *g, int *b) {
  int *const out[] = {r, g, b};
  sample_planes(ras, sx, sy, fade_weights, out, kSampled, 3);
}

void ras_bilinear_matte(const RAS_raster *ras, float sx, float sy, int *matte) {
  int *const out[] = {matte};
  sample_planes(ras, sx, sy, fade_weights, out, kSampled + 3, 1);
}

void ras_bilinear_rgba_wrap(const RAS_raster *ras, float sx, float sy, int *r, int *g, int *b,
                            int *matte) {
  int *const out[] = {r, g, b, matte};
  sample_planes(ras, sx, sy, wrap_weights, out, kSampled, 4);
}

void ras_bilinear_rgb_wrap(const RAS_raster *ras, float sx, float sy, int *r, int *g, int *b) {
  int *const out[] = {r, g, b};
  sample_planes(ras, sx, sy, wrap_weights, out, kSampled, 3);
}

void ras_bilinear_matte_wrap(const RAS_raster *ras, float sx, float sy, int *matte) {
  int *const out[] = {matte};
  sample_planes(ras, sx, sy, wrap_weights, out, kSampled + 3, 1);
}

void RAS_transform_bilinear(RAS_raster *ras, MX_matrix *m) {
  bilinear<false>(ras, m, "RAS_transform_bilinear");
}

void RAS_transform_bilinear_wrap(RAS_raster *ras, MX_matrix *m) {
  bilinear<true>(ras, m, "RAS_transform_bilinear_wrap");
}

void RAS_transform_nearest(RAS_raster *ras, MX_matrix *m) {
  MX_matrix q;
  if (!setup(ras, m, &q, "RAS_transform_nearest")) return;
  if (wide(ras))
    nearest_in_place<uint16_t>(ras, inverse_map(q));
  else
    nearest_in_place<uint8_t>(ras, inverse_map(q));
}

void RAS_transform_bilinear_fit(RAS_raster *ras, MX_matrix *m) {
  MX_matrix q;
  if (!setup(ras, m, &q, "RAS_transform_bilinear_fit")) return;
  int box[4];
  transformed_box(ras, m, box);
  // Every plane moves to the new window: the sampled ones resampled, the extra mattes kept
  // where they were (a plane of the old size left behind would no longer fit the record).
  RAS_raster *fit = ras_detail::blank_like(ras, box[0], box[1], box[2], box[3]);
  if (!fit) return;
  subimg(fit, ras, box[0], box[1], box[2], box[3]);
  const sampled_planes s = sampled(ras);
  if (wide(ras)) {
    uint16_t *out[4] = {};
    for (int k = 0; k < s.count; k++) out[k] = fit->plane16[s.chan[k]];
    bilinear_fill<uint16_t, false>(ras, inverse_map(q), box[0], box[1], fit->width, fit->height, out, s);
  } else {
    uint8_t *out[4] = {};
    for (int k = 0; k < s.count; k++) out[k] = fit->plane8[s.chan[k]];
    bilinear_fill<uint8_t, false>(ras, inverse_map(q), box[0], box[1], fit->width, fit->height, out, s);
  }
  ras_detail::adopt(ras, fit);
}

void ras_sample_sinc4(const RAS_raster *ras, float x, float y, int *r, int *g, int *b,
                      int *matte) {
  if (!ras) return;
  int *const out[] = {r, g, b, matte};
  const int col = floor_int(x) - ras->window_left, row = floor_int(y) - ras->window_bottom;
  // Beyond reach of every tap: all outputs 0 (this also keeps NaN and huge positions out).
  const bool inside = col > -3 && row > -3 && col < ras->width + 2 && row < ras->height + 2;
  int pi = 0, pj = 0;
  if (inside) {
    pi = std::clamp(static_cast<int>((x - std::floor(x)) * 16), 0, 15);
    pj = std::clamp(static_cast<int>((y - std::floor(y)) * 16), 0, 15);
  }
  const int32_t *w = sinc4_table() + (pj * 16 + pi) * 16;
  for (int k = 0; k < 4; k++) {
    if (!out[k]) continue;
    const void *p = plane(ras, kSampled[k]);
    if (!p || !inside)
      *out[k] = 0;
    else if (wide(ras))
      *out[k] = sinc4_value(ras, static_cast<const uint16_t *>(p), col, row, w);
    else
      *out[k] = sinc4_value(ras, static_cast<const uint8_t *>(p), col, row, w);
  }
}
