// What the tracker's benches over whole shots share: new track data as the tracker starts it for
// a shot on a 2K frame, a clock, the solves' chatter kept off the table, and the table's rows.
#ifndef BENCH_BRANNOW_BENCH_SHOT_H
#define BENCH_BRANNOW_BENCH_SHOT_H

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brannow_state.h"
#include "brannow_track_file.h"

namespace brannow_bench {

// A track file that is never there: the tracker starts new track data for it and writes nothing.
const char *const kTrackFile = "/nonexistent/brannow_bench.mp";

inline double now() {
  timeval t;
  gettimeofday(&t, nullptr);
  return double(t.tv_sec) + 1e-6 * double(t.tv_usec);
}

// New track data as the tracker starts it for a track file that does not exist yet, with the
// frame range 1 .. last and a 2K frame's viewport and window given on its command line.
inline void new_track_data(int last) {
  reset_tracker_state();
  std::vector<std::string> words = {"brannow", "-a", "1", "-z", std::to_string(last), "-V", "0 0 2047 1555",
                                    "-W", "-1 -0.76 1 0.76"};
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  int argc = int(words.size());
  frame_info = ANI_init(&argc, argv.data());
  full_frame_info = *frame_info;
  if (load_track_file(kTrackFile, 0) != TRACK_OK) {
    std::fprintf(stderr, "brannow bench: cannot start track data\n");
    std::exit(1);
  }
}

// A key of path at frame holding the n values of tracks, type 3.
inline void set_key(MP_path *path, int frame, const char *const *tracks, const float *v, int n) {
  const int k = MP_insert_key(path, frame);
  for (int i = 0; i < n; i++) MP_value_write(path, k, tracks[i], v[i]);
  MP_type_write(path, k, MP_PBLEND);
}

// A key of a point tracked through every frame: at s, without marks of invalid neighbours.
inline void track(MP_path *path, int frame, const float s[2]) {
  const int k = MP_insert_key(path, frame);
  MP_value_write(path, k, "x", s[0]);
  MP_value_write(path, k, "y", s[1]);
  MP_value_write(path, k, "valid", 0);
  MP_type_write(path, k, MP_PBLEND);
}

// The solves print progress (and the object solve its whole system) on standard output, and a
// few lines on standard error: while one lives they go to /dev/null, so that the solver is timed
// and not the terminal.
struct Quiet {
  int out = dup(1), err = dup(2), null = open("/dev/null", O_WRONLY);
  Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(null, 1);
    dup2(null, 2);
  }
  ~Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    close(null);
  }
  Quiet(const Quiet &) = delete;
  Quiet &operator=(const Quiet &) = delete;
};

// A row of scripts/bench's table: ours, and the peer with its ratio when there is one.
inline void print_row(const std::string &what, double ours, double peer, const char *peer_name) {
  if (peer > 0)
    std::printf("%-44s %9.3f ms %9.3f ms  %-22s %5.2fx\n", what.c_str(), 1e3 * ours, 1e3 * peer, peer_name,
                ours / peer);
  else
    std::printf("%-44s %9.3f ms %12s  %-22s\n", what.c_str(), 1e3 * ours, "-", "-");
}

}  // namespace brannow_bench

#endif
