/*
 * Tests for the 4x4 transform functions. They check that each modifier multiplies onto the matrix
 * from the left, so the last one applied acts first on row-vector points. They also check the
 * exact rotation matrices and their right-handed sense, that float angles are not rounded off,
 * invalid axes, double accumulation, output aliasing, inversion and the print format. Most checks
 * compare exact floats against sums formed in double, the same way the library forms them.
 */
#include "mx.h"
#include "mx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Fills all 16 elements of the flat row-major storage.
void random_matrix4(std::mt19937 &rng, MX_matrix *m) { random_matrix(rng, 4, &(*m)[0][0]); }

TEST(Matrix4, IdentityClearsEverything) {
  MX_matrix m;
  // Filling with a nonzero byte pattern first proves that MX_identity writes every element, not
  // just the diagonal.
  std::memset(m, 0x7f, sizeof m);
  MX_identity(&m);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_EQ(m[r][c], r == c ? 1.0f : 0.0f);
}

// Trace: translate sets row 3 to (1,2,3,1), and the z rotation by 90 degrees turns (1,0,0) into
// (0,1,0). Adding row 3 then gives (1,3,3). So the point was rotated before it was translated.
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
  // (1,0,0) is scaled to (2,0,0) and then moved by row 3 to (7,0,0).
  MX_scale(&m, 2, 2, 2);  // leaves the translation row alone
  MX_xform_point(p, &m, out);
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(m[3][0], 5.0f);
}

TEST(Matrix4, RotationsAreTheElementaryMatricesMultipliedOnTheLeft) {
  const float angle = 0.3f;
  const float c = (float)std::cos((double)angle), s = (float)std::sin((double)angle);
  struct Case {
    char axis;
    // Which two rows each axis mixes, and the signed sine the library uses for that axis. The
    // numeric axes 0, 1 and 2 are expected to match 'x', 'y' and 'z'.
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
    // Expected bit-for-bit, because the library also sums in double and rounds once.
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
  // A quarter turn about each axis must carry one basis vector to the next in right-handed order.
  for (const Turn &t : turns) {
    MX_matrix m;
    float out[3];
    MX_identity(&m);
    MX_rotate(&m, t.axis, (float)(M_PI / 2));
    MX_xform_point(t.from, &m, out);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], t.to[i], 1e-6) << t.axis;
  }
}

TEST(Matrix4, RotateByZeroIsExact) {
  std::mt19937 rng(3);
  MX_matrix m, before;
  random_matrix4(rng, &m);
  std::memcpy(before, m, sizeof m);
  // With cos 0 = 1 and sin 0 = 0 every mixed value is unchanged, so the matrix must stay identical
  // byte for byte.
  for (char axis : {'x', 'y', 'z'}) MX_rotate(&m, axis, 0.0f);
  EXPECT_EQ(std::memcmp(m, before, sizeof m), 0);
}

// (float)(pi/2) is not exactly pi/2, so its cosine is tiny but nonzero. The test pins the result
// to the test's stated value rather than to 0.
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

TEST(Matrix4, InvalidAxisPrintsAndChangesNothing) {
  // Uppercase letters, 'w' and 3 are all rejected, since only lowercase x/y/z and 0 to 2 are
  // accepted.
  for (char axis : {'X', 'Y', 'Z', 'w', (char)3}) {
    MX_matrix m, before;
    std::mt19937 rng(axis);
    random_matrix4(rng, &m);
    std::memcpy(before, m, sizeof m);
    testing::internal::CaptureStderr();
    MX_rotate(&m, axis, 1.0f);
    MX_rotate_deg(&m, axis, 45.0f);
    // Two identical lines are expected, because MX_rotate_deg forwards the bad axis to MX_rotate,
    // which prints again.
    std::string line = std::string("MX ERROR: invalid axis specification '") + axis + "'\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
    EXPECT_EQ(std::memcmp(m, before, sizeof m), 0);
  }
}

// Column 0 sums 1e8 + 1 - 1e8. In float the 1 would be lost to rounding and give 0, so an exact 1
// shows the sum was formed in double. The same holds for translate's accumulation.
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

TEST(Matrix4, TransformsAllowOutputOnInput) {
  MX_matrix m;
  MX_identity(&m);
  MX_rotate(&m, 'x', 0.5f);
  MX_rotate(&m, 'y', -1.2f);
  MX_scale(&m, 2, 3, 4);
  MX_translate(&m, 1, -2, 3);
  m[0][3] = 0.25f;  // a projective column too
  const float v[4] = {0.5f, -1.5f, 2.0f, 1.0f};
  float want[4];
  for (int j = 0; j < 4; j++) {
    double s = 0;
    for (int k = 0; k < 4; k++) s += (double)v[k] * m[k][j];
    want[j] = (float)s;
  }
  float a[4];
  std::memcpy(a, v, sizeof a);
  // Output passed as input must give the same result as separate buffers.
  MX_xform_vec4(a, &m, a);
  for (int j = 0; j < 4; j++) EXPECT_EQ(a[j], want[j]);
  std::memcpy(a, v, sizeof a);
  MX_xform_point(a, &m, a);
  for (int j = 0; j < 3; j++) EXPECT_EQ(a[j], want[j]);
  EXPECT_EQ(a[3], v[3]);  // only three components are written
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
    // Inverting in place must return the same value and produce the same bytes as inverting into a
    // separate matrix.
    EXPECT_EQ(MX_invert(&b, &b), MX_invert(&a, &inv));
    EXPECT_EQ(std::memcmp(b, inv, sizeof b), 0);
  }
  MX_matrix singular, out;
  MX_identity(&singular);
  // Zeroing the y scale makes row 1 all zero, so inversion must report 0.
  MX_scale(&singular, 1, 0, 1);
  EXPECT_EQ(MX_invert(&singular, &out), 0.0f);
}

TEST(Matrix4, PrintFormat) {
  MX_matrix m;
  MX_identity(&m);
  // 1234.567891f rounds to the float printed as 1234.56787. At ten characters it fills its field,
  // so the blank separator is the only gap before it.
  MX_translate(&m, -1.5f, 1234.567891f, 0);
  std::string s = printed([&](FILE *f) { MX_print(f, "view", &m); });
  EXPECT_EQ(s,
            "view\n"
            "   1.00000    0.00000    0.00000    0.00000\n"
            "   0.00000    1.00000    0.00000    0.00000\n"
            "   0.00000    0.00000    1.00000    0.00000\n"
            "  -1.50000 1234.56787    0.00000    1.00000\n");
}

}  // namespace
