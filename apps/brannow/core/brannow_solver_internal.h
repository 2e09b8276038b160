// What the camera and object solvers and the survey share inside the core; other modules use
// brannow_camera.h, brannow_object.h and brannow_survey.h.
#ifndef BRANNOW_SOLVER_INTERNAL_H
#define BRANNOW_SOLVER_INTERNAL_H

#include <functional>
#include <string>
#include <vector>

#include "ani.h"
#include "brannow_camera.h"
#include "mx.h"

namespace solver_detail {

const float kBehindCost = 1e10f;       // a point behind the camera in an error sum
const float kFailedResidual = 10000.0f;
const int kMaxPasses = 50;             // Gauss-Newton passes of a solve
const int kFinishPasses = 100;         // Levenberg-Marquardt passes of a finish
// Passes a finish that ran out of them while still lowering the error goes on for: where its
// descent comes to rest at a minimum the points fix, that is the frame's answer; otherwise where
// it came to rest tells why the solve is refused.
const int kFurtherPasses = 1000;
const int kMaxVariables = 7;           // the most a finish solves: the camera's seven
const double kDegreesPerRadian = 57.29577951308232;

// The error sum over the observation table through the camera matrix, after the object
// matrix when there is one; name_behind prints "point NAME" for each point behind, and
// *behind, when asked for, is how many there are. A point is behind by its depth (w not above
// 0), never by the size of the sum: points in front but far off the image make a sum as large
// as a point behind does.
float error_sum(const MX_matrix *camera, const MX_matrix *object, bool name_behind, int *behind = nullptr);
// Weighted residual of observation i likewise; behind the camera: "point NAME", 10000 for
// both, -1.
int residual(const MX_matrix *camera, const MX_matrix *object, int i, float *du, float *dv);
// While error() counts a point behind, prints the error sum and moves *var by step; after 21
// moves it prints the last sum and gives up (false). *E is the last error sum. var is null when
// the variable that would clear the points is held: a held variable is never moved, so the
// start is left as it is for the passes, which move only the solved variables (turning the
// camera may bring the points in front) and whose end is refused while a point stays behind.
bool clear_the_start(float (*error)(int *behind), float *var, float step, float *E);
// "Need at least ... points for n variables, only have count" on standard error, unless the run
// said it already; then the outcome SOLVE_TOO_FEW_POINTS.
void too_few_points(int n, int count, solve_run *run);
// Why a solve that ended with a point behind the camera, away from a minimum or with a variable
// free is refused: a point behind first; then the points leaving a variable free at the minimum
// its finish came to rest at (see left_free); otherwise (it came to no minimum) that it did not
// converge. Where the error is still falling
// the points may seem to leave a variable free only because it is far from the optimum, with an
// error that makes every variable look loose.
int refusal(bool behind, bool free);
// What last_solve_outcome() and last_solve_reason() tell next. The reason of SOLVE_NOT_CONVERGED
// goes on with `why` when given (what is wrong with the key the solve started from), otherwise
// with per_point, the root mean error per point the solve ended at, when that is a number.
void set_solve_outcome(int outcome, float per_point = 0, const std::string &why = "");
// What is wrong with a key no solve can start from ("the camera key's cx is not a number"), ""
// when nothing is: one of its `count` values (named by names) that is not a finite number, or
// the field of view, values[fov] when fov is not -1, outside 0 to 180 degrees, where it makes no
// camera. whose: "camera key", "object key".
std::string key_fault(const char *whose, const char *const *names, const float *values, int count, int fov = -1);
// The length of the diagonal of the box around the observations' positions: the size of the
// scene (or object) they are part of, the unit of the solvers' moves in space. When they all
// lie on one spot, their distance from `from`; 1 when that is nothing either.
double observation_extent(const float from[3]);
// The root mean square distance from `from` (world) to the observations, after the object
// matrix when there is one: how far the camera is from what it sees.
double observation_distance(const float from[3], const MX_matrix *object);
// What each observation's pixel distance is multiplied by in a finish: the square root of its
// weight over the mean weight (negative weights count as 0). The error sum's optimum is the
// same; a pixel of error means a pixel for a point of the mean weight, so that the scale of
// the weights does not decide whether the points fix the variables.
std::vector<double> residual_weights(const solver_observation *observations, int count);
// Whether a float error sum of m residuals fell from `before` to `after` by more than it can
// tell from its own rounding (each distance rounds by a part in ten million of the pixel
// position, and the sum by as much of itself again for every term): whether the solves' passes
// gained enough for another pass, and whether one start's end beats another's. An infinite sum
// falls to any finite one.
bool float_sum_fell(float before, float after, int m);

// ---- The solvers' projection in double ----
//
// The same matrices as camera_matrix, object_matrix and project_point, built step by step
// in double: the solvers finish and judge their results through them, so that neither the
// scene's unit nor its distance from the origin costs the precision that float has to spare.

struct Matrix4d {
  double m[4][4];
};
void camera_matrix_d(Matrix4d *m, const double position[3], double rx, double ry, double rz, double fov, int order);
void object_matrix_d(Matrix4d *m, const double t[3], double rx, double ry, double rz, int order, bool polar);
// a then b, as a point goes through a first.
Matrix4d times(const Matrix4d &a, const Matrix4d &b);
// Window coordinates to pixels on a frame, as ANI_window_to_viewport maps them (full_frame_info's
// for the solvers).
struct PixelMap {
  double window[4], viewport[4];
};
PixelMap pixel_map(const ANI_info &frame);
// The map along axis (0 x, 1 y) as pixel = a * window + b.
void pixel_line(const PixelMap &map, int axis, double *a, double *b);
// The pixel of p through m; false when p is not in front of the camera, or with behind_too only
// when it lies in the camera's own plane.
bool project_d(const Matrix4d &m, const double p[3], const PixelMap &pixels, double out[2], bool behind_too = false);

// ---- Least squares in double ----

// m residuals of n variables (n at most kMaxVariables); `residuals` is false where they have no value
// (a point on or behind a camera). `scale` is each variable's natural size: its derivatives
// are taken over 1e-6 of it, and the data fix it when an error of a pixel moves it by less
// than that size (all variables together: the summed variances in units of their sizes).
// Where the data's hold on x is judged, a variable measured in itself (own_size, -1 for none:
// the field of view) has the size of its value there, at least 1, whatever its scale was.
struct Problem {
  int n, m;
  double scale[kMaxVariables];
  std::function<bool(const double *x, double *r)> residuals;
  int own_size = -1;
};

// How a refinement ended: the sum of squared residuals at x (HUGE_VAL when x has none);
// whether x is a minimum, by the test of the Gauss-Newton step at x (it moves no variable by
// more than 1e-12 of its size, or gains no more than a millionth of the sum) or because no step
// lowers the sum, and never at the edge of where the problem has residuals (where a derivative's
// step from x has none the sum may fall all the way to that edge); when asked for, what fixes()
// tells of x; and whether the passes ran out while steps still lowered the sum (not at a
// minimum, nor at the edge of where x has residuals).
struct Refinement {
  double E;
  bool at_minimum;
  bool fixed;
  bool out_of_passes;
};
// Whether the finish found the points leaving a variable free: only at a minimum, whose error
// is the fit's own. A finish that stopped short of one, or had no residuals to judge by (E
// HUGE_VAL, no minimum either), did not find it.
bool left_free(const Refinement &end);

// Levenberg-Marquardt from x, which must have residuals, until x passes the test of a minimum,
// no step lowers the sum, or after `passes` passes. At a minimum x is left exactly as it is, so
// a start the passes brought home comes back unchanged. A problem of more than kMaxVariables
// variables is refused: E is HUGE_VAL and x untouched.
Refinement refine(const Problem &p, double *x, bool judge_fixed = false, int passes = kFinishPasses);
// Whether the data fix x (which has residuals): an error of e pixels, e the fit's own root
// mean square distance and at least a pixel, moves the variables by less than their sizes
// (own_size's: its value at x).
bool fixes(const Problem &p, const double *x);

// A camera or object pose for the finish: the observations it must explain, where the frame's
// window lands in pixels, the pose's variables (each of size scale[v]; angles in degrees), which
// of them are solved (at most kMaxVariables, in the solve's order), and the matrix a pose sees
// through (the object's then the camera's), false for values that make no camera; own_size, the
// pose variable measured in itself where the observations' hold is judged (as in Problem).
struct PoseProblem {
  const solver_observation *observations;
  int count;
  PixelMap pixels;
  std::vector<double> scale;
  std::vector<int> vars;
  std::function<bool(const double *pose, Matrix4d *m)> matrix_of;
  int own_size = -1;
};
// The finish of a camera or object solve: refines the solved variables of `pose` (scale.size()
// of them) to the least squared pixel distance of the observations, each weighted as
// residual_weights says. Tells whether it ended at a minimum and whether the observations fix
// the variables there; *moved tells whether `pose` changed. A problem that solves more than
// kMaxVariables variables, or names one the pose does not have, is refused as refine refuses.
// `passes` as refine's.
Refinement finish_pose(const PoseProblem &p, double *pose, bool *moved, int passes = kFinishPasses);
// A x = b for n x n row-major A by elimination with partial pivoting; false when A is singular
// or n is above kMaxVariables.
bool solve_linear(int n, const double *A, const double *b, double *x);

}  // namespace solver_detail

#endif
