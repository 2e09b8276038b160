// The resampler's eight-lane road, on processors with AVX2 (chosen at run time in
// ras_transform_roads.cpp; the library is built for the plain x86-64 set). Spreading lines at
// scales from 1 to 8/6 keep their weights by source start instead of per destination: each
// source's footprint starts at a destination of its own, so step r of every source lands on
// destination start + r, and a destination's sum is a column of eight rows, taken eight
// destinations at a time without any horizontal work. Gathering lines at scales from 6/7 keep
// theirs by step, eight destinations to a vector, and read each step's samples as runs of the
// line. The kernel entries of eight lanes are gathered at once and written as vectors; or,
// where the sixteen-lane road looks them up a row at a time, written as entries first.
// Every float operation is the scalar one lane for lane, in the same order (no fused
// multiply-add), and the integer sums are exact, so the results are the same bit for bit.
#include "ras_transform_lanes.h"

#ifdef RAS_VECTOR_ROADS

#include <immintrin.h>

namespace ras_resample {

namespace {

#define RAS_AVX2 __attribute__((target("avx2")))

// The footprints of eight consecutive sources from `first`: footprints_x4 of the four-lane
// road, lane for lane.
struct footprints_x8 {
  __m256i on;  // lanes inside the line whose footprint meets the window (NaN: not)
  __m256i ceil_lo, floor_hi;  // the first and last destination under the footprint
  __m256i count;  // floor_hi - ceil_lo
  // The kernel position at ceil_lo and its step, both times 256: scaling by a power of two is
  // exact, so the sums step by step are the scalar ones times 256.
  __m256 k, step;
};

// Live lanes meet the window, so their positions are small: the conversions to integers are
// exact there (dead lanes' values are never used).
RAS_AVX2 __attribute__((always_inline)) inline bool find_footprints_x8(const pass_geometry &g, float line_term,
                                                                       int first, int reach, footprints_x8 *f) {
  const int last = g.origin + g.n - 1;
  const __m256i lane = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256 c = _mm256_cvtepi32_ps(_mm256_add_epi32(lane, _mm256_set1_epi32(g.origin - 3)));
  const __m256 lo = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(g.scale), c), _mm256_set1_ps(line_term)),
                                  _mm256_set1_ps(g.offset));
  const __m256 hi = _mm256_add_ps(lo, _mm256_set1_ps(6 * g.scale));
  f->on = _mm256_castps_si256(_mm256_and_ps(_mm256_cmp_ps(hi, _mm256_set1_ps(static_cast<float>(g.origin)), _CMP_GE_OQ),
                                            _mm256_cmp_ps(lo, _mm256_set1_ps(static_cast<float>(last)), _CMP_LE_OQ)));
  f->on = _mm256_and_si256(f->on, _mm256_cmpgt_epi32(_mm256_set1_epi32(g.n), lane));
  const __m256 ceil_lo = _mm256_ceil_ps(lo);
  f->ceil_lo = _mm256_cvttps_epi32(ceil_lo);
  f->floor_hi = _mm256_cvttps_epi32(_mm256_floor_ps(hi));
  f->count = _mm256_sub_epi32(f->floor_hi, f->ceil_lo);
  if (!_mm256_testz_si256(f->on, _mm256_cmpgt_epi32(f->count, _mm256_set1_epi32(reach - 1)))) return false;
  const __m256 six = _mm256_set1_ps(6), span = _mm256_sub_ps(hi, lo);
  const __m256 k = _mm256_sub_ps(_mm256_mul_ps(_mm256_div_ps(_mm256_sub_ps(ceil_lo, lo), span), six), _mm256_set1_ps(3));
  f->k = _mm256_mul_ps(k, _mm256_set1_ps(256));
  f->step = _mm256_mul_ps(_mm256_div_ps(six, span), _mm256_set1_ps(256));
  return true;
}

// The kernel entries for lane positions k (times 256), entry 1536 (which is 0) where k lies
// outside -3..3 and in the `skip` lanes: their indices land on or beyond it as unsigned numbers.
RAS_AVX2 inline __m256i kernel_entries_x8(__m256 k, __m256i skip) {
  const __m256i i = _mm256_add_epi32(_mm256_cvttps_epi32(k), _mm256_set1_epi32(768));
  return _mm256_min_epu32(_mm256_or_si256(i, skip), _mm256_set1_epi32(1536));
}

// The weights at those entries, zeros without the lookups when every lane is skipped (as, in
// lines at scales near 1, the last step nearly always is); or (staged) the entries themselves,
// for kernel_values to turn into weights a whole row at a time.
template <bool staged>
RAS_AVX2 inline __m256i kernel_or_zero_x8(const int32_t *kernel, __m256 k, __m256i skip) {
  if (staged) return kernel_entries_x8(k, skip);
  if (_mm256_testc_si256(skip, _mm256_set1_epi32(-1))) return _mm256_setzero_si256();
  return _mm256_i32gather_epi32(kernel, kernel_entries_x8(k, skip), 4);
}

// The largest count of the lanes in `live` (a lane mask) folded into `most`.
RAS_AVX2 inline __m256i most_count_x8(__m256i most, const footprints_x8 &f, __m256i live) {
  return _mm256_max_epi32(most, _mm256_blendv_epi8(_mm256_set1_epi32(-1), f.count, live));
}

// The largest lane of v.
RAS_AVX2 inline int largest_x8(__m256i v) {
  v = _mm256_max_epi32(v, _mm256_permute2x128_si256(v, v, 1));
  v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
  v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
  return _mm256_cvtsi256_si32(v);
}

// The lanes where step r lies beyond a footprint's last position.
RAS_AVX2 inline __m256i after_x8(const footprints_x8 &f, int r) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(r), f.count);
}

// Where eight sources that start one or two destinations after each other land among 16
// positions from the first one's, by the pattern of two-destination steps (bit j - 1 for the
// step to source j): the source of each position, and a mask of the positions that have one.
struct spread_pattern {
  alignas(32) int32_t lane[16];
  alignas(32) int32_t keep[16];
};

const spread_pattern *spread_patterns() {
  static const std::vector<spread_pattern> table = [] {
    std::vector<spread_pattern> t(128);
    for (int bits = 0; bits < 128; bits++) {
      spread_pattern &p = t[size_t(bits)];
      for (int q = 0; q < 16; q++) p.lane[q] = 0, p.keep[q] = 0;
      for (int j = 0, at = 0; j < 8; j++) {
        if (j > 0) at += bits >> (j - 1) & 1 ? 2 : 1;
        p.lane[at] = j;
        p.keep[at] = -1;
      }
    }
    return t;
  }();
  return table.data();
}

// Eight samples from s widened to 32 bits, and their products with eight weights: for 8-bit
// lines s w, for 16-bit lines each product floored on its own, (s (w >> 2)) >> 6.
RAS_AVX2 inline __m256i widen_x8(const uint8_t *s) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s)));
}
RAS_AVX2 inline __m256i widen_x8(const uint16_t *s) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
}
RAS_AVX2 inline __m256i product_x8(__m256i w, __m256i s, uint8_t) { return _mm256_mullo_epi32(w, s); }
RAS_AVX2 inline __m256i product_x8(__m256i w, __m256i s, uint16_t) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(w, 2), s), 6);
}

// Gathering lines by step (kByStep): destination d's weights are rows[r][d], those of its
// sources from start[d] on (positions in the line after kLead zeros). Groups of eight
// destinations are kept by where their sources start: group[2 g] = base, lane j starting at
// base + j, or base + j + 1 for the lanes set in group[2 g + 1]; -1 there when the starts fall
// otherwise (the group is then taken lane by lane).
constexpr int kLead = 16;
inline size_t gathered_line(int n) { return size_t(n) + kLead + 48; }

// floor(scale * w + 0.5) with the product in float, as gather_line has it. Below 2^22 in
// magnitude f + 0.5 is exact in float, so the floor is taken there (`small`: the caller knows
// every lane that counts is); larger values in double, saturated like floor_sat.
RAS_AVX2 inline __m256i normalised_x8(__m256 scale, __m256i w, bool small) {
  const __m256 f = _mm256_mul_ps(scale, _mm256_cvtepi32_ps(w));
  if (small) return _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_add_ps(f, _mm256_set1_ps(0.5f))));
  const __m256 big = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), f), _mm256_set1_ps(4194304.0f), _CMP_GE_OQ);
  if (_mm256_testz_ps(big, big)) return normalised_x8(scale, w, true);
  const __m256d half = _mm256_set1_pd(0.5), far = _mm256_set1_pd(kFar), near = _mm256_set1_pd(-kFar);
  __m128i out[2];
  for (int h = 0; h < 2; h++) {
    const __m256d v = _mm256_cvtps_pd(h ? _mm256_extractf128_ps(f, 1) : _mm256_castps256_ps128(f));
    out[h] = _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(_mm256_floor_pd(_mm256_add_pd(v, half)), far), near));
  }
  return _mm256_set_m128i(out[1], out[0]);
}

// Eight destinations' weights w[r] for r < reach, scaled so that each destination's weights
// sum to 32768 and stored at row r of out; a total of 0 (or a dead lane) leaves 0.
RAS_AVX2 inline void normalise_group_x8(const __m256i *w, int reach, __m256i dead, int32_t *out, size_t span) {
  __m256i total = _mm256_setzero_si256();
  for (int r = 0; r < reach; r++) total = _mm256_add_epi32(total, w[r]);
  // scale = float(32768 / total), the quotient taken in double and rounded to float, is the
  // float quotient: 32768 is a small power of two and |total| < 2^24, so the exact quotient
  // is either a float midpoint itself or too far from one for the double to round onto it.
  const __m256i none = _mm256_or_si256(_mm256_cmpeq_epi32(total, _mm256_setzero_si256()), dead);
  const __m256 scale = _mm256_div_ps(_mm256_set1_ps(32768.0f),
                                     _mm256_cvtepi32_ps(_mm256_blendv_epi8(total, _mm256_set1_epi32(1), none)));
  // Weights are at most 32768, so a scale of at most 64 keeps every product below 2^22.
  const __m256 large = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), scale), _mm256_set1_ps(64), _CMP_GT_OQ);
  const bool small = _mm256_testz_si256(_mm256_andnot_si256(none, _mm256_castps_si256(large)), _mm256_set1_epi32(-1));
  for (int r = 0; r < reach; r++)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + size_t(r) * span),
                        _mm256_andnot_si256(none, normalised_x8(scale, w[r], small)));
}

// Staged, the raw weights' entries go to the rows first, and every row is looked up and
// normalised once the line's footprints are known.
template <bool staged>
RAS_AVX2 bool lay_out_by_step_x8(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
  const int n = g.n, groups = (n + 7) / 8;
  const size_t span = positions(n);
  if (t.by_start.size() < span * 8) t.by_start.resize(span * 8);
  if (t.first.size() < size_t(n) + 8) t.first.resize(size_t(n) + 8);
  if (t.acc.size() < size_t(n) + 8) t.acc.resize(size_t(n) + 8);
  if (t.runs.size() < 2 * size_t(groups)) t.runs.resize(2 * size_t(groups));
  const int32_t *kernel = lanczos_kernel();
  const float line_term = static_cast<float>(line) * g.shear;
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), one = _mm256_set1_epi32(1);
  const int last_base = int(gathered_line(n)) - 8 - reach - 8;
  int32_t *group = t.runs.data();
  __m256i most = _mm256_set1_epi32(-1);  // the largest count of a live destination
  for (int d = 0; d < n; d += 8) {
    footprints_x8 f;
    if (!find_footprints_x8(g, line_term, d, reach, &f)) return false;
    // Raw weights per step r, sources outside the window included.
    const __m256i dead = _mm256_xor_si256(f.on, _mm256_set1_epi32(-1));
    __m256i w[8];
    __m256 k = f.k;
    most = most_count_x8(most, f, f.on);
    for (int r = 0; r < reach; r++) {
      w[r] = kernel_or_zero_x8<staged>(kernel, k, _mm256_or_si256(dead, after_x8(f, r)));
      k = _mm256_add_ps(k, f.step);
    }
    if (staged)
      for (int r = 0; r < reach; r++)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(t.by_start.data() + size_t(r) * span + d), w[r]);
    else
      normalise_group_x8(w, reach, dead, t.by_start.data() + d, span);
    // Where each destination's sources start; a dead lane (all weights 0) reads the first
    // position of the line.
    const __m256i at = _mm256_blendv_epi8(_mm256_add_epi32(f.ceil_lo, _mm256_set1_epi32(kLead - g.origin)),
                                          _mm256_set1_epi32(kLead), dead);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(t.first.data() + d), at);
    const int live = _mm256_movemask_ps(_mm256_castsi256_ps(f.on));
    int32_t *const entry = group + 2 * (d / 8);
    if (live == 0) {
      entry[0] = kLead, entry[1] = 0;
      continue;
    }
    const int lead = __builtin_ctz(unsigned(live));
    const int base = _mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(at, _mm256_set1_epi32(lead))) - lead;
    const __m256i rel = _mm256_and_si256(_mm256_sub_epi32(at, _mm256_add_epi32(_mm256_set1_epi32(base), lanes)), f.on);
    const __m256i beyond = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi32(rel, _mm256_setzero_si256()),
                                                               _mm256_cmpeq_epi32(rel, one)),
                                               _mm256_set1_epi32(-1));
    entry[0] = base;
    entry[1] = _mm256_testz_si256(beyond, beyond) && base >= 0 && base <= last_base
                   ? _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(rel, one)))
                   : -1;
  }
  t.steps = std::min(reach, largest_x8(most) + 1);  // rows past the largest count are zeros
  if (staged) {
    // A dead lane's entries are all 1536 (weight 0), so its total of 0 leaves it 0.
    for (int r = 0; r < t.steps; r++)
      kernel_values(t.by_start.data() + size_t(r) * span, size_t(groups) * 8, first_entry(g, r),
                    last_entry(g, r));
    for (int d = 0; d < n; d += 8) {
      __m256i w[8];
      for (int r = 0; r < t.steps; r++)
        w[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t.by_start.data() + size_t(r) * span + d));
      normalise_group_x8(w, t.steps, _mm256_setzero_si256(), t.by_start.data() + d, span);
    }
  }
  t.line_kind = kByStep;
  t.packed_ok = false;
  return true;
}

// floor(norm * a + 0.5) saturated to +-2^30 (floor_sat), for eight accumulators.
RAS_AVX2 inline __m256i spread_scale_x8(const double *norm, __m256i a) {
  const __m256d half = _mm256_set1_pd(0.5), far = _mm256_set1_pd(kFar), near = _mm256_set1_pd(-kFar);
  __m128i out[2];
  for (int h = 0; h < 2; h++) {
    const __m256d v = _mm256_cvtepi32_pd(h ? _mm256_extracti128_si256(a, 1) : _mm256_castsi256_si128(a));
    __m256d x = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(norm + 4 * h), v), half);
    x = _mm256_max_pd(_mm256_min_pd(_mm256_floor_pd(x), far), near);
    out[h] = _mm256_cvttpd_epi32(x);
  }
  return _mm256_set_m128i(out[1], out[0]);
}

RAS_AVX2 bool lay_out_by_start_x8(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
  const int n = g.n, last = g.origin + n - 1;
  start_layout layout(t, n, reach);
  int32_t *const *rows = layout.rows;
  const size_t span = layout.span;
  const int32_t *kernel = lanczos_kernel();
  const spread_pattern *patterns = spread_patterns();
  const float line_term = static_cast<float>(line) * g.shear;
  const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
  const __m256i before = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
  const __m256i first_dest = _mm256_set1_epi32(g.origin), last_dest = _mm256_set1_epi32(last);
  alignas(32) int32_t start[8], entry[8][8];
  __m256i most = _mm256_set1_epi32(-1);  // the largest count of a live source
  for (int s = 0; s < n; s += 8) {
    footprints_x8 f;
    if (!find_footprints_x8(g, line_term, s, reach, &f)) return false;
    const __m256i at = _mm256_add_epi32(f.ceil_lo, _mm256_set1_epi32(kPad - g.origin));
    const int live = _mm256_movemask_ps(_mm256_castsi256_ps(f.on));
    if (live == 0) continue;
    most = most_count_x8(most, f, f.on);
    _mm256_store_si256(reinterpret_cast<__m256i *>(start), at);
    // Eight live sources, each starting one or two destinations beyond the one before, whose
    // footprints lie inside the window: the weights of step r go to rows[r] as one vector,
    // spread over the positions by the pattern of two-destination steps.
    const __m256i steps = _mm256_sub_epi32(at, _mm256_permutevar8x32_epi32(at, before));
    const int single = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(steps, one)));
    const int double_ = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(steps, two)));
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(first_dest, f.ceil_lo),
                                            _mm256_cmpgt_epi32(f.floor_hi, last_dest));
    if (live == 0xFF && ((single | double_) | 1) == 0xFF && _mm256_testz_si256(outside, outside) &&
        layout.reach_position(start[0]) && start[7] <= n + 2 * kPad) {
      __m256 k = f.k;
      const int pattern = double_ >> 1;
      int32_t *const at0 = rows[0] + start[0];
      if (pattern == 0) {
        for (int r = 0; r < reach; r++) {
          _mm256_storeu_si256(reinterpret_cast<__m256i *>(at0 + size_t(r) * span),
                              kernel_or_zero_x8<false>(kernel, k, after_x8(f, r)));
          k = _mm256_add_ps(k, f.step);
        }
      } else {
        const spread_pattern &p = patterns[pattern];
        const __m256i lane_lo = _mm256_load_si256(reinterpret_cast<const __m256i *>(p.lane));
        const __m256i lane_hi = _mm256_load_si256(reinterpret_cast<const __m256i *>(p.lane + 8));
        const __m256i keep_lo = _mm256_load_si256(reinterpret_cast<const __m256i *>(p.keep));
        const __m256i keep_hi = _mm256_load_si256(reinterpret_cast<const __m256i *>(p.keep + 8));
        for (int r = 0; r < reach; r++) {
          const __m256i w = kernel_or_zero_x8<false>(kernel, k, after_x8(f, r));
          int32_t *const out = at0 + size_t(r) * span;
          _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_and_si256(_mm256_permutevar8x32_epi32(w, lane_lo), keep_lo));
          _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8), _mm256_and_si256(_mm256_permutevar8x32_epi32(w, lane_hi), keep_hi));
          k = _mm256_add_ps(k, f.step);
        }
      }
      layout.add_group(s, start, unsigned(double_), 8);
      continue;
    }
    __m256i dest = f.ceil_lo;
    __m256 k = f.k;
    for (int r = 0; r < reach; r++) {
      __m256i skip = _mm256_or_si256(_mm256_cmpgt_epi32(first_dest, dest), _mm256_cmpgt_epi32(dest, last_dest));
      skip = _mm256_or_si256(skip, after_x8(f, r));
      _mm256_store_si256(reinterpret_cast<__m256i *>(entry[r]), kernel_or_zero_x8<false>(kernel, k, skip));
      k = _mm256_add_ps(k, f.step);
      dest = _mm256_add_epi32(dest, one);
    }
    if (!layout.add_sources<8>(s, unsigned(live), start, entry)) return false;
  }
  t.run_count = layout.close();
  // Rows past the largest count hold only zeros: the sums and the accumulation leave them out.
  reach = std::min(reach, largest_x8(most) + 1);
  t.steps = reach;
  t.line_kind = kByStart;
  t.packed_ok = false;
  // Each destination's weight sum, a column of the rows, and its factor 32768 / sum (1 for a
  // sum of 0), as the sum table has it.
  const __m256d unit = _mm256_set1_pd(32768.0), whole = _mm256_set1_pd(1.0);
  for (int d = 0; d < n; d += 8) {
    __m256i sum = _mm256_setzero_si256();
    for (int r = 0; r < reach; r++)
      sum = _mm256_add_epi32(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[r] + d + kPad - r)));
    for (int half = 0; half < 2; half++) {
      const __m256d s = _mm256_cvtepi32_pd(half ? _mm256_extracti128_si256(sum, 1) : _mm256_castsi256_si128(sum));
      const __m256d none = _mm256_cmp_pd(s, _mm256_setzero_pd(), _CMP_EQ_OQ);
      _mm256_storeu_pd(t.norm.data() + d + 4 * half, _mm256_blendv_pd(_mm256_div_pd(unit, s), whole, none));
    }
  }
  return true;
}

// Full groups of eight destinations; the rest one at a time (the caller's acc may end at n).
template <typename T>
RAS_AVX2 void accumulate_starts_x8(ras_weight_table &t, int n, const T *line, int32_t *acc) {
  const T *s = by_start_line(t, n, line);
  const size_t span = positions(n);
  const int32_t *w = t.by_start.data();
  const int steps = t.steps;
  int d = 0;
  for (; d + 8 <= n; d += 8) {
    __m256i a = _mm256_setzero_si256();
    for (int r = 0; r < steps; r++) {
      const size_t at = size_t(d + kPad - r);
      const __m256i wr = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + size_t(r) * span + at));
      a = _mm256_add_epi32(a, product_x8(wr, widen_x8(s + at), T()));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(acc + d), a);
  }
  accumulate_rest_by_start(t, d, n, s, acc);
}

template <typename T>
RAS_AVX2 void accumulate_steps_x8(ras_weight_table &t, int n, const T *line, int32_t *acc) {
  const size_t length = gathered_line(n);
  if (t.scratch.size() < length * sizeof(T)) t.scratch.resize(length * sizeof(T));
  T *s = reinterpret_cast<T *>(t.scratch.data());
  std::fill_n(s, kLead, T(0));
  std::memcpy(s + kLead, line, sizeof(T) * size_t(n));
  std::fill(s + kLead + n, s + length, T(0));
  const size_t span = positions(n);
  const int32_t *w = t.by_start.data(), *first = t.first.data(), *group = t.runs.data();
  const int steps = t.steps;
  const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  for (int d = 0; d < n; d += 8, group += 2) {
    const int32_t base = group[0], shifted = group[1];
    __m256i a = _mm256_setzero_si256();
    if (shifted == 0) {
      for (int r = 0; r < steps; r++) {
        const __m256i wr = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + size_t(r) * span + d));
        a = _mm256_add_epi32(a, product_x8(wr, widen_x8(s + base + r), T()));
      }
    } else if (shifted > 0) {
      const __m256i pick = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(shifted), bits), bits);
      for (int r = 0; r < steps; r++) {
        const __m256i wr = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + size_t(r) * span + d));
        const __m256i v = _mm256_blendv_epi8(widen_x8(s + base + r), widen_x8(s + base + r + 1), pick);
        a = _mm256_add_epi32(a, product_x8(wr, v, T()));
      }
    } else {
      alignas(32) int32_t lane[8];
      for (int j = 0; j < 8; j++) {
        int32_t sum = 0;
        for (int r = 0; r < steps; r++) sum += product(w[size_t(r) * span + d + j], int32_t(s[first[d + j] + r]), T());
        lane[j] = sum;
      }
      a = _mm256_load_si256(reinterpret_cast<const __m256i *>(lane));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(acc + d), a);
  }
}

RAS_AVX2 int store_x8(const ras_weight_table &t, bool spreading, int n, uint8_t *out) {
  const int32_t *acc = t.acc.data();
  const __m256i top = _mm256_set1_epi32(0x7F8000), round = _mm256_set1_epi32(0x4000);
  const __m256i words_0_and_4 = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int d = 0;
  for (; d + 8 <= n; d += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(acc + d));
    if (spreading) v = spread_scale_x8(t.norm.data() + d, v);
    // a < 0 gives 0, a > 0x7F8000 gives 255, otherwise (a + 0x4000) >> 15.
    v = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), top);
    v = _mm256_srai_epi32(_mm256_add_epi32(v, round), 15);
    const __m256i v16 = _mm256_packs_epi32(v, v);
    const __m256i v8 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(v16, v16), words_0_and_4);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + d), _mm256_castsi256_si128(v8));
  }
  return d;
}

RAS_AVX2 int store_x8(const ras_weight_table &t, bool spreading, int n, uint16_t *out) {
  const int32_t *acc = t.acc.data();
  const __m256i round = _mm256_set1_epi32(64);
  int d = 0;
  for (; d + 8 <= n; d += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(acc + d));
    if (spreading) v = spread_scale_x8(t.norm.data() + d, v);
    // a < 0 gives 0, otherwise (a + 64) >> 7, at most 65535 (the unsigned pack saturates).
    v = _mm256_srai_epi32(_mm256_add_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), round), 7);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + d), _mm256_castsi256_si128(packed));
  }
  return d;
}

}  // namespace

bool spread_by_start_x8(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
  return lay_out_by_start_x8(t, g, line, reach);
}

bool gather_by_step_x8(ras_weight_table &t, const pass_geometry &g, int line, int reach, bool staged) {
  return staged ? lay_out_by_step_x8<true>(t, g, line, reach) : lay_out_by_step_x8<false>(t, g, line, reach);
}

template <typename T>
int store_line_x8(const ras_weight_table &t, bool spreading, int n, T *out) {
  return store_x8(t, spreading, n, out);
}
template int store_line_x8(const ras_weight_table &, bool, int, uint8_t *);
template int store_line_x8(const ras_weight_table &, bool, int, uint16_t *);

// Lines by source start or by step that either vector road laid out.
template <typename T>
void accumulate_by_start(ras_weight_table &t, int n, const T *line, int32_t *acc) {
  accumulate_starts_x8(t, n, line, acc);
}
template void accumulate_by_start(ras_weight_table &, int, const uint8_t *, int32_t *);
template void accumulate_by_start(ras_weight_table &, int, const uint16_t *, int32_t *);

template <typename T>
void accumulate_by_step(ras_weight_table &t, int n, const T *line, int32_t *acc) {
  accumulate_steps_x8(t, n, line, acc);
}
template void accumulate_by_step(ras_weight_table &, int, const uint8_t *, int32_t *);
template void accumulate_by_step(ras_weight_table &, int, const uint16_t *, int32_t *);

}  // namespace ras_resample

#endif
