// The camera solver and the projection the 3D parts share.
#include "brannow_camera.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "brannow_lens.h"
#include "brannow_points.h"
#include "brannow_solver_internal.h"
#include "brannow_state.h"

solver_observation observations[MAX_OBSERVATIONS];
int observation_count = 0;
solver_camera camera_vars = {};
void (*camera_solved_hook)(void) = nullptr;

using namespace solver_detail;

namespace {

int solve_outcome = SOLVE_DONE;
std::string solve_reason;

// The seven camera variables in the order the solve varies them, with the difference step
// of the angle parameters and the field of view. The position's step is a thousandth of the
// camera's distance from the points, so that it means the same in any unit.
const int kCameraVariables = 7;
const float kAngleStep = 0.01f;
const float kPositionStep = 1e-3f;
const char *const kFlagNames[kCameraVariables] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};

float difference_step(int k, float distance) { return k < 3 ? kPositionStep * distance : kAngleStep; }

float *variable(int k) {
  solver_camera &c = camera_vars;
  float *const v[kCameraVariables] = {&c.cx, &c.cy, &c.cz, &c.px, &c.py, &c.pz, &c.fov};
  return v[k];
}

struct Matrix {
  MX_matrix m;
};

// The camera matrix of camera_vars as the camera solve sees it: angles from the parameters.
void solve_matrix(MX_matrix *m) {
  const solver_camera &c = camera_vars;
  const float pos[3] = {c.cx, c.cy, c.cz};
  camera_matrix(m, pos, param_to_angle(c.px), param_to_angle(c.py), param_to_angle(c.pz), c.fov, c.order,
                SOLVER_FAR);
}

int residual_through(const MX_matrix *m, int i, float *du, float *dv) { return residual(m, nullptr, i, du, dv); }

// r and J (row k: the derivatives of every residual entry by variable vars[k]) at
// camera_vars. The main loop prints "ref" for a failed base residual and falls back to a
// backward difference; the global search does neither. The matrices of the stepped
// variables are the same for every observation, so they are built once.
void build_system(const std::vector<int> &vars, bool main_loop, std::vector<float> &J, std::vector<float> &r) {
  const int n = int(vars.size()), m = 2 * observation_count;
  std::fill(J.begin(), J.end(), 0.0f);
  Matrix base;
  solve_matrix(&base.m);
  const float position[3] = {camera_vars.cx, camera_vars.cy, camera_vars.cz};
  const float distance = float(observation_distance(position, nullptr));
  std::vector<Matrix> forward(n), backward(n);
  std::vector<float> factor(n);
  for (int k = 0; k < n; k++) {
    float *v = variable(vars[k]);
    // At least a step float can tell from the value.
    const float saved = *v, h = std::max(difference_step(vars[k], distance), 1e-6f * std::fabs(saved));
    *v = saved + h;
    solve_matrix(&forward[k].m);
    factor[k] = 1.0f / (*v - saved);  // the step float could take
    if (main_loop) {
      *v = saved - h;
      solve_matrix(&backward[k].m);
    }
    *v = saved;
  }
  for (int i = 0; i < observation_count; i++) {
    float du0, dv0;
    if (residual_through(&base.m, i, &du0, &dv0) < 0 && main_loop) std::printf("ref\n");
    r[2 * i] = du0;
    r[2 * i + 1] = dv0;
    for (int k = 0; k < n; k++) {
      const float s = factor[k];
      float du1, dv1;
      float *row = &J[size_t(k) * m];
      if (residual_through(&forward[k].m, i, &du1, &dv1) == 0) {
        row[2 * i] = (du1 - du0) * s;
        row[2 * i + 1] = (dv1 - dv0) * s;
      } else if (main_loop && residual_through(&backward[k].m, i, &du1, &dv1) == 0) {
        row[2 * i] = -(du1 - du0) * s;
        row[2 * i + 1] = -(dv1 - dv0) * s;
      }
    }
  }
}

// d = (J J^T)^-1 J r, the Gauss-Newton step to subtract.
void solve_step(int n, int m, const std::vector<float> &J, const std::vector<float> &r, std::vector<float> &d) {
  if (n == 0 || m == 0) return;
  std::vector<float> P(size_t(m) * n);
  MXN_pseudo_inverse(n, m, J.data(), P.data());
  MXN_multiply(1, m, r.data(), m, n, P.data(), d.data());
}

struct Candidate {
  float v[kCameraVariables];
  float rx, ry, rz;
};

Candidate current_candidate() {
  Candidate c;
  for (int k = 0; k < kCameraVariables; k++) c.v[k] = *variable(k);
  c.rx = camera_vars.rx;
  c.ry = camera_vars.ry;
  c.rz = camera_vars.rz;
  return c;
}

void use_candidate(const Candidate &c) {
  for (int k = 0; k < kCameraVariables; k++) *variable(k) = c.v[k];
  camera_vars.rx = c.rx;
  camera_vars.ry = c.ry;
  camera_vars.rz = c.rz;
}

// A field of view of 180 degrees or more turns the image over (and one of 0 or less is none):
// such a camera may match tracks that no camera could make, and no step of a solve takes it
// there.
bool has_a_lens(const solver_camera &c) { return c.fov > 0 && c.fov < 180; }

// The error sum of camera_vars, counting the points behind the camera.
float error_counting(int *behind) {
  MX_matrix m;
  solve_matrix(&m);
  return error_sum(&m, nullptr, false, behind);
}

int points_behind() {
  int behind;
  error_counting(&behind);
  return behind;
}

// The angles of the solved rotations from their parameters; a held angle keeps the key's value.
void angles_of(const std::vector<int> &vars) {
  solver_camera &c = camera_vars;
  float *const angle[3] = {&c.rx, &c.ry, &c.rz};
  for (int v : vars)
    if (v >= 3 && v < 6) *angle[v - 3] = param_to_angle(*variable(v));
}

// Four damped Gauss-Newton steps over all seven variables from camera_vars (0.1, 0.2, 0.5 and
// 1.0 of the step), stopping when the error sum rises; returns the error sum they end at.
float refine_briefly(std::vector<float> &J, std::vector<float> &r, std::vector<float> &d) {
  static const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6};
  const int m = 2 * observation_count;
  float prev = 1e11f;
  for (int k = 0; k < 4; k++) {
    const float e = camera_error();
    if (e > prev) break;
    prev = e;
    build_system(all, false, J, r);
    solve_step(kCameraVariables, m, J, r, d);
    const float f = float(k * k + 1) / 10.0f;
    for (int v = 0; v < kCameraVariables; v++) *variable(v) -= d[v] * f;
  }
  return camera_error();
}

// 300 starts looking at the centre of the points from three fields of view and a grid of
// directions, each refined by four damped Gauss-Newton steps. They are judged against the
// start refined in the same way: a start a little off the optimum is still some way from it
// before its steps, and a start in another basin can come nearer in four steps than the start
// is before them, only to settle far from the answer. True when one of them did better than
// the start; camera_vars is then the best of them, otherwise the start again.
bool global_search() {
  const int count = observation_count;
  float lo[3] = {1e38f, 1e38f, 1e38f}, hi[3] = {-1e38f, -1e38f, -1e38f};
  for (int i = 0; i < count; i++) {
    const float p[3] = {observations[i].x, observations[i].y, observations[i].z};
    for (int a = 0; a < 3; a++) {
      if (p[a] < lo[a]) lo[a] = p[a];
      if (p[a] > hi[a]) hi[a] = p[a];
    }
  }
  float centre[3], diag[3];
  for (int a = 0; a < 3; a++) {
    centre[a] = (lo[a] + hi[a]) / 2.0f;
    diag[a] = hi[a] - lo[a];
  }
  const float R = float(std::sqrt(double(diag[0]) * diag[0] + double(diag[1]) * diag[1] + double(diag[2]) * diag[2]) /
                        1.5);

  const int m = 2 * count;
  std::vector<float> J(size_t(kCameraVariables) * m), r(m), d(kCameraVariables);
  const Candidate start = current_candidate();
  const float refined = refine_briefly(J, r, d);
  float best = has_a_lens(camera_vars) ? refined : HUGE_VALF;
  Candidate best_candidate = start;
  bool found = false;
  solver_camera &c = camera_vars;
  for (float fov = 20; fov <= 90; fov += 30) {
    const float dist = float(R / std::tan(fov / 114.59156));
    for (float rx = -80; rx <= 80; rx += 40) {
      for (float rz = -80; rz <= 80; rz += 40) {
        for (float ry = -80; ry < 80; ry += 40) {
          c.fov = fov;
          c.cx = float(centre[0] + dist * std::cos(rx / 57.29578) * std::sin(ry / 57.29578));
          c.cy = float(centre[1] - dist * std::sin(rx / 57.29578));
          c.cz = float(centre[2] + dist * std::cos(rx / 57.29578) * std::cos(ry / 57.29578));
          c.px = angle_to_param(rx);
          c.py = angle_to_param(ry);
          c.pz = angle_to_param(rz);
          const float e = refine_briefly(J, r, d);
          if (e < best && has_a_lens(c)) {
            best = e;
            c.rx = param_to_angle(c.px);
            c.ry = param_to_angle(c.py);
            c.rz = param_to_angle(c.pz);
            best_candidate = current_candidate();
            found = true;
          }
        }
      }
    }
  }
  use_candidate(found ? best_candidate : start);
  return found;
}

// The position that puts the points where they are tracked, with c's angles and field of view
// held: at that camera each point's pixel times its depth is a numerator of its projection, two
// equations linear in the position. They are solved in least squares three times, each point's
// pair divided by its depth from the position before (the key's at first), so that the pairs
// come to weigh as pixels do and near points are not drowned by far ones. A key whose angles are
// about right but whose position is off by more than the nearest points' distance starts all
// but those points' tracks in the right place. False when the points do not fix a position or
// the one they give leaves a point behind the camera.
bool position_from_points(solver_camera *c) {
  const double origin[3] = {0, 0, 0};
  Matrix4d M;
  camera_matrix_d(&M, origin, c->rx, c->ry, c->rz, c->fov, c->order);
  const PixelMap pixels = pixel_map(full_frame_info);
  double a[2], b[2];
  for (int k = 0; k < 2; k++) pixel_line(pixels, k, &a[k], &b[k]);
  const std::vector<double> weight = residual_weights(observations, observation_count);
  auto depth = [&M](const double *X, const double *C) {
    double q = M.m[3][3];
    for (int k = 0; k < 3; k++) q += (X[k] - C[k]) * M.m[k][3];
    return q;
  };
  double C[3] = {c->cx, c->cy, c->cz};
  for (int round = 0; round < 3; round++) {
    double A[9] = {}, y[3] = {};
    for (int i = 0; i < observation_count; i++) {
      const solver_observation &o = observations[i];
      const double X[3] = {o.x, o.y, o.z}, seen[2] = {o.u, o.v};
      const double s = weight[size_t(i)] / std::max(std::fabs(depth(X, C)), 1e-300);
      for (int axis = 0; axis < 2; axis++) {
        double row[4];
        for (int k = 0; k < 4; k++) row[k] = s * (a[axis] * M.m[k][axis] + (b[axis] - seen[axis]) * M.m[k][3]);
        const double rhs = row[0] * X[0] + row[1] * X[1] + row[2] * X[2] + row[3];
        for (int j = 0; j < 3; j++) {
          for (int k = 0; k < 3; k++) A[j * 3 + k] += row[j] * row[k];
          y[j] += row[j] * rhs;
        }
      }
    }
    if (!solve_linear(3, A, y, C)) return false;
  }
  for (int i = 0; i < observation_count; i++) {
    const double X[3] = {observations[i].x, observations[i].y, observations[i].z};
    if (!(depth(X, C) > 0)) return false;
  }
  c->cx = float(C[0]);
  c->cy = float(C[1]);
  c->cz = float(C[2]);
  return true;
}

// The passes' camera taken to the least-squares optimum of the error sum in double, over the
// variables solved: positions, angles in degrees and the field of view, in at most `passes`
// passes. Tells whether it ended at a minimum and whether the points fix those variables there;
// the camera is left where it ended either way.
Refinement finish(const std::vector<int> &vars, int passes = kFinishPasses) {
  solver_camera &c = camera_vars;
  double all[kCameraVariables] = {c.cx, c.cy, c.cz, param_to_angle(c.px), param_to_angle(c.py), param_to_angle(c.pz),
                                  c.fov};
  const float position[3] = {c.cx, c.cy, c.cz};
  const double distance = observation_distance(position, nullptr);
  PoseProblem p = {observations, observation_count, pixel_map(full_frame_info), {}, vars, nullptr};
  // The field of view is measured in itself: its steps in the value it starts from, what the
  // points fix in the value it ends at.
  for (int k = 0; k < kCameraVariables; k++)
    p.scale.push_back(k < 3 ? distance : k < 6 ? kDegreesPerRadian : std::max(1.0, double(c.fov)));
  p.own_size = 6;
  const int order = c.order;
  p.matrix_of = [order](const double *v, Matrix4d *m) {
    // The angles go back into float parameters, which hold none that rounds to 540 degrees
    // (angle_to_param is infinite there).
    for (int k = 3; k < 6; k++)
      if (!(std::fabs(float(v[k])) < 540)) return false;
    if (!(v[6] > 0 && v[6] < 180)) return false;
    camera_matrix_d(m, v, v[3], v[4], v[5], v[6], order);
    return true;
  };
  bool moved;
  const Refinement result = finish_pose(p, all, &moved, passes);
  // Only what was solved is written back: a held angle keeps the key's value, which its
  // parameter need not give back to the last bit.
  float *const angle[3] = {&c.rx, &c.ry, &c.rz};
  if (moved)
    for (int v : vars) {
      if (v >= 3 && v < 6) {
        *angle[v - 3] = float(all[v]);
        *variable(v) = angle_to_param(*angle[v - 3]);
      } else {
        *variable(v) = float(all[v]);
      }
    }
  return result;
}

// Where a solve from one start ended: the camera, its error sum, and whether it ended with a
// point behind the camera, at a minimum the finish confirmed, and with the points fixing the
// variables solved; free: the finish found them leaving one free at its minimum (left_free);
// out_of_passes: the finish ran out of passes still lowering the error.
struct Ending {
  solver_camera camera;
  float E;
  float rank;  // E, or a camera without a lens after all others
  bool behind, at_minimum, fixed, free, out_of_passes;
};

// The Gauss-Newton passes with their line search from camera_vars, then the finish.
Ending complete(const std::vector<int> &vars, std::vector<float> &J, std::vector<float> &r, std::vector<float> &d) {
  solver_camera &c = camera_vars;
  const int n = int(vars.size()), m = 2 * observation_count, count = observation_count;
  c.px = angle_to_param(c.rx);
  c.py = angle_to_param(c.ry);
  c.pz = angle_to_param(c.rz);
  for (int pass = 0; pass < kMaxPasses; pass++) {
    const float before = camera_error();
    float best = before;
    build_system(vars, true, J, r);
    solve_step(n, m, J, r, d);
    float p0[kCameraVariables];
    for (int k = 0; k < kCameraVariables; k++) p0[k] = *variable(k);
    const int S = count > 0 && best / count > 1000.0f ? 10 : 20;
    int s_best = 0;
    for (int s = 1; s <= S; s++) {
      const float f = float(s * s) / 400.0f;
      for (int k = 0; k < n; k++) *variable(vars[k]) = p0[vars[k]] - f * d[k];
      if (!has_a_lens(c)) continue;
      const float e = camera_error();
      if (e < best) {
        best = e;
        s_best = s;
      }
    }
    const float f = float(s_best * s_best) / 400.0f;
    for (int k = 0; k < n; k++) *variable(vars[k]) = s_best ? p0[vars[k]] - f * d[k] : p0[vars[k]];
    // A gain within the float error sum's own rounding is no reason for another pass.
    if (s_best == 0 || !float_sum_fell(before, best, m)) break;
  }
  angles_of(vars);

  Ending end = {};
  end.behind = points_behind() > 0;
  // Nothing to solve is solved where it stands.
  end.at_minimum = end.fixed = n == 0;
  if (n > 0 && !end.behind) {
    const Refinement f = finish(vars);
    end.at_minimum = f.at_minimum;
    end.fixed = f.fixed;
    end.free = left_free(f);
    end.out_of_passes = f.out_of_passes;
  }
  end.E = camera_error();
  end.rank = has_a_lens(c) ? end.E : HUGE_VALF;
  end.camera = c;
  return end;
}

}  // namespace

float param_to_angle(float p) { return 540.0f * p / (std::fabs(p) + 1.0f); }

float angle_to_param(float a) {
  float q = a / 540.0f;
  return q < 0 ? q / (q + 1.0f) : q / (1.0f - q);
}

void rotate_ordered(MX_matrix *m, float rx, float ry, float rz, int order) {
  static const char *const kCalls[6] = {"xyz", "xzy", "yxz", "yzx", "zxy", "zyx"};
  if (order < MX_ORDER_XYZ || order > MX_ORDER_ZYX) return;
  const float angle[3] = {rx, ry, rz};
  for (const char *axis = kCalls[order - 1]; *axis; axis++) MX_rotate_deg(m, *axis, angle[*axis - 'x']);
}

int settle_rotation_orders(const char *file) {
  std::string changed;
  int count = 0;
  for (MP_path *path : {camera_path, object_path}) {
    if (!path || MP_get_constant_index(path, "order") < 0) continue;
    const int order = MP_constant_read_int(path, "order");
    if (order >= MX_ORDER_XYZ && order <= MX_ORDER_ZYX) continue;
    changed += std::string(count++ ? " and " : "") + path->name + " rotation order " + std::to_string(order);
    MP_constant_write(path, "order", MX_ORDER_YXZ);
  }
  if (count)
    std::fprintf(stderr, "brannow WARNING: %s: %s %s not 1 to 6; using 3 (Y X Z)\n", file ? file : "(null)",
                 changed.c_str(), count > 1 ? "are" : "is");
  return count;
}

void camera_matrix(MX_matrix *m, const float position[3], float rx, float ry, float rz, float fov, int order,
                   float far) {
  MX_identity(m);
  MX_perspective(m, fov, 1.0f, 1.0f, far);
  MX_view_deg(m, position, rx, ry, rz, order);
}

int project_point(const MX_matrix *m, const float p[3], float out[2]) {
  float q[4];
  MX_xform_point4(p, m, q);
  if (!(q[3] > 0.0f)) return -1;
  float w[2];
  MX_scale2(1.0f / q[3], q, w);
  ANI_window_to_viewport(&full_frame_info, w, out);
  return 0;
}

namespace {

// fade_factor, asking the point's walk.
float fade_along(point_validity *walk, int frame, int fade) {
  const int64_t F = fade < 0 ? 0 : fade;
  const int64_t lo = frame_info ? frame_info->minframe : INT_MIN;
  const int64_t hi = frame_info ? frame_info->maxframe : INT_MAX;
  // The scans walk the frames next to this one while the point stays valid; a range end
  // counts as valid all the way to the edge of the window.
  int64_t l = int64_t(frame) - 1;
  while (l >= frame - F) {
    if (l <= lo) {
      l = frame - F;
      break;
    }
    if (!point_valid_next(walk, int(l))) {
      l++;
      break;
    }
    l--;
  }
  int64_t h = int64_t(frame) + 1;
  while (h <= frame + F) {
    if (h >= hi) {
      h = frame + F;
      break;
    }
    if (!point_valid_next(walk, int(h))) {
      h--;
      break;
    }
    h++;
  }
  const float q = float(frame - l + 1) * float(h - frame + 1) / (float(F + 1) * float(F + 1));
  return q * q;
}

}  // namespace

float fade_factor(const MP_path *point, int frame, int fade) {
  point_validity walk;
  point_validity_start(&walk, point);
  return fade_along(&walk, frame, fade);
}

int gather_observations(int frame, int object_points, float k2, const solver_fade &fade, point_walks *walks) {
  observation_count = 0;
  int taking_part = 0;
  for (MP_path *p = track_head ? track_head->paths : nullptr; p; p = p->next) {
    if (!is_point_path(p)) continue;
    point_validity fresh;
    point_validity *walk = walks ? walks->walk_of(p) : &fresh;
    if (!walks) point_validity_start(&fresh, p);
    if (!point_valid_next(walk, frame)) continue;
    if ((MP_constant_read_int(p, "object") != 0) != (object_points != 0)) continue;
    // A point without a position, in the image or in space (a key or constant that is not a
    // number), tells the solve nothing: it is left out as an invalid one is.
    float u, v;
    undistort_point(k2, MP_eval(p, float(frame), "x"), MP_eval(p, float(frame), "y"), &u, &v);
    const float x = MP_constant_read(p, "x position"), y = MP_constant_read(p, "y position"),
                z = MP_constant_read(p, "z position");
    if (!std::isfinite(u) || !std::isfinite(v) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
      continue;
    taking_part++;
    if (observation_count == MAX_OBSERVATIONS) continue;
    solver_observation &o = observations[observation_count++];
    o.name = p->name;
    o.path = p;
    o.u = u;
    o.v = v;
    o.x = x;
    o.y = y;
    o.z = z;
    o.weight = MP_constant_read(p, "weight");
    if (fade.fade_toggle) o.weight *= fade_along(walk, frame, fade.fade);
  }
  if (taking_part > MAX_OBSERVATIONS)
    std::fprintf(stderr, "Warning: %d points take part at frame %d, only the first %d are used\n", taking_part,
                 frame, MAX_OBSERVATIONS);
  return observation_count;
}

float camera_error(void) {
  MX_matrix m;
  solve_matrix(&m);
  return error_sum(&m, nullptr, false);
}

int camera_residual(int i, float *du, float *dv) {
  MX_matrix m;
  solve_matrix(&m);
  return residual_through(&m, i, du, dv);
}

void camera_values_at(float frame, solver_camera *c) {
  c->cx = MP_eval(camera_path, frame, "cx");
  c->cy = MP_eval(camera_path, frame, "cy");
  c->cz = MP_eval(camera_path, frame, "cz");
  c->rx = MP_eval(camera_path, frame, "rx");
  c->ry = MP_eval(camera_path, frame, "ry");
  c->rz = MP_eval(camera_path, frame, "rz");
  c->fov = MP_eval(camera_path, frame, "fov");
  c->order = MP_constant_read_int(camera_path, "order");
}

namespace solver_detail {

float error_sum(const MX_matrix *camera, const MX_matrix *object, bool name_behind, int *behind) {
  float E = 0.0f;
  if (behind) *behind = 0;
  for (int i = 0; i < observation_count; i++) {
    const solver_observation &o = observations[i];
    float p[3] = {o.x, o.y, o.z}, s[2];
    if (object) MX_xform_point(p, object, p);
    if (project_point(camera, p, s) < 0) {
      if (name_behind) std::printf("point %s\n", o.name);
      if (behind) ++*behind;
      E += kBehindCost;
      continue;
    }
    const float dx = s[0] - o.u, dy = s[1] - o.v;
    E += o.weight * (dx * dx + dy * dy);
  }
  return E;
}

int residual(const MX_matrix *camera, const MX_matrix *object, int i, float *du, float *dv) {
  const solver_observation &o = observations[i];
  float p[3] = {o.x, o.y, o.z}, s[2];
  if (object) MX_xform_point(p, object, p);
  if (project_point(camera, p, s) < 0) {
    std::printf("point %s\n", o.name);
    *du = *dv = kFailedResidual;
    return -1;
  }
  *du = o.weight * (o.u - s[0]);
  *dv = o.weight * (o.v - s[1]);
  return 0;
}

bool left_free(const Refinement &end) { return end.at_minimum && !end.fixed; }

int refusal(bool behind, bool free) {
  return behind ? SOLVE_STAYS_BEHIND : free ? SOLVE_UNDETERMINED : SOLVE_NOT_CONVERGED;
}

void set_solve_outcome(int outcome, float per_point, const std::string &why) {
  solve_outcome = outcome;
  solve_reason = solve_outcome_reason(outcome);
  if (outcome != SOLVE_NOT_CONVERGED) return;
  if (!why.empty()) {
    solve_reason += ": " + why;
  } else if (std::isfinite(per_point)) {
    char number[32];
    std::snprintf(number, sizeof number, ": %.3g px per point", double(per_point));
    solve_reason += number;
  }
}

std::string key_fault(const char *whose, const char *const *names, const float *values, int count, int fov) {
  for (int k = 0; k < count; k++)
    if (!std::isfinite(values[k]))
      return std::string("the ") + whose + "'s " + names[k] +
             (std::isnan(values[k]) ? " is not a number" : " is infinite");
  if (fov >= 0 && !(values[fov] > 0 && values[fov] < 180)) {
    char text[96];
    std::snprintf(text, sizeof text, "the %s's field of view is %g degrees, not between 0 and 180", whose,
                  double(values[fov]));
    return text;
  }
  return "";
}

double observation_extent(const float from[3]) {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < observation_count; i++) {
    const double p[3] = {observations[i].x, observations[i].y, observations[i].z};
    for (int a = 0; a < 3; a++) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  double diagonal = 0;
  for (int a = 0; a < 3 && observation_count > 0; a++) diagonal += (hi[a] - lo[a]) * (hi[a] - lo[a]);
  if (diagonal > 0 && std::isfinite(diagonal)) return std::sqrt(diagonal);
  const double away = observation_distance(from, nullptr);
  return away > 0 && std::isfinite(away) ? away : 1.0;
}

std::vector<double> residual_weights(const solver_observation *observations, int count) {
  std::vector<double> w;
  double sum = 0;
  for (int i = 0; i < count; i++) {
    w.push_back(std::max(0.0, double(observations[i].weight)));
    sum += w.back();
  }
  // Without any weight nothing is fixed: the residuals stay 0.
  const double mean = sum > 0 ? sum / count : 1.0;
  for (double &v : w) v = std::sqrt(v / mean);
  return w;
}

double observation_distance(const float from[3], const MX_matrix *object) {
  double sum = 0;
  for (int i = 0; i < observation_count; i++) {
    float p[3] = {observations[i].x, observations[i].y, observations[i].z};
    if (object) MX_xform_point(p, object, p);
    for (int a = 0; a < 3; a++) sum += (double(p[a]) - from[a]) * (double(p[a]) - from[a]);
  }
  return observation_count > 0 ? std::sqrt(sum / observation_count) : 0.0;
}

void too_few_points(int n, int count, solve_run *run) {
  if (!run || !run->told_too_few_points)
    std::fprintf(stderr, "ERROR: \a\aNeed at least %d points for %d variables, only have %d\n", (n + 1) / 2, n,
                 count);
  if (run) run->told_too_few_points = true;
  set_solve_outcome(SOLVE_TOO_FEW_POINTS);
}

bool clear_the_start(float (*error)(int *behind), float *var, float step, float *E) {
  const int kMaxMoves = 21;
  int behind;
  *E = error(&behind);
  for (int moves = 0; behind > 0; moves++) {
    std::printf("%10.5f\n", *E);
    if (!var) return true;
    if (moves == kMaxMoves) return false;
    *var += step;
    *E = error(&behind);
  }
  return true;
}

}  // namespace solver_detail

int last_solve_outcome(void) { return solve_outcome; }

const char *last_solve_reason(void) { return solve_reason.c_str(); }

const char *solve_outcome_reason(int outcome) {
  switch (outcome) {
    case SOLVE_NO_CAMERA_KEY:
      return "no camera key";
    case SOLVE_STAYS_BEHIND:
      return "points stay behind the camera";
    case SOLVE_TOO_FEW_POINTS:
      return "too few points for the variables solved";
    case SOLVE_UNDETERMINED:
      return "the points do not fix the variables solved";
    case SOLVE_NOT_CONVERGED:
      return "did not converge";
    default:
      return "";
  }
}

float solve_camera(int frame, const solver_fade &fade, solve_run *run) {
  if (!camera_path || MP_num_points(camera_path) == 0) {
    std::fprintf(stderr, "ERROR: no camera key to start from; set the camera at a frame first\n");
    set_solve_outcome(SOLVE_NO_CAMERA_KEY);
    return 0.0f;
  }
  solver_camera &c = camera_vars;
  camera_values_at(float(frame), &c);
  c.px = angle_to_param(c.rx);
  c.py = angle_to_param(c.ry);
  c.pz = angle_to_param(c.rz);
  std::vector<int> vars;
  bool solved[kCameraVariables];
  for (int k = 0; k < kCameraVariables; k++) {
    solved[k] = MP_constant_read_int(camera_path, kFlagNames[k]) != 0;
    if (solved[k]) vars.push_back(k);
  }
  const float k2 = MP_constant_read(camera_path, "k2");
  // A key that is not a number anywhere gives no camera to start from, nor any step.
  const float key_values[kCameraVariables] = {c.cx, c.cy, c.cz, c.rx, c.ry, c.rz, c.fov};
  const std::string no_number = key_fault("camera key", kFlagNames, key_values, kCameraVariables);
  if (!no_number.empty()) {
    set_solve_outcome(SOLVE_NOT_CONVERGED, 0, no_number);
    return 0.0f;
  }

  gather_observations(frame, 0, k2, fade, run ? &run->walks : nullptr);
  const int count = observation_count;

  // Points behind the start move the camera back by the size of the scene they make, when its
  // z is solved.
  const float start[3] = {c.cx, c.cy, c.cz};
  float E;
  if (!clear_the_start(error_counting, solved[2] ? &c.cz : nullptr, float(observation_extent(start)), &E)) {
    set_solve_outcome(SOLVE_STAYS_BEHIND);
    return 0.0f;
  }

  const int n = int(vars.size()), m = 2 * count;
  if (m < n) {
    too_few_points(n, count, run);
    return E;
  }
  std::vector<float> J(size_t(n) * m), r(m), d(n);

  // A key far from what its points say (more than 10 pixels a point) is one start among others:
  // the global search's best (all seven variables solved), and the key's angles and field of
  // view at the position the points give them. Each is solved to its end and the least error
  // sum stands, the key's own on a tie.
  const solver_camera from_key = c;
  std::vector<solver_camera> starts = {from_key};
  const bool far_off = E > 100.0f * count;
  if (n == kCameraVariables && far_off && global_search()) starts.push_back(c);
  c = from_key;
  const bool position_solved = vars.size() >= 3 && vars[0] == 0 && vars[1] == 1 && vars[2] == 2;
  if (far_off && position_solved && position_from_points(&c)) starts.push_back(c);
  Ending best = {};
  for (size_t s = 0; s < starts.size(); s++) {
    c = starts[s];
    const Ending end = complete(vars, J, r, d);
    if (s == 0 || float_sum_fell(best.rank, end.rank, m)) best = end;
  }
  c = best.camera;

  // Keyed only at a minimum the finish confirmed, where the points fix what was solved. A finish
  // that ran out of passes still lowering the error goes on for more: where it comes to rest at a
  // minimum the points fix, that is the frame's answer as any other; otherwise the camera stays
  // where the finish stopped, and where the further passes came to rest tells why it is refused
  // (a descent creeping along a valley the points hardly bound mostly comes to rest within them).
  bool keyable = !best.behind && best.at_minimum && best.fixed, free = best.free;
  if (!best.behind && best.out_of_passes) {
    const Refinement further = finish(vars, kFurtherPasses);
    keyable = further.at_minimum && further.fixed && points_behind() == 0;
    free = left_free(further);
    if (!keyable) c = best.camera;
  }
  if (!keyable) {
    const float per_point = count > 0 ? std::sqrt(best.E / count) : 0.0f;
    // Without a lens, or a number, where every start ended, the key was the fault.
    const bool no_camera = !(best.rank < HUGE_VALF) || !std::isfinite(best.E);
    set_solve_outcome(refusal(best.behind, free), per_point,
                      no_camera ? key_fault("camera key", kFlagNames, key_values, kCameraVariables, 6) : "");
    return best.E;
  }
  set_solve_outcome(SOLVE_DONE);
  E = camera_error();
  const int key = MP_insert_key(camera_path, frame);
  if (key >= 0) {
    const float values[] = {c.cx, c.cy, c.cz, c.rx, c.ry, c.rz, c.fov};
    for (int k = 0; k < kCameraVariables; k++) MP_value_write(camera_path, key, kFlagNames[k], values[k]);
    MP_value_write(camera_path, key, "error", count > 0 ? std::sqrt(E / count) : 0.0f);
    MP_type_write(camera_path, key, MP_PBLEND);
  }
  if (camera_solved_hook) camera_solved_hook();
  dirty_count++;
  return E;
}
