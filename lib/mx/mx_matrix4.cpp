#include "mx.h"
#include "mx_internal.h"

#include <cmath>
#include <cstring>

namespace {

const double kPi = 3.141592653589793;

float deg_to_rad(float degrees) { return (float)(degrees * kPi / 180.0); }

// out := (v0, v1, v2, v3) x m with the sums in double.
void row_times(const float *v, const MX_matrix &m, float *out) {
  float r[4];
  for (int j = 0; j < 4; j++) {
    double s = 0.0;
    for (int k = 0; k < 4; k++) s += (double)v[k] * m[k][j];
    r[j] = (float)s;
  }
  std::memcpy(out, r, sizeof r);
}

}  // namespace

void MX_identity(MX_matrix *m) {
  std::memset(*m, 0, sizeof(MX_matrix));
  for (int i = 0; i < 4; i++) (*m)[i][i] = 1.0f;
}

void MX_translate(MX_matrix *m, float x, float y, float z) {
  MX_matrix &a = *m;
  for (int j = 0; j < 4; j++) {
    double moved = (double)x * a[0][j] + (double)y * a[1][j] + (double)z * a[2][j];
    a[3][j] = (float)(a[3][j] + moved);
  }
}

void MX_rotate(MX_matrix *m, char axis, float angle) {
  float c = (float)std::cos((double)angle), s = (float)std::sin((double)angle);
  switch (axis) {
    case 0:
    case 'x':
      mx_detail::rotate_rows(&(*m)[0][0], 4, 1, 2, c, s);
      break;
    case 1:
    case 'y':
      mx_detail::rotate_rows(&(*m)[0][0], 4, 0, 2, c, -s);
      break;
    case 2:
    case 'z':
      mx_detail::rotate_rows(&(*m)[0][0], 4, 0, 1, c, s);
      break;
    default:
      std::fprintf(stderr, "MX ERROR: invalid axis specification '%c'\n", axis);
  }
}

void MX_rotate_deg(MX_matrix *m, char axis, float degrees) {
  MX_rotate(m, axis, deg_to_rad(degrees));
}

void MX_scale(MX_matrix *m, float sx, float sy, float sz) {
  const float f[3] = {sx, sy, sz};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 4; j++) (*m)[i][j] *= f[i];
}

float MX_invert(const MX_matrix *a, MX_matrix *out) {
  return MXN_invert(4, &(*a)[0][0], &(*out)[0][0]);
}

void MX_print(FILE *stream, const char *title, const MX_matrix *m) {
  std::fprintf(stream, "%s\n", title);
  for (const float *r : *m) std::fprintf(stream, "%10.5f %10.5f %10.5f %10.5f\n", r[0], r[1], r[2], r[3]);
}

void MX_xform_point(const float *p, const MX_matrix *m, float *out) {
  const float v[4] = {p[0], p[1], p[2], 1.0f};
  float r[4];
  row_times(v, *m, r);
  std::memcpy(out, r, 3 * sizeof(float));
}

void MX_xform_vec4(const float *v, const MX_matrix *m, float *out) { row_times(v, *m, out); }
