/*
 * Unit tests for the mx vector routines, written with GoogleTest. The float routines for lengths
 * 2, 3 and 4 are gathered into one table of function pointers, so every length goes through the
 * same arithmetic, guard and aliasing checks. The int32 families are handled the same way through
 * a second table. Other tests use hand-picked numbers, mostly Pythagorean triples, so that
 * lengths, distances, normalisation, clamping, cross products and the 2D/3D geometry helpers can
 * be compared exactly or within a stated tolerance.
 */
#include "mx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// One row per vector length n; each function is expected to read and write exactly n floats.
struct FloatFamily {
  int n;
  float (*dot)(const float *, const float *);
  void (*add)(const float *, const float *, float *);
  void (*sub)(const float *, const float *, float *);
  void (*scale)(float, const float *, float *);
  void (*lerp)(float, const float *, const float *, float *);
  void (*copy)(float *, const float *);
};

const FloatFamily kFloatFamilies[] = {
    {2, MX_dot2, MX_add2, MX_sub2, MX_scale2, MX_lerp2, MX_copy2},
    {3, MX_dot3, MX_add3, MX_sub3, MX_scale3, MX_lerp3, MX_copy3},
    {4, MX_dot4, MX_add4, MX_sub4, MX_scale4, MX_lerp4, MX_copy4},
};

TEST(FloatVectors, ArithmeticOfEveryLengthAllowsOutputOnFirstInput) {
  for (const FloatFamily &f : kFloatFamilies) {
    SCOPED_TRACE(f.n);
    const float a[4] = {1, 2, 3, 4}, b[4] = {10, 20, 30, 40};
    // v has one slot past the longest length (4), so v[f.n] is always inside the array and can
    // serve as a guard for every family.
    float v[5], guard = 99;
    v[f.n] = guard;  // nothing past the vector's length is written

    // Each operation starts again from a fresh copy of a, because the call writes its result over
    // its own first input.
    std::memcpy(v, a, f.n * sizeof(float));
    f.add(v, b, v);
    for (int i = 0; i < f.n; i++) EXPECT_EQ(v[i], a[i] + b[i]);
    std::memcpy(v, a, f.n * sizeof(float));
    f.sub(v, b, v);
    for (int i = 0; i < f.n; i++) EXPECT_EQ(v[i], a[i] - b[i]);  // a - b, not b - a
    std::memcpy(v, a, f.n * sizeof(float));
    f.scale(0.5f, v, v);
    for (int i = 0; i < f.n; i++) EXPECT_EQ(v[i], 0.5f * a[i]);
    std::memcpy(v, a, f.n * sizeof(float));
    f.lerp(0.25f, v, b, v);
    // A tolerance is used here because the routine's form of a + t(b - a) may round differently
    // from this one; with t = 0.25, a = 1 and b = 10 the expected value is 3.25.
    for (int i = 0; i < f.n; i++) EXPECT_FLOAT_EQ(v[i], a[i] + 0.25f * (b[i] - a[i]));
    // The guard is checked once, after all four operations, so a write past n by any of them shows
    // up.
    EXPECT_EQ(v[f.n], guard);

    float dot = 0;
    // The expected value is summed in float in index order; with these small integers every
    // partial sum is exact, e.g. for n = 4: 10 + 40 + 90 + 160 = 300.
    for (int i = 0; i < f.n; i++) dot += a[i] * b[i];
    EXPECT_EQ(f.dot(a, b), dot);
  }
  // A worked case outside the loop: lerp halfway from (0,0) to (2,4) must land exactly on (1,2).
  float lerped[2];
  const float zero[2] = {0, 0}, end[2] = {2, 4};
  MX_lerp2(0.5f, zero, end, lerped);
  EXPECT_EQ(lerped[0], 1.0f);
  EXPECT_EQ(lerped[1], 2.0f);
}

TEST(FloatVectors, DotProductSumsInDouble) {
  // In float, 1e8 + 1 is 1e8 and the sum collapses to 0.
  const float a[4] = {1e8f, 1, -1e8f, 0}, ones[4] = {1, 1, 1, 1};
  // dot3 reads 1e8, 1 and -1e8, whose sum is exactly 1 in double; dot4's extra element is 0 and
  // changes nothing.
  EXPECT_EQ(MX_dot3(a, ones), 1.0f);
  EXPECT_EQ(MX_dot4(a, ones), 1.0f);
}

TEST(FloatVectors, CopiesOverlappingAreas) {
  for (const FloatFamily &f : kFloatFamilies) {
    float buf[5] = {1, 2, 3, 4, 5};
    // The destination sits one slot above the source, so the expected 1..n shows that each source
    // value was read before its slot was overwritten.
    f.copy(buf + 1, buf);
    for (int i = 0; i < f.n; i++) EXPECT_EQ(buf[i + 1], i + 1) << f.n;
    float back[5] = {1, 2, 3, 4, 5};
    // The reverse shift, with the destination below the source, must give 2..n+1.
    f.copy(back, back + 1);
    for (int i = 0; i < f.n; i++) EXPECT_EQ(back[i], i + 2) << f.n;
  }
}

TEST(FloatVectors, LengthsAndDistances) {
  // The 2D routines read only the first two elements of these three-element arrays, so p gives 5
  // from (3,4), and q gives 7 from (2,3,6).
  const float p[3] = {3, 4, 0}, q[3] = {2, 3, 6}, o[3] = {1, 1, 1};
  EXPECT_EQ(MX_length2(p), 5.0f);
  EXPECT_EQ(MX_length2_sq(p), 25.0f);
  EXPECT_EQ(MX_length3(q), 7.0f);
  EXPECT_EQ(MX_length3_sq(q), 49.0f);
  const float r[3] = {4, 5, 1};
  // r - o = (3,4,0) gives 5 in 2D; further down, s - o = (2,3,6) gives 7 in 3D.
  EXPECT_EQ(MX_distance2(r, o), 5.0f);
  EXPECT_EQ(MX_distance2_sq(r, o), 25.0f);
  const float s[3] = {3, 4, 7};
  EXPECT_EQ(MX_distance3(s, o), 7.0f);
  EXPECT_EQ(MX_distance3_sq(s, o), 49.0f);
}

TEST(FloatVectors, NormalizeLeavesZeroAlone) {
  struct Case {
    float in[3], out[3];
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
      {{0, -2, 0}, {0, -1, 0}},
  };
  // Each case goes through both the float and the double version. The double result is compared
  // with a float expectation, hence 1e-7 rather than exact equality: 0.6f is about 2.4e-8 away
  // from 0.6.
  for (const Case &c : cases) {
    float v3[3];
    std::memcpy(v3, c.in, sizeof v3);
    // (3,0,4) has length 5 and maps to (0.6,0,0.8); the zero vector must stay zero rather than
    // become NaN.
    MX_normalize3(v3);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(v3[i], c.out[i]);
    double d[3] = {c.in[0], c.in[1], c.in[2]};
    MX_normalize3d(d);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(d[i], c.out[i], 1e-7);
  }
  float v2[2] = {0, 0};
  MX_normalize2(v2);
  EXPECT_EQ(v2[0], 0.0f);
  EXPECT_EQ(v2[1], 0.0f);
  float w2[2] = {-5, 12};
  // (-5,12) has length 13.
  MX_normalize2(w2);
  EXPECT_FLOAT_EQ(w2[0], -5.0f / 13);
  EXPECT_FLOAT_EQ(w2[1], 12.0f / 13);
}

TEST(FloatVectors, ClampTestsLowBoundFirst) {
  float v[3] = {-1, 0.5f, 7};
  MX_clamp3(v, 0, 1);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.5f);
  EXPECT_EQ(v[2], 1.0f);
  // With crossed bounds a value below lo takes lo and is not tested against hi.
  float w[2] = {0, 9};
  // 0 is below lo = 5 and takes 5; 9 is not below 5, so it is tested against hi = 1 and takes 1.
  MX_clamp2(w, 5, 1);
  EXPECT_EQ(w[0], 5.0f);
  EXPECT_EQ(w[1], 1.0f);
}

TEST(FloatVectors, CrossProductsAreRightHanded) {
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  float z[3], c[3];
  MX_cross3(x, y, z);
  EXPECT_EQ(z[0], 0.0f);
  EXPECT_EQ(z[1], 0.0f);
  EXPECT_EQ(z[2], 1.0f);
  // (1,2,3) x (4,5,6) = (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
  MX_cross3(a, b, c);
  EXPECT_EQ(c[0], -3.0f);
  EXPECT_EQ(c[1], 6.0f);
  EXPECT_EQ(c[2], -3.0f);
  const double ad[3] = {1, 2, 3}, bd[3] = {4, 5, 6};
  double cd[3], diff[3], copy[3];
  MX_cross3d(ad, bd, cd);
  EXPECT_EQ(cd[0], -3.0);
  EXPECT_EQ(cd[1], 6.0);
  EXPECT_EQ(cd[2], -3.0);
  // bd - ad = (3,3,3); the copy takes its destination first and its source second.
  MX_sub3d(bd, ad, diff);
  MX_copy3d(copy, diff);
  for (double d : copy) EXPECT_EQ(d, 3.0);
}

// One row per integer family, named by its suffix; both families take int32_t arrays and return
// distances as float.
struct IntFamily {
  const char *name;
  void (*add2)(const int32_t *, const int32_t *, int32_t *);
  void (*add3)(const int32_t *, const int32_t *, int32_t *);
  void (*add4)(const int32_t *, const int32_t *, int32_t *);
  void (*sub2)(const int32_t *, const int32_t *, int32_t *);
  void (*sub3)(const int32_t *, const int32_t *, int32_t *);
  void (*sub4)(const int32_t *, const int32_t *, int32_t *);
  float (*distance2)(const int32_t *, const int32_t *);
  float (*distance2_sq)(const int32_t *, const int32_t *);
  void (*copy2)(int32_t *, const int32_t *);
  void (*copy3)(int32_t *, const int32_t *);
  void (*copy4)(int32_t *, const int32_t *);
  void (*set2)(int32_t *, int32_t, int32_t);
  void (*set3)(int32_t *, int32_t, int32_t, int32_t);
};

const IntFamily kIntFamilies[] = {
    {"i", MX_add2_i, MX_add3_i, MX_add4_i, MX_sub2_i, MX_sub3_i, MX_sub4_i, MX_distance2_i,
     MX_distance2_sq_i, MX_copy2_i, MX_copy3_i, MX_copy4_i, MX_set2_i, MX_set3_i},
    {"l", MX_add2_l, MX_add3_l, MX_add4_l, MX_sub2_l, MX_sub3_l, MX_sub4_l, MX_distance2_l,
     MX_distance2_sq_l, MX_copy2_l, MX_copy3_l, MX_copy4_l, MX_set2_l, MX_set3_l},
};

TEST(IntVectors, BothFamiliesAgree) {
  for (const IntFamily &f : kIntFamilies) {
    SCOPED_TRACE(f.name);
    const int32_t a[4] = {1, 2, 3, 4}, b[4] = {10, 20, 30, 40};
    // These arrays are indexed by n - 2, so each entry is the length-n variant.
    void (*adds[])(const int32_t *, const int32_t *, int32_t *) = {f.add2, f.add3, f.add4};
    void (*subs[])(const int32_t *, const int32_t *, int32_t *) = {f.sub2, f.sub3, f.sub4};
    void (*copies[])(int32_t *, const int32_t *) = {f.copy2, f.copy3, f.copy4};
    for (int n = 2; n <= 4; n++) {
      // Elements from n up to index 3 start at 0 and must still be 0 afterwards, which shows that
      // a length-n call writes nothing past n.
      int32_t s[5] = {0, 0, 0, 0, -7}, d[5] = {0, 0, 0, 0, -7}, c[5] = {0, 0, 0, 0, -7};
      adds[n - 2](a, b, s);
      subs[n - 2](a, b, d);
      copies[n - 2](c, b);
      for (int i = 0; i < 4; i++) {
        EXPECT_EQ(s[i], i < n ? a[i] + b[i] : 0);
        EXPECT_EQ(d[i], i < n ? a[i] - b[i] : 0);
        EXPECT_EQ(c[i], i < n ? b[i] : 0);
      }
    }
    int32_t p[3], q[3] = {0, 0, 9};
    f.set3(p, 4, 5, 6);
    // set2 writes two elements only, so q[2] keeps 9; p and q then differ by (3,4) in their first
    // two elements, giving a distance of 5 and a square of 25.
    f.set2(q, 1, 1);
    EXPECT_EQ(p[2], 6);
    EXPECT_EQ(q[2], 9);
    EXPECT_EQ(f.distance2(p, q), 5.0f);
    EXPECT_EQ(f.distance2_sq(p, q), 25.0f);
    // Far-apart points must give their true distance rather than a wrapped square.
    const int32_t left[2] = {-2000000000, 0}, right[2] = {2000000000, 0};
    // The difference 4e9 exceeds INT32_MAX, and its square 1.6e19 exceeds the signed 64-bit range,
    // so these values hold only if neither is formed in a signed 32- or 64-bit integer.
    EXPECT_FLOAT_EQ(f.distance2(left, right), 4e9f);
    EXPECT_FLOAT_EQ(f.distance2_sq(left, right), 1.6e19f);
  }
  // int16_t setters; 32767 is the largest value the type holds.
  int16_t s2[2], s3[3];
  MX_set2_s(s2, -3, 4);
  MX_set3_s(s3, 1, -2, 32767);
  EXPECT_EQ(s2[0], -3);
  EXPECT_EQ(s2[1], 4);
  EXPECT_EQ(s3[2], 32767);
}

TEST(Geometry, LineDistanceIsSignedRightOfDirection) {
  struct Case {
    float a[2], b[2], c[2], want;
  } cases[] = {
      {{0, 0}, {1, 0}, {0, 1}, -1},
      {{0, 0}, {1, 0}, {0, -1}, 1},
      {{0, 0}, {0, 5}, {3, 2}, 3},   // the direction's length does not matter
      {{1, 1}, {1, 1}, {4, 5}, 0},   // degenerate line
      {{2, 2}, {4, 4}, {0, 0}, 0},   // on the line, outside the segment
  };
  // The sign follows from the cases: with a line from (0,0) towards (1,0), the point (0,1) on its
  // left gives -1 and (0,-1) on its right gives +1.
  for (const Case &c : cases) EXPECT_FLOAT_EQ(MX_line_distance2(c.a, c.b, c.c), c.want);
}

TEST(Geometry, AngleBetweenDirections) {
  const float o[2] = {0, 0}, x[2] = {1, 0}, y[2] = {0, 3}, nx[2] = {-2, 0};
  // y has length 3 and nx has length 2, so only the directions count; the angles are pi/2 and pi.
  EXPECT_FLOAT_EQ(MX_angle2(o, x, o, y), (float)(M_PI / 2));
  EXPECT_FLOAT_EQ(MX_angle2(o, x, o, nx), (float)M_PI);
  // A direction whose normalised dot product with itself rounds above 1.
  const float v[2] = {-81.53228f, -20.6838531f}, w[2] = {-163.06456f, -41.3677062f};
  // The result must be exactly 0, so the cosine has to be held at 1 or below before the arccosine,
  // which gives NaN above 1; w is 2v, so it has the same direction.
  EXPECT_EQ(MX_angle2(o, v, o, v), 0.0f);
  EXPECT_EQ(MX_angle2(o, v, o, w), 0.0f);
  // Swapping the first pair of points reverses the first direction, which gives pi.
  EXPECT_FLOAT_EQ(MX_angle2(v, o, o, v), (float)M_PI);
}

TEST(Geometry, ClosestPointsOfTwoLines) {
  struct Case {
    float p1[3], d1[3], p2[3], d2[3], out1[3], out2[3], dist;
  } cases[] = {
      // skew: the x axis and the line through (0, 1, 1) along y
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, 1},
      // skew with offset base points and unnormalised directions
      {{5, 0, 0}, {2, 0, 0}, {1, 7, -2}, {0, 0, 3}, {1, 0, 0}, {1, 7, 0}, 7},
      // parallel: the base points themselves
      {{0, 0, 0}, {1, 0, 0}, {3, 4, 0}, {-2, 0, 0}, {0, 0, 0}, {3, 4, 0}, 5},
  };
  for (const Case &c : cases) {
    float out1[3], out2[3];
    EXPECT_FLOAT_EQ(MX_line_closest3(c.p1, c.d1, c.p2, c.d2, out1, out2), c.dist);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(out1[i], c.out1[i], 1e-6);
      EXPECT_NEAR(out2[i], c.out2[i], 1e-6);
    }
  }
  // Outputs may be the inputs' storage.
  float p1[3] = {0, 0, 0}, p2[3] = {3, 4, 0};
  const float d[3] = {1, 0, 0};
  // The outputs alias the inputs crossed over (out1 is p2, out2 is p1), so the expectations hold
  // only if both base points are read before either output is written. For parallel lines the base
  // points are returned, so p2 becomes (0,0,0) and p1 becomes (3,4,0).
  EXPECT_FLOAT_EQ(MX_line_closest3(p1, d, p2, d, p2, p1), 5);
  EXPECT_EQ(p2[0], 0.0f);
  EXPECT_EQ(p1[0], 3.0f);
  EXPECT_EQ(p1[1], 4.0f);
}

}  // namespace
