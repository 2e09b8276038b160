// What the resampler's two vector roads share (ras_transform_avx2.cpp, the eight-lane road;
// ras_transform_avx512.cpp, the sixteen-lane road): lines by source start as they are laid out
// and copied out, the kernel entries a step can reach, and the entry points of each road.
// ras_transform_roads.cpp chooses between them. Not part of the library's interface.
#ifndef RAS_RAS_TRANSFORM_LANES_H
#define RAS_RAS_TRANSFORM_LANES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ras_transform.h"

// The vector roads are built where the compiler can aim single functions at AVX2 and AVX-512
// (chosen at run time); elsewhere the four-lane road is the only one.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RAS_VECTOR_ROADS 1
#endif

namespace ras_resample {

// About the lowest and highest kernel entry of step r: a footprint's first position lies
// within one step of the kernel's start, and each step is 256 / |scale| entries.
inline int32_t first_entry(const pass_geometry &g, int r) {
  return static_cast<int32_t>(std::floor(r * 256.0 / std::fabs(static_cast<double>(g.scale)))) - 2;
}
inline int32_t last_entry(const pass_geometry &g, int r) { return first_entry(g, r + 1) + 4; }

// Positions by source start: kPad + the start's offset from the window. Lines of n
// destinations use positions up to n + 2 kPad, and the vector reads run 8 past that.
inline size_t positions(int n) { return size_t(n) + 3 * kPad + 8; }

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

// A weight times a sample: for 8-bit lines s w, for 16-bit lines each product floored on its
// own, (s (w >> 2)) >> 6.
inline int32_t product(int32_t w, int32_t s, uint8_t) { return s * w; }
inline int32_t product(int32_t w, int32_t s, uint16_t) { return (s * (w >> 2)) >> 6; }

// acc[d] for the destinations from `d` on, one at a time, of a line by source start whose
// samples by_start_line laid out in s: the last destinations, short of a vector, on both roads.
template <typename T>
void accumulate_rest_by_start(const ras_weight_table &t, int d, int n, const T *s, int32_t *acc) {
  const size_t span = positions(n);
  const int32_t *w = t.by_start.data();
  for (; d < n; d++) {
    int32_t a = 0;
    for (int r = 0; r < t.steps; r++) {
      const size_t at = size_t(d + kPad - r);
      a += product(w[size_t(r) * span + at], int32_t(s[at]), T());
    }
    acc[d] = a;
  }
}

// The eight-lane road (AVX2; ras_transform_avx2.cpp). Each does lane for lane the arithmetic of
// the four-lane road it stands in for.
//
// A spreading line without mirroring whose footprints cover at most `reach` (<= 8)
// destinations and start at a destination of their own, by source start (kByStart); false,
// before anything is used, where that does not hold.
bool spread_by_start_x8(ras_weight_table &t, const pass_geometry &g, int line, int reach);
// A gathering line without mirroring whose footprints cover at most `reach` (<= 8) sources,
// by step (kByStep); false, before anything is used, where that does not hold. `staged`: the
// kernel entries are written first and turned into weights a row at a time (kernel_values).
bool gather_by_step_x8(ras_weight_table &t, const pass_geometry &g, int line, int reach, bool staged);
// The store of a line from t.acc (and t.norm when spreading), as store_line does, eight
// destinations at a time; returns how many it stored (the rest of the n are the caller's).
template <typename T>
int store_line_x8(const ras_weight_table &t, bool spreading, int n, T *out);

// The sixteen-lane road (AVX-512 with VBMI; ras_transform_avx512.cpp), with the same
// arithmetic.
//
// Whether the kernel's weights fit the byte planes the row lookups hold in registers.
bool kernel_fits_x16();
// kernel_values of the first count / 64 * 64 entries, where `from` to `to` spans less than 512;
// returns how many it did (0 elsewhere), the rest being the caller's.
size_t look_up_rows_x16(int32_t *v, size_t count, int32_t from, int32_t to);
// spread_by_start_x8 laid out sixteen sources at a time, with staged entries looked up a row
// at a time.
bool spread_by_start_x16(ras_weight_table &t, const pass_geometry &g, int line, int reach);
// A kByStart line filtered in place sixteen destinations at a time, accumulated and stored in
// one; the accumulators of the rest of the n are left in t.acc. Returns how many destinations
// it stored. T is uint8_t or uint16_t.
template <typename T>
int filter_by_start_x16(ras_weight_table &t, bool spreading, int n, T *line);
// store_line_x8 sixteen destinations at a time.
template <typename T>
int store_line_x16(const ras_weight_table &t, bool spreading, int n, T *out);

}  // namespace ras_resample

#endif
