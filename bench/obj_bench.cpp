// OBJ_read of a generated model of about a million triangles: a 709 x 709 grid of vertices,
// two triangles per cell; and the topology of a fan of 640,000 triangles round one vertex,
// listed in either direction (one of them made the ring builder quadratic).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "obj.h"

namespace {

// A new file from a mkstemp pattern, open for writing the model; its name goes to *path.
FILE *create_model(const char *pattern, std::string *path) {
  std::string name = pattern;
  int fd = mkstemp(&name[0]);
  if (fd < 0) abort();
  close(fd);
  *path = name;
  FILE *f = fopen(name.c_str(), "w");
  if (!f) abort();
  return f;
}

struct model {
  std::string path;
  size_t bytes = 0;
  int triangles = 0;

  model() {
    FILE *f = create_model("/tmp/obj_bench_XXXXXX", &path);
    const int n = 709;
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++)
        fprintf(f, "v %f %f %f\n", x * 0.01, y * 0.01, 0.001 * ((x * 7 + y * 13) % 17));
    for (int y = 0; y + 1 < n; y++)
      for (int x = 0; x + 1 < n; x++) {
        int a = y * n + x + 1, b = a + 1, c = a + n, d = c + 1;
        fprintf(f, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c);
        triangles += 2;
      }
    fclose(f);
    struct stat st;
    stat(path.c_str(), &st);
    bytes = st.st_size;
  }
  ~model() { unlink(path.c_str()); }
};

// A closed fan of n triangles round vertex 1; `reversed` lists them against the order in
// which each face's succ is the next one's pred.
struct fan_model {
  std::string path;
  int triangles = 640000;

  explicit fan_model(bool reversed) {
    FILE *f = create_model("/tmp/obj_bench_fan_XXXXXX", &path);
    const int n = triangles;
    fprintf(f, "v 0 0 0\n");
    for (int i = 0; i < n; i++) fprintf(f, "v %d %d 0\n", i % 800, i / 800);
    for (int k = 0; k < n; k++) {
      int i = reversed ? k : n - 1 - k;
      fprintf(f, "f 1 %d %d\n", 2 + i, 2 + (i + 1) % n);
    }
    fclose(f);
  }
  ~fan_model() { unlink(path.c_str()); }
};

void fan_topology(benchmark::State &state) {
  static fan_model sorted(false), reversed(true);
  const fan_model &m = state.range(0) ? reversed : sorted;
  for (auto _ : state) {
    OBJ_mesh *mesh = OBJ_read(m.path.c_str(), 1);
    benchmark::DoNotOptimize(mesh);
    if (ll_count(mesh->faces) != m.triangles) state.SkipWithError("wrong face count");
    OBJ_free(mesh);
  }
  state.counters["triangles"] = m.triangles;
}

const model &grid() {
  static model m;
  return m;
}

void read_model(benchmark::State &state) {
  const model &m = grid();
  const int topology = static_cast<int>(state.range(0));
  for (auto _ : state) {
    OBJ_mesh *mesh = OBJ_read(m.path.c_str(), topology);
    benchmark::DoNotOptimize(mesh);
    if (ll_count(mesh->faces) != m.triangles) state.SkipWithError("wrong face count");
    OBJ_free(mesh);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * m.bytes);
  state.counters["triangles"] = m.triangles;
}

}  // namespace

BENCHMARK(read_model)->Arg(0)->Arg(1)->ArgName("topology")->Unit(benchmark::kMillisecond);
BENCHMARK(fan_topology)->Arg(0)->Arg(1)->ArgName("reversed")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
