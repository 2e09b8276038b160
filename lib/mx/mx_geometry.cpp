/*
 * Geometric measures built on the vector helpers: a signed distance from a point to a 2D line, the
 * angle between two 2D directions, and the closest points of two 3D lines. Each one normalizes its
 * directions before measuring.
 */
#include "mx.h"

#include <cmath>

// The sign tells the side of the line. For a=(0,0), b=(1,0), c=(0,1): d=(1,0), so the result is
// 0*0 - 1*1 = -1. If a equals b, d stays zero and the result is 0.
float MX_line_distance2(const float *a, const float *b, const float *c) {
  float d[2];
  MX_sub2(b, a, d);
  MX_normalize2(d);
  return (float)((double)d[1] * (c[0] - a[0]) - (double)d[0] * (c[1] - a[1]));
}

float MX_angle2(const float *a, const float *b, const float *c, const float *d) {
  float u[2], w[2];
  MX_sub2(b, a, u);
  MX_sub2(d, c, w);
  MX_normalize2(u);
  MX_normalize2(w);
  // Rounding lets the dot product of two unit vectors stray just past +-1, where acos
  // has no value; equal directions must still give 0.
  double cosine = MX_dot2(u, w);
  if (cosine > 1.0) cosine = 1.0;
  if (cosine < -1.0) cosine = -1.0;
  return (float)std::acos(cosine);
}

float MX_line_closest3(const float *p1, const float *d1, const float *p2, const float *d2,
                       float *out1, float *out2) {
  float n[3];
  MX_cross3(d1, d2, n);
  float q1[3], q2[3];
  // Near-parallel lines skip the solve because den would be near zero, and they report p1, p2 and
  // the distance between them. The threshold applies to the cross product's length, so it scales
  // with the lengths of d1 and d2.
  if (MX_length3(n) < 0.00001f) {
    float dist = MX_distance3(p1, p2);
    MX_copy3(q1, p1);
    MX_copy3(q2, p2);
    MX_copy3(out1, q1);
    MX_copy3(out2, q2);
    return dist;
  }
  MX_normalize3(n);
  float p12[3], p21[3];
  MX_sub3(p1, p2, p12);
  MX_sub3(p2, p1, p21);
  double dist = std::fabs((double)MX_dot3(p12, n));
  double a = MX_dot3(d1, d1), b = MX_dot3(d1, d2), c = MX_dot3(d2, d2);
  double e = MX_dot3(p21, d1), f = MX_dot3(p21, d2);
  double den = b * b - a * c;
  // s and t make q1-q2 perpendicular to both d1 and d2 (Cramer's rule). dist is the gap measured
  // along the unit common normal.
  double s = (b * f - c * e) / den;
  double t = (a * f - b * e) / den;
  for (int i = 0; i < 3; i++) {
    q1[i] = (float)(p1[i] + s * d1[i]);
    q2[i] = (float)(p2[i] + t * d2[i]);
  }
  MX_copy3(out1, q1);
  MX_copy3(out2, q2);
  return (float)dist;
}
