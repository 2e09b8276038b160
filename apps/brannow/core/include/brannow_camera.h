// The camera solver, and what every 3D part of the tracker shares: the observation table, the
// bounded angle parameters, ordered rotations and the projection of a 3D point to pixels.
//
// A point is the row vector (x, y, z, 1) times the camera matrix, MX_perspective (aspect 1,
// near 1) times MX_view_deg; the result is divided by w, and w not above 0 means the point is
// behind the camera. Window coordinates become pixels through full_frame_info, so a later
// sub-viewport does not move anything.
//
// solve_camera fits the camera at one frame to the background points (points whose constant
// "object" is 0) by weighted Gauss-Newton with forward differences and a line search, finishes
// at the least-squares optimum of the error sum in double, and keys the result into
// camera_path with type 3, unless the finish finds no minimum or the points do not fix the
// camera. Its diagnostic lines on standard output are part of the tracker's output.
#ifndef BRANNOW_CAMERA_H
#define BRANNOW_CAMERA_H

#include "brannow_points.h"
#include "mp.h"
#include "mx.h"

// Size of the observation table; points beyond it are left out with one warning per solve.
#define MAX_OBSERVATIONS 256

// Far planes of the camera matrix: the solvers and the overlays use the first, the preview's
// marks the second.
#define SOLVER_FAR 10000.0f
#define PREVIEW_FAR 40000.0f

// One tracked point as a solver sees it at one frame.
struct solver_observation {
  char *name;     // the point path's name (borrowed)
  MP_path *path;  // the point path
  float x, y, z;  // its 3D position: constants "x position", "y position", "z position"
  float u, v;     // its tracked image position at the frame, lens distortion removed
  float weight;   // its constant "weight", times the fade factor when fading is on
};

// Refilled from the start by each camera or object solve.
extern solver_observation observations[MAX_OBSERVATIONS];
extern int observation_count;

// The camera as the solvers hold it. The camera solve varies the parameters px, py, pz and
// reads the angles from them; the object solve loads the camera path's values and uses the
// angles rx, ry, rz directly.
struct solver_camera {
  float cx, cy, cz;  // position
  float rx, ry, rz;  // rotation angles, degrees
  float fov;         // horizontal field of view, degrees
  float px, py, pz;  // rotation parameters: rx = param_to_angle(px) ...
  int order;         // the camera constant "order", read at the start of a solve
};
extern solver_camera camera_vars;

// The camera path's cx .. fov at frame (angles in degrees) and its constant "order".
void camera_values_at(float frame, solver_camera *c);

// Fading of point weights towards the ends of their valid frames: the 3D tracking panel's
// (camera) or the object panel's (object) "Fade toggle" and "Fade" (frames).
struct solver_fade {
  int fade_toggle;
  int fade;
};

// What a Compute all run keeps from one frame's solve to the next: the walks of the points'
// validity (see gather_observations), and whether a solve of the run has said that there are too
// few points for the variables solved. That line is said once a run, with the first frame's
// counts; the run's report names every frame it held for.
struct solve_run {
  point_walks walks;
  bool told_too_few_points = false;
};

// 540 p / (|p| + 1): every angle a solver varies stays strictly inside (-540, 540).
float param_to_angle(float p);
// The inverse for |a| < 540.
float angle_to_param(float a);

// Multiplies the three rotations (degrees) into m with MX_rotate_deg, one call per axis in
// the order's sequence of calls (MX_ORDER_XYZ: x, y, z; ... MX_ORDER_ZYX: z, y, x). Any
// other order adds no rotation.
void rotate_ordered(MX_matrix *m, float rx, float ry, float rz, int order);

// A camera or object constant "order" outside 1..6 (a file may hold anything) becomes
// MX_ORDER_YXZ, the order the view matrix falls back to, so that the solves, the overlays and
// the "Rotation order" popups all use and show one order; one line on standard error names
// the file and what changed. Returns the number of paths changed.
int settle_rotation_orders(const char *file);

// The camera matrix: MX_identity, MX_perspective(fov, 1, 1, far), MX_view_deg with the
// position, the angles in degrees and the order.
void camera_matrix(MX_matrix *m, const float position[3], float rx, float ry, float rz, float fov,
                   int order, float far);
// p through m to image pixels (ANI_window_to_viewport on full_frame_info). Returns -1, with
// out untouched, when the point is behind the camera (w not above 0), else 0.
int project_point(const MX_matrix *m, const float p[3], float out[2]);

// The factor a point's weight is multiplied by when fading over `fade` frames is on: small
// while the point has just become valid or is about to become invalid (frame_info's range
// counts as valid beyond its ends).
float fade_factor(const MP_path *point, int frame, int fade);

// Fills the observation table for a frame: every point path of track_head, in list order,
// that is valid at the frame and whose constant "object" is 0 (object_points 0) or not 0
// (object_points 1), and has a position (a point whose tracks or position constants are not a
// number at the frame is left out, as an invalid one is). k2 is the camera's lens distortion.
// More than MAX_OBSERVATIONS points print one warning naming their count; the first ones are
// used. Returns observation_count.
// The points' validity, at the frame and for fading around it, is asked of walks: those of
// `walks` when given (kept by a Compute all run from one frame to the next, so that a frame
// costs the same however long the shot), fresh ones otherwise.
int gather_observations(int frame, int object_points, float k2, const solver_fade &fade,
                        point_walks *walks = nullptr);

// Error sum of camera_vars over the table: weight * |projected - (u, v)|^2 per point in
// front of the camera, 1e10 per point behind it.
float camera_error(void);
// Weighted residual of observation i: du = weight * (u - projected x), dv likewise; 0. A
// point behind the camera prints "point NAME", gives 10000 for both and returns -1.
int camera_residual(int i, float *du, float *dv);

// Solves the camera at frame and keys it into camera_path (tracks cx .. fov and "error", the
// root mean error per point). A frame is keyed only at a minimum of the error sum that the
// finish confirms, where the points fix the solved variables: a pixel of error in the tracks
// moves them by less than their own size all together (the position by the camera's distance
// from the points, an angle by a radian, the field of view by itself). Otherwise nothing is
// written and last_solve_outcome() says why: no camera key to start from, points behind the
// camera, too few points, the points leaving a variable free at the minimum the solve came to,
// or a solve that came to no minimum (or started from a key that makes no camera: the reason
// says what is wrong with it). A finish that runs out of its passes while the error still falls
// goes on for more, and a minimum it comes to there is keyed as any other. Returns the final
// error sum; 0 when points stayed behind the start, there is no camera key or the key is not a
// number; the starting error sum when there were too few points.
//
// A key more than 10 pixels a point from its tracks is one start among others (the global
// search's best when all seven variables are solved, and the key's angles and field of view at
// the position the points give them); each is solved to its end and the least error sum
// stands, the key's own on a tie.
//
// Steps and moves in space are measured against the scene: a derivative's step is a thousandth
// of the camera's distance from the points, and points behind the start (counted by their depth)
// move the camera back by the diagonal of the box around them. The same scene in any unit gives
// the same pixels. A variable whose flag is off is never changed, in the key or on the way: with
// z held, points behind the start stay for the solved variables to clear, and a solve that ends
// with one behind is refused.
//
// run: what a Compute all run keeps from one frame's solve to the next, null for a solve alone.
float solve_camera(int frame, const solver_fade &fade, solve_run *run = nullptr);

// What became of the last solve_camera or solve_object: SOLVE_DONE when it solved the frame,
// otherwise why not. The camera solve keys nothing in each of these cases; the object solve
// keys its starting values when it has too few points (and nothing in the other cases).
#define SOLVE_DONE 0
#define SOLVE_NO_CAMERA_KEY 1   // no camera key to start from (camera) or to see through (object)
#define SOLVE_STAYS_BEHIND 2    // points behind the camera after 21 moves, or where the solve ended
#define SOLVE_TOO_FEW_POINTS 3  // fewer points than the solved variables need
#define SOLVE_UNDETERMINED 4    // at its minimum the points leave a solved variable free (all in a line, say)
#define SOLVE_NOT_CONVERGED 5   // no minimum of the error sum reached, or a key that makes no camera
int last_solve_outcome(void);
// The reason a user is given for an outcome other than SOLVE_DONE.
const char *solve_outcome_reason(int outcome);
// The reason of the last solve: solve_outcome_reason of its outcome, and for
// SOLVE_NOT_CONVERGED what was wrong with the key it started from ("did not converge: the camera
// key's field of view is 0 degrees, not between 0 and 180") or else the root mean error per
// point where it ended ("did not converge: 4.75 px per point"); "" after SOLVE_DONE.
const char *last_solve_reason(void);

// Set by the front end: called after a solve wrote its key (redraw the camera curve window
// when it exists and shows a curve).
extern void (*camera_solved_hook)(void);

#endif
