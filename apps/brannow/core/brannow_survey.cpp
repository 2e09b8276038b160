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
};

void read_vector(const MP_path *p, const char *x, const char *y, const char *z, float *out) {
  out[0] = MP_constant_read(p, x);
  out[1] = MP_constant_read(p, y);
  out[2] = MP_constant_read(p, z);
}

void fill_records(MP_path *point, float k2, int camera_order, int object_order) {
  survey.records.clear();
  survey.camera.clear();
  survey.transform.clear();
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

  std::vector<float> J(size_t(n) * m), r(m), P(size_t(m) * n), d(n);
  for (int pass = 0; pass < kPasses; pass++) {
    for (int i = 0; i < count; i++) {
      frame.position(param, X);
      float du0, dv0;
      survey_residual(i, &du0, &dv0);
      r[2 * i] = du0;
      r[2 * i + 1] = dv0;
      for (int k = 0; k < n; k++) {
        const float saved = param[k];
        param[k] = saved + 0.1f;
        frame.position(param, X);
        float du1, dv1;
        survey_residual(i, &du1, &dv1);
        J[size_t(k) * m + 2 * i] = (du1 - du0) * 10.0f;
        J[size_t(k) * m + 2 * i + 1] = (dv1 - dv0) * 10.0f;
        param[k] = saved;
      }
    }
    MXN_pseudo_inverse(n, m, J.data(), P.data());
    MXN_multiply(1, m, r.data(), m, n, P.data(), d.data());
    for (int k = 0; k < n; k++) param[k] -= d[k];
    frame.position(param, X);
  }
  survey.records.clear();
  survey.camera.clear();
  survey.transform.clear();

  if (!std::isfinite(X[0]) || !std::isfinite(X[1]) || !std::isfinite(X[2])) {
    std::fprintf(stderr, "ERROR: the survey of %s found no finite position; nothing changed\n", point->name);
    return SURVEY_FAILED;
  }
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
