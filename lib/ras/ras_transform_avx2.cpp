// The resampler's eight-lane road, on processors with AVX2 (chosen at run time; the library is
// built for the plain x86-64 set). Spreading lines at scales from 1 to 8/6 keep their weights
// by source start instead of per destination: each source's footprint starts at a destination
// of its own, so step r of every source lands on destination start + r, and a destination's
// sum is a column of eight rows, taken eight destinations at a time without any horizontal
// work. Gathering lines at scales from 6/7 keep theirs by step, eight destinations to a vector,
// and read each step's samples as runs of the line. The kernel entries of eight lanes are
// gathered at once and written as vectors. On the sixteen-lane road (AVX-512 with VBMI) the
// entries themselves are written, and each row of them is then looked up 64 at a time from
// the kernel's weights held in registers as byte planes; lines by source start are laid out
// sixteen sources at a time, and accumulated and stored sixteen destinations at a time.
// Every float operation is the scalar one lane for lane, in the same order (no fused
// multiply-add), and the integer sums are exact, so the results are the same bit for bit.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ras_transform.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RAS_EIGHT_LANES 1
#include <immintrin.h>
#endif

namespace ras_resample {

bool eight_lanes_allowed = true;

#ifdef RAS_EIGHT_LANES

namespace {

#define RAS_AVX2 __attribute__((target("avx2")))
#define RAS_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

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
RAS_AVX2 __attribute__((always_inline)) inline bool footprints(const pass_geometry &g, float line_term, int first,
                                                               int reach, footprints_x8 *f) {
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
RAS_AVX2 inline __m256i kernel_entries(__m256 k, __m256i skip) {
  const __m256i i = _mm256_add_epi32(_mm256_cvttps_epi32(k), _mm256_set1_epi32(768));
  return _mm256_min_epu32(_mm256_or_si256(i, skip), _mm256_set1_epi32(1536));
}

// The weights at those entries, zeros without the lookups when every lane is skipped (as, in
// lines at scales near 1, the last step nearly always is); or (staged) the entries themselves,
// for kernel_values to turn into weights a whole row at a time.
template <bool staged>
RAS_AVX2 inline __m256i kernel_or_zero(const int32_t *kernel, __m256 k, __m256i skip) {
  if (staged) return kernel_entries(k, skip);
  if (_mm256_testc_si256(skip, _mm256_set1_epi32(-1))) return _mm256_setzero_si256();
  return _mm256_i32gather_epi32(kernel, kernel_entries(k, skip), 4);
}

// About the lowest and highest kernel entry of step r: a footprint's first position lies
// within one step of the kernel's start, and each step is 256 / |scale| entries.
inline int32_t first_entry(const pass_geometry &g, int r) {
  return static_cast<int32_t>(std::floor(r * 256.0 / std::fabs(static_cast<double>(g.scale)))) - 2;
}
inline int32_t last_entry(const pass_geometry &g, int r) { return first_entry(g, r + 1) + 4; }

// The largest count of the lanes in `live` (a lane mask) folded into `most`.
RAS_AVX2 inline __m256i most_count(__m256i most, const footprints_x8 &f, __m256i live) {
  return _mm256_max_epi32(most, _mm256_blendv_epi8(_mm256_set1_epi32(-1), f.count, live));
}

// The largest lane of v.
RAS_AVX2 inline int largest(__m256i v) {
  v = _mm256_max_epi32(v, _mm256_permute2x128_si256(v, v, 1));
  v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
  v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
  return _mm256_cvtsi256_si32(v);
}

// The lanes where step r lies beyond a footprint's last position.
RAS_AVX2 inline __m256i after(const footprints_x8 &f, int r) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(r), f.count);
}

// Positions by source start: kPad + the start's offset from the window. Lines of n
// destinations use positions up to n + 2 kPad, and the eight-lane reads run 8 past that.
inline size_t positions(int n) { return size_t(n) + 3 * kPad + 8; }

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

// A line by source start as it is laid out: its rows, the positions written so far (a start
// must lie at or beyond `filled`), and its runs of sources on consecutive positions, the last
// one still open. The open run is kept out of memory: runs grow source by source, and a chain
// of stores and loads through memory would hold every one up.
struct start_layout {
  int32_t *rows[8];
  size_t span;
  int n, reach, filled = 0, runs = 0;
  int32_t *run;
  int32_t open_at = 0, open_from = 0, open_count = 0;

  // Sizes t for a line of n and reach steps.
  start_layout(ras_weight_table &t, int n_, int reach_) : span(positions(n_)), n(n_), reach(reach_) {
    if (t.by_start.size() < span * 8) t.by_start.resize(span * 8);
    if (t.norm.size() < size_t(n) + 16) t.norm.resize(size_t(n) + 16);
    if (t.acc.size() < size_t(n) + 8) t.acc.resize(size_t(n) + 8);
    if (t.runs.size() < 3 * size_t(n)) t.runs.resize(3 * size_t(n));
    for (int r = 0; r < 8; r++) rows[r] = t.by_start.data() + size_t(r) * span;
    run = t.runs.data();
  }
  // Zeros where no source starts before p; false when p is not beyond the previous start
  // (or, which a footprint that meets the window never gives, outside the line's positions).
  bool reach_position(int p) {
    if (p < filled || p > n + 2 * kPad) return false;
    for (; filled < p; filled++)
      for (int r = 0; r < reach; r++) rows[r][filled] = 0;
    return true;
  }
  // Source `source` at position p: the open run (none while its count is 0) extended, or
  // written out and a new one begun.
  void add_to_runs(int p, int source, int count) {
    if (open_count && open_at + open_count == p && open_from + open_count == source) {
      open_count += count;
      return;
    }
    if (open_count) {
      int32_t *next = run + 3 * runs++;
      next[0] = open_at, next[1] = open_from, next[2] = open_count;
    }
    open_at = p, open_from = source, open_count = count;
  }
  // A group of `lanes` sources from s laid out whole: on consecutive positions from start[0]
  // but for a gap before each source whose bit is set in `twice`, so one run per gap, and one
  // more.
  void add_group(int s, const int32_t *start, unsigned twice, int lanes) {
    int from = 0;
    for (; twice; twice &= twice - 1) {
      const int j = __builtin_ctz(twice);
      add_to_runs(start[from], s + from, j - from);
      from = j;
    }
    add_to_runs(start[from], s + from, lanes - from);
    filled = start[lanes - 1] + 1;
  }
  // The live sources of a group from s laid out one at a time: source s + j starts at
  // start[j], and entry[r][j] holds its step r. False where a start is not beyond the one
  // before.
  template <int lanes>
  bool add_sources(int s, unsigned live, const int32_t *start, const int32_t (*entry)[lanes]) {
    for (int j = 0; j < lanes; j++) {
      if (!(live >> j & 1)) continue;
      if (!reach_position(start[j])) return false;
      filled = start[j] + 1;
      add_to_runs(start[j], s + j, 1);
      for (int r = 0; r < reach; r++) rows[r][start[j]] = entry[r][j];
    }
    return true;
  }
  // Zeros after the last start, and the open run written out; returns the count of runs.
  int close() {
    for (int r = 0; r < reach; r++) std::fill(rows[r] + filled, rows[r] + span, 0);
    if (open_count) {
      int32_t *next = run + 3 * runs++;
      next[0] = open_at, next[1] = open_from, next[2] = open_count;
      open_count = 0;
    }
    return runs;
  }
};

RAS_AVX2 bool build(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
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
    if (!footprints(g, line_term, s, reach, &f)) return false;
    const __m256i at = _mm256_add_epi32(f.ceil_lo, _mm256_set1_epi32(kPad - g.origin));
    const int live = _mm256_movemask_ps(_mm256_castsi256_ps(f.on));
    if (live == 0) continue;
    most = most_count(most, f, f.on);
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
          _mm256_storeu_si256(reinterpret_cast<__m256i *>(at0 + size_t(r) * span), kernel_or_zero<false>(kernel, k, after(f, r)));
          k = _mm256_add_ps(k, f.step);
        }
      } else {
        const spread_pattern &p = patterns[pattern];
        const __m256i lane_lo = _mm256_load_si256(reinterpret_cast<const __m256i *>(p.lane));
        const __m256i lane_hi = _mm256_load_si256(reinterpret_cast<const __m256i *>(p.lane + 8));
        const __m256i keep_lo = _mm256_load_si256(reinterpret_cast<const __m256i *>(p.keep));
        const __m256i keep_hi = _mm256_load_si256(reinterpret_cast<const __m256i *>(p.keep + 8));
        for (int r = 0; r < reach; r++) {
          const __m256i w = kernel_or_zero<false>(kernel, k, after(f, r));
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
      skip = _mm256_or_si256(skip, after(f, r));
      _mm256_store_si256(reinterpret_cast<__m256i *>(entry[r]), kernel_or_zero<false>(kernel, k, skip));
      k = _mm256_add_ps(k, f.step);
      dest = _mm256_add_epi32(dest, one);
    }
    if (!layout.add_sources<8>(s, unsigned(live), start, entry)) return false;
  }
  t.run_count = layout.close();
  // Rows past the largest count hold only zeros: the sums and the accumulation leave them out.
  reach = std::min(reach, largest(most) + 1);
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

// The line by source start: each run of sources at its positions, 0 where no source starts.
// Runs are copied 32 bytes at a time, the last piece possibly past the run's end (where the
// next run or the zeros after it land later) but never past the line's. Gaps of up to eight
// are zeroed eight samples at a time too. Positions end at n + 2 kPad + 1, so the scratch
// line holds a piece more than the span.
template <typename T>
T *by_start_line(ras_weight_table &t, int n, const T *line) {
  constexpr int kPiece = 32 / sizeof(T);
  static const T zeros[8] = {};
  const size_t span = positions(n);
  if (t.scratch.size() < (span + kPiece) * sizeof(T)) t.scratch.resize((span + kPiece) * sizeof(T));
  T *out = reinterpret_cast<T *>(t.scratch.data());
  int done = 0;  // positions below are final
  const int32_t *run = t.runs.data();
  for (int i = 0; i < t.run_count; i++, run += 3) {
    const int at = run[0], from = run[1], count = run[2];
    if (at - done <= 8)
      std::memcpy(out + done, zeros, sizeof zeros);
    else
      std::fill(out + done, out + at, T(0));
    int j = 0;
    for (; j < count && from + j + kPiece <= n; j += kPiece) std::memcpy(out + at + j, line + from + j, 32);
    for (; j < count && from + j + 8 <= n; j += 8) std::memcpy(out + at + j, line + from + j, 8 * sizeof(T));
    if (j < count) std::memcpy(out + at + j, line + from + j, sizeof(T) * size_t(count - j));
    done = at + count;
  }
  std::fill(out + done, out + span, T(0));
  return out;
}

// Eight samples from s widened to 32 bits, and their products with eight weights: for 8-bit
// lines s w, for 16-bit lines each product floored on its own, (s (w >> 2)) >> 6.
RAS_AVX2 inline __m256i widen(const uint8_t *s) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s)));
}
RAS_AVX2 inline __m256i widen(const uint16_t *s) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
}
RAS_AVX2 inline __m256i product(__m256i w, __m256i s, uint8_t) { return _mm256_mullo_epi32(w, s); }
RAS_AVX2 inline __m256i product(__m256i w, __m256i s, uint16_t) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(w, 2), s), 6);
}
inline int32_t product(int32_t w, int32_t s, uint8_t) { return s * w; }
inline int32_t product(int32_t w, int32_t s, uint16_t) { return (s * (w >> 2)) >> 6; }

// Full groups of eight destinations; the rest one at a time (the caller's acc may end at n).
template <typename T>
RAS_AVX2 void accumulate(ras_weight_table &t, int n, const T *line, int32_t *acc) {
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
      a = _mm256_add_epi32(a, product(wr, widen(s + at), T()));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(acc + d), a);
  }
  for (; d < n; d++) {
    int32_t a = 0;
    for (int r = 0; r < steps; r++) {
      const size_t at = size_t(d + kPad - r);
      a += product(w[size_t(r) * span + at], int32_t(s[at]), T());
    }
    acc[d] = a;
  }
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
RAS_AVX2 inline __m256i normalised(__m256 scale, __m256i w, bool small) {
  const __m256 f = _mm256_mul_ps(scale, _mm256_cvtepi32_ps(w));
  if (small) return _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_add_ps(f, _mm256_set1_ps(0.5f))));
  const __m256 big = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), f), _mm256_set1_ps(4194304.0f), _CMP_GE_OQ);
  if (_mm256_testz_ps(big, big)) return normalised(scale, w, true);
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
RAS_AVX2 inline void normalise_group(const __m256i *w, int reach, __m256i dead, int32_t *out, size_t span) {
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
                        _mm256_andnot_si256(none, normalised(scale, w[r], small)));
}

// Staged, the raw weights' entries go to the rows first, and every row is looked up and
// normalised once the line's footprints are known.
template <bool staged>
RAS_AVX2 bool gather_build(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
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
    if (!footprints(g, line_term, d, reach, &f)) return false;
    // Raw weights per step r, sources outside the window included.
    const __m256i dead = _mm256_xor_si256(f.on, _mm256_set1_epi32(-1));
    __m256i w[8];
    __m256 k = f.k;
    most = most_count(most, f, f.on);
    for (int r = 0; r < reach; r++) {
      w[r] = kernel_or_zero<staged>(kernel, k, _mm256_or_si256(dead, after(f, r)));
      k = _mm256_add_ps(k, f.step);
    }
    if (staged)
      for (int r = 0; r < reach; r++)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(t.by_start.data() + size_t(r) * span + d), w[r]);
    else
      normalise_group(w, reach, dead, t.by_start.data() + d, span);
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
  t.steps = std::min(reach, largest(most) + 1);  // rows past the largest count are zeros
  if (staged) {
    // A dead lane's entries are all 1536 (weight 0), so its total of 0 leaves it 0.
    for (int r = 0; r < t.steps; r++)
      kernel_values(t.by_start.data() + size_t(r) * span, size_t(groups) * 8, first_entry(g, r),
                    last_entry(g, r));
    for (int d = 0; d < n; d += 8) {
      __m256i w[8];
      for (int r = 0; r < t.steps; r++)
        w[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t.by_start.data() + size_t(r) * span + d));
      normalise_group(w, t.steps, _mm256_setzero_si256(), t.by_start.data() + d, span);
    }
  }
  t.line_kind = kByStep;
  t.packed_ok = false;
  return true;
}

template <typename T>
RAS_AVX2 void accumulate_gathered(ras_weight_table &t, int n, const T *line, int32_t *acc) {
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
        a = _mm256_add_epi32(a, product(wr, widen(s + base + r), T()));
      }
    } else if (shifted > 0) {
      const __m256i pick = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(shifted), bits), bits);
      for (int r = 0; r < steps; r++) {
        const __m256i wr = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + size_t(r) * span + d));
        const __m256i v = _mm256_blendv_epi8(widen(s + base + r), widen(s + base + r + 1), pick);
        a = _mm256_add_epi32(a, product(wr, v, T()));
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

// floor(norm * a + 0.5) saturated to +-2^30 (floor_sat), for eight accumulators.
RAS_AVX2 inline __m256i spread_scale(const double *norm, __m256i a) {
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

RAS_AVX2 int store8(const ras_weight_table &t, bool spreading, int n, uint8_t *out) {
  const int32_t *acc = t.acc.data();
  const __m256i top = _mm256_set1_epi32(0x7F8000), round = _mm256_set1_epi32(0x4000);
  const __m256i words_0_and_4 = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int d = 0;
  for (; d + 8 <= n; d += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(acc + d));
    if (spreading) v = spread_scale(t.norm.data() + d, v);
    // a < 0 gives 0, a > 0x7F8000 gives 255, otherwise (a + 0x4000) >> 15.
    v = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), top);
    v = _mm256_srai_epi32(_mm256_add_epi32(v, round), 15);
    const __m256i v16 = _mm256_packs_epi32(v, v);
    const __m256i v8 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(v16, v16), words_0_and_4);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + d), _mm256_castsi256_si128(v8));
  }
  return d;
}

RAS_AVX2 int store16(const ras_weight_table &t, bool spreading, int n, uint16_t *out) {
  const int32_t *acc = t.acc.data();
  const __m256i round = _mm256_set1_epi32(64);
  int d = 0;
  for (; d + 8 <= n; d += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(acc + d));
    if (spreading) v = spread_scale(t.norm.data() + d, v);
    // a < 0 gives 0, otherwise (a + 64) >> 7, at most 65535 (the unsigned pack saturates).
    v = _mm256_srai_epi32(_mm256_add_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), round), 7);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + d), _mm256_castsi256_si128(packed));
  }
  return d;
}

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
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// `size` (256 or 512) bytes of a plane held in registers, looked up by 8- or 9-bit indices:
// bits 0-6 of each byte of `index` pick within 128 bytes, bit 7 (`upper`) the next 128, and
// bit 8 (`far`) the 256 after those.
template <int size>
struct window {
  __m512i part[size / 64];
};

template <int size>
RAS_VBMI inline window<size> window_at(const uint8_t *at) {
  window<size> w;
  for (int i = 0; i < size / 64; i++) w.part[i] = _mm512_loadu_si512(at + 64 * i);
  return w;
}

template <int size>
RAS_VBMI inline __m512i look_up(const window<size> &w, __m512i index, __mmask64 upper, __mmask64 far) {
  const __m512i a = _mm512_permutex2var_epi8(w.part[0], index, w.part[1]);
  const __m512i b = _mm512_permutex2var_epi8(w.part[2], index, w.part[3]);
  if (size == 256) return _mm512_mask_blend_epi8(upper, a, b);
  const __m512i c = _mm512_permutex2var_epi8(w.part[4 % (size / 64)], index, w.part[5 % (size / 64)]);
  const __m512i d = _mm512_permutex2var_epi8(w.part[6 % (size / 64)], index, w.part[7 % (size / 64)]);
  return _mm512_mask_blend_epi8(far, _mm512_mask_blend_epi8(upper, a, b), _mm512_mask_blend_epi8(upper, c, d));
}

// Live entries lie from 1 to 1535; 0 and 1536 are the two of weight 0.
RAS_VBMI inline __mmask16 live_entries(__m512i x) {
  return _mm512_cmplt_epu32_mask(_mm512_sub_epi32(x, _mm512_set1_epi32(1)), _mm512_set1_epi32(1535));
}

// kernel_values of count entries (a multiple of 64), fastest where the live ones lie from
// `from` to from + size - 1: runs of 64 that reach outside are looked up one at a time.
template <int size>
RAS_VBMI void look_up_row(int32_t *v, size_t count, int32_t from, const byte_planes &p) {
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

RAS_VBMI inline __m512i widen16(const uint8_t *s) {
  return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
}
RAS_VBMI inline __m512i widen16(const uint16_t *s) {
  return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)));
}
RAS_VBMI inline __m512i product16(__m512i w, __m512i s, uint8_t) { return _mm512_mullo_epi32(w, s); }
RAS_VBMI inline __m512i product16(__m512i w, __m512i s, uint16_t) {
  return _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_srai_epi32(w, 2), s), 6);
}

// spread_scale of sixteen accumulators.
RAS_VBMI inline __m512i spread_scale_x16(const double *norm, __m512i a) {
  const __m512d half = _mm512_set1_pd(0.5), far = _mm512_set1_pd(kFar), near = _mm512_set1_pd(-kFar);
  auto scale = [&](const double *n, __m256i v) RAS_VBMI {
    __m512d x = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(n), _mm512_cvtepi32_pd(v)), half);
    x = _mm512_max_pd(_mm512_min_pd(_mm512_roundscale_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), far), near);
    return _mm512_cvttpd_epi32(x);
  };
  return _mm512_inserti64x4(_mm512_castsi256_si512(scale(norm, _mm512_castsi512_si256(a))),
                            scale(norm + 8, _mm512_extracti64x4_epi64(a, 1)), 1);
}

// Sixteen finished accumulators (after spread_scale where spreading) as samples, as store8 and
// store16 make them.
RAS_VBMI inline void store_samples(__m512i v, uint8_t *out) {
  v = _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), _mm512_set1_epi32(0x7F8000));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                   _mm512_cvtepi32_epi8(_mm512_srai_epi32(_mm512_add_epi32(v, _mm512_set1_epi32(0x4000)), 15)));
}
RAS_VBMI inline void store_samples(__m512i v, uint16_t *out) {
  v = _mm512_srai_epi32(_mm512_add_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), _mm512_set1_epi32(64)), 7);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm512_cvtusepi32_epi16(v));
}

// store8 and store16, sixteen destinations at a time.
template <typename T>
RAS_VBMI int store_x16(const ras_weight_table &t, bool spreading, int n, T *out) {
  const int32_t *acc = t.acc.data();
  int d = 0;
  for (; d + 16 <= n; d += 16) {
    __m512i v = _mm512_loadu_si512(acc + d);
    if (spreading) v = spread_scale_x16(t.norm.data() + d, v);
    store_samples(v, out + d);
  }
  return d;
}

// The accumulation by source start and store_x16 in one, in place (the line's samples are
// copied out by source start first), without the accumulators going through memory; those of
// the last destinations, fewer than sixteen, are left in t.acc. Returns how many it stored.
template <typename T>
RAS_VBMI int filter_x16(ras_weight_table &t, bool spreading, int n, T *line) {
  const T *s = by_start_line(t, n, line);
  const size_t span = positions(n);
  const int32_t *w = t.by_start.data();
  const int steps = t.steps;
  int d = 0;
  for (; d + 16 <= n; d += 16) {
    __m512i a = _mm512_setzero_si512();
    for (int r = 0; r < steps; r++) {
      const size_t at = size_t(d + kPad - r);
      a = _mm512_add_epi32(a, product16(_mm512_loadu_si512(w + size_t(r) * span + at), widen16(s + at), T()));
    }
    if (spreading) a = spread_scale_x16(t.norm.data() + d, a);
    store_samples(a, line + d);
  }
  const int done = d;
  for (; d < n; d++) {
    int32_t a = 0;
    for (int r = 0; r < steps; r++) {
      const size_t at = size_t(d + kPad - r);
      a += product(w[size_t(r) * span + at], int32_t(s[at]), T());
    }
    t.acc[size_t(d)] = a;
  }
  return done;
}

// The sums loop of build, sixteen destinations at a time.
RAS_VBMI void sum_factors_x16(int32_t *const *rows, int reach, int n, double *norm) {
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

// footprints() of sixteen sources, lane for lane.
struct footprints_x16 {
  __mmask16 on;
  __m512i ceil_lo, floor_hi, count;
  __m512 k, step;  // times 256
};

RAS_VBMI inline bool footprints16(const pass_geometry &g, float line_term, int first, int reach, footprints_x16 *f) {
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

// kernel_entries of sixteen lanes.
RAS_VBMI inline __m512i kernel_entries16(__m512 k, __mmask16 skip) {
  const __m512i i = _mm512_add_epi32(_mm512_cvttps_epi32(k), _mm512_set1_epi32(768));
  return _mm512_min_epu32(_mm512_mask_mov_epi32(i, skip, _mm512_set1_epi32(-1)), _mm512_set1_epi32(1536));
}

// build, staged, sixteen sources at a time. Sixteen live sources inside the window, each one
// or two destinations beyond the one before, have each step's entries expanded over the 16 or
// 32 positions from the first one's start (a gap before each two-destination step); other
// groups are laid out source by source.
RAS_VBMI bool build_x16(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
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
    if (!footprints16(g, line_term, s, reach, &f)) return false;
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
        const __m512i e = kernel_entries16(k, _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(r), f.count));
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
      _mm512_store_si512(entry[r], kernel_entries16(k, skip));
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

#pragma GCC diagnostic pop

}  // namespace

bool sixteen_lanes_allowed = true;

bool sixteen_lanes() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi") && planes().usable;
  return has && sixteen_lanes_allowed && eight_lanes();
}

// Lines whose weights are looked up a row at a time: where the processor can, and where a
// step's entries (256 / |scale| of them, and a few for rounding) fit in the window of 512.
static bool rows_looked_up(const pass_geometry &g) { return sixteen_lanes() && std::fabs(g.scale) >= 0.55f; }

void kernel_values(int32_t *v, size_t count, int32_t from, int32_t to) {
  const int32_t *kernel = lanczos_kernel();
  size_t i = 0;
  if (sixteen_lanes() && to - from < 256)
    look_up_row<256>(v, i = count / 64 * 64, from, planes());
  else if (sixteen_lanes() && to - from < 512)
    look_up_row<512>(v, i = count / 64 * 64, from, planes());
  for (; i < count; i++) v[i] = kernel[std::min(uint32_t(v[i]), 1536u)];
}

bool eight_lanes() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && eight_lanes_allowed;
}

bool spread_by_start(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
  if (g.mirror || reach > 8) return false;
  return rows_looked_up(g) ? build_x16(t, g, line, reach) : build(t, g, line, reach);
}

void accumulate_by_start8(ras_weight_table &t, int n, const uint8_t *line, int32_t *acc) {
  accumulate(t, n, line, acc);
}

bool gather_by_step(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
  if (g.mirror || reach > 8) return false;
  return rows_looked_up(g) ? gather_build<true>(t, g, line, reach) : gather_build<false>(t, g, line, reach);
}

void accumulate_by_step8(ras_weight_table &t, int n, const uint8_t *line, int32_t *acc) {
  accumulate_gathered(t, n, line, acc);
}

void accumulate_by_step16(ras_weight_table &t, int n, const uint16_t *line, int32_t *acc) {
  accumulate_gathered(t, n, line, acc);
}

void accumulate_by_start16(ras_weight_table &t, int n, const uint16_t *line, int32_t *acc) {
  accumulate(t, n, line, acc);
}

int filter_by_start_x16(ras_weight_table &t, bool spreading, int n, uint8_t *line) {
  return sixteen_lanes() ? filter_x16(t, spreading, n, line) : -1;
}

int filter_by_start_x16(ras_weight_table &t, bool spreading, int n, uint16_t *line) {
  return sixteen_lanes() ? filter_x16(t, spreading, n, line) : -1;
}

int store_line_x8(const ras_weight_table &t, bool spreading, int n, uint8_t *out) {
  if (sixteen_lanes()) return store_x16(t, spreading, n, out);
  return store8(t, spreading, n, out);
}

int store_line_x8(const ras_weight_table &t, bool spreading, int n, uint16_t *out) {
  if (sixteen_lanes()) return store_x16(t, spreading, n, out);
  return store16(t, spreading, n, out);
}

#else

bool eight_lanes() { return false; }
bool sixteen_lanes_allowed = true;
bool sixteen_lanes() { return false; }
void kernel_values(int32_t *v, size_t count, int32_t, int32_t) {
  const int32_t *kernel = lanczos_kernel();
  for (size_t i = 0; i < count; i++) v[i] = kernel[std::min(uint32_t(v[i]), 1536u)];
}
bool spread_by_start(ras_weight_table &, const pass_geometry &, int, int) { return false; }
bool gather_by_step(ras_weight_table &, const pass_geometry &, int, int) { return false; }
void accumulate_by_step8(ras_weight_table &, int, const uint8_t *, int32_t *) {}
void accumulate_by_step16(ras_weight_table &, int, const uint16_t *, int32_t *) {}
void accumulate_by_start8(ras_weight_table &, int, const uint8_t *, int32_t *) {}
void accumulate_by_start16(ras_weight_table &, int, const uint16_t *, int32_t *) {}
int filter_by_start_x16(ras_weight_table &, bool, int, uint8_t *) { return -1; }
int filter_by_start_x16(ras_weight_table &, bool, int, uint16_t *) { return -1; }
int store_line_x8(const ras_weight_table &, bool, int, uint8_t *) { return 0; }
int store_line_x8(const ras_weight_table &, bool, int, uint16_t *) { return 0; }

#endif

}  // namespace ras_resample
