// The resampler's sixteen-lane road, on processors with AVX-512 (F, BW) and VBMI (chosen at
// run time in ras_transform_roads.cpp; the library is built for the plain x86-64 set). It
// stands on the eight-lane road and replaces two of its steps. Lines stage their kernel
// entries, and each row of them is then looked up 64 at a time from the kernel's weights held
// in registers as byte planes, instead of gathered eight at a time. Lines by source start are
// laid out sixteen sources at a time, and accumulated and stored sixteen destinations at a
// time in one pass. Every float operation is the scalar one lane for lane, in the same order
// (no fused multiply-add), and the integer sums are exact, so the results are the same bit for
// bit.
#include "ras_transform_lanes.h"

#ifdef RAS_VECTOR_ROADS

#include <immintrin.h>

namespace ras_resample {

namespace {

#define RAS_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

// The kernel's weights raised by `bias` to 0..65535, as planes of low and high bytes, with
// entries of weight 0 from 1536 on far enough for a window of 512 from any entry.
struct byte_planes {
  const int32_t *kernel = nullptr;
  int32_t bias = 0;
  bool usable = false;
  std::vector<uint8_t> low, high;
};

const byte_planes &planes() {
  static const byte_planes table = [] {
    byte_planes p;
    const int32_t *kernel = p.kernel = lanczos_kernel();
    const int32_t lowest = *std::min_element(kernel, kernel + 1537);
    const int32_t highest = *std::max_element(kernel, kernel + 1537);
    p.bias = -std::min(lowest, 0);
    p.usable = highest + p.bias <= 65535;
    p.low.assign(1537 + 512, uint8_t(p.bias & 255));
    p.high.assign(1537 + 512, uint8_t(p.bias >> 8 & 255));
    for (int i = 0; i <= 1536; i++) {
      const uint32_t v = uint32_t(kernel[i] + p.bias);
      p.low[size_t(i)] = uint8_t(v & 255);
      p.high[size_t(i)] = uint8_t(v >> 8 & 255);
    }
    return p;
  }();
  return table;
}

// GCC 12's AVX-512 conversions start from an undefined vector, which it then warns about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// `size` (256 or 512) bytes of a plane held in registers, looked up by 8- or 9-bit indices:
// bits 0-6 of each byte of `index` pick within 128 bytes, bit 7 (`upper`) the next 128, and
// bit 8 (`far`) the 256 after those.
template <int size>
struct window {
  __m512i part[size / 64];
};

template <int size>
RAS_AVX512 inline window<size> window_at(const uint8_t *at) {
  window<size> w;
  for (int i = 0; i < size / 64; i++) w.part[i] = _mm512_loadu_si512(at + 64 * i);
  return w;
}

template <int size>
RAS_AVX512 inline __m512i look_up(const window<size> &w, __m512i index, __mmask64 upper, __mmask64 far) {
  const __m512i a = _mm512_permutex2var_epi8(w.part[0], index, w.part[1]);
  const __m512i b = _mm512_permutex2var_epi8(w.part[2], index, w.part[3]);
  if (size == 256) return _mm512_mask_blend_epi8(upper, a, b);
  const __m512i c = _mm512_permutex2var_epi8(w.part[4 % (size / 64)], index, w.part[5 % (size / 64)]);
  const __m512i d = _mm512_permutex2var_epi8(w.part[6 % (size / 64)], index, w.part[7 % (size / 64)]);
  return _mm512_mask_blend_epi8(far, _mm512_mask_blend_epi8(upper, a, b), _mm512_mask_blend_epi8(upper, c, d));
}

// Live entries lie from 1 to 1535; 0 and 1536 are the two of weight 0.
RAS_AVX512 inline __mmask16 live_entries(__m512i x) {
  return _mm512_cmplt_epu32_mask(_mm512_sub_epi32(x, _mm512_set1_epi32(1)), _mm512_set1_epi32(1535));
}

// kernel_values of count entries (a multiple of 64), fastest where the live ones lie from
// `from` to from + size - 1: runs of 64 that reach outside are looked up one at a time.
template <int size>
RAS_AVX512 void look_up_row(int32_t *v, size_t count, int32_t from, const byte_planes &p) {
  const int32_t lowest = std::clamp(from, 0, 1536);
  const window<size> low = window_at<size>(p.low.data() + lowest), high = window_at<size>(p.high.data() + lowest);
  const __m512i base = _mm512_set1_epi32(lowest), bias = _mm512_set1_epi32(p.bias);
  const __m512i bias_low = _mm512_set1_epi8(char(p.bias & 255)), bias_high = _mm512_set1_epi8(char(p.bias >> 8 & 255));
  const __m512i eighth = _mm512_set1_epi32(256);
  for (size_t i = 0; i < count; i += 64) {
    int32_t *const at = v + i;
    const __m512i x0 = _mm512_loadu_si512(at), x1 = _mm512_loadu_si512(at + 16);
    const __m512i x2 = _mm512_loadu_si512(at + 32), x3 = _mm512_loadu_si512(at + 48);
    const __mmask16 l0 = live_entries(x0), l1 = live_entries(x1), l2 = live_entries(x2), l3 = live_entries(x3);
    // Offsets into the window; 0 where the entry is not live.
    const __m512i r0 = _mm512_maskz_sub_epi32(l0, x0, base), r1 = _mm512_maskz_sub_epi32(l1, x1, base);
    const __m512i r2 = _mm512_maskz_sub_epi32(l2, x2, base), r3 = _mm512_maskz_sub_epi32(l3, x3, base);
    const __m512i most = _mm512_max_epu32(_mm512_max_epu32(r0, r1), _mm512_max_epu32(r2, r3));
    if (_mm512_cmpge_epu32_mask(most, _mm512_set1_epi32(size))) {
      for (int32_t *e = at; e < at + 64; e++) *e = p.kernel[std::min(uint32_t(*e), 1536u)];
      continue;
    }
    __m512i index = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(r0));
    index = _mm512_inserti32x4(index, _mm512_cvtepi32_epi8(r1), 1);
    index = _mm512_inserti32x4(index, _mm512_cvtepi32_epi8(r2), 2);
    index = _mm512_inserti32x4(index, _mm512_cvtepi32_epi8(r3), 3);
    const __mmask64 upper = _mm512_movepi8_mask(index);
    const __mmask64 far =
        size == 256 ? 0
                    : _mm512_kunpackd(_mm512_kunpackw(_mm512_test_epi32_mask(r3, eighth), _mm512_test_epi32_mask(r2, eighth)),
                                      _mm512_kunpackw(_mm512_test_epi32_mask(r1, eighth), _mm512_test_epi32_mask(r0, eighth)));
    const __mmask64 live = _mm512_kunpackd(_mm512_kunpackw(l3, l2), _mm512_kunpackw(l1, l0));
    // Entries that are not live take the bias, which is weight 0.
    const __m512i lo = _mm512_mask_mov_epi8(bias_low, live, look_up(low, index, upper, far));
    const __m512i hi = _mm512_mask_mov_epi8(bias_high, live, look_up(high, index, upper, far));
    // Words of entries 0-7, 16-23, 32-39, 48-55 (w0) and 8-15, 24-31, 40-47, 56-63 (w1).
    const __m512i w0 = _mm512_unpacklo_epi8(lo, hi), w1 = _mm512_unpackhi_epi8(lo, hi);
    const __m512i a = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(w0));  // 0-7, 16-23
    const __m512i b = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(w0, 1));  // 32-39, 48-55
    const __m512i c = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(w1));  // 8-15, 24-31
    const __m512i d = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(w1, 1));  // 40-47, 56-63
    _mm512_storeu_si512(at, _mm512_sub_epi32(_mm512_shuffle_i64x2(a, c, 0x44), bias));
    _mm512_storeu_si512(at + 16, _mm512_sub_epi32(_mm512_shuffle_i64x2(a, c, 0xEE), bias));
    _mm512_storeu_si512(at + 32, _mm512_sub_epi32(_mm512_shuffle_i64x2(b, d, 0x44), bias));
    _mm512_storeu_si512(at + 48, _mm512_sub_epi32(_mm512_shuffle_i64x2(b, d, 0xEE), bias));
  }
}

RAS_AVX512 inline __m512i widen_x16(const uint8_t *s) {
  return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
}
RAS_AVX512 inline __m512i widen_x16(const uint16_t *s) {
  return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)));
}
RAS_AVX512 inline __m512i product_x16(__m512i w, __m512i s, uint8_t) { return _mm512_mullo_epi32(w, s); }
RAS_AVX512 inline __m512i product_x16(__m512i w, __m512i s, uint16_t) {
  return _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_srai_epi32(w, 2), s), 6);
}

// spread_scale_x8 of sixteen accumulators.
RAS_AVX512 inline __m512i spread_scale_x16(const double *norm, __m512i a) {
  const __m512d half = _mm512_set1_pd(0.5), far = _mm512_set1_pd(kFar), near = _mm512_set1_pd(-kFar);
  auto scale = [&](const double *n, __m256i v) RAS_AVX512 {
    __m512d x = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(n), _mm512_cvtepi32_pd(v)), half);
    x = _mm512_max_pd(_mm512_min_pd(_mm512_roundscale_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), far), near);
    return _mm512_cvttpd_epi32(x);
  };
  return _mm512_inserti64x4(_mm512_castsi256_si512(scale(norm, _mm512_castsi512_si256(a))),
                            scale(norm + 8, _mm512_extracti64x4_epi64(a, 1)), 1);
}

// Sixteen finished accumulators (after spread_scale_x16 where spreading) as samples, as
// store_line makes them.
RAS_AVX512 inline void store_samples_x16(__m512i v, uint8_t *out) {
  v = _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), _mm512_set1_epi32(0x7F8000));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                   _mm512_cvtepi32_epi8(_mm512_srai_epi32(_mm512_add_epi32(v, _mm512_set1_epi32(0x4000)), 15)));
}
RAS_AVX512 inline void store_samples_x16(__m512i v, uint16_t *out) {
  v = _mm512_srai_epi32(_mm512_add_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), _mm512_set1_epi32(64)), 7);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm512_cvtusepi32_epi16(v));
}

// The sums loop of lay_out_by_start_x8, sixteen destinations at a time.
RAS_AVX512 void sum_factors_x16(int32_t *const *rows, int reach, int n, double *norm) {
  const __m512d unit = _mm512_set1_pd(32768.0), whole = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd();
  for (int d = 0; d < n; d += 16) {
    __m512i sum = _mm512_setzero_si512();
    for (int r = 0; r < reach; r++) sum = _mm512_add_epi32(sum, _mm512_loadu_si512(rows[r] + d + kPad - r));
    const __m512d lo = _mm512_cvtepi32_pd(_mm512_castsi512_si256(sum));
    const __m512d hi = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(sum, 1));
    _mm512_storeu_pd(norm + d, _mm512_mask_div_pd(whole, _mm512_cmpneq_pd_mask(lo, zero), unit, lo));
    _mm512_storeu_pd(norm + d + 8, _mm512_mask_div_pd(whole, _mm512_cmpneq_pd_mask(hi, zero), unit, hi));
  }
}

// find_footprints_x8 of sixteen sources, lane for lane.
struct footprints_x16 {
  __mmask16 on;
  __m512i ceil_lo, floor_hi, count;
  __m512 k, step;  // times 256
};

RAS_AVX512 inline bool find_footprints_x16(const pass_geometry &g, float line_term, int first, int reach,
                                           footprints_x16 *f) {
  const int last = g.origin + g.n - 1;
  const __m512i lane = _mm512_add_epi32(_mm512_set1_epi32(first),
                                        _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m512 c = _mm512_cvtepi32_ps(_mm512_add_epi32(lane, _mm512_set1_epi32(g.origin - 3)));
  const __m512 lo = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(g.scale), c), _mm512_set1_ps(line_term)),
                                  _mm512_set1_ps(g.offset));
  const __m512 hi = _mm512_add_ps(lo, _mm512_set1_ps(6 * g.scale));
  f->on = _mm512_cmp_ps_mask(hi, _mm512_set1_ps(static_cast<float>(g.origin)), _CMP_GE_OQ) &
          _mm512_cmp_ps_mask(lo, _mm512_set1_ps(static_cast<float>(last)), _CMP_LE_OQ) &
          _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(g.n), lane);
  const __m512 ceil_lo = _mm512_roundscale_ps(lo, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
  f->ceil_lo = _mm512_cvttps_epi32(ceil_lo);
  f->floor_hi = _mm512_cvttps_epi32(_mm512_roundscale_ps(hi, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  f->count = _mm512_sub_epi32(f->floor_hi, f->ceil_lo);
  if (_mm512_mask_cmpgt_epi32_mask(f->on, f->count, _mm512_set1_epi32(reach - 1))) return false;
  const __m512 six = _mm512_set1_ps(6), span = _mm512_sub_ps(hi, lo);
  const __m512 k = _mm512_sub_ps(_mm512_mul_ps(_mm512_div_ps(_mm512_sub_ps(ceil_lo, lo), span), six), _mm512_set1_ps(3));
  f->k = _mm512_mul_ps(k, _mm512_set1_ps(256));
  f->step = _mm512_mul_ps(_mm512_div_ps(six, span), _mm512_set1_ps(256));
  return true;
}

// kernel_entries_x8 of sixteen lanes.
RAS_AVX512 inline __m512i kernel_entries_x16(__m512 k, __mmask16 skip) {
  const __m512i i = _mm512_add_epi32(_mm512_cvttps_epi32(k), _mm512_set1_epi32(768));
  return _mm512_min_epu32(_mm512_mask_mov_epi32(i, skip, _mm512_set1_epi32(-1)), _mm512_set1_epi32(1536));
}

// lay_out_by_start_x8, staged, sixteen sources at a time. Sixteen live sources inside the
// window, each one or two destinations beyond the one before, have each step's entries
// expanded over the 16 or 32 positions from the first one's start (a gap before each
// two-destination step); other groups are laid out source by source.
RAS_AVX512 bool lay_out_by_start_x16(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
  const int n = g.n, last = g.origin + n - 1;
  start_layout layout(t, n, reach);
  int32_t *const *rows = layout.rows;
  const size_t span = layout.span;
  const float line_term = static_cast<float>(line) * g.shear;
  const __m512i one = _mm512_set1_epi32(1), two = _mm512_set1_epi32(2);
  const __m512i before = _mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
  const __m512i first_dest = _mm512_set1_epi32(g.origin), last_dest = _mm512_set1_epi32(last);
  alignas(64) int32_t start[16], entry[8][16];
  __m512i most = _mm512_set1_epi32(-1);  // the largest count of a live source
  for (int s = 0; s < n; s += 16) {
    footprints_x16 f;
    if (!find_footprints_x16(g, line_term, s, reach, &f)) return false;
    const __mmask16 live = f.on;
    if (live == 0) continue;
    most = _mm512_mask_max_epi32(most, live, most, f.count);
    const __m512i at = _mm512_add_epi32(f.ceil_lo, _mm512_set1_epi32(kPad - g.origin));
    _mm512_store_si512(start, at);
    const __m512i steps = _mm512_sub_epi32(at, _mm512_permutexvar_epi32(before, at));
    const __mmask16 single = _mm512_cmpeq_epi32_mask(steps, one), twice = _mm512_cmpeq_epi32_mask(steps, two);
    const __mmask16 outside = _mm512_cmpgt_epi32_mask(first_dest, f.ceil_lo) | _mm512_cmpgt_epi32_mask(f.floor_hi, last_dest);
    if (live == 0xFFFF && ((single | twice) | 1) == 0xFFFF && outside == 0 && layout.reach_position(start[0]) &&
        start[15] <= n + 2 * kPad) {
      // The positions taken from start[0] on, one bit each.
      uint32_t taken = 0xFFFF;
      int gaps = 0;
      for (unsigned d2 = twice; d2; d2 &= d2 - 1) {
        const int gap = __builtin_ctz(d2) + gaps++;
        taken = (taken & ((1u << gap) - 1)) | (taken >> gap << (gap + 1));
      }
      // The source of each of those positions, found once: expanding each step's entries
      // would take longer.
      const __mmask16 low = __mmask16(taken & 0xFFFF), high = __mmask16(taken >> 16);
      const __mmask16 rest = __mmask16(0xFFFFu << __builtin_popcount(low));  // sources past the first 16 positions
      const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const __m512i source_lo = _mm512_maskz_expand_epi32(low, lanes);
      const __m512i source_hi = _mm512_maskz_expand_epi32(high, _mm512_maskz_compress_epi32(rest, lanes));
      int32_t *const at0 = rows[0] + start[0];
      __m512 k = f.k;
      for (int r = 0; r < reach; r++) {
        const __m512i e = kernel_entries_x16(k, _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(r), f.count));
        int32_t *const out = at0 + size_t(r) * span;
        _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi32(low, source_lo, e));
        if (high) _mm512_storeu_si512(out + 16, _mm512_maskz_permutexvar_epi32(high, source_hi, e));
        k = _mm512_add_ps(k, f.step);
      }
      layout.add_group(s, start, twice, 16);
      continue;
    }
    __m512i dest = f.ceil_lo;
    __m512 k = f.k;
    for (int r = 0; r < reach; r++) {
      const __mmask16 skip = _mm512_cmpgt_epi32_mask(first_dest, dest) | _mm512_cmpgt_epi32_mask(dest, last_dest) |
                             _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(r), f.count);
      _mm512_store_si512(entry[r], kernel_entries_x16(k, skip));
      k = _mm512_add_ps(k, f.step);
      dest = _mm512_add_epi32(dest, one);
    }
    if (!layout.add_sources<16>(s, live, start, entry)) return false;
  }
  t.run_count = layout.close();
  // Rows past the largest count are never used: the lookups, the sums and the accumulation
  // leave them out.
  reach = std::min(reach, _mm512_reduce_max_epi32(most) + 1);
  for (int r = 0; r < reach; r++) kernel_values(rows[r], span, first_entry(g, r), last_entry(g, r));
  t.steps = reach;
  t.line_kind = kByStart;
  t.packed_ok = false;
  sum_factors_x16(rows, reach, n, t.norm.data());
  return true;
}

// store_line_x8, sixteen destinations at a time.
template <typename T>
RAS_AVX512 int store_x16(const ras_weight_table &t, bool spreading, int n, T *out) {
  const int32_t *acc = t.acc.data();
  int d = 0;
  for (; d + 16 <= n; d += 16) {
    __m512i v = _mm512_loadu_si512(acc + d);
    if (spreading) v = spread_scale_x16(t.norm.data() + d, v);
    store_samples_x16(v, out + d);
  }
  return d;
}

// The accumulation by source start and store_x16 in one, in place (the line's samples are
// copied out by source start first), without the accumulators going through memory; those of
// the last destinations, fewer than sixteen, are left in t.acc. Returns how many it stored.
template <typename T>
RAS_AVX512 int filter_x16(ras_weight_table &t, bool spreading, int n, T *line) {
  const T *s = by_start_line(t, n, line);
  const size_t span = positions(n);
  const int32_t *w = t.by_start.data();
  const int steps = t.steps;
  int d = 0;
  for (; d + 16 <= n; d += 16) {
    __m512i a = _mm512_setzero_si512();
    for (int r = 0; r < steps; r++) {
      const size_t at = size_t(d + kPad - r);
      a = _mm512_add_epi32(a, product_x16(_mm512_loadu_si512(w + size_t(r) * span + at), widen_x16(s + at), T()));
    }
    if (spreading) a = spread_scale_x16(t.norm.data() + d, a);
    store_samples_x16(a, line + d);
  }
  accumulate_rest_by_start(t, d, n, s, t.acc.data());
  return d;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

bool kernel_fits_x16() { return planes().usable; }

size_t look_up_rows_x16(int32_t *v, size_t count, int32_t from, int32_t to) {
  const size_t whole = count / 64 * 64;
  if (to - from < 256)
    look_up_row<256>(v, whole, from, planes());
  else if (to - from < 512)
    look_up_row<512>(v, whole, from, planes());
  else
    return 0;
  return whole;
}

bool spread_by_start_x16(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
  return lay_out_by_start_x16(t, g, line, reach);
}

template <typename T>
int filter_by_start_x16(ras_weight_table &t, bool spreading, int n, T *line) {
  return filter_x16(t, spreading, n, line);
}
template int filter_by_start_x16(ras_weight_table &, bool, int, uint8_t *);
template int filter_by_start_x16(ras_weight_table &, bool, int, uint16_t *);

template <typename T>
int store_line_x16(const ras_weight_table &t, bool spreading, int n, T *out) {
  return store_x16(t, spreading, n, out);
}
template int store_line_x16(const ras_weight_table &, bool, int, uint8_t *);
template int store_line_x16(const ras_weight_table &, bool, int, uint16_t *);

}  // namespace ras_resample

#endif
