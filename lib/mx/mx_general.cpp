#include "mx.h"
#include "mx_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using mx_detail::elements;
using mx_detail::Scratch;

namespace {

template <class T>
void swap_rows(T *m, int n, int r, int s) {
  std::swap_ranges(m + r * n, m + r * n + n, m + s * n);
}

// The row from i down with the largest magnitude in column i; a later row wins only when
// strictly larger, so ties keep the upper row.
template <class T>
int pivot_row(const T *w, int n, int i) {
  int r = i;
  T best = std::fabs(w[i * n + i]);
  for (int k = i + 1; k < n; k++) {
    T mag = std::fabs(w[k * n + i]);
    if (mag > best) {
      best = mag;
      r = k;
    }
  }
  return r;
}

// Gauss-Jordan elimination with partial pivoting. The sums of products are formed in
// double and rounded to T when stored.
template <class T>
T invert(int n, const T *a, T *out) {
  if (n <= 0) return 1;
  Scratch<T> scratch(elements(n, n));
  T *w = scratch.data();
  std::memcpy(w, a, elements(n, n) * sizeof(T));
  std::fill(out, out + elements(n, n), T(0));
  for (int i = 0; i < n; i++) out[i * n + i] = 1;

  auto eliminate = [&](int k, int i, int l_begin, int l_end) {
    T f = -w[k * n + i] / w[i * n + i];
    w[k * n + i] = 0;
    T *wk = w + k * n, *wi = w + i * n;
    if (l_begin <= l_end) {
      for (int l = l_begin; l <= l_end; l++) wk[l] = (T)(wk[l] + (double)f * wi[l]);
    } else {
      for (int l = l_begin; l >= l_end; l--) wk[l] = (T)(wk[l] + (double)f * wi[l]);
    }
    T *ok = out + k * n, *oi = out + i * n;
    for (int l = 0; l < n; l++) ok[l] = (T)(ok[l] + (double)f * oi[l]);
  };

  for (int i = 0; i < n; i++) {
    int r = pivot_row(w, n, i);
    if (r != i) {
      swap_rows(w, n, r, i);
      swap_rows(out, n, r, i);
    }
    for (int k = i + 1; k < n; k++) {
      if (w[i * n + i] == 0) return 0;
      eliminate(k, i, i + 1, n - 1);
    }
  }
  for (int i = n - 1; i >= 1; i--) {
    for (int k = i - 1; k >= 0; k--) {
      if (w[i * n + i] == 0) return 0;
      eliminate(k, i, i - 1, 0);
    }
  }

  double product = 1.0;
  bool zero_pivot = false, negative = false;
  for (int i = 0; i < n; i++) {
    T d = w[i * n + i];
    for (int l = 0; l < n; l++) out[i * n + l] /= d;
    double factor = (i & 1) ? -(double)d : (double)d;
    product *= factor;
    zero_pivot |= d == 0;  // only a 1x1 matrix gets here with a zero pivot
    negative ^= factor < 0;
  }
  if (zero_pivot) return 0;
  // Nonzero pivots must not report failure through a product that underflowed.
  T result = (T)product;
  if (result == 0) result = negative ? -std::numeric_limits<T>::denorm_min()
                                     : std::numeric_limits<T>::denorm_min();
  return result;
}

}  // namespace

float MXN_invert(int n, const float *a, float *out) { return invert(n, a, out); }
double MXN_invert_d(int n, const double *a, double *out) { return invert(n, a, out); }

namespace {

template <class T>
void transpose(int m, int n, const T *src, T *dst) {
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) dst[(std::size_t)j * m + i] = src[(std::size_t)i * n + j];
}

// out (m x p) = a (m x n) x b (n x p). Each row is accumulated across b's rows so that b is
// read in storage order; every element still sums its products in column order.
template <class T>
void multiply(int m, int n, const T *a, int p, const T *b, T *out) {
  Scratch<double> acc(elements(1, p));
  for (int i = 0; i < m; i++) {
    std::fill(acc.data(), acc.data() + elements(1, p), 0.0);
    const T *ai = a + (std::size_t)i * n;
    for (int k = 0; k < n; k++) {
      double f = ai[k];
      const T *bk = b + (std::size_t)k * p;
      for (int j = 0; j < p; j++) acc[j] += f * bk[j];
    }
    T *oi = out + (std::size_t)i * p;
    for (int j = 0; j < p; j++) oi[j] = (T)acc[j];
  }
}

bool multiply_geometry_ok(int m, int n, int q, int p) {
  if (n == q) return true;
  std::fprintf(stderr, "ERROR: bad multiply geometry, %dx%d by %dx%d\n", m, n, q, p);
  return false;
}

// out = a^T (a a^T)^-1. The transpose is never formed. a a^T gathers every row pair's dot
// product in one sweep over the columns, so the sums run side by side while each keeps its
// own order; the result is built one column at a time along whole rows of a.
template <class T>
void pseudo_inverse(int m, int n, const T *a, T *out) {
  if (m <= 0 || n <= 0) return;
  const std::size_t M = m, N = n;
  Scratch<double> dots(M * M);
  Scratch<double> col(M);
  std::fill(dots.data(), dots.data() + M * M, 0.0);
  for (std::size_t k = 0; k < N; k++) {
    for (std::size_t i = 0; i < M; i++) col[i] = a[i * N + k];
    for (std::size_t i = 0; i < M; i++) {
      double *di = dots.data() + i * M;
      for (std::size_t j = i; j < M; j++) di[j] += col[i] * col[j];
    }
  }
  Scratch<T> s(M * M);
  for (std::size_t i = 0; i < M; i++)
    for (std::size_t j = i; j < M; j++) s[i * M + j] = s[j * M + i] = (T)dots[i * M + j];
  // A singular a a^T has no inverse; its partial reduction must not be used as one, and
  // a zero result makes the least-squares step of a caller a no-op instead of garbage.
  if (invert(m, s.data(), s.data()) == 0) {
    std::fill(out, out + N * M, T(0));
    return;
  }
  Scratch<double> acc(N);
  for (std::size_t j = 0; j < M; j++) {
    std::fill(acc.data(), acc.data() + N, 0.0);
    for (std::size_t i = 0; i < M; i++) {
      const double f = s[i * M + j];
      const T *ai = a + i * N;
      for (std::size_t k = 0; k < N; k++) acc[k] += f * ai[k];
    }
    for (std::size_t k = 0; k < N; k++) out[k * M + j] = (T)acc[k];
  }
}

template <class T>
void print(FILE *stream, const char *title, int m, int n, const T *a) {
  std::fprintf(stream, "\n%s\n", title);
  for (int i = 0; i < m; i++) {
    for (int j = 0; j < n; j++) std::fprintf(stream, "%10.5f ", (double)a[(std::size_t)i * n + j]);
    std::fprintf(stream, "\n");
  }
}

}  // namespace

int MXN_solve(int n, const float *a, float *x, const float *b) {
  if (n <= 0) return 0;
  Scratch<float> w(elements(n, n)), c(elements(1, n));
  std::memcpy(w.data(), a, elements(n, n) * sizeof(float));
  std::memcpy(c.data(), b, elements(1, n) * sizeof(float));
  for (int i = 0; i < n; i++) {
    int r = pivot_row(w.data(), n, i);
    if (r != i) {
      swap_rows(w.data(), n, r, i);
      std::swap(c[r], c[i]);
    }
    float *wi = w.data() + i * n;
    for (int k = i + 1; k < n; k++) {
      if (wi[i] == 0) return 1;
      float *wk = w.data() + k * n;
      float f = -wk[i] / wi[i];
      if (f == 0) continue;
      wk[i] = 0;
      for (int l = i + 1; l < n; l++) wk[l] = (float)(wk[l] + (double)f * wi[l]);
      c[k] = (float)(c[k] + (double)f * c[i]);
    }
  }
  // The last pivot has no row below it to trip the test above; dividing by it when it is
  // zero would return infinities as a solution.
  if (w[(n - 1) * n + (n - 1)] == 0) return 1;
  for (int i = n - 1; i >= 0; i--) {
    double s = c[i];
    for (int j = i + 1; j < n; j++) s -= (double)w[i * n + j] * x[j];
    x[i] = (float)(s / w[i * n + i]);
  }
  return 0;
}

void MXN_mult_vec(int n, const float *a, const float *v, float *out) {
  for (int i = 0; i < n; i++) {
    double s = 0.0;
    for (int j = 0; j < n; j++) s += (double)a[(std::size_t)i * n + j] * v[j];
    out[i] = (float)s;
  }
}

void MXN_transpose(int m, int n, const float *src, float *dst) { transpose(m, n, src, dst); }
void MXN_transpose_d(int m, int n, const double *src, double *dst) { transpose(m, n, src, dst); }

void MXN_multiply(int m, int n, const float *a, int q, int p, const float *b, float *out) {
  if (multiply_geometry_ok(m, n, q, p)) multiply(m, n, a, p, b, out);
}

void MXN_multiply_d(int m, int n, const double *a, int q, int p, const double *b, double *out) {
  if (multiply_geometry_ok(m, n, q, p)) multiply(m, n, a, p, b, out);
}

void MXN_pseudo_inverse(int m, int n, const float *a, float *out) { pseudo_inverse(m, n, a, out); }
void MXN_pseudo_inverse_d(int m, int n, const double *a, double *out) {
  pseudo_inverse(m, n, a, out);
}

void MXN_print(FILE *stream, const char *title, int m, int n, const float *a) {
  print(stream, title, m, n, a);
}

void MXN_print_d(FILE *stream, const char *title, int m, int n, const double *a) {
  print(stream, title, m, n, a);
}
