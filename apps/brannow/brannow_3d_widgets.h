// What the 3D tracking panel and the object tracking panel have in common: the fading they
// hand to the solver, "Compute one" and one step of their "Compute all" runs, the current
// point's 3D fields, the values of a key, and the model file field.
#ifndef BRANNOW_3D_WIDGETS_H
#define BRANNOW_3D_WIDGETS_H

#include <string>

#include "brannow_camera.h"

struct kiv_panel;

// The panel's "Fade toggle" and "Fade" (frames).
solver_fade panel_fade(kiv_panel *panel);

// "Compute one": the solve at the current frame between the run buttons, then the panels and
// the image window brought up to date, and a solve that fell short reported as
// report_solve_failures does ("Camera solve" or "Object solve" names it). `running` is
// whether a "Compute all" of the panel goes on afterwards.
void compute_one_frame(kiv_panel *panel, const char *solver, float (*compute)(int frame, const solver_fade &fade),
                       bool running);
// The frames a run or Compute one could not solve (a message of brannow_solver_panels.h): one
// line on standard error and the panel's error dialog. Nothing for an empty message.
void report_solve_failures(kiv_panel *panel, const std::string &message);
// One idle step of a "Compute all" run at `frame`: the main panel shows the frame, the
// solver's step runs with the panel's "compute max" (read anew each step) and fading, the
// panels follow, and the frame is read when "Read pictures" is on. Whether the run goes on.
bool compute_run_step(kiv_panel *panel, int frame, int (*step)(int compute_max, const solver_fade &fade));
// The start and the end of a "Compute all" run on the panel, around its idle steps: with "Read
// pictures" the image window showed each frame solved and the run ends on its last one;
// without, only the frame number moved, and the end returns to the frame the user was on.
void compute_run_begins(void);
void compute_run_ends(kiv_panel *panel);

// The current point's "X position", "Y position", "Z position" and "Weight" on a panel
// whose solve the point takes part in (object points in the object panel, the others in
// the 3D panel): filled and active; otherwise inactive. Whether they are shown.
bool show_point_fields(kiv_panel *panel, bool object_points);
// The four fields into the current point's constants; the panels and the image window follow.
// Nothing without a current point; nothing either when a field holds no finite number, which is
// refused (finite_field) and the fields show the point's values again.
void store_point_fields(kiv_panel *panel);

// widgets[i] := track tracks[i] of the key (the empty text without a key, key < 0).
void show_key_values(kiv_panel *panel, const char *const *widgets, const char *const *tracks, int n,
                     const MP_path *path, int key);
// "Error" := "Error: %6.1f" with the key's error.
void show_key_error(kiv_panel *panel, const MP_path *path, int key);

// The model file field after a load (MODEL_NONE, MODEL_LOADED or MODEL_MISSING): the file
// name or the empty text, with the warning "Cannot find obj file NAME" for a missing model.
void show_model_load(kiv_panel *panel, const char *field, int result, const std::string &file);

#endif
