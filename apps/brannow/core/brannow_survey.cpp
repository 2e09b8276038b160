// The survey of 3D points and the computing half of its panel.
#include "brannow_survey.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "brannow_camera.h"
#include "brannow_lens.h"
#include "brannow_object.h"
#include "brannow_points.h"
#include "brannow_state.h"
#include "brannow_track_file.h"

namespace {

struct Matrix {
  MX_matrix m;
};

// The survey under way: the position being solved, whether the point belongs to the
// object, the records and the frame walk.
struct Survey {
  float X[3] = {0, 0, 0};
  int object = 0;
  std::vector<survey_observation> records;
  // The camera and object matrices of each record: fixed for the whole survey.
  std::vector<Matrix> camera, transform;
  std::vector<int> frames;  // the frame of each record
  int start = 0, end = 0, step = 1;
};
Survey survey;

const int kPasses = 20;

float dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const float *a, const float *b, float *out) {
  const float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  for (int i = 0; i < 3; i++) out[i] = c[i];
}

float length(const float *a) { return float(std::sqrt(double(dot(a, a)))); }

// How the parameters make X for each kind of constraint.
struct Frame {
  int constraint = UNCONSTRAINED;
  float p1[3] = {0, 0, 0};
  float t1[3] = {0, 0, 0}, t2[3] = {0, 0, 0};  // line: t1 is the unit tangent

  void position(const float *param, float *X) const {
    for (int i = 0; i < 3; i++) {
      if (constraint == CONSTRAIN_PLANE)
        X[i] = p1[i] + param[0] * t1[i] + param[1] * t2[i];
      else if (constraint == CONSTRAIN_LINE)
        X[i] = p1[i] + param[0] * t1[i];
      else
        X[i] = param[i];
    }
  }

  // The parameters of the point of the constraint nearest X. The plane's tangents are
  // perpendicular but not of unit length, hence the division by their squares.
  void parameters(const float *X, float *param) const {
    const float in[3] = {X[0] - p1[0], X[1] - p1[1], X[2] - p1[2]};
    if (constraint == CONSTRAIN_PLANE) {
      param[0] = dot(t1, in) / dot(t1, t1);
      param[1] = dot(t2, in) / dot(t2, t2);
    } else if (constraint == CONSTRAIN_LINE) {
      param[0] = dot(t1, in);
    } else {
      for (int i = 0; i < 3; i++) param[i] = X[i];
    }
  }
};

void read_vector(const MP_path *p, const char *x, const char *y, const char *z, float *out) {
  out[0] = MP_constant_read(p, x);
  out[1] = MP_constant_read(p, y);
  out[2] = MP_constant_read(p, z);
}

void release_records() {
  survey.records.clear();
  survey.camera.clear();
  survey.transform.clear();
  survey.frames.clear();
}

void fill_records(MP_path *point, float k2, int camera_order, int object_order) {
  release_records();
  const MP_path *rotations = rotate_path ? rotate_path : object_path;
  for (int64_t f = survey.start; f <= survey.end; f += survey.step) {
    if (!point_valid_at(point, int(f))) continue;
    const float t = float(f);
    survey_observation o = {};
    solver_camera at;
    camera_values_at(t, &at);
    o.cx = at.cx, o.cy = at.cy, o.cz = at.cz, o.rx = at.rx, o.ry = at.ry, o.rz = at.rz, o.fov = at.fov;
    if (survey.object) {
      o.tx = MP_eval(object_path, t, "tx");
      o.ty = MP_eval(object_path, t, "ty");
      o.tz = MP_eval(object_path, t, "tz");
      o.orx = MP_eval(rotations, t, "rx");
      o.ory = MP_eval(rotations, t, "ry");
      o.orz = MP_eval(rotations, t, "rz");
    }
    undistort_point(k2, MP_eval(point, t, "x"), MP_eval(point, t, "y"), &o.u, &o.v);
    survey.records.push_back(o);
    Matrix c, m;
    const float pos[3] = {o.cx, o.cy, o.cz};
    camera_matrix(&c.m, pos, o.rx, o.ry, o.rz, o.fov, camera_order, SOLVER_FAR);
    if (survey.object) object_matrix(&m.m, o.tx, o.ty, o.tz, o.orx, o.ory, o.orz, object_order, polar_mode == 1);
    survey.camera.push_back(c);
    survey.transform.push_back(m);
    survey.frames.push_back(int(f));
  }
}

}  // namespace

int survey_residual(int i, float *du, float *dv) {
  const survey_observation &o = survey.records[i];
  float p[3] = {survey.X[0], survey.X[1], survey.X[2]};
  if (survey.object) MX_xform_point(survey.X, &survey.transform[i].m, p);
  float q[4];
  MX_xform_point4(p, &survey.camera[i].m, q);
  if (!(q[3] > 0.0f)) {
    *du = *dv = 10000.0f - 1000.0f * q[3];
    return -1;
  }
  float w[2], s[2];
  MX_scale2(1.0f / q[3], q, w);
  ANI_window_to_viewport(&full_frame_info, w, s);
  *du = o.u - s[0];
  *dv = o.v - s[1];
  return 0;
}

namespace {

// Work arrays of the Gauss-Newton passes.
struct Work {
  std::vector<float> J, r, P, d;
  Work(int n, int m) : J(size_t(n) * m), r(m), P(size_t(m) * n), d(n) {}
};

// The survey's passes from param: forward differences of 0.1, each step taken in full. X
// follows param.
void gauss_newton(const Frame &frame, float *param, int n, Work &w) {
  const int count = int(survey.records.size()), m = 2 * count;
  float *X = survey.X;
  for (int pass = 0; pass < kPasses; pass++) {
    for (int i = 0; i < count; i++) {
      frame.position(param, X);
      float du0, dv0;
      survey_residual(i, &du0, &dv0);
      w.r[2 * i] = du0;
      w.r[2 * i + 1] = dv0;
      for (int k = 0; k < n; k++) {
        const float saved = param[k];
        param[k] = saved + 0.1f;
        frame.position(param, X);
        float du1, dv1;
        survey_residual(i, &du1, &dv1);
        w.J[size_t(k) * m + 2 * i] = (du1 - du0) * 10.0f;
        w.J[size_t(k) * m + 2 * i + 1] = (dv1 - dv0) * 10.0f;
        param[k] = saved;
      }
    }
    MXN_pseudo_inverse(n, m, w.J.data(), w.P.data());
    MXN_multiply(1, m, w.r.data(), m, n, w.P.data(), w.d.data());
    for (int k = 0; k < n; k++) param[k] -= w.d[k];
    frame.position(param, X);
  }
}

// How well a position explains the records.
struct Fit {
  float X[3];
  bool finite = false;
  bool behind = false;   // behind the camera of some record
  int behind_frame = 0;  // the first such record's frame
  double rms = 0;        // root mean square distance in pixels of the projections in front
};

Fit fit_of(const float *X) {
  Fit f;
  for (int i = 0; i < 3; i++) f.X[i] = survey.X[i] = X[i];
  f.finite = std::isfinite(X[0]) && std::isfinite(X[1]) && std::isfinite(X[2]);
  const int count = int(survey.records.size());
  double sum = 0;
  for (int i = 0; i < count; i++) {
    float du, dv;
    if (survey_residual(i, &du, &dv) < 0) {
      if (!f.behind) f.behind_frame = survey.frames[size_t(i)];
      f.behind = true;
      continue;
    }
    sum += double(du) * du + double(dv) * dv;
  }
  f.rms = count > 0 ? std::sqrt(sum / count) : 0.0;
  return f;
}

// Record i in double: q = (X, 1) M, and the pixel is (ax q0 / q3 + bx, ay q1 / q3 + by).
struct Projection {
  double M[4][4];
  double a[2], b[2];
};

Projection projection_of(int i) {
  Projection p;
  const MX_matrix &c = survey.camera[size_t(i)].m;
  const MX_matrix &o = survey.transform[size_t(i)].m;
  for (int r = 0; r < 4; r++)
    for (int j = 0; j < 4; j++) {
      double v = 0;
      if (survey.object)
        for (int k = 0; k < 4; k++) v += double(o[r][k]) * c[k][j];
      else
        v = c[r][j];
      p.M[r][j] = v;
    }
  // The window to the pixels of the whole frame is affine on each axis.
  const float zero[2] = {0, 0}, one[2] = {1, 1};
  float at0[2], at1[2];
  ANI_window_to_viewport(&full_frame_info, zero, at0);
  ANI_window_to_viewport(&full_frame_info, one, at1);
  for (int k = 0; k < 2; k++) {
    p.b[k] = at0[k];
    p.a[k] = double(at1[k]) - at0[k];
  }
  return p;
}

// The inverse of a symmetric 3 x 3 matrix by its cofactors; false when it is singular.
bool invert(const double N[3][3], double out[3][3]) {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      out[c][r] = N[r1][c1] * N[r2][c2] - N[r1][c2] * N[r2][c1];
    }
  const double det = N[0][0] * out[0][0] + N[0][1] * out[1][0] + N[0][2] * out[2][0];
  if (!(det > 0) || !std::isfinite(det)) return false;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out[r][c] /= det;
  return true;
}

// A linear triangulation over the records: each record asks (u - bx) q3 = ax q0 and the
// same of v, linear in X, solved in least squares. A second round divides each record's
// equations by its depth from the first, so that they weigh nearly as pixels do. False when
// the equations have no single solution. `fixes` tells whether the records fix the point as
// `determined` asks of a pixel's error: the second round's normal matrix is nearly the
// pixels' one, and a camera's centre solves every equation of a camera turning on one spot,
// so a solution alone says nothing.
bool triangulate(float *X, bool *fixes) {
  double x[3] = {0, 0, 0}, inv[3][3];
  double nearest = HUGE_VAL;
  for (int round = 0; round < 2; round++) {
    double A[3][3] = {}, y[3] = {};
    for (int i = 0; i < int(survey.records.size()); i++) {
      const Projection p = projection_of(i);
      double scale = 1;
      if (round == 1) {
        const double depth = x[0] * p.M[0][3] + x[1] * p.M[1][3] + x[2] * p.M[2][3] + p.M[3][3];
        nearest = std::min(nearest, std::fabs(depth));
        scale = 1 / std::max(std::fabs(depth), 1e-6);
      }
      const double seen[2] = {survey.records[size_t(i)].u, survey.records[size_t(i)].v};
      for (int axis = 0; axis < 2; axis++) {
        double row[4];
        for (int k = 0; k < 4; k++) row[k] = scale * (p.a[axis] * p.M[k][axis] + (p.b[axis] - seen[axis]) * p.M[k][3]);
        for (int r = 0; r < 3; r++) {
          for (int c = 0; c < 3; c++) A[r][c] += row[r] * row[c];
          y[r] -= row[r] * row[3];
        }
      }
    }
    if (!invert(A, inv)) return false;
    for (int r = 0; r < 3; r++) x[r] = inv[r][0] * y[0] + inv[r][1] * y[1] + inv[r][2] * y[2];
  }
  *fixes = inv[0][0] + inv[1][1] + inv[2][2] <= nearest * nearest;
  for (int i = 0; i < 3; i++) X[i] = float(x[i]);
  return std::isfinite(X[0]) && std::isfinite(X[1]) && std::isfinite(X[2]);
}

// How the records see X, in double: N = sum of J^T J and g = sum of J^T r over the records
// (J the pixels' derivatives by X, r the residuals), and the depth of the nearest camera.
// `in_front` is false when X is on or behind one of the cameras.
struct Normal {
  double N[3][3] = {}, g[3] = {};
  double nearest = HUGE_VAL;
  bool in_front = true;
};

Normal normal_at(const float *X) {
  Normal n;
  for (int i = 0; i < int(survey.records.size()); i++) {
    const Projection p = projection_of(i);
    double q[4];
    for (int j = 0; j < 4; j++) q[j] = X[0] * p.M[0][j] + X[1] * p.M[1][j] + X[2] * p.M[2][j] + p.M[3][j];
    if (!(q[3] > 0)) {
      n.in_front = false;
      return n;
    }
    n.nearest = std::min(n.nearest, q[3]);
    const double seen[2] = {survey.records[size_t(i)].u, survey.records[size_t(i)].v};
    for (int axis = 0; axis < 2; axis++) {
      const double r = seen[axis] - (p.a[axis] * q[axis] / q[3] + p.b[axis]);
      double d[3];
      for (int k = 0; k < 3; k++) d[k] = p.a[axis] * (p.M[k][axis] * q[3] - q[axis] * p.M[k][3]) / (q[3] * q[3]);
      for (int row = 0; row < 3; row++) {
        n.g[row] += d[row] * r;
        for (int c = 0; c < 3; c++) n.N[row][c] += d[row] * d[c];
      }
    }
  }
  return n;
}

// Whether the records fix X: an error of e pixels in the tracks moves the point by about
// e sqrt(trace N^-1), e the data's own error and at least a pixel. When that is more than its
// distance from the nearest camera, the frames cannot tell where along their rays it lies
// (they all see it from one place, for instance); noisier tracks need more parallax.
bool determined(const Normal &n, double rms) {
  double inv[3][3];
  if (!n.in_front || !invert(n.N, inv)) return false;
  const double e = std::max(1.0, rms);
  return (inv[0][0] + inv[1][1] + inv[2][2]) * e * e <= n.nearest * n.nearest;
}

// Whether X is where Gauss-Newton in double stops: its next step, N^-1 g, is below 1e-4 of
// the distance to the nearest camera.
bool stationary(const Normal &n) {
  double inv[3][3];
  if (!n.in_front || !invert(n.N, inv)) return false;
  double step = 0;
  for (int r = 0; r < 3; r++) {
    const double d = inv[r][0] * n.g[0] + inv[r][1] * n.g[1] + inv[r][2] * n.g[2];
    step += d * d;
  }
  return std::sqrt(step) <= 1e-4 * n.nearest;
}

// The root mean square of the solve's "error" track (the camera's, or the object's for an
// object point) over the records' frames: how far the tracked points lie from where the
// solve put them.
double solve_error() {
  const MP_path *path = survey.object ? object_path : camera_path;
  // Frames without a finite error say nothing of the data, so they are not counted either.
  double sum = 0;
  int counted = 0;
  for (int f : survey.frames) {
    const double e = MP_eval(path, float(f), "error");
    if (!std::isfinite(e)) continue;
    sum += e * e;
    counted++;
  }
  return counted > 0 ? std::sqrt(sum / counted) : 0.0;
}

// A survey's reprojection error is far above its data's beyond this many pixels and this many
// times the solve's error.
const double kErrorFloor = 3.0;
const double kErrorFactor = 10.0;

}  // namespace

int survey_point(const survey_settings &settings) {
  MP_path *point = current_point;
  if (!point) return SURVEY_FAILED;
  read_vector(point, "x position", "y position", "z position", survey.X);
  survey.object = MP_constant_read_int(point, "object");
  if (survey.object && !object_path) {
    std::fprintf(stderr, "cannot find path %s for point in object\n", "object");
    return SURVEY_FAILED;
  }
  if (!camera_path) {
    std::fprintf(stderr, "error: cannot find valid camera path for survey\n");
    return SURVEY_FAILED;
  }
  if (MP_num_points(camera_path) == 0) {
    std::fprintf(stderr, "error: no camera key to survey through; solve the camera first\n");
    return SURVEY_FAILED;
  }
  const float k2 = MP_constant_read(camera_path, "k2");
  const int lo = std::max(settings.compute_min, frame_info ? frame_info->minframe : settings.compute_min);
  const int hi = std::min(settings.compute_max, frame_info ? frame_info->maxframe : settings.compute_max);

  Frame frame;
  frame.constraint = MP_constant_read_int(point, "constraint");
  float param[3] = {survey.X[0], survey.X[1], survey.X[2]};
  int n = 3;
  float p2[3];
  read_vector(point, "p_x1", "p_y1", "p_z1", frame.p1);
  read_vector(point, "p_x2", "p_y2", "p_z2", p2);
  float *X = survey.X;
  const float *p1 = frame.p1;
  if (frame.constraint == CONSTRAIN_PLANE) {
    const float len = length(p2);
    if (len == 0) {
      std::fprintf(stderr, "ERROR: zero normal\n");
      return SURVEY_FAILED;
    }
    const float N[3] = {p2[0] / len, p2[1] / len, p2[2] / len};
    const float off[3] = {X[0] - p1[0], X[1] - p1[1], X[2] - p1[2]};
    const float h = dot(off, N);
    for (int i = 0; i < 3; i++) X[i] -= N[i] * h;
    // The tangents come from the axis the normal leans on least.
    float e[3] = {0, 0, 0};
    const float ax = std::fabs(N[0]), ay = std::fabs(N[1]), az = std::fabs(N[2]);
    e[ax < ay && ax < az ? 0 : ay < az ? 1 : 2] = 1;
    cross(N, e, frame.t1);
    cross(N, frame.t1, frame.t2);
    const float in[3] = {X[0] - p1[0], X[1] - p1[1], X[2] - p1[2]};
    param[0] = dot(frame.t1, in);
    param[1] = dot(frame.t2, in);
    n = 2;
  } else if (frame.constraint == CONSTRAIN_LINE) {
    const float d[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const float len = length(d);
    if (len == 0) {
      std::fprintf(stderr, "ERROR: zero tangent\n");
      return SURVEY_FAILED;
    }
    for (int i = 0; i < 3; i++) frame.t1[i] = d[i] / len;
    const float in[3] = {X[0] - p1[0], X[1] - p1[1], X[2] - p1[2]};
    param[0] = dot(frame.t1, in);
    for (int i = 0; i < 3; i++) X[i] = p1[i] + param[0] * frame.t1[i];
    n = 1;
  } else if (frame.constraint == KNOWN_POSITION) {
    return SURVEY_KNOWN;
  }

  const float smin = MP_constant_read(point, "survey_min"), smax = MP_constant_read(point, "survey_max");
  survey.start = truncate_to_int(smin < lo ? float(lo) : smin);
  survey.end = truncate_to_int(hi < smax ? float(hi) : smax);
  survey.step = truncate_to_int(MP_constant_read(point, "survey_step"));
  if (survey.start > survey.end) {
    std::fprintf(stderr, "Warning: minframe > maxframe\n");
    return SURVEY_FAILED;
  }
  if (survey.step < 1) {
    std::fprintf(stderr, "ERROR: survey step %d of %s is below 1; nothing surveyed\n", survey.step, point->name);
    return SURVEY_FAILED;
  }

  fill_records(point, k2, MP_constant_read_int(camera_path, "order"),
               object_path ? MP_constant_read_int(object_path, "order") : 0);
  const int count = int(survey.records.size()), m = 2 * count;
  if (m < n) {
    std::fprintf(stderr, "ERROR: %s is valid at %d frames of %d to %d: %d equations for %d unknowns, nothing surveyed\n",
                 point->name, count, survey.start, survey.end, m, n);
    return SURVEY_FAILED;
  }

  Work work(n, m);
  const double data_error = solve_error();
  const double error_bound = std::max(kErrorFloor, kErrorFactor * data_error);
  // A point whose passes do not come to rest in front of every camera that saw it at an error
  // the data allow (a free point also where it was started at or behind such a camera) is
  // surveyed again from a linear triangulation of its tracks, put on its line or plane, and
  // the better fit stands. A point the passes bring home keeps their result. A constrained
  // point is home without the free point's test of rest, since the nearest fit on a user's
  // line or plane need not be where the tracks alone would stop.
  const bool free_point = n == 3;
  Fit fit = fit_of(X);
  bool home = false;
  if (!free_point || !fit.behind) {
    gauss_newton(frame, param, n, work);
    fit = fit_of(X);
    home = fit.finite && !fit.behind && fit.rms <= error_bound && (!free_point || stationary(normal_at(fit.X)));
  }
  // Whether the frames' rays meet at one point (`placed`) and whether they meet behind a
  // camera: a free point they do not place is not behind a camera because its start was, and
  // one they place behind a camera is refused for that even where the passes end in front.
  bool placed = !free_point || home;
  Fit met;
  if (!home) {
    float again[3];
    bool fixes = false;
    if (triangulate(again, &fixes)) {
      if (free_point && fixes) {
        placed = true;
        met = fit_of(again);
      }
      float restart[3];
      frame.parameters(again, restart);
      gauss_newton(frame, restart, n, work);
      frame.position(restart, again);
      const Fit other = fit_of(again);
      const bool sound = fit.finite && !fit.behind, other_sound = other.finite && !other.behind;
      if (other_sound ? !sound || fit.rms > other.rms * 1.01 + 0.01 : !fit.finite && other.finite) fit = other;
    }
  }
  const bool fixed = !free_point || (fit.finite && !fit.behind && determined(normal_at(fit.X), fit.rms));
  release_records();

  const char *name = point->name;
  if (!fit.finite) {
    std::fprintf(stderr, "ERROR: the survey of %s found no finite position; nothing changed\n", name);
    return SURVEY_FAILED;
  }
  if (placed && (fit.behind || (!fixed && met.behind))) {
    std::fprintf(stderr, "ERROR: the survey of %s puts it behind the camera of frame %d; nothing changed\n", name,
                 fit.behind ? fit.behind_frame : met.behind_frame);
    return SURVEY_FAILED;
  }
  if (!fixed || fit.behind) {
    std::fprintf(stderr,
                 "ERROR: the survey of %s cannot tell how far away it is: its frames see it from nearly one place; "
                 "nothing changed\n",
                 name);
    return SURVEY_FAILED;
  }
  if (free_point && fit.rms > error_bound) {
    std::fprintf(stderr,
                 "ERROR: the survey of %s leaves %.2f pixels of reprojection error, far above the solve's %.2f; "
                 "nothing changed\n",
                 name, fit.rms, data_error);
    return SURVEY_FAILED;
  }
  for (int i = 0; i < 3; i++) X[i] = fit.X[i];
  MP_constant_write(point, "x position", X[0]);
  MP_constant_write(point, "y position", X[1]);
  MP_constant_write(point, "z position", X[2]);
  dirty_count++;
  return SURVEY_WRITTEN;
}

survey_panel_layout survey_layout(int constraint) {
  switch (constraint) {
    case CONSTRAIN_PLANE:
      return {"Position", "Normal", 1, 1};
    case CONSTRAIN_LINE:
      return {"Point 1", "Point 2", 1, 1};
    case KNOWN_POSITION:
      return {"", "", 0, 0};
    default:
      return {"", "", 1, 0};
  }
}

int survey_value_edit(const survey_panel_values &v) {
  MP_path *p = current_point;
  if (!p) return -1;
  const survey_panel_layout layout = survey_layout(MP_constant_read_int(p, "constraint"));
  MP_constant_write(p, "x position", v.x_position);
  MP_constant_write(p, "y position", v.y_position);
  MP_constant_write(p, "z position", v.z_position);
  if (layout.vectors_active) {
    const float values[6] = {v.x1, v.y1, v.z1, v.x2, v.y2, v.z2};
    const char *names[6] = {"p_x1", "p_y1", "p_z1", "p_x2", "p_y2", "p_z2"};
    for (int i = 0; i < 6; i++) MP_constant_write(p, names[i], values[i]);
  }
  if (layout.range_active) {
    MP_constant_write(p, "survey_min", v.min);
    MP_constant_write(p, "survey_max", v.max);
    MP_constant_write(p, "survey_step", v.step);
  }
  dirty_count++;
  return 0;
}

int survey_constraint_edit(int index) {
  if (!current_point) return -1;
  MP_constant_write(current_point, "constraint", float(index));
  dirty_count++;
  return 0;
}

int survey_one(const survey_settings &settings) {
  write_backups();
  return survey_point(settings);
}

int survey_all(const char *const *names, int count, const survey_settings &settings,
               void (*each_point)(int i, MP_path *point, void *data), void *data) {
  write_backups();
  int visited = 0;
  for (int i = 0; i < count; i++) {
    MP_path *p = track_head ? MP_path_find(track_head, names[i]) : nullptr;
    if (!p) {
      std::fprintf(stderr, "ERROR: cannot find path %s???\n", names[i]);
      if (each_point) each_point(i, nullptr, data);
      break;
    }
    current_point = p;
    if (each_point) each_point(i, p, data);
    survey_point(settings);
    visited++;
  }
  return visited;
}
