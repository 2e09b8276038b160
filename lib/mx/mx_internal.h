// Helpers shared by the library's sources; not part of the interface.
#ifndef MX_MX_INTERNAL_H
#define MX_MX_INTERNAL_H

#include <cstddef>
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

}  // namespace mx_detail

#endif
