// The two-pass Lanczos-3 resampler inside the library: the kernel and weight tables of a pass
// (ras_transform_weights.cpp), the passes over the planes (ras_transform_passes.cpp), the
// choice of passes behind RAS_transform (ras_transform.cpp) and of the road they take
// (ras_transform_roads.cpp). Not part of the library's interface.
#ifndef RAS_RAS_TRANSFORM_H
#define RAS_RAS_TRANSFORM_H

#include <cstdint>
#include <vector>

#include "ras.h"
#include "ras_resample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Weights of one line of a resampling pass (a row of the x pass, a column of the y pass),
// kept per destination sample: `taps` weights for the samples of the accumulation line from
// first[d] on. The accumulation line (line_kind) is the plane's line (0), one rebuilt from it
// through `remap` (1: position i holds line sample remap[i], 0 where it is negative), or the
// plane's line after 8 zero samples and before 16 more (2). One table serves both passes.
struct ras_weight_table {
  int taps = 0;
  int line_kind = 0;
  bool packed_ok = false;  // `packed` holds the eight weights in 16-bit form
  std::vector<int32_t> first;
  std::vector<int32_t> weight;  // taps per destination, after spare rows
  std::vector<int16_t> packed;  // w - 16384 (8-bit samples) or w >> 2 (16-bit)
  std::vector<int32_t> correction;  // 16-bit: 512 times the sum of w >> 2
  std::vector<int32_t> remap;
  std::vector<int32_t> sum;  // the weight sum of each destination
  std::vector<double> norm;  // spreading mode: 32768 / weight sum, 1 where the sum is 0
  std::vector<int32_t> acc;  // one accumulator per destination
  std::vector<uint8_t> tile;  // the y pass's block of columns, one copy per plane
  std::vector<uint8_t> scratch;  // the rebuilt accumulation line
  // Lines by source start (kByStart, the vector roads): `steps` rows of weights, row r
  // holding at position kPad + c the weight of step r of the source whose footprint starts at
  // destination c (0 where no source starts); `runs` holds (position, source, count) triples
  // of sources that start at consecutive destinations.
  // Gathering lines by step (kByStep, the vector roads): row r of `by_start` holds at d
  // the weight of destination d's r-th source, `first` where those sources start, and `runs`
  // a (base, lanes) pair per eight destinations (see ras_transform_avx2.cpp).
  int steps = 0;
  std::vector<int32_t> by_start;
  std::vector<int32_t> runs;
  int run_count = 0;
};

// One horizontal pass through p (p00, p10, p30 and the inverse's q00, q10, q30) and one
// vertical pass (p01, p11, p31 and q01, q11, q31).
void ras_pass_x(RAS_raster *ras, const MX_matrix *p, ras_weight_table *table);
void ras_pass_y(RAS_raster *ras, const MX_matrix *p, ras_weight_table *table);
// The Lanczos-3 kernel at t; 0 outside -3 <= t < 3.
int32_t ras_lanczos3(float t);
// acc[d] for the first count destinations of the table, from a plane's line of samples
// (16-bit: each product (sample * (w >> 2)) >> 6).
void ras_accumulate8(ras_weight_table *table, int count, const uint8_t *line, int32_t *acc);
void ras_accumulate16(ras_weight_table *table, int count, const uint16_t *line, int32_t *acc);
// New raster of ras's sample size and planes over the square x0..x0+n-1, y0..y0+n-1,
// n = max(width, height), holding ras transposed about its window origin; the rest is 0.
// Null after a line on standard error when the square leaves the 16-bit range.
RAS_raster *ras_transpose_square_copy(const RAS_raster *ras);
// New raster over y0..y1 by x0..x1 whose sample (X, Y) is ras's sample (Y, X).
RAS_raster *ras_transpose_copy(const RAS_raster *ras);

namespace ras_resample {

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

// A line's table: K = t.taps weights per destination d, in row d + kPad of t.weight (rows
// before and after the line's destinations take what falls outside), applied to the K
// samples of the accumulation line from t.first[d] on: the plane's line itself, the line
// rebuilt through t.remap, or the line after kPad zeros (t.line_kind).
constexpr int kPad = 8;
enum { kPlaneLine = 0, kRemapped = 1, kPadded = 2, kByStart = 3, kByStep = 4 };

inline int32_t *row(ras_weight_table &t, int d) {
  return t.weight.data() + size_t(d + kPad) * size_t(t.taps);
}
inline const int32_t *row(const ras_weight_table &t, int d) {
  return t.weight.data() + size_t(d + kPad) * size_t(t.taps);
}

// The Lanczos-3 kernel in 1536 steps of 1/256 from -3: entry 768 + floor(256 t) is the
// weight of position t (entry 0 is 0, and so is entry 1536, one past the end).
const int32_t *lanczos_kernel();

// Sets up the geometry of a pass through p; false, after a line, when p cannot be inverted.
bool pass_setup(const MX_matrix *p, bool along_x, const RAS_raster *ras, pass_geometry *g,
                const char *who);
// Sizes the table for the lines of a pass.
void table_setup(ras_weight_table &t, const pass_geometry &g);
// Builds the weights of one line at line coordinate `line`.
void build_line(ras_weight_table &t, const pass_geometry &g, int line);

// One pass through p along x or y over every plane; nothing happens when p is refused.
void run_pass(RAS_raster *ras, const MX_matrix *p, ras_weight_table *t, bool along_x,
              const char *who);
// dst's planes := src's planes transposed (dst is height x width of src).
void transpose_planes(const RAS_raster *src, RAS_raster *dst);

// The resampler's roads, from the narrowest: four lanes (SSE2, which every x86-64 processor
// has; plain code elsewhere), eight lanes (AVX2; ras_transform_avx2.cpp) and sixteen lanes
// (AVX-512 with VBMI; ras_transform_avx512.cpp, on top of the eight-lane one). Every road gives
// the same samples bit for bit; ras_transform_roads.cpp says how one is chosen.
enum class lane_road { four, eight, sixteen };
// The widest road this processor offers.
lane_road offered_road();
// The road the resampler takes: the offered one, or a narrower one while a road_limit lives.
lane_road taken_road();

// The hook for tests: while one lives, the resampler takes at most `widest` (never a road the
// processor does not offer), so that a narrower road can be proven against a wider one on the
// same machine. Made and ended while no resampling runs.
class road_limit {
 public:
  explicit road_limit(lane_road widest);
  ~road_limit();
  road_limit(const road_limit &) = delete;
  road_limit &operator=(const road_limit &) = delete;

 private:
  lane_road replaced_;
};

// The steps whose form depends on the road taken. Those the four-lane road does otherwise say
// so off the vector roads (false, -1) before doing anything, and the caller keeps to its own.
//
// In place, each of the count kernel entries (0..1536) in v to that entry's weight. On the
// sixteen-lane road, where `from` to `to` spans less than 512, runs of 64 entries within that
// span are looked up from byte planes held in registers; elsewhere entry by entry.
void kernel_values(int32_t *v, size_t count, int32_t from, int32_t to);
// A spreading line without mirroring whose footprints cover at most `reach` (<= 8)
// destinations and start at a destination of their own, by source start (kByStart); false,
// before anything is used, where that does not hold.
bool spread_by_start(ras_weight_table &t, const pass_geometry &g, int line, int reach);
// A gathering line without mirroring whose footprints cover at most `reach` (<= 8) sources,
// by step (kByStep); false, before anything is used, where that does not hold.
bool gather_by_step(ras_weight_table &t, const pass_geometry &g, int line, int reach);
// A kByStart line filtered in place sixteen destinations at a time, accumulated and stored in
// one; the accumulators of the rest of the n are left in t.acc. Returns how many destinations
// it stored, or -1, before anything is done, off the sixteen-lane road. T is uint8_t or
// uint16_t, as in the three below.
template <typename T>
int filter_by_start(ras_weight_table &t, bool spreading, int n, T *line);
// The store of a line from t.acc (and t.norm when spreading), as store_line does, eight or
// sixteen destinations at a time; returns how many it stored (the rest of the n are the
// caller's), or -1 off the vector roads.
template <typename T>
int store_line_vector(const ras_weight_table &t, bool spreading, int n, T *out);

// acc[d] for d < n of a kByStart line, and of a kByStep line (the caller's acc then holds n
// rounded up to 8). Such lines were laid out by a vector road, and whichever it was, the
// eight-lane road accumulates them (ras_transform_avx2.cpp).
template <typename T>
void accumulate_by_start(ras_weight_table &t, int n, const T *line, int32_t *acc);
template <typename T>
void accumulate_by_step(ras_weight_table &t, int n, const T *line, int32_t *acc);

}  // namespace ras_resample

#endif
