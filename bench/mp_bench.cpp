// Multipath file throughput: one large file of long paths and one of 100,000 small paths.
// The files are left in /tmp (mp_bench_large.mp, mp_bench_small.mp) for comparison runs.
#include "mp.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

const char *kLarge = "/tmp/mp_bench_large.mp";
const char *kSmall = "/tmp/mp_bench_small.mp";

// About 100 MB: 100 tracker-like paths of 37,000 keys with five tracks each.
MP_head *large_head() {
  MP_head *h = MP_create();
  const char *tracks[] = {"t", "x", "y", "error", "valid"};
  for (int p = 0; p < 100; p++) {
    std::string name = "point" + std::to_string(p);
    MP_path *path = MP_path_create(name.c_str(), 0, nullptr, 5, tracks);
    MP_append_points(path, 37000);
    for (int i = 0; i < path->num_points; i++)
      for (int c = 0; c < 5; c++) path->points[i].values[c] = float(i) * 0.5f + float(c);
    MP_path_add(h, path);
  }
  return h;
}

// 100,000 small paths: two constants, three tracks, three keys.
MP_head *small_head() {
  MP_head *h = MP_create();
  const char *constants[] = {"interior", "screen_x"};
  const char *tracks[] = {"t", "x", "y"};
  MP_path **tail = &h->paths;
  for (int p = 0; p < 100000; p++) {
    std::string name = "roto." + std::to_string(p);
    MP_path *path = MP_path_create(name.c_str(), 2, constants, 3, tracks);
    MP_append_points(path, 3);
    for (int i = 0; i < 3; i++) path->points[i].values[0] = float(i);
    *tail = path;  // linked directly: adding by name check would be quadratic here
    tail = &path->next;
  }
  return h;
}

double file_size(const char *name) {
  struct stat st;
  return stat(name, &st) == 0 ? double(st.st_size) : 0.0;
}

void write_bench(benchmark::State &state, MP_head *(*make)(), const char *name) {
  MP_head *h = make();
  for (auto _ : state) benchmark::DoNotOptimize(MP_write(h, name));
  state.SetBytesProcessed(int64_t(state.iterations() * file_size(name)));
  MP_destroy(h);
}

void read_bench(benchmark::State &state, MP_head *(*make)(), const char *name) {
  MP_head *h = make();
  MP_write(h, name);
  MP_destroy(h);
  for (auto _ : state) {
    MP_head *r = MP_read(name);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    MP_destroy(r);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * file_size(name)));
}

void BM_write_large(benchmark::State &s) { write_bench(s, large_head, kLarge); }
void BM_read_large(benchmark::State &s) { read_bench(s, large_head, kLarge); }
void BM_write_small_paths(benchmark::State &s) { write_bench(s, small_head, kSmall); }
void BM_read_small_paths(benchmark::State &s) { read_bench(s, small_head, kSmall); }

}  // namespace

BENCHMARK(BM_write_large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_small_paths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_small_paths)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
