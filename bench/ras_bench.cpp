// Reading and writing a 2048 x 1556 three-channel frame: SGI verbatim and run-length at 8 and
// 16 bits, and RLA, frame after frame in one process. The side-by-side comparisons are
// elsewhere: frames_bench (with PIL, in a running process) and process_bench (with
// ImageMagick's convert, both as whole processes).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ras_bench_util.h"

namespace {

using namespace ras_bench;

// RLA run-length code of one row: runs of 3 or more as repeats, the rest as literals.
std::vector<uint8_t> rla_code(const uint8_t *s, int n) {
  std::vector<uint8_t> out;
  int i = 0;
  while (i < n) {
    // Counts up to 128 equal bytes from i; a run of 3 or more is coded as its count less one, then
    // the byte, so AAAA becomes 3, A.
    int run = 1;
    while (run < 128 && i + run < n && s[i + run] == s[i]) run++;
    if (run >= 3) {
      out.push_back(uint8_t(run - 1));
      out.push_back(s[i]);
      i += run;
      continue;
    }
    // Literals stop at 128 or just before the next place where three equal bytes begin, so that
    // place is coded as a run on the next turn.
    int lit = 0;
    while (lit < 128 && i + lit < n &&
           !(i + lit + 2 < n && s[i + lit] == s[i + lit + 1] && s[i + lit] == s[i + lit + 2]))
      lit++;
    // The literal count is stored negated in one byte: 5 literals give 251.
    out.push_back(uint8_t(-lit));
    out.insert(out.end(), s + i, s + i + lit);
    i += lit;
  }
  return out;
}

// An RLA file of the frame, as this library reads it.
void write_rla(const RAS_raster *r, const std::string &path) {
  // The header is the raster's own first RAS_HEADER_SIZE bytes, followed by one 4-byte offset per
  // row, filled in below.
  std::vector<uint8_t> b(RAS_HEADER_SIZE + 4 * size_t(r->height));
  memcpy(b.data(), r, RAS_HEADER_SIZE);
  for (int row = 0; row < r->height; row++) {
    // Each row's table entry holds the offset at which its data begins, in this machine's byte
    // order.
    uint32_t at = uint32_t(b.size());
    memcpy(&b[RAS_HEADER_SIZE + 4 * size_t(row)], &at, 4);
    for (int c = 0; c < 3; c++) {
      std::vector<uint8_t> code = rla_code(r->plane8[c] + size_t(row) * r->width, r->width);
      // Each channel of the row, in the order 0, 1, 2, is a 2-byte length followed by its code.
      int16_t len = int16_t(code.size());
      b.insert(b.end(), reinterpret_cast<uint8_t *>(&len), reinterpret_cast<uint8_t *>(&len) + 2);
      b.insert(b.end(), code.begin(), code.end());
    }
  }
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

// The five files that the reads time, written once when files() is first called, which happens
// before any timed loop starts.
struct Files : Frames {
  Files() : Frames("ras_bench") {
    RAS_write_sgi(f8, path("rle8.rgb").c_str());
    RAS_write_sgi(f16, path("rle16.rgb").c_str());
    RAS_write_sgi_verbatim(f8, path("verbatim8.rgb").c_str());
    RAS_write_sgi_verbatim(f16, path("verbatim16.rgb").c_str());
    write_rla(f8, path("frame.rla"));
  }
};

// Built on first use and kept until exit, when Frames frees both rasters and removes the folder
// with its files.
Files &files() {
  static Files f;
  return f;
}

// Gives 0 when the file cannot be stat'ed, which leaves the byte rate at 0.
int64_t size_of(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

// Bytes per iteration are the file's size, and pixels per iteration feed Mpix/s; both become rates
// over the measured time.
void rates(benchmark::State &state, int64_t bytes, int64_t pixels) {
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  state.counters["Mpix/s"] =
      benchmark::Counter(double(state.iterations()) * double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void read_file(benchmark::State &state, const char *name) {
  std::string p = files().path(name);
  read_loop(state, p, false);
  rates(state, size_of(p), int64_t(kWidth) * kHeight);
}

void read_region(benchmark::State &state, const char *name) {
  std::string p = files().path(name);
  read_loop(state, p, true);
  // Only 65,536 pixels count toward Mpix/s, while the bytes counted are still the whole file's
  // size.
  rates(state, size_of(p), 256 * 256);
}

void write_file(benchmark::State &state, bool wide, bool verbatim) {
  RAS_raster *r = wide ? files().f16 : files().f8;
  // Every iteration overwrites the same file, so the size taken after the loop is that of the last
  // write.
  std::string p = files().path("out.rgb");
  for (auto _ : state) {
    if (verbatim)
      RAS_write_sgi_verbatim(r, p.c_str());
    else
      RAS_write_sgi(r, p.c_str());
  }
  rates(state, size_of(p), int64_t(kWidth) * kHeight);
}

// Each case is reported in milliseconds of wall time.
BENCHMARK_CAPTURE(read_file, sgi_rle8, "rle8.rgb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_file, sgi_rle16, "rle16.rgb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_file, sgi_verbatim8, "verbatim8.rgb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_file, sgi_verbatim16, "verbatim16.rgb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_file, rla, "frame.rla")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_region, sgi_rle8_256, "rle8.rgb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_region, sgi_rle16_256, "rle16.rgb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_region, rla_256, "frame.rla")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(write_file, sgi_rle8, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(write_file, sgi_rle16, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(write_file, sgi_verbatim8, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(write_file, sgi_verbatim16, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  // Takes the benchmark library's own flags, such as a filter on these case names, from the
  // command line.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
