// The object solver.
#include "brannow_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "brannow_polar.h"
#include "brannow_solver_internal.h"
#include "brannow_state.h"

solver_object object_vars = {};
void (*object_solved_hook)(void) = nullptr;

using namespace solver_detail;

namespace {

// The six object variables in the order the solve varies them. Their difference steps: a
// thousandth of the camera's distance from the object for a translation, 0.1 degree for theta
// and phi of the polar form, 0.001 for a rotation parameter.
const int kObjectVariables = 6;
const char *const kFlagNames[kObjectVariables] = {"tx", "ty", "tz", "rx", "ry", "rz"};
const char *const kCameraNames[7] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};

bool in_degrees(int k) { return polar_mode == 1 && k < 2; }

float difference_step(int k, float distance) { return k >= 3 ? 0.001f : in_degrees(k) ? 0.1f : 1e-3f * distance; }

float *variable(int k) {
  solver_object &o = object_vars;
  float *const v[kObjectVariables] = {&o.tx, &o.ty, &o.tz, &o.qx, &o.qy, &o.qz};
  return v[k];
}

// The camera matrix, and the object matrix of the current variables.
void camera_of_solve(MX_matrix *camera) {
  const solver_camera &c = camera_vars;
  const float pos[3] = {c.cx, c.cy, c.cz};
  camera_matrix(camera, pos, c.rx, c.ry, c.rz, c.fov, c.order, SOLVER_FAR);
}

void object_of_solve(MX_matrix *object) {
  const solver_object &o = object_vars;
  object_matrix(object, o.tx, o.ty, o.tz, param_to_angle(o.qx), param_to_angle(o.qy), param_to_angle(o.qz), o.order,
                polar_mode == 1);
}

void matrices(MX_matrix *camera, MX_matrix *object) {
  camera_of_solve(camera);
  object_of_solve(object);
}

// The camera's distance from the object points at the current variables.
float object_distance() {
  MX_matrix object;
  object_of_solve(&object);
  const float pos[3] = {camera_vars.cx, camera_vars.cy, camera_vars.cz};
  return float(observation_distance(pos, &object));
}

// The passes' object taken to the least-squares optimum of the error sum in double, over the
// variables solved: the translation (or theta, phi, r) and the angles in degrees, in at most
// `passes` passes. Tells whether it ended at a minimum and whether the points fix those
// variables there; the object is left where it ended either way.
Refinement finish(const std::vector<int> &vars, int passes = kFinishPasses) {
  solver_object &o = object_vars;
  const solver_camera &c = camera_vars;
  double all[kObjectVariables] = {o.tx, o.ty, o.tz, param_to_angle(o.qx), param_to_angle(o.qy), param_to_angle(o.qz)};
  const double distance = object_distance();
  PoseProblem p = {observations, observation_count, pixel_map(full_frame_info), {}, vars, nullptr};
  for (int k = 0; k < kObjectVariables; k++) p.scale.push_back(k >= 3 || in_degrees(k) ? kDegreesPerRadian : distance);
  const double position[3] = {c.cx, c.cy, c.cz};
  Matrix4d camera;
  camera_matrix_d(&camera, position, c.rx, c.ry, c.rz, c.fov, c.order);
  const int order = o.order;
  const bool polar = polar_mode == 1;
  p.matrix_of = [&camera, order, polar](const double *v, Matrix4d *m) {
    // The angles go back into float parameters, which hold none that rounds to 540 degrees
    // (angle_to_param is infinite there).
    for (int k = 3; k < 6; k++)
      if (!(std::fabs(float(v[k])) < 540)) return false;
    Matrix4d object;
    object_matrix_d(&object, v, v[3], v[4], v[5], order, polar);
    *m = times(object, camera);
    return true;
  };
  bool moved;
  const Refinement result = finish_pose(p, all, &moved, passes);
  if (moved)
    for (int v : vars) *variable(v) = v < 3 ? float(all[v]) : angle_to_param(float(all[v]));
  return result;
}

// The error sum of the current variables, counting the points behind the camera (and naming
// them).
float error_counting(int *behind) {
  MX_matrix camera, object;
  matrices(&camera, &object);
  return error_sum(&camera, &object, true, behind);
}

// How many points are behind the camera, unnamed: the error sum that follows names them.
int points_behind() {
  MX_matrix camera, object;
  matrices(&camera, &object);
  int behind;
  error_sum(&camera, &object, false, &behind);
  return behind;
}

void print_row(const float *v, int m) {
  for (int j = 0; j < m; j++) std::printf("%9.2f ", v[j]);
}

}  // namespace

void object_matrix(MX_matrix *m, float tx, float ty, float tz, float rx, float ry, float rz, int order, int polar) {
  MX_identity(m);
  float t[3] = {tx, ty, tz};
  if (polar) polar_to_xyz(tx, ty, tz, t);
  MX_translate(m, t[0], t[1], t[2]);
  rotate_ordered(m, rx, ry, rz, order);
}

float object_error(void) {
  MX_matrix camera, object;
  matrices(&camera, &object);
  return error_sum(&camera, &object, true);
}

int object_residual(int i, float *du, float *dv) {
  MX_matrix camera, object;
  matrices(&camera, &object);
  return residual(&camera, &object, i, du, dv);
}

namespace {

// What the solve starts from at time t: the camera's values there, the object's from its path
// (the rotations from the rotation path when there is one) and the estimate in force, printed.
// flag[k] tells whether variable k is solved: its flag is set and, for a rotation, no rotation
// path gives it; angle: the starting rotations in degrees.
void start_at(float t, bool flag[kObjectVariables], float angle[3]) {
  camera_values_at(t, &camera_vars);
  for (int k = 0; k < kObjectVariables; k++)
    flag[k] = MP_constant_read_int(object_path, kFlagNames[k]) != 0 && !(rotate_path && k >= 3);

  solver_object &o = object_vars;
  o.order = MP_constant_read_int(object_path, "order");
  o.tx = MP_eval(object_path, t, "tx");
  o.ty = MP_eval(object_path, t, "ty");
  o.tz = MP_eval(object_path, t, "tz");
  const MP_path *rotations = rotate_path ? rotate_path : object_path;
  for (int k = 0; k < 3; k++) {
    angle[k] = MP_eval(rotations, t, kFlagNames[3 + k]);
    *variable(3 + k) = angle_to_param(angle[k]);
  }

  o.strength = MP_constant_read(object_path, "estimate_strength");
  if (estimate_path && o.strength > 0) {
    o.ex = MP_eval(estimate_path, t, "rx");
    o.ey = MP_eval(estimate_path, t, "ry");
    o.ez = MP_eval(estimate_path, t, "rz");
    std::printf("estimate %10.5f %10.5f %10.5f\n", o.ex, o.ey, o.ez);
  } else {
    o.strength = 0.0f;
  }
}

// Coarse search from an error sum E of count points, as long as it is above 500 a point: one
// variable at a time by a step that grows while it pays and shrinks when nothing does; the
// rotations join late and move 10000 times slower. The step starts at the object's size (theta
// and phi: 10 degrees) and ends below a 500th of it.
void coarse_search(const bool flag[kObjectVariables], float size, float E, int count) {
  float step = 1.0f;
  auto unit = [&](int v) { return v >= 3 ? 0.001f : in_degrees(v) ? 10.0f : size; };
  for (int k = 1; step > 0.002f && E > 500.0f * count; k++) {
    float best = object_error();
    int chosen = -1;
    float sign = 0;
    for (int v = 0; v < kObjectVariables; v++) {
      if (!flag[v] || (v >= 3 && k < 100)) continue;
      const float change = step * unit(v);
      float *var = variable(v);
      const float saved = *var;
      for (float s : {1.0f, -1.0f}) {
        *var = saved + s * change;
        const float e = object_error();
        if (e < best) {
          best = e;
          chosen = v;
          sign = s;
        }
      }
      *var = saved;
    }
    if (chosen >= 0) {
      *variable(chosen) += step * sign * unit(chosen);
      if (k <= 999) step *= 1.002f;
      if (k > 10000) step *= 0.9999f;
    } else {
      step *= 0.8f;
    }
    E = best;
  }
}

// The linear system of a Gauss-Newton pass over the solved variables vars: the residuals r of
// the count points, then one row for each solved rotation pulling it towards the estimate while
// one is in force (m entries in all), and J, row k their derivatives by vars[k].
struct PassSystem {
  std::vector<int> vars;
  int count, m;
  std::vector<float> J, r, d, P;
  MX_matrix camera;
  // The object matrix of each stepped variable is the same for every point: built once a pass,
  // as the camera's is once a solve.
  std::vector<MX_matrix> stepped;
  std::vector<float> factor;

  PassSystem(const std::vector<int> &solved, int points) : vars(solved), count(points), stepped(solved.size()) {
    int rotations = 0;
    for (int v : vars) rotations += v >= 3;
    const size_t n = vars.size();
    m = 2 * count + (object_vars.strength > 0 ? rotations : 0);
    J.resize(n * size_t(m));
    r.resize(size_t(m));
    d.resize(n);
    P.resize(size_t(m) * n);
    factor.resize(n);
    camera_of_solve(&camera);
  }
};

// J and r at the current variables, by forward differences; "ref" for a point behind the camera.
void build_system(PassSystem &s) {
  const int n = int(s.vars.size()), m = s.m;
  std::fill(s.J.begin(), s.J.end(), 0.0f);
  MX_matrix base;
  object_of_solve(&base);
  const float distance = object_distance();
  for (int k = 0; k < n; k++) {
    float *var = variable(s.vars[k]);
    const float saved = *var;
    *var = saved + std::max(difference_step(s.vars[k], distance), 1e-6f * std::fabs(saved));
    s.factor[k] = 1.0f / (*var - saved);
    object_of_solve(&s.stepped[k]);
    *var = saved;
  }
  for (int i = 0; i < s.count; i++) {
    float du0, dv0;
    if (residual(&s.camera, &base, i, &du0, &dv0) < 0) std::printf("ref\n");
    s.r[2 * i] = du0;
    s.r[2 * i + 1] = dv0;
    for (int k = 0; k < n; k++) {
      float du1, dv1;
      residual(&s.camera, &s.stepped[k], i, &du1, &dv1);
      s.J[size_t(k) * m + 2 * i] = (du1 - du0) * s.factor[k];
      s.J[size_t(k) * m + 2 * i + 1] = (dv1 - dv0) * s.factor[k];
    }
  }
}

// The estimate's rows while one is in force, with the estimate and how far the angles are from
// it (by the strength) printed.
void add_estimate_rows(PassSystem &s) {
  const solver_object &o = object_vars;
  if (!(o.strength > 0)) return;
  const float angle[3] = {param_to_angle(o.qx), param_to_angle(o.qy), param_to_angle(o.qz)};
  const float estimate[3] = {o.ex, o.ey, o.ez};
  int j = 2 * s.count;
  for (size_t k = 0; k < s.vars.size(); k++) {
    if (s.vars[k] < 3) continue;
    s.J[k * size_t(s.m) + size_t(j)] = o.strength;
    s.r[size_t(j)] = (angle[s.vars[k] - 3] - estimate[s.vars[k] - 3]) * o.strength;
    j++;
  }
  std::printf("%10.5f %10.5f %10.5f\n", o.ex, o.ey, o.ez);
  std::printf("%10.5f %10.5f %10.5f\n", (angle[0] - o.ex) * o.strength, (angle[1] - o.ey) * o.strength,
              (angle[2] - o.ez) * o.strength);
}

// The system on standard output: J's rows, then r.
void print_system(const PassSystem &s) {
  for (size_t k = 0; k < s.vars.size(); k++) {
    print_row(&s.J[k * size_t(s.m)], s.m);
    std::printf("\n");
  }
  std::printf("\n");
  print_row(s.r.data(), s.m);
  std::printf("\n\n");
}

// The step along -d (d = (J J^T)^-1 J r, the Gauss-Newton step) that lowers the error sum most of
// 1/32, 1/16 .. 1 of it, a tie going to the longer step; without one (said in the first pass) the
// variables stay where they were. Tells whether the pass gained enough for another: more than
// the float error sum's own rounding.
bool line_search(PassSystem &s, int pass) {
  const int n = int(s.vars.size()), m = s.m;
  if (n > 0 && m > 0) {
    MXN_pseudo_inverse(n, m, s.J.data(), s.P.data());
    MXN_multiply(1, m, s.r.data(), m, n, s.P.data(), s.d.data());
  }
  float p0[kObjectVariables];
  for (int k = 0; k < kObjectVariables; k++) p0[k] = *variable(k);
  const float before = object_error();
  float best = before;
  float R_best = 0.0f;
  for (float R = 1.0f / 32.0f; R < 1.01f; R *= 2.0f) {
    for (int k = 0; k < n; k++) *variable(s.vars[k]) = p0[s.vars[k]] - R * s.d[k];
    const float e = object_error();
    if (e <= best) {
      best = e;
      R_best = R;
    }
  }
  if (R_best == 0.0f) {
    if (pass == 0) std::fprintf(stderr, "Warning: can't find a good offset\n");
    for (int k = 0; k < kObjectVariables; k++) *variable(k) = p0[k];
    return false;
  }
  for (int k = 0; k < n; k++) *variable(s.vars[k]) = p0[s.vars[k]] - R_best * s.d[k];
  return float_sum_fell(before, best, 2 * s.count);
}

// The Gauss-Newton passes over vars from the current variables, then the finish: whether the
// frame may be keyed, at a minimum the finish confirmed where the points fix what was solved.
// Otherwise the outcome says why and *E is the error sum where the solve ended.
bool passes_end_keyable(const std::vector<int> &vars, int count, float *E) {
  PassSystem s(vars, count);
  const int n = int(vars.size());
  for (int pass = 0; pass < kMaxPasses; pass++) {
    build_system(s);
    add_estimate_rows(s);
    print_system(s);
    if (!line_search(s, pass)) break;
  }
  const bool behind = points_behind() > 0;
  const Refinement end = n > 0 && !behind ? finish(vars) : Refinement{0, n == 0, n == 0, false};
  if (!behind && end.at_minimum && end.fixed) return true;
  // A finish that ran out of passes still lowering the error goes on for more, as the camera's
  // does: a minimum the points fix is the frame's answer; otherwise the object stays where the
  // finish stopped and where the further passes came to rest tells why it is refused.
  bool free = left_free(end);
  if (end.out_of_passes) {
    const solver_object kept = object_vars;
    const Refinement further = finish(vars, kFurtherPasses);
    if (further.at_minimum && further.fixed && points_behind() == 0) return true;
    free = left_free(further);
    object_vars = kept;
  }
  *E = object_error();
  set_solve_outcome(refusal(behind, free), count > 0 ? std::sqrt(*E / count) : 0.0f);
  return false;
}

// Keys the current variables at frame (the rotations unless the rotation path gives them) with
// the root mean error of count points; returns the error sum. A held rotation is keyed as it
// started, `held` (its parameter need not give it back to the last bit).
float key_the_frame(int frame, int count, const bool flag[kObjectVariables], const float held[3]) {
  const solver_object &o = object_vars;
  const float E = object_error();
  float angle[3] = {param_to_angle(o.qx), param_to_angle(o.qy), param_to_angle(o.qz)};
  for (int k = 0; k < 3; k++)
    if (!flag[3 + k]) angle[k] = held[k];
  const int key = MP_insert_key(object_path, frame);
  if (key >= 0) {
    MP_value_write(object_path, key, "tx", o.tx);
    MP_value_write(object_path, key, "ty", o.ty);
    MP_value_write(object_path, key, "tz", o.tz);
    if (!rotate_path)
      for (int k = 0; k < 3; k++) MP_value_write(object_path, key, kFlagNames[3 + k], angle[k]);
    MP_value_write(object_path, key, "error", count > 0 ? std::sqrt(E / count) : 0.0f);
    MP_type_write(object_path, key, MP_PBLEND);
  }
  if (object_solved_hook) object_solved_hook();
  dirty_count++;
  return E;
}

}  // namespace

float solve_object(int frame, const solver_fade &fade, solve_run *run) {
  if (!object_path || !camera_path || MP_num_points(camera_path) == 0) {
    std::fprintf(stderr, "ERROR: no camera key to see the object through; solve the camera first\n");
    set_solve_outcome(SOLVE_NO_CAMERA_KEY);
    return 0.0f;
  }
  bool flag[kObjectVariables];
  float angles[3];
  start_at(float(frame), flag, angles);
  // A camera without a lens sees nothing, and keys that are not a number anywhere give nothing
  // to start from, nor any step; the object solve changes neither.
  const solver_camera &c = camera_vars;
  const solver_object &o = object_vars;
  const float seen_by[7] = {c.cx, c.cy, c.cz, c.rx, c.ry, c.rz, c.fov};
  const float started[kObjectVariables] = {o.tx, o.ty, o.tz, angles[0], angles[1], angles[2]};
  std::string fault = key_fault("camera key", kCameraNames, seen_by, 7, 6);
  if (fault.empty()) fault = key_fault("object key", kFlagNames, started, kObjectVariables);
  if (!fault.empty()) {
    set_solve_outcome(SOLVE_NOT_CONVERGED, 0, fault);
    return 0.0f;
  }
  gather_observations(frame, 1, MP_constant_read(camera_path, "k2"), fade, run ? &run->walks : nullptr);
  const int count = observation_count;

  // Moves in space are measured in the object's own size, so that they mean the same in any
  // unit: points behind the start move the object away by that size, when its tz is solved.
  const float origin[3] = {0, 0, 0};
  const float size = float(observation_extent(origin));
  float E;
  if (!clear_the_start(error_counting, flag[2] ? &object_vars.tz : nullptr, -size, &E)) {
    set_solve_outcome(SOLVE_STAYS_BEHIND);
    return 0.0f;
  }
  set_solve_outcome(SOLVE_DONE);
  coarse_search(flag, size, E, count);

  std::vector<int> vars;
  for (int k = 0; k < kObjectVariables; k++)
    if (flag[k]) vars.push_back(k);
  const int n = int(vars.size());
  // Too few points still key where the coarse search left the object.
  if (2 * count < n)
    too_few_points(n, count, run);
  else if (!passes_end_keyable(vars, count, &E))
    return E;
  return key_the_frame(frame, count, flag, angles);
}
