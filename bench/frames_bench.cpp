// Frame after frame, as the tracker works: every SGI variant of a 2048 x 1556 frame read and
// freed (peer: PIL in a running python, when /usr/bin/python3 has it), and the steadying
// resamplers on a fresh raster per call (peer: OpenCV's warpAffine on one thread with a new
// output, when it is installed). Ours and the peer alternate within one run, each taken at its
// fastest, and one row per operation gives the ratio.
// The process leaves the C library's allocator as it comes: a plain frame loop, as any user's
// tool that links the library runs it.
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ras.h"
#include "ras_bench_frame.h"

#ifdef VFX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using ras_bench::frame;
using ras_bench::kHeight;
using ras_bench::kWidth;
using ras_bench::steady_matrix;

double now() {
  timeval t;
  gettimeofday(&t, nullptr);
  return double(t.tv_sec) + 1e-6 * double(t.tv_usec);
}

void print_row(const std::string &what, double ours, double peer, const char *peer_name) {
  if (peer > 0)
    std::printf("%-44s %9.1f ms %9.1f ms  %-22s %5.2fx\n", what.c_str(), 1e3 * ours, 1e3 * peer,
                peer_name, ours / peer);
  else
    std::printf("%-44s %9.1f ms %12s  %-22s\n", what.c_str(), 1e3 * ours, "-", "(peer not installed)");
  std::fflush(stdout);
}

// PIL reading the file `frames` times in one python process: its fastest frame in seconds,
// or 0 when PIL is not there.
double pil_read(const std::string &file, int frames) {
  std::string cmd =
      "/usr/bin/python3 -c '\n"
      "import sys, time\n"
      "from PIL import Image\n"
      "best = 1e9\n"
      "for i in range(" + std::to_string(frames) + "):\n"
      "    t = time.perf_counter(); im = Image.open(sys.argv[1]); im.load(); del im\n"
      "    best = min(best, time.perf_counter() - t)\n"
      "print(best)' " + file + " 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  double best = 0;
  if (std::fscanf(p, "%lf", &best) != 1) best = 0;
  pclose(p);
  return best;
}

double ours_read(const std::string &file, int frames) {
  double best = 1e9;
  for (int i = 0; i < frames; i++) {
    double t = now();
    RAS_raster *r = RAS_read(file.c_str());
    RAS_free(r);
    best = std::min(best, now() - t);
  }
  return best;
}

#ifdef VFX_BENCH_OPENCV
cv::Mat as_mat(const RAS_raster *r) {
  bool wide = r->bytes_per_sample == RAS_SAMPLES_16;
  cv::Mat m(r->height, r->width, wide ? CV_16UC3 : CV_8UC3);
  for (int y = 0; y < r->height; y++)
    for (int x = 0; x < r->width; x++)
      for (int c = 0; c < 3; c++) {
        size_t i = size_t(y) * r->width + x;
        if (wide)
          m.ptr<uint16_t>(y)[3 * x + c] = r->plane16[c][i];
        else
          m.ptr<uint8_t>(y)[3 * x + c] = r->plane8[c][i];
      }
  return m;
}
#endif

void rows(int rounds, const std::string &dir, const char *how) {
  const int frames = 8;
  // Silence the readers' notices.
  FILE *quiet = std::fopen("/dev/null", "w");

  for (bool wide : {false, true}) {
    RAS_raster *f = frame(wide);
    for (bool rle : {false, true}) {
      std::string file = dir + "/frame" + (wide ? "16" : "8") + (rle ? "rle" : "verbatim") + ".rgb";
      if (rle)
        RAS_write_sgi(f, file.c_str());
      else
        RAS_write_sgi_verbatim(f, file.c_str());
      FILE *err = stderr;
      stderr = quiet;
      double ours = 1e9, peer = 1e9;
      for (int k = 0; k < rounds; k++) {
        ours = std::min(ours, ours_read(file, frames));
        double p = pil_read(file, frames);
        peer = p > 0 ? std::min(peer, p) : 0;
      }
      stderr = err;
      print_row(std::string("RAS_read SGI ") + (rle ? "run-length " : "verbatim ") +
                    (wide ? "16-bit" : "8-bit") + ", " + how,
                ours, peer, "PIL open+load");
    }
    RAS_free(f);
  }
  std::fclose(quiet);

  MX_matrix m;
  steady_matrix(&m);
  struct Op {
    const char *name;
    void (*fn)(RAS_raster *, MX_matrix *);
    int cv_flag;
  } ops[] = {{"RAS_transform_bilinear", RAS_transform_bilinear, 1},
             {"RAS_transform (Lanczos-3)", RAS_transform, 4}};
  for (const Op &op : ops)
    for (bool wide : {false, true}) {
      RAS_raster *src = frame(wide);
#ifdef VFX_BENCH_OPENCV
      cv::setNumThreads(1);
      cv::Mat in = as_mat(src);
      float q[6] = {m[0][0], m[1][0], m[3][0], m[0][1], m[1][1], m[3][1]};
      cv::Mat M(2, 3, CV_32F, q);
      const char *peer_name = op.cv_flag == 1 ? "OpenCV INTER_LINEAR" : "OpenCV LANCZOS4";
#else
      const char *peer_name = "";
#endif
      double ours = 1e9, peer = 0;
      for (int k = 0; k < rounds; k++) {
        for (int i = 0; i < 3; i++) {
          RAS_raster *r = RAS_copy(src);  // a fresh frame, as read
          double t = now();
          op.fn(r, &m);
          ours = std::min(ours, now() - t);
          RAS_free(r);
        }
#ifdef VFX_BENCH_OPENCV
        for (int i = 0; i < 3; i++) {
          cv::Mat out;  // a new output, as a frame loop makes
          double t = now();
          cv::warpAffine(in, out, M, in.size(), op.cv_flag | cv::WARP_INVERSE_MAP);
          double d = now() - t;
          peer = peer > 0 ? std::min(peer, d) : d;
        }
#endif
      }
      print_row(std::string(op.name) + (wide ? " 16-bit" : " 8-bit") + ", " + how, ours, peer,
                peer_name);
      RAS_free(src);
    }
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char tmpl[] = "/tmp/frames_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  rows(rounds, dir, "plain loop");
  std::string clean = "rm -rf " + dir;
  return std::system(clean.c_str());
}
