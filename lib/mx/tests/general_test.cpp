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

template <class T>
void check_invert_table(T (*invert)(int, const T *, T *), double tol) {
  for (const InvertCase &c : kInvertCases) {
    SCOPED_TRACE(c.name);
    std::vector<T> a(c.a.begin(), c.a.end()), out(c.a.size(), T(-7)), alias = a;
    T r = invert(c.n, a.data(), out.data());
    EXPECT_EQ(r, (T)c.result);
    for (size_t i = 0; i < c.a.size(); i++) EXPECT_EQ(a[i], (T)c.a[i]);  // input untouched
    if (c.inverse.empty()) continue;
    for (size_t i = 0; i < c.inverse.size(); i++) EXPECT_NEAR(out[i], c.inverse[i], tol);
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
  EXPECT_NE(rf, 0.0f);
  EXPECT_GT(rf, 0.0f);  // 1e-20 x -1e-20 x 1e-20 x -1e-20
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(fout[i * 5], 1e20f);
  double d[9] = {}, dout[9];
  for (int i = 0; i < 3; i++) d[i * 4] = 1e-150;
  double rd = MXN_invert_d(3, d, dout);
  EXPECT_LT(rd, 0.0);  // 1e-150 x -1e-150 x 1e-150
  EXPECT_DOUBLE_EQ(dout[8], 1e150);
}

}  // namespace
