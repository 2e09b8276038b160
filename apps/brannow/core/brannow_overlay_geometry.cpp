#include "brannow_overlay_geometry.h"

#include "brannow_camera.h"
#include "brannow_lens.h"
#include "brannow_object.h"
#include "brannow_state.h"
#include "obj.h"

namespace {

// A path without keys has no values to evaluate (the evaluator would complain at every redraw).
float value_at(const MP_path *p, float frame, const char *track) {
  return MP_num_points(p) > 0 ? MP_eval(p, frame, track) : 0.0f;
}

}  // namespace

int overlay_camera_matrix(int frame, MX_matrix *m) {
  // Without a key there is no camera to look through.
  if (!camera_path || MP_num_points(camera_path) == 0) return 0;
  solver_camera c;
  camera_values_at(float(frame), &c);
  const float position[3] = {c.cx, c.cy, c.cz};
  MX_identity(m);
  MX_perspective(m, c.fov, 1.0f, OVERLAY_NEAR, OVERLAY_FAR);
  MX_view_deg(m, position, c.rx, c.ry, c.rz, c.order);
  return 1;
}

int overlay_object_matrix(int frame, MX_matrix *m) {
  if (!object_path) return 0;
  const float f = float(frame);
  const MP_path *rotations = rotate_path ? rotate_path : object_path;
  // An object without keys stands at the origin, unturned.
  object_matrix(m, value_at(object_path, f, "tx"), value_at(object_path, f, "ty"), value_at(object_path, f, "tz"),
                value_at(rotations, f, "rx"), value_at(rotations, f, "ry"), value_at(rotations, f, "rz"),
                MP_constant_read_int(object_path, "order"), polar_mode == 1);
  return 1;
}

int overlay_project(const MX_matrix *object, const MX_matrix *camera, float k2, const float p[3], float out[3]) {
  float world[3] = {p[0], p[1], p[2]};
  if (object) MX_xform_point(p, object, world);
  float q[4];
  MX_xform_point4(world, camera, q);
  if (!(q[3] > 0.0f)) return 0;
  const float window[2] = {q[0] / q[3], q[1] / q[3]};
  float pixel[2];
  ANI_window_to_viewport(&full_frame_info, window, pixel);
  distort_point(k2, pixel[0], pixel[1], &out[0], &out[1]);
  out[2] = OVERLAY_DEPTH_BASE - q[2] / q[3];
  return 1;
}

void project_face(const OBJ_face *face, const MX_matrix *object, const MX_matrix *camera, float k2, int close,
                  face_strips *out) {
  if (!face || !face->vertex_list) return;
  // open: the face's strip has not been broken by a vertex behind the camera since it was
  // (re)started; begun: begin() was sent for it.
  bool open = true, begun = false;
  const OBJ_vertex *first = nullptr;
  const OBJ_uv *first_uv = nullptr;
  ll_node *uv_node = face->uv_list ? face->uv_list->head : nullptr;
  for (ll_node *n = face->vertex_list->head; n; n = n->next) {
    const OBJ_vertex *v = static_cast<const OBJ_vertex *>(n->element);
    const OBJ_uv *uv = uv_node ? static_cast<const OBJ_uv *>(uv_node->element) : nullptr;
    if (uv_node) uv_node = uv_node->next;
    if (!first) {
      first = v;
      first_uv = uv;
    }
    const float p[3] = {v->x, v->y, v->z};
    float s[3];
    if (overlay_project(object, camera, k2, p, s)) {
      if (!open) open = true, begun = false;
      if (!begun) out->begin(), begun = true;
      out->vertex(s, uv);
    } else if (open) {
      if (begun) out->end();
      open = begun = false;
    }
  }
  if (!open) return;
  if (close && first) {
    const float p[3] = {first->x, first->y, first->z};
    float s[3];
    if (overlay_project(object, camera, k2, p, s)) {
      if (!begun) out->begin(), begun = true;
      out->vertex(s, first_uv);
    }
  }
  if (begun) out->end();
}
