/*
 * Empties, extends and tests points against integer and float boxes. An empty box stores inverted
 * bounds: the minimum at a huge value and the maximum at its negative. Because of this, the first
 * extend sets both bounds of every axis with no special case, and an empty box contains no point.
 * The 32-bit integer families share templates, and the 16-bit box only has a containment test.
 */
#include "mx.h"

namespace {

// With x0 = 2147483647 and x1 = -2147483647, extending by (3, -2) gives x0 = x1 = 3 and y0 = y1 =
// -2.
const int32_t kEmptyInt = 2147483647;
const float kEmptyFloat = 1e38f;

template <class Box>
void empty_int(Box *box) {
  box->x0 = box->y0 = kEmptyInt;
  box->x1 = box->y1 = -kEmptyInt;
}

// Four independent tests: the first point of an empty box sets both bounds of each axis.
template <class Box>
void extend_int(Box *box, int32_t x, int32_t y) {
  if (x < box->x0) box->x0 = x;
  if (y < box->y0) box->y0 = y;
  if (x > box->x1) box->x1 = x;
  if (y > box->y1) box->y1 = y;
}

template <class Box, class T>
int contains_int(const Box *box, const T *p) {
  // Inclusive on both ends, so a box extended by one point contains exactly that point.
  return p[0] >= box->x0 && p[0] <= box->x1 && p[1] >= box->y0 && p[1] <= box->y1;
}

void extend_axis(float &lo, float &hi, float v) {
  if (v < lo) lo = v;
  if (v > hi) hi = v;
}

// Written as "inside" so that a NaN, which fails every comparison, is outside.
bool inside(float lo, float hi, float v) { return v >= lo && v <= hi; }

}  // namespace

void MX_box_empty_i(MX_box_i *box) { empty_int(box); }
void MX_box_empty_l(MX_box_l *box) { empty_int(box); }

void MX_box_empty2(MX_box2 *box) {
  box->xmin = box->ymin = kEmptyFloat;
  box->xmax = box->ymax = -kEmptyFloat;
}

void MX_box_empty3(MX_box3 *box) {
  box->xmin = box->ymin = box->zmin = kEmptyFloat;
  box->xmax = box->ymax = box->zmax = -kEmptyFloat;
}

// Only x is checked, since x1 < x0 holds exactly until the first extend.
int MX_box_is_empty_i(const MX_box_i *box) { return box->x1 < box->x0; }
int MX_box_is_empty_l(const MX_box_l *box) { return box->x1 < box->x0; }
void MX_box_extend_i(MX_box_i *box, int32_t x, int32_t y) { extend_int(box, x, y); }
void MX_box_extend_l(MX_box_l *box, int32_t x, int32_t y) { extend_int(box, x, y); }

void MX_box_extend2(MX_box2 *box, const float *p) { MX_box_extend2_xy(box, p[0], p[1]); }

void MX_box_extend2_xy(MX_box2 *box, float x, float y) {
  extend_axis(box->xmin, box->xmax, x);
  extend_axis(box->ymin, box->ymax, y);
}

void MX_box_extend3(MX_box3 *box, const float *p) {
  extend_axis(box->xmin, box->xmax, p[0]);
  extend_axis(box->ymin, box->ymax, p[1]);
  extend_axis(box->zmin, box->zmax, p[2]);
}

int MX_box_contains_i(const MX_box_i *box, const int32_t *p) { return contains_int(box, p); }
int MX_box_contains_l(const MX_box_l *box, const int32_t *p) { return contains_int(box, p); }
int MX_box_contains_s(const MX_box_s *box, const int16_t *p) { return contains_int(box, p); }

int MX_box_contains2(const MX_box2 *box, const float *p) {
  return inside(box->xmin, box->xmax, p[0]) && inside(box->ymin, box->ymax, p[1]);
}

int MX_box_contains3(const MX_box3 *box, const float *p) {
  return inside(box->xmin, box->xmax, p[0]) && inside(box->ymin, box->ymax, p[1]) &&
         inside(box->zmin, box->zmax, p[2]);
}
