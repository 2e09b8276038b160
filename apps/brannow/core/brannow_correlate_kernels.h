// The inner loops of the correlation search, each in a plain form and in SSE2 and AVX2 forms.
// The form is chosen once from what the processor runs; every form gives exactly the same
// numbers, which the tests check against the plain one.
#ifndef BRANNOW_CORRELATE_KERNELS_H
#define BRANNOW_CORRELATE_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace correlate_kernels {

// Every kernel may read up to KERNEL_SLACK samples past the last one it uses (the values are
// ignored), so buffers handed to them carry that much room at their end.
constexpr int KERNEL_SLACK = 32;

// Sum of (a - b - offset[p])^2 over `rows` rows of n samples, each row taken across
// `planes` planes (p), a row after the other; strides count samples, samples are 0..255 and
// offsets within -255..255. As soon as the sum of the rows so far exceeds limit (it is
// checked every few rows) the kernel gives up and returns -1.
using ssd16_fn = int64_t (*)(const int16_t *a, ptrdiff_t a_row, ptrdiff_t a_plane, const int16_t *b,
                             ptrdiff_t b_row, ptrdiff_t b_plane, int n, int rows, int planes,
                             const int16_t *offset, int64_t limit);
using ssd8_fn = int64_t (*)(const uint8_t *a, ptrdiff_t a_row, ptrdiff_t a_plane, const uint8_t *b,
                            ptrdiff_t b_row, ptrdiff_t b_plane, int n, int rows, int planes,
                            const int16_t *offset, int64_t limit);
// Sum of the samples of `rows` rows of n.
using sum8_fn = int64_t (*)(const uint8_t *a, ptrdiff_t a_row, int n, int rows);
// dst[i] := src[i] for n samples.
using widen_fn = void (*)(const uint8_t *src, int16_t *dst, int n);
// out[i] := trunc(a[i] + f * (b[i] - a[i])), the product and the sum each rounded to double.
using blend_fn = void (*)(const uint8_t *a, const uint8_t *b, uint8_t *out, double f, int n);

struct kernel_set {
  const char *name;
  ssd16_fn ssd16;
  ssd8_fn ssd8;
  sum8_fn sum8;
  widen_fn widen;
  blend_fn blend;
};

#define KERNELS_PLAIN 0
#define KERNELS_SSE2 1
#define KERNELS_AVX2 2

// The kernels in use.
const kernel_set &kernels();
// The highest level this processor runs.
int best_kernel_level();
// Uses the given level, or the best one below it that runs here; returns the level in effect.
int use_kernels(int level);

}  // namespace correlate_kernels

#endif
