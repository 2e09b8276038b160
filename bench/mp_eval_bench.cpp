// MP_eval by time on a 2,000-key path with tracks "t", "x" and "y": one million evaluations
// per type; the time per iteration is one call. "scattered" jumps across the whole path on
// every call (each search starts cold), "sweep" walks the times in order, as a curve is drawn.
#include "mp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

const int kKeys = 2000;
const int kCalls = 1000000;

// A bezier-piece path needs 3k + 1 keys, so that type gets 1,999.
MP_path *timed_path(int type) {
  const char *tracks[] = {"t", "x", "y"};
  MP_path *p = MP_path_create("bench", 0, nullptr, 3, tracks);
  const int keys = type == MP_BEZIER1 ? kKeys - 1 : kKeys;
  MP_append_points(p, keys);
  for (int i = 0; i < keys; i++) {
    p->points[i].type = static_cast<int8_t>(type);
    p->points[i].values[0] = i + 0.3f * std::sin(0.7f * i);  // keys not evenly spaced
    p->points[i].values[1] = 100 * std::sin(0.01f * i);
    p->points[i].values[2] = 50 * std::cos(0.013f * i);
  }
  return p;
}

// Times in a scattered order, so that each call searches afresh.
std::vector<float> times() {
  std::vector<float> t(4096);
  unsigned s = 12345;
  for (float &v : t) {
    s = s * 1664525u + 1013904223u;
    v = (s >> 8) * (1.0f / 16777216.0f) * (kKeys - 2);
  }
  return t;
}

void BM_scattered(benchmark::State &state) {
  MP_path *p = timed_path(static_cast<int>(state.range(0)));
  const std::vector<float> t = times();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MP_eval(p, t[i], "x"));
    i = (i + 1) & (t.size() - 1);
  }
  MP_path_destroy(p);
}

void BM_sweep(benchmark::State &state) {
  MP_path *p = timed_path(static_cast<int>(state.range(0)));
  const float step = (kKeys - 2) / float(kCalls);
  float time = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MP_eval(p, time, "x"));
    time += step;
  }
  MP_path_destroy(p);
}

}  // namespace

BENCHMARK(BM_scattered)
    ->ArgName("type")
    ->DenseRange(MP_BSPLINE, MP_BEZIER1)
    ->Iterations(kCalls)
    ->Unit(benchmark::kNanosecond);
BENCHMARK(BM_sweep)
    ->ArgName("type")
    ->DenseRange(MP_BSPLINE, MP_BEZIER1)
    ->Iterations(kCalls)
    ->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
