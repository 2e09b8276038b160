// The matrix and vector library: 4x4, 3x3 and general matrices, camera matrices, small
// vectors, boxes and byte-order swaps. No state, no allocation visible to the caller.
//
// Conventions shared by every section:
// - Vectors are plain arrays owned by the caller; outputs come last, a scale or blend factor
//   first: (a, b, out) computes a op b, (t, a, [b,] out) scales or interpolates.
// - Sums of products are formed in double and rounded to the element type when stored.
// - Matrices are row-major and act on row vectors: a point is (x, y, z, 1) x M, so the
//   translation lives in row 3. Every modifier multiplies its transform in on the left.
// - 4x4 results are complete before they are stored, so a 4x4 output may alias an input.
#ifndef MX_MX_H
#define MX_MX_H

#include <cstdint>
#include <cstdio>

// ===========================================================================================
// Vectors, boxes and byte swaps
// ===========================================================================================

// Boxes. Integer boxes have inclusive bounds and are empty when x1 < x0; the empty values
// are chosen so that extending an empty box by any point gives the box of that point.
struct MX_box_i {
  int32_t x0, y0, x1, y1;
};

struct MX_box_l {
  int32_t x0, y0, x1, y1;
};

struct MX_box_s {
  int16_t x0, y0, x1, y1;
};

struct MX_box2 {
  float xmin, ymin, xmax, ymax;
};

struct MX_box3 {
  float xmin, ymin, zmin, xmax, ymax, zmax;
};

// ---- float vectors ----
float MX_dot2(const float *a, const float *b);
float MX_dot3(const float *a, const float *b);
float MX_dot4(const float *a, const float *b);
void MX_sub2(const float *a, const float *b, float *out);
void MX_sub3(const float *a, const float *b, float *out);
void MX_sub4(const float *a, const float *b, float *out);
void MX_add2(const float *a, const float *b, float *out);
void MX_add3(const float *a, const float *b, float *out);
void MX_add4(const float *a, const float *b, float *out);
void MX_scale2(float t, const float *a, float *out);
void MX_scale3(float t, const float *a, float *out);
void MX_scale4(float t, const float *a, float *out);
void MX_lerp2(float t, const float *a, const float *b, float *out);
void MX_lerp3(float t, const float *a, const float *b, float *out);
void MX_lerp4(float t, const float *a, const float *b, float *out);
float MX_length2(const float *v);
float MX_length3(const float *v);
float MX_length2_sq(const float *v);
float MX_length3_sq(const float *v);
float MX_distance2(const float *a, const float *b);
float MX_distance3(const float *a, const float *b);
float MX_distance2_sq(const float *a, const float *b);
float MX_distance3_sq(const float *a, const float *b);
// In place; a zero vector is left as it is.
void MX_normalize2(float *v);
void MX_normalize3(float *v);
void MX_clamp2(float *v, float lo, float hi);
void MX_clamp3(float *v, float lo, float hi);
// The areas may overlap.
void MX_copy2(float *dst, const float *src);
void MX_copy3(float *dst, const float *src);
void MX_copy4(float *dst, const float *src);
void MX_set2(float *v, float x, float y);
void MX_set3(float *v, float x, float y, float z);
void MX_set4(float *v, float x, float y, float z, float w);
// out must not be a or b.
void MX_cross3(const float *a, const float *b, float *out);

// ---- double 3-vectors ----
void MX_sub3d(const double *a, const double *b, double *out);
void MX_normalize3d(double *v);
void MX_cross3d(const double *a, const double *b, double *out);
void MX_copy3d(double *dst, const double *src);

// ---- 32-bit integer vectors, two families of identical behaviour ----
void MX_add2_i(const int32_t *a, const int32_t *b, int32_t *out);
void MX_add3_i(const int32_t *a, const int32_t *b, int32_t *out);
void MX_add4_i(const int32_t *a, const int32_t *b, int32_t *out);
void MX_sub2_i(const int32_t *a, const int32_t *b, int32_t *out);
void MX_sub3_i(const int32_t *a, const int32_t *b, int32_t *out);
void MX_sub4_i(const int32_t *a, const int32_t *b, int32_t *out);
float MX_distance2_i(const int32_t *a, const int32_t *b);
float MX_distance2_sq_i(const int32_t *a, const int32_t *b);
void MX_copy2_i(int32_t *dst, const int32_t *src);
void MX_copy3_i(int32_t *dst, const int32_t *src);
void MX_copy4_i(int32_t *dst, const int32_t *src);
void MX_set2_i(int32_t *v, int32_t x, int32_t y);
void MX_set3_i(int32_t *v, int32_t x, int32_t y, int32_t z);

void MX_add2_l(const int32_t *a, const int32_t *b, int32_t *out);
void MX_add3_l(const int32_t *a, const int32_t *b, int32_t *out);
void MX_add4_l(const int32_t *a, const int32_t *b, int32_t *out);
void MX_sub2_l(const int32_t *a, const int32_t *b, int32_t *out);
void MX_sub3_l(const int32_t *a, const int32_t *b, int32_t *out);
void MX_sub4_l(const int32_t *a, const int32_t *b, int32_t *out);
float MX_distance2_l(const int32_t *a, const int32_t *b);
float MX_distance2_sq_l(const int32_t *a, const int32_t *b);
void MX_copy2_l(int32_t *dst, const int32_t *src);
void MX_copy3_l(int32_t *dst, const int32_t *src);
void MX_copy4_l(int32_t *dst, const int32_t *src);
void MX_set2_l(int32_t *v, int32_t x, int32_t y);
void MX_set3_l(int32_t *v, int32_t x, int32_t y, int32_t z);

// ---- 16-bit integer vectors ----
void MX_set2_s(int16_t *v, int16_t x, int16_t y);
void MX_set3_s(int16_t *v, int16_t x, int16_t y, int16_t z);

// ---- geometry ----
// Signed distance of c from the line through a and b, positive to the right of the
// direction a -> b (y up); 0 when a equals b.
float MX_line_distance2(const float *a, const float *b, const float *c);
// Angle in radians between the directions a -> b and c -> d.
float MX_angle2(const float *a, const float *b, const float *c, const float *d);
// Closest points of the lines p1 + s d1 and p2 + t d2 and their distance; parallel lines
// give the base points and their distance.
float MX_line_closest3(const float *p1, const float *d1, const float *p2, const float *d2,
                       float *out1, float *out2);

// ---- boxes ----
void MX_box_empty_i(MX_box_i *box);
void MX_box_empty_l(MX_box_l *box);
void MX_box_empty2(MX_box2 *box);
void MX_box_empty3(MX_box3 *box);
int MX_box_is_empty_i(const MX_box_i *box);
int MX_box_is_empty_l(const MX_box_l *box);
void MX_box_extend_i(MX_box_i *box, int32_t x, int32_t y);
void MX_box_extend_l(MX_box_l *box, int32_t x, int32_t y);
void MX_box_extend2(MX_box2 *box, const float *p);
void MX_box_extend2_xy(MX_box2 *box, float x, float y);
void MX_box_extend3(MX_box3 *box, const float *p);
// Inclusive bounds; a NaN coordinate is outside.
int MX_box_contains_i(const MX_box_i *box, const int32_t *p);
int MX_box_contains_l(const MX_box_l *box, const int32_t *p);
int MX_box_contains_s(const MX_box_s *box, const int16_t *p);
int MX_box_contains2(const MX_box2 *box, const float *p);
int MX_box_contains3(const MX_box3 *box, const float *p);

// ---- byte swaps, in place, returning the pointer ----
void *MX_swap_short(void *p);  // the two bytes of a 16-bit value
void *MX_swap_int(void *p);    // the four bytes of a 32-bit value
void *MX_swap_long(void *p);   // the same as MX_swap_int
void *MX_swap_float(void *p);  // the same as MX_swap_int

// ===========================================================================================
// 4x4 matrices
// ===========================================================================================

// Element [r][c] is float number 4r + c; the translation is row 3.
typedef float MX_matrix[4][4];

// Rotation orders: the letters name the axes in the order MX_rotate is called from the
// identity, so MX_ORDER_XYZ builds Rz x Ry x Rx and on points the z rotation acts first.
// MX_view applies the same calls with negated angles.
#define MX_ORDER_XYZ 1
#define MX_ORDER_XZY 2
#define MX_ORDER_YXZ 3
#define MX_ORDER_YZX 4
#define MX_ORDER_ZXY 5
#define MX_ORDER_ZYX 6

// ---- building transforms; each multiplies its transform in on the left of m ----
void MX_identity(MX_matrix *m);
void MX_translate(MX_matrix *m, float x, float y, float z);
// axis: 0 or 'x', 1 or 'y', 2 or 'z'; anything else prints a message and changes nothing.
void MX_rotate(MX_matrix *m, char axis, float angle);
void MX_rotate_deg(MX_matrix *m, char axis, float degrees);
void MX_scale(MX_matrix *m, float sx, float sy, float sz);

// ---- inversion and printing ----
// Returns 0 when a pivot was zero (out then holds partial results and is no inverse).
float MX_invert(const MX_matrix *a, MX_matrix *out);
void MX_print(FILE *stream, const char *title, const MX_matrix *m);

// ---- transforming points and vectors ----
// (p, 1) x m without the division by w.
void MX_xform_point(const float *p, const MX_matrix *m, float *out);
// v x m for a 4-vector v.
void MX_xform_vec4(const float *v, const MX_matrix *m, float *out);

// ---- Euler angles, products, further transforms, determinant ----
// The three angles (radians) of m's upper-left 3x3 rotation for the order; the middle
// angle comes out in [-pi/2, pi/2]. An order outside 1..6 writes nothing.
void MX_decompose(const MX_matrix *m, int order, float *rx, float *ry, float *rz);
void MX_multiply(const MX_matrix *a, const MX_matrix *b, MX_matrix *out);
// (p, 1) x m, all four components.
void MX_xform_point4(const float *p, const MX_matrix *m, float *out);
// m x v with v a column 4-vector.
void MX_xform_column4(const MX_matrix *m, const float *v, float *out);
// The upper-left 3x3 times the column 3-vector v.
void MX_xform_column3(const MX_matrix *m, const float *v, float *out);
// (p, 1) x m divided by its w; w = 0 is not tested.
void MX_project_point(const float *p, const MX_matrix *m, float *out);
float MX_determinant(const MX_matrix *m);

// ===========================================================================================
// 3x3 and general matrices
// ===========================================================================================

// ---- 3x3 matrices: element [r][c] is float number 3r + c, used with row vectors ----
typedef float MX_matrix3[3][3];

void MX3_identity(MX_matrix3 *m);
// Only 'x', 'y' and 'z' are axes; about 'y' and 'z' this turns the opposite way from
// MX_rotate.
void MX3_rotate(MX_matrix3 *m, char axis, float angle);
void MX3_scale(MX_matrix3 *m, float sx, float sy, float sz);
float MX3_invert(const MX_matrix3 *a, MX_matrix3 *out);
// p x m.
void MX3_xform(const float *p, const MX_matrix3 *m, float *out);
// m x v with v a column.
void MX3_mult_col(const MX_matrix3 *m, const float *v, float *out);
void MX3_multiply(const MX_matrix3 *a, const MX_matrix3 *b, MX_matrix3 *out);
void MX3_print(FILE *stream, const char *title, const MX_matrix3 *m);
float MX3_determinant(const MX_matrix3 *m);

// 4x4 transpose.
void MX_transpose(const MX_matrix *src, MX_matrix *dst);

// ---- general m x n matrices: caller-owned row-major arrays, element [i][j] at i n + j ----
// Gauss-Jordan with partial pivoting; out may be a. Returns 0 when a pivot was zero (out
// then holds partial results and is no inverse), otherwise a nonzero value.
float MXN_invert(int n, const float *a, float *out);
double MXN_invert_d(int n, const double *a, double *out);
// Solves a x = b by Gaussian elimination with partial pivoting. Returns 0, or 1 when a
// pivot was zero (x untouched).
int MXN_solve(int n, const float *a, float *x, const float *b);
// out = a v; out must not be v.
void MXN_mult_vec(int n, const float *a, const float *v, float *out);
void MXN_transpose(int m, int n, const float *src, float *dst);
// out (m x p) = a (m x n) x b (q x p); n must equal q, otherwise a message and nothing else.
// out must not be a or b.
void MXN_multiply(int m, int n, const float *a, int q, int p, const float *b, float *out);
// out (n x m) = a^T (a a^T)^-1, the right pseudo-inverse of a (m x n, independent rows,
// m <= n). When a a^T is singular out is all zeros.
void MXN_pseudo_inverse(int m, int n, const float *a, float *out);
void MXN_print(FILE *stream, const char *title, int m, int n, const float *a);

void MXN_transpose_d(int m, int n, const double *src, double *dst);
void MXN_multiply_d(int m, int n, const double *a, int q, int p, const double *b, double *out);
void MXN_pseudo_inverse_d(int m, int n, const double *a, double *out);
void MXN_print_d(FILE *stream, const char *title, int m, int n, const double *a);

// ===========================================================================================
// Camera, view and projection matrices
// ===========================================================================================
// The camera looks along its own -z axis with +y up. The view builders multiply in on the
// left of m without resetting it: call MX_identity first for a pure view matrix.

// World to camera for a camera at position turned by rx, ry, rz in the order given (the
// letters give the order in which the negated rotations act on a translated point). An
// invalid order prints a message and is taken as MX_ORDER_YXZ.
void MX_view(MX_matrix *m, const float *position, float rx, float ry, float rz, int order);
void MX_view_deg(MX_matrix *m, const float *position, float rx, float ry, float rz, int order);
// The camera at eye looking at target, rolled by twist; MX_view with MX_ORDER_YXZ.
void MX_look_at(MX_matrix *m, const float *eye, const float *target, float twist);
// Note: negates its twist before converting, so it rolls the other way from MX_look_at.
void MX_look_at_deg(MX_matrix *m, const float *eye, const float *target, float twist);
// Sets m to the perspective projection; fovy in degrees. The projective divisor is -z.
void MX_perspective(MX_matrix *m, float fovy, float aspect, float near, float far);

#endif
