// The passes of the resampler over the planes: each line's samples are accumulated with the
// line's weights and stored back, eight taps and four destinations at a time where the
// weights allow; the vertical pass works on blocks of columns copied out of the planes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ras_transform.h"

using namespace ras_resample;

namespace {

// The samples the table's first[] indexes.
template <typename T>
const T *accumulation_line(ras_weight_table &t, int n, const T *line) {
  if (t.line_kind == kPlaneLine) return line;
  if (t.scratch.size() < (size_t(n) + 3 * kPad) * sizeof(T)) t.scratch.resize((size_t(n) + 3 * kPad) * sizeof(T));
  T *out = reinterpret_cast<T *>(t.scratch.data());
  if (t.line_kind == kPadded) {
    std::fill_n(out, kPad, T(0));
    std::memcpy(out + kPad, line, sizeof(T) * size_t(n));
    std::fill_n(out + kPad + n, 2 * kPad, T(0));
    return out;
  }
  const int32_t *remap = t.remap.data();
  for (int i = 0; i < n + 8; i++) out[i] = remap[i] < 0 ? T(0) : line[remap[i]];
  return out;
}

template <typename T, int K>
void accumulate_fixed(const ras_weight_table &t, int n, const T *line, int32_t *acc) {
  const int32_t *first = t.first.data(), *w = row(t, 0);
  for (int d = 0; d < n; d++) {
    const T *s = line + first[d];
    const int32_t *wd = w + size_t(d) * K;
    int32_t a = 0;
    for (int k = 0; k < K; k++) {
      if (sizeof(T) == 1)
        a += s[k] * wd[k];
      else
        a += (s[k] * (wd[k] >> 2)) >> 6;
    }
    acc[d] = a;
  }
}

#if defined(__SSE2__)
// Eight 8-bit taps per destination, four destinations at a time: with w' = w - 16384,
// sum(s w) = sum(s w') + 16384 sum(s), the first a pmaddwd, the second a psadbw.
void accumulate8_x4(const ras_weight_table &t, int n, const uint8_t *line, int32_t *acc) {
  const int32_t *first = t.first.data();
  const int16_t *w = t.packed.data();
  const __m128i zero = _mm_setzero_si128();
  int d = 0;
  for (; d + 4 <= n; d += 4) {
    __m128i v[4];
    for (int u = 0; u < 4; u++) {
      const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + first[d + u]));
      const __m128i total = _mm_slli_epi32(_mm_sad_epu8(s, zero), 14);
      const __m128i wu = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + size_t(d + u) * 8));
      v[u] = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(s, zero), wu), total);
    }
    const __m128i a = _mm_add_epi32(_mm_unpacklo_epi32(v[0], v[1]), _mm_unpackhi_epi32(v[0], v[1]));
    const __m128i b = _mm_add_epi32(_mm_unpacklo_epi32(v[2], v[3]), _mm_unpackhi_epi32(v[2], v[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(acc + d),
                     _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)));
  }
  for (; d < n; d++) {
    const uint8_t *s = line + first[d];
    const int16_t *wd = w + size_t(d) * 8;
    int32_t a = 0;
    for (int k = 0; k < 8; k++) a += s[k] * (wd[k] + 16384);
    acc[d] = a;
  }
}
#endif

#if defined(__SSE2__)
// Eight 16-bit taps per destination, four destinations at a time. Each product is floored
// on its own, (s w2) >> 6 with w2 = w >> 2; with s' = s - 32768 that is
// ((s' w2) >> 6) + 512 w2 exactly (2^15 w2 is a multiple of 64), so pmullw and pmulhw give
// the products of signed 16-bit lanes and the 512 w2 terms come as one per-destination sum.
void accumulate16_x4(const ras_weight_table &t, int n, const uint16_t *line, int32_t *acc) {
  const int32_t *first = t.first.data(), *correction = t.correction.data();
  const int16_t *w = t.packed.data();
  const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
  int d = 0;
  for (; d + 4 <= n; d += 4) {
    __m128i v[4];
    for (int u = 0; u < 4; u++) {
      const __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line + first[d + u])), flip);
      const __m128i wu = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + size_t(d + u) * 8));
      const __m128i lo = _mm_mullo_epi16(s, wu), hi = _mm_mulhi_epi16(s, wu);
      v[u] = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 6), _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 6));
    }
    const __m128i a = _mm_add_epi32(_mm_unpacklo_epi32(v[0], v[1]), _mm_unpackhi_epi32(v[0], v[1]));
    const __m128i b = _mm_add_epi32(_mm_unpacklo_epi32(v[2], v[3]), _mm_unpackhi_epi32(v[2], v[3]));
    const __m128i total = _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(acc + d),
                     _mm_add_epi32(total, _mm_loadu_si128(reinterpret_cast<const __m128i *>(correction + d))));
  }
  for (; d < n; d++) {
    const uint16_t *s = line + first[d];
    const int16_t *wd = w + size_t(d) * 8;
    int32_t a = 0;
    for (int k = 0; k < 8; k++) a += (s[k] * wd[k]) >> 6;
    acc[d] = a;
  }
}
#endif

template <typename T>
void accumulate(ras_weight_table &t, int n, const T *plane_line, int32_t *acc) {
  if (t.line_kind == kByStart) return accumulate_by_start(t, n, plane_line, acc);
  if (t.line_kind == kByStep) return accumulate_by_step(t, n, plane_line, acc);
  const T *line = accumulation_line(t, n, plane_line);
#if defined(__SSE2__)
  if (sizeof(T) == 1 && t.packed_ok)
    return accumulate8_x4(t, n, reinterpret_cast<const uint8_t *>(line), acc);
  if (sizeof(T) == 2 && t.packed_ok)
    return accumulate16_x4(t, n, reinterpret_cast<const uint16_t *>(line), acc);
#endif
  if (t.taps == 8) return accumulate_fixed<T, 8>(t, n, line, acc);
  const int K = t.taps;
  const int32_t *first = t.first.data();
  for (int d = 0; d < n; d++) {
    const T *s = line + first[d];
    const int32_t *wd = row(t, d);
    int32_t a = 0;
    for (int k = 0; k < K; k++) {
      if (sizeof(T) == 1)
        a += s[k] * wd[k];
      else
        a += (s[k] * (wd[k] >> 2)) >> 6;
    }
    acc[d] = a;
  }
}

// Rescales spreading-mode sums and stores n results of a line, from destination `from` on.
template <typename T>
void store_line(const ras_weight_table &t, bool spreading, int n, T *out, int from = 0) {
  const int32_t *acc = t.acc.data() + from;
  const double *norm = t.norm.data() + from;
  for (int d = 0; d < n; d++) {
    int32_t a = acc[d];
    if (spreading) a = floor_sat(norm[d] * a + 0.5);
    if (sizeof(T) == 1)
      out[d] = T(a < 0 ? 0 : a > 0x7F8000 ? 255 : (a + 0x4000) >> 15);
    else
      out[d] = T(a < 0 ? 0 : std::min((a + 64) >> 7, 65535));
  }
}

#if defined(__SSE2__)

// The store of a line, four destinations at a time: 8-bit, a < 0 gives 0 and a > 0x7F8000
// gives 255, otherwise (a + 0x4000) >> 15; 16-bit, a < 0 gives 0, otherwise
// (a + 64) >> 7, at most 65535.
template <typename T>
void store_line_x4(const ras_weight_table &t, bool spreading, int n, T *out) {
  const int32_t *acc = t.acc.data();
  const double *norm = t.norm.data();
  const __m128d half = _mm_set1_pd(0.5);
  const __m128i zero = _mm_setzero_si128();
  int d = 0;
  for (; d + 4 <= n; d += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(acc + d));
    if (spreading) {
      const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(norm + d), _mm_cvtepi32_pd(v)), half);
      const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(norm + d + 2), _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0x0E))), half);
      v = _mm_unpacklo_epi64(floor2(lo), floor2(hi));
    }
    v = _mm_and_si128(v, _mm_cmpgt_epi32(v, zero));
    if (sizeof(T) == 1) {
      const __m128i top = _mm_set1_epi32(0x7F8000);
      const __m128i over = _mm_cmpgt_epi32(v, top);
      v = _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, top));
      v = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(0x4000)), 15);
      v = _mm_packs_epi32(v, v);
      const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
      std::memcpy(out + d, &bytes, 4);
    } else {
      v = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(64)), 7);
      const __m128i top = _mm_set1_epi32(65535), over = _mm_cmpgt_epi32(v, top);
      v = _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, top));
      // Unsigned 16-bit pack through the signed one.
      v = _mm_packs_epi32(_mm_sub_epi32(v, _mm_set1_epi32(32768)), zero);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out + d), _mm_xor_si128(v, _mm_set1_epi16(int16_t(0x8000))));
    }
  }
  store_line(t, spreading, n - d, out + d, d);
}
#endif

template <typename T>
void filter_line(ras_weight_table &t, bool spreading, int n, T *line) {
  if (t.line_kind == kByStart) {
    const int done = filter_by_start(t, spreading, n, line);
    if (done >= 0) return store_line(t, spreading, n - done, line + done, done);
  }
  accumulate(t, n, line, t.acc.data());
  const int done = store_line_vector(t, spreading, n, line);
  if (done >= 0) return store_line(t, spreading, n - done, line + done, done);
#if defined(__SSE2__)
  store_line_x4(t, spreading, n, line);
#else
  store_line(t, spreading, n, line);
#endif
}

int planes_of(const RAS_raster *ras, void *planes[RAS_NUM_CHAN]) {
  int count = 0;
  for (int c = 0; c < RAS_NUM_CHAN; c++)
    if (void *p = plane(ras, c)) planes[count++] = p;
  return count;
}

template <typename T>
void pass_x(RAS_raster *ras, const pass_geometry &g, ras_weight_table &t) {
  void *planes[RAS_NUM_CHAN];
  const int count = planes_of(ras, planes), w = ras->width, h = ras->height;
  for (int r = 0; r < h; r++) {
    if (r == 0 || g.rebuild) build_line(t, g, ras->window_bottom + r);
    for (int c = 0; c < count; c++)
      filter_line(t, g.spreading, w, static_cast<T *>(planes[c]) + size_t(r) * w);
  }
}

#if defined(__SSE2__)
// In-register transposes: 16 x 16 bytes and 8 x 8 16-bit samples.
inline void transpose_tile(const uint8_t *src, size_t ss, uint8_t *dst, size_t ds) {
  __m128i a[16], b[16];
  for (int i = 0; i < 16; i++) a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * ss));
  for (int i = 0; i < 16; i += 2) {
    b[i] = _mm_unpacklo_epi8(a[i], a[i + 1]);
    b[i + 1] = _mm_unpackhi_epi8(a[i], a[i + 1]);
  }
  for (int i = 0; i < 16; i += 4) {
    a[i] = _mm_unpacklo_epi16(b[i], b[i + 2]);
    a[i + 1] = _mm_unpackhi_epi16(b[i], b[i + 2]);
    a[i + 2] = _mm_unpacklo_epi16(b[i + 1], b[i + 3]);
    a[i + 3] = _mm_unpackhi_epi16(b[i + 1], b[i + 3]);
  }
  // a[4q + k] now holds columns 4k..4k+3 of rows 4q..4q+3.
  for (int q = 0; q < 16; q += 8)
    for (int k = 0; k < 4; k++) {
      b[q + 2 * k] = _mm_unpacklo_epi32(a[q + k], a[q + 4 + k]);
      b[q + 2 * k + 1] = _mm_unpackhi_epi32(a[q + k], a[q + 4 + k]);
    }
  // b[h * 8 + j] holds columns 2j, 2j + 1 of rows 8h..8h+7.
  for (int j = 0; j < 8; j++) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + (2 * j) * ds), _mm_unpacklo_epi64(b[j], b[8 + j]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + (2 * j + 1) * ds), _mm_unpackhi_epi64(b[j], b[8 + j]));
  }
}

inline void transpose_tile(const uint16_t *src, size_t ss, uint16_t *dst, size_t ds) {
  __m128i a[8], b[8];
  for (int i = 0; i < 8; i++) a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * ss));
  for (int i = 0; i < 8; i += 2) {
    b[i] = _mm_unpacklo_epi16(a[i], a[i + 1]);
    b[i + 1] = _mm_unpackhi_epi16(a[i], a[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    a[i] = _mm_unpacklo_epi32(b[i], b[i + 2]);
    a[i + 1] = _mm_unpackhi_epi32(b[i], b[i + 2]);
    a[i + 2] = _mm_unpacklo_epi32(b[i + 1], b[i + 3]);
    a[i + 3] = _mm_unpackhi_epi32(b[i + 1], b[i + 3]);
  }
  // a[4h + k] holds columns 2k, 2k + 1 of rows 4h..4h+3.
  for (int k = 0; k < 4; k++) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + (2 * k) * ds), _mm_unpacklo_epi64(a[k], a[4 + k]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + (2 * k + 1) * ds), _mm_unpackhi_epi64(a[k], a[4 + k]));
  }
}
#endif

// dst[c * ds + r] = src[r * ss + c] for rows r < rows and columns c < cols, in squares of 64
// bytes a side: each square's cache lines on both sides are whole and stay in the cache while
// it is done, even where rows a power of two apart crowd a few cache sets.
template <typename T>
void transpose_block(const T *src, size_t ss, T *dst, size_t ds, int rows, int cols) {
  constexpr int kSquare = 64 / sizeof(T);
  for (int R = 0; R < rows; R += kSquare)
    for (int C = 0; C < cols; C += kSquare) {
      const int r1 = std::min(rows, R + kSquare), c1 = std::min(cols, C + kSquare);
      int r0 = R;
#if defined(__SSE2__)
      constexpr int kTile = 16 / sizeof(T);
      for (; r0 + kTile <= r1; r0 += kTile) {
        int c0 = C;
        for (; c0 + kTile <= c1; c0 += kTile) transpose_tile(src + r0 * ss + c0, ss, dst + c0 * ds + r0, ds);
        for (int r = r0; r < r0 + kTile; r++)
          for (int c = c0; c < c1; c++) dst[c * ds + r] = src[r * ss + c];
      }
#endif
      for (int r = r0; r < r1; r++)
        for (int c = C; c < c1; c++) dst[c * ds + r] = src[r * ss + c];
    }
}

// The columns are filtered in blocks: a block is copied out of each plane into contiguous
// columns, filtered there and copied back, so the inner loops never stride through memory.
template <typename T>
void pass_y(RAS_raster *ras, const pass_geometry &g, ras_weight_table &t) {
  void *planes[RAS_NUM_CHAN];
  const int count = planes_of(ras, planes), w = ras->width, h = ras->height;
  const int block = 64 / int(sizeof(T));
  const size_t per_plane = size_t(block) * size_t(h);
  if (t.tile.size() < per_plane * count * sizeof(T)) t.tile.resize(per_plane * count * sizeof(T));
  T *tiles = reinterpret_cast<T *>(t.tile.data());
  for (int x0 = 0; x0 < w; x0 += block) {
    const int bw = std::min(block, w - x0);
    for (int c = 0; c < count; c++)
      transpose_block(static_cast<const T *>(planes[c]) + x0, w, tiles + c * per_plane, h, h, bw);
    for (int j = 0; j < bw; j++) {
      if (x0 + j == 0 || g.rebuild) build_line(t, g, ras->window_left + x0 + j);
      for (int c = 0; c < count; c++)
        filter_line(t, g.spreading, h, tiles + c * per_plane + size_t(j) * h);
    }
    for (int c = 0; c < count; c++)
      transpose_block(tiles + c * per_plane, h, static_cast<T *>(planes[c]) + x0, w, bw, h);
  }
}

}  // namespace

namespace ras_resample {

void run_pass(RAS_raster *ras, const MX_matrix *p, ras_weight_table *t, bool along_x,
              const char *who) {
  void *planes[RAS_NUM_CHAN];
  if (!ras || !p || !t || ras->width <= 0 || ras->height <= 0 || !planes_of(ras, planes)) return;
  pass_geometry g;
  if (!pass_setup(p, along_x, ras, &g, who)) return;
  table_setup(*t, g);
  if (along_x)
    wide(ras) ? pass_x<uint16_t>(ras, g, *t) : pass_x<uint8_t>(ras, g, *t);
  else
    wide(ras) ? pass_y<uint16_t>(ras, g, *t) : pass_y<uint8_t>(ras, g, *t);
}

void transpose_planes(const RAS_raster *src, RAS_raster *dst) {
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    if (!plane(src, c)) continue;
    if (wide(src))
      transpose_block(src->plane16[c], src->width, dst->plane16[c], dst->width, src->height, src->width);
    else
      transpose_block(src->plane8[c], src->width, dst->plane8[c], dst->width, src->height, src->width);
  }
}

}  // namespace ras_resample

void ras_accumulate8(ras_weight_table *table, int count, const uint8_t *line, int32_t *acc) {
  accumulate(*table, count, line, acc);
}

void ras_accumulate16(ras_weight_table *table, int count, const uint16_t *line, int32_t *acc) {
  accumulate(*table, count, line, acc);
}

void ras_pass_x(RAS_raster *ras, const MX_matrix *p, ras_weight_table *table) {
  run_pass(ras, p, table, true, "ras_pass_x");
}

void ras_pass_y(RAS_raster *ras, const MX_matrix *p, ras_weight_table *table) {
  run_pass(ras, p, table, false, "ras_pass_y");
}
