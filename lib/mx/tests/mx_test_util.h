// Small helpers shared by the matrix tests.
#ifndef MX_TESTS_MX_TEST_UTIL_H
#define MX_TESTS_MX_TEST_UTIL_H

#include "mx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

// Everything a printer writes to its stream.
template <class Print>
std::string printed(Print print) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  print(f);
  std::fclose(f);
  std::string s(buf, size);
  std::free(buf);
  return s;
}

inline void expect_matrix_near(const MX_matrix &got, const MX_matrix &want, float tol) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_NEAR(got[r][c], want[r][c], tol) << "[" << r << "][" << c << "]";
}

// A random matrix with a strong diagonal, so that it is well conditioned.
template <class T>
void random_matrix(std::mt19937 &rng, int n, T *m) {
  std::uniform_real_distribution<T> u(-1, 1);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) m[i * n + j] = u(rng) + (i == j ? (T)n : (T)0);
}

#endif
