// The 2K frame the raster benchmarks read, write and resample, and the steadying transform
// they resample it through; without the benchmark library, for the programs that time
// themselves.
#ifndef BENCH_RAS_BENCH_FRAME_H
#define BENCH_RAS_BENCH_FRAME_H

#include <cstddef>
#include <cstdint>

#include "mx.h"
#include "ras.h"

namespace ras_bench {

constexpr int kWidth = 2048, kHeight = 1556;

// A film-like frame: black bars above and below, smooth gradients with grain between; colour
// and, when asked, a matte.
inline RAS_raster *frame(bool wide, int matte = 0) {
  RAS_raster *r = wide ? RAS_create16(0, 0, kWidth - 1, kHeight - 1, 3, matte)
                       : RAS_create(0, 0, kWidth - 1, kHeight - 1, 3, matte);
  uint32_t seed = 1;
  for (int y = 0; y < kHeight; y++) {
    bool bar = y < 190 || y >= kHeight - 190;
    for (int x = 0; x < kWidth; x++) {
      for (int c = 0; c < 3 + matte; c++) {
        seed = seed * 1664525u + 1013904223u;
        int grain = int(seed >> 28) - 8;
        int v = bar ? 0 : (x * (3 + c) / 7 + y / 3 + grain * 64 + 4000 * c) & 0xFFFF;
        size_t i = size_t(y) * kWidth + x;
        if (wide)
          r->plane16[c][i] = uint16_t(v * 4 & 0xFFFF);
        else
          r->plane8[c][i] = uint8_t(v >> 4);
      }
    }
  }
  return r;
}

// The steadying transform: 7 degrees and 1.05 about the centre, plus a sub-pixel shift.
inline void steady_matrix(MX_matrix *m) {
  MX_identity(m);
  MX_translate(m, kWidth / 2.0f + 0.37f, kHeight / 2.0f - 0.21f, 0);
  MX_rotate_deg(m, 'z', 7);
  MX_scale(m, 1.05f, 1.05f, 1);
  MX_translate(m, -kWidth / 2.0f, -kHeight / 2.0f, 0);
}

}  // namespace ras_bench

#endif
