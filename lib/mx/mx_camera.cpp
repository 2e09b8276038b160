/*
 * Builds world-to-camera and perspective matrices. The view builders compose MX_rotate and
 * MX_translate calls, each of which multiplies on the left of m. The degree variants convert their
 * angles and forward to the radian builders.
 */
#include "mx.h"

#include <cmath>
#include <cstdio>

namespace {

const double kPi = 3.141592653589793;

float radians(float degrees) { return (float)(degrees * kPi / 180.0); }

}  // namespace

void MX_view(MX_matrix *m, const float *position, float rx, float ry, float rz, int order) {
  // Each call multiplies on the left, so the rotations come in the reverse of the order's
  // letters and the translation, which acts first, comes last.
  static const char kCalls[6][4] = {"zyx", "yzx", "zxy", "xzy", "yxz", "xyz"};
  if (order < MX_ORDER_XYZ || order > MX_ORDER_ZYX) {
    std::fprintf(stderr, "ERROR: %d is not a valid order of rotations, ", order);
    std::fprintf(stderr, "assuming MX_ORDER_YXZ\n");
    order = MX_ORDER_YXZ;
  }
  const float angle[3] = {rx, ry, rz};
  // The letter indexes the angle array. For MX_ORDER_YXZ (3) the string is "zxy", which rotates by
  // -rz, then -rx, then -ry.
  for (const char *axis = kCalls[order - 1]; *axis; axis++) MX_rotate(m, *axis, -angle[*axis - 'x']);
  MX_translate(m, -position[0], -position[1], -position[2]);
}

void MX_view_deg(MX_matrix *m, const float *position, float rx, float ry, float rz, int order) {
  MX_view(m, position, radians(rx), radians(ry), radians(rz), order);
}

void MX_look_at(MX_matrix *m, const float *eye, const float *target, float twist) {
  float d[3];
  MX_sub3(target, eye, d);
  // Yaw: a target straight down -z gives 0, and a target along +x gives -pi/2.
  float ry = (float)-std::atan2((double)d[0], -(double)d[2]);
  // Pitch is the elevation of d above the xz plane, within [-pi/2, pi/2].
  float rx = (float)std::atan2((double)d[1], std::sqrt((double)d[0] * d[0] + (double)d[2] * d[2]));
  // The same call sequence as MX_view with MX_ORDER_YXZ.
  MX_rotate(m, 'z', -twist);
  MX_rotate(m, 'x', -rx);
  MX_rotate(m, 'y', -ry);
  MX_translate(m, -eye[0], -eye[1], -eye[2]);
}

void MX_look_at_deg(MX_matrix *m, const float *eye, const float *target, float twist) {
  MX_look_at(m, eye, target, radians(-twist));
}

void MX_perspective(MX_matrix *m, float fovy, float aspect, float near, float far) {
  MX_identity(m);
  // fovy is in degrees, and pi/360 both converts it and halves it, so fovy 90 gives f = 1.
  float t = (float)std::tan(fovy * kPi / 360.0);
  float f = 1.0f / t;
  MX_matrix &p = *m;
  p[0][0] = f / aspect;
  p[1][1] = f;
  // Together with row 3, z = -near maps to -1 and z = -far to +1 after the division by w = -z.
  p[2][2] = -(far + near) / (far - near);
  p[3][2] = -2.0f * near * far / (far - near);
  p[2][3] = -1.0f;
  p[3][3] = 0.0f;
}
