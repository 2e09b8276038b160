// Shared by the bilinear resampler and its wide-vector path; not part of the library's
// interface.
#ifndef RAS_RAS_BILINEAR_H
#define RAS_RAS_BILINEAR_H

#include <cstdint>

#include "ras.h"

namespace ras_bilinear {

// Inverse-mapped source position of output pixel (x, y), in single precision.
struct inverse_map {
  float q00, q10, q30, q01, q11, q31;
  explicit inverse_map(const MX_matrix &q)
      : q00(q[0][0]), q10(q[1][0]), q30(q[3][0]), q01(q[0][1]), q11(q[1][1]), q31(q[3][1]) {}
  float sx(float x, float y) const { return y * q10 + x * q00 + q30; }
  float sy(float x, float y) const { return x * q01 + y * q11 + q31; }
};

// Output pixels are made in chunks of at most this many along a row.
constexpr int kChunk = 64;

// One chunk of output row y: n pixels whose columns' products x * q00 and x * q01 are in
// xq00 and xq01 (with 8 more beyond n). Pixels whose four neighbours lie inside src are
// written to out[k] for each of the `count` planes; the positions of the others (0..n-1)
// go to edge, for the general rules, and their count is returned.
struct chunk_job {
  const RAS_raster *src;
  const inverse_map *q;
  float y;
  const float *xq00, *xq01;
  int n;
  int count;
  const void *const *plane;  // the source planes
  void *const *out;          // where the chunk's first pixel of each plane goes
};

// The wide-vector path (AVX2), when the processor has it; false otherwise, and the caller
// takes its own path.
bool wide_chunks_available();
int wide_chunk8(const chunk_job &job, int *edge);
int wide_chunk16(const chunk_job &job, int *edge);

// Tests turn the wide-vector path off to prove the narrower one on the same machine.
extern bool wide_chunks_allowed;

}  // namespace ras_bilinear

#endif
