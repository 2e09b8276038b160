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
    int r = i;
    T best = std::fabs(w[i * n + i]);
    for (int k = i + 1; k < n; k++) {
      T mag = std::fabs(w[k * n + i]);
      if (mag > best) {
        best = mag;
        r = k;
      }
    }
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
