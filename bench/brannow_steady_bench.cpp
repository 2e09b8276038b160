// Batch steadying as users run it: "brannow track.mp -source frame. -o out." over 24 frames of
// 2048 x 1556 8-bit RGB, each of its own content, timed as a whole process, beside a small
// OpenCV program that reads, resamples (Lanczos-4, one thread) and writes the same frames
// through the same matrices. Ours steadies on every processor it may use; the peer's fair match
// is a pool of its processes, one per processor, each over a contiguous share of the frames.
// Ours confined to one processor and one peer process on that same processor are timed too.
// Runs are interleaved and the fastest of several counts, as the machine may be shared. Each
// run's peak memory is its proportional set size (PSS), summed over a pool's processes, so that
// the libraries and files they share count once, as on the machine. The share of reading,
// resampling and writing in our time is measured in process over the same frames.
//
// A re-render into a directory snapshotted with "cp -al", where every output is a hard link
// written in place, is timed beside the same run into a fresh directory.
//
//   brannow_steady_bench [--format tif|sgi|rla] [--frames N] [--runs N] [--rows] [--keep]
//                        [--brannow PATH]
//
// The output is rows of scripts/bench's table (operation, ours, peer, ratio); --rows prints
// nothing else (no in-process shares). TIFF frames are the measure that matters; SGI frames
// (with PPM frames for the peer, which cannot read SGI) are there for builds without a TIFF
// writer, and RLA frames (read only by us; PPM for the peer) for the peak memory of a reader
// whose format we do not write. --brannow runs another build's program (to compare builds).
#include <dirent.h>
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
#include "util.h"

namespace {

constexpr int kWidth = 2048, kHeight = 1556;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Film-like content: broad shapes and grain, so that no coder or sampler finds flat areas; the
// shapes drift and the grain changes from frame to frame, as a shot's do.
RAS_raster *plate(int frame) {
  RAS_raster *r = RAS_create(0, 0, kWidth - 1, kHeight - 1, 3, 0);
  std::vector<double> across(kWidth), up(kHeight), diagonal(kWidth + kHeight);
  for (int x = 0; x < kWidth; x++) across[size_t(x)] = std::sin(x * 0.013 + frame * 0.21);
  for (int y = 0; y < kHeight; y++) up[size_t(y)] = std::cos(y * 0.021 - frame * 0.17);
  for (int d = 0; d < kWidth + kHeight; d++) diagonal[size_t(d)] = std::sin(d * 0.071 + frame * 0.5);
  uint32_t h = 12345u + 7919u * uint32_t(frame);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const double shape = 110 + 60 * across[size_t(x)] * up[size_t(y)] + 30 * diagonal[size_t(x + y)];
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

// An RLA file as our reader takes it, which the library does not write: the header in host
// order, the table of row offsets, then each row's colour blocks, each a byte count and
// literal runs of at most 128 samples.
int write_rla(const RAS_raster *r, const std::string &name) {
  RAS_raster h;
  std::memset(&h, 0, sizeof h);
  h.window_right = h.active_window_right = int16_t(r->width - 1);
  h.window_top = h.active_window_top = int16_t(r->height - 1);
  h.num_chan = 3;
  std::vector<uint8_t> file(RAS_HEADER_SIZE + 4 * size_t(r->height));
  std::memcpy(file.data(), &h, RAS_HEADER_SIZE);
  for (int y = 0; y < r->height; y++) {
    const int32_t at = int32_t(file.size());
    std::memcpy(&file[RAS_HEADER_SIZE + 4 * size_t(y)], &at, 4);
    for (int c = 0; c < 3; c++) {
      const uint8_t *row = r->plane8[c] + size_t(y) * r->width;
      std::vector<uint8_t> block;
      for (int x = 0; x < r->width; x += 128) {
        const int n = std::min(128, r->width - x);
        block.push_back(uint8_t(-n));
        block.insert(block.end(), row + x, row + x + n);
      }
      const int16_t bytes = int16_t(block.size());
      const auto *count = reinterpret_cast<const uint8_t *>(&bytes);
      file.insert(file.end(), count, count + 2);
      file.insert(file.end(), block.begin(), block.end());
    }
  }
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
  return out.flush() ? 0 : -1;
}

int write_ours(RAS_raster *r, const std::string &name, const std::string &format) {
  if (format == "rla") return write_rla(r, name);
  if (format == "tif") RAS_write_tiff(r, name.c_str());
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

// The proportional set size of a process and of every process it started, in KiB: each page
// counted as a share among the processes that map it.
long pss_kib(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  long total = 0;
  std::ifstream rollup(proc + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.rfind("Pss:", 0) == 0) {
      total = std::atol(line.c_str() + 4);
      break;
    }
  if (DIR *tasks = opendir((proc + "/task").c_str())) {
    while (dirent *t = readdir(tasks)) {
      if (t->d_name[0] == '.') continue;
      std::ifstream children(proc + "/task/" + t->d_name + "/children");
      pid_t child;
      while (children >> child) total += pss_kib(child);
    }
    closedir(tasks);
  }
  return total;
}

// Runs the commands side by side, each through the shell (on processor `cpu` when it is not
// -1), and returns the time until the last one ended. With peak_kib, the largest PSS of all of
// them together is sampled while they run (the sampling costs time: such a run is not timed).
double run_all(const std::vector<std::string> &commands, int cpu = -1, long *peak_kib = nullptr) {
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
  if (peak_kib) {
    *peak_kib = 0;
    std::vector<pid_t> running;
    for (pid_t pid : pids) {
      failed |= pid < 0;
      if (pid > 0) running.push_back(pid);
    }
    while (!running.empty()) {
      long now = 0;
      for (pid_t pid : running) now += pss_kib(pid);
      *peak_kib = std::max(*peak_kib, now);
      usleep(5000);
      for (size_t k = running.size(); k-- > 0;) {
        int status = 0;
        const pid_t done = waitpid(running[k], &status, WNOHANG);
        if (done == 0) continue;
        failed |= done != running[k] || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        running.erase(running.begin() + long(k));
      }
    }
  } else {
    for (pid_t pid : pids) {
      int status = 0;
      failed |= pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
  }
  const double s = seconds_since(t);
  if (failed) {
    std::fprintf(stderr, "failed: %s\n", commands.front().c_str());
    std::exit(1);
  }
  return s;
}

double run(const std::string &command, int cpu = -1, long *peak_kib = nullptr) {
  return run_all({command}, cpu, peak_kib);
}

// Rows of scripts/bench's table: a time, or a peak memory, of ours beside the peer's (a
// negative peer: none), and ours / peer.
void time_row(const std::string &what, double ours, double peer, const std::string &name) {
  if (peer < 0)
    std::printf("%-44s %9.1f ms %12s  %-22s\n", what.c_str(), 1e3 * ours, "-", "-");
  else
    std::printf("%-44s %9.1f ms %9.1f ms  %-22s %5.2fx\n", what.c_str(), 1e3 * ours, 1e3 * peer, name.c_str(),
                ours / peer);
}

void memory_row(long ours, long peer, const std::string &name) {
  if (peer < 0)
    std::printf("%-44s %8.0f MiB %12s  %-22s\n", "  peak memory (PSS)", ours / 1024.0, "-", "-");
  else
    std::printf("%-44s %8.0f MiB %8.0f MiB  %-22s %5.2fx\n", "  peak memory (PSS)", ours / 1024.0, peer / 1024.0,
                name.c_str(), double(ours) / double(peer));
}

}  // namespace

int main(int argc, char **argv) {
  std::string format = "tif", brannow = BRANNOW_BIN;
  int frames = 24, runs = 3;
  bool keep = false, rows_only = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--format" && i + 1 < argc) format = argv[++i];
    else if (a == "--brannow" && i + 1 < argc) brannow = argv[++i];
    else if (a == "--frames" && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--rows") rows_only = true;
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr,
                   "usage: brannow_steady_bench [--format tif|sgi|rla] [--frames N] [--runs N] [--rows] [--keep] "
                   "[--brannow PATH]\n");
      return 2;
    }
  }
  if (format != "tif" && format != "sgi" && format != "rla") {
    std::fprintf(stderr, "brannow_steady_bench: no format %s (tif, sgi or rla)\n", format.c_str());
    return 2;
  }
  const bool tiff = format == "tif";
  const std::string ext = "." + std::string(tiff ? "tif" : format == "rla" ? "rla" : "rgb");
  const std::string peer_ext = tiff ? ".tif" : ".ppm";
  const std::string format_name = tiff ? "TIFF" : format == "rla" ? "RLA" : "SGI";

  char tmpl[] = "/tmp/brannow_steady_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  if (chdir(dir.c_str()) != 0) return 1;
  if (!rows_only)
    std::printf("frames: %d of %d x %d 8-bit RGB %s in %s\n", frames, kWidth, kHeight, format_name.c_str(),
                dir.c_str());

  for (int f = 1; f <= frames; f++) {
    const std::string name = "frame." + std::to_string(f);
    RAS_raster *frame = plate(f);
    const int written = write_ours(frame, name + ext, format);
    if (written == 0 && !tiff) write_ppm(frame, name + peer_ext);
    RAS_free(frame);
    if (written != 0) {
      std::fprintf(stderr, "cannot write %s%s: this build has no %s writer\n", name.c_str(), ext.c_str(), format.c_str());
      return 1;
    }
  }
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

  const std::string ours = brannow + " track.mp -source frame. -o out. -a 1 -z " + std::to_string(frames) + " >/dev/null";
  const int one = cpus.front();
  double best_ours = 1e30, best_ours_one = 1e30, best_pool = -1, best_peer = -1;
  long ours_kib = 0, ours_one_kib = 0, pool_kib = -1, peer_kib = -1;
#ifdef STEADY_OPENCV_BIN
  const std::string peer = std::string(STEADY_OPENCV_BIN) + " peer.list";
  std::vector<std::string> peer_pool;
  for (int k = 0; k < pool; k++) peer_pool.push_back(std::string(STEADY_OPENCV_BIN) + " peer." + std::to_string(k) + ".list");
  best_pool = best_peer = 1e30;
#endif
  for (int r = 0; r < runs; r++) {
    best_ours = std::min(best_ours, run(ours));
#ifdef STEADY_OPENCV_BIN
    best_pool = std::min(best_pool, run_all(peer_pool));
#endif
    best_ours_one = std::min(best_ours_one, run(ours, one));
#ifdef STEADY_OPENCV_BIN
    best_peer = std::min(best_peer, run(peer, one));
#endif
  }
  // One more run of each for its memory, apart from the timed ones.
  run(ours, -1, &ours_kib);
  run(ours, one, &ours_one_kib);
#ifdef STEADY_OPENCV_BIN
  run_all(peer_pool, -1, &pool_kib);
  run(peer, one, &peer_kib);
#endif
  // A re-render into a snapshot ("cp -al" of the last render: every output a hard link, so
  // written in place) against the same run into a fresh directory, in turn.
  const std::string again = brannow + " track.mp -source frame. -o again/out. -a 1 -z " + std::to_string(frames) +
                            " >/dev/null";
  double best_fresh = 1e30, best_snapshot = 1e30;
  for (int r = 0; r < runs; r++) {
    if (std::system("rm -rf again snapshot && mkdir again") != 0) return 1;
    best_fresh = std::min(best_fresh, run(again));
    if (std::system("cp -al again snapshot") != 0) return 1;
    best_snapshot = std::min(best_snapshot, run(again));
  }

  const std::string what = "brannow -o, " + std::to_string(frames) + " 2K " + format_name + " frames, ";
  time_row(what + std::to_string(cpus.size()) + " cores", best_ours, best_pool,
           "OpenCV, " + std::to_string(pool) + " processes");
  memory_row(ours_kib, pool_kib, "OpenCV, " + std::to_string(pool) + " processes");
  time_row(what + "one core", best_ours_one, best_peer, "OpenCV, one process");
  memory_row(ours_one_kib, peer_kib, "OpenCV, one process");
  time_row("  into a cp -al snapshot, " + std::to_string(cpus.size()) + " cores", best_snapshot, best_fresh,
           "a fresh directory");

  if (!rows_only) {
    // Where our time goes: the batch loop's three steps over the same frames, in process and
    // with the allocator tuned as brannow tunes it; the fastest pass counts.
    util::tune_allocator();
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
        write_ours(r, "share." + std::to_string(f) + (tiff ? ".tif" : ".rgb"), tiff ? "tif" : "sgi");
        RAS_free(r);
        wr += seconds_since(t);
      }
      if (rd + rs + wr < read + resample + write) read = rd, resample = rs, write = wr;
    }
    const double steps = read + resample + write;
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
  }
  MP_destroy(head);

  if (!keep) {
    if (chdir("/") == 0) std::system(("rm -rf '" + dir + "'").c_str());
  } else {
    std::fprintf(stderr, "kept %s\n", dir.c_str());
  }
  return 0;
}
