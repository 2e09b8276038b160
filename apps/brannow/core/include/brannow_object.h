// The object solver: the translation and rotation of a rigid moving object at one frame, seen
// through the camera already solved there. Its observations are the object points (constant
// "object" not 0), whose positions are relative to the object's origin; a point goes through
// the object matrix and then the camera matrix (see brannow_camera.h).
//
// While polar_mode is 1 the object's tx, ty, tz hold theta, phi, r (brannow_polar.h) and the
// solve varies those. With a "-rotate" file the rotations come from rotate_path and are
// neither solved nor written. An estimate path pulls the solved rotations towards its own
// with the object constant "estimate_strength". The lines the solve prints on standard
// output (estimates, the linear system of each pass) are part of the tracker's output.
#ifndef BRANNOW_OBJECT_H
#define BRANNOW_OBJECT_H

#include "brannow_camera.h"
#include "mx.h"

// The object as the solver holds it.
struct solver_object {
  float tx, ty, tz;    // translation, or theta, phi, r while polar_mode is 1
  float qx, qy, qz;    // rotation parameters: angles are param_to_angle of them
  float strength;      // estimate strength S; 0 when no estimate is in force
  float ex, ey, ez;    // estimate angles, degrees
  int order;           // the object constant "order"
};
extern solver_object object_vars;

// The object matrix: MX_identity, MX_translate by (tx, ty, tz) (turned from theta, phi, r
// when polar is 1), then rotate_ordered with the angles in degrees and the order.
void object_matrix(MX_matrix *m, float tx, float ty, float tz, float rx, float ry, float rz, int order, int polar);

// Error sum of object_vars (and camera_vars' camera) over the table: weight *
// |projected - (u, v)|^2 per point in front, 1e10 per point behind, which also prints
// "point NAME".
float object_error(void);
// Weighted residual of observation i; a point behind the camera prints "point NAME", gives
// 10000 for both and returns -1.
int object_residual(int i, float *du, float *dv);

// Solves the object at frame and keys it into object_path (tx, ty, tz, the rotations unless
// rotate_path is set, "error"). Returns the final error sum; 0 when points stayed behind
// the camera or there is no camera key to see through (nothing written then). As with the
// camera, the passes are finished at the least-squares optimum in double, steps and moves in
// space are measured against the object (a thousandth of the camera's distance from it, and
// its own size for the coarse search and the moves away from the camera). A frame is keyed only
// at a minimum the finish confirms (going on past its passes while the error still falls, as
// the camera's does), where the points fix the solved variables: otherwise nothing is keyed and
// last_solve_outcome() says why (SOLVE_NOT_CONVERGED, SOLVE_UNDETERMINED, or SOLVE_STAYS_BEHIND
// for a point behind the camera where the solve ended). Points behind the start move the object
// away only when tz is solved: a variable whose flag is off is never changed. The passes end
// when a step no longer lowers the error sum by more than its rounding. run: as solve_camera
// takes it.
float solve_object(int frame, const solver_fade &fade, solve_run *run = nullptr);

// Set by the front end: called after a solve wrote its key (redraw the object curve window
// when it exists and shows a curve).
extern void (*object_solved_hook)(void);

#endif
