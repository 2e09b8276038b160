// The resampler's kernel and the weights of one line of a pass: spreading (each source
// spreads over the destinations under its footprint) or gathering (each destination gathers
// the sources under its own), with four-lane forms that run the scalar arithmetic lane by
// lane, so the weights are the same bit for bit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "ras_transform.h"

using namespace ras_resample;

namespace {

inline int32_t lanczos(const int32_t *table, float t) {
  if (!(t >= -3.0f && t < 3.0f)) return 0;
  return table[static_cast<int>(t * 256) + 768];
}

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

// Spreading mode: each source spreads over the destinations under its footprint. Weights
// are stored per destination, from the first source that reaches it. False when a
// destination needs more than t.taps sources.
bool spread_line(ras_weight_table &t, const pass_geometry &g, int line) {
  const int n = g.n, K = t.taps, last = g.origin + n - 1;
  const int32_t *kernel = lanczos_kernel();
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
  const int32_t *kernel = lanczos_kernel();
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
  const int32_t *kernel = lanczos_kernel();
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
  const int32_t *kernel = lanczos_kernel();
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
  if (!g.mirror && t.taps == 8 && reach <= 8) {
    if (spread_by_start(t, g, line, int(reach))) return true;
    if (spread_diagonal(t, g, line, int(reach))) return true;
  }
#endif
  return spread_line(t, g, line);
}

bool gather(ras_weight_table &t, const pass_geometry &g, int line) {
#if defined(__SSE2__)
  const double reach = std::floor(6 * std::fabs(static_cast<double>(g.scale))) + 1;
  if (!g.mirror && t.taps == 8 && reach <= 8) {
    if (gather_by_step(t, g, line, int(reach))) return true;
    if (gather_x4(t, g, line, int(reach))) return true;
  }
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

}  // namespace

namespace ras_resample {

const int32_t *lanczos_kernel() {
  static const std::array<int32_t, 1537> table = [] {
    std::array<int32_t, 1537> t{};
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
  if (t.line_kind == kByStart || t.line_kind == kByStep) return;  // made with their weights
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

}  // namespace ras_resample

int32_t ras_lanczos3(float t) { return lanczos(lanczos_kernel(), t); }
