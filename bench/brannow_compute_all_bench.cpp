// Compute all as a shot grows: the 3D tracking panel's run over every frame of shots of 300, 1,000
// and 3,000 frames, from a camera keyed at the first frame only, with ten background points
// tracked at every frame; and the object panel's run likewise, ten object points on an object
// keyed at the first frame, seen by a camera keyed at every frame. Each is run without fading and
// with the points' weights fading over 10 frames. The camera and the object move the same way
// frame by frame whatever the length (a few hundredths of a unit and of a degree), so that every
// frame's solve has the same work; the time is per frame, the backups the run writes at its start
// included. The longer shots' rows give their time over the 300 frames': a run whose frames cost
// the same however long the shot keeps them near 1.
//
//   brannow_compute_all_bench [ROUNDS]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brannow_bench_shot.h"
#include "brannow_camera.h"
#include "brannow_object.h"
#include "brannow_solver_panels.h"
#include "brannow_state.h"
#include "brannow_track_file.h"

namespace {

const int kPoints = 10;
const int kFade = 10;
const int kLengths[] = {300, 1000, 3000};
const char *const kCameraTracks[7] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};
const char *const kObjectTracks[6] = {"tx", "ty", "tz", "rx", "ry", "rz"};
const double kPi = 3.14159265358979323846;

// The camera at frame f: swaying and turning a little about the origin, looking down -z.
void camera_at(int f, float c[7]) {
  const double a = 2 * kPi * f;
  const float v[7] = {float(0.5 * std::sin(a / 150)), float(0.3 * std::sin(a / 110)), float(0.4 * std::sin(a / 130)),
                      float(1.5 * std::sin(a / 170)), float(2.0 * std::sin(a / 190)), float(0.5 * std::sin(a / 90)),
                      50.0f};
  std::copy(v, v + 7, c);
}

// The object at frame f, 20 units in front of the camera's origin, likewise.
void object_at(int f, float o[6]) {
  const double a = 2 * kPi * f;
  const float v[6] = {float(0.6 * std::sin(a / 140)), float(0.4 * std::sin(a / 120)),
                      float(-20 + 0.5 * std::sin(a / 160)), float(8 * std::sin(a / 180)), float(10 * std::sin(a / 200)),
                      float(5 * std::sin(a / 100))};
  std::copy(v, v + 6, o);
}


// A shot of `frames` frames: ten points (object points when object) tracked where the camera
// (through the object) sees them at every frame; the camera keyed at the first frame only, or at
// every frame with the object keyed at the first.
void shot(int frames, bool object) {
  brannow_bench::new_track_data(frames);
  for (int k = 0; k < 7; k++) MP_constant_write(camera_path, kCameraTracks[k], object ? 0 : 1);
  for (int k = 0; k < 6; k++) MP_constant_write(object_path, kObjectTracks[k], object ? 1 : 0);
  std::vector<std::vector<float>> where;
  for (int i = 0; i < kPoints; i++) {
    const float a = float(i) * 2.3999632f;
    const float z = object ? 0 : -20;
    where.push_back({3 * std::sin(a), 2 * std::cos(a * 1.7f), z + 2 * std::sin(a * 0.61f)});
  }
  std::vector<MP_path *> points;
  for (int f = 1; f <= frames; f++) {
    float c[7], o[6];
    camera_at(f, c);
    object_at(f, o);
    if (object || f == 1) brannow_bench::set_key(camera_path, f, kCameraTracks, c, 7);
    if (object && f == 1) brannow_bench::set_key(object_path, f, kObjectTracks, o, 6);
    MX_matrix m, om;
    camera_matrix(&m, c, c[3], c[4], c[5], c[6], 3, SOLVER_FAR);
    object_matrix(&om, o[0], o[1], o[2], o[3], o[4], o[5], 3, 0);
    for (int i = 0; i < kPoints; i++) {
      float p[3] = {where[size_t(i)][0], where[size_t(i)][1], where[size_t(i)][2]}, s[2];
      if (object) MX_xform_point(where[size_t(i)].data(), &om, p);
      project_point(&m, p, s);
      if (f == 1) {
        MP_path *path = create_point_path(("p" + std::to_string(i)).c_str(), f, s);
        MP_constant_write(path, "x position", where[size_t(i)][0]);
        MP_constant_write(path, "y position", where[size_t(i)][1]);
        MP_constant_write(path, "z position", where[size_t(i)][2]);
        MP_constant_write(path, "object", object ? 1 : 0);
        MP_value_write(path, 0, "valid", 0);
        points.push_back(path);
        continue;
      }
      brannow_bench::track(points[size_t(i)], f, s);
    }
  }
}

// Seconds per frame of a Compute all over the whole shot; every frame must be solved.
double compute_all_time(int frames, bool object, bool fading) {
  shot(frames, object);
  const solver_fade fade = {fading ? 1 : 0, kFade};
  double t;
  std::string report;
  {
    brannow_bench::Quiet quiet;
    t = brannow_bench::now();
    if (object) {
      start_object_run(1);
      while (object_run_step(frames, fade)) {
      }
      report = object_run_report();
    } else {
      start_camera_run(1);
      while (camera_run_step(frames, fade)) {
      }
      report = camera_run_report();
    }
    t = brannow_bench::now() - t;
  }
  const int keys = MP_num_points(object ? object_path : camera_path);
  if (!report.empty() || keys != frames) {
    std::fprintf(stderr, "brannow_compute_all_bench: %d of %d frames keyed: %s\n", keys, frames, report.c_str());
    std::exit(1);
  }
  reset_tracker_state();
  return t / frames;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // The runs write their backups into the current directory: a scratch one of their own.
  char dir[] = "/tmp/brannow_compute_all_bench.XXXXXX";
  char here[PATH_MAX];
  if (!getcwd(here, sizeof here) || !mkdtemp(dir) || chdir(dir) != 0) {
    std::fprintf(stderr, "brannow_compute_all_bench: cannot make a scratch directory\n");
    return 1;
  }
  const struct {
    const char *name;
    bool object, fading;
  } kinds[] = {{"camera", false, false}, {"camera fading", false, true}, {"object", true, false},
               {"object fading", true, true}};
  double best[4][3];
  for (auto &row : best) std::fill(row, row + 3, 1e9);
  for (int r = 0; r < rounds; r++)
    for (int k = 0; k < 4; k++)
      for (int i = 0; i < 3; i++)
        best[k][i] = std::min(best[k][i], compute_all_time(kLengths[i], kinds[k].object, kinds[k].fading));
  for (int k = 0; k < 4; k++) {
    const std::string what = std::string("brannow Compute all ") + kinds[k].name;
    brannow_bench::print_row(what + ", 300 frames", best[k][0], 0, "");
    brannow_bench::print_row(what + ", 1,000 frames", best[k][1], best[k][0], "ours, 300 frames");
    brannow_bench::print_row(what + ", 3,000 frames", best[k][2], best[k][0], "ours, 300 frames");
  }
  for (const char *name : {TRACK_BACKUP_NAME, ROTATE_BACKUP_NAME}) unlink(name);
  if (chdir(here) != 0 || rmdir(dir) != 0) std::fprintf(stderr, "brannow_compute_all_bench: %s is left\n", dir);
  return 0;
}
