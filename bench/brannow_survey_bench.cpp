// The survey of one point as a shot grows: a camera keyed at every frame of 300, 1,000 and 3,000
// frames, moving and turning a little, and eight free points tracked at every frame, each
// surveyed over the whole shot. The lengths take turns within each round and each is taken at
// its fastest; the time is per point. The last rows give the longer shots' time over the 300
// frames' for ten and 3.3 times the frames: a survey that is linear in the shot's length keeps
// them near 10 and 3.3.
//
//   brannow_survey_bench [ROUNDS]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brannow_bench_shot.h"
#include "brannow_camera.h"
#include "brannow_state.h"
#include "brannow_survey.h"
#include "brannow_track_file.h"

namespace {

using brannow_bench::print_row;

const int kPoints = 8;
const int kLengths[] = {300, 1000, 3000};
const char *const kCameraTracks[7] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};

// New track data for the shot, a camera keyed at every frame and the points' tracks where it
// sees them. Returns the points.
std::vector<MP_path *> shot(int frames) {
  brannow_bench::new_track_data(frames);
  std::vector<MP_path *> points;
  std::vector<std::vector<float>> where;
  for (int i = 0; i < kPoints; i++) {
    const float a = float(i) * 2.3999632f;
    where.push_back({3 * std::sin(a), 2 * std::cos(a * 1.7f), -20 + 2 * std::sin(a * 0.61f)});
  }
  for (int f = 1; f <= frames; f++) {
    // The same path whatever the length: 11 units across and 15 degrees of turn.
    const float t = 11.0f * float(f - 1) / float(frames - 1);
    const float c[7] = {0.6f * t, 0.15f * t, -0.4f * t, 0.3f * t, -1.5f * t, 0.2f * t, 50.0f};
    brannow_bench::set_key(camera_path, f, kCameraTracks, c, 7);
    MX_matrix m;
    camera_matrix(&m, c, c[3], c[4], c[5], c[6], 3, SOLVER_FAR);
    for (int i = 0; i < kPoints; i++) {
      float s[2];
      project_point(&m, where[size_t(i)].data(), s);
      if (f == 1) {
        points.push_back(create_point_path(("p" + std::to_string(i)).c_str(), f, s));
        continue;
      }
      brannow_bench::track(points[size_t(i)], f, s);
    }
  }
  for (MP_path *p : points) {
    MP_value_write(p, 0, "valid", 0);
    MP_constant_write(p, "constraint", UNCONSTRAINED);
    MP_constant_write(p, "survey_min", 1);
    MP_constant_write(p, "survey_max", float(frames));
    MP_constant_write(p, "survey_step", 1);
  }
  return points;
}

// Seconds per point to survey every point of the shot, each from the same start.
double survey_time(int frames) {
  const std::vector<MP_path *> points = shot(frames);
  const survey_settings range = {1, frames};
  const double t = brannow_bench::now();
  for (MP_path *p : points) {
    MP_constant_write(p, "x position", 0);
    MP_constant_write(p, "y position", 0);
    MP_constant_write(p, "z position", -15);
    current_point = p;
    if (survey_point(range) != SURVEY_WRITTEN) {
      std::fprintf(stderr, "brannow_survey_bench: the survey of %s over %d frames failed\n", p->name, frames);
      std::exit(1);
    }
  }
  const double per_point = (brannow_bench::now() - t) / kPoints;
  reset_tracker_state();
  return per_point;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  double best[3] = {1e9, 1e9, 1e9};
  for (int r = 0; r < rounds; r++)
    for (int i = 0; i < 3; i++) best[i] = std::min(best[i], survey_time(kLengths[i]));
  print_row("brannow survey per point, 300 frames", best[0], 0, "");
  print_row("brannow survey per point, 1,000 frames", best[1], best[0], "ours, 300 frames");
  print_row("brannow survey per point, 3,000 frames", best[2], best[0], "ours, 300 frames");
  return 0;
}
