// Where the image window's 3D overlays land: the camera and object matrices of a frame, 3D
// points projected to raster pixels with the lens distortion, and the faces of a model walked
// into strips that break where they pass behind the camera. GL-free: the front end turns the
// strips into GL primitives (brannow_overlays.cpp).
#ifndef BRANNOW_OVERLAY_GEOMETRY_H
#define BRANNOW_OVERLAY_GEOMETRY_H

#include "mx.h"

struct OBJ_face;
struct OBJ_uv;

// Near and far planes of the overlays' camera.
#define OVERLAY_NEAR 30.0f
#define OVERLAY_FAR 1500.0f
// A textured vertex's depth is this minus its projected z.
#define OVERLAY_DEPTH_BASE 0.08163265f

// The camera of the overlays at frame: MX_perspective(fov, aspect 1, OVERLAY_NEAR,
// OVERLAY_FAR) times MX_view_deg with the camera path's cx .. fov at frame and its constant
// "order". Returns 0 (m untouched) without a camera path.
int overlay_camera_matrix(int frame, MX_matrix *m);

// The object at frame: the object path's translation (theta, phi, r while polar_mode is 1),
// then its rotations (from rotate_path when it is set) in the object's order. Returns 0 (m
// untouched) without an object path.
int overlay_object_matrix(int frame, MX_matrix *m);

// p through the object matrix (when not null) and the camera to raster pixels of the whole
// frame (full_frame_info), with the lens distortion k2 applied; out[2] := OVERLAY_DEPTH_BASE
// minus the projected z. Returns 0 when p lies behind the camera (w not above 0), else 1.
int overlay_project(const MX_matrix *object, const MX_matrix *camera, float k2, const float p[3], float out[3]);

// Receives the strips of a face: begin, its vertices (with the face's texture coordinate in
// step, or null), end.
struct face_strips {
  virtual ~face_strips() = default;
  virtual void begin() = 0;
  virtual void vertex(const float p[3], const OBJ_uv *uv) = 0;
  virtual void end() = 0;
};

// Walks the face's vertices through the matrices: a vertex behind the camera ends the strip,
// the next one in front begins a new one. With close set, a strip still open after the last
// vertex goes back to the first vertex when that lies in front (outlines); without, it just
// ends (filled polygons).
void project_face(const OBJ_face *face, const MX_matrix *object, const MX_matrix *camera, float k2, int close,
                  face_strips *out);

#endif
