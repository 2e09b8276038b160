// Helpers shared by the library's sources; not part of the interface.
#ifndef MX_MX_INTERNAL_H
#define MX_MX_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace mx_detail {

// Working storage for a call: small matrices (up to 8x8) stay on the stack, larger ones go
// to the heap, so tracker systems of any size fit.
template <class T, std::size_t Inline = 64>
class Scratch {
 public:
  explicit Scratch(std::size_t n) {
    if (n > Inline) {
      heap_.resize(n);
      data_ = heap_.data();
    }
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  T *data() { return data_; }
  T &operator[](std::size_t i) { return data_[i]; }

 private:
  T inline_[Inline];
  std::vector<T> heap_;
  T *data_ = inline_;
};

// Element count of a rows x cols matrix; sizes below 1 give an empty matrix.
inline std::size_t elements(int rows, int cols) {
  return rows > 0 && cols > 0 ? (std::size_t)rows * (std::size_t)cols : 0;
}

// new p := c p + s q, new q := -s p + c q over whole rows of a row-major matrix, from the
// rows as they were.
inline void rotate_rows(float *m, int cols, int p, int q, float c, float s) {
  float *rp = m + p * cols, *rq = m + q * cols;
  for (int j = 0; j < cols; j++) {
    double a = rp[j], b = rq[j];
    rp[j] = (float)(c * a + s * b);
    rq[j] = (float)(-s * a + c * b);
  }
}

// Helpers over square row-major matrices of size N. Results are complete before they are
// stored, so an output may alias an input.

template <int N>
void identity(float *m) {
  for (int i = 0; i < N * N; i++) m[i] = 0.0f;
  for (int i = 0; i < N; i++) m[i * N + i] = 1.0f;
}

// out := v x m for a row vector v.
template <int N>
void row_times(const float *v, const float *m, float *out) {
  float r[N];
  for (int j = 0; j < N; j++) {
    double s = 0.0;
    for (int k = 0; k < N; k++) s += (double)v[k] * m[k * N + j];
    r[j] = (float)s;
  }
  for (int j = 0; j < N; j++) out[j] = r[j];
}

// out := m x v for a column vector v, reading the upper-left N x N of a matrix whose rows
// are stride floats apart.
template <int N>
void column_times(const float *m, int stride, const float *v, float *out) {
  float r[N];
  for (int i = 0; i < N; i++) {
    double s = 0.0;
    for (int k = 0; k < N; k++) s += (double)m[i * stride + k] * v[k];
    r[i] = (float)s;
  }
  for (int i = 0; i < N; i++) out[i] = r[i];
}

template <int N>
void multiply(const float *a, const float *b, float *out) {
  float r[N * N];
  for (int i = 0; i < N; i++) row_times<N>(a + i * N, b, r + i * N);
  for (int i = 0; i < N * N; i++) out[i] = r[i];
}

template <int N>
void transpose(const float *src, float *dst) {
  float r[N * N];
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) r[i * N + j] = src[j * N + i];
  for (int i = 0; i < N * N; i++) dst[i] = r[i];
}

template <int N>
void scale_rows(float *m, const float *f) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < N; j++) m[i * N + j] *= f[i];
}

// The title line, then each row with "%10.5f" per element separated by blanks.
template <int N>
void print(FILE *stream, const char *title, const float *m) {
  std::fprintf(stream, "%s\n", title);
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) std::fprintf(stream, j + 1 < N ? "%10.5f " : "%10.5f\n", m[i * N + j]);
}

// The angle's cosine and sine computed in double and rounded to float.
inline void cos_sin(float angle, float *c, float *s) {
  *c = (float)std::cos((double)angle);
  *s = (float)std::sin((double)angle);
}

inline void invalid_axis(char axis) {
  std::fprintf(stderr, "MX ERROR: invalid axis specification '%c'\n", axis);
}

}  // namespace mx_detail

#endif
