#include "brannow_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "brannow_state.h"

namespace {

// The "track" radio of each "path" value: its choices, default choice and track names.
struct TrackChoices {
  const char *choices;
  int default_choice;
  std::vector<const char *> tracks;
};
const TrackChoices kChoices[3] = {
    {"Scale Y|Scale X|Scale|Rotation|Translate Y|Translate X", 5,
     {"scale_y", "scale_x", "scale", "rotate", "translate_y", "translate_x"}},
    {"Z rotation|Y rotation|X rotation|Z position|Y position|X position", 5, {"rz", "ry", "rx", "tz", "ty", "tx"}},
    {"FOV|Z rotation|Y rotation|X rotation|Z position|Y position|X position", 6,
     {"fov", "rz", "ry", "rx", "cz", "cy", "cx"}},
};

// The last "Do it": its path and track, and the track's values before it (one per key).
MP_path *smooth_path = nullptr;
std::string smooth_track;
std::vector<float> smooth_undo;
bool have_undo = false;

// The data being fitted: the parameter of each key along the spline and its value.
std::vector<float> fit_u, fit_d;

bool in_track_data(const MP_path *p) {
  for (const MP_path *q = track_head ? track_head->paths : nullptr; q; q = q->next)
    if (q == p) return true;
  return false;
}

// The squared differences of the spline from the data at every key, kept so that a trial move
// of one control point re-evaluates only the keys whose segments use it. The error of a trial
// is still summed over every key in order, so it is exactly spline_fit_error's.
class Fit {
 public:
  Fit(MP_path *spline, int m) : spline_(spline), users_(size_t(m)) {
    const size_t n = fit_u.size();
    sq_.resize(n);
    trial_.resize(n);
    for (size_t i = 0; i < n; i++) {
      sq_[i] = square(i);
      // The segment of u, give or take one for rounding, and the controls it reads.
      const double s = std::floor(double(m - 1) * fit_u[i]);
      const int seg = int(std::max(-1.0, std::min(double(m), s)));
      for (int j = std::max(0, seg - 2); j <= std::min(m - 1, seg + 3); j++) users_[size_t(j)].push_back(i);
    }
  }
  double error() const {
    double e = 0;
    for (double v : sq_) e += v;
    return e;
  }
  // The error with control j at value v (the control is put back).
  double trial(int j, float v) {
    const float old = control(j);
    MP_value_write(spline_, j, "x", v);
    for (size_t i : users_[size_t(j)]) trial_[i] = square(i);
    double e = 0;
    const std::vector<size_t> &touched = users_[size_t(j)];
    size_t t = 0;
    for (size_t i = 0; i < sq_.size(); i++) {
      if (t < touched.size() && touched[t] == i) {
        e += trial_[i];
        t++;
      } else {
        e += sq_[i];
      }
    }
    MP_value_write(spline_, j, "x", old);
    return e;
  }
  void move(int j, float v) {
    MP_value_write(spline_, j, "x", v);
    for (size_t i : users_[size_t(j)]) sq_[i] = square(i);
  }
  float control(int j) const { return MP_value_read(spline_, j, "x"); }

 private:
  double square(size_t i) const {
    const double d = double(MP_eval(spline_, fit_u[i], "x")) - double(fit_d[i]);
    return d * d;
  }
  MP_path *spline_;
  std::vector<std::vector<size_t>> users_;  // per control, the keys that may read it, in order
  std::vector<double> sq_, trial_;
};

}  // namespace

const char *smooth_track_choices(int path_choice, int *default_choice) {
  if (path_choice < 0 || path_choice > 2) return nullptr;
  if (default_choice) *default_choice = kChoices[path_choice].default_choice;
  return kChoices[path_choice].choices;
}

MP_path *smooth_path_of(int path_choice) {
  switch (path_choice) {
    case SMOOTH_MOTION: return motion_path;
    case SMOOTH_OBJECT: return object_path;
    case SMOOTH_CAMERA: return camera_path;
    default: return nullptr;
  }
}

const char *smooth_track_name(int path_choice, int track_choice) {
  if (path_choice < 0 || path_choice > 2) return nullptr;
  const auto &tracks = kChoices[path_choice].tracks;
  if (track_choice < 0 || size_t(track_choice) >= tracks.size()) return nullptr;
  return tracks[size_t(track_choice)];
}

double spline_fit_error(MP_path *spline) {
  double e = 0;
  for (size_t i = 0; i < fit_u.size(); i++) {
    const double d = double(MP_eval(spline, fit_u[i], "x")) - double(fit_d[i]);
    e += d * d;
  }
  return e;
}

std::string smooth_refusal(const MP_path *path, const char *track) {
  const int n = MP_num_points(path);
  const bool timed = MP_get_track_index(path, "t") >= 0;
  // One key, or keys that all lie at one time, give no parameter along the curve.
  const char *why = n < 2 ? "fewer than two keys"
                    : timed && MP_value_read(path, 0, "t") == MP_value_read(path, n - 1, "t")
                        ? "first and last keys at the same time"
                        : nullptr;
  return why ? std::string("cannot smooth ") + track + " of " + path->name + ": " + why : std::string();
}

int smooth_track_values(MP_path *path, const char *track, int m, float *undo) {
  const int n = MP_num_points(path);
  std::printf("saving undo data\n");
  for (int i = 0; i < n; i++) undo[i] = MP_value_read(path, i, track);
  const std::string refusal = smooth_refusal(path, track);
  if (!refusal.empty()) {
    std::printf("%s\n", refusal.c_str());
    return SMOOTH_NOT_SMOOTHED;
  }
  const bool timed = MP_get_track_index(path, "t") >= 0;
  const float t0 = timed ? MP_value_read(path, 0, "t") : 0;
  const float t1 = timed ? MP_value_read(path, n - 1, "t") : 1;

  fit_d.assign(undo, undo + n);
  std::printf("allocated space\n");
  const float lo = *std::min_element(fit_d.begin(), fit_d.end()), hi = *std::max_element(fit_d.begin(), fit_d.end());
  fit_u.resize(size_t(n));
  for (int i = 0; i < n; i++)
    fit_u[size_t(i)] = timed ? (MP_value_read(path, i, "t") - t0) / (t1 - t0) : float(i) / float(n - 1);
  std::printf("assigned initial conditions\n");

  if (m <= 1) {
    double sum = 0;
    for (float v : fit_d) sum += v;
    for (int i = 0; i < n; i++) MP_value_write(path, i, track, float(sum / n));
    return SMOOTH_DONE;
  }

  const char *x = "x";
  MP_path *spline = MP_path_create("foo", 0, nullptr, 1, &x);
  if (spline) MP_append_points(spline, m);
  if (!spline || MP_num_points(spline) != m) {
    if (spline) MP_path_destroy(spline);
    return SMOOTH_NOT_SMOOTHED;
  }
  for (int j = 0; j < m; j++)
    MP_value_write(spline, j, "x", MP_eval(path, float(t0 + double(t1 - t0) * j / (m - 1)), track));
  std::printf("created new path\n");

  Fit fit(spline, m);
  double error = fit.error();
  if (hi > lo) {
    const float range = hi - lo;
    float step = range / 100;
    while (step > 1e-6 * range) {
      std::printf(".");
      std::fflush(stdout);
      double best = 0.9999 * error;
      int row = -1;
      float sign = 0;
      for (int j = 0; j < m; j++)
        for (float s : {1.0f, -1.0f}) {
          const double e = fit.trial(j, fit.control(j) + s * step);
          if (e < best) {
            best = e;
            row = j;
            sign = s;
          }
        }
      if (row < 0) {
        step *= 0.5f;
        std::printf("delta = %10.5f\n", step);
      } else {
        fit.move(row, fit.control(row) + sign * step);
        error = best;  // the accepted trial's error: the next sweep must beat it
      }
    }
  }
  for (int i = 0; i < n; i++) MP_value_write(path, i, track, MP_eval(spline, fit_u[size_t(i)], "x"));
  MP_path_destroy(spline);
  return SMOOTH_DONE;
}

int smooth_do_it(int path_choice, int track_choice, int points, std::string *message) {
  // What cannot be smoothed changes nothing: the undo of the last smoothing stays.
  MP_path *path = smooth_path_of(path_choice);
  const char *track = smooth_track_name(path_choice, track_choice);
  std::string refusal;
  int result = SMOOTH_DONE;
  if (!path) {
    refusal = "Path does not exist";
    result = SMOOTH_NO_PATH;
  } else if (!track || MP_get_track_index(path, track) < 0) {
    refusal = std::string("cannot smooth ") + (track ? track : "(none)") + ": no such track in " + path->name;
    result = SMOOTH_NO_TRACK;
  } else if (!(refusal = smooth_refusal(path, track)).empty()) {
    result = SMOOTH_NOT_SMOOTHED;
  }
  if (message) *message = refusal;
  if (result != SMOOTH_DONE) {
    if (result != SMOOTH_NO_PATH) std::fprintf(stderr, "%s\n", refusal.c_str());
    return result;
  }
  smooth_forget_undo();
  smooth_path = path;
  smooth_track = track;
  smooth_undo.assign(size_t(MP_num_points(path)), 0.0f);
  have_undo = true;
  result = smooth_track_values(path, track, points, smooth_undo.data());
  if (result == SMOOTH_DONE) dirty_count++;
  return result;
}

int smooth_can_undo(void) { return have_undo; }

int smooth_undo_values(void) {
  if (!have_undo) return 0;
  int written = 0;
  // The snapshot names a path of the track data as they were; it is written back only while
  // that path is still there.
  if (in_track_data(smooth_path)) {
    written = std::min(int(smooth_undo.size()), MP_num_points(smooth_path));
    for (int i = 0; i < written; i++) MP_value_write(smooth_path, i, smooth_track.c_str(), smooth_undo[size_t(i)]);
  }
  smooth_forget_undo();
  return written;
}

void smooth_forget_undo(void) {
  smooth_path = nullptr;
  smooth_track.clear();
  smooth_undo.clear();
  have_undo = false;
}
