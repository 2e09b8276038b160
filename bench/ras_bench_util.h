// What the raster benchmarks share: the 2K frame they read and write (ras_bench_frame.h), a
// scratch folder for its files, and the read loops.
#ifndef BENCH_RAS_BENCH_UTIL_H
#define BENCH_RAS_BENCH_UTIL_H

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ras.h"
#include "ras_bench_frame.h"

namespace ras_bench {

// A fresh folder under /tmp, removed with its files at the end.
class Folder {
 public:
  explicit Folder(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
    if (mkdtemp(&tmpl[0])) dir_ = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    if (!dir_.empty() && !std::filesystem::remove_all(dir_, ec))
      fprintf(stderr, "cannot remove %s\n", dir_.c_str());
  }
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// The frame at 8 and 16 bits and a folder for the files a benchmark makes of them.
struct Frames {
  Folder dir;
  RAS_raster *f8, *f16;
  explicit Frames(const char *prefix) : dir(prefix), f8(frame(false)), f16(frame(true)) {}
  ~Frames() {
    RAS_free(f8);
    RAS_free(f16);
  }
  Frames(const Frames &) = delete;
  Frames &operator=(const Frames &) = delete;
  std::string path(const std::string &name) const { return dir.path(name); }
};

// Reads the file whole (region: the 256 x 256 pixels from 900, 700) in every iteration.
inline void read_loop(benchmark::State &state, const std::string &p, bool region) {
  for (auto _ : state) {
    RAS_raster *r = region ? RAS_read_subviewport(p.c_str(), 900, 700, 1155, 955) : RAS_read(p.c_str());
    if (!r) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
    RAS_free(r);
  }
}

}  // namespace ras_bench

#endif
