/*
 * Checks the 3x3 routines against the 4x4 ones: a random 3x3 is embedded in a 4x4 with the
 * identity elsewhere, and both get the same operation. The upper-left blocks must then match
 * exactly. The tests cover rotation, products, row and column transforms, scale, determinant,
 * inversion and printing, plus MX_transpose.
 */
#include "mx.h"
#include "mx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Fills the nine entries row by row through a flat pointer.
void random_matrix3(std::mt19937 &rng, MX_matrix3 *m) { random_matrix(rng, 3, &(*m)[0][0]); }

// The 4x4 matrix with m as its upper-left 3x3 and the identity elsewhere.
void embed(const MX_matrix3 &m, MX_matrix *out) {
  MX_identity(out);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) (*out)[i][j] = m[i][j];
}

void expect_upper_left(const MX_matrix3 &got, const MX_matrix &want) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(got[i][j], want[i][j]) << i << "," << j;
}

// MX3_rotate about x equals MX_rotate with the same angle, but about y and z it equals MX_rotate
// with the angle negated; so a quarter turn of the identity about z gives row 0 = (0, -1, 0),
// where the 4x4 gives (0, 1, 0).
TEST(Matrix3, RotateMatchesTheFourByFourAboutXAndTurnsBackAboutYAndZ) {
  struct Case {
    char axis;
    float sign;  // the 4x4 angle that gives the same matrix
  } cases[] = {{'x', 1}, {'y', -1}, {'z', -1}};
  std::mt19937 rng(31);
  for (const Case &c : cases) {
    MX_matrix3 m;
    random_matrix3(rng, &m);
    MX_matrix big;
    embed(m, &big);
    MX3_rotate(&m, c.axis, 0.8f);
    MX_rotate(&big, c.axis, c.sign * 0.8f);
    expect_upper_left(m, big);
  }
  MX_matrix3 z;
  MX3_identity(&z);
  MX3_rotate(&z, 'z', (float)(M_PI / 2));
  const float want[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(z[i][j], want[i][j], 1e-7);
}

TEST(Matrix3, ProductsAgreeWithTheFourByFour) {
  std::mt19937 rng(37);
  MX_matrix3 a, b, ab;
  random_matrix3(rng, &a);
  random_matrix3(rng, &b);
  MX_matrix a4, b4, ab4;
  embed(a, &a4);
  embed(b, &b4);
  MX3_multiply(&a, &b, &ab);
  MX_multiply(&a4, &b4, &ab4);
  expect_upper_left(ab, ab4);

  // p4 has w = 0, so the 4x4's translation row and fourth column add nothing, and the three
  // results must agree exactly.
  const float p[3] = {1.5f, -2, 0.25f}, p4[4] = {1.5f, -2, 0.25f, 0};
  float row[3], col[3], row4[4], col4[4];
  MX3_xform(p, &a, row);
  MX_xform_vec4(p4, &a4, row4);
  MX3_mult_col(&a, p, col);
  MX_xform_column4(&a4, p4, col4);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(row[i], row4[i]);
    EXPECT_EQ(col[i], col4[i]);
  }
  MX_matrix3 id;
  MX3_identity(&id);
  MX3_mult_col(&id, p, col);
  for (int i = 0; i < 3; i++) EXPECT_EQ(col[i], p[i]);
}

TEST(Matrix3, ScaleDeterminantAndInverse) {
  MX_matrix3 m, inv;
  MX3_identity(&m);
  MX3_scale(&m, 2, 3, 4);
  // Scaling the identity by 2, 3, 4 gives determinant 24 and a diagonal inverse of 1/2, 1/3 and
  // 1/4.
  EXPECT_EQ(MX3_determinant(&m), 24.0f);
  EXPECT_NE(MX3_invert(&m, &inv), 0.0f);
  EXPECT_EQ(inv[0][0], 0.5f);
  EXPECT_FLOAT_EQ(inv[1][1], 1.0f / 3);
  EXPECT_EQ(inv[2][2], 0.25f);
  std::mt19937 rng(41);
  random_matrix3(rng, &m);
  MX_matrix m4;
  embed(m, &m4);
  EXPECT_NEAR(MX3_determinant(&m), MX_determinant(&m4), 1e-4);
  MX3_rotate(&m, 'y', 1.0f);  // rotations keep the determinant
  EXPECT_NEAR(MX3_determinant(&m), MX_determinant(&m4), 1e-4);
  // A zero scale on y makes the matrix singular, and MX3_invert reports it by returning 0.
  MX3_scale(&m, 1, 0, 1);
  EXPECT_EQ(MX3_invert(&m, &inv), 0.0f);
}

TEST(Matrix3, PrintFormatAndTranspose) {
  MX_matrix3 m;
  MX3_identity(&m);
  m[0][2] = -0.125f;
  // Unlike MXN_print, there is no leading newline and no space after the last entry; each entry
  // takes ten columns with five decimals.
  EXPECT_EQ(printed([&](FILE *f) { MX3_print(f, "r", &m); }),
            "r\n"
            "   1.00000    0.00000   -0.12500\n"
            "   0.00000    1.00000    0.00000\n"
            "   0.00000    0.00000    1.00000\n");
  MX_matrix a, t;
  for (int i = 0; i < 16; i++) a[i / 4][i % 4] = (float)i;
  MX_transpose(&a, &t);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_EQ(t[i][j], a[j][i]);
}

}  // namespace
