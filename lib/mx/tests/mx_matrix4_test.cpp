/*
 * Checks the 4x4 routines: identity, the translate, scale and rotate modifiers, row and column
 * transforms, multiply, determinant, inversion, decomposition into angles, printing and the error
 * paths for bad axes and orders. Points are row vectors multiplied on the left of the matrix. Each
 * modifier multiplies its elementary matrix on the left of what the matrix holds, so the modifier
 * called last acts first on points. Most expectations are formed in double, rounded once to float
 * and compared exactly, which holds the library to the same double sums.
 */
#include "mx.h"
#include "mx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

void random_matrix4(std::mt19937 &rng, MX_matrix *m) { random_matrix(rng, 4, &(*m)[0][0]); }

TEST(Matrix4, IdentityClearsEverything) {
  MX_matrix m;
  // Filling with 0x7f bytes first makes any entry MX_identity leaves unwritten show up.
  std::memset(m, 0x7f, sizeof m);
  MX_identity(&m);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_EQ(m[r][c], r == c ? 1.0f : 0.0f);
}

// Rotating (1, 0, 0) a quarter turn about z gives (0, 1, 0), and the earlier translation then adds
// (1, 2, 3), giving (1, 3, 3).
TEST(Matrix4, LastModifierActsFirstOnPoints) {
  const float p[3] = {1, 0, 0};
  float out[3];
  MX_matrix m;
  MX_identity(&m);
  MX_translate(&m, 1, 2, 3);
  MX_rotate_deg(&m, 'z', 90);
  MX_xform_point(p, &m, out);
  EXPECT_NEAR(out[0], 1, 1e-6);
  EXPECT_NEAR(out[1], 3, 1e-6);
  EXPECT_NEAR(out[2], 3, 1e-6);

  MX_identity(&m);
  MX_translate(&m, 5, 0, 0);
  MX_scale(&m, 2, 2, 2);  // leaves the translation row alone
  MX_xform_point(p, &m, out);
  // 1 x 2 + 5 = 7.
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(m[3][0], 5.0f);
}

// Each case builds the elementary rotation rot and expects MX_rotate to give exactly rot x m; axes
// 0, 1 and 2 act like 'x', 'y' and 'z'. About x, the new row 1 is c row1 + s row2 and the new row
// 2 is -s row1 + c row2; about y the sign of the sine is flipped.
TEST(Matrix4, RotationsAreTheElementaryMatricesMultipliedOnTheLeft) {
  const float angle = 0.3f;
  const float c = (float)std::cos((double)angle), s = (float)std::sin((double)angle);
  struct Case {
    char axis;
    int p, q;     // the rows the rotation mixes
    float ps;     // coefficient of row q in the new row p
  } cases[] = {
      {'x', 1, 2, s}, {0, 1, 2, s}, {'y', 0, 2, -s}, {1, 0, 2, -s}, {'z', 0, 1, s}, {2, 0, 1, s},
  };
  std::mt19937 rng(7);
  for (const Case &k : cases) {
    SCOPED_TRACE((int)k.axis);
    MX_matrix m, want, rot;
    random_matrix4(rng, &m);
    MX_identity(&rot);
    rot[k.p][k.p] = c;
    rot[k.p][k.q] = k.ps;
    rot[k.q][k.p] = -k.ps;
    rot[k.q][k.q] = c;
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        double sum = 0;
        for (int l = 0; l < 4; l++) sum += (double)rot[i][l] * m[l][j];
        want[i][j] = (float)sum;
      }
    MX_rotate(&m, k.axis, angle);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) EXPECT_EQ(m[i][j], want[i][j]) << i << "," << j;
  }
  // Positive angles turn right-handedly: x to y about z, y to z about x, z to x about y.
  struct Turn {
    char axis;
    float from[3], to[3];
  } turns[] = {
      {'z', {1, 0, 0}, {0, 1, 0}}, {'x', {0, 1, 0}, {0, 0, 1}}, {'y', {0, 0, 1}, {1, 0, 0}}};
  for (const Turn &t : turns) {
    MX_matrix m;
    float out[3];
    MX_identity(&m);
    MX_rotate(&m, t.axis, (float)(M_PI / 2));
    MX_xform_point(t.from, &m, out);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], t.to[i], 1e-6) << t.axis;
  }
}

// A zero angle must leave every bit of m unchanged, about each axis.
TEST(Matrix4, RotateByZeroIsExact) {
  std::mt19937 rng(3);
  MX_matrix m, before;
  random_matrix4(rng, &m);
  std::memcpy(before, m, sizeof m);
  for (char axis : {'x', 'y', 'z'}) MX_rotate(&m, axis, 0.0f);
  EXPECT_EQ(std::memcmp(m, before, sizeof m), 0);
}

// The radian angle is rounded to float before its cosine is taken, and that cosine, about -4.37e-8
// rather than 0, is stored as it is, so (1, 0, 0) lands just off the y axis.
TEST(Matrix4, NinetyDegreesKeepsTheFloatCosine) {
  MX_matrix m;
  MX_identity(&m);
  MX_rotate_deg(&m, 'z', 90);
  const float p[3] = {1, 0, 0};
  float out[3];
  MX_xform_point(p, &m, out);
  EXPECT_NE(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[0], -4.371139e-08f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(m[0][0], (float)std::cos((double)(float)(M_PI / 2)));
}

// Upper-case letters, 'w' and the value 3 are rejected by both 4x4 forms; the 3x3 form also
// rejects 0, 1 and 2, which MX_rotate accepts. Each bad axis prints one line naming it and leaves
// all 16 floats unchanged.
TEST(Rotate, InvalidAxisPrintsAndChangesNothing) {
  struct Case {
    const char *name;
    int size;
    std::vector<char> axes;
    void (*rotate)(float *, char);
  } cases[] = {
      {"MX_rotate", 16, {'X', 'Y', 'Z', 'w', (char)3},
       [](float *m, char axis) { MX_rotate(reinterpret_cast<MX_matrix *>(m), axis, 1.0f); }},
      {"MX_rotate_deg", 16, {'X', 'Y', 'Z', 'w', (char)3},
       [](float *m, char axis) { MX_rotate_deg(reinterpret_cast<MX_matrix *>(m), axis, 45.0f); }},
      // The 3x3 family knows only the letters.
      {"MX3_rotate", 9, {(char)0, (char)1, (char)2, 'X', 'q'},
       [](float *m, char axis) { MX3_rotate(reinterpret_cast<MX_matrix3 *>(m), axis, 0.3f); }},
  };
  std::mt19937 rng(13);
  for (const Case &c : cases) {
    for (char axis : c.axes) {
      SCOPED_TRACE(c.name);
      float m[16], before[16];
      random_matrix(rng, 4, m);
      std::memcpy(before, m, sizeof m);
      testing::internal::CaptureStderr();
      c.rotate(m, axis);
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                std::string("MX ERROR: invalid axis specification '") + axis + "'\n");
      EXPECT_EQ(std::memcmp(m, before, sizeof m), 0);
    }
  }
}

// In float, 1e8 + 1 rounds back to 1e8 and the sum would end at 0; only sums formed in double give
// the expected 1 for the point, the vector and the translation row.
TEST(Matrix4, SumsOfProductsAreFormedInDouble) {
  MX_matrix m;
  MX_identity(&m);
  m[0][0] = 1e8f;
  m[1][0] = 1;
  m[2][0] = -1e8f;
  const float p[3] = {1, 1, 1}, v[4] = {1, 1, 1, 0};
  float out[4];
  MX_xform_point(p, &m, out);
  EXPECT_EQ(out[0], 1.0f);
  MX_xform_vec4(v, &m, out);
  EXPECT_EQ(out[0], 1.0f);
  MX_translate(&m, 1, 1, 1);
  EXPECT_EQ(m[3][0], 1.0f);
}

TEST(Matrix4, InvertComposesToIdentityAndMayOverwriteItsInput) {
  std::mt19937 rng(11);
  MX_matrix identity;
  MX_identity(&identity);
  for (int trial = 0; trial < 20; trial++) {
    MX_matrix a, inv, product;
    random_matrix4(rng, &a);
    ASSERT_NE(MX_invert(&a, &inv), 0.0f);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        double s = 0;
        for (int k = 0; k < 4; k++) s += (double)a[i][k] * inv[k][j];
        product[i][j] = (float)s;
      }
    expect_matrix_near(product, identity, 1e-6f);
    MX_matrix b;
    std::memcpy(b, a, sizeof a);
    // Inverting in place must match a separate output in both its return value and its bits.
    EXPECT_EQ(MX_invert(&b, &b), MX_invert(&a, &inv));
    EXPECT_EQ(std::memcmp(b, inv, sizeof b), 0);
  }
  MX_matrix singular, out;
  MX_identity(&singular);
  MX_scale(&singular, 1, 0, 1);
  // A zero y scale makes the matrix singular, and MX_invert returns 0.
  EXPECT_EQ(MX_invert(&singular, &out), 0.0f);
}

TEST(Matrix4, PrintFormat) {
  MX_matrix m;
  MX_identity(&m);
  // 1234.567891f is stored as the nearest float, which prints as 1234.56787; unlike MXN_print,
  // rows end without a trailing space.
  MX_translate(&m, -1.5f, 1234.567891f, 0);
  std::string s = printed([&](FILE *f) { MX_print(f, "view", &m); });
  EXPECT_EQ(s,
            "view\n"
            "   1.00000    0.00000    0.00000    0.00000\n"
            "   0.00000    1.00000    0.00000    0.00000\n"
            "   0.00000    0.00000    1.00000    0.00000\n"
            "  -1.50000 1234.56787    0.00000    1.00000\n");
}

// The axes of each order in the order MX_rotate is called.
struct Order {
  int order;
  const char *axes;
};
const Order kOrders[] = {{MX_ORDER_XYZ, "xyz"}, {MX_ORDER_XZY, "xzy"}, {MX_ORDER_YXZ, "yxz"},
                         {MX_ORDER_YZX, "yzx"}, {MX_ORDER_ZXY, "zxy"}, {MX_ORDER_ZYX, "zyx"}};

TEST(Matrix4, DecomposeRecoversTheAnglesOfEveryOrder) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> outer(-3.1f, 3.1f), middle(-1.55f, 1.55f);
  for (const Order &o : kOrders) {
    SCOPED_TRACE(o.axes);
    for (int trial = 0; trial < 200; trial++) {
      float angle[3];  // x, y, z
      // Angles are stored by axis letter, so angle[0] is x; the second rotation called is the
      // middle one and stays inside ±1.55 rad, where the angles are unique.
      for (int i = 0; i < 3; i++) angle[o.axes[i] - 'x'] = i == 1 ? middle(rng) : outer(rng);
      MX_matrix m;
      MX_identity(&m);
      for (int i = 0; i < 3; i++) MX_rotate(&m, o.axes[i], angle[o.axes[i] - 'x']);
      float got[3];
      MX_decompose(&m, o.order, &got[0], &got[1], &got[2]);
      for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], angle[i], 2e-4) << "axis " << i;
    }
  }
}

// Unlike MX_view, MX_decompose prints nothing for orders 0, 7 and -1 and leaves all three outputs
// with their old values.
TEST(Matrix4, DecomposeWithAnInvalidOrderWritesNothing) {
  MX_matrix m;
  MX_identity(&m);
  MX_rotate(&m, 'x', 0.5f);
  for (int order : {0, 7, -1}) {
    float rx = 11, ry = 12, rz = 13;
    testing::internal::CaptureStderr();
    MX_decompose(&m, order, &rx, &ry, &rz);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rx, 11.0f);
    EXPECT_EQ(ry, 12.0f);
    EXPECT_EQ(rz, 13.0f);
  }
}

TEST(Matrix4, MultiplyAllowsOutputOnEitherInput) {
  std::mt19937 rng(23);
  MX_matrix a, b, want;
  random_matrix4(rng, &a);
  random_matrix4(rng, &b);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double s = 0;
      for (int k = 0; k < 4; k++) s += (double)a[i][k] * b[k][j];
      want[i][j] = (float)s;
    }
  MX_matrix out, left, right;
  MX_multiply(&a, &b, &out);
  EXPECT_EQ(std::memcmp(out, want, sizeof out), 0);
  std::memcpy(left, a, sizeof a);
  // The output may be either input: the result must still be bit-identical to the product of the
  // unchanged a and b.
  MX_multiply(&left, &b, &left);
  EXPECT_EQ(std::memcmp(left, want, sizeof out), 0);
  std::memcpy(right, b, sizeof b);
  MX_multiply(&a, &right, &right);
  EXPECT_EQ(std::memcmp(right, want, sizeof out), 0);
  // Composing modifiers equals multiplying their matrices: translate after rotate is T x R.
  MX_matrix t, r, composed, product;
  MX_identity(&t);
  MX_translate(&t, 1, 2, 3);
  MX_identity(&r);
  MX_rotate(&r, 'y', 0.7f);
  std::memcpy(composed, r, sizeof r);
  // Translating r after rotating it equals T x R, since the translation's matrix multiplies on the
  // left.
  MX_translate(&composed, 1, 2, 3);
  MX_multiply(&t, &r, &product);
  expect_matrix_near(composed, product, 1e-6f);
}

TEST(Matrix4, PointAndColumnTransformsAllowOutputOnInput) {
  std::mt19937 rng(29);
  MX_matrix m;
  random_matrix4(rng, &m);
  m[0][3] = 0.25f;  // a projective column too
  const float p[4] = {0.5f, -2.0f, 3.0f, 1.0f};
  float row[4], col[4];
  for (int j = 0; j < 4; j++) {
    double r = 0, c = 0;
    for (int k = 0; k < 4; k++) {
      r += (double)p[k] * m[k][j];
      c += (double)m[j][k] * p[k];
    }
    row[j] = (float)r;
    col[j] = (float)c;
  }
  // Each case transforms v in place; written is how many entries it may change, and the rest must
  // keep p's values. row is p times m and col is m times p.
  struct Case {
    const char *name;
    void (*xform)(float *v, const MX_matrix *m);
    int written;
    const float *want;
    bool divide;  // by the fourth component of want
  } cases[] = {
      {"vec4", [](float *v, const MX_matrix *m) { MX_xform_vec4(v, m, v); }, 4, row, false},
      {"point", [](float *v, const MX_matrix *m) { MX_xform_point(v, m, v); }, 3, row, false},
      {"point4", [](float *v, const MX_matrix *m) { MX_xform_point4(v, m, v); }, 4, row, false},
      {"project", [](float *v, const MX_matrix *m) { MX_project_point(v, m, v); }, 3, row, true},
      {"column4", [](float *v, const MX_matrix *m) { MX_xform_column4(m, v, v); }, 4, col, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    float v[4];
    std::memcpy(v, p, sizeof v);
    c.xform(v, &m);
    // The projected point is the first three entries of p x m, each divided by the fourth.
    for (int j = 0; j < c.written; j++) EXPECT_EQ(v[j], c.divide ? c.want[j] / c.want[3] : c.want[j]);
    for (int j = c.written; j < 4; j++) EXPECT_EQ(v[j], p[j]);  // nothing more is written
  }
  float v[4];
  std::memcpy(v, p, sizeof v);
  // MX_xform_column3 reads only the upper-left 3x3 and writes three entries.
  MX_xform_column3(&m, v, v);  // the upper-left 3x3 only
  for (int j = 0; j < 3; j++)
    EXPECT_FLOAT_EQ(v[j], (float)((double)m[j][0] * p[0] + (double)m[j][1] * p[1] + (double)m[j][2] * p[2]));
  EXPECT_EQ(v[3], p[3]);
}

TEST(Matrix4, Determinant) {
  MX_matrix m;
  MX_identity(&m);
  EXPECT_EQ(MX_determinant(&m), 1.0f);
  MX_scale(&m, 2, 3, 4);
  EXPECT_EQ(MX_determinant(&m), 24.0f);
  // Rotations and translations do not change it.
  MX_rotate(&m, 'x', 0.4f);
  MX_rotate(&m, 'z', -1.1f);
  MX_translate(&m, 7, -8, 9);
  EXPECT_NEAR(MX_determinant(&m), 24.0f, 1e-4);
  // Exchanging two rows negates it; the projective column counts too.
  MX_matrix p;
  MX_identity(&p);
  p[0][0] = p[3][3] = 0;
  p[0][3] = p[3][0] = 1;
  EXPECT_EQ(MX_determinant(&p), -1.0f);
  // Rows 0 and 3 of the identity swapped give -1; with p[3][0] = 5 the swapped row is scaled by 5,
  // giving -5.
  p[3][0] = 5;
  EXPECT_EQ(MX_determinant(&p), -5.0f);
}

}  // namespace
