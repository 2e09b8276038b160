// Whether the 3D solvers can be trusted: every survey point and every camera or object frame of a
// set of scenes is either written at the least-squares optimum of its tracks or refused with a
// line, and a scene gives the same pixel errors in any unit. The scenes: a nodal pan, points held
// to lines and planes their frames see end or edge on, far points, points in a line, and a
// control set of ordinary shots; each runs at its own scale (cameras 20 to 40 units from the
// points) and at 0.01, 10,000 and 0.003 times it, the last where fixed steps of a tenth of a
// unit fail first. At their own scale only: four points with seven variables and points a unit
// and 10,000 units away, each from a start a hundredth of the distance and a degree off, points
// nearly in a line from a start 2 units and 2 degrees off, a mistracked point, a plate that
// no camera makes, which has no minimum to key, and starts 20 to 60 degrees off: nodal pans and
// objects at arm's length whose position or depth the user holds (a held variable must stay as
// keyed in every key and every start), cameras and objects whose points all start in front but
// thousands of pixels off the image, and nodal pans whose field of view opens to its edge.
//
// The optimum comes from a small Levenberg-Marquardt in double over the tracker's projection
// written out here, started from the truth and from what the solver wrote. A written point is at
// the optimum within max(1e-3 of its depth, half its standard deviation) or within 1.05 times the
// optimum's squared error; a written frame within 1.05 times the optimum's squared error. Both
// allow 1e-3 pixels for the float of the track file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "brannow_camera.h"
#include "brannow_object.h"
#include "brannow_solver_test_util.h"
#include "brannow_survey.h"

namespace {

using brannow_test::capture;
using brannow_test::count_of;
using Vec = std::vector<double>;

const double kPi = 3.14159265358979323846;
const double kScales[] = {1, 0.01, 10000, 0.003};
const double kFloat = 1e-6;  // squared pixels per residual pair the track file's floats may add
const solver_fade kNoFade = {0, 0};

// ---- The tracker's projection in double ----

// A camera: position, angles in degrees in the rotation order Y X Z, horizontal field of view.
struct Cam {
  double c[3], r[3], fov;
};

// p times the rotation by deg degrees about axis, as the matrix library turns a row vector.
void turn(char axis, double deg, double p[3]) {
  const double a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
  const double x = p[0], y = p[1], z = p[2];
  if (axis == 'x') {
    p[1] = c * y - s * z;
    p[2] = s * y + c * z;
  } else if (axis == 'y') {
    p[0] = c * x + s * z;
    p[2] = -s * x + c * z;
  } else {
    p[0] = c * x - s * y;
    p[1] = s * x + c * y;
  }
}

// The image pixel of world point X; false when X is not in front of the camera.
bool pixel(const Cam &k, const double X[3], double out[2]) {
  double q[3] = {X[0] - k.c[0], X[1] - k.c[1], X[2] - k.c[2]};
  turn('y', -k.r[1], q);
  turn('x', -k.r[0], q);
  turn('z', -k.r[2], q);
  if (!(q[2] < 0)) return false;
  const double f = 1 / std::tan(k.fov * kPi / 360);
  const int32_t *v = full_frame_info.viewport;
  const float *w = full_frame_info.window;
  const double win[2] = {f * q[0] / -q[2], f * q[1] / -q[2]};
  for (int a = 0; a < 2; a++) out[a] = (win[a] - w[a]) / (w[a + 2] - w[a]) * (v[a + 2] - v[a]) + v[a];
  return true;
}

// An object pose: translation and angles in degrees, order Y X Z. A point of the object reaches
// the world through the rotations and then the translation.
struct Place {
  double t[3], r[3];
};

void to_world(const Place &o, const double X[3], double out[3]) {
  double q[3] = {X[0], X[1], X[2]};
  turn('z', o.r[2], q);
  turn('x', o.r[0], q);
  turn('y', o.r[1], q);
  for (int i = 0; i < 3; i++) out[i] = q[i] + o.t[i];
}

// ---- Levenberg-Marquardt ----

// Predicted minus seen for parameters x; false where the model has no value (behind a camera).
using Model = std::function<bool(const Vec &x, Vec &r)>;

double squares(const Vec &r) {
  double s = 0;
  for (double v : r) s += v * v;
  return s;
}

// A x = b for n x n row-major A, by elimination with partial pivoting; false when singular.
bool solve(int n, Vec A, Vec b, Vec &x) {
  for (int i = 0; i < n; i++) {
    int p = i;
    for (int k = i + 1; k < n; k++)
      if (std::fabs(A[k * n + i]) > std::fabs(A[p * n + i])) p = k;
    if (!(std::fabs(A[p * n + i]) > 0)) return false;
    for (int j = 0; j < n; j++) std::swap(A[i * n + j], A[p * n + j]);
    std::swap(b[i], b[p]);
    for (int k = i + 1; k < n; k++) {
      const double f = A[k * n + i] / A[i * n + i];
      for (int j = i; j < n; j++) A[k * n + j] -= f * A[i * n + j];
      b[k] -= f * b[i];
    }
  }
  x.assign(n, 0);
  for (int i = n - 1; i >= 0; i--) {
    double s = b[i];
    for (int j = i + 1; j < n; j++) s -= A[i * n + j] * x[j];
    x[i] = s / A[i * n + i];
  }
  return std::isfinite(squares(x));
}

struct Optimum {
  Vec x;
  double E = HUGE_VAL;  // the sum of squared residuals at x
  Vec N;                // J^T J at x, when asked for
};

// J^T J and J^T r at x, J by central differences of 1e-6 of each parameter's scale.
bool normal_equations(const Model &model, const Vec &x, const Vec &r, const Vec &scale, Vec &N, Vec &g) {
  const int n = int(x.size()), m = int(r.size());
  Vec J(size_t(m) * n), rp, rm;
  for (int k = 0; k < n; k++) {
    Vec xp = x, xm = x;
    const double h = 1e-6 * scale[k];
    xp[k] += h;
    xm[k] -= h;
    if (!model(xp, rp) || !model(xm, rm)) return false;
    for (int i = 0; i < m; i++) J[size_t(i) * n + k] = (rp[i] - rm[i]) / (2 * h);
  }
  N.assign(size_t(n) * n, 0);
  g.assign(n, 0);
  for (int i = 0; i < m; i++)
    for (int a = 0; a < n; a++) {
      g[a] += J[size_t(i) * n + a] * r[i];
      for (int b = 0; b < n; b++) N[a * n + b] += J[size_t(i) * n + a] * J[size_t(i) * n + b];
    }
  return true;
}

Optimum least_squares(const Model &model, Vec x, const Vec &scale, bool with_normal = false) {
  const int n = int(x.size());
  Optimum o;
  Vec r, N, g;
  if (!model(x, r)) return o;
  double E = squares(r), lambda = 1e-3;
  for (int pass = 0; pass < 200 && normal_equations(model, x, r, scale, N, g); pass++) {
    double top = 0;
    for (int k = 0; k < n; k++) top = std::max(top, N[k * n + k]);
    bool moved = false, small = false;
    while (!moved && lambda < 1e20) {
      Vec A = N, minus_g(n), d, rt;
      for (int k = 0; k < n; k++) {
        A[k * n + k] += lambda * std::max(N[k * n + k], 1e-12 * top);
        minus_g[k] = -g[k];
      }
      Vec xt = x;
      if (solve(n, A, minus_g, d)) {
        small = true;
        for (int k = 0; k < n; k++) {
          xt[k] += d[k];
          small = small && std::fabs(d[k]) <= 1e-12 * scale[k];
        }
      }
      if (!small && model(xt, rt) && squares(rt) < E) {
        small = squares(rt) > E * (1 - 1e-13);
        x = xt;
        r = rt;
        E = squares(rt);
        lambda = std::max(lambda / 10, 1e-12);
        moved = true;
      } else {
        if (small) break;
        lambda *= 10;
      }
    }
    if (!moved || small) break;
  }
  o.x = x;
  o.E = E;
  if (with_normal && !normal_equations(model, x, r, scale, o.N, g)) o.N.assign(size_t(n) * n, 0);
  return o;
}

// The trace of N^-1: the summed variances of parameters orthonormal in space, per squared pixel.
double variance(const Vec &N) {
  const int n = int(std::lround(std::sqrt(double(N.size()))));
  double t = 0;
  for (int k = 0; k < n; k++) {
    Vec e(n, 0), col;
    e[k] = 1;
    if (!solve(n, N, e, col)) return HUGE_VAL;
    t += col[k];
  }
  return t;
}

// ---- Scenes ----

// The camera at frame f of frames 1 .. n, at the scene's own scale.
using Shot = Cam (*)(int f, int n);

double along(int f, int n) { return double(f - 1) / (n - 1); }

Cam lateral(int f, int n) { return {{-6 + 12 * along(f, n), 1, 25}, {-3, 0, 0}, 50}; }
Cam forward(int f, int n) { return {{0.5, 1.5, 25 - 10 * along(f, n)}, {0, 0, 0}, 50}; }
Cam orbit(int f, int n) {
  const double th = -20 + 40 * along(f, n);
  return {{30 * std::sin(th * kPi / 180), 3, -5 + 30 * std::cos(th * kPi / 180)}, {-5, th, 0}, 50};
}
Cam handheld(int f, int n) {
  const double t = along(f, n);
  return {{-2 + 4 * t + 0.15 * std::sin(7.0 * f), 1 + 0.1 * std::cos(5.0 * f), 25 - t + 0.1 * std::sin(3.0 * f)},
          {-2 + 0.4 * std::sin(4.0 * f), -1.5 + 3 * t + 0.5 * std::cos(6.0 * f), 0.3 * std::sin(5.0 * f)},
          45};
}
// Turning on one spot: every frame sees from the same place.
const double kNodal[3] = {400, 120, 600};
Cam pan(int f, int n) {
  return {{kNodal[0], kNodal[1], kNodal[2]}, {-2 + 0.3 * std::sin(1.0 * f), -10 + 20 * along(f, n), 0.5}, 50};
}
// A baseline of 10, for points 5,000 away.
Cam far_lateral(int f, int n) { return {{-5 + 10 * along(f, n), 1, 25}, {0, 0, 0}, 50}; }

Vec scaled(const double *v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

Cam scaled(const Cam &k, double s) {
  Cam out = k;
  for (int i = 0; i < 3; i++) out.c[i] *= s;
  return out;
}

// 0.3 pixels of noise and more: twelve uniform draws, the same sequence at every scale.
struct Noise {
  uint32_t seed = 97531;
  double operator()(double sigma) {
    double sum = 0;
    for (int k = 0; k < 12; k++) {
      seed = seed * 1664525u + 1013904223u;
      sum += double(seed >> 8) / double(1 << 24);
    }
    return sigma * (sum - 6);
  }
};

// Whether the tracks fix what an item solves: known from the scene, or (kByVariance) judged by
// the summed variance of its variables at the optimum, in the solve's units (a pixel of error
// moves them by less than their sizes all together below 1): below 0.5 they are fixed, above 2
// free, and between the two a solve may go either way.
enum Fixes { kFixed, kFree, kBorderline, kByVariance };

Fixes by_variance(double variance) { return variance < 0.5 ? kFixed : variance > 2 ? kFree : kBorderline; }

// What became of the items of one case at one scale.
struct Tally {
  int optimum = 0, refused = 0, wrong = 0, refused_determined = 0;
};

// An item's outcome at each scale, for the comparison between units.
struct Outcome {
  bool written;
  double rms;  // of the written result, pixels
};

class Optimality : public solver_test::Scene {
 protected:
  void TearDown() override {
    for (const auto &t : tallies_)
      std::printf("%-34s %3d at the optimum, %3d refused, %d wrong, %d refused though determined\n", t.first.c_str(),
                  t.second.optimum, t.second.refused, t.second.wrong, t.second.refused_determined);
    // The same item at every scale: the same outcome, and written ones with the same pixel error.
    int changed = 0;
    double largest = 0;
    size_t scales = 0;
    for (const auto &item : outcomes_) {
      scales = std::max(scales, item.second.size());
      const Outcome &first = item.second.front();
      for (const Outcome &o : item.second) {
        if (o.written != first.written) {
          changed++;
          ADD_FAILURE() << item.first << ": the outcome depends on the unit";
        } else if (o.written) {
          const double d = std::fabs(o.rms - first.rms);
          largest = std::max(largest, d);
          EXPECT_LE(d, 1e-3 + 1e-3 * first.rms) << item.first << " at another unit";
        }
      }
    }
    if (!outcomes_.empty())
      std::printf(
          "%zu items at %zu scales: %d change outcome with the unit; written errors differ by %.2g pixels "
          "at most\n",
          outcomes_.size(), scales, changed, largest);
    Scene::TearDown();
  }

  // item: its name, then after a colon what a failure should say of it. A refusal must give a
  // reason that holds (reason_holds) and, unless the case starts far off, leave a frame the tracks
  // fix to nothing but a true reason.
  void count_item(const std::string &tally, const std::string &item, Fixes fixes, bool written, bool at_optimum,
                  double rms, bool reason_holds = true) {
    Tally &t = tallies_[tally];
    const bool determined = fixes != kFree;
    if (written && determined && at_optimum)
      t.optimum++;
    else if (written)
      t.wrong++;
    else if (fixes == kFixed)
      t.refused_determined++;
    else
      t.refused++;
    const std::string name = item.substr(0, item.find(':'));
    EXPECT_TRUE(written ? determined && at_optimum : (fixes != kFixed || far_starts_) && reason_holds)
        << name << (written ? " written" : " refused") << (determined ? "" : ", though undetermined")
        << item.substr(name.size());
    outcomes_[name].push_back({written, rms});
  }

  // What the tracks fix at o, by the summed variance of its variables in the solve's units (their
  // sizes; the variable own_size, when there is one, in its own value at o) times the error per
  // point there.
  static Fixes judged_at(const Optimum &o, Vec scales, int own_size, int points) {
    const size_t n = scales.size();
    // No optimum where the tracks have no value (a point behind the camera wherever the descent
    // could start): nothing to tell.
    if (o.N.size() != n * n) return kBorderline;
    if (own_size >= 0) scales[size_t(own_size)] = std::max(1.0, std::fabs(o.x[size_t(own_size)]));
    Vec N = o.N;
    for (size_t a = 0; a < n; a++)
      for (size_t b = 0; b < n; b++) N[a * n + b] *= scales[a] * scales[b];
    return by_variance(variance(N) * std::max(1.0, o.E / points));
  }

  // A camera or object frame of `points` points: the variables the solve keyed (empty when it
  // keyed nothing) against the optimum of model from the truth and from them, the better of the
  // two; kByVariance judges what the tracks fix there. A refusal's reason is judged from `end`,
  // where the solve left its variables: SOLVE_UNDETERMINED holds where the minimum a descent from
  // there comes to is one the tracks do not fix, SOLVE_NOT_CONVERGED where that descent lowers
  // the error by more than its rounding (the solve stopped short of a minimum),
  // SOLVE_STAYS_BEHIND where a point is behind the camera there and was at `start`, where the
  // frame started.
  void judge_frame(const std::string &tally, const std::string &item, Fixes fixes, int points, const Model &model,
                   const Vec &truth, const Vec &key, const Vec &scales, int own_size = -1, int outcome = SOLVE_DONE,
                   const Vec &end = Vec(), const Vec &start = Vec()) {
    const bool by_variance_too = fixes == kByVariance;
    Optimum best = least_squares(model, truth, scales, by_variance_too);
    const bool written = !key.empty();
    double rms = 0;
    bool at_optimum = false;
    if (written) {
      const Optimum other = least_squares(model, key, scales, by_variance_too);
      if (other.E < best.E) best = other;
      Vec r;
      const double E = model(key, r) ? squares(r) : HUGE_VAL;
      rms = std::sqrt(E / points);
      at_optimum = E <= 1.05 * best.E + points * kFloat;
    }
    if (by_variance_too) fixes = judged_at(best, scales, own_size, points);
    bool holds = written;
    char said[160] = "";
    if (!written && outcome == SOLVE_STAYS_BEHIND) {
      Vec r;
      holds = !end.empty() && !model(end, r) && !start.empty() && !model(start, r);
      std::snprintf(said, sizeof said, "; said \"%s\"", last_solve_reason());
    } else if (!written) {
      Vec r;
      const double E_end = !end.empty() && model(end, r) ? squares(r) : HUGE_VAL;
      const Optimum further = least_squares(model, end.empty() ? truth : end, scales, true);
      if (outcome == SOLVE_UNDETERMINED)
        holds = (fixes == kFree && !by_variance_too) || judged_at(further, scales, own_size, points) != kFixed;
      else if (outcome == SOLVE_NOT_CONVERGED)
        holds = E_end > further.E + points * kFloat;
      std::snprintf(said, sizeof said, "; said \"%s\", ended at %.4g pixels rms, a descent from there at %.4g",
                    last_solve_reason(), std::sqrt(E_end / points), std::sqrt(further.E / points));
    }
    if (!written) refusals_[item] = outcome;
    char detail[320];
    std::snprintf(detail, sizeof detail, ": %.4g pixels rms against the optimum's %.4g%s", rms,
                  std::sqrt(best.E / points), said);
    count_item(tally, item + detail, fixes, written, at_optimum, rms, holds);
  }

  // Solves frame f with solve_camera or solve_object, which key into path, and tells whether it
  // keyed it; *outcome is what the solve said. A refusal gives SOLVE_UNDETERMINED,
  // SOLVE_NOT_CONVERGED or SOLVE_STAYS_BEHIND as its reason (judge_frame tells whether it holds)
  // and leaves the keys as they were.
  static bool solve_frame(const std::string &item, float (*solve)(int, const solver_fade &, solve_run *), MP_path *path,
                          int f, int *outcome) {
    const int keys = MP_num_points(path);
    capture([&] { solve(f, kNoFade, nullptr); });
    *outcome = last_solve_outcome();
    const bool written = *outcome == SOLVE_DONE;
    if (!written) {
      EXPECT_TRUE(*outcome == SOLVE_UNDETERMINED || *outcome == SOLVE_NOT_CONVERGED ||
                  *outcome == SOLVE_STAYS_BEHIND)
          << item << ": " << last_solve_reason();
      EXPECT_EQ(MP_num_points(path), keys) << item;
    }
    return written;
  }

  // Keys the shot's points and tracks at `scale` into fresh track data with `start` (at the
  // scene's own scale) at frame 1, solves the frames in turn, each from the key before, and
  // judges each: a written key against the optimum of its frame's tracks from the truth and from
  // the key, a refusal by its reason, which is SOLVE_UNDETERMINED and never a frame the tracks
  // fix. Defined after the scenes.
  void solve_shot(const std::string &tally, const struct CameraShot &shot, const Cam &start, double scale,
                  Fixes fixes);
  // The same for the object through a camera keyed at every frame. Defined after the scenes.
  void solve_object_shot(const std::string &tally, const struct ObjectShot &shot, const Place &start, double scale,
                         Fixes fixes);
  // Each scene's shot, with each noise, solved from a start a little off its first frame (or
  // from the origin) at each scale.
  void solve_scenes(const std::vector<struct CameraScene> &scenes, const std::vector<double> &scales);

  static std::string label(const std::string &what, double s) {
    char text[160];
    std::snprintf(text, sizeof text, "%s x%g", what.c_str(), s);
    return text;
  }

  Cam key_of(int f) const {
    const int k = MP_get_key_index(camera_path, f);
    auto v = [&](const char *t) { return double(MP_value_read(camera_path, k, t)); };
    return {{v("cx"), v("cy"), v("cz")}, {v("rx"), v("ry"), v("rz")}, v("fov")};
  }

  void key_camera(int f, const Cam &k) {
    camera_key(
        f, {float(k.c[0]), float(k.c[1]), float(k.c[2]), float(k.r[0]), float(k.r[1]), float(k.r[2]), float(k.fov)});
  }

  std::map<std::string, Tally> tallies_;
  // Whether the case's starts are far off, so that a solve may stop short of the optimum of a
  // frame the tracks fix: refused as not converged, which judge_frame checks.
  bool far_starts_ = false;
  // The outcome of each refused item.
  std::map<std::string, int> refusals_;
  std::map<std::string, std::vector<Outcome>> outcomes_;
};

TEST_F(Optimality, TheProjectionHereIsTheTrackers) {
  const Cam cams[] = {lateral(3, 12), orbit(9, 12), handheld(5, 12), {{1, -2, 3}, {20, -30, 40}, 70}};
  const double X[3] = {1.5, -0.5, -4};
  for (const Cam &k : cams) {
    double mine[2];
    ASSERT_TRUE(pixel(k, X, mine));
    MX_matrix m;
    const float pos[3] = {float(k.c[0]), float(k.c[1]), float(k.c[2])};
    camera_matrix(&m, pos, float(k.r[0]), float(k.r[1]), float(k.r[2]), float(k.fov), 3, SOLVER_FAR);
    const float p[3] = {float(X[0]), float(X[1]), float(X[2])};
    float theirs[2];
    ASSERT_EQ(project_point(&m, p, theirs), 0);
    EXPECT_NEAR(mine[0], theirs[0], 1e-3);
    EXPECT_NEAR(mine[1], theirs[1], 1e-3);
  }
  const Place o = {{1, -2, 0.5}, {10, -20, 30}};
  MX_matrix om;
  object_matrix(&om, 1, -2, 0.5f, 10, -20, 30, 3, 0);
  const float p[3] = {float(X[0]), float(X[1]), float(X[2])};
  float theirs[3];
  double mine[3];
  MX_xform_point(p, &om, theirs);
  to_world(o, X, mine);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(mine[i], theirs[i], 1e-5);
}

// ---- Surveys ----

// A point to survey, at the scene's own scale.
struct Target {
  Vec truth;
  int constraint;  // UNCONSTRAINED, CONSTRAIN_LINE or CONSTRAIN_PLANE
  Vec a, b;        // p1 and p2 of the constraint: for a plane p2 is its normal
  bool determined;
};

Target free_point(const Vec &truth, bool determined = true) { return {truth, UNCONSTRAINED, {}, {}, determined}; }

struct SurveyScene {
  const char *name;
  Shot shot;
  int frames;
  std::vector<Target> targets;
};

// Points 20 to 40 away from the shots' cameras.
Vec cloud(int i) {
  const double a = i * 2.3999632;
  return {6 * std::sin(a), 4 * std::cos(a * 1.7), -5 + 9 * std::sin(a * 0.61)};
}

std::vector<Target> ordinary_targets() {
  std::vector<Target> v;
  for (int i = 0; i < 8; i++) v.push_back(free_point(cloud(i)));
  const Vec on_line = cloud(8), on_plane = cloud(9);
  v.push_back({on_line, CONSTRAIN_LINE, on_line, {on_line[0] + 1, on_line[1] + 0.3, on_line[2] - 0.2}, true});
  v.push_back({on_plane, CONSTRAIN_PLANE, {on_plane[0] + 1, on_plane[1] - 0.2, on_plane[2]}, {0.2, 1, 0.3}, true});
  return v;
}

// Along the ray from the nodal point at depth d, turned by i.
Vec from_nodal(double d, int i) {
  return {kNodal[0] + d * 0.2 * std::sin(1.0 * i), kNodal[1] + d * 0.15 * std::cos(1.0 * i), kNodal[2] - d};
}

std::vector<SurveyScene> survey_scenes() {
  std::vector<SurveyScene> scenes = {
      {"survey lateral", lateral, 12, ordinary_targets()},
      {"survey orbit", orbit, 12, ordinary_targets()},
      {"survey forward", forward, 12, ordinary_targets()},
      {"survey hand-held", handheld, 16, ordinary_targets()},
  };
  SurveyScene nodal = {"survey nodal pan", pan, 12, {}};
  for (int i = 0; i < 6; i++) nodal.targets.push_back(free_point(from_nodal(10 * std::pow(3.0, i), i), false));
  scenes.push_back(nodal);

  // The line through the nodal point and the plane through it along the ray are seen end and
  // edge on; a line across the rays and the ground plane are not. On the axis of a forward dolly
  // every frame sees a point, and the axis itself, end on.
  const Vec ray = from_nodal(60, 2), ground = {kNodal[0] - 5, kNodal[1] - 14, kNodal[2] - 80};
  const Vec side = {ray[1] - kNodal[1], -(ray[0] - kNodal[0]), 0};  // across the ray, level
  const Vec axis = {0.5, 1.5, -10};
  scenes.push_back({"survey held to a line or plane",
                    pan,
                    12,
                    {{ray, CONSTRAIN_LINE, {kNodal[0], kNodal[1], kNodal[2]}, ray, false},
                     {ray, CONSTRAIN_PLANE, {kNodal[0], kNodal[1], kNodal[2]}, side, false},
                     {ray, CONSTRAIN_LINE, ray, {ray[0] + 1, ray[1], ray[2] + 0.1}, true},
                     {ground, CONSTRAIN_PLANE, {0, ground[1], 0}, {0, 1, 0}, true}}});
  scenes.push_back({"survey held on a dolly's axis",
                    forward,
                    12,
                    {free_point(axis, false),
                     {axis, CONSTRAIN_LINE, {0.5, 1.5, 0}, {0.5, 1.5, -20}, false},
                     {axis, CONSTRAIN_LINE, axis, {1.5, 1.5, -10}, true}}});

  SurveyScene far = {"survey far points", far_lateral, 24, {}};
  for (int i = 0; i < 8; i++) {
    const double a = i * 2.3999632;
    far.targets.push_back(
        free_point({1500 * std::sin(a), 800 * std::cos(a * 1.7), 25 - 5000 + 300 * std::sin(a * 0.61)}));
  }
  scenes.push_back(far);
  return scenes;
}

// Where the constraint's parameters put a point, and the parameters of a point on it.
struct Held {
  int constraint;
  double p1[3] = {0, 0, 0}, t[2][3] = {{0, 0, 0}, {0, 0, 0}};  // orthonormal directions

  Held(int kind, const MP_path *p) : constraint(kind) {
    const double a[3] = {MP_constant_read(p, "p_x1"), MP_constant_read(p, "p_y1"), MP_constant_read(p, "p_z1")};
    double b[3] = {MP_constant_read(p, "p_x2"), MP_constant_read(p, "p_y2"), MP_constant_read(p, "p_z2")};
    for (int i = 0; i < 3; i++) p1[i] = a[i];
    if (kind == CONSTRAIN_LINE) {
      for (int i = 0; i < 3; i++) b[i] -= a[i];
      unit(b, t[0]);
    } else if (kind == CONSTRAIN_PLANE) {
      double n[3], e[3] = {1, 0, 0};
      unit(b, n);
      if (std::fabs(n[0]) > 0.8) e[0] = 0, e[1] = 1;
      double u[3] = {n[1] * e[2] - n[2] * e[1], n[2] * e[0] - n[0] * e[2], n[0] * e[1] - n[1] * e[0]};
      unit(u, t[0]);
      const double *s = t[0];
      double w[3] = {n[1] * s[2] - n[2] * s[1], n[2] * s[0] - n[0] * s[2], n[0] * s[1] - n[1] * s[0]};
      unit(w, t[1]);
    }
  }
  static void unit(const double *v, double *out) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; i++) out[i] = v[i] / l;
  }
  int count() const { return constraint == CONSTRAIN_LINE ? 1 : constraint == CONSTRAIN_PLANE ? 2 : 3; }
  void position(const Vec &x, double X[3]) const {
    for (int i = 0; i < 3; i++) {
      if (constraint == UNCONSTRAINED)
        X[i] = x[i];
      else
        X[i] = p1[i] + x[0] * t[0][i] + (constraint == CONSTRAIN_PLANE ? x[1] * t[1][i] : 0);
    }
  }
  Vec parameters(const double X[3]) const {
    if (constraint == UNCONSTRAINED) return {X[0], X[1], X[2]};
    Vec x;
    for (int k = 0; k < count(); k++) {
      double s = 0;
      for (int i = 0; i < 3; i++) s += (X[i] - p1[i]) * t[k][i];
      x.push_back(s);
    }
    return x;
  }
};

TEST_F(Optimality, SurveyedPointsAreAtTheOptimumOrRefused) {
  for (const SurveyScene &scene : survey_scenes()) {
    const int n = scene.frames;
    for (const double sigma : {0.3, 0.0}) {
      // The tracks are made once, at the scene's own scale, and serve every scale.
      Noise noise;
      std::vector<std::vector<float>> tracks;
      for (const Target &t : scene.targets) {
        std::vector<float> uv;
        for (int f = 1; f <= n; f++) {
          double s[2];
          ASSERT_TRUE(pixel(scene.shot(f, n), t.truth.data(), s)) << scene.name;
          uv.push_back(float(s[0] + noise(sigma)));
          uv.push_back(float(s[1] + noise(sigma)));
        }
        tracks.push_back(uv);
      }
      for (const double scale : kScales) {
        new_track_data();
        std::vector<Cam> cams;
        for (int f = 1; f <= n; f++) {
          key_camera(f, scaled(scene.shot(f, n), scale));
          cams.push_back(key_of(f));
        }
        for (size_t i = 0; i < scene.targets.size(); i++) {
          const Target &t = scene.targets[i];
          const std::string item = std::string(scene.name) + " " + std::to_string(i) + (sigma > 0 ? " noisy" : "");
          MP_path *p = add_point("s" + std::to_string(i), {0, 0, 0});
          for (int f = 1; f <= n; f++) track(p, f, tracks[i][2 * (f - 1)], tracks[i][2 * f - 1]);
          MP_constant_write(p, "constraint", float(t.constraint));
          const char *names[6] = {"p_x1", "p_y1", "p_z1", "p_x2", "p_y2", "p_z2"};
          for (int k = 0; k < 3 && !t.a.empty(); k++) {
            MP_constant_write(p, names[k], float(t.a[k] * scale));
            MP_constant_write(p, names[3 + k], float(t.b[k] * (t.constraint == CONSTRAIN_PLANE ? 1 : scale)));
          }
          MP_constant_write(p, "survey_min", 1);
          MP_constant_write(p, "survey_max", float(n));
          MP_constant_write(p, "survey_step", 1);
          current_point = p;
          int result = SURVEY_FAILED;
          const auto out = capture([&] { result = survey_point({1, n}); });
          const bool written = result == SURVEY_WRITTEN;

          const Held held(t.constraint, p);
          const Model model = [&](const Vec &x, Vec &r) {
            double X[3];
            held.position(x, X);
            r.clear();
            for (int f = 1; f <= n; f++) {
              double s[2];
              if (!pixel(cams[f - 1], X, s)) return false;
              r.push_back(s[0] - tracks[i][2 * (f - 1)]);
              r.push_back(s[1] - tracks[i][2 * f - 1]);
            }
            return true;
          };
          const Vec truth = scaled(t.truth.data(), scale);
          double depth = HUGE_VAL;
          for (const Cam &k : cams)
            depth = std::min(depth, std::sqrt(std::pow(truth[0] - k.c[0], 2) + std::pow(truth[1] - k.c[1], 2) +
                                              std::pow(truth[2] - k.c[2], 2)));
          const Vec scales(held.count(), depth);
          Optimum best = least_squares(model, held.parameters(truth.data()), scales, true);
          const double got[3] = {MP_constant_read(p, "x position"), MP_constant_read(p, "y position"),
                                 MP_constant_read(p, "z position")};
          bool at_optimum = false;
          double rms = 0;
          if (written) {
            const Optimum other = least_squares(model, held.parameters(got), scales, true);
            if (other.E < best.E) best = other;
            Vec r;
            const Model free_model = [&](const Vec &x, Vec &res) {
              res.clear();
              for (int f = 1; f <= n; f++) {
                double s[2];
                if (!pixel(cams[f - 1], x.data(), s)) return false;
                res.push_back(s[0] - tracks[i][2 * (f - 1)]);
                res.push_back(s[1] - tracks[i][2 * f - 1]);
              }
              return true;
            };
            const bool in_front = free_model({got[0], got[1], got[2]}, r);
            const double E = in_front ? squares(r) : HUGE_VAL;
            rms = std::sqrt(E / n);
            double X[3], d = 0;
            held.position(best.x, X);
            for (int k = 0; k < 3; k++) d += (got[k] - X[k]) * (got[k] - X[k]);
            const double spread = sigma * std::sqrt(variance(best.N));
            at_optimum =
                in_front && (std::sqrt(d) <= std::max(1e-3 * depth, 0.5 * spread) || E <= 1.05 * best.E + n * kFloat);
          } else {
            EXPECT_EQ(count_of(out.err, "\n"), 1) << item << ": " << out.err;
            const char *reason = t.constraint == CONSTRAIN_LINE    ? " cannot tell where on its line it is"
                                 : t.constraint == CONSTRAIN_PLANE ? " cannot tell where on its plane it is"
                                                                   : " cannot tell how far away it is";
            if (!t.determined) {
              EXPECT_EQ(out.err.rfind("ERROR: the survey of " + std::string(p->name) + reason, 0), 0u)
                  << item << ": " << out.err;
            }
          }
          char detail[160];
          std::snprintf(detail, sizeof detail, ": %.4g pixels rms against the optimum's %.4g", rms,
                        std::sqrt(best.E / n));
          count_item(label(scene.name, scale), item + detail, t.determined ? kFixed : kFree, written, at_optimum, rms);
        }
      }
    }
  }
}

// ---- Camera and object frames ----

// Twelve points filling a box, or eight in a line, at the scene's own scale.
std::vector<Vec> solve_points(bool in_a_line) {
  std::vector<Vec> v;
  if (in_a_line) {
    for (int k = 0; k < 8; k++) v.push_back({-5 + 10 * k / 7.0, -1 + 2 * k / 7.0, -2 + 3 * k / 7.0});
  } else {
    for (const auto &p : solver_test::scene_points(12)) v.push_back({p[0], p[1], p[2]});
  }
  return v;
}

// The camera solves' shots run over this many frames: a frame starts a few pixels from the
// last one's camera, as in a run, and a global search is left to the scene from the origin.
const int kShotFrames = 120;

// The tracks of a camera shot: points at the scene's own scale seen by the true camera of each
// frame, with noise, and a point tracked off its place when asked.
struct CameraShot {
  std::string name;
  std::vector<Vec> points;
  std::vector<Cam> truth;  // frame f at f - 1
  std::vector<float> uv;   // point i at frame f: 2 ((f - 1) count + i)
  int variables;           // 7, or 6 with the field of view known
  // The variables solved, bit k for cx, cy, cz, rx, ry, rz, fov in turn: the first `variables`
  // unless a scene holds others.
  unsigned solved = variables == 7 ? 0x7f : 0x3f;

  bool solves(int k) const { return (solved >> k & 1) != 0; }
};

CameraShot camera_shot(const std::string &name, const std::vector<Vec> &points, const std::vector<Cam> &truth,
                       int variables, double sigma, uint32_t seed = 97531, double mistracked = 0) {
  CameraShot shot = {name, points, truth, {}, variables};
  Noise noise;
  noise.seed = seed;
  for (const Cam &k : truth)
    for (const Vec &X : points) {
      double s[2] = {0, 0};
      EXPECT_TRUE(pixel(k, X.data(), s)) << name << ": a point behind the true camera";
      shot.uv.push_back(float(s[0] + noise(sigma) + (&X == &points[0] ? mistracked : 0)));
      shot.uv.push_back(float(s[1] + noise(sigma)));
    }
  return shot;
}

// The root mean square distance from the camera to the points: the size of its position.
double distance_to(const Cam &k, const std::vector<Vec> &points) {
  double sum = 0;
  for (const Vec &X : points)
    for (int a = 0; a < 3; a++) sum += (X[a] - k.c[a]) * (X[a] - k.c[a]);
  return std::sqrt(sum / double(points.size()));
}

void Optimality::solve_shot(const std::string &tally, const CameraShot &shot, const Cam &start, double scale,
                            Fixes fixes) {
  static const char *const kTracks[7] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};
  new_track_data();
  const int count = int(shot.points.size()), frames = int(shot.truth.size());
  std::vector<Vec> at;
  for (int i = 0; i < count; i++) {
    const Vec &X = shot.points[size_t(i)];
    MP_path *p = add_point("p" + std::to_string(i), {float(X[0] * scale), float(X[1] * scale), float(X[2] * scale)});
    at.push_back(
        {MP_constant_read(p, "x position"), MP_constant_read(p, "y position"), MP_constant_read(p, "z position")});
    for (int f = 1; f <= frames; f++) {
      const size_t k = size_t(2 * ((f - 1) * count + i));
      track(p, f, shot.uv[k], shot.uv[k + 1]);
    }
  }
  std::vector<int> vars;
  for (int k = 0; k < 7; k++) {
    MP_constant_write(camera_path, kTracks[k], shot.solves(k) ? 1 : 0);
    if (shot.solves(k)) vars.push_back(k);
  }
  key_camera(1, scaled(start, scale));
  // The variables as a pose of seven: the position, the angles, the field of view.
  auto pose = [](const Cam &k) { return Vec{k.c[0], k.c[1], k.c[2], k.r[0], k.r[1], k.r[2], k.fov}; };
  const Vec keyed = pose(key_of(1));
  for (int f = 1; f <= frames; f++) {
    const std::string item = shot.name + " frame " + std::to_string(f);
    // Where the frame starts: a held variable as the user keyed it, whatever came before.
    Vec from(7);
    for (int k = 0; k < 7; k++) {
      from[size_t(k)] = MP_eval(camera_path, float(f), kTracks[k]);
      if (!shot.solves(k)) {
        EXPECT_EQ(from[size_t(k)], keyed[size_t(k)]) << item << " starts from a changed " << kTracks[k];
      }
    }
    int outcome;
    const bool written = solve_frame(item, solve_camera, camera_path, f, &outcome);
    const solver_camera &c = camera_vars;
    const Cam end = {{c.cx, c.cy, c.cz}, {c.rx, c.ry, c.rz}, c.fov};
    const Cam truth = scaled(shot.truth[size_t(f - 1)], scale);
    const Cam from_cam = {{from[0], from[1], from[2]}, {from[3], from[4], from[5]}, from[6]};
    // The variables solved; the others where the frame started.
    const Model model = [&](const Vec &x, Vec &r) {
      Vec v = from;
      for (size_t k = 0; k < vars.size(); k++) v[size_t(vars[k])] = x[k];
      const Cam k = {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, v[6]};
      r.clear();
      for (int i = 0; i < count; i++) {
        double s[2];
        if (!pixel(k, at[size_t(i)].data(), s)) return false;
        const size_t j = size_t(2 * ((f - 1) * count + i));
        r.push_back(s[0] - shot.uv[j]);
        r.push_back(s[1] - shot.uv[j + 1]);
      }
      return true;
    };
    auto variables = [&](const Cam &k) {
      Vec x;
      for (int v : vars) x.push_back(pose(k)[size_t(v)]);
      return x;
    };
    // The sizes the solve measures its variables in: the position in the camera's distance from
    // the points, an angle in radians, the field of view in itself.
    const double depth = distance_to(truth, at);
    const Vec size = {depth, depth, depth, 180 / kPi, 180 / kPi, 180 / kPi, std::max(1.0, truth.fov)};
    Vec scales;
    for (int v : vars) scales.push_back(size[size_t(v)]);
    const int own_size = int(std::find(vars.begin(), vars.end(), 6) - vars.begin());
    Vec key;
    if (written) {
      const Vec k = pose(key_of(f));
      for (int v = 0; v < 7; v++)
        if (!shot.solves(v)) {
          EXPECT_EQ(k[size_t(v)], from[size_t(v)]) << item << " keyed a changed " << kTracks[v];
        }
      key = variables(key_of(f));
    }
    judge_frame(tally, item, fixes, count, model, variables(truth), key, scales,
                own_size < int(vars.size()) ? own_size : -1, outcome, variables(end), variables(from_cam));
  }
}

struct CameraScene {
  const char *name;
  Shot shot;
  int frames;  // solved in turn from frame 1 of the shot's kShotFrames
  bool in_a_line;
  int variables;         // 7, or 6 with the field of view known
  bool from_the_origin;  // frame 1 starts there, else a little off the truth
  bool determined;
  std::vector<double> noises;  // pixels
  double mistracked = 0;       // pixels added to the first point's tracks across the image
};

TEST_F(Optimality, CameraFramesAreAtTheOptimumOrRefused) {
  const std::vector<CameraScene> scenes = {
      {"camera lateral", lateral, 3, false, 7, false, true, {0.3, 0, 1}},
      {"camera lateral, fov known", lateral, 3, false, 6, false, true, {0.3}},
      {"camera orbit", orbit, 3, false, 7, false, true, {0.3}},
      {"camera orbit, fov known", orbit, 3, false, 6, false, true, {0.3}},
      {"camera hand-held", handheld, 3, false, 7, false, true, {0.3}},
      {"camera from the origin", lateral, 1, false, 7, true, true, {0.3}},
      {"camera, points in a line", lateral, 3, true, 7, false, false, {0.3}},
      {"camera, points in a line, fov known", orbit, 3, true, 6, false, false, {0.3}},
  };
  solve_scenes(scenes, {std::begin(kScales), std::end(kScales)});
}

// A mistracked point raises the error at the optimum, which is still the answer.
TEST_F(Optimality, AMistrackedPointLeavesTheFrameAtItsOptimum) {
  const std::vector<CameraScene> scenes = {
      {"camera lateral, a point mistracked", lateral, 2, false, 7, false, true, {0.3}, 40},
      {"camera orbit, a point mistracked", orbit, 2, false, 7, false, true, {0.3}, 120},
      {"camera hand-held, a point mistracked, fov known", handheld, 2, false, 6, false, true, {0.3}, 120},
  };
  solve_scenes(scenes, {1});
}

void Optimality::solve_scenes(const std::vector<CameraScene> &scenes, const std::vector<double> &scales) {
  for (const CameraScene &scene : scenes) {
    std::vector<Cam> truth;
    for (int f = 1; f <= scene.frames; f++) truth.push_back(scene.shot(f, kShotFrames));
    for (const double sigma : scene.noises) {
      const CameraShot shot =
          camera_shot(std::string(scene.name) + " noise " + std::to_string(sigma).substr(0, 3),
                      solve_points(scene.in_a_line), truth, scene.variables, sigma, 97531, scene.mistracked);
      Cam start = truth[0];
      const double off[7] = {0.1, -0.05, 0.1, 0.3, -0.3, 0.2, 0.5};
      for (int k = 0; k < 3; k++) {
        start.c[k] = scene.from_the_origin ? 0 : start.c[k] + off[k];
        start.r[k] = scene.from_the_origin ? 0 : start.r[k] + off[3 + k];
      }
      if (scene.variables == 7) start.fov = scene.from_the_origin ? 45 : start.fov + off[6];
      for (const double scale : scales)
        solve_shot(label(scene.name, scale), shot, start, scale, scene.determined ? kFixed : kFree);
    }
  }
}

// A uniform draw in [0, 1), the same sequence on every machine.
struct Uniform {
  uint32_t seed;
  double operator()() {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1 << 24);
  }
};

// The camera at c looking at the origin without roll (order Y X Z: turned about y, then x).
Cam looking_at_origin(const Vec &c, double fov) {
  const double ry = std::atan2(c[0], c[2]) * 180 / kPi;
  const double rx = -std::atan2(c[1], std::hypot(c[0], c[2])) * 180 / kPi;
  return {{c[0], c[1], c[2]}, {rx, ry, 0}, fov};
}

// A start off the truth by `away` in a random direction, by a degree either way about each axis
// and, with the field of view solved, by a degree of it.
Cam off_by(const Cam &truth, double away, int variables, Uniform &u) {
  Cam start = truth;
  double d[3], length = 0;
  for (double &v : d) {
    v = u() - 0.5;
    length += v * v;
  }
  for (int k = 0; k < 3; k++) {
    start.c[k] += away * d[k] / std::sqrt(length);
    start.r[k] += u() < 0.5 ? -1 : 1;
  }
  if (variables == 7) start.fov += 1;
  return start;
}

// Four points and seven variables leave one pair of equations to spare: starts a unit (a
// hundredth of the distance) and a degree off, where the global search runs, keep to the basin
// of the optimum. The points are drawn anywhere in a box half the camera's distance across, so
// that some sets fix the camera and some do not. In three of these twenty scenes the global
// search meets a start in another basin that its four steps bring nearer than the key is before
// its own.
TEST_F(Optimality, FourPointsAndSevenVariablesFromAStartOnePercentOff) {
  const int kFrames = 2;
  for (uint32_t scene = 15; scene <= 34; scene++) {
    Uniform u = {scene * 7919u};
    std::vector<Vec> points;
    for (int i = 0; i < 4; i++) points.push_back({50 * u() - 25, 50 * u() - 25, 50 * u() - 25});
    const double azimuth = 360 * u(), height = 20 * u() - 10;
    std::vector<Cam> truth;
    for (int f = 1; f <= kFrames; f++) {
      const double a = (azimuth + 0.5 * (f - 1)) * kPi / 180, e = height * kPi / 180;
      truth.push_back(
          looking_at_origin({100 * std::cos(e) * std::sin(a), 100 * std::sin(e), 100 * std::cos(e) * std::cos(a)}, 45));
    }
    const CameraShot shot = camera_shot("four points, scene " + std::to_string(scene), points, truth, 7, 0);
    solve_shot("four points, seven variables", shot, off_by(truth[0], 1, 7, u), 1, kByVariance);
  }
}

// Points a unit from the camera fix its position, points 10,000 away its angles; a start off by
// a hundredth of their mean distance leaves the near points far from their tracks (or behind the
// camera).
TEST_F(Optimality, MixedDepthsFromAStartOnePercentOff) {
  const int kFrames = 3;
  auto camera = [](int f) -> Cam {
    return {{0.1 + 0.01 * f, 0.05 - 0.005 * f, 0.2 + 0.01 * f}, {2 + 0.2 * f, -5 + 0.3 * f, 1 - 0.1 * f}, 50};
  };
  for (uint32_t scene = 1; scene <= 6; scene++) {
    Uniform u = {scene * 104729u};
    std::vector<Vec> points;
    for (int i = 0; i < 16; i++) {
      // Along a ray of the first frame's view, 0.8 to 1.5 away or 9,000 to 11,000.
      const double depth = i < 8 ? 0.8 + 0.7 * u() : 9000 + 2000 * u();
      double q[3] = {0.6 * (u() - 0.5), 0.45 * (u() - 0.5), -1};
      const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + 1);
      for (double &v : q) v *= depth / length;
      const Cam k = camera(1);
      turn('z', k.r[2], q);
      turn('x', k.r[0], q);
      turn('y', k.r[1], q);
      points.push_back({q[0] + k.c[0], q[1] + k.c[1], q[2] + k.c[2]});
    }
    std::vector<Cam> truth;
    for (int f = 1; f <= kFrames; f++) truth.push_back(camera(f));
    for (const int variables : {7, 6}) {
      const CameraShot shot =
          camera_shot("mixed depths, scene " + std::to_string(scene) + (variables == 6 ? ", fov known" : ""), points,
                      truth, variables, 0.5, scene);
      Uniform v = u;
      solve_shot(variables == 7 ? "mixed depths" : "mixed depths, fov known", shot, off_by(truth[0], 100, variables, v),
                 1, kByVariance);
    }
  }
}

// A plate turned upside down, its camera known but for the field of view: no lens makes the
// image, and the error keeps falling as the field of view opens towards 180 degrees, where the
// points close in on the centre, a camera the solve never reaches. It says so, with the error
// it stopped at, and keys nothing; the tracks fix the field of view all along, so it is not
// for want of points.
TEST_F(Optimality, AFrameWithoutAMinimumSaysItDidNotConverge) {
  const std::vector<Vec> points = solve_points(false);
  const Cam truth = lateral(1, kShotFrames);
  const int count = int(points.size());
  std::vector<double> uv;
  for (size_t i = 0; i < points.size(); i++) {
    MP_path *p = add_point("p" + std::to_string(i), {float(points[i][0]), float(points[i][1]), float(points[i][2])});
    double s[2];
    ASSERT_TRUE(pixel(truth, points[i].data(), s));
    uv.push_back(639 - s[0]);
    uv.push_back(479 - s[1]);
    track(p, 1, float(uv[2 * i]), float(uv[2 * i + 1]));
  }
  MP_constant_write(camera_path, "fov", 1);
  key_camera(1, truth);
  capture([&] { solve_camera(1, kNoFade); });
  EXPECT_EQ(last_solve_outcome(), SOLVE_NOT_CONVERGED) << last_solve_reason();
  EXPECT_EQ(MP_num_points(camera_path), 1);
  char reason[80];
  std::snprintf(reason, sizeof reason, "did not converge: %.3g px per point", std::sqrt(camera_error() / count));
  EXPECT_STREQ(last_solve_reason(), reason);
  EXPECT_STREQ(solve_outcome_reason(SOLVE_NOT_CONVERGED), "did not converge");

  // The error of the tracks as the field of view alone changes, at the optimum from the truth.
  const Model model = [&](const Vec &x, Vec &r) {
    Cam k = truth;
    k.fov = x[0];
    r.clear();
    for (int i = 0; i < count; i++) {
      double s[2];
      if (!(x[0] > 0 && x[0] < 180) || !pixel(k, points[size_t(i)].data(), s)) return false;
      r.push_back(s[0] - uv[size_t(2 * i)]);
      r.push_back(s[1] - uv[size_t(2 * i + 1)]);
    }
    return true;
  };
  double last = HUGE_VAL;
  for (const double fov : {truth.fov, 120.0, 170.0, 179.0, 179.9, 179.99}) {
    Vec r;
    ASSERT_TRUE(model({fov}, r));
    EXPECT_LT(squares(r), last) << "at " << fov << " degrees";
    last = squares(r);
    // The tracks fix the field of view: the error per point moves it by well under itself.
    Vec N, g;
    ASSERT_TRUE(normal_equations(model, {fov}, r, {fov}, N, g));
    EXPECT_EQ(by_variance(variance(N) / (fov * fov) * std::max(1.0, last / count)), kFixed) << "at " << fov;
  }
}

// The object moving and turning in front of a camera that is already solved.
Place object_truth(int f) { return {{0.5 * f - 2, 1 - 0.2 * f, -3 + 0.3 * f}, {10 + 3.0 * f, -20 + 5.0 * f, 4.0 * f}}; }
const Cam kObjectCamera = {{2, 3, 20}, {-6, 5, 1}, 40};

// The tracks of an object shot: its points at the scene's own scale seen through the object's
// true place of each frame, with noise.
struct ObjectShot {
  std::string name;
  std::vector<Vec> points;
  int frames;
  std::vector<float> uv;  // point i at frame f: 2 ((f - 1) count + i)
  Cam camera;
  std::vector<Place> truth;  // frame f at f - 1
  double depth;              // the camera's distance from the object, at the scene's own scale
  // The variables solved, bit k for tx, ty, tz, rx, ry, rz in turn.
  unsigned solved = 0x3f;

  bool solves(int k) const { return (solved >> k & 1) != 0; }
};

// The object's points seen through `camera` (kObjectCamera, 20 away) at `place` of each frame
// (object_truth).
ObjectShot object_shot(const std::string &name, const std::vector<Vec> &points, int frames, double sigma,
                       uint32_t seed = 97531, const Cam &camera = kObjectCamera,
                       const std::function<Place(int)> &place = object_truth, double depth = 20) {
  ObjectShot shot = {name, points, frames, {}, camera, {}, depth};
  Noise noise;
  noise.seed = seed;
  for (int f = 1; f <= frames; f++) {
    shot.truth.push_back(place(f));
    for (const Vec &X : points) {
      double w[3], s[2] = {0, 0};
      to_world(shot.truth.back(), X.data(), w);
      EXPECT_TRUE(pixel(camera, w, s)) << name << ": a point behind the camera";
      shot.uv.push_back(float(s[0] + noise(sigma)));
      shot.uv.push_back(float(s[1] + noise(sigma)));
    }
  }
  return shot;
}

void Optimality::solve_object_shot(const std::string &tally, const ObjectShot &shot, const Place &start, double scale,
                                   Fixes fixes) {
  static const char *const kTracks[6] = {"tx", "ty", "tz", "rx", "ry", "rz"};
  new_track_data();
  std::vector<int> vars;
  for (int k = 0; k < 6; k++) {
    MP_constant_write(object_path, kTracks[k], shot.solves(k) ? 1 : 0);
    if (shot.solves(k)) vars.push_back(k);
  }
  const int count = int(shot.points.size()), frames = shot.frames;
  std::vector<Vec> at;
  for (int i = 0; i < count; i++) {
    const Vec &X = shot.points[size_t(i)];
    MP_path *p = add_point("o" + std::to_string(i), {float(X[0] * scale), float(X[1] * scale), float(X[2] * scale)}, 1);
    at.push_back(
        {MP_constant_read(p, "x position"), MP_constant_read(p, "y position"), MP_constant_read(p, "z position")});
    for (int f = 1; f <= frames; f++) {
      const size_t k = size_t(2 * ((f - 1) * count + i));
      track(p, f, shot.uv[k], shot.uv[k + 1]);
    }
  }
  for (int f = 1; f <= frames; f++) key_camera(f, scaled(shot.camera, scale));
  object_key(1, {float(start.t[0] * scale), float(start.t[1] * scale), float(start.t[2] * scale), float(start.r[0]),
                 float(start.r[1]), float(start.r[2])});
  auto pose = [](const solver_test::ObjectPose &k) { return Vec{k.tx, k.ty, k.tz, k.rx, k.ry, k.rz}; };
  const Vec keyed = pose(object_at(1));
  const Cam seen_by = key_of(1);
  for (int f = 1; f <= frames; f++) {
    const std::string item = shot.name + " frame " + std::to_string(f);
    // Where the frame starts: a held variable as the user keyed it, whatever came before.
    Vec from(6);
    for (int k = 0; k < 6; k++) {
      from[size_t(k)] = MP_eval(object_path, float(f), kTracks[k]);
      if (!shot.solves(k)) {
        EXPECT_EQ(from[size_t(k)], keyed[size_t(k)]) << item << " starts from a changed " << kTracks[k];
      }
    }
    int outcome;
    const bool written = solve_frame(item, solve_object, object_path, f, &outcome);
    const solver_object &o = object_vars;
    const Vec ended = {o.tx, o.ty, o.tz, param_to_angle(o.qx), param_to_angle(o.qy), param_to_angle(o.qz)};
    // The variables solved; the others where the frame started.
    const Model model = [&](const Vec &x, Vec &r) {
      Vec v = from;
      for (size_t k = 0; k < vars.size(); k++) v[size_t(vars[k])] = x[k];
      const Place o = {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
      r.clear();
      for (int i = 0; i < count; i++) {
        double w[3], s[2];
        to_world(o, at[size_t(i)].data(), w);
        if (!pixel(seen_by, w, s)) return false;
        const size_t j = size_t(2 * ((f - 1) * count + i));
        r.push_back(s[0] - shot.uv[j]);
        r.push_back(s[1] - shot.uv[j + 1]);
      }
      return true;
    };
    auto variables = [&](const Vec &all) {
      Vec x;
      for (int v : vars) x.push_back(all[size_t(v)]);
      return x;
    };
    const Place t = shot.truth[size_t(f - 1)];
    const double depth = shot.depth * scale;
    const Vec size = {depth, depth, depth, 180 / kPi, 180 / kPi, 180 / kPi};
    Vec key;
    if (written) {
      const Vec k = pose(object_at(f));
      for (int v = 0; v < 6; v++) {
        if (!shot.solves(v)) {
          EXPECT_EQ(k[size_t(v)], from[size_t(v)]) << item << " keyed a changed " << kTracks[v];
        }
      }
      key = variables(k);
    }
    judge_frame(tally, item, fixes, count, model,
                variables({t.t[0] * scale, t.t[1] * scale, t.t[2] * scale, t.r[0], t.r[1], t.r[2]}), key,
                variables(size), -1, outcome, variables(ended), variables(from));
  }
}

TEST_F(Optimality, ObjectFramesAreAtTheOptimumOrRefused) {
  const struct {
    const char *name;
    bool in_a_line;
  } scenes[] = {{"object", false}, {"object, points in a line", true}};
  for (const auto &scene : scenes) {
    std::vector<Vec> points;
    if (scene.in_a_line) {
      for (int k = 0; k < 6; k++) points.push_back({-1 + 0.4 * k, -0.5 + 0.2 * k, 1 - 0.3 * k});
    } else {
      const double corner[12][3] = {{-1, -1, -1}, {1, -1, -1},      {-1, 1, -1},       {1, 1, -1},
                                    {-1, -1, 1},  {1, -1, 1},       {-1, 1, 1},        {1, 1, 1},
                                    {0, 0, 0},    {0.5, -0.3, 0.2}, {-0.6, 0.4, -0.5}, {0.2, 0.7, 0.6}};
      for (const auto &c : corner) points.push_back({c[0], c[1], c[2]});
    }
    Place start = object_truth(1);
    const double off[6] = {0.1, -0.05, 0.1, 1, -1, 0.5};
    for (int k = 0; k < 3; k++) start.t[k] += off[k], start.r[k] += off[3 + k];
    for (const double sigma : {0.3, 0.0}) {
      const ObjectShot shot = object_shot(std::string(scene.name) + (sigma > 0 ? " noisy" : ""), points, 3, sigma);
      for (const double scale : kScales)
        solve_object_shot(label(scene.name, scale), shot, start, scale, scene.in_a_line ? kFree : kFixed);
    }
  }
}

// Points near a line from a to b: each `count` drawn along it and off it by up to `spread` of its
// length in each axis.
std::vector<Vec> nearly_in_a_line(const double a[3], const double b[3], int count, double spread, Uniform &u) {
  const double length = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                  (b[2] - a[2]) * (b[2] - a[2]));
  std::vector<Vec> points;
  for (int i = 0; i < count; i++) {
    const double s = u();
    Vec p(3);
    for (int k = 0; k < 3; k++) p[size_t(k)] = a[k] + s * (b[k] - a[k]) + spread * length * (2 * u() - 1);
    points.push_back(p);
  }
  return points;
}

// Scene `scene` of the camera's points nearly in a line (below) over `frames` frames, and its
// start.
CameraShot camera_nearly_in_a_line(uint32_t scene, int frames, Cam *start) {
  Uniform u = {scene * 2654435761u};
  const int count = scene % 3 == 0 ? 8 : 5 + int(scene % 2);
  const double spread = count == 8 ? 0.005 : 0.01;
  const double a[3] = {-5, -1, -2}, b[3] = {5, 1, 1};
  const std::vector<Vec> points = nearly_in_a_line(a, b, count, spread, u);
  const int variables = scene % 2 ? 7 : 6;
  std::vector<Cam> truth;
  for (int f = 1; f <= frames; f++) truth.push_back(scene % 4 < 2 ? lateral(f, kShotFrames) : orbit(f, kShotFrames));
  *start = truth[0];
  double d[3], length = 0;
  for (double &v : d) {
    v = u() - 0.5;
    length += v * v;
  }
  for (int k = 0; k < 3; k++) {
    start->c[k] += 2 * d[k] / std::sqrt(length);
    start->r[k] += u() < 0.5 ? -2 : 2;
  }
  if (variables == 7) start->fov += 2;
  return camera_shot("nearly in a line, scene " + std::to_string(scene), points, truth, variables, 0.5, scene);
}

// Points nearly in a line (eight within 0.5 % of its length, or five or six within 1 %) tracked
// with 0.5 pixels of noise, from a start 2 units (the object: a tenth of a unit, its own size
// being 2) and 2 degrees off. Some sets fix the camera or the object and some all but leave it
// free to turn about the line, in a valley so flat that the finish may creep along it to the end
// of its passes: such a frame is refused for what it is, the points not fixing the variables,
// where the descent comes to rest, and never as one the points fix. Two camera frames' valleys
// fall on as the camera backs away and narrows its view (one for thousands of passes, one with
// no floor in sight): no minimum is reached, and they did not converge.
TEST_F(Optimality, NearlyCollinearPointsAreRefusedForWhatTheyLeaveFree) {
  for (uint32_t scene = 1; scene <= 40; scene++) {
    Cam start;
    const CameraShot shot = camera_nearly_in_a_line(scene, 2, &start);
    solve_shot("camera, points nearly in a line", shot, start, 1, kByVariance);
  }
  std::vector<std::string> not_converged;
  for (const auto &r : refusals_)
    if (r.second == SOLVE_NOT_CONVERGED) not_converged.push_back(r.first);
  EXPECT_EQ(not_converged,
            std::vector<std::string>({"nearly in a line, scene 15 frame 1", "nearly in a line, scene 19 frame 1"}));
  for (uint32_t scene = 1; scene <= 20; scene++) {
    Uniform u = {scene * 40503u};
    const int count = scene % 3 == 0 ? 8 : 5 + int(scene % 2);
    const double a[3] = {-1, -0.5, 1}, b[3] = {1, 0.5, -0.5};
    const std::vector<Vec> points = nearly_in_a_line(a, b, count, count == 8 ? 0.005 : 0.01, u);
    const ObjectShot shot = object_shot("object nearly in a line, scene " + std::to_string(scene), points, 2, 0.5, scene);
    Place start = object_truth(1);
    for (int k = 0; k < 3; k++) {
      start.t[k] += u() < 0.5 ? -0.06 : 0.06;
      start.r[k] += u() < 0.5 ? -2 : 2;
    }
    solve_object_shot("object, points nearly in a line", shot, start, 1, kByVariance);
  }
}

// Four more scenes of the camera's points nearly in a line, frame 1: the finish runs out of its
// passes while the error still falls, and its further passes come to a minimum where the points
// fix every variable. That is the frame's answer, keyed as any other.
TEST_F(Optimality, AMinimumTheFurtherPassesComeToIsKeyed) {
  for (const uint32_t scene : {57u, 244u, 252u, 307u}) {
    Cam start;
    const CameraShot shot = camera_nearly_in_a_line(scene, 1, &start);
    solve_shot("camera, a minimum the further passes found", shot, start, 1, kByVariance);
    EXPECT_EQ(last_solve_outcome(), SOLVE_DONE) << shot.name << ": " << last_solve_reason();
  }
  EXPECT_EQ(tallies_["camera, a minimum the further passes found"].optimum, 4);
}

// Points nearly in a line (five to ten within 1 % of its length) tracked with 1 to 3 pixels of
// noise, from a start 20 to 60 degrees off about each axis and up to 0.3 units (a seventh of
// the object's size) away: the optimum of each of the first four frames here fixes every
// variable (its summed variance 0.25 to 0.5 of the limit), but the finish's passes run out 1.6
// to 14 times its error away, where an error that large makes the variables look loose; its
// further passes come to the optimum, and the frame is keyed there. It must never be said that
// the points do not fix them. In three more scenes, whose optimum the points may leave loose,
// the finish turns the object towards 540 degrees, the end of the angles a float parameter
// holds: they stop short, and say so with the error where they stopped (the judge finds a point
// behind the camera there otherwise).
TEST_F(Optimality, ObjectsNearlyInALineFromAFarStartComeToTheOptimumOrSayTheyDidNot) {
  far_starts_ = true;
  const uint32_t scenes[] = {102, 106, 139, 450, 199, 341, 412};
  for (size_t i = 0; i < 7; i++) {
    const uint32_t scene = scenes[i];
    Uniform u = {scene * 7776901u};
    const int count = 5 + int(scene % 6);
    const double a[3] = {-1, -0.5, 1}, b[3] = {1, 0.5, -0.5};
    const std::vector<Vec> points = nearly_in_a_line(a, b, count, 0.01 * u(), u);
    const double sigma = 1 + 2 * u();
    const ObjectShot shot =
        object_shot("object nearly in a line from far off, scene " + std::to_string(scene), points, 1, sigma, scene);
    Place start = object_truth(1);
    for (int k = 0; k < 3; k++) {
      start.t[k] += 0.6 * (u() - 0.5);
      start.r[k] += (u() < 0.5 ? -1 : 1) * (20 + 40 * u());
    }
    solve_object_shot("object nearly in a line, from far off", shot, start, 1, kByVariance);
    EXPECT_EQ(last_solve_outcome(), i < 4 ? SOLVE_DONE : SOLVE_NOT_CONVERGED)
        << shot.name << ": " << last_solve_reason();
  }
  // Keyed at the optimum, by the judge.
  EXPECT_EQ(tallies_["object nearly in a line, from far off"].optimum, 4);
}

// ---- Held variables, starts far off, the edge of the field of view ----

// A camera's variables held: bit k for cx, cy, cz, rx, ry, rz, fov in turn.
const unsigned kRotations = 0x38, kPosition = 0x07, kLens = 0x40;

// Turning on one spot, from a start 20 to 60 degrees off about each axis, over three frames:
// twelve points 10 to 60 away inside the first frame's view (or five to ten of them nearly in a
// line across it), a field of view of 50 to 110 degrees, a pixel of noise. Only the rotations
// are solved (and the field of view with `lens`): the key puts the camera where it is.
CameraShot nodal_pan(uint32_t scene, bool in_a_line, bool lens, Cam *start) {
  Uniform u = {scene * 104729u + 5u};
  std::vector<Cam> truth;
  const double fov = 50 + 60 * u();
  for (int f = 1; f <= 3; f++) {
    truth.push_back(pan(f, kShotFrames));
    truth.back().fov = fov;
  }
  const double across = std::tan(fov * kPi / 360);
  const double a[2] = {2 * u() - 1, 2 * u() - 1}, b[2] = {2 * u() - 1, 2 * u() - 1};
  const int count = in_a_line ? 5 + int(6 * u()) : 12;
  std::vector<Vec> points;
  for (int i = 0; i < count; i++) {
    const double depth = 10 + 50 * u(), t = u();
    double q[3] = {2 * u() - 1, 2 * u() - 1, -1};
    if (in_a_line)
      for (int k = 0; k < 2; k++) q[k] = a[k] + t * (b[k] - a[k]) + 0.02 * (u() - 0.5);
    q[0] *= 0.8 * across * depth;
    q[1] *= 0.6 * across * depth;
    q[2] *= depth;
    const Cam &k = truth[0];
    turn('z', k.r[2], q);
    turn('x', k.r[0], q);
    turn('y', k.r[1], q);
    points.push_back({q[0] + k.c[0], q[1] + k.c[1], q[2] + k.c[2]});
  }
  CameraShot shot = camera_shot("nodal pan " + std::string(in_a_line ? "in a line, " : "") + "scene " +
                                    std::to_string(scene),
                                points, truth, 6, 1.0, scene + 11);
  shot.solved = kRotations | (lens ? kLens : 0);
  *start = truth[0];
  for (int k = 0; k < 3; k++) start->r[k] += (u() < 0.5 ? -1 : 1) * (20 + 40 * u());
  return shot;
}

// Twelve points of an object `half` from its centre to each face: its box's corners, its centre
// and three more inside.
std::vector<Vec> object_box(double half) {
  const double at[12][3] = {{-1, -1, -1}, {1, -1, -1},      {-1, 1, -1},       {1, 1, -1},
                            {-1, -1, 1},  {1, -1, 1},       {-1, 1, 1},        {1, 1, 1},
                            {0, 0, 0},    {0.5, -0.3, 0.2}, {-0.6, 0.4, -0.5}, {0.2, 0.7, 0.6}};
  std::vector<Vec> points;
  for (const auto &c : at) points.push_back({half * c[0], half * c[1], half * c[2]});
  return points;
}

// An object a unit or so in front of the camera, turning and sliding, with a start turned 20 to
// 60 degrees off about each axis and slid by up to 0.3 sideways: its nearest points may fall
// behind the start's camera (its farthest is 1.04 from its centre), never behind the true one.
// Its depth is known: tz is held.
ObjectShot object_at_arms_length(uint32_t scene, Place *start) {
  Uniform u = {scene * 7776901u + 3u};
  const Cam camera = {{0, 0, 20}, {0, 0, 0}, 60};
  const std::vector<Vec> points = object_box(0.6);
  double depth = 0.9 + 0.5 * u();
  auto place = [&depth](int f) -> Place {
    return {{0.1 * f - 0.2, 0.05 * f, 20 - depth + 0.05 * f}, {10 + 3.0 * f, -20 + 5.0 * f, 4.0 * f}};
  };
  // At least a tenth in front of the true camera.
  for (int f = 1; f <= 3; f++)
    for (const Vec &X : points) {
      double w[3];
      to_world(place(f), X.data(), w);
      depth += std::max(0.0, w[2] - 19.9);
    }
  ObjectShot shot = object_shot("object at arm's length, scene " + std::to_string(scene), points, 3, 0.5, scene + 1,
                                camera, place, depth);
  shot.solved = 0x3f & ~4u;
  *start = place(1);
  for (int k = 0; k < 3; k++) start->r[k] += (u() < 0.5 ? -1 : 1) * (20 + 40 * u());
  for (int k = 0; k < 2; k++) start->t[k] += 0.3 * (2 * u() - 1);
  return shot;
}

// The box of twelve points seen by a camera 25 behind them looking along +z, from a start
// turned 20 to 60 degrees off about each axis with, when the lens is solved, a field of view of
// 2 to 22 degrees: every point in front, some thousands of pixels off the image.
CameraShot looking_back(uint32_t scene, Cam *start) {
  Uniform u = {scene * 48271u + 9u};
  const bool lens = u() < 0.5;
  const Cam truth = {{2, 1, -25}, {-3, 180, 0}, 50};
  *start = truth;
  for (int k = 0; k < 3; k++) start->r[k] += (u() < 0.5 ? -1 : 1) * (20 + 40 * u());
  if (lens) start->fov = 2 + 20 * u();
  return camera_shot("looking back, scene " + std::to_string(scene), solve_points(false), {truth}, lens ? 7 : 6, 0.0,
                     scene);
}

// The object's twelve points seen by a camera 20 behind them looking along +z, from a start
// turned 20 to 60 degrees off about each axis and slid 80 to 780 sideways and up to 15 along
// the view: every point in front, near the camera's plane.
ObjectShot object_looking_back(uint32_t scene, Place *start) {
  Uniform u = {scene * 69621u + 1u};
  const Cam camera = {{1, 0.5, -20}, {-3, 180, 0}, 40};
  const std::vector<Vec> points = object_box(1);
  const Place truth = {{0.5, -0.3, 1}, {10, -20, 30}};
  *start = truth;
  for (int k = 0; k < 3; k++) start->r[k] += (u() < 0.5 ? -1 : 1) * (20 + 40 * u());
  const double side = 80 + 700 * u();
  start->t[0] += (u() < 0.5 ? -1 : 1) * side;
  start->t[2] += 15 * u();
  return object_shot("object looking back, scene " + std::to_string(scene), points, 1, 0.0, scene, camera,
                     [truth](int) { return truth; }, 21);
}

// `count` points drawn in a box w x h x d about the origin.
std::vector<Vec> in_a_box(Uniform &u, int count, double w, double h, double d) {
  std::vector<Vec> v;
  for (int i = 0; i < count; i++) v.push_back({w * (u() - 0.5), h * (u() - 0.5), d * (u() - 0.5)});
  return v;
}

// Six to eleven points in a box of 10 x 8 and up to 6 deep, filling half the view or more of a
// camera whose field of view is 5 to 120 degrees, with 0.3 to 3.3 pixels of noise; the key is
// a hundredth of the distance and a degree off, and its field of view anywhere from 5 to 150.
CameraShot a_lens_far_off(uint32_t scene, Cam *start) {
  Uniform u = {scene * 7919u + 17u};
  const double fov = 5 + 115 * u(), key_fov = 5 + 145 * u(), sigma = 0.3 + 3 * u();
  const int count = 6 + int(6 * u());
  const double dist = 20 / std::tan(fov * kPi / 360) * (0.5 + u());
  const double deep = 6 * u();
  const std::vector<Vec> points = in_a_box(u, count, 10, 8, deep);
  const Cam truth = looking_at_origin({dist * 0.2 * (u() - 0.5), dist * 0.2 * (u() - 0.5), dist}, fov);
  *start = truth;
  for (int k = 0; k < 3; k++) {
    start->c[k] += 0.01 * dist * (2 * u() - 1);
    start->r[k] += 2 * u() - 1;
  }
  start->fov = key_fov;
  return camera_shot("a lens far off, scene " + std::to_string(scene), points, {truth}, 7, sigma, scene + 3);
}

// A variable the user holds (its flag off) is never changed by the solve, in a key or in where
// the next frame starts; the judge checks both for every frame. A nodal pan with only its
// rotations solved, from starts 20 to 60 degrees off where points may be behind the camera: the
// turn alone brings them in front and to the optimum, or the frame is refused as behind, with
// the camera where the user put it. A dolly whose angles and field of view are known. An object
// at arm's length whose depth is known, some of its points behind the start's camera. An object
// whose rotations are known.
TEST_F(Optimality, AHeldVariableStaysAsTheUserKeyedIt) {
  far_starts_ = true;
  for (uint32_t scene = 0; scene < 24; scene++) {
    Cam start;
    const CameraShot shot = nodal_pan(scene, false, false, &start);
    solve_shot("nodal pan, the rotations solved", shot, start, 1, kByVariance);
  }
  for (const auto &r : refusals_) EXPECT_EQ(r.second, SOLVE_STAYS_BEHIND) << r.first;
  EXPECT_GT(tallies_["nodal pan, the rotations solved"].refused_determined, 0);

  // Angles that their bounded parameter does not give back to the last bit.
  std::vector<Cam> dolly;
  for (int f = 1; f <= 3; f++) {
    Cam k = lateral(f, kShotFrames);
    k.r[0] = -1.7;
    k.r[1] = 1.7;
    k.r[2] = 0.4;
    dolly.push_back(k);
  }
  CameraShot shot = camera_shot("dolly, the position solved", solve_points(false), dolly, 6, 0.3);
  shot.solved = kPosition;
  Cam start = dolly[0];
  start.c[0] += 0.5;
  start.c[2] -= 0.4;
  solve_shot("dolly, the position solved", shot, start, 1, kFixed);

  for (uint32_t scene = 72; scene < 96; scene++) {
    Place from;
    const ObjectShot object = object_at_arms_length(scene, &from);
    solve_object_shot("object at arm's length, tz held", object, from, 1, kByVariance);
  }
  ObjectShot object = object_shot("object, the translation solved", solve_points(false), 3, 0.3);
  object.solved = 0x07;
  Place from = object_truth(1);
  from.t[0] += 0.2;
  from.t[2] -= 0.3;
  solve_object_shot("object, the translation solved", object, from, 1, kFixed);
}

// A start whose points are all in front of the camera but some thousands of pixels off the
// image makes an error sum as large as a point behind would (above 9e9 in float): nothing is
// behind, and the frame is solved as any other, to the optimum. A camera behind the points looking
// back at them, and an object beside the camera's plane.
TEST_F(Optimality, AFarOffStartWithEveryPointInFrontIsSolved) {
  far_starts_ = true;
  for (const uint32_t scene : {47u, 65u, 68u, 89u, 110u, 193u, 202u, 215u, 273u, 328u, 336u, 349u, 365u, 373u, 394u}) {
    Cam start;
    const CameraShot shot = looking_back(scene, &start);
    double sum = 0;
    for (size_t i = 0; i < shot.points.size(); i++) {
      double s[2];
      ASSERT_TRUE(pixel(start, shot.points[i].data(), s)) << shot.name;
      sum += std::pow(s[0] - shot.uv[2 * i], 2) + std::pow(s[1] - shot.uv[2 * i + 1], 2);
    }
    EXPECT_GE(sum, 9e9) << shot.name;
    solve_shot("looking back from far off", shot, start, 1, kByVariance);
    EXPECT_EQ(last_solve_outcome(), SOLVE_DONE) << shot.name << ": " << last_solve_reason();
  }
  for (const uint32_t scene : {110u, 184u, 219u, 254u, 293u, 328u, 363u, 367u}) {
    Place start;
    const ObjectShot shot = object_looking_back(scene, &start);
    double sum = 0;
    for (size_t i = 0; i < shot.points.size(); i++) {
      double w[3], s[2];
      to_world(start, shot.points[i].data(), w);
      ASSERT_TRUE(pixel(shot.camera, w, s)) << shot.name;
      sum += std::pow(s[0] - shot.uv[2 * i], 2) + std::pow(s[1] - shot.uv[2 * i + 1], 2);
    }
    EXPECT_GE(sum, 9e9) << shot.name;
    solve_object_shot("object looking back from far off", shot, start, 1, kByVariance);
    EXPECT_EQ(last_solve_outcome(), SOLVE_DONE) << shot.name << ": " << last_solve_reason();
  }
  EXPECT_EQ(tallies_["looking back from far off"].optimum, 15);
  EXPECT_EQ(tallies_["object looking back from far off"].optimum, 8);
}

// Nodal pans of points nearly in a line, the rotations and the field of view solved from starts
// 20 to 60 degrees off: the field of view opens towards 180 degrees, where every point closes in
// on the centre, and each frame ends within a derivative's step of that edge (179.9999 degrees),
// where no step is left, or its steps promise nothing a key could show. None comes to a minimum
// there, and each says it did not converge, alike: none is keyed, none said to leave a variable
// free.
TEST_F(Optimality, FramesAtTheEdgeOfTheFieldOfViewAllDidNotConverge) {
  far_starts_ = true;
  for (const uint32_t scene : {152u, 337u, 1475u, 2515u, 2720u, 2733u}) {
    Cam start;
    const CameraShot shot = nodal_pan(scene, true, true, &start);
    solve_shot("nodal pan in a line, the lens solved", shot, start, 1, kByVariance);
    for (int f = 1; f <= 3; f++) {
      const std::string item = shot.name + " frame " + std::to_string(f);
      EXPECT_EQ(refusals_.count(item) ? refusals_[item] : SOLVE_DONE, SOLVE_NOT_CONVERGED) << item;
    }
  }
}

// A key whose field of view is far from the one its points give: the finish takes it there,
// and judges what the points fix of it in the value it ended at, not the one it started from.
TEST_F(Optimality, TheFieldOfViewIsJudgedWhereTheSolveEndedIt) {
  for (const uint32_t scene : {1523u, 1887u}) {
    Cam start;
    const CameraShot shot = a_lens_far_off(scene, &start);
    solve_shot("a lens far off", shot, start, 1, kByVariance);
    EXPECT_EQ(last_solve_outcome(), SOLVE_DONE) << shot.name << ": " << last_solve_reason();
  }
  EXPECT_EQ(tallies_["a lens far off"].optimum, 2);
}

}  // namespace
