// What the camera and object solvers share inside the core; other modules use
// brannow_camera.h and brannow_object.h.
#ifndef BRANNOW_SOLVER_INTERNAL_H
#define BRANNOW_SOLVER_INTERNAL_H

#include "mx.h"

namespace solver_detail {

const float kBehindCost = 1e10f;       // a point behind the camera in an error sum
const float kBehindLimit = 9e9f;       // an error sum this large has a point behind
const float kFailedResidual = 10000.0f;
const int kMaxPasses = 50;             // Gauss-Newton passes of a solve

// The error sum over the observation table through the camera matrix, after the object
// matrix when there is one; name_behind prints "point NAME" for each point behind.
float error_sum(const MX_matrix *camera, const MX_matrix *object, bool name_behind);
// Weighted residual of observation i likewise; behind the camera: "point NAME", 10000 for
// both, -1.
int residual(const MX_matrix *camera, const MX_matrix *object, int i, float *du, float *dv);
// While error() says a point is behind, prints the error sum and moves *var by step; after
// 21 moves it prints the last sum and gives up (false). *E is the last error sum.
bool clear_the_start(float (*error)(void), float *var, float step, float *E);
// What last_solve_outcome() tells next.
void set_solve_outcome(int outcome);

}  // namespace solver_detail

#endif
