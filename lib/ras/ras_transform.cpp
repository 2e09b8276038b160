// Resampling by a matrix: a separable Lanczos-3 filter in two one-dimensional passes, with
// the pass order (and, for large rotations, a transposed working copy) chosen so that the
// first pass scales as little as possible.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "ras.h"
#include "ras_resample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace ras_resample;

namespace {

const int32_t *lanczos_table() {
  static const std::array<int32_t, 1536> table = [] {
    std::array<int32_t, 1536> t{};
    for (int i = 0; i < 1536; i++) {
      float x = static_cast<float>(i * 0.00390625 - 3.0);
      if (x == 0.0f) {
        t[size_t(i)] = 32768;
        continue;
      }
      float a = static_cast<float>(x * 3.141592653589793);
      double b = a * 0.33333;
      t[size_t(i)] = static_cast<int32_t>(std::floor(std::sin(a) / a * std::sin(b) / b * 32768 + 0.5));
    }
    return t;
  }();
  return table.data();
}

inline int32_t lanczos(const int32_t *table, float t) {
  if (!(t >= -3.0f && t < 3.0f)) return 0;
  return table[static_cast<int>(t * 256) + 768];
}

#if defined(__SSE2__)
// floor(v) of two doubles, saturated to +-2^30 like floor_sat, as int32 in the low half.
inline __m128i floor2(__m128d v) {
  v = _mm_max_pd(_mm_min_pd(v, _mm_set1_pd(kFar)), _mm_set1_pd(-kFar));
  const __m128i i = _mm_cvttpd_epi32(v);
  return _mm_add_epi32(i, _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmplt_pd(v, _mm_cvtepi32_pd(i))), 0x08));
}
#endif

// How one pass maps a line: the source (spreading) or destination (gathering) coordinate c of
// a line at coordinate `line` goes to scale * c + shear * line + offset.
struct pass_geometry {
  bool spreading = true, mirror = false;
  bool wide = false;  // 16-bit samples
  float scale = 1, shear = 0, offset = 0;
  bool rebuild = false;  // the line's weights change from line to line
  int origin = 0, n = 0;  // coordinate of line index 0, samples per line
};

// lo and hi of the kernel's footprint for line coordinate c; false when it misses the
// window origin..last (NaN included) and so adds nothing.
inline bool footprint(const pass_geometry &g, float line_term, int c, int last, float *lo,
                      float *hi) {
  *lo = g.scale * static_cast<float>(c - 3) + line_term + g.offset;
  *hi = *lo + 6 * g.scale;
  if (g.mirror) std::swap(*lo, *hi);
  return *hi >= static_cast<float>(g.origin) && *lo <= static_cast<float>(last);
}

// The first kernel position and its step over the destinations (or sources) ceil(lo)..
inline void kernel_walk(float lo, float hi, float *t, float *step) {
  *t = (std::ceil(lo) - lo) / (hi - lo) * 6 - 3;
  *step = 6 / (hi - lo);
}

// A line's table: K = t.taps weights per destination d, in row d + kPad of t.weight (rows
// before and after the line's destinations take what falls outside), applied to the K
// samples of the accumulation line from t.first[d] on: the plane's line itself, the line
// rebuilt through t.remap, or the line after kPad zeros (t.line_kind).
constexpr int kPad = 8;
enum { kPlaneLine = 0, kRemapped = 1, kPadded = 2 };

inline int32_t *row(ras_weight_table &t, int d) {
  return t.weight.data() + size_t(d + kPad) * size_t(t.taps);
}
inline const int32_t *row(const ras_weight_table &t, int d) {
  return t.weight.data() + size_t(d + kPad) * size_t(t.taps);
}

// Spreading mode: each source spreads over the destinations under its footprint. Weights
// are stored per destination, from the first source that reaches it. False when a
// destination needs more than t.taps sources.
bool spread_line(ras_weight_table &t, const pass_geometry &g, int line) {
  const int n = g.n, K = t.taps, last = g.origin + n - 1;
  const int32_t *kernel = lanczos_table();
  const float line_term = static_cast<float>(line) * g.shear;
  int32_t *first = t.first.data();
  std::fill_n(first, n, -1);
  for (int s = 0; s < n; s++) {
    float lo, hi, k, step;
    if (!footprint(g, line_term, g.origin + s, last, &lo, &hi)) continue;
    kernel_walk(lo, hi, &k, &step);
    int i = ceil_int(lo);
    const int end = std::min(floor_int(hi), last);
    if (g.origin - i > 65536) {  // an extreme magnification: jump to the window
      k += step * static_cast<float>(g.origin - i);
      i = g.origin;
    }
    for (; i <= end; i++, k += step) {
      const int32_t w = lanczos(kernel, k);
      const int d = i - g.origin;
      if (w == 0 || d < 0) continue;
      if (first[d] < 0) {
        first[d] = s;
        std::fill_n(row(t, d), K, 0);
      }
      const int slot = s - first[d];
      if (slot >= K) return false;
      row(t, d)[slot] = w;
    }
  }
  return true;
}

#if defined(__SSE2__)
// The footprints of four consecutive line coordinates from `first`, lane by lane the scalar
// float arithmetic of footprint() and kernel_walk().
struct footprints_x4 {
  __m128i on;  // lanes inside the line whose footprint meets the window (NaN: not)
  __m128i ceil_lo, floor_hi;  // the first and last position under the footprint
  __m128 k, step;  // kernel position at ceil_lo and its step
};

// False when a live footprint covers more than `reach` positions (rounding); the caller then
// takes the general road. Positions are rounded on values held within 16 of the window,
// which leaves those of live lanes (footprints of at most 8 that meet the window) as they
// are.
inline bool footprints(const pass_geometry &g, float line_term, int first, int reach,
                       footprints_x4 *f) {
  const int last = g.origin + g.n - 1;
  const __m128 lo_edge = _mm_set1_ps(static_cast<float>(g.origin));
  const __m128 hi_edge = _mm_set1_ps(static_cast<float>(last));
  const __m128 near_lo = _mm_set1_ps(static_cast<float>(g.origin - 16));
  const __m128 near_hi = _mm_set1_ps(static_cast<float>(last + 16));
  const __m128i lane = _mm_add_epi32(_mm_set1_epi32(first), _mm_set_epi32(3, 2, 1, 0));
  const __m128 c = _mm_cvtepi32_ps(_mm_add_epi32(lane, _mm_set1_epi32(g.origin - 3)));
  __m128 lo = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(g.scale), c), _mm_set1_ps(line_term)),
                         _mm_set1_ps(g.offset));
  __m128 hi = _mm_add_ps(lo, _mm_set1_ps(6 * g.scale));
  if (g.mirror) std::swap(lo, hi);
  f->on = _mm_castps_si128(_mm_and_ps(_mm_cmpge_ps(hi, lo_edge), _mm_cmple_ps(lo, hi_edge)));
  f->on = _mm_and_si128(f->on, _mm_cmplt_epi32(lane, _mm_set1_epi32(g.n)));
  const __m128 lo_near = _mm_min_ps(_mm_max_ps(lo, near_lo), near_hi);
  const __m128 hi_near = _mm_min_ps(_mm_max_ps(hi, near_lo), near_hi);
  __m128i cl = _mm_cvttps_epi32(lo_near);
  f->ceil_lo = _mm_sub_epi32(cl, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(cl), lo_near)));
  __m128i fh = _mm_cvttps_epi32(hi_near);
  f->floor_hi = _mm_add_epi32(fh, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(fh), hi_near)));
  const __m128i count = _mm_sub_epi32(f->floor_hi, f->ceil_lo);
  if (_mm_movemask_epi8(_mm_and_si128(f->on, _mm_cmpgt_epi32(count, _mm_set1_epi32(reach - 1)))))
    return false;
  const __m128 six = _mm_set1_ps(6), span = _mm_sub_ps(hi, lo);
  f->k = _mm_sub_ps(_mm_mul_ps(_mm_div_ps(_mm_sub_ps(_mm_cvtepi32_ps(f->ceil_lo), lo), span), six),
                    _mm_set1_ps(3));
  f->step = _mm_div_ps(six, span);
  return true;
}

// The kernel entry for lane positions k where `use` is set, entry 0 (which is 0) elsewhere.
inline __m128i kernel_index(__m128 k, __m128i use) {
  use = _mm_and_si128(use, _mm_castps_si128(_mm_and_ps(_mm_cmpge_ps(k, _mm_set1_ps(-3)),
                                                       _mm_cmplt_ps(k, _mm_set1_ps(3)))));
  const __m128i i = _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(k, _mm_set1_ps(256))), _mm_set1_epi32(768));
  return _mm_and_si128(i, use);
}
#endif

#if defined(__SSE2__)
// Spreading without mirroring at scales from 1 to 7/6 (footprints of at most 8
// destinations), four sources at a time; every lane runs the scalar float arithmetic, so the
// weights are the same bit for bit. Here each source's footprint starts at a destination of
// its own, c = ceil(lo). The accumulation line is indexed by that start (position c + 7
// holds the sample of the source starting at c, 0 where none does), so destination d takes
// positions d .. d + 7 and the weight of step r of a source lands at a fixed place: row c + r,
// slot 7 - r. False, before anything is used, when two sources share a start (scales just
// under 1).
bool spread_diagonal(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
  const int n = g.n, last = g.origin + n - 1;
  const int32_t *kernel = lanczos_table();
  std::fill(t.weight.begin(), t.weight.end(), 0);
  t.remap.assign(size_t(n) + 8, -1);
  int32_t *wt = t.weight.data(), *remap = t.remap.data();
  const float line_term = static_cast<float>(line) * g.shear;
  const __m128i one = _mm_set1_epi32(1);
  const __m128i first_dest = _mm_set1_epi32(g.origin), last_dest = _mm_set1_epi32(last);
  alignas(16) int32_t start[4], live[4];
  int previous = -(1 << 30);
  for (int s = 0; s < n; s += 4) {
    footprints_x4 f;
    if (!footprints(g, line_term, s, reach, &f)) return false;
    _mm_store_si128(reinterpret_cast<__m128i *>(start), f.ceil_lo);
    _mm_store_si128(reinterpret_cast<__m128i *>(live), f.on);
    int32_t *base[4];
    for (int j = 0; j < 4; j++) {
      // A dead lane writes its zeros into the spare rows past the line.
      const int c0 = live[j] ? start[j] - g.origin : n + kPad;
      if (live[j]) {
        if (c0 <= previous) return false;
        previous = c0;
        remap[c0 + 7] = s + j;
      }
      base[j] = wt + size_t(c0 + kPad) * 8 + 7;
    }
    int32_t *const b0 = base[0], *const b1 = base[1], *const b2 = base[2], *const b3 = base[3];
    __m128i dest = f.ceil_lo;
    __m128 k = f.k;
    for (int r = 0; r < reach; r++) {
      __m128i use = _mm_and_si128(f.on, _mm_cmpgt_epi32(_mm_add_epi32(f.floor_hi, one), dest));
      use = _mm_andnot_si128(_mm_cmplt_epi32(dest, first_dest), use);
      use = _mm_andnot_si128(_mm_cmpgt_epi32(dest, last_dest), use);
      const __m128i at = kernel_index(k, use);
      b0[7 * r] = kernel[_mm_cvtsi128_si32(at)];
      b1[7 * r] = kernel[_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 1))];
      b2[7 * r] = kernel[_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 2))];
      b3[7 * r] = kernel[_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 3))];
      k = _mm_add_ps(k, f.step);
      dest = _mm_add_epi32(dest, one);
    }
  }
  for (int d = 0; d < n; d++) t.first[size_t(d)] = d;
  t.line_kind = kRemapped;
  return true;
}
#endif

#if defined(__SSE2__)
// Gathering without mirroring at footprints of at most 8 sources (scales from 6/7), four
// destinations at a time, lane by lane the scalar arithmetic. A destination's weights start
// at its first source ceil(lo) whether or not that lies inside: the accumulation line has
// zeros around the plane's samples, which weigh exactly as the entries left out would.
bool gather_x4(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
  const int n = g.n;
  const int32_t *kernel = lanczos_table();
  const float line_term = static_cast<float>(line) * g.shear;
  const __m128d half = _mm_set1_pd(0.5), unit = _mm_set1_pd(32768.0);
  alignas(16) int32_t start[4];
  for (int d = 0; d < n; d += 4) {
    footprints_x4 f;
    if (!footprints(g, line_term, d, reach, &f)) return false;
    const __m128i on = f.on, ceil_lo = f.ceil_lo, count = _mm_sub_epi32(f.floor_hi, f.ceil_lo);
    __m128 k = f.k;
    // Raw weights per step r, and their totals, sources outside the window included.
    __m128i w[8], total = _mm_setzero_si128();
    for (int r = 0; r < 8; r++) {
      if (r >= reach) {
        w[r] = _mm_setzero_si128();
        continue;
      }
      const __m128i at = kernel_index(k, _mm_and_si128(on, _mm_cmpgt_epi32(count, _mm_set1_epi32(r - 1))));
      w[r] = _mm_setr_epi32(kernel[_mm_cvtsi128_si32(at)], kernel[_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 1))],
                            kernel[_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 2))],
                            kernel[_mm_cvtsi128_si32(_mm_shuffle_epi32(at, 3))]);
      total = _mm_add_epi32(total, w[r]);
      k = _mm_add_ps(k, f.step);
    }
    // scale = float(32768 / total) in double; a total of 0 (or a dead lane) leaves 0.
    const __m128i none = _mm_or_si128(_mm_cmpeq_epi32(total, _mm_setzero_si128()), _mm_xor_si128(on, _mm_set1_epi32(-1)));
    const __m128i safe = _mm_or_si128(_mm_andnot_si128(none, total), _mm_and_si128(none, _mm_set1_epi32(1)));
    const __m128 scale = _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(unit, _mm_cvtepi32_pd(safe))),
                                       _mm_cvtpd_ps(_mm_div_pd(unit, _mm_cvtepi32_pd(_mm_shuffle_epi32(safe, 0x0E)))));
    for (int r = 0; r < reach; r++) {
      // floor(double(scale * w) + 0.5). Below 2^22 in magnitude f + 0.5 is exact in float,
      // so the floor can be taken there; larger values take the double road.
      const __m128 f = _mm_mul_ps(scale, _mm_cvtepi32_ps(w[r]));
      __m128i v;
      if (_mm_movemask_ps(_mm_cmpge_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), f), _mm_set1_ps(4194304.0f))) == 0) {
        const __m128 h = _mm_add_ps(f, _mm_set1_ps(0.5f));
        v = _mm_cvttps_epi32(h);
        v = _mm_add_epi32(v, _mm_castps_si128(_mm_cmplt_ps(h, _mm_cvtepi32_ps(v))));
      } else {
        const __m128d lo2 = _mm_add_pd(_mm_cvtps_pd(f), half);
        const __m128d hi2 = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(f, f)), half);
        v = _mm_unpacklo_epi64(floor2(lo2), floor2(hi2));
      }
      w[r] = _mm_andnot_si128(none, v);
    }
    // Rows of 8: two 4 x 4 transposes.
    _mm_store_si128(reinterpret_cast<__m128i *>(start), ceil_lo);
    for (int half4 = 0; half4 < 2; half4++) {
      __m128i *x = w + 4 * half4;
      const __m128i t0 = _mm_unpacklo_epi32(x[0], x[1]), t1 = _mm_unpacklo_epi32(x[2], x[3]);
      const __m128i t2 = _mm_unpackhi_epi32(x[0], x[1]), t3 = _mm_unpackhi_epi32(x[2], x[3]);
      const __m128i rows[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                               _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
      for (int u = 0; u < 4; u++)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row(t, d + u) + 4 * half4), rows[u]);
    }
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(on));
    for (int u = 0; u < 4 && d + u < n; u++)
      t.first[size_t(d + u)] = mask >> u & 1 ? start[u] - g.origin + kPad : 0;
  }
  t.line_kind = kPadded;
  return true;
}
#endif

// Gathering mode: each destination gathers the sources under its footprint and is scaled
// so that its weights, those of sources outside the window included, sum to 32768.
bool gather_line(ras_weight_table &t, const pass_geometry &g, int line) {
  const int n = g.n, K = t.taps, last = g.origin + n - 1;
  const int32_t *kernel = lanczos_table();
  const float line_term = static_cast<float>(line) * g.shear;
  for (int d = 0; d < n; d++) {
    int32_t *wd = row(t, d);
    std::fill_n(wd, K, 0);
    t.first[size_t(d)] = -1;
    float lo, hi, k, step;
    if (!footprint(g, line_term, g.origin + d, last, &lo, &hi)) continue;
    kernel_walk(lo, hi, &k, &step);
    int64_t total = 0;
    int first = -1;
    for (int i = ceil_int(lo), end = floor_int(hi); i <= end; i++, k += step) {
      const int32_t w = lanczos(kernel, k);
      total += w;
      if (w == 0 || i < g.origin || i > last) continue;
      if (first < 0) first = i - g.origin;
      const int slot = i - g.origin - first;
      if (slot >= K) return false;
      wd[slot] = w;
    }
    t.first[size_t(d)] = first;
    if (first < 0) continue;
    if (total == 0) {  // nothing to normalise by: the destination stays 0
      std::fill_n(wd, K, 0);
      continue;
    }
    const float scale = static_cast<float>(32768.0 / static_cast<double>(total));
    for (int j = 0; j < K; j++)
      if (wd[j]) wd[j] = floor_sat(static_cast<double>(scale * static_cast<float>(wd[j])) + 0.5);
  }
  return true;
}

bool spread(ras_weight_table &t, const pass_geometry &g, int line) {
#if defined(__SSE2__)
  // The destinations a footprint of width 6 |scale| can cover (checked per source).
  const double reach = std::floor(6 * std::fabs(static_cast<double>(g.scale))) + 1;
  if (!g.mirror && t.taps == 8 && reach <= 8 && spread_diagonal(t, g, line, int(reach)))
    return true;
#endif
  return spread_line(t, g, line);
}

bool gather(ras_weight_table &t, const pass_geometry &g, int line) {
#if defined(__SSE2__)
  const double reach = std::floor(6 * std::fabs(static_cast<double>(g.scale))) + 1;
  if (!g.mirror && t.taps == 8 && reach <= 8 && gather_x4(t, g, line, int(reach))) return true;
#endif
  return gather_line(t, g, line);
}

// 32768 / s for the spreading-mode weight sums s from kSumLow on; a sum of 0 leaves the
// accumulator as it is, like a factor of exactly 1. Sums stay in a narrow band, so the
// quotients are kept in a table built on first use.
constexpr int32_t kSumLow = -16384, kSumCount = 65536;
const double *sum_factors() {
  static const std::vector<double> table = [] {
    std::vector<double> t(kSumCount);
    for (int32_t i = 0; i < kSumCount; i++) {
      const int32_t s = i + kSumLow;
      t[size_t(i)] = s == 0 ? 1.0 : 32768.0 / s;
    }
    return t;
  }();
  return table.data();
}

// Eight taps also go to 16-bit form for the vector accumulation: w - 16384 for 8-bit lines,
// w >> 2 for 16-bit lines together with 512 times their sum per destination (see
// accumulate16_x4). packed_ok says whether every weight fits. The weight sums come along in
// t.sum.
void pack(ras_weight_table &t, int n, bool wide) {
  t.packed_ok = t.taps == 8;
  if (!t.packed_ok) return;
  if (t.packed.size() < size_t(n) * 8) t.packed.resize(size_t(n) * 8);
  if (t.sum.size() < size_t(n) + 4) t.sum.resize(size_t(n) + 4);
  if (wide && t.correction.size() < size_t(n) + 4) t.correction.resize(size_t(n) + 4);
  const int32_t *w = row(t, 0);
  int16_t *out = t.packed.data();
  int32_t *sum = t.sum.data(), *correction = t.correction.data();
#if defined(__SSE2__)
  // Horizontal sums of four vectors, one per lane.
  auto sums = [](const __m128i v[4]) {
    const __m128i a = _mm_add_epi32(_mm_unpacklo_epi32(v[0], v[1]), _mm_unpackhi_epi32(v[0], v[1]));
    const __m128i b = _mm_add_epi32(_mm_unpacklo_epi32(v[2], v[3]), _mm_unpackhi_epi32(v[2], v[3]));
    return _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
  };
  // A value fits when value + 32768 has no bits above the low 16. Rows past n are spare rows.
  const __m128i bias = _mm_set1_epi32(16384), shift = _mm_set1_epi32(32768);
  __m128i outside = _mm_setzero_si128();
  for (int d = 0; d < n; d += 4) {
    __m128i v[4], c[4];
    for (int u = 0; u < 4; u++) {
      const int32_t *wd = w + size_t(d + u) * 8;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(wd));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(wd + 4));
      v[u] = _mm_add_epi32(a, b);
      const __m128i ab = wide ? _mm_srai_epi32(a, 2) : _mm_sub_epi32(a, bias);
      const __m128i bb = wide ? _mm_srai_epi32(b, 2) : _mm_sub_epi32(b, bias);
      c[u] = _mm_add_epi32(ab, bb);
      if (d + u < n) {
        outside = _mm_or_si128(outside, _mm_srli_epi32(_mm_add_epi32(ab, shift), 16));
        outside = _mm_or_si128(outside, _mm_srli_epi32(_mm_add_epi32(bb, shift), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size_t(d + u) * 8), _mm_packs_epi32(ab, bb));
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sum + d), sums(v));
    if (wide) _mm_storeu_si128(reinterpret_cast<__m128i *>(correction + d), _mm_slli_epi32(sums(c), 9));
  }
  t.packed_ok = _mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) == 0xFFFF;
#else
  for (int d = 0; d < n; d++) {
    sum[d] = 0;
    int32_t c = 0;
    for (int k = 0; k < 8; k++) {
      const int32_t v = w[size_t(d) * 8 + k], p = wide ? v >> 2 : v - 16384;
      sum[d] += v;
      c += p;
      t.packed_ok &= p >= -32768 && p <= 32767;
      out[size_t(d) * 8 + k] = int16_t(p);
    }
    if (wide) correction[d] = 512 * c;
  }
#endif
}

// Builds the weights of one line. Each destination's run of taps is then moved to end
// inside the line, so the accumulation never reads past it.
void build_line(ras_weight_table &t, const pass_geometry &g, int line) {
  const int n = g.n;
  for (;;) {
    const size_t need = size_t(n + 3 * kPad) * size_t(t.taps);
    if (t.weight.size() != need) t.weight.resize(need);
    t.line_kind = kPlaneLine;
    if (g.spreading ? spread(t, g, line) : gather(t, g, line)) break;
    t.taps = std::min(2 * t.taps, n);  // a capacity check failed: widen and rebuild
  }
  const int K = t.taps;
  if (t.line_kind == kPlaneLine)
    for (int d = 0; d < n; d++) {
      int32_t *wd = row(t, d);
      int32_t &first = t.first[size_t(d)];
      if (first < 0) {
        first = 0;
        std::fill_n(wd, K, 0);
      } else if (first + K > n) {
        const int shift = first + K - n;
        std::memmove(wd + shift, wd, sizeof(int32_t) * size_t(K - shift));
        std::fill_n(wd, shift, 0);
        first -= shift;
      }
    }
  pack(t, n, g.wide);
  if (!g.spreading) return;
  const double *factor = sum_factors();
  for (int d = 0; d < n; d++) {
    int32_t s = 0;
    if (t.packed_ok) {
      s = t.sum[size_t(d)];
    } else {
      const int32_t *wd = row(t, d);
      for (int j = 0; j < K; j++) s += wd[j];
    }
    t.norm[size_t(d)] = s >= kSumLow && s < kSumLow + kSumCount ? factor[s - kSumLow] : 32768.0 / s;
  }
}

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
  accumulate(t, n, line, t.acc.data());
#if defined(__SSE2__)
  store_line_x4(t, spreading, n, line);
#else
  store_line(t, spreading, n, line);
#endif
}

// Sets up the geometry of a pass through p; false, after a line, when p cannot be inverted.
bool pass_setup(const MX_matrix *p, bool along_x, const RAS_raster *ras, pass_geometry *g,
                const char *who) {
  MX_matrix q;
  if (!invert_usable(p, &q, who)) return false;
  const int a = along_x ? 0 : 1, b = 1 - a;  // the pass's own axis and the other one
  g->spreading = std::fabs(MX_determinant(p)) >= 0.99999;
  g->mirror = !(q[a][a] > 0);
  const MX_matrix &f = g->spreading ? *p : q;
  g->scale = f[a][a];
  g->shear = f[b][a];
  g->offset = f[3][a];
  g->rebuild = (*p)[b][a] != 0;
  g->origin = along_x ? ras->window_left : ras->window_bottom;
  g->n = along_x ? ras->width : ras->height;
  g->wide = wide(ras);
  return true;
}

void table_setup(ras_weight_table &t, const pass_geometry &g) {
  const size_t n = size_t(g.n);
  // Spreading: at most 7 sources reach a destination. Gathering: the footprint's width.
  double taps = g.spreading ? 8 : std::floor(6 * std::fabs(static_cast<double>(g.scale))) + 2;
  t.taps = static_cast<int>(std::min<double>(taps, g.n));
  if (t.first.size() < n) t.first.resize(n);
  if (t.norm.size() < n) t.norm.resize(n);
  if (t.acc.size() < n) t.acc.resize(n);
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

// dst[c * ds + r] = src[r * ss + c] for rows r < rows and columns c < cols.
template <typename T>
void transpose_block(const T *src, size_t ss, T *dst, size_t ds, int rows, int cols) {
  int r0 = 0;
#if defined(__SSE2__)
  constexpr int kTile = 16 / sizeof(T);
  for (; r0 + kTile <= rows; r0 += kTile) {
    int c0 = 0;
    for (; c0 + kTile <= cols; c0 += kTile)
      transpose_tile(src + r0 * ss + c0, ss, dst + c0 * ds + r0, ds);
    for (int r = r0; r < r0 + kTile; r++)
      for (int c = c0; c < cols; c++) dst[c * ds + r] = src[r * ss + c];
  }
#endif
  for (int r = r0; r < rows; r++)
    for (int c = 0; c < cols; c++) dst[c * ds + r] = src[r * ss + c];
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

// ---- choosing the two passes ----

struct decomposition {
  MX_matrix first, second;
  bool x_first;
};

// m split into a first pass along axis a (0: x, 1: y) that keeps the other coordinate, and a
// second pass along the other axis b: for a = 0 the first pass is the identity with column 0
// replaced by (m00, m10, 0, m30), the second has [0][1] = r = m01 / m00,
// [1][1] = m11 - r m10 and [3][1] = m31 - r m30; a = 1 is the same with the axes exchanged.
decomposition split(const MX_matrix &m, int a) {
  const int b = 1 - a;
  decomposition d;
  d.x_first = a == 0;
  MX_identity(&d.first);
  MX_identity(&d.second);
  const float r = m[a][b] / m[a][a];
  d.first[0][a] = m[0][a];
  d.first[1][a] = m[1][a];
  d.first[2][a] = 0;
  d.first[3][a] = m[3][a];
  d.second[a][b] = r;
  d.second[b][b] = m[b][b] - r * m[b][a];
  d.second[3][b] = m[3][b] - r * m[3][a];
  return d;
}

// How little a first pass scales: its |determinant| folded to at most 1.
double score(const MX_matrix &first) {
  double s = std::fabs(MX_determinant(&first));
  return s > 1 ? 1 / s : s;
}

// The four candidates: m split either way (A, B), and m after a transposition of the
// raster (C, D). Index 2 and 3 run on a transposed copy. Returns the chosen index.
int choose(const MX_matrix &m, const MX_matrix &transposed, decomposition cand[4]) {
  cand[0] = split(m, 0);
  cand[1] = split(m, 1);
  cand[2] = split(transposed, 0);
  cand[3] = split(transposed, 1);
  const double a = static_cast<float>(score(cand[0].first));
  const double b = score(cand[1].first), c = score(cand[2].first), d = score(cand[3].first);
  if (a >= b && a >= c && a >= d) return 0;
  if (b >= c && b >= d) return 1;
  return c >= d ? 2 : 3;
}

// m after the transposition of the raster about (x0, y0) built the way the working copy is
// made: C, D of RAS_transform use the square copy, RAS_transform_fit the plain exchange.
void transposed_matrix(const MX_matrix &m, float tx, float ty, float x0, float y0,
                       MX_matrix *out) {
  std::memcpy(out, &m, sizeof(MX_matrix));
  MX_translate(out, tx, ty, 0);
  MX_scale(out, -1, 1, 1);
  MX_rotate(out, 'z', static_cast<float>(3.141592653589793 / 2));
  MX_translate(out, -x0, -y0, 0);
}

bool passes_usable(const decomposition &d, const char *who) {
  MX_matrix q;
  return invert_usable(&d.first, &q, who) && invert_usable(&d.second, &q, who);
}

void run_passes(RAS_raster *ras, const decomposition &d, ras_weight_table *t, const char *who) {
  run_pass(ras, &d.first, t, d.x_first, who);
  run_pass(ras, &d.second, t, !d.x_first, who);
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

template <typename T>
void copy_rows(T *dst_plane, const T *src_plane, const RAS_raster *dst, const RAS_raster *src,
               int x0, int y0, int x1, int y1) {
  for (int y = y0; y <= y1; y++)
    std::memcpy(dst_plane + size_t(y - dst->window_bottom) * dst->width + (x0 - dst->window_left),
                src_plane + size_t(y - src->window_bottom) * src->width + (x0 - src->window_left),
                sizeof(T) * size_t(x1 - x0 + 1));
}

bool translation_only(const MX_matrix &m) {
  auto differs = [](float a, float b) { return std::fabs(a - b) > 0.00001; };
  return !differs(m[0][0], 1) && !differs(m[1][1], 1) && !differs(m[2][2], 1) &&
         !differs(m[0][1], 0) && !differs(m[0][2], 0) && !differs(m[1][0], 0) &&
         !differs(m[1][2], 0) && !differs(m[2][0], 0) && !differs(m[2][1], 0);
}

// Whole-pixel wrap-around: rows right by ix, planes up by iy (both already in range).
void roll(RAS_raster *ras, int ix, int iy) {
  const int w = ras->width, h = ras->height;
  const size_t bps = size_t(ras->bytes_per_sample), row = size_t(w) * bps;
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    auto *p = static_cast<uint8_t *>(plane(ras, c));
    if (!p) continue;
    if (ix)
      for (int r = 0; r < h; r++) {
        uint8_t *line = p + r * row;
        std::rotate(line, line + (w - ix) * bps, line + row);
      }
    if (iy) std::rotate(p, p + size_t(h - iy) * row, p + size_t(h) * row);
  }
}

// Splits a translation into whole pixels modulo the size and a fraction; a fraction within
// 0.01 of a whole pixel goes into the whole part, so the window never moves.
void split_shift(float v, int size, int *whole, float *fraction) {
  double i = std::floor(static_cast<double>(v));
  float f = static_cast<float>(static_cast<double>(v) - i);
  if (f >= 0.99) {
    i += 1;
    f = 0;
  } else if (f <= 0.01) {
    f = 0;
  }
  double r = std::fmod(i, size);
  if (r < 0) r += size;
  *whole = static_cast<int>(r) % size;
  *fraction = f;
}

}  // namespace

namespace ras_resample {

bool matrix_usable(const MX_matrix *m, const char *who) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      if (!std::isfinite((*m)[r][c])) {
        fprintf(stderr, "%s ERROR: the matrix is not finite; raster left unchanged\n", who);
        return false;
      }
  const double det = double((*m)[0][0]) * (*m)[1][1] - double((*m)[0][1]) * (*m)[1][0];
  if (std::fabs(det) < 1e-6) {
    fprintf(stderr, "%s ERROR: the matrix is degenerate (determinant %g); raster left unchanged\n",
            who, det);
    return false;
  }
  return true;
}

RAS_raster *blank_like(const RAS_raster *ras, int x0, int y0, int x1, int y1) {
  RAS_raster *r = wide(ras) ? RAS_create16(x0, y0, x1, y1, 0, 0) : RAS_create(x0, y0, x1, y1, 0, 0);
  if (!r) return nullptr;
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    if (!plane(ras, c)) continue;
    void *p = new_plane(r, size_t(r->chan_size));
    if (wide(r))
      RAS_set_chan16(r, c, static_cast<uint16_t *>(p));
    else
      RAS_set_chan8(r, c, static_cast<uint8_t *>(p));
  }
  r->num_chan = ras->num_chan;
  r->num_matte = ras->num_matte;
  return r;
}

void adopt(RAS_raster *ras, RAS_raster *fresh) {
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    std::swap(ras->plane8[c], fresh->plane8[c]);
    std::swap(ras->plane16[c], fresh->plane16[c]);
  }
  ras->window_left = ras->active_window_left = fresh->window_left;
  ras->window_bottom = ras->active_window_bottom = fresh->window_bottom;
  ras->window_right = ras->active_window_right = fresh->window_right;
  ras->window_top = ras->active_window_top = fresh->window_top;
  ras->width = fresh->width;
  ras->height = fresh->height;
  ras->chan_size = fresh->chan_size;
  RAS_free(fresh);
}

void transformed_box(const RAS_raster *ras, const MX_matrix *m, int box[4]) {
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (int x : {int(ras->window_left), int(ras->window_right)})
    for (int y : {int(ras->window_bottom), int(ras->window_top)}) {
      const float p[3] = {float(x), float(y), 0};
      float o[3];
      MX_xform_point(p, m, o);
      for (int k = 0; k < 2; k++) {
        lo[k] = std::min(lo[k], double(o[k]));
        hi[k] = std::max(hi[k], double(o[k]));
      }
    }
  for (int k = 0; k < 2; k++) {
    box[k] = std::clamp(floor_int(lo[k]), -32768, 32767);
    box[k + 2] = std::clamp(ceil_int(hi[k]), -32768, 32767);
  }
}

bool invert_usable(const MX_matrix *m, MX_matrix *q, const char *who) {
  bool ok = MX_invert(m, q) != 0;
  for (int r = 0; r < 4 && ok; r++)
    for (int c = 0; c < 4 && ok; c++) ok = std::isfinite((*q)[r][c]);
  if (!ok) fprintf(stderr, "%s ERROR: the matrix cannot be inverted; raster left unchanged\n", who);
  return ok;
}

}  // namespace ras_resample

int32_t ras_lanczos3(float t) { return lanczos(lanczos_table(), t); }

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

void RAS_transform(RAS_raster *ras, MX_matrix *m) {
  const char *who = "RAS_transform";
  if (!ras || !m || !matrix_usable(m, who) || ras->width <= 0 || ras->height <= 0) return;
  const float x0 = ras->window_left, y0 = ras->window_bottom;
  MX_matrix mt;
  transposed_matrix(*m, x0, y0, x0, y0, &mt);
  decomposition cand[4];
  const int pick = choose(*m, mt, cand);
  if (!passes_usable(cand[pick], who)) return;
  ras_weight_table table;
  if (pick < 2) return run_passes(ras, cand[pick], &table, who);
  RAS_raster *work = ras_transpose_square_copy(ras);
  if (!work) return;
  run_passes(work, cand[pick], &table, who);
  subimg(ras, work, ras->window_left, ras->window_bottom, ras->window_right, ras->window_top);
  RAS_free(work);
}

void RAS_transform_wrap(RAS_raster *ras, MX_matrix *m) {
  if (!ras || !m || !matrix_usable(m, "RAS_transform_wrap")) return;
  if (!translation_only(*m)) {
    fprintf(stderr, "warning: wrapping only works if just doing translation\n");
    MX_print(stdout, "Bad matrix", m);
    RAS_transform(ras, m);
    return;
  }
  if (ras->width <= 0 || ras->height <= 0) return;
  int ix, iy;
  float fx, fy;
  split_shift((*m)[3][0], ras->width, &ix, &fx);
  split_shift((*m)[3][1], ras->height, &iy, &fy);
  RAS_slide_wrap(ras, fx, fy);
  roll(ras, ix, iy);
}

void RAS_transform_fit(RAS_raster *ras, MX_matrix *m) {
  const char *who = "RAS_transform_fit";
  if (!ras || !m || !matrix_usable(m, who) || ras->width <= 0 || ras->height <= 0) return;
  int box[4];
  transformed_box(ras, m, box);
  const float x0 = ras->window_left, y0 = ras->window_bottom;
  MX_matrix mt;
  transposed_matrix(*m, y0, x0, x0, y0, &mt);
  decomposition cand[4];
  const int pick = choose(*m, mt, cand);
  const decomposition &d = cand[pick];
  if (!passes_usable(d, who)) return;
  RAS_raster *work = pick < 2 ? ras : ras_transpose_copy(ras);
  if (!work) return;
  ras_weight_table table;
  if (d.x_first)
    ras_set_window(work, box[0], work->window_bottom, box[2], work->window_top, 0);
  else
    ras_set_window(work, work->window_left, box[1], work->window_right, box[3], 0);
  run_pass(work, &d.first, &table, d.x_first, who);
  ras_set_window(work, box[0], box[1], box[2], box[3], 0);
  run_pass(work, &d.second, &table, !d.x_first, who);
  ras_set_window(ras, box[0], box[1], box[2], box[3], 1);
  if (work != ras) {
    subimg(ras, work, box[0], box[1], box[2], box[3]);
    RAS_free(work);
  }
}

RAS_raster *ras_transpose_square_copy(const RAS_raster *ras) {
  const int n = std::max<int>(ras->width, ras->height);
  const int x0 = ras->window_left, y0 = ras->window_bottom;
  if (x0 + n - 1 > 32767 || y0 + n - 1 > 32767) {
    fprintf(stderr, "ras_transpose_square_copy ERROR: a %d x %d square at %d %d leaves the window range\n",
            n, n, x0, y0);
    return nullptr;
  }
  RAS_raster *copy = blank_like(ras, x0, y0, x0 + n - 1, y0 + n - 1);
  if (copy) transpose_planes(ras, copy);
  return copy;
}

RAS_raster *ras_transpose_copy(const RAS_raster *ras) {
  RAS_raster *copy =
      blank_like(ras, ras->window_bottom, ras->window_left, ras->window_top, ras->window_right);
  if (copy) transpose_planes(ras, copy);
  return copy;
}

void ras_set_window(RAS_raster *ras, int x0, int y0, int x1, int y1, int exact) {
  if (!ras) return;
  const int ox0 = ras->window_left, oy0 = ras->window_bottom;
  const int ox1 = ras->window_right, oy1 = ras->window_top;
  if (x0 == ox0 && y0 == oy0 && x1 == ox1 && oy1 >= y1) return;
  if (!exact) {
    if (x0 >= ox0 && y0 >= oy0 && x1 <= ox1 && y1 <= oy1) return;
    x0 = std::min(x0, ox0), y0 = std::min(y0, oy0);
    x1 = std::max(x1, ox1), y1 = std::max(y1, oy1);
  }
  RAS_raster *grown = blank_like(ras, x0, y0, x1, y1);
  if (!grown) return;
  subimg(grown, ras, x0, y0, x1, y1);
  adopt(ras, grown);
}

void subimg_copy8(uint8_t *dst_plane, const uint8_t *src_plane, const RAS_raster *dst,
                  const RAS_raster *src, int x0, int y0, int x1, int y1) {
  copy_rows(dst_plane, src_plane, dst, src, x0, y0, x1, y1);
}

void subimg_copy16(uint16_t *dst_plane, const uint16_t *src_plane, const RAS_raster *dst,
                   const RAS_raster *src, int x0, int y0, int x1, int y1) {
  copy_rows(dst_plane, src_plane, dst, src, x0, y0, x1, y1);
}

void subimg(RAS_raster *dst, const RAS_raster *src, int x0, int y0, int x1, int y1) {
  if (!dst || !src || dst == src) return;
  x0 = std::max({x0, int(dst->window_left), int(src->window_left)});
  y0 = std::max({y0, int(dst->window_bottom), int(src->window_bottom)});
  x1 = std::min({x1, int(dst->window_right), int(src->window_right)});
  y1 = std::min({y1, int(dst->window_top), int(src->window_top)});
  if (x0 > x1 || y0 > y1) return;
  if (dst->bytes_per_sample != src->bytes_per_sample) {
    fprintf(stderr, "subimg Error, bpp for src = %d, dst = %d\n", src->bytes_per_sample,
            dst->bytes_per_sample);
    return;
  }
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    if (!plane(dst, c) || !plane(src, c)) continue;
    if (wide(dst))
      subimg_copy16(dst->plane16[c], src->plane16[c], dst, src, x0, y0, x1, y1);
    else
      subimg_copy8(dst->plane8[c], src->plane8[c], dst, src, x0, y0, x1, y1);
  }
}
