// The tracker's 3D solvers on a 2K frame, per solve, on exact tracks (second argument 0) and on
// tracks with 0.3 pixels of noise (1):
//
//   BM_solve_camera_near, _off, _zero   solve_camera of 8, 32 or 256 background points, all
//                                       seven variables free, the field of view among them,
//                                       from within a few pixels of the true camera
//                                       (Gauss-Newton passes only), from a degree and a unit
//                                       away (the 300-start global search first) and from the
//                                       origin with fov 45 (moved out of the points and
//                                       searched)
//   BM_solve_camera_pnp                 the field of view known, the six others free, from the
//                                       "off" start: the problem OpenCV's solvePnP solves. Ours
//                                       starts there, a degree and a unit from the truth, while
//                                       solvePnP finds its own start from nothing: the times
//                                       compare a refinement with a whole solve
//   BM_solve_object                     solve_object of 8, 32 or 256 object points through a
//                                       known camera, from a start 0.3 units and 2 degrees off
//   BM_survey                           survey_point of one free point over 12 or 96 frames, the
//                                       first camera at the origin; third argument 0: started
//                                       near the point, 1: started at (0, 0, 0), on that camera
//
// When OpenCV is installed, BM_cv_solvePnP_camera and BM_cv_solvePnP_object run its iterative
// solvePnP (its own start, then Levenberg-Marquardt) on the same points and tracks, with the
// intrinsics of the tracker's camera. It solves six unknowns, the camera's field of view given:
// its camera rows pair with BM_solve_camera_pnp and its object rows with BM_solve_object; the
// near, off and zero rows solve seven and have no peer. Every row says how many it solves
// ("unknowns"). Other counters: "from_truth", how far the solved camera centre (or object
// origin) lies from the true one; "from_cv", how far ours lies from OpenCV's, which reaches the
// same least-squares optimum on noisy tracks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "brannow_bench_shot.h"
#include "brannow_camera.h"
#include "brannow_object.h"
#include "brannow_state.h"
#include "brannow_survey.h"
#include "brannow_track_file.h"

#ifdef BRANNOW_BENCH_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif

namespace {

const float kTruth[7] = {3.0f, 4.0f, 38.0f, -5.0f, 4.0f, 2.0f, 45.0f};
const float kNear[7] = {3.02f, 4.03f, 37.95f, -5.05f, 4.04f, 2.1f, 45.05f};
const float kOff[7] = {3.6f, 3.5f, 36.5f, -3.0f, 6.0f, 0.5f, 48.0f};
const float kOffFixedFov[7] = {3.6f, 3.5f, 36.5f, -3.0f, 6.0f, 0.5f, 45.0f};
const float kZero[7] = {0, 0, 0, 0, 0, 0, 45};
const char *const kCameraTracks[7] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};
const float kObjectTruth[6] = {1.0f, -0.5f, -2.0f, 10.0f, -20.0f, 5.0f};
const float kObjectStart[6] = {1.3f, -0.3f, -2.2f, 12.0f, -18.0f, 4.0f};
const char *const kObjectTracks[6] = {"tx", "ty", "tz", "rx", "ry", "rz"};
const int kFrame = 5;
const solver_fade kNoFade = {0, 0};

// 0.3 pixels of noise, the same sequence for ours and the peer.
struct Noise {
  uint32_t seed = 2024;
  float operator()() {
    double sum = 0;
    for (int k = 0; k < 12; k++) {
      seed = seed * 1664525u + 1013904223u;
      sum += double(seed >> 8) / double(1 << 24);
    }
    return float(0.3 * (sum - 6));
  }
};

// Point i of a cloud filling a box of half-sizes sx, sy, sz.
void cloud(int i, float sx, float sy, float sz, float p[3]) {
  const float a = float(i) * 2.3999632f;
  p[0] = sx * std::sin(a);
  p[1] = sy * std::cos(a * 1.7f);
  p[2] = sz * std::sin(a * 0.61f);
}


// Point i at p, made as the tracker makes a new point: tracked at s on frame only.
MP_path *add_point(int i, const float p[3], int object, int frame, const float s[2]) {
  MP_path *path = create_point_path(("p" + std::to_string(i)).c_str(), frame, s);
  MP_constant_write(path, "x position", p[0]);
  MP_constant_write(path, "y position", p[1]);
  MP_constant_write(path, "z position", p[2]);
  MP_constant_write(path, "object", float(object));
  return path;
}


void camera_of(const float *c, MX_matrix *m) { camera_matrix(m, c, c[3], c[4], c[5], c[6], 3, SOLVER_FAR); }

// The object origin (or the camera centre) of the solved key at kFrame.
void solved_position(MP_path *path, const char *const *tracks, double out[3]) {
  const int k = MP_get_key_index(path, kFrame);
  for (int i = 0; i < 3; i++) out[i] = k >= 0 ? MP_value_read(path, k, tracks[i]) : NAN;
}

double distance(const double *a, const float *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

#ifdef BRANNOW_BENCH_OPENCV
// The peer's solutions come in double.
double distance(const double *a, const double *b) {
  const float f[3] = {float(b[0]), float(b[1]), float(b[2])};
  return distance(a, f);
}
#endif

// The points of a solve: their positions (world, or the object's own) and their tracks.
struct Points {
  std::vector<float> xyz, uv;
};
Points points;

// count background points seen by the true camera.
void camera_scene(int count, bool noisy) {
  brannow_bench::new_track_data(10);
  brannow_bench::set_key(camera_path, kFrame, kCameraTracks, kTruth, 7);
  MX_matrix m;
  camera_of(kTruth, &m);
  Noise noise;
  points = {};
  for (int i = 0; i < count; i++) {
    float p[3], s[2];
    cloud(i, 5.0f, 4.0f, 3.0f, p);
    project_point(&m, p, s);
    if (noisy) s[0] += noise(), s[1] += noise();
    add_point(i, p, 0, kFrame, s);
    points.xyz.insert(points.xyz.end(), p, p + 3);
    points.uv.insert(points.uv.end(), s, s + 2);
  }
}

// count object points seen through the true camera on the object at its true pose.
void object_scene(int count, bool noisy) {
  brannow_bench::new_track_data(10);
  brannow_bench::set_key(camera_path, kFrame, kCameraTracks, kTruth, 7);
  for (const char *f : kObjectTracks) MP_constant_write(object_path, f, 1);
  MX_matrix m, o;
  camera_of(kTruth, &m);
  object_matrix(&o, kObjectTruth[0], kObjectTruth[1], kObjectTruth[2], kObjectTruth[3], kObjectTruth[4],
                kObjectTruth[5], 3, 0);
  Noise noise;
  points = {};
  for (int i = 0; i < count; i++) {
    float p[3], w[3], s[2];
    cloud(i, 1.5f, 1.2f, 1.0f, p);
    MX_xform_point(p, &o, w);
    project_point(&m, w, s);
    if (noisy) s[0] += noise(), s[1] += noise();
    add_point(i, p, 1, kFrame, s);
    points.xyz.insert(points.xyz.end(), p, p + 3);
    points.uv.insert(points.uv.end(), s, s + 2);
  }
}

#ifdef BRANNOW_BENCH_OPENCV
// OpenCV's camera looks down +z with y down; the tracker's down -z with y up. With the
// tracks' v negated the intrinsics are positive: u = a_x f x / z + b_x, -v = a_y f y / z - b_y.
cv::Matx33d intrinsics(float fov) {
  const int32_t *v = full_frame_info.viewport;
  const float *w = full_frame_info.window;
  const double ax = double(v[2] - v[0]) / (w[2] - w[0]), ay = double(v[3] - v[1]) / (w[3] - w[1]);
  const double bx = v[0] - w[0] * ax, by = v[1] - w[1] * ay;
  const double f = 1.0 / std::tan(fov * M_PI / 360.0);
  return cv::Matx33d(ax * f, 0, bx, 0, ay * f, -by, 0, 0, 1);
}

struct CvSolve {
  std::vector<cv::Point3d> object;
  std::vector<cv::Point2d> image;
  cv::Matx33d K;
  cv::Vec3d rvec, tvec;

  CvSolve() : K(intrinsics(kTruth[6])) {
    for (size_t i = 0; i < points.xyz.size() / 3; i++) {
      object.emplace_back(points.xyz[3 * i], points.xyz[3 * i + 1], points.xyz[3 * i + 2]);
      image.emplace_back(points.uv[2 * i], -points.uv[2 * i + 1]);
    }
  }
  void solve() { cv::solvePnP(object, image, K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_ITERATIVE); }
  // The solved frame's origin in world coordinates: -R^T t, the camera centre.
  void centre(double out[3]) const {
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    const cv::Vec3d c = -(R.t() * tvec);
    for (int i = 0; i < 3; i++) out[i] = c[i];
  }
  // The object's origin, t in OpenCV's camera axes, turned back into world coordinates
  // through the true camera.
  void origin(double out[3]) const {
    MX_matrix view;
    MX_identity(&view);
    MX_view_deg(&view, kTruth, kTruth[3], kTruth[4], kTruth[5], 3);
    // camera coordinates c = (w, 1) view; the view is a rotation and a translation
    const double c[3] = {tvec[0], -tvec[1], -tvec[2]};
    for (int j = 0; j < 3; j++) {
      double s = 0;
      for (int k = 0; k < 3; k++) s += (c[k] - view[3][k]) * view[j][k];
      out[j] = s;
    }
  }
};
#endif

// Times solve at kFrame, each time from the key start of path's n tracks; counts its error
// and how far the solved centre (or origin), left in ours, lies from truth.
void time_solves(benchmark::State &state, float (*solve)(int, const solver_fade &, solve_run *), MP_path *path,
                 const char *const *tracks, int n, const float *start, const float *truth, double ours[3]) {
  float error = 0;
  {
    brannow_bench::Quiet quiet;
    for (auto _ : state) {
      state.PauseTiming();
      brannow_bench::set_key(path, kFrame, tracks, start, n);
      state.ResumeTiming();
      error = solve(kFrame, kNoFade, nullptr);
    }
  }
  solved_position(path, tracks, ours);
  int unknowns = 0;
  for (int i = 0; i < n; i++) unknowns += MP_constant_read_int(path, tracks[i]) != 0;
  state.counters["unknowns"] = unknowns;
  state.counters["error"] = error;
  state.counters["from_truth"] = distance(ours, truth);
}

void camera_bench(benchmark::State &state, const float *start, bool fixed_fov) {
  camera_scene(int(state.range(0)), state.range(1) != 0);
  for (int i = 0; i < 7; i++) MP_constant_write(camera_path, kCameraTracks[i], fixed_fov && i == 6 ? 0 : 1);
  double ours[3];
  time_solves(state, solve_camera, camera_path, kCameraTracks, 7, start, kTruth, ours);
#ifdef BRANNOW_BENCH_OPENCV
  if (fixed_fov) {
    CvSolve cv_solve;
    cv_solve.solve();
    double theirs[3];
    cv_solve.centre(theirs);
    state.counters["from_cv"] = distance(ours, theirs);
  }
#endif
  reset_tracker_state();
}

void BM_solve_camera_near(benchmark::State &state) { camera_bench(state, kNear, false); }
void BM_solve_camera_off(benchmark::State &state) { camera_bench(state, kOff, false); }
void BM_solve_camera_zero(benchmark::State &state) { camera_bench(state, kZero, false); }
void BM_solve_camera_pnp(benchmark::State &state) { camera_bench(state, kOffFixedFov, true); }

void BM_solve_object(benchmark::State &state) {
  object_scene(int(state.range(0)), state.range(1) != 0);
  double ours[3];
  time_solves(state, solve_object, object_path, kObjectTracks, 6, kObjectStart, kObjectTruth, ours);
#ifdef BRANNOW_BENCH_OPENCV
  CvSolve cv_solve;
  cv_solve.solve();
  double theirs[3];
  cv_solve.origin(theirs);
  state.counters["from_cv"] = distance(ours, theirs);
#endif
  reset_tracker_state();
}

#ifdef BRANNOW_BENCH_OPENCV
void BM_cv_solvePnP_camera(benchmark::State &state) {
  camera_scene(int(state.range(0)), state.range(1) != 0);
  CvSolve s;
  for (auto _ : state) s.solve();
  double theirs[3];
  s.centre(theirs);
  state.counters["unknowns"] = 6;
  state.counters["from_truth"] = distance(theirs, kTruth);
  reset_tracker_state();
}

void BM_cv_solvePnP_object(benchmark::State &state) {
  object_scene(int(state.range(0)), state.range(1) != 0);
  CvSolve s;
  for (auto _ : state) s.solve();
  double theirs[3];
  s.origin(theirs);
  state.counters["unknowns"] = 6;
  state.counters["from_truth"] = distance(theirs, kObjectTruth);
  reset_tracker_state();
}
#endif

// Frames 1 .. count, the first camera at the origin and the others moving off it and turning
// a little, over the same path whatever the count.
void survey_scene(int count, bool noisy, const float truth[3]) {
  brannow_bench::new_track_data(count);
  Noise noise;
  MP_path *p = nullptr;
  for (int f = 1; f <= count; f++) {
    const float t = 11.0f * float(f - 1) / float(count - 1);
    const float c[7] = {0.6f * t, 0.15f * t, -0.4f * t, 0.3f * t, -1.5f * t, 0.2f * t, 50.0f};
    brannow_bench::set_key(camera_path, f, kCameraTracks, c, 7);
    MX_matrix m;
    camera_of(c, &m);
    float s[2];
    project_point(&m, truth, s);
    if (noisy) s[0] += noise(), s[1] += noise();
    if (!p) p = add_point(0, truth, 0, f, s);
    brannow_bench::track(p, f, s);
  }
  MP_constant_write(p, "constraint", UNCONSTRAINED);
  MP_constant_write(p, "survey_min", 1);
  MP_constant_write(p, "survey_max", float(count));
  MP_constant_write(p, "survey_step", 1);
  current_point = p;
}

void BM_survey(benchmark::State &state) {
  const int count = int(state.range(0));
  const float truth[3] = {1.5f, -0.8f, -20.0f};
  survey_scene(count, state.range(1) != 0, truth);
  const float start[3] = {state.range(2) ? 0.0f : 2.0f, state.range(2) ? 0.0f : -1.0f,
                          state.range(2) ? 0.0f : -18.0f};
  const survey_settings range = {1, count};
  int result = SURVEY_FAILED;
  {
    brannow_bench::Quiet quiet;
    for (auto _ : state) {
      MP_constant_write(current_point, "x position", start[0]);
      MP_constant_write(current_point, "y position", start[1]);
      MP_constant_write(current_point, "z position", start[2]);
      result = survey_point(range);
    }
  }
  const double got[3] = {MP_constant_read(current_point, "x position"), MP_constant_read(current_point, "y position"),
                         MP_constant_read(current_point, "z position")};
  state.counters["from_truth"] = result == SURVEY_WRITTEN ? distance(got, truth) : NAN;
  reset_tracker_state();
}

void points_and_noise(benchmark::internal::Benchmark *b) {
  for (int noisy : {0, 1})
    for (int count : {8, 32, 256}) b->Args({count, noisy});
}

BENCHMARK(BM_solve_camera_near)->Apply(points_and_noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_solve_camera_off)->Apply(points_and_noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_solve_camera_zero)->Apply(points_and_noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_solve_camera_pnp)->Apply(points_and_noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_solve_object)->Apply(points_and_noise)->Unit(benchmark::kMillisecond);
#ifdef BRANNOW_BENCH_OPENCV
BENCHMARK(BM_cv_solvePnP_camera)->Apply(points_and_noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cv_solvePnP_object)->Apply(points_and_noise)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_survey)
    ->ArgsProduct({{12, 96}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
