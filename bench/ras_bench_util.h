// What the raster benchmarks share: the 2K frame they read and write, a scratch folder for its
// files, and the read loops.
#ifndef BENCH_RAS_BENCH_UTIL_H
#define BENCH_RAS_BENCH_UTIL_H

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ras.h"

namespace ras_bench {

constexpr int kWidth = 2048, kHeight = 1556;

// A film-like frame: black bars above and below, smooth gradients with grain between; colour
// and, when asked, a matte.
inline RAS_raster *frame(bool wide, int matte = 0) {
  RAS_raster *r = wide ? RAS_create16(0, 0, kWidth - 1, kHeight - 1, 3, matte)
                       : RAS_create(0, 0, kWidth - 1, kHeight - 1, 3, matte);
  uint32_t seed = 1;
  for (int y = 0; y < kHeight; y++) {
    bool bar = y < 190 || y >= kHeight - 190;
    for (int x = 0; x < kWidth; x++) {
      for (int c = 0; c < 3 + matte; c++) {
        seed = seed * 1664525u + 1013904223u;
        int grain = int(seed >> 28) - 8;
        int v = bar ? 0 : (x * (3 + c) / 7 + y / 3 + grain * 64 + 4000 * c) & 0xFFFF;
        size_t i = size_t(y) * kWidth + x;
        if (wide)
          r->plane16[c][i] = uint16_t(v * 4 & 0xFFFF);
        else
          r->plane8[c][i] = uint8_t(v >> 4);
      }
    }
  }
  return r;
}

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
