/*
 * Builds and applies 4x4 transforms for row vectors: a point is multiplied as p x M, with the
 * translation in row 3. Each modifier (translate, rotate, scale) multiplies onto the matrix from
 * the left, so the last one applied acts first on points. Sums of products are accumulated in
 * double, and the multiply and transform helpers let the output alias the input. Inversion is
 * handed to MXN_invert.
 */
#include "mx.h"
#include "mx_internal.h"

#include <cmath>

namespace mx = mx_detail;

namespace {

const double kPi = 3.141592653589793;

float *elems(MX_matrix *m) { return &(*m)[0][0]; }
const float *elems(const MX_matrix *m) { return &(*m)[0][0]; }

}  // namespace

void MX_identity(MX_matrix *m) { mx::identity<4>(elems(m)); }

// Adds x*row0 + y*row1 + z*row2 to row 3, which equals multiplying a translation matrix on the
// left. From identity, translate(1,2,3) leaves row 3 as (1,2,3,1).
void MX_translate(MX_matrix *m, float x, float y, float z) {
  MX_matrix &a = *m;
  for (int j = 0; j < 4; j++) {
    double moved = (double)x * a[0][j] + (double)y * a[1][j] + (double)z * a[2][j];
    a[3][j] = (float)(a[3][j] + moved);
  }
}

// The axis may be a lowercase letter or 0, 1 or 2. The signs make positive angles turn
// right-handedly, for example x toward y about z. An unknown axis prints an error and changes
// nothing.
void MX_rotate(MX_matrix *m, char axis, float angle) {
  float c, s;
  mx::cos_sin(angle, &c, &s);
  switch (axis) {
    case 0:
    case 'x':
      mx::rotate_rows(elems(m), 4, 1, 2, c, s);
      break;
    case 1:
    case 'y':
      mx::rotate_rows(elems(m), 4, 0, 2, c, -s);
      break;
    case 2:
    case 'z':
      mx::rotate_rows(elems(m), 4, 0, 1, c, s);
      break;
    default:
      mx::invalid_axis(axis);
  }
}

// The conversion runs in double and is then rounded to float, so 90 degrees gives a float angle
// whose cosine is not exactly zero.
void MX_rotate_deg(MX_matrix *m, char axis, float degrees) {
  MX_rotate(m, axis, (float)(degrees * kPi / 180.0));
}

// Only rows 0 to 2 are scaled. The translation row is left alone, so the scale acts on points
// before the translation does.
void MX_scale(MX_matrix *m, float sx, float sy, float sz) {
  const float f[3] = {sx, sy, sz};
  mx::scale_rows<4>(elems(m), f);
}

float MX_invert(const MX_matrix *a, MX_matrix *out) { return MXN_invert(4, elems(a), elems(out)); }

void MX_print(FILE *stream, const char *title, const MX_matrix *m) {
  mx::print<4>(stream, title, elems(m));
}

// Works through a 4-element temporary, so out may be p. Only out[0..2] are written.
void MX_xform_point(const float *p, const MX_matrix *m, float *out) {
  float r[4];
  MX_xform_point4(p, m, r);
  for (int i = 0; i < 3; i++) out[i] = r[i];
}

void MX_xform_point4(const float *p, const MX_matrix *m, float *out) {
  const float v[4] = {p[0], p[1], p[2], 1.0f};
  mx::row_times<4>(v, elems(m), out);
}

void MX_xform_vec4(const float *v, const MX_matrix *m, float *out) {
  mx::row_times<4>(v, elems(m), out);
}

void MX_xform_column4(const MX_matrix *m, const float *v, float *out) {
  mx::column_times<4>(elems(m), 4, v, out);
}

// Reads the upper-left 3x3 with a row stride of 4, so the translation row and the projective
// column are ignored.
void MX_xform_column3(const MX_matrix *m, const float *v, float *out) {
  mx::column_times<3>(elems(m), 4, v, out);
}

// Divides x, y and z by the transformed w.
void MX_project_point(const float *p, const MX_matrix *m, float *out) {
  float r[4];
  MX_xform_point4(p, m, r);
  for (int i = 0; i < 3; i++) out[i] = r[i] / r[3];
}

void MX_multiply(const MX_matrix *a, const MX_matrix *b, MX_matrix *out) {
  mx::multiply<4>(elems(a), elems(b), elems(out));
}

// Cofactor expansion along row 0. The minor for column j uses rows 1 to 3 without column j, and
// the terms for odd j are negated. Each minor's determinant is rounded to float.
float MX_determinant(const MX_matrix *m) {
  const MX_matrix &a = *m;
  double sum = 0.0;
  for (int j = 0; j < 4; j++) {
    MX_matrix3 minor;
    for (int r = 0; r < 3; r++)
      for (int c = 0, k = 0; c < 4; c++)
        if (c != j) minor[r][k++] = a[r + 1][c];
    double term = (double)a[0][j] * MX3_determinant(&minor);
    sum += (j & 1) ? -term : term;
  }
  return (float)sum;
}

// Two angles come straight from atan2. The middle angle's cosine k is then recovered
// through whichever of cos(T) and sin(T) of a stored angle T is the larger, so that the
// division stays well conditioned, and the middle angle is atan2(C, k).
void MX_decompose(const MX_matrix *mp, int order, float *rx, float *ry, float *rz) {
  const MX_matrix &m = *mp;
  auto angle = [](double y, double x) { return (float)std::atan2(y, x); };
  auto middle = [](float t, double a, double b, double c) {
    double s = std::sin((double)t);
    double k = std::fabs(s) < 0.7071 ? a / std::cos((double)t) : b / s;
    return (float)std::atan2(c, k);
  };
  float x, y, z;
  switch (order) {
    case MX_ORDER_XYZ:
      z = angle(-m[1][0], m[0][0]);
      x = angle(-m[2][1], m[2][2]);
      y = middle(x, m[2][2], -m[2][1], m[2][0]);
      break;
    case MX_ORDER_XZY:
      x = angle(m[1][2], m[1][1]);
      y = angle(m[2][0], m[0][0]);
      z = middle(x, m[1][1], m[1][2], -m[1][0]);
      break;
    case MX_ORDER_YXZ:
      z = angle(m[0][1], m[1][1]);
      y = angle(m[2][0], m[2][2]);
      x = middle(y, m[2][2], m[2][0], -m[2][1]);
      break;
    case MX_ORDER_YZX:
      x = angle(-m[2][1], m[1][1]);
      y = angle(-m[0][2], m[0][0]);
      z = middle(x, m[1][1], -m[2][1], m[0][1]);
      break;
    case MX_ORDER_ZXY:
      y = angle(-m[0][2], m[2][2]);
      z = angle(-m[1][0], m[1][1]);
      x = middle(z, m[1][1], -m[1][0], m[1][2]);
      break;
    case MX_ORDER_ZYX:
      z = angle(m[0][1], m[0][0]);
      x = angle(m[1][2], m[2][2]);
      y = middle(z, m[0][0], m[0][1], -m[0][2]);
      break;
    // An unknown order returns without writing rx, ry or rz.
    default:
      return;
  }
  *rx = x;
  *ry = y;
  *rz = z;
}
