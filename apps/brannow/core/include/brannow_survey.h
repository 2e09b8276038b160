// The survey: the 3D position of a tracked point, triangulated by least squares over the
// frames of a range whose camera (and, for an object point, object) is already solved. The
// point may be free, held to a line or to a plane, or known (left alone). The result goes
// into the point's constants "x position", "y position", "z position".
//
// Also the computing half of the survey panel: which fields are active for a constraint,
// writing typed fields, the constraint, and surveying one point or a list of points.
#ifndef BRANNOW_SURVEY_H
#define BRANNOW_SURVEY_H

#include "mp.h"

// Values of the point constant "constraint" (the survey panel's "Constraint" items).
#define CONSTRAIN_PLANE 0
#define CONSTRAIN_LINE 1
#define UNCONSTRAINED 2
#define KNOWN_POSITION 3

// One frame of a survey.
struct survey_observation {
  float cx, cy, cz, rx, ry, rz, fov;  // the camera at the frame (angles in degrees)
  float tx, ty, tz, orx, ory, orz;    // the object at the frame (object points only)
  float u, v;                         // the point's tracks, lens distortion removed
};

// The 3D tracking panel's "compute min" and "compute max": the survey stays inside them (and
// inside the frame range).
struct survey_settings {
  int compute_min, compute_max;
};

// Results of survey_point.
#define SURVEY_WRITTEN 0
#define SURVEY_KNOWN 1     // the point is known: nothing to do
#define SURVEY_FAILED -1   // a message was printed, the point is unchanged

// Surveys current_point and writes its position constants (raising the change count): the
// position on its line or plane, or anywhere for a free point, with the least squared pixel
// distance to its tracks, sought by Levenberg-Marquardt in double from its position constants
// and from a linear triangulation of its tracks. The survey is refused, with one line naming
// the point and its constants left as they are, when the tracks place it behind the camera of
// a frame that saw it; when they do not fix it, because a pixel of error could move it by more
// than its distance from the nearest camera (its frames see a free point from nearly one
// direction, or its line end on, or its plane edge on); or when a free point's reprojection
// error is far above the solve's error at those frames.
int survey_point(const survey_settings &settings);
// Residual of record i of the survey under way at its current position: du = u - projected
// x, dv likewise; 0. Behind that frame's camera (w not above 0) both are 10000 - 1000 w and
// the result is -1, so the penalty grows with the depth behind the camera.
int survey_residual(int i, float *du, float *dv);

// ---- the survey panel ----

// What "Constraint" shows: the labels "Label 1" and "Label 2", whether "min", "max", "step"
// and "Survey" are active, and whether "X1" .. "Z2" are active (filled from p_x1 .. p_z2)
// or inactive and empty.
struct survey_panel_layout {
  const char *label1, *label2;
  int range_active;
  int vectors_active;
};
survey_panel_layout survey_layout(int constraint);

// The panel's twelve number fields, read as floats (a blank field reads as 0).
struct survey_panel_values {
  float x_position, y_position, z_position;  // "X position", "Y position", "Z position"
  float x1, y1, z1, x2, y2, z2;              // "X1" .. "Z2"
  float min, max, step;                      // "min", "max", "step"
};
// Writes the fields that are active under the current point's constraint into its constants
// (the position always; the range unless the point is known; the two vectors for a plane or
// a line), so the emptied fields of another constraint never wipe a definition. -1 without a
// current point. This and survey_constraint_edit raise the change count.
int survey_value_edit(const survey_panel_values &values);
// The current point's "constraint" := index. -1 without a current point.
int survey_constraint_edit(int index);

// "Survey": the backup files, then survey_point.
int survey_one(const survey_settings &settings);
// "Survey all": the backup files; then for each name in turn: the point path of that name
// becomes current_point, each_point (may be null) lets the front end follow it (select list
// entry i, refresh the panels, draw the overlays, set "Point name", move the validity
// window), and the point is surveyed. A name without a path prints "ERROR: cannot find path
// NAME???", calls each_point with a null point (the entry is still selected) and ends the
// run. Returns the number of points surveyed or left alone.
int survey_all(const char *const *names, int count, const survey_settings &settings,
               void (*each_point)(int i, MP_path *point, void *data), void *data);

#endif
