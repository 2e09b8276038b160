// How the resampler chooses its road. The library is built for the plain x86-64 set, and the
// processor is asked once, at the first resampling, what it offers: the sixteen-lane road where
// it has AVX-512 F, BW and VBMI (and the kernel's weights fit the byte planes its lookups hold),
// else the eight-lane road where it has AVX2, else the four-lane road (SSE2, the base set; the
// plain code on other processors). A test may narrow the road for a while (road_limit); nothing
// else changes it. The passes reach the roads only through the steps of ras_transform.h: a
// line's weights are laid out by the road taken, and its samples then follow the layout its
// weights have (a line by source start or by step is accumulated by the eight-lane code,
// whichever vector road laid it out).
//
// The sixteen-lane road replaces two steps of the eight-lane one and keeps the rest: the
// kernel's weights of lines at scales of 0.55 and up (where a step's entries fit a window of
// 512) are looked up a row at a time instead of gathered, and lines by source start are laid
// out, accumulated and stored sixteen at a time.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "ras_transform_lanes.h"

namespace ras_resample {

namespace {

std::atomic<lane_road> widest_allowed{lane_road::sixteen};

}  // namespace

lane_road offered_road() {
#ifdef RAS_VECTOR_ROADS
  if (!__builtin_cpu_supports("avx2")) return lane_road::four;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi") && kernel_fits_x16())
    return lane_road::sixteen;
  return lane_road::eight;
#else
  return lane_road::four;
#endif
}

lane_road taken_road() {
  static const lane_road offered = offered_road();
  return std::min(offered, widest_allowed.load(std::memory_order_relaxed));
}

road_limit::road_limit(lane_road widest) : replaced_(widest_allowed.exchange(widest)) {}
road_limit::~road_limit() { widest_allowed.store(replaced_); }

#ifdef RAS_VECTOR_ROADS

namespace {

// Lines whose kernel entries are staged and looked up a row at a time on the sixteen-lane
// road: where a step's entries (256 / |scale| of them, and a few for rounding) fit the window
// of 512.
bool rows_looked_up(const pass_geometry &g) { return std::fabs(g.scale) >= 0.55f; }

}  // namespace

void kernel_values(int32_t *v, size_t count, int32_t from, int32_t to) {
  const int32_t *kernel = lanczos_kernel();
  size_t i = taken_road() == lane_road::sixteen ? look_up_rows_x16(v, count, from, to) : 0;
  for (; i < count; i++) v[i] = kernel[std::min(uint32_t(v[i]), 1536u)];
}

bool spread_by_start(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
  if (g.mirror || reach > 8) return false;
  switch (taken_road()) {
    case lane_road::sixteen:
      if (rows_looked_up(g)) return spread_by_start_x16(t, g, line, reach);
      return spread_by_start_x8(t, g, line, reach);
    case lane_road::eight: return spread_by_start_x8(t, g, line, reach);
    default: return false;
  }
}

bool gather_by_step(ras_weight_table &t, const pass_geometry &g, int line, int reach) {
  if (g.mirror || reach > 8) return false;
  switch (taken_road()) {
    case lane_road::sixteen: return gather_by_step_x8(t, g, line, reach, rows_looked_up(g));
    case lane_road::eight: return gather_by_step_x8(t, g, line, reach, false);
    default: return false;
  }
}

template <typename T>
int filter_by_start(ras_weight_table &t, bool spreading, int n, T *line) {
  return taken_road() == lane_road::sixteen ? filter_by_start_x16(t, spreading, n, line) : -1;
}

template <typename T>
int store_line_vector(const ras_weight_table &t, bool spreading, int n, T *out) {
  switch (taken_road()) {
    case lane_road::sixteen: return store_line_x16(t, spreading, n, out);
    case lane_road::eight: return store_line_x8(t, spreading, n, out);
    default: return -1;
  }
}

#else

void kernel_values(int32_t *v, size_t count, int32_t, int32_t) {
  const int32_t *kernel = lanczos_kernel();
  for (size_t i = 0; i < count; i++) v[i] = kernel[std::min(uint32_t(v[i]), 1536u)];
}
bool spread_by_start(ras_weight_table &, const pass_geometry &, int, int) { return false; }
bool gather_by_step(ras_weight_table &, const pass_geometry &, int, int) { return false; }
template <typename T>
int filter_by_start(ras_weight_table &, bool, int, T *) { return -1; }
template <typename T>
int store_line_vector(const ras_weight_table &, bool, int, T *) { return -1; }
// No line is laid out by source start or by step here.
template <typename T>
void accumulate_by_start(ras_weight_table &, int, const T *, int32_t *) {}
template <typename T>
void accumulate_by_step(ras_weight_table &, int, const T *, int32_t *) {}
template void accumulate_by_start(ras_weight_table &, int, const uint8_t *, int32_t *);
template void accumulate_by_start(ras_weight_table &, int, const uint16_t *, int32_t *);
template void accumulate_by_step(ras_weight_table &, int, const uint8_t *, int32_t *);
template void accumulate_by_step(ras_weight_table &, int, const uint16_t *, int32_t *);

#endif

template int filter_by_start(ras_weight_table &, bool, int, uint8_t *);
template int filter_by_start(ras_weight_table &, bool, int, uint16_t *);
template int store_line_vector(const ras_weight_table &, bool, int, uint8_t *);
template int store_line_vector(const ras_weight_table &, bool, int, uint16_t *);

}  // namespace ras_resample
