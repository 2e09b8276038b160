/*
 * Exercises the general-size routines in float and double: inversion with row pivoting, linear
 * solve, rectangular multiply, transpose, matrix-vector product, the pseudo-inverse and printing.
 * Matrices are flat row-major arrays of rows*cols values. Shared checks are templates that take
 * the float or double function, so both precisions run the same cases. Results are checked against
 * hand-worked tables or against a product formed in double by the local helper. Error paths are
 * checked for their return value, for what they leave unwritten and, for multiply, for the exact
 * stderr text.
 */
#include "mx.h"
#include "mx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// a x b for n x n matrices, in double.
template <class T>
std::vector<double> product(int n, const T *a, const T *b) {
  // The vector starts zeroed, so each entry accumulates its n terms from 0; entry (i, j) sits at
  // p[i * n + j].
  std::vector<double> p(n * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int k = 0; k < n; k++) p[i * n + j] += (double)a[i * n + k] * b[k * n + j];
  return p;
}

struct InvertCase {
  const char *name;
  int n;
  std::vector<double> a;
  double result;                // 0 for a zero pivot
  std::vector<double> inverse;  // empty when not checked
};

// The result is the product of the final pivots with every odd one negated, so its value
// shows which rows were chosen as pivots.
const InvertCase kInvertCases[] = {
    {"swap at first pivot", 2, {0, 1, 1, 0}, -1, {0, 1, 1, 0}},
    {"tie keeps the upper row", 2, {1, 2, -1, 3}, -5, {0.6, -0.4, 0.2, 0.2}},
    {"larger lower row is taken", 2, {1, 2, -2, 3}, 7, {3 / 7.0, -2 / 7.0, 2 / 7.0, 1 / 7.0}},
    {"1x1", 1, {4}, 4, {0.25}},
    {"1x1 zero", 1, {0}, 0, {}},
    {"zero column", 3, {1, 0, 2, 3, 0, 4, 5, 0, 6}, 0, {}},
    {"zero last pivot", 2, {1, 2, 2, 4}, 0, {}},
    {"diagonal", 3, {2, 0, 0, 0, 4, 0, 0, 0, -8}, 64, {0.5, 0, 0, 0, 0.25, 0, 0, 0, -0.125}},
};

// Worked results from the table: for {1, 2, -2, 3} the lower row wins, the pivots are -2 and then
// 2 - (-0.5)(3) = 3.5, and -2 x -3.5 = 7; for the tie {1, 2, -1, 3} the upper row stays, the
// pivots 1 and 5 give 1 x -5 = -5.
template <class T>
void check_invert_table(T (*invert)(int, const T *, T *), double tol) {
  for (const InvertCase &c : kInvertCases) {
    SCOPED_TRACE(c.name);
    // alias is a second copy of the input, used for the in-place call below.
    std::vector<T> a(c.a.begin(), c.a.end()), out(c.a.size(), T(-7)), alias = a;
    T r = invert(c.n, a.data(), out.data());
    EXPECT_EQ(r, (T)c.result);
    // The input must stay unchanged whether or not inversion succeeds.
    for (size_t i = 0; i < c.a.size(); i++) EXPECT_EQ(a[i], (T)c.a[i]);  // input untouched
    if (c.inverse.empty()) continue;
    for (size_t i = 0; i < c.inverse.size(); i++) EXPECT_NEAR(out[i], c.inverse[i], tol);
    // Inverting in place must give the same return value and the same bits as inverting into a
    // separate buffer.
    EXPECT_EQ(invert(c.n, alias.data(), alias.data()), r);
    EXPECT_EQ(alias, out);
  }
}

TEST(GeneralInvert, PivotingAndZeroPivotsFloat) { check_invert_table<float>(MXN_invert, 1e-6); }
TEST(GeneralInvert, PivotingAndZeroPivotsDouble) { check_invert_table<double>(MXN_invert_d, 1e-15); }

template <class T>
void check_random_inverses(T (*invert)(int, const T *, T *), double tol) {
  std::mt19937 rng(5);
  for (int n : {2, 3, 7, 9, 40}) {  // 9 and 40 need more than the inline working storage
    SCOPED_TRACE(n);
    std::vector<T> a(n * n), inv(n * n);
    random_matrix(rng, n, a.data());
    // random_matrix adds n to every diagonal entry, which keeps these systems well away from
    // singular, so the product must land near the identity.
    ASSERT_NE(invert(n, a.data(), inv.data()), T(0));
    std::vector<double> p = product(n, a.data(), inv.data());
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) EXPECT_NEAR(p[i * n + j], i == j ? 1 : 0, tol);
  }
}

TEST(GeneralInvert, RandomSystemsFloat) { check_random_inverses<float>(MXN_invert, 1e-5); }
TEST(GeneralInvert, RandomSystemsDouble) { check_random_inverses<double>(MXN_invert_d, 1e-13); }

TEST(GeneralInvert, TinyNonzeroPivotsStillReportSuccess) {
  // The pivots' product underflows, but every pivot is nonzero and the inverse is exact.
  float f[16] = {}, fout[16];
  for (int i = 0; i < 4; i++) f[i * 5] = 1e-20f;
  float rf = MXN_invert(4, f, fout);
  // The return still signals success: although 1e-20 to the fourth lies far below the float range,
  // the result is nonzero and positive, as the two negated pivots give.
  EXPECT_NE(rf, 0.0f);
  EXPECT_GT(rf, 0.0f);  // 1e-20 x -1e-20 x 1e-20 x -1e-20
  // Each diagonal entry inverts exactly to 1e20.
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(fout[i * 5], 1e20f);
  double d[9] = {}, dout[9];
  for (int i = 0; i < 3; i++) d[i * 4] = 1e-150;
  double rd = MXN_invert_d(3, d, dout);
  EXPECT_LT(rd, 0.0);  // 1e-150 x -1e-150 x 1e-150
  EXPECT_DOUBLE_EQ(dout[8], 1e150);
}

// MXN_solve returns 0 on success, writes x and leaves a and b as they were; A x is then checked
// against b through MXN_mult_vec.
TEST(GeneralSolve, SolvesRandomSystemsAndLeavesInputsAlone) {
  std::mt19937 rng(43);
  std::uniform_real_distribution<float> u(-5, 5);
  for (int n : {1, 3, 7, 12}) {
    SCOPED_TRACE(n);
    std::vector<float> a(n * n), b(n), x(n);
    random_matrix(rng, n, a.data());
    for (float &v : b) v = u(rng);
    const std::vector<float> a0 = a, b0 = b;
    ASSERT_EQ(MXN_solve(n, a.data(), x.data(), b.data()), 0);
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
    std::vector<float> ax(n);
    MXN_mult_vec(n, a.data(), x.data(), ax.data());
    for (int i = 0; i < n; i++) EXPECT_NEAR(ax[i], b[i], 1e-5);
  }
}

// On a zero pivot MXN_solve returns 1 and x keeps its 42s, so a failure never leaves a partial
// answer.
TEST(GeneralSolve, ZeroPivotsReturnOneAndLeaveXAlone) {
  struct Case {
    const char *name;
    int n;
    std::vector<float> a, b;
  } cases[] = {
      {"zero column", 3, {1, 0, 2, 3, 0, 4, 5, 0, 6}, {1, 2, 3}},
      {"zero last pivot", 2, {1, 2, 2, 4}, {1, 1}},  // no row below it to catch it early
      {"1x1 zero", 1, {0}, {1}},
  };
  for (const Case &c : cases) {
    std::vector<float> x(c.n, 42.0f);
    EXPECT_EQ(MXN_solve(c.n, c.a.data(), x.data(), c.b.data()), 1) << c.name;
    for (float v : x) EXPECT_EQ(v, 42.0f) << c.name;
  }
}

// [1 2 3; 4 5 6] times [7 8; 9 10; 11 12]: the first entry is 1x7 + 2x9 + 3x11 = 58 and the last
// is 4x8 + 5x10 + 6x12 = 154.
TEST(GeneralMultiply, ProductsTransposesAndGeometryMessage) {
  const float a[6] = {1, 2, 3, 4, 5, 6};           // 2 x 3
  const float b[6] = {7, 8, 9, 10, 11, 12};        // 3 x 2
  const double ad[6] = {1, 2, 3, 4, 5, 6}, bd[6] = {7, 8, 9, 10, 11, 12};
  const float want[4] = {58, 64, 139, 154};
  float out[4];
  double outd[4];
  MXN_multiply(2, 3, a, 3, 2, b, out);
  MXN_multiply_d(2, 3, ad, 3, 2, bd, outd);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(out[i], want[i]);
    EXPECT_EQ(outd[i], want[i]);
  }

  float untouched[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  testing::internal::CaptureStderr();
  // A 2x3 by 2x3 product has inner sizes 3 and 2, so each call prints one line and writes nothing:
  // untouched keeps its -1s, and outd keeps 154 from the call above.
  MXN_multiply(2, 3, a, 2, 3, a, untouched);
  MXN_multiply_d(2, 3, ad, 2, 3, ad, outd);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: bad multiply geometry, 2x3 by 2x3\n"
            "ERROR: bad multiply geometry, 2x3 by 2x3\n");
  for (float v : untouched) EXPECT_EQ(v, -1.0f);
  EXPECT_EQ(outd[3], 154.0);

  float t[6];
  double td[6];
  MXN_transpose(2, 3, a, t);
  MXN_transpose_d(2, 3, ad, td);
  const float want_t[6] = {1, 4, 2, 5, 3, 6};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(t[i], want_t[i]);
    EXPECT_EQ(td[i], want_t[i]);
  }
  float av[3] = {1, 0, -1}, aa[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, mv[3];
  // Each row dotted with (1, 0, -1) is its first entry minus its third: 1-3, 4-6 and 7-9 all give
  // -2.
  MXN_mult_vec(3, aa, av, mv);
  EXPECT_EQ(mv[0], -2.0f);
  EXPECT_EQ(mv[1], -2.0f);
  EXPECT_EQ(mv[2], -2.0f);
}

TEST(GeneralPseudoInverse, RowVector) {
  const float a[2] = {3, 4};
  float out[2];
  // The pseudo-inverse of a single row a is a^T / (a a^T): here (3, 4) / 25 = (0.12, 0.16).
  MXN_pseudo_inverse(1, 2, a, out);
  EXPECT_FLOAT_EQ(out[0], 0.12f);
  EXPECT_FLOAT_EQ(out[1], 0.16f);
  const double ad[2] = {3, 4};
  double outd[2];
  MXN_pseudo_inverse_d(1, 2, ad, outd);
  EXPECT_DOUBLE_EQ(outd[0], 0.12);
  EXPECT_DOUBLE_EQ(outd[1], 0.16);
}

// a x pinv(a) is the identity, and the step r pinv(a) solves the least-squares system the
// tracker's solvers build (7 parameters over 2n residuals).
template <class T>
void check_pseudo_inverse(void (*pinv)(int, int, const T *, T *),
                          void (*mult)(int, int, const T *, int, int, const T *, T *), double tol) {
  std::mt19937 rng(47);
  std::uniform_real_distribution<T> u(-1, 1);
  // With 7 rows and n columns, a is 7 x n and its pseudo-inverse is n x 7, so their product is the
  // 7 x 7 identity; n = 7 is the square case.
  for (int n : {7, 40, 512}) {
    const int m = 7;
    SCOPED_TRACE(n);
    std::vector<T> a(m * n), p(n * m), ap(m * m);
    for (T &v : a) v = u(rng);
    pinv(m, n, a.data(), p.data());
    mult(m, n, a.data(), n, m, p.data(), ap.data());
    for (int i = 0; i < m; i++)
      for (int j = 0; j < m; j++) EXPECT_NEAR(ap[i * m + j], i == j ? 1 : 0, tol);
  }
}

TEST(GeneralPseudoInverse, SolverSizesFloat) {
  check_pseudo_inverse<float>(MXN_pseudo_inverse, MXN_multiply, 1e-5);
}
TEST(GeneralPseudoInverse, SolverSizesDouble) {
  check_pseudo_inverse<double>(MXN_pseudo_inverse_d, MXN_multiply_d, 1e-12);
}

TEST(GeneralPseudoInverse, SingularSystemGivesZerosNotAPartialInverse) {
  // Two equal rows: a a^T is singular, and a zero pivot must not be used as an inverse.
  const float a[6] = {1, 2, 3, 1, 2, 3};
  float out[6] = {9, 9, 9, 9, 9, 9};
  MXN_pseudo_inverse(2, 3, a, out);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  const double ad[4] = {0, 0, 0, 0};
  double outd[4] = {9, 9, 9, 9};
  MXN_pseudo_inverse_d(2, 2, ad, outd);
  for (double v : outd) EXPECT_EQ(v, 0.0);
  // No rows at all: nothing to write, and a following product of zero inner size is zero.
  float none[1] = {5}, step[3] = {7, 7, 7};
  MXN_pseudo_inverse(0, 3, none, none);
  EXPECT_EQ(none[0], 5.0f);
  MXN_multiply(1, 0, none, 0, 3, none, step);
  for (float v : step) EXPECT_EQ(v, 0.0f);
}

// Output starts with a newline and the name; each entry then takes ten columns with five decimals
// and is followed by a space, so 0.000001 prints as 0.00000. Both precisions must print the same
// text.
TEST(GeneralPrint, FormatOnTheGivenStream) {
  const float a[4] = {1, -2.5f, 0.000001f, 100};
  const double ad[4] = {1, -2.5, 0.000001, 100};
  const char *want =
      "\nJ\n"
      "   1.00000   -2.50000 \n"
      "   0.00000  100.00000 \n";
  EXPECT_EQ(printed([&](FILE *f) { MXN_print(f, "J", 2, 2, a); }), want);
  EXPECT_EQ(printed([&](FILE *f) { MXN_print_d(f, "J", 2, 2, ad); }), want);
}

}  // namespace
