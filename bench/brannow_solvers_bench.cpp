// solve_camera for one frame of a 2K image with 8, 32 and 256 background points, all seven
// variables free. "near" starts within a few pixels of the true camera (Gauss-Newton passes
// only); "off" starts about a degree and a unit away, more than 10 pixels per point, which
// runs the 300-start global search first; "zero" starts at the origin with fov 45, moves the
// camera out of the points and searches too. Times are per solve.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "brannow_camera.h"
#include "brannow_state.h"

namespace {

const float kTruth[7] = {3.0f, 4.0f, 38.0f, -5.0f, 4.0f, 2.0f, 45.0f};
const float kNear[7] = {3.02f, 4.03f, 37.95f, -5.05f, 4.04f, 2.1f, 45.05f};
const float kOff[7] = {3.6f, 3.5f, 36.5f, -3.0f, 6.0f, 0.5f, 48.0f};
const float kZero[7] = {0, 0, 0, 0, 0, 0, 45};
const char *const kTracks[7] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};
const int kFrame = 5;

void set_camera(const float *v) {
  int k = MP_insert_key(camera_path, kFrame);
  for (int i = 0; i < 7; i++) MP_value_write(camera_path, k, kTracks[i], v[i]);
}

// Track data with `count` points spread through a box, tracked where the true camera sees them.
void build_scene(int count) {
  reset_tracker_state();
  std::vector<std::string> words = {"bench", "-a", "1", "-z", "10"};
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  int argc = int(words.size());
  frame_info = ANI_init(&argc, argv.data());
  const int viewport[4] = {0, 0, 2047, 1555};
  const float window[4] = {-1.0f, -0.76f, 1.0f, 0.76f};
  for (int i = 0; i < 4; i++) {
    full_frame_info.viewport[i] = viewport[i];
    full_frame_info.window[i] = window[i];
  }
  track_head = MP_create();
  camera_path = MP_path_create(CAMERA_PATH_NAME, CAMERA_CONSTANTS, camera_constant_names, CAMERA_TRACKS,
                               camera_track_names);
  MP_constant_write(camera_path, "order", 3);
  for (const char *f : kTracks) MP_constant_write(camera_path, f, 1);
  MP_path_add(track_head, camera_path);
  set_camera(kTruth);
  MX_matrix m;
  camera_matrix(&m, kTruth, kTruth[3], kTruth[4], kTruth[5], kTruth[6], 3, SOLVER_FAR);
  for (int i = 0; i < count; i++) {
    const float a = float(i) * 2.3999632f;
    const float p[3] = {5.0f * std::sin(a), 4.0f * std::cos(a * 1.7f), 3.0f * std::sin(a * 0.61f)};
    float s[2];
    project_point(&m, p, s);
    std::string name = "p" + std::to_string(i);
    MP_path *path = MP_path_create(name.c_str(), POINT_CONSTANTS, point_constant_names, POINT_TRACKS,
                                   point_track_names);
    MP_constant_write(path, "x position", p[0]);
    MP_constant_write(path, "y position", p[1]);
    MP_constant_write(path, "z position", p[2]);
    MP_constant_write(path, "weight", 1);
    int k = MP_insert_key(path, kFrame);
    MP_value_write(path, k, "x", s[0]);
    MP_value_write(path, k, "y", s[1]);
    MP_path_add(track_head, path);
  }
}

void run(benchmark::State &state, const float *start) {
  build_scene(int(state.range(0)));
  // The solve's progress lines would time the terminal, not the solver.
  int out = dup(1), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  const solver_fade no_fade = {0, 0};
  float error = 0;
  for (auto _ : state) {
    state.PauseTiming();
    set_camera(start);
    state.ResumeTiming();
    error = solve_camera(kFrame, no_fade);
  }
  fflush(stdout);
  dup2(out, 1);
  close(out);
  close(null);
  state.counters["error"] = error;
  reset_tracker_state();
}

void BM_solve_camera_near(benchmark::State &state) { run(state, kNear); }
void BM_solve_camera_off(benchmark::State &state) { run(state, kOff); }
void BM_solve_camera_zero(benchmark::State &state) { run(state, kZero); }

BENCHMARK(BM_solve_camera_near)->Arg(8)->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_solve_camera_off)->Arg(8)->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_solve_camera_zero)->Arg(8)->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
