// Synthetic 3D scenes for the solver tests: track data with a camera, an object and points
// whose tracks are their projections through a known camera (and object).
#ifndef BRANNOW_CORE_TESTS_BRANNOW_SOLVER_TEST_UTIL_H
#define BRANNOW_CORE_TESTS_BRANNOW_SOLVER_TEST_UTIL_H

#include <cmath>
#include <string>
#include <vector>

#include "brannow_camera.h"
#include "brannow_core_test_util.h"
#include "brannow_object.h"
#include "brannow_state.h"
#include "brannow_track_file.h"

namespace solver_test {

struct Pose {
  float cx, cy, cz, rx, ry, rz, fov;
};

struct ObjectPose {
  float tx, ty, tz, rx, ry, rz;
};

// Eight corners of a box and a few points inside it: a scene no solver can mistake.
inline std::vector<std::vector<float>> scene_points(int count) {
  static const float base[][3] = {{-5, -4, -3}, {5, -4, -3}, {-5, 4, -3}, {5, 4, -3}, {-5, -4, 3}, {5, -4, 3},
                                  {-5, 4, 3},   {5, 4, 3},   {0, 0, 0},   {2, -1, 1}, {-3, 2, -2}, {1, 3, 2}};
  std::vector<std::vector<float>> v;
  for (int i = 0; i < count; i++) {
    if (i < 12) {
      v.push_back({base[i][0], base[i][1], base[i][2]});
    } else {
      // More points spread over the box in a fixed pattern.
      float a = float(i) * 2.3999632f;
      v.push_back({4.5f * std::sin(a), 3.5f * std::cos(a * 1.7f), 2.8f * std::sin(a * 0.61f)});
    }
  }
  return v;
}

class Scene : public brannow_test::Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    range({"-a", "1", "-z", "40"});
    full_frame_info = ANI_info{};
    const int viewport[4] = {0, 0, 639, 479};
    const float window[4] = {-1.0f, -0.75f, 1.0f, 0.75f};
    for (int i = 0; i < 4; i++) {
      full_frame_info.viewport[i] = viewport[i];
      full_frame_info.window[i] = window[i];
    }
    new_track_data();
  }

  // Empty track data: a camera and an object path with rotation order 3 (Y X Z), no points.
  void new_track_data() {
    if (track_head) MP_destroy(track_head);
    current_point = nullptr;
    track_head = MP_create();
    MP_path_add(track_head, camera_path = new_camera_path());
    MP_path_add(track_head, object_path = new_object_path());
  }

  void camera_key(int frame, const Pose &p) {
    int k = MP_insert_key(camera_path, frame);
    const float v[] = {p.cx, p.cy, p.cz, p.rx, p.ry, p.rz, p.fov};
    const char *names[] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};
    for (int i = 0; i < 7; i++) MP_value_write(camera_path, k, names[i], v[i]);
    MP_type_write(camera_path, k, MP_PBLEND);
  }

  Pose camera_at(int frame) {
    int k = MP_get_key_index(camera_path, frame);
    EXPECT_GE(k, 0) << "no camera key at " << frame;
    auto r = [&](const char *t) { return MP_value_read(camera_path, k, t); };
    return {r("cx"), r("cy"), r("cz"), r("rx"), r("ry"), r("rz"), r("fov")};
  }

  void object_key(int frame, const ObjectPose &p) {
    int k = MP_insert_key(object_path, frame);
    const float v[] = {p.tx, p.ty, p.tz, p.rx, p.ry, p.rz};
    const char *names[] = {"tx", "ty", "tz", "rx", "ry", "rz"};
    for (int i = 0; i < 6; i++) MP_value_write(object_path, k, names[i], v[i]);
    MP_type_write(object_path, k, MP_PBLEND);
  }

  ObjectPose object_at(int frame) {
    int k = MP_get_key_index(object_path, frame);
    EXPECT_GE(k, 0) << "no object key at " << frame;
    auto r = [&](const char *t) { return MP_value_read(object_path, k, t); };
    return {r("tx"), r("ty"), r("tz"), r("rx"), r("ry"), r("rz")};
  }

  void set_flags(MP_path *path, const std::vector<const char *> &names, int on) {
    for (const char *n : names) MP_constant_write(path, n, float(on));
  }

  // A point path at a 3D position, weight 1, no keys yet.
  MP_path *add_point(const std::string &name, const std::vector<float> &xyz, int object = 0) {
    MP_path *p = MP_path_create(name.c_str(), POINT_CONSTANTS, point_constant_names, POINT_TRACKS, point_track_names);
    MP_constant_write(p, "x0", -5);
    MP_constant_write(p, "x position", xyz[0]);
    MP_constant_write(p, "y position", xyz[1]);
    MP_constant_write(p, "z position", xyz[2]);
    MP_constant_write(p, "weight", 1);
    MP_constant_write(p, "object", float(object));
    MP_constant_write(p, "constraint", 3);
    MP_path_add(track_head, p);
    return p;
  }

  void track(MP_path *p, int frame, float u, float v, int valid = 0) {
    int k = MP_insert_key(p, frame);
    MP_value_write(p, k, "x", u);
    MP_value_write(p, k, "y", v);
    MP_value_write(p, k, "valid", float(valid));
    MP_type_write(p, k, MP_PBLEND);
  }

  static bool project(const Pose &c, const std::vector<float> &xyz, float out[2], const ObjectPose *o = nullptr,
                      int order = 3) {
    float p[3] = {xyz[0], xyz[1], xyz[2]};
    if (o) {
      MX_matrix om;
      object_matrix(&om, o->tx, o->ty, o->tz, o->rx, o->ry, o->rz, order, 0);
      float w[3];
      MX_xform_point(p, &om, w);
      for (int i = 0; i < 3; i++) p[i] = w[i];
    }
    MX_matrix m;
    const float pos[3] = {c.cx, c.cy, c.cz};
    camera_matrix(&m, pos, c.rx, c.ry, c.rz, c.fov, order, SOLVER_FAR);
    return project_point(&m, p, out) == 0;
  }

  // Keys p at frame where the camera (and the object) put it.
  void observe(MP_path *p, int frame, const Pose &c, const ObjectPose *o = nullptr) {
    std::vector<float> xyz = {MP_constant_read(p, "x position"), MP_constant_read(p, "y position"),
                              MP_constant_read(p, "z position")};
    float s[2];
    ASSERT_TRUE(project(c, xyz, s, o)) << p->name << " behind the camera";
    track(p, frame, s[0], s[1]);
  }

  // count background points of scene_points, seen at frames by the camera.
  std::vector<MP_path *> background(int count, const std::vector<int> &frames, const Pose &c) {
    std::vector<MP_path *> v;
    auto pts = scene_points(count);
    for (int i = 0; i < count; i++) {
      MP_path *p = add_point("p" + std::to_string(i), pts[i]);
      for (int f : frames) observe(p, f, c);
      v.push_back(p);
    }
    return v;
  }
};

}  // namespace solver_test

#endif
