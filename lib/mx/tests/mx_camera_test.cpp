/*
 * Checks the camera matrices of the mx library: the view built from a position and three angles in
 * a chosen rotation order, look-at built from an eye and a target, their degree forms, and the
 * perspective projection. Most tests build a matrix from the identity and then either push points
 * through it or compare it bit for bit with a matrix reached another way. Because of the bitwise
 * checks, the degree forms and look-at must round exactly as the radian view does. Random trials
 * use fixed seeds, so every run draws the same cases.
 */
#include "mx.h"
#include "mx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// The decompose test indexes kMiddle by order - 1, which assumes these six constants are 1 to 6 in
// this sequence; the invalid-order test likewise treats 0 and 7 as out of range.
const int kAllOrders[] = {MX_ORDER_XYZ, MX_ORDER_XZY, MX_ORDER_YXZ,
                          MX_ORDER_YZX, MX_ORDER_ZXY, MX_ORDER_ZYX};

// MX_view multiplies onto whatever m holds, so resetting to the identity first yields the bare
// view matrix.
void view(const float *pos, float rx, float ry, float rz, int order, MX_matrix *m) {
  MX_identity(m);
  MX_view(m, pos, rx, ry, rz, order);
}

// With zero angles the view is only a translation by minus the position: at the origin it is the
// identity bit for bit, and the position itself lands on the origin.
TEST(View, ZeroAnglesOnlyTranslate) {
  const float origin[3] = {0, 0, 0}, pos[3] = {1, 2, 3};
  MX_matrix id;
  MX_identity(&id);
  for (int order : kAllOrders) {
    MX_matrix m;
    view(origin, 0, 0, 0, order, &m);
    EXPECT_EQ(std::memcmp(m, id, sizeof m), 0) << order;
    view(pos, 0, 0, 0, order, &m);
    float out[3];
    MX_xform_point(pos, &m, out);
    for (float v : out) EXPECT_EQ(v, 0.0f) << order;
  }
}

TEST(View, DecomposingTheInverseGivesBackTheAnglesOfEveryOrder) {
  std::mt19937 rng(53);
  // Outer angles stay inside ±3.1 so they never wrap past ±pi, and the middle angle stays inside
  // ±1.55 rad, just under 90 degrees, where the decomposition is unique.
  std::uniform_real_distribution<float> outer(-3.1f, 3.1f), middle(-1.55f, 1.55f), pos(-50, 50);
  // The middle letter of each order is the angle that must stay inside (-90, 90) degrees.
  const char kMiddle[] = {'y', 'z', 'x', 'z', 'x', 'y'};
  for (int order : kAllOrders) {
    SCOPED_TRACE(order);
    for (int trial = 0; trial < 100; trial++) {
      float angle[3], p[3] = {pos(rng), pos(rng), pos(rng)};
      // For MX_ORDER_XYZ, kMiddle[0] is 'y', so only angle[1] comes from the narrower middle
      // range.
      for (int i = 0; i < 3; i++) angle[i] = 'x' + i == kMiddle[order - 1] ? middle(rng) : outer(rng);
      MX_matrix m, inv;
      view(p, angle[0], angle[1], angle[2], order, &m);
      // The camera sits at the origin of its own space.
      float at[3];
      MX_xform_point(p, &m, at);
      for (float v : at) EXPECT_NEAR(v, 0, 1e-4);
      // The view holds the inverse of the camera's rotation, so the angles come back from
      // decomposing its inverse; a zero return stops the trial before decomposing an inverse that
      // was not computed.
      ASSERT_NE(MX_invert(&m, &inv), 0.0f);
      float got[3];
      MX_decompose(&inv, order, &got[0], &got[1], &got[2]);
      for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], angle[i], 2e-4) << "axis " << i;
    }
  }
}

// MX_view multiplies on the left of what m holds: the result must equal the pure view times the
// earlier scale-and-rotate matrix.
TEST(View, MultipliesOntoWhatIsThere) {
  const float pos[3] = {4, -1, 2};
  MX_matrix start, m, pure, want;
  MX_identity(&start);
  MX_scale(&start, 2, 3, 4);
  MX_rotate(&start, 'x', 0.3f);
  std::memcpy(m, start, sizeof m);
  MX_view(&m, pos, 0.1f, 0.2f, 0.3f, MX_ORDER_ZXY);
  view(pos, 0.1f, 0.2f, 0.3f, MX_ORDER_ZXY, &pure);
  MX_multiply(&pure, &start, &want);
  expect_matrix_near(m, want, 1e-5f);
}

// Orders 0, 7 and -3 each print one error line to stderr and then build exactly the YXZ matrix.
TEST(View, InvalidOrderWarnsAndUsesYXZ) {
  const float pos[3] = {1, 2, 3};
  MX_matrix yxz;
  view(pos, 0.4f, -0.6f, 1.2f, MX_ORDER_YXZ, &yxz);
  for (int order : {0, 7, -3}) {
    MX_matrix m;
    testing::internal::CaptureStderr();
    view(pos, 0.4f, -0.6f, 1.2f, order, &m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: " + std::to_string(order) +
                  " is not a valid order of rotations, assuming MX_ORDER_YXZ\n");
    EXPECT_EQ(std::memcmp(m, yxz, sizeof m), 0);
  }
}

// The degree form must match, bit for bit, radians computed in double and rounded once to float
// before the view is built.
TEST(View, DegreesAreConvertedThroughFloat) {
  const float pos[3] = {1, 2, 3};
  const double k = 3.141592653589793 / 180;
  MX_matrix deg, rad;
  MX_identity(&deg);
  MX_view_deg(&deg, pos, 30, -45, 90, MX_ORDER_XZY);
  view(pos, (float)(30 * k), (float)(-45 * k), (float)(90 * k), MX_ORDER_XZY, &rad);
  EXPECT_EQ(std::memcmp(deg, rad, sizeof deg), 0);
}

// A camera at the origin looking toward +x sees its target one unit down -z, so look-at points the
// camera along its own -z axis.
TEST(LookAt, TargetLiesAlongMinusZ) {
  const float origin[3] = {0, 0, 0}, x[3] = {1, 0, 0};
  MX_matrix m;
  MX_identity(&m);
  MX_look_at(&m, origin, x, 0);
  float out[3];
  MX_xform_point(x, &m, out);
  EXPECT_NEAR(out[0], 0, 1e-6);
  EXPECT_NEAR(out[1], 0, 1e-6);
  EXPECT_NEAR(out[2], -1, 1e-6);

  std::mt19937 rng(59);
  std::uniform_real_distribution<float> u(-20, 20), tw(-3, 3);
  for (int trial = 0; trial < 50; trial++) {
    const float eye[3] = {u(rng), u(rng), u(rng)}, target[3] = {u(rng), u(rng), u(rng)};
    const float twist = tw(rng);
    MX_identity(&m);
    // For any eye, target and twist, the target ends on the -z axis at its distance from the eye;
    // twist turns about that axis and so does not move it.
    MX_look_at(&m, eye, target, twist);
    MX_xform_point(target, &m, out);
    float dist = MX_distance3(eye, target);
    EXPECT_NEAR(out[0], 0, 1e-4);
    EXPECT_NEAR(out[1], 0, 1e-4);
    EXPECT_NEAR(out[2], -dist, 1e-4);
    // The same as the view with order YXZ and the angles look-at derives.
    float d[3];
    MX_sub3(target, eye, d);
    // Yaw and pitch of the direction d, formed in double: a target straight down -z gives ry = 0,
    // one along +x gives ry = -atan2(1, 0) = -pi/2, and rx is the elevation of d above the
    // horizontal plane.
    float ry = (float)-std::atan2((double)d[0], -(double)d[2]);
    float rx = (float)std::atan2((double)d[1], std::sqrt((double)d[0] * d[0] + (double)d[2] * d[2]));
    MX_matrix v;
    view(eye, rx, ry, twist, MX_ORDER_YXZ, &v);
    // Exact equality means look-at must derive and round its angles the same way and pass the
    // twist unchanged as rz.
    EXPECT_EQ(std::memcmp(m, v, sizeof m), 0);
  }
}

// The degree form negates the twist: 30 degrees matches the radian form given -30 degrees.
TEST(LookAt, DegreeFormNegatesTheTwist) {
  const float eye[3] = {1, 2, 3}, target[3] = {-4, 0, 7};
  MX_matrix deg, rad;
  MX_identity(&deg);
  MX_look_at_deg(&deg, eye, target, 30);
  MX_identity(&rad);
  MX_look_at(&rad, eye, target, (float)(-30 * 3.141592653589793 / 180));
  EXPECT_EQ(std::memcmp(deg, rad, sizeof deg), 0);
}

TEST(Perspective, ValuesAndDepthRange) {
  MX_matrix m;
  std::memset(m, 0x55, sizeof m);  // set, not multiplied
  // With fovy 90, aspect 1, near 1 and far 3: f = 1/tan(45°) = 1, m[2][2] = (far+near)/(near-far)
  // = 4/-2 = -2 and m[3][2] = 2*far*near/(near-far) = 6/-2 = -3.
  MX_perspective(&m, 90, 1, 1, 3);
  EXPECT_FLOAT_EQ(m[0][0], 1);
  EXPECT_FLOAT_EQ(m[1][1], 1);
  EXPECT_EQ(m[2][2], -2.0f);
  EXPECT_EQ(m[3][2], -3.0f);
  EXPECT_EQ(m[2][3], -1.0f);
  EXPECT_EQ(m[3][3], 0.0f);
  // Every other entry must be exactly zero, so none of the 0x55 bytes may survive.
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      if (r != c && !(r == 3 && c == 2) && !(r == 2 && c == 3)) {
        EXPECT_EQ(m[r][c], 0.0f);
      }

  MX_perspective(&m, 60, 2, 1, 10000);
  // For fovy 60, f = 1/tan(30°) ≈ 1.732, and aspect 2 halves it in m[0][0].
  const float f = 1.0f / (float)std::tan(60 * 3.141592653589793 / 360);
  EXPECT_FLOAT_EQ(m[0][0], f / 2);
  EXPECT_FLOAT_EQ(m[1][1], f);
  const float near_pt[3] = {0, 0, -1}, far_pt[3] = {0, 0, -10000}, side[3] = {1, 1, -2};
  float out[3];
  // After the divide, the near plane z = -1 maps to depth -1 and the far plane z = -10000 to +1.
  MX_project_point(near_pt, &m, out);
  EXPECT_NEAR(out[2], -1, 1e-5);
  MX_project_point(far_pt, &m, out);
  EXPECT_NEAR(out[2], 1, 1e-5);
  float w[4];
  // Before the divide, the point (1, 1, -2) gets w = 2, with x and y scaled by f/2 and f.
  MX_xform_point4(side, &m, w);
  EXPECT_EQ(w[3], 2.0f);  // the divisor is -z
  EXPECT_FLOAT_EQ(w[0], f / 2);
  EXPECT_FLOAT_EQ(w[1], f);
}

}  // namespace
