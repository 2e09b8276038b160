// Reading and writing a 2048 x 1556 frame in each of the Cineon, TIFF, JPEG, Targa, BMP and
// Alias formats, beside
// - libtiff's and libjpeg's own decoding of the same files in this process, timed in turn
//   with the reader read after read (wrapper/...): the floor for the two formats read through
//   those libraries, paired only with figures taken at the same moments;
// - OpenImageIO in a Python process that times its own reads (oiio_py/..., when
//   /usr/bin/python3 has the OpenImageIO module), and oiiotool and ImageMagick's convert as
//   whole processes (oiiotool/..., convert/...), each run in turn with its run on a 1 x 1 file
//   of the same format, whose median is taken from the frame's. Alias files have no peer here:
//   OpenImageIO has no reader for them and ImageMagick's reads the other byte order;
// - the TIFF writer beside the same file coded by libtiff's own LZW encoder (write_vs_libtiff).
// Every figure is Mpix/s; the peers are skipped where they are not installed.
//
// The allocator keeps freed memory here (no trimming, no per-block mappings), so that every
// reader and the libraries' own decoding all write into memory that is already mapped: the
// figures compare decoding work, not the kernel's zeroing of fresh pages (with glibc's
// defaults the planes of a 2K frame cost about 2,300 page faults a read).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ras_bench_util.h"
#include "ras_internal.h"

namespace {

using namespace ras_bench;

constexpr double kPixels = double(kWidth) * kHeight;
const char *kConvert = "/usr/bin/convert";
const char *kOiiotool = "/usr/bin/oiiotool";
const char *kPython = "/usr/bin/python3";

void put_le(std::vector<uint8_t> &b, uint32_t v, int n) {
  for (int k = 0; k < n; k++) b.push_back(uint8_t(v >> (8 * k)));
}

void save(const std::string &path, const std::vector<uint8_t> &b) {
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

// The system writes neither BMP nor Alias files; these are written here as other programs do.
void write_bmp(const RAS_raster *r, const std::string &path) {
  int w = r->width, h = r->height, row = (3 * w + 3) / 4 * 4;
  std::vector<uint8_t> b = {'B', 'M'};
  put_le(b, uint32_t(54 + row * h), 4);
  put_le(b, 0, 4);
  put_le(b, 54, 4);
  for (uint32_t v : {40u, uint32_t(w), uint32_t(h)}) put_le(b, v, 4);
  put_le(b, 1, 2);
  put_le(b, 24, 2);
  for (uint32_t v : {0u, uint32_t(row * h), 2835u, 2835u, 0u, 0u}) put_le(b, v, 4);
  for (int y = 0; y < h; y++) {
    size_t at = size_t(y) * w;
    for (int x = 0; x < w; x++)
      for (int c : {2, 1, 0}) b.push_back(r->plane8[c][at + x]);
    b.resize(b.size() + size_t(row - 3 * w), 0);
  }
  save(path, b);
}

void write_alias(const RAS_raster *r, const std::string &path) {
  int w = r->width, h = r->height;
  std::vector<uint8_t> b;
  for (int v : {w, h, 0, h - 1, 24}) put_le(b, uint32_t(v), 2);
  for (int y = h - 1; y >= 0; y--) {
    size_t at = size_t(y) * w;
    for (int x = 0; x < w;) {
      int n = 1;
      auto same = [&](int k) {
        return r->plane8[0][at + x] == r->plane8[0][at + k] && r->plane8[1][at + x] == r->plane8[1][at + k] &&
               r->plane8[2][at + x] == r->plane8[2][at + k];
      };
      while (n < 255 && x + n < w && same(x + n)) n++;
      for (int c = 0; c < 3; c++) b.push_back(r->plane8[c][at + x]);
      b.push_back(uint8_t(n));
      x += n;
    }
  }
  save(path, b);
}

struct Files : Frames {
  Files() : Frames("ras_formats_bench") {
    RAS_write(f16, path("frame.cin").c_str());
    RAS_write(f8, path("frame8.tif").c_str());
    RAS_write(f16, path("frame16.tif").c_str());
    RAS_write(f8, path("frame.jpg").c_str());
    RAS_write(f8, path("frame.tga").c_str());
    RAS_write_targa_rle(f8, path("frame_rle.tga").c_str());
    write_bmp(f8, path("frame.bmp"));
    write_alias(f8, path("frame.als"));
    // 1 x 1 files of the formats with peers, for the peers' start-up.
    RAS_raster *tiny = RAS_create(0, 0, 0, 0, 3, 0);
    for (const char *n : {"tiny.cin", "tiny.tif", "tiny.jpg", "tiny.tga"}) RAS_write(tiny, path(n).c_str());
    write_bmp(tiny, path("tiny.bmp"));
    RAS_free(tiny);
  }
};

Files &files() {
  static Files f;
  return f;
}

void rate(benchmark::State &state, double pixels = kPixels) {
  state.counters["Mpix/s"] =
      benchmark::Counter(double(state.iterations()) * pixels / 1e6, benchmark::Counter::kIsRate);
}

void read_file(benchmark::State &state, const char *name) {
  read_loop(state, files().path(name), false);
  rate(state);
}

void read_region(benchmark::State &state, const char *name) {
  read_loop(state, files().path(name), true);
  rate(state, 256.0 * 256.0);
}

void write_file(benchmark::State &state, const char *name, bool wide) {
  RAS_raster *r = wide ? files().f16 : files().f8;
  std::string p = files().path(std::string("out_") + name);
  for (auto _ : state)
    if (RAS_write(r, p.c_str()) != 0) state.SkipWithError("write failed");
  rate(state);
}

// libtiff's own decoding: every strip into one image in memory, as the reader's planes are.
void decode_tiff(const std::string &p) {
  TIFF *t = TIFFOpen(p.c_str(), "r");
  size_t strip = size_t(TIFFStripSize(t));
  auto *image = static_cast<uint8_t *>(malloc(strip * TIFFNumberOfStrips(t)));
  for (uint32_t s = 0; s < TIFFNumberOfStrips(t); s++) TIFFReadEncodedStrip(t, s, image + s * strip, -1);
  benchmark::DoNotOptimize(image);
  free(image);
  TIFFClose(t);
}

// libjpeg's own decoding: every scanline into one image in memory.
void decode_jpeg(const std::string &p) {
  {
    FILE *f = fopen(p.c_str(), "rb");
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    size_t row = size_t(d.output_width) * d.output_components;
    auto *image = static_cast<JSAMPLE *>(malloc(row * d.output_height));
    while (d.output_scanline < d.output_height) {
      JSAMPROW rows[1] = {image + d.output_scanline * row};
      jpeg_read_scanlines(&d, rows, 1);
    }
    benchmark::DoNotOptimize(image);
    free(image);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    fclose(f);
  }
}

// The reader and the library's own decoding in turn, read after read, so that a busy machine
// slows both alike: the time is the reader's, "lib_ms" the library's, "ratio" their quotient.
void wrapper(benchmark::State &state, const char *name, bool jpeg) {
  std::string p = files().path(name);
  double ours = 0, lib = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    RAS_free(RAS_read(p.c_str()));
    auto t1 = std::chrono::steady_clock::now();
    if (jpeg)
      decode_jpeg(p);
    else
      decode_tiff(p);
    auto t2 = std::chrono::steady_clock::now();
    double a = std::chrono::duration<double>(t1 - t0).count(), b = std::chrono::duration<double>(t2 - t1).count();
    ours += a;
    lib += b;
    state.SetIterationTime(a);
  }
  state.counters["lib_ms"] = 1e3 * lib / double(state.iterations());
  state.counters["ratio"] = ours / lib;
  rate(state);
}

// The TIFF writer and the same file written with libtiff's own LZW encoder coding the rows
// (the road the writer took before it coded strips itself), in turn: the time is the writer's,
// "lib_ms" libtiff's encoder's, "ratio" their quotient.
void write_vs_libtiff(benchmark::State &state, bool wide) {
  RAS_raster *r = wide ? files().f16 : files().f8;
  std::string ours = files().path("out_ours.tif"), lib = files().path("out_lib.tif");
  double a = 0, b = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (RAS_write_tiff(r, ours.c_str()) != 0) state.SkipWithError("write failed");
    auto t1 = std::chrono::steady_clock::now();
    if (ras_write_tiff_reference(r, lib.c_str()) != 0) state.SkipWithError("write failed");
    auto t2 = std::chrono::steady_clock::now();
    double x = std::chrono::duration<double>(t1 - t0).count(), y = std::chrono::duration<double>(t2 - t1).count();
    a += x;
    b += y;
    state.SetIterationTime(x);
  }
  state.counters["lib_ms"] = 1e3 * b / double(state.iterations());
  state.counters["ratio"] = a / b;
  rate(state);
}

double seconds_of(const std::string &cmd) {
  auto t0 = std::chrono::steady_clock::now();
  int status = system(cmd.c_str());
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return status == 0 ? s : -1;
}

// The median and the interquartile range of a few timings.
struct Spread {
  double median, iqr;
};

Spread spread_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]), v[3 * n / 4] - v[n / 4]};
}

// A peer as a whole process, less its start-up: its run on the frame and its run on the 1 x 1
// file of the same format in turn, the median of each, so that the start-up taken out is one
// of the same moments and no single quick or slow run decides. A difference within about two
// standard errors of the medians (0.7 of their interquartile ranges together) is noise: no
// figure rather than a near-zero one. Measured once per case (every repetition reports it, as
// a case must be skipped in all of them or in none).
struct PeerFigure {
  double seconds;  // the read, or -1
  const char *fault;
};

PeerFigure measure_peer(const std::string &frame, const std::string &start) {
  std::vector<double> frames, starts;
  for (int k = 0; k < 9; k++) {
    const double f = seconds_of(frame), s = seconds_of(start);
    if (f < 0 || s < 0) return {-1, "peer failed"};
    frames.push_back(f);
    starts.push_back(s);
  }
  const Spread f = spread_of(frames), s = spread_of(starts);
  const double work = f.median - s.median;
  if (work <= 0.7 * std::hypot(f.iqr, s.iqr)) return {-1, "the read is within the noise of the peer's start-up"};
  return {work, nullptr};
}

void peer(benchmark::State &state, const char *tool, const char *name, const char *tiny) {
  std::string exe = std::string(tool) == "convert" ? kConvert : kOiiotool;
  if (access(exe.c_str(), X_OK) != 0) {
    state.SkipWithError("peer not installed");
    return;
  }
  const std::string prefix = exe == kOiiotool ? exe + " -i:now=1" : exe;
  auto command = [&](const std::string &file) {
    return prefix + " '" + files().path(file) + "'" + (exe == kConvert ? " null:" : "") + " >/dev/null 2>&1";
  };
  static std::map<std::string, PeerFigure> measured;
  const std::string frame = command(name);
  auto it = measured.find(frame);
  if (it == measured.end()) it = measured.emplace(frame, measure_peer(frame, command(tiny))).first;
  if (it->second.fault) {
    state.SkipWithError(it->second.fault);
    return;
  }
  for (auto _ : state) state.SetIterationTime(it->second.seconds);
  rate(state);
}

// OpenImageIO timing its own reads inside one Python process.
void oiio_py(benchmark::State &state, const char *name) {
  std::string script =
      "import sys,time,OpenImageIO as o\n"
      "p=sys.argv[1];b=1e9\n"
      "for k in range(7):\n"
      " t=time.perf_counter();i=o.ImageInput.open(p);i.read_image(o.UNKNOWN);i.close()\n"
      " b=min(b,time.perf_counter()-t)\n"
      "print(b)\n";
  std::string cmd = std::string(kPython) + " -c '" + script + "' '" + files().path(name) + "' 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  double best = -1;
  if (!p || fscanf(p, "%lf", &best) != 1) best = -1;
  if (p) pclose(p);
  if (best <= 0) {
    state.SkipWithError("no OpenImageIO for python");
    return;
  }
  for (auto _ : state) state.SetIterationTime(best);
  rate(state);
}

#define READ(label, file)                                                                     \
  BENCHMARK_CAPTURE(read_file, label, file)->Unit(benchmark::kMillisecond)->UseRealTime();   \
  BENCHMARK_CAPTURE(oiio_py, label, file)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
#define PEERS(label, file, tiny)                                                              \
  BENCHMARK_CAPTURE(peer, oiiotool_##label, "oiiotool", file, tiny)                           \
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);                        \
  BENCHMARK_CAPTURE(peer, convert_##label, "convert", file, tiny)                             \
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

READ(cineon, "frame.cin")
PEERS(cineon, "frame.cin", "tiny.cin")
READ(tiff8, "frame8.tif")
PEERS(tiff8, "frame8.tif", "tiny.tif")
READ(tiff16, "frame16.tif")
PEERS(tiff16, "frame16.tif", "tiny.tif")
READ(jpeg, "frame.jpg")
PEERS(jpeg, "frame.jpg", "tiny.jpg")
READ(targa, "frame.tga")
PEERS(targa, "frame.tga", "tiny.tga")
READ(targa_rle, "frame_rle.tga")
PEERS(targa_rle, "frame_rle.tga", "tiny.tga")
READ(bmp, "frame.bmp")
PEERS(bmp, "frame.bmp", "tiny.bmp")
BENCHMARK_CAPTURE(read_file, alias, "frame.als")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(wrapper, tiff8, "frame8.tif", false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK_CAPTURE(wrapper, tiff16, "frame16.tif", false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK_CAPTURE(wrapper, jpeg, "frame.jpg", true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

BENCHMARK_CAPTURE(read_region, cineon_256, "frame.cin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_region, tiff8_256, "frame8.tif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_region, jpeg_256, "frame.jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_region, targa_256, "frame.tga")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_region, bmp_256, "frame.bmp")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_CAPTURE(write_file, cineon8, "w.cin", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(write_file, cineon16, "w.cin", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(write_file, tiff8, "w.tif", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(write_file, tiff16, "w.tif", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(write_vs_libtiff, tiff8, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK_CAPTURE(write_vs_libtiff, tiff16, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(write_file, jpeg, "w.jpg", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(write_file, targa, "w.tga", false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
