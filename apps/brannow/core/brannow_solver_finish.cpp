// How the solvers finish and judge what they found: the camera and object matrices in double,
// a small Levenberg-Marquardt over at most seven variables, and the test of whether the
// tracks fix the variables at all.
//
// The solves' own passes work in float with finite steps, which is enough to come near the
// least-squares optimum but not to sit on it at every scale: far points, scenes measured in
// kilometres or in millimetres. The finish takes their result the rest of the way in double,
// with derivative steps and tests measured against each variable's own size, so that a scene
// gives the same pixels in any unit.
#include <algorithm>
#include <cmath>
#include <vector>

#include "brannow_camera.h"
#include "brannow_solver_internal.h"
#include "brannow_state.h"

namespace solver_detail {

namespace {

const double kPi = 3.14159265358979323846;

Matrix4d identity() {
  Matrix4d m = {};
  for (int i = 0; i < 4; i++) m.m[i][i] = 1;
  return m;
}

// m := R m for the rotation by deg degrees about axis, as MX_rotate builds it.
void rotate(Matrix4d *m, char axis, double deg) {
  const double a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
  int p = 0, q = 1;
  double t = s;
  if (axis == 'x') p = 1, q = 2;
  if (axis == 'y') p = 0, q = 2, t = -s;
  for (int j = 0; j < 4; j++) {
    const double u = m->m[p][j], v = m->m[q][j];
    m->m[p][j] = c * u + t * v;
    m->m[q][j] = -t * u + c * v;
  }
}

// m := T m for the translation by t, as MX_translate builds it.
void translate(Matrix4d *m, const double t[3]) {
  for (int j = 0; j < 4; j++) m->m[3][j] += t[0] * m->m[0][j] + t[1] * m->m[1][j] + t[2] * m->m[2][j];
}

double squares(const std::vector<double> &r) {
  double s = 0;
  for (double v : r) s += v * v;
  return s;
}


// J (m x n, row-major) at x by central differences; one-sided where one side has no
// residuals, 0 where neither has. False when a side had none: x lies at the edge of where the
// problem has residuals.
bool jacobian(const Problem &p, const double *x, const std::vector<double> &r, std::vector<double> &J) {
  std::vector<double> xs(x, x + p.n), up(p.m), down(p.m);
  bool inside = true;
  for (int k = 0; k < p.n; k++) {
    const double h = 1e-6 * p.scale[k];
    xs[k] = x[k] + h;
    const bool has_up = p.residuals(xs.data(), up.data());
    xs[k] = x[k] - h;
    const bool has_down = p.residuals(xs.data(), down.data());
    xs[k] = x[k];
    inside = inside && has_up && has_down;
    for (int i = 0; i < p.m; i++) {
      double d = 0;
      if (has_up && has_down)
        d = (up[i] - down[i]) / (2 * h);
      else if (has_up)
        d = (up[i] - r[i]) / h;
      else if (has_down)
        d = (r[i] - down[i]) / h;
      J[size_t(i) * p.n + k] = d;
    }
  }
  return inside;
}

// N = J^T J and g = J^T r.
void normal_equations(int n, int m, const std::vector<double> &J, const std::vector<double> &r, double *N, double *g) {
  std::fill(N, N + n * n, 0.0);
  std::fill(g, g + n, 0.0);
  for (int i = 0; i < m; i++) {
    const double *row = &J[size_t(i) * n];
    for (int a = 0; a < n; a++) {
      g[a] += row[a] * r[i];
      for (int b = 0; b < n; b++) N[a * n + b] += row[a] * row[b];
    }
  }
}

}  // namespace

void camera_matrix_d(Matrix4d *m, const double position[3], double rx, double ry, double rz, double fov, int order) {
  static const char kCalls[6][4] = {"zyx", "yzx", "zxy", "xzy", "yxz", "xyz"};
  const double near = 1, far = SOLVER_FAR, f = 1 / std::tan(fov * kPi / 360);
  *m = identity();
  m->m[0][0] = f;
  m->m[1][1] = f;
  m->m[2][2] = -(far + near) / (far - near);
  m->m[3][2] = -2 * near * far / (far - near);
  m->m[2][3] = -1;
  m->m[3][3] = 0;
  if (order < MX_ORDER_XYZ || order > MX_ORDER_ZYX) order = MX_ORDER_YXZ;
  const double angle[3] = {rx, ry, rz};
  for (const char *axis = kCalls[order - 1]; *axis; axis++) rotate(m, *axis, -angle[*axis - 'x']);
  const double back[3] = {-position[0], -position[1], -position[2]};
  translate(m, back);
}

void object_matrix_d(Matrix4d *m, const double t[3], double rx, double ry, double rz, int order, bool polar) {
  static const char kCalls[6][4] = {"xyz", "xzy", "yxz", "yzx", "zxy", "zyx"};
  *m = identity();
  double at[3] = {t[0], t[1], t[2]};
  if (polar) {
    const double theta = t[0] * kPi / 180 + kPi, phi = t[1] * kPi / 180;
    at[0] = std::sin(theta) * t[2] * std::cos(phi);
    at[1] = t[2] * std::sin(phi);
    at[2] = t[2] * std::cos(theta) * std::cos(phi);
  }
  translate(m, at);
  if (order < MX_ORDER_XYZ || order > MX_ORDER_ZYX) return;
  const double angle[3] = {rx, ry, rz};
  for (const char *axis = kCalls[order - 1]; *axis; axis++) rotate(m, *axis, angle[*axis - 'x']);
}

Matrix4d times(const Matrix4d &a, const Matrix4d &b) {
  Matrix4d out = {};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++) out.m[i][j] += a.m[i][k] * b.m[k][j];
  return out;
}

PixelMap pixel_map(const ANI_info &frame) {
  PixelMap map;
  for (int k = 0; k < 4; k++) {
    map.window[k] = frame.window[k];
    map.viewport[k] = frame.viewport[k];
  }
  return map;
}

void pixel_line(const PixelMap &map, int axis, double *a, double *b) {
  const double *v = map.viewport, *w = map.window;
  *a = (v[axis + 2] - v[axis]) / (w[axis + 2] - w[axis]);
  *b = v[axis] - w[axis] * *a;
}

bool project_d(const Matrix4d &m, const double p[3], const PixelMap &pixels, double out[2], bool behind_too) {
  double q[4];
  for (int j = 0; j < 4; j++) q[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
  if (behind_too ? !(q[3] != 0) : !(q[3] > 0)) return false;
  const double *v = pixels.viewport, *w = pixels.window;
  for (int a = 0; a < 2; a++) out[a] = (q[a] / q[3] - w[a]) / (w[a + 2] - w[a]) * (v[a + 2] - v[a]) + v[a];
  return true;
}

bool solve_linear(int n, const double *A, const double *b, double *x) {
  if (n < 0 || n > kMaxVariables) return false;
  double a[kMaxVariables * kMaxVariables], y[kMaxVariables];
  std::copy(A, A + n * n, a);
  std::copy(b, b + n, y);
  for (int i = 0; i < n; i++) {
    int p = i;
    for (int k = i + 1; k < n; k++)
      if (std::fabs(a[k * n + i]) > std::fabs(a[p * n + i])) p = k;
    if (!(std::fabs(a[p * n + i]) > 0)) return false;
    for (int j = 0; j < n; j++) std::swap(a[i * n + j], a[p * n + j]);
    std::swap(y[i], y[p]);
    for (int k = i + 1; k < n; k++) {
      const double f = a[k * n + i] / a[i * n + i];
      for (int j = i; j < n; j++) a[k * n + j] -= f * a[i * n + j];
      y[k] -= f * y[i];
    }
  }
  for (int i = n - 1; i >= 0; i--) {
    double s = y[i];
    for (int j = i + 1; j < n; j++) s -= a[i * n + j] * x[j];
    x[i] = s / a[i * n + i];
    if (!std::isfinite(x[i])) return false;
  }
  return true;
}

bool float_sum_fell(float before, float after, int m) {
  if (std::isinf(before)) return after < before;
  return before - after > 6e-8 * m * double(before) + 1e-9 * m;
}

namespace {

// Whether a step that promises this gain from an error sum E of m residuals is not worth
// taking, so that the finish has settled where it is: a millionth of the error sum moves
// nothing a float key can show, and a result the passes brought home is written as they left
// it.
bool settled(double promised, double E, int m) { return promised <= 1e-6 * E + 1e-9 * m; }

// fixes() of the point x whose residuals are r and whose Jacobian is J.
bool fixed_by(const Problem &p, const double *x, const std::vector<double> &J, const std::vector<double> &r) {
  const int n = p.n, m = p.m;
  if (n == 0) return true;
  double N[kMaxVariables * kMaxVariables], g[kMaxVariables], size[kMaxVariables];
  normal_equations(n, m, J, r, N, g);
  // A variable measured in itself is judged by its value here, not by the one the refinement
  // started from: the finish may have moved it far.
  for (int k = 0; k < n; k++) size[k] = k == p.own_size ? std::max(1.0, std::fabs(x[k])) : p.scale[k];
  // In units of the variables' sizes: their variances per squared pixel are N^-1's diagonal.
  for (int a = 0; a < n; a++)
    for (int b = 0; b < n; b++) N[a * n + b] *= size[a] * size[b];
  double variance = 0;
  for (int k = 0; k < n; k++) {
    double e[kMaxVariables] = {}, column[kMaxVariables];
    e[k] = 1;
    if (!solve_linear(n, N, e, column)) return false;
    variance += column[k];
  }
  const double pairs = m / 2.0, per_point = pairs > 0 ? squares(r) / pairs : 0;
  return std::isfinite(variance) && variance > 0 && std::max(1.0, per_point) * variance <= 1;
}

// The eigenvalues and unit eigenvectors (the columns of V) of the symmetric n x n matrix A, by
// Jacobi rotations.
void eigen(int n, const double *A, double *value, double *V) {
  double a[kMaxVariables * kMaxVariables];
  std::copy(A, A + n * n, a);
  for (int i = 0; i < n * n; i++) V[i] = i % (n + 1) == 0 ? 1 : 0;
  for (int sweep = 0; sweep < 50; sweep++) {
    double off = 0, diagonal = 0;
    for (int i = 0; i < n; i++) {
      diagonal += a[i * n + i] * a[i * n + i];
      for (int j = i + 1; j < n; j++) off += a[i * n + j] * a[i * n + j];
    }
    if (!(off > 1e-30 * diagonal)) break;
    for (int p = 0; p < n; p++)
      for (int q = p + 1; q < n; q++) {
        if (a[p * n + q] == 0) continue;
        const double theta = (a[q * n + q] - a[p * n + p]) / (2 * a[p * n + q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; k++) {
          const double kp = a[k * n + p], kq = a[k * n + q];
          a[k * n + p] = c * kp - s * kq;
          a[k * n + q] = s * kp + c * kq;
        }
        for (int k = 0; k < n; k++) {
          const double pk = a[p * n + k], qk = a[q * n + k];
          a[p * n + k] = c * pk - s * qk;
          a[q * n + k] = s * pk + c * qk;
        }
        for (int k = 0; k < n; k++) {
          const double kp = V[k * n + p], kq = V[k * n + q];
          V[k * n + p] = c * kp - s * kq;
          V[k * n + q] = s * kp + c * kq;
        }
      }
  }
  for (int i = 0; i < n; i++) value[i] = a[i * n + i];
}

// The gradient test of a minimum: what the Gauss-Newton step from here would gain, and whether
// it would move every variable by less than 1e-12 of its size. Directions the data leave free
// carry only the rounding of the residuals in their gradient and would make any point look
// like a slope, so the step keeps to the directions the data see: in units of the variables'
// sizes, those whose curvature is at least 1e-10 of the largest or a hundredth of a squared
// pixel (a pixel moves the others by more than ten sizes: the test of what the data fix
// counts them free).
void newton_gain(const Problem &p, const double *N, const double *g, double *predicted, bool *small) {
  const int n = p.n;
  double Ns[kMaxVariables * kMaxVariables], gs[kMaxVariables], value[kMaxVariables], V[kMaxVariables * kMaxVariables];
  double top = 0;
  for (int a = 0; a < n; a++) {
    gs[a] = g[a] * p.scale[a];
    for (int b = 0; b < n; b++) Ns[a * n + b] = N[a * n + b] * p.scale[a] * p.scale[b];
  }
  eigen(n, Ns, value, V);
  for (int k = 0; k < n; k++) top = std::max(top, value[k]);
  const double floor = std::min(1e-10 * top, 1e-2);
  double step[kMaxVariables] = {};
  *predicted = 0;
  for (int k = 0; k < n; k++) {
    if (!(value[k] > 0 && value[k] >= floor)) continue;
    double along = 0;
    for (int a = 0; a < n; a++) along += V[a * n + k] * gs[a];
    *predicted += along * along / value[k];
    for (int a = 0; a < n; a++) step[a] -= V[a * n + k] * along / value[k];
  }
  *small = true;
  for (int a = 0; a < n; a++) *small = *small && std::fabs(step[a]) <= 1e-12;
}

// The step of N d = -g held by lambda times each variable's own curvature (at least 1e-12 of
// the largest), with the gain it predicts; false when even that system is singular. *small
// tells whether the step moves every variable by less than 1e-12 of its size.
bool damped_step(const Problem &p, const double *N, const double *g, double lambda, double *d, double *predicted,
                 bool *small) {
  const int n = p.n;
  double A[kMaxVariables * kMaxVariables], minus_g[kMaxVariables], top = 0;
  for (int k = 0; k < n; k++) top = std::max(top, N[k * n + k]);
  std::copy(N, N + n * n, A);
  for (int k = 0; k < n; k++) {
    A[k * n + k] += lambda * std::max(N[k * n + k], 1e-12 * top);
    minus_g[k] = -g[k];
  }
  if (!solve_linear(n, A, minus_g, d)) return false;
  *predicted = 0;
  *small = true;
  for (int k = 0; k < n; k++) {
    *predicted -= g[k] * d[k];
    *small = *small && std::fabs(d[k]) <= 1e-12 * p.scale[k];
  }
  return true;
}

}  // namespace

Refinement refine(const Problem &p, double *x, bool judge, int passes) {
  const int n = p.n, m = p.m;
  // The normal equations and the steps live in arrays of this size.
  if (n < 0 || n > kMaxVariables || m < 0) return {HUGE_VAL, false, false, false};
  std::vector<double> r(m), trial_r(m), J(size_t(m) * n);
  if (!p.residuals(x, r.data())) return {HUGE_VAL, false, false, false};
  double E = squares(r);
  bool current = false;          // whether J is the Jacobian at x
  bool at_minimum = n == 0;      // nothing to move is at its minimum
  bool out_of_passes = n > 0;    // until a pass ends the refinement
  double lambda = 0;             // the first try of each pass after a success is the plain Gauss-Newton step
  for (int pass = 0; pass < passes && n > 0; pass++) {
    // Where residuals end within a derivative's step of x (a point at the camera's plane, the
    // field of view at 180 degrees) the sum may still fall towards that edge, which no step can
    // reach: x is no minimum there, whatever the tests below say.
    const bool inside = jacobian(p, x, r, J);
    current = true;
    double N[kMaxVariables * kMaxVariables], g[kMaxVariables], d[kMaxVariables], predicted;
    bool small;
    normal_equations(n, m, J, r, N, g);
    // A minimum where the Gauss-Newton step moves nothing or gains nothing a float key could
    // show.
    newton_gain(p, N, g, &predicted, &small);
    if (small || settled(predicted, E, m)) {
      at_minimum = inside;
      out_of_passes = false;
      break;
    }
    // The step test: steps ever more damped, from Gauss-Newton's to ones along the gradient too
    // small to move anything, none of which lowers the sum, also make a minimum, one whose
    // gradient is lost in the rounding of the residuals (as along a direction the data leave
    // free). Not where a step had no residuals: that edge (a point behind the camera) is no
    // minimum of the sum.
    bool moved = false, blocked = false;
    for (int tries = 0; tries < 40 && !moved; tries++) {
      double trial[kMaxVariables];
      if (damped_step(p, N, g, lambda, d, &predicted, &small) && !small) {
        for (int k = 0; k < n; k++) trial[k] = x[k] + d[k];
        const bool has = p.residuals(trial, trial_r.data());
        blocked = blocked || !has;
        if (has && squares(trial_r) < E) {
          E = squares(trial_r);
          std::copy(trial, trial + n, x);
          r.swap(trial_r);
          moved = true;
          current = false;
          lambda = lambda > 1e-6 ? lambda / 10 : 0;
          continue;
        }
      }
      lambda = lambda > 0 ? lambda * 10 : 1e-6;
    }
    if (!moved) {
      at_minimum = !blocked && inside;
      out_of_passes = false;
      break;
    }
  }
  bool fixed = false;
  if (judge) {
    if (!current) jacobian(p, x, r, J);
    fixed = fixed_by(p, x, J, r);
  }
  return {E, at_minimum, fixed, out_of_passes};
}

bool fixes(const Problem &p, const double *x) {
  std::vector<double> r(p.m), J(size_t(p.m) * p.n);
  if (!p.residuals(x, r.data())) return false;
  jacobian(p, x, r, J);
  return fixed_by(p, x, J, r);
}

Refinement finish_pose(const PoseProblem &p, double *pose, bool *moved, int passes) {
  *moved = false;
  const int size = int(p.scale.size());
  Problem problem;
  problem.n = int(p.vars.size());
  problem.m = 2 * p.count;
  if (problem.n > kMaxVariables || p.count < 0) return {HUGE_VAL, false, false, false};
  for (int k = 0; k < problem.n; k++) {
    if (p.vars[size_t(k)] < 0 || p.vars[size_t(k)] >= size) return {HUGE_VAL, false, false, false};
    problem.scale[k] = p.scale[size_t(p.vars[size_t(k)])];
    if (p.vars[size_t(k)] == p.own_size) problem.own_size = k;
  }
  const std::vector<double> weight = residual_weights(p.observations, p.count);
  std::vector<double> trial(pose, pose + size);
  problem.residuals = [&](const double *x, double *r) {
    for (int k = 0; k < problem.n; k++) trial[size_t(p.vars[size_t(k)])] = x[k];
    Matrix4d m;
    if (!p.matrix_of(trial.data(), &m)) return false;
    for (int i = 0; i < p.count; i++) {
      const solver_observation &o = p.observations[i];
      const double X[3] = {o.x, o.y, o.z};
      double s[2];
      if (!project_d(m, X, p.pixels, s)) return false;
      r[2 * i] = weight[size_t(i)] * (s[0] - o.u);
      r[2 * i + 1] = weight[size_t(i)] * (s[1] - o.v);
    }
    return true;
  };
  double x[kMaxVariables];
  for (int k = 0; k < problem.n; k++) x[k] = pose[p.vars[size_t(k)]];
  const Refinement result = refine(problem, x, true, passes);
  for (int k = 0; k < problem.n; k++) {
    *moved = *moved || x[k] != pose[p.vars[size_t(k)]];
    pose[p.vars[size_t(k)]] = x[k];
  }
  return result;
}

}  // namespace solver_detail
