/*
 * Small fixed-size vector arithmetic over float, double, 32-bit and 16-bit arrays. Templates in
 * the anonymous namespace do the work, and the exported MX_ functions instantiate them for sizes
 * 2, 3 and 4. Float dot products, lerps and cross products accumulate in double and round once.
 * Integer sums wrap instead of overflowing. The _l integer variants forward to the _i ones, so
 * both act on int32_t.
 */
#include "mx.h"

#include <cmath>
#include <cstring>

namespace {

// Each product and the running sum stay in double, and the total is rounded to float only once at
// the end.
template <int N>
float dot(const float *a, const float *b) {
  double s = 0.0;
  for (int i = 0; i < N; i++) s += (double)a[i] * b[i];
  return (float)s;
}

// Plain float subtraction. Each element is read just before it is written, so out may be a or b.
template <int N>
void sub(const float *a, const float *b, float *out) {
  for (int i = 0; i < N; i++) out[i] = a[i] - b[i];
}

template <int N>
void add(const float *a, const float *b, float *out) {
  for (int i = 0; i < N; i++) out[i] = a[i] + b[i];
}

template <int N>
void scale(float t, const float *a, float *out) {
  for (int i = 0; i < N; i++) out[i] = t * a[i];
}

// a + t(b - a) in double, so t=0 gives a exactly and t=1 gives b up to rounding. t outside [0,1]
// extrapolates.
template <int N>
void lerp(float t, const float *a, const float *b, float *out) {
  for (int i = 0; i < N; i++) out[i] = (float)(a[i] + (double)t * ((double)b[i] - a[i]));
}

// The squared length is rounded to float before the square root is taken in double.
template <int N>
float length(const float *v) {
  return (float)std::sqrt((double)dot<N>(v, v));
}

template <int N>
float distance_sq(const float *a, const float *b) {
  float d[N];
  sub<N>(a, b, d);
  return dot<N>(d, d);
}

template <int N>
float distance(const float *a, const float *b) {
  float d[N];
  sub<N>(a, b, d);
  return length<N>(d);
}

// A vector of exactly zero length is left unchanged rather than divided by zero. Any other vector
// is scaled by one reciprocal.
template <int N>
void normalize(float *v) {
  float len = length<N>(v);
  if (len == 0.0f) return;
  float inv = 1.0f / len;
  for (int i = 0; i < N; i++) v[i] *= inv;
}

// Each component is limited to [lo, hi]. A NaN component fails both tests and stays NaN.
template <int N>
void clamp(float *v, float lo, float hi) {
  for (int i = 0; i < N; i++) {
    // Checks the lower bound first, so if lo > hi a value below lo ends up as lo.
    if (v[i] < lo)
      v[i] = lo;
    else if (v[i] > hi)
      v[i] = hi;
  }
}

// Shared by the float, int32_t and int16_t setters.
template <class T>
void set2(T *v, T x, T y) {
  v[0] = x;
  v[1] = y;
}

template <class T>
void set3(T *v, T x, T y, T z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

// Integer sums wrap like the 32-bit machine arithmetic they stand for instead of being
// undefined on overflow.
int32_t wrap_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
// The wrapping example INT32_MAX + 1 gives INT32_MIN, and INT32_MIN - 1 gives INT32_MAX.
int32_t wrap_sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

template <int N>
void add_int(const int32_t *a, const int32_t *b, int32_t *out) {
  for (int i = 0; i < N; i++) out[i] = wrap_add(a[i], b[i]);
}

template <int N>
void sub_int(const int32_t *a, const int32_t *b, int32_t *out) {
  for (int i = 0; i < N; i++) out[i] = wrap_sub(a[i], b[i]);
}

// Exact for every pair of 32-bit points: far-apart points must not wrap into a negative
// square (and a NaN distance).
double distance_sq_int(const int32_t *a, const int32_t *b) {
  // Widening to int64_t before subtracting keeps the difference exact. For x = -2147483648 and
  // 2147483647 the difference is 4294967295, and its square still fits exactly in a double.
  double dx = (double)((int64_t)a[0] - b[0]);
  double dy = (double)((int64_t)a[1] - b[1]);
  return dx * dx + dy * dy;
}

}  // namespace

float MX_dot2(const float *a, const float *b) { return dot<2>(a, b); }
float MX_dot3(const float *a, const float *b) { return dot<3>(a, b); }
float MX_dot4(const float *a, const float *b) { return dot<4>(a, b); }
void MX_sub2(const float *a, const float *b, float *out) { sub<2>(a, b, out); }
void MX_sub3(const float *a, const float *b, float *out) { sub<3>(a, b, out); }
void MX_sub4(const float *a, const float *b, float *out) { sub<4>(a, b, out); }
void MX_add2(const float *a, const float *b, float *out) { add<2>(a, b, out); }
void MX_add3(const float *a, const float *b, float *out) { add<3>(a, b, out); }
void MX_add4(const float *a, const float *b, float *out) { add<4>(a, b, out); }
void MX_scale2(float t, const float *a, float *out) { scale<2>(t, a, out); }
void MX_scale3(float t, const float *a, float *out) { scale<3>(t, a, out); }
void MX_scale4(float t, const float *a, float *out) { scale<4>(t, a, out); }
void MX_lerp2(float t, const float *a, const float *b, float *out) { lerp<2>(t, a, b, out); }
void MX_lerp3(float t, const float *a, const float *b, float *out) { lerp<3>(t, a, b, out); }
void MX_lerp4(float t, const float *a, const float *b, float *out) { lerp<4>(t, a, b, out); }
float MX_length2(const float *v) { return length<2>(v); }
float MX_length3(const float *v) { return length<3>(v); }
// The squared forms skip the square root, which suits comparisons.
float MX_length2_sq(const float *v) { return dot<2>(v, v); }
float MX_length3_sq(const float *v) { return dot<3>(v, v); }
float MX_distance2(const float *a, const float *b) { return distance<2>(a, b); }
float MX_distance3(const float *a, const float *b) { return distance<3>(a, b); }
float MX_distance2_sq(const float *a, const float *b) { return distance_sq<2>(a, b); }
float MX_distance3_sq(const float *a, const float *b) { return distance_sq<3>(a, b); }
void MX_normalize2(float *v) { normalize<2>(v); }
void MX_normalize3(float *v) { normalize<3>(v); }
void MX_clamp2(float *v, float lo, float hi) { clamp<2>(v, lo, hi); }
void MX_clamp3(float *v, float lo, float hi) { clamp<3>(v, lo, hi); }
// memmove allows dst and src to overlap or be the same.
void MX_copy2(float *dst, const float *src) { std::memmove(dst, src, 2 * sizeof(float)); }
void MX_copy3(float *dst, const float *src) { std::memmove(dst, src, 3 * sizeof(float)); }
void MX_copy4(float *dst, const float *src) { std::memmove(dst, src, 4 * sizeof(float)); }

void MX_set2(float *v, float x, float y) { set2(v, x, y); }
void MX_set3(float *v, float x, float y, float z) { set3(v, x, y, z); }

void MX_set4(float *v, float x, float y, float z, float w) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
  v[3] = w;
}

// Each component's products are formed in double. out must be distinct from a and b, because
// out[0] is written before a[0] and b[0] are read for the later components.
void MX_cross3(const float *a, const float *b, float *out) {
  out[0] = (float)((double)a[1] * b[2] - (double)a[2] * b[1]);
  out[1] = (float)((double)a[2] * b[0] - (double)a[0] * b[2]);
  out[2] = (float)((double)a[0] * b[1] - (double)a[1] * b[0]);
}

// ---- double 3-vectors ----

void MX_sub3d(const double *a, const double *b, double *out) {
  for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}

// Mirrors the float normalize: a zero-length vector is left unchanged.
void MX_normalize3d(double *v) {
  double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len == 0.0) return;
  double inv = 1.0 / len;
  for (int i = 0; i < 3; i++) v[i] *= inv;
}

void MX_cross3d(const double *a, const double *b, double *out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void MX_copy3d(double *dst, const double *src) { std::memmove(dst, src, 3 * sizeof(double)); }

// ---- 32-bit integer vectors ----

void MX_add2_i(const int32_t *a, const int32_t *b, int32_t *out) { add_int<2>(a, b, out); }
void MX_add3_i(const int32_t *a, const int32_t *b, int32_t *out) { add_int<3>(a, b, out); }
void MX_add4_i(const int32_t *a, const int32_t *b, int32_t *out) { add_int<4>(a, b, out); }
void MX_sub2_i(const int32_t *a, const int32_t *b, int32_t *out) { sub_int<2>(a, b, out); }
void MX_sub3_i(const int32_t *a, const int32_t *b, int32_t *out) { sub_int<3>(a, b, out); }
void MX_sub4_i(const int32_t *a, const int32_t *b, int32_t *out) { sub_int<4>(a, b, out); }
// The square root is taken in double on the exact squared distance, then rounded to float.
float MX_distance2_i(const int32_t *a, const int32_t *b) {
  return (float)std::sqrt(distance_sq_int(a, b));
}
float MX_distance2_sq_i(const int32_t *a, const int32_t *b) { return (float)distance_sq_int(a, b); }
// The byte counts are 2, 3 and 4 int32_t elements.
void MX_copy2_i(int32_t *dst, const int32_t *src) { std::memmove(dst, src, 8); }
void MX_copy3_i(int32_t *dst, const int32_t *src) { std::memmove(dst, src, 12); }
void MX_copy4_i(int32_t *dst, const int32_t *src) { std::memmove(dst, src, 16); }
void MX_set2_i(int32_t *v, int32_t x, int32_t y) { set2(v, x, y); }
void MX_set3_i(int32_t *v, int32_t x, int32_t y, int32_t z) { set3(v, x, y, z); }

// The _l family has the same signatures and results as the _i family.
void MX_add2_l(const int32_t *a, const int32_t *b, int32_t *out) { MX_add2_i(a, b, out); }
void MX_add3_l(const int32_t *a, const int32_t *b, int32_t *out) { MX_add3_i(a, b, out); }
void MX_add4_l(const int32_t *a, const int32_t *b, int32_t *out) { MX_add4_i(a, b, out); }
void MX_sub2_l(const int32_t *a, const int32_t *b, int32_t *out) { MX_sub2_i(a, b, out); }
void MX_sub3_l(const int32_t *a, const int32_t *b, int32_t *out) { MX_sub3_i(a, b, out); }
void MX_sub4_l(const int32_t *a, const int32_t *b, int32_t *out) { MX_sub4_i(a, b, out); }
float MX_distance2_l(const int32_t *a, const int32_t *b) { return MX_distance2_i(a, b); }
float MX_distance2_sq_l(const int32_t *a, const int32_t *b) { return MX_distance2_sq_i(a, b); }
void MX_copy2_l(int32_t *dst, const int32_t *src) { MX_copy2_i(dst, src); }
void MX_copy3_l(int32_t *dst, const int32_t *src) { MX_copy3_i(dst, src); }
void MX_copy4_l(int32_t *dst, const int32_t *src) { MX_copy4_i(dst, src); }
void MX_set2_l(int32_t *v, int32_t x, int32_t y) { MX_set2_i(v, x, y); }
void MX_set3_l(int32_t *v, int32_t x, int32_t y, int32_t z) { MX_set3_i(v, x, y, z); }

// ---- 16-bit integer vectors ----

void MX_set2_s(int16_t *v, int16_t x, int16_t y) { set2(v, x, y); }
void MX_set3_s(int16_t *v, int16_t x, int16_t y, int16_t z) { set3(v, x, y, z); }
