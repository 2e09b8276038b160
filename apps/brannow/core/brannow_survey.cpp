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
#include "brannow_polar.h"
#include "brannow_solver_internal.h"
#include "brannow_state.h"
#include "brannow_track_file.h"

using namespace solver_detail;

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
  // The camera and object matrices of each record, for survey_residual.
  std::vector<Matrix> camera, transform;
  // The same through both, in double, with the world moved by -shift: what the survey solves
  // with. The shift is the first record's camera position, so that nothing but the cameras'
  // true spread separates their centres: on a camera that turns on one spot the rays of every
  // frame meet in one point exactly, and no rounding passes for parallax.
  std::vector<Matrix4d> through;
  double shift[3] = {0, 0, 0};
  std::vector<int> frames;  // the frame of each record
  PixelMap pixels;          // full_frame_info's
  int start = 0, end = 0, step = 1;
};
Survey survey;

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const double *a, const double *b, double *out) {
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  for (int i = 0; i < 3; i++) out[i] = c[i];
}

double length(const double *a) { return std::sqrt(dot(a, a)); }

// How the parameters make X for each kind of constraint.
struct Frame {
  int constraint = UNCONSTRAINED;
  double p1[3] = {0, 0, 0};
  double t[2][3] = {{0, 0, 0}, {0, 0, 0}};  // line: t[0] the unit tangent; plane: the two tangents

  int count() const { return constraint == CONSTRAIN_PLANE ? 2 : constraint == CONSTRAIN_LINE ? 1 : 3; }

  void position(const double *param, double *X) const {
    for (int i = 0; i < 3; i++) {
      if (constraint == CONSTRAIN_PLANE)
        X[i] = p1[i] + param[0] * t[0][i] + param[1] * t[1][i];
      else if (constraint == CONSTRAIN_LINE)
        X[i] = p1[i] + param[0] * t[0][i];
      else
        X[i] = param[i];
    }
  }

  // The parameters of the point of the constraint nearest X. The plane's tangents are
  // perpendicular but not of unit length, hence the division by their squares.
  void parameters(const double *X, double *param) const {
    const double in[3] = {X[0] - p1[0], X[1] - p1[1], X[2] - p1[2]};
    if (constraint == UNCONSTRAINED)
      for (int i = 0; i < 3; i++) param[i] = X[i];
    else
      for (int k = 0; k < count(); k++) param[k] = dot(t[k], in) / dot(t[k], t[k]);
  }

  // The length in space of a unit of parameter k.
  double reach(int k) const { return constraint == UNCONSTRAINED ? 1.0 : length(t[k]); }
};

void read_vector(const MP_path *p, const char *x, const char *y, const char *z, double *out) {
  out[0] = MP_constant_read(p, x);
  out[1] = MP_constant_read(p, y);
  out[2] = MP_constant_read(p, z);
}

void release_records() {
  survey.records.clear();
  survey.camera.clear();
  survey.transform.clear();
  survey.through.clear();
  survey.frames.clear();
}

void fill_records(MP_path *point, float k2, int camera_order, int object_order) {
  release_records();
  survey.pixels = pixel_map(full_frame_info);
  const MP_path *rotations = rotate_path ? rotate_path : object_path;
  point_validity valid;
  point_validity_start(&valid, point);
  for (int64_t f = survey.start; f <= survey.end; f += survey.step) {
    if (!point_valid_next(&valid, int(f))) continue;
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
    // Differences of floats, exact in double.
    if (survey.through.empty())
      for (int i = 0; i < 3; i++) survey.shift[i] = pos[i];
    Matrix4d camera, through;
    const double position[3] = {pos[0] - survey.shift[0], pos[1] - survey.shift[1], pos[2] - survey.shift[2]};
    camera_matrix_d(&camera, position, o.rx, o.ry, o.rz, o.fov, camera_order);
    through = camera;
    if (survey.object) {
      double moved[3] = {o.tx, o.ty, o.tz};
      if (polar_mode == 1) {
        float xyz[3];
        polar_to_xyz(o.tx, o.ty, o.tz, xyz);
        for (int i = 0; i < 3; i++) moved[i] = xyz[i];
      }
      for (int i = 0; i < 3; i++) moved[i] -= survey.shift[i];
      object_matrix_d(&through, moved, o.orx, o.ory, o.orz, object_order, false);
      through = times(through, camera);
    }
    survey.through.push_back(through);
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

// The depth of X in record i: w of (X, 1) times its matrix, positive in front of the camera.
double depth_in(int i, const double *X) {
  const Matrix4d &m = survey.through[size_t(i)];
  return X[0] * m.m[0][3] + X[1] * m.m[1][3] + X[2] * m.m[2][3] + m.m[3][3];
}

// The smallest depth of X over the records, and the first frame where it is not in front.
double nearest_depth(const double *X, int *behind_frame) {
  double nearest = HUGE_VAL;
  *behind_frame = 0;
  for (int i = 0; i < int(survey.records.size()); i++) {
    const double d = depth_in(i, X);
    if (!(d > 0) && !*behind_frame) *behind_frame = survey.frames[size_t(i)];
    nearest = std::min(nearest, std::fabs(d));
  }
  return nearest;
}

// The survey as a least-squares problem in the constraint's parameters: the pixel distances
// of every record (the parameters' sizes come from size_at). With behind_too a camera sees
// what lies behind it too, as through the division by a negative depth.
Problem problem_of(const Frame &frame, bool behind_too) {
  Problem p;
  p.n = frame.count();
  p.m = 2 * int(survey.records.size());
  p.residuals = [&frame, behind_too](const double *param, double *r) {
    double X[3], s[2];
    frame.position(param, X);
    for (int i = 0; i < int(survey.records.size()); i++) {
      if (!project_d(survey.through[size_t(i)], X, survey.pixels, s, behind_too)) return false;
      r[2 * i] = s[0] - survey.records[size_t(i)].u;
      r[2 * i + 1] = s[1] - survey.records[size_t(i)].v;
    }
    return true;
  };
  return p;
}

// Each parameter's size at param: as many of its units as make the nearest camera's depth.
void size_at(const Frame &frame, const double *param, Problem *p) {
  double X[3];
  int behind;
  frame.position(param, X);
  const double nearest = nearest_depth(X, &behind);
  for (int k = 0; k < p->n; k++) p->scale[k] = nearest / frame.reach(k);
}

// A linear triangulation in the constraint's parameters: each record asks (u - bx) q3 = ax q0
// and the same of v, linear in X and so in the parameters, solved in least squares. A second
// round divides each record's equations by its depth from the first, so that they weigh nearly
// as pixels do. False when the equations have no single solution. A solution alone does not
// say the tracks fix the point: a camera's centre solves every equation of a camera turning on
// one spot.
bool triangulate(const Frame &frame, double *param) {
  const int n = frame.count();
  double a[2], b[2];
  for (int k = 0; k < 2; k++) pixel_line(survey.pixels, k, &a[k], &b[k]);
  double x[3] = {0, 0, 0};
  for (int round = 0; round < 2; round++) {
    double X[3], A[9] = {}, y[3] = {0, 0, 0};
    frame.position(x, X);
    for (int i = 0; i < int(survey.records.size()); i++) {
      const Matrix4d &M = survey.through[size_t(i)];
      const double scale = round == 1 ? 1 / std::fabs(depth_in(i, X)) : 1;
      if (!std::isfinite(scale)) return false;
      const double seen[2] = {survey.records[size_t(i)].u, survey.records[size_t(i)].v};
      for (int axis = 0; axis < 2; axis++) {
        // row . (X, 1) = 0, with X = p1 + sum of param[k] t[k] (or the parameters themselves)
        double row[4], in[3], constant;
        for (int k = 0; k < 4; k++) row[k] = scale * (a[axis] * M.m[k][axis] + (b[axis] - seen[axis]) * M.m[k][3]);
        if (frame.constraint == UNCONSTRAINED) {
          for (int k = 0; k < 3; k++) in[k] = row[k];
          constant = row[3];
        } else {
          for (int k = 0; k < n; k++) in[k] = dot(row, frame.t[k]);
          constant = dot(row, frame.p1) + row[3];
        }
        for (int r = 0; r < n; r++) {
          for (int c = 0; c < n; c++) A[r * n + c] += in[r] * in[c];
          y[r] -= in[r] * constant;
        }
      }
    }
    if (!solve_linear(n, A, y, x)) return false;
  }
  std::copy(x, x + n, param);
  return true;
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

// The paths a survey of a point (an object point when object) looks through: false after a line
// when one is missing or the camera has no key.
bool paths_to_survey_through(bool object) {
  if (object && !object_path) {
    std::fprintf(stderr, "cannot find path %s for point in object\n", "object");
    return false;
  }
  if (!camera_path) {
    std::fprintf(stderr, "error: cannot find valid camera path for survey\n");
    return false;
  }
  if (MP_num_points(camera_path) == 0) {
    std::fprintf(stderr, "error: no camera key to survey through; solve the camera first\n");
    return false;
  }
  return true;
}

// The point's constraint, its tangents made: the line's unit tangent, the plane's two from the
// axis its normal leans on least. A constraint value of none of the four is none. False after a
// line when the plane has no normal or the line's two points are one.
bool constraint_of(const MP_path *point, Frame *frame) {
  frame->constraint = MP_constant_read_int(point, "constraint");
  double p2[3];
  read_vector(point, "p_x1", "p_y1", "p_z1", frame->p1);
  read_vector(point, "p_x2", "p_y2", "p_z2", p2);
  if (frame->constraint == CONSTRAIN_PLANE) {
    const double len = length(p2);
    if (len == 0) {
      std::fprintf(stderr, "ERROR: zero normal\n");
      return false;
    }
    const double N[3] = {p2[0] / len, p2[1] / len, p2[2] / len};
    double e[3] = {0, 0, 0};
    const double ax = std::fabs(N[0]), ay = std::fabs(N[1]), az = std::fabs(N[2]);
    e[ax < ay && ax < az ? 0 : ay < az ? 1 : 2] = 1;
    cross(N, e, frame->t[0]);
    cross(N, frame->t[0], frame->t[1]);
  } else if (frame->constraint == CONSTRAIN_LINE) {
    const double d[3] = {p2[0] - frame->p1[0], p2[1] - frame->p1[1], p2[2] - frame->p1[2]};
    const double len = length(d);
    if (len == 0) {
      std::fprintf(stderr, "ERROR: zero tangent\n");
      return false;
    }
    for (int i = 0; i < 3; i++) frame->t[0][i] = d[i] / len;
  } else if (frame->constraint != KNOWN_POSITION) {
    frame->constraint = UNCONSTRAINED;
  }
  return true;
}

// The frames the survey walks: the point's survey range within lo .. hi by its step. False after
// a line when that is empty or the step is below 1.
bool frames_to_survey(const MP_path *point, int lo, int hi) {
  const float smin = MP_constant_read(point, "survey_min"), smax = MP_constant_read(point, "survey_max");
  survey.start = truncate_to_int(smin < lo ? float(lo) : smin);
  survey.end = truncate_to_int(hi < smax ? float(hi) : smax);
  survey.step = truncate_to_int(MP_constant_read(point, "survey_step"));
  if (survey.start > survey.end) {
    std::fprintf(stderr, "Warning: minframe > maxframe\n");
    return false;
  }
  if (survey.step < 1) {
    std::fprintf(stderr, "ERROR: survey step %d of %s is below 1; nothing surveyed\n", survey.step, point->name);
    return false;
  }
  return true;
}

// Whether the records can fix n unknowns at all: as many equations and finite tracks. False
// after a line.
bool records_can_fix(const char *name, int n) {
  const int count = int(survey.records.size()), m = 2 * count;
  if (m < n) {
    std::fprintf(stderr,
                 "ERROR: %s is valid at %d frames of %d to %d: %d equations for %d unknowns, nothing surveyed\n", name,
                 count, survey.start, survey.end, m, n);
    return false;
  }
  for (const survey_observation &o : survey.records) {
    if (!std::isfinite(o.u) || !std::isfinite(o.v)) {
      release_records();
      std::fprintf(stderr, "ERROR: the survey of %s found no finite position; nothing changed\n", name);
      return false;
    }
  }
  return true;
}

// The least-squares position, sought from two starts, `start` (the point's position constants)
// and a linear triangulation of the tracks (when it has a solution: *solvable), each put on the
// constraint: the better of the two that lie in front of every camera that saw the point, its
// parameters in best. Returns its sum of squared pixel distances, HUGE_VAL when neither does.
double least_squares_position(const Frame &frame, const double *start, double best[3], bool *solvable,
                              double triangulated[3]) {
  const int m = 2 * int(survey.records.size());
  Problem problem = problem_of(frame, false);
  *solvable = triangulate(frame, triangulated);
  std::vector<double> r(size_t(std::max(m, 1)));
  double E = HUGE_VAL;
  double from[2][3];
  frame.parameters(start, from[0]);
  std::copy(triangulated, triangulated + 3, from[1]);
  for (int s = 0; s < (*solvable ? 2 : 1); s++) {
    if (!problem.residuals(from[s], r.data())) continue;
    size_at(frame, from[s], &problem);
    const double e = refine(problem, from[s]).E;
    if (e < E) {
      E = e;
      std::copy(from[s], from[s] + 3, best);
    }
  }
  return E;
}

// Whether the tracks fix the position at best.
bool tracks_fix(const Frame &frame, const double best[3]) {
  Problem problem = problem_of(frame, false);
  size_at(frame, best, &problem);
  return fixes(problem, best);
}

// The first frame whose camera has the triangulated point behind it, where the tracks place it
// there, seen through cameras that see behind them too; 0 when they do not.
int frame_behind(const Frame &frame, const double *triangulated) {
  Problem anywhere = problem_of(frame, true);
  size_at(frame, triangulated, &anywhere);
  double X[3];
  frame.position(triangulated, X);
  int behind_frame = 0;
  if (fixes(anywhere, triangulated)) nearest_depth(X, &behind_frame);
  return behind_frame;
}

// The line of a point whose tracks do not fix where it is on its constraint.
void say_not_fixed(const Frame &frame, const char *name) {
  if (frame.constraint == CONSTRAIN_LINE)
    std::fprintf(stderr,
                 "ERROR: the survey of %s cannot tell where on its line it is: its frames see the line nearly end "
                 "on; nothing changed\n",
                 name);
  else if (frame.constraint == CONSTRAIN_PLANE)
    std::fprintf(stderr,
                 "ERROR: the survey of %s cannot tell where on its plane it is: its frames see the plane nearly "
                 "edge on; nothing changed\n",
                 name);
  else
    std::fprintf(stderr,
                 "ERROR: the survey of %s cannot tell how far away it is: its frames see it from nearly one "
                 "direction; nothing changed\n",
                 name);
}

}  // namespace

int survey_point(const survey_settings &settings) {
  MP_path *point = current_point;
  if (!point) return SURVEY_FAILED;
  double start[3];
  read_vector(point, "x position", "y position", "z position", start);
  survey.object = MP_constant_read_int(point, "object");
  if (!paths_to_survey_through(survey.object)) return SURVEY_FAILED;
  const float k2 = MP_constant_read(camera_path, "k2");
  const int lo = std::max(settings.compute_min, frame_info ? frame_info->minframe : settings.compute_min);
  const int hi = std::min(settings.compute_max, frame_info ? frame_info->maxframe : settings.compute_max);
  Frame frame;
  if (!constraint_of(point, &frame)) return SURVEY_FAILED;
  if (frame.constraint == KNOWN_POSITION) return SURVEY_KNOWN;
  if (!frames_to_survey(point, lo, hi)) return SURVEY_FAILED;

  fill_records(point, k2, MP_constant_read_int(camera_path, "order"),
               object_path ? MP_constant_read_int(object_path, "order") : 0);
  const char *name = point->name;
  if (!records_can_fix(name, frame.count())) return SURVEY_FAILED;
  // A world point is solved in the records' moved world; an object point in the object's own
  // frame, which the move does not touch.
  double shift[3] = {0, 0, 0};
  if (!survey.object)
    for (int i = 0; i < 3; i++) shift[i] = survey.shift[i];
  for (int i = 0; i < 3; i++) {
    start[i] -= shift[i];
    frame.p1[i] -= shift[i];
  }

  double best[3] = {0, 0, 0}, triangulated[3] = {0, 0, 0};
  bool solvable;
  const double E = least_squares_position(frame, start, best, &solvable, triangulated);
  const bool fixed = E < HUGE_VAL && tracks_fix(frame, best);
  // Where the tracks place the point behind a camera, that is the reason, even where a start
  // came to rest in front at a position they do not fix.
  const int behind_frame = solvable && !fixed ? frame_behind(frame, triangulated) : 0;
  const double rms = E < HUGE_VAL ? std::sqrt(E / double(survey.records.size())) : 0.0;
  const double data_error = solve_error();
  release_records();

  if (behind_frame) {
    std::fprintf(stderr, "ERROR: the survey of %s puts it behind the camera of frame %d; nothing changed\n", name,
                 behind_frame);
    return SURVEY_FAILED;
  }
  if (!fixed) {
    say_not_fixed(frame, name);
    return SURVEY_FAILED;
  }
  // A constrained point may lie far from its tracks: the user's line or plane says where.
  if (frame.constraint == UNCONSTRAINED && rms > std::max(kErrorFloor, kErrorFactor * data_error)) {
    std::fprintf(stderr,
                 "ERROR: the survey of %s leaves %.2f pixels of reprojection error, far above the solve's %.2f; "
                 "nothing changed\n",
                 name, rms, data_error);
    return SURVEY_FAILED;
  }
  double X[3];
  frame.position(best, X);
  for (int i = 0; i < 3; i++) survey.X[i] = float(X[i] + shift[i]);
  MP_constant_write(point, "x position", survey.X[0]);
  MP_constant_write(point, "y position", survey.X[1]);
  MP_constant_write(point, "z position", survey.X[2]);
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
