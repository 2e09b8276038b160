/*
 * 3x3 wrappers that view an MX_matrix3 as nine contiguous row-major floats and pass it to the
 * shared square-matrix helpers. The file also holds a double-precision determinant and a 4x4
 * transpose. Rotation and scaling change the matrix in place, and inversion returns whatever
 * MXN_invert returns.
 */
#include "mx.h"
#include "mx_internal.h"

namespace mx = mx_detail;

namespace {

float *elems(MX_matrix3 *m) { return &(*m)[0][0]; }
const float *elems(const MX_matrix3 *m) { return &(*m)[0][0]; }

}  // namespace

void MX3_identity(MX_matrix3 *m) { mx::identity<3>(elems(m)); }

// Only lowercase letters are accepted here. Any other value prints an error and leaves m
// unchanged. Each case mixes the two rows that lie across the axis.
void MX3_rotate(MX_matrix3 *m, char axis, float angle) {
  float c, s;
  mx::cos_sin(angle, &c, &s);
  switch (axis) {
    case 'x':
      mx::rotate_rows(elems(m), 3, 1, 2, c, s);
      break;
    case 'y':
      mx::rotate_rows(elems(m), 3, 0, 2, c, s);
      break;
    case 'z':
      mx::rotate_rows(elems(m), 3, 0, 1, c, -s);
      break;
    default:
      mx::invalid_axis(axis);
  }
}

// Scales rows 0, 1 and 2 by sx, sy and sz.
void MX3_scale(MX_matrix3 *m, float sx, float sy, float sz) {
  const float f[3] = {sx, sy, sz};
  mx::scale_rows<3>(elems(m), f);
}

float MX3_invert(const MX_matrix3 *a, MX_matrix3 *out) {
  return MXN_invert(3, elems(a), elems(out));
}

void MX3_xform(const float *p, const MX_matrix3 *m, float *out) {
  mx::row_times<3>(p, elems(m), out);
}

void MX3_mult_col(const MX_matrix3 *m, const float *v, float *out) {
  mx::column_times<3>(elems(m), 3, v, out);
}

void MX3_multiply(const MX_matrix3 *a, const MX_matrix3 *b, MX_matrix3 *out) {
  mx::multiply<3>(elems(a), elems(b), elems(out));
}

void MX3_print(FILE *stream, const char *title, const MX_matrix3 *m) {
  mx::print<3>(stream, title, elems(m));
}

// Expands along the first row. Each 2x2 product is formed in double before the subtraction.
float MX3_determinant(const MX_matrix3 *mp) {
  const MX_matrix3 &m = *mp;
  auto prod = [](float a, float b) { return (double)a * b; };
  double d = m[0][0] * (prod(m[1][1], m[2][2]) - prod(m[1][2], m[2][1])) -
             m[0][1] * (prod(m[2][2], m[1][0]) - prod(m[1][2], m[2][0])) +
             m[0][2] * (prod(m[2][1], m[1][0]) - prod(m[1][1], m[2][0]));
  return (float)d;
}

void MX_transpose(const MX_matrix *src, MX_matrix *dst) {
  mx::transpose<4>(&(*src)[0][0], &(*dst)[0][0]);
}
