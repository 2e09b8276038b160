// Batch steadying as users run it: "brannow track.mp -source frame. -o out." over 24 frames of
// 2048 x 1556 8-bit RGB, timed as a whole process, with the share of reading, resampling and
// writing measured in process over the same frames, beside a small OpenCV program that reads,
// resamples (Lanczos-4, one thread) and writes the same frames through the same matrices.
// Ours steadies on every processor it may use; the peer's fair match is a pool of its
// processes, one per processor, each over a contiguous share of the frames. Ours confined to one
// processor and one peer process are timed too. Runs are interleaved and the fastest of several
// counts, as the machine may be shared.
//
//   brannow_steady_bench [--format tif|sgi] [--frames N] [--runs N] [--keep]
//
// TIFF frames are the measure that matters; SGI frames (with PPM frames for the peer, which
// cannot read SGI) are there for builds without a TIFF writer.
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brannow_steady.h"
#include "mp.h"
#include "ras.h"

namespace {

constexpr int kWidth = 2048, kHeight = 1556;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Film-like content: broad shapes and grain, so that no coder or sampler finds flat areas.
RAS_raster *plate() {
  RAS_raster *r = RAS_create(0, 0, kWidth - 1, kHeight - 1, 3, 0);
  uint32_t h = 12345;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const double shape = 110 + 60 * std::sin(x * 0.013) * std::cos(y * 0.021) + 30 * std::sin((x + y) * 0.071);
      for (int c = 0; c < 3; c++) {
        h = h * 1664525u + 1013904223u;
        const int grain = int(h >> 28) - 8;
        r->plane8[c][size_t(y) * kWidth + x] = uint8_t(std::clamp(int(shape) + 12 * c + grain, 0, 255));
      }
    }
  return r;
}

void write_ppm(const RAS_raster *r, const std::string &name) {
  std::ofstream out(name, std::ios::binary);
  out << "P6\n" << r->width << " " << r->height << "\n255\n";
  std::vector<uint8_t> row(size_t(r->width) * 3);
  for (int y = r->height - 1; y >= 0; y--) {
    for (int x = 0; x < r->width; x++)
      for (int c = 0; c < 3; c++) row[size_t(x) * 3 + c] = r->plane8[c][size_t(y) * r->width + x];
    out.write(reinterpret_cast<const char *>(row.data()), std::streamsize(row.size()));
  }
}

int write_ours(RAS_raster *r, const std::string &name, bool tiff) {
  if (tiff) RAS_write_tiff(r, name.c_str());
  else RAS_write_sgi(r, name.c_str());
  return access(name.c_str(), R_OK) == 0 ? 0 : -1;
}

// The shake of frame f: a few pixels and up to a degree, so every frame takes the general
// (rotating) resampling path.
void motion_of(int f, double *tx, double *ty, double *r) {
  *tx = 3.1 * std::sin(f * 1.7 + 0.4);
  *ty = 2.7 * std::cos(f * 2.3 + 1.1);
  *r = 0.9 * std::sin(f * 0.9 + 2.0);
}

MP_path *motion_path_of(int frames) {
  const char *constants[] = {"translate_x_active", "translate_y_active", "rotate_active", "scale_active", "scale_x_active",
                             "scale_y_active", "center_x", "center_y", "global_scale"};
  const char *tracks[] = {"t", "translate_x", "translate_y", "rotate", "scale", "scale_x", "scale_y", "APE"};
  MP_path *m = MP_path_create("motion", 9, constants, 8, tracks);
  MP_constant_write(m, "center_x", (kWidth - 1) * 0.5f);
  MP_constant_write(m, "center_y", (kHeight - 1) * 0.5f);
  MP_constant_write(m, "global_scale", 1);
  for (int f = 1; f <= frames; f++) {
    double tx, ty, r;
    motion_of(f, &tx, &ty, &r);
    const int row = MP_insert_key(m, f);
    MP_value_write(m, row, "translate_x", float(tx));
    MP_value_write(m, row, "translate_y", float(ty));
    MP_value_write(m, row, "rotate", float(r));
    for (const char *t : {"scale", "scale_x", "scale_y"}) MP_value_write(m, row, t, 1);
  }
  MP_type_write(m, 0, MP_PBLEND);
  return m;
}

// The processors this process may use.
std::vector<int> processors() {
  std::vector<int> cpus;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; c++)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  if (cpus.empty()) cpus.push_back(0);
  return cpus;
}

// Runs the commands side by side, each through the shell (on processor `cpu` when it is not
// -1), and returns the time until the last one ended.
double run_all(const std::vector<std::string> &commands, int cpu = -1) {
  const Clock::time_point t = Clock::now();
  std::vector<pid_t> pids;
  for (const std::string &command : commands) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
      }
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    pids.push_back(pid);
  }
  bool failed = false;
  for (pid_t pid : pids) {
    int status = 0;
    failed |= pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  const double s = seconds_since(t);
  if (failed) {
    std::fprintf(stderr, "failed: %s\n", commands.front().c_str());
    std::exit(1);
  }
  return s;
}

double run(const std::string &command, int cpu = -1) { return run_all({command}, cpu); }

}  // namespace

int main(int argc, char **argv) {
  std::string format = "tif";
  int frames = 24, runs = 3;
  bool keep = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--format" && i + 1 < argc) format = argv[++i];
    else if (a == "--frames" && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: brannow_steady_bench [--format tif|sgi] [--frames N] [--runs N] [--keep]\n");
      return 2;
    }
  }
  const bool tiff = format == "tif";
  const std::string ext = tiff ? ".tif" : ".rgb", peer_ext = tiff ? ".tif" : ".ppm";

  char tmpl[] = "/tmp/brannow_steady_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  if (chdir(dir.c_str()) != 0) return 1;
  std::printf("frames: %d of %d x %d 8-bit RGB %s in %s\n", frames, kWidth, kHeight, tiff ? "TIFF" : "SGI", dir.c_str());

  RAS_raster *base = plate();
  for (int f = 1; f <= frames; f++) {
    const std::string name = "frame." + std::to_string(f);
    if (write_ours(base, name + ext, tiff) != 0) {
      std::fprintf(stderr, "cannot write %s%s: this build has no %s writer\n", name.c_str(), ext.c_str(), format.c_str());
      return 1;
    }
    if (!tiff) write_ppm(base, name + peer_ext);
  }
  RAS_free(base);
  MP_head *head = MP_create();
  MP_path *motion = motion_path_of(frames);
  MP_path_add(head, motion);
  if (MP_write(head, "track.mp") != 0) return 1;

  // The same steady matrices for the peer, in its top-down rows: the whole list, and one
  // contiguous share of it per processor for the pool.
  const std::vector<int> cpus = processors();
  const int pool = std::min<int>(int(cpus.size()), frames);
  {
    std::ofstream list("peer.list");
    std::vector<std::ofstream> shares;
    for (int k = 0; k < pool; k++) shares.emplace_back("peer." + std::to_string(k) + ".list");
    for (int f = 1; f <= frames; f++) {
      MX_matrix m;
      batch_frame_matrix(motion, nullptr, f, 0, 0, 0, &m);
      const double h1 = kHeight - 1;
      std::ostringstream line;
      line << "frame." << f << peer_ext << " peer." << f << peer_ext << " " << m[0][0] << " " << -m[1][0] << " "
           << m[1][0] * h1 + m[3][0] << " " << -m[0][1] << " " << m[1][1] << " " << h1 * (1 - m[1][1]) - m[3][1] << "\n";
      list << line.str();
      shares[size_t(int64_t(f - 1) * pool / frames)] << line.str();
    }
  }

  const std::string ours = std::string(BRANNOW_BIN) + " track.mp -source frame. -o out. -a 1 -z " + std::to_string(frames) +
                           " >/dev/null";
#ifdef STEADY_OPENCV_BIN
  const std::string peer = std::string(STEADY_OPENCV_BIN) + " peer.list";
  std::vector<std::string> peer_pool;
  for (int k = 0; k < pool; k++) peer_pool.push_back(std::string(STEADY_OPENCV_BIN) + " peer." + std::to_string(k) + ".list");
#endif
  double best_ours = 1e30, best_peer = 1e30, best_ours_one = 1e30, best_pool = 1e30;
  for (int r = 0; r < runs; r++) {
    best_ours = std::min(best_ours, run(ours));
#ifdef STEADY_OPENCV_BIN
    best_pool = std::min(best_pool, run_all(peer_pool));
#endif
    best_ours_one = std::min(best_ours_one, run(ours, cpus.front()));
#ifdef STEADY_OPENCV_BIN
    best_peer = std::min(best_peer, run(peer));
#endif
  }

  // Where our time goes: the batch loop's three steps over the same frames, in process and
  // with the batch road's memory setting; the fastest pass counts.
  keep_frame_memory();
  double read = 1e30, resample = 1e30, write = 1e30;
  for (int pass = 0; pass < runs; pass++) {
    double rd = 0, rs = 0, wr = 0;
    for (int f = 1; f <= frames; f++) {
      MX_matrix m;
      batch_frame_matrix(motion, nullptr, f, 0, 0, 0, &m);
      Clock::time_point t = Clock::now();
      RAS_raster *r = RAS_read(("frame." + std::to_string(f) + ext).c_str());
      rd += seconds_since(t);
      if (!r) return 1;
      t = Clock::now();
      RAS_transform(r, &m);
      rs += seconds_since(t);
      t = Clock::now();
      write_ours(r, "share." + std::to_string(f) + ext, tiff);
      RAS_free(r);
      wr += seconds_since(t);
    }
    if (rd + rs + wr < read + resample + write) read = rd, resample = rs, write = wr;
  }
  const double steps = read + resample + write;
  MP_destroy(head);

  std::printf("%-34s %9s %10s\n", "whole process (fastest of runs)", "frames/s", "ms/frame");
  std::printf("%-34s %9.2f %10.1f\n", "brannow -o", frames / best_ours, 1000 * best_ours / frames);
  std::printf("%-34s %9.2f %10.1f\n", "brannow -o, one processor", frames / best_ours_one, 1000 * best_ours_one / frames);
#ifdef STEADY_OPENCV_BIN
  std::printf("%-34s %9.2f %10.1f\n", "OpenCV imread/warpAffine/imwrite", frames / best_peer, 1000 * best_peer / frames);
  char pool_row[64];
  std::snprintf(pool_row, sizeof pool_row, "OpenCV, %d processes side by side", pool);
  std::printf("%-34s %9.2f %10.1f\n", pool_row, frames / best_pool, 1000 * best_pool / frames);
  std::printf("ratio (ours on one processor / one OpenCV process): %.2f\n", best_ours_one / best_peer);
  std::printf("ratio (ours / OpenCV pool, %d processors): %.2f\n", pool, best_ours / best_pool);
#else
  (void)best_peer;
  (void)best_pool;
  std::printf("(OpenCV not found at build time: no peer row)\n");
#endif
  std::printf("in process, per frame: read %.1f ms (%.0f%%), resample %.1f ms (%.0f%%), write %.1f ms (%.0f%%)\n",
              1000 * read / frames, 100 * read / steps, 1000 * resample / frames, 100 * resample / steps,
              1000 * write / frames, 100 * write / steps);
  // The steps and the whole process are timed in different runs: on a busy machine the
  // difference can fall below zero, and then it tells nothing.
  if (best_ours_one > steps)
    std::printf("start-up and the rest of the process, one processor: %.1f ms per frame\n",
                1000 * (best_ours_one - steps) / frames);
  else
    std::printf("start-up and the rest of the process, one processor: below the runs' noise\n");

  if (!keep) {
    if (chdir("/") == 0) std::system(("rm -rf '" + dir + "'").c_str());
  } else {
    std::printf("kept %s\n", dir.c_str());
  }
  return 0;
}
