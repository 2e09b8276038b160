// The image-wide bilinear resamplers through each of their vector paths (eight pixels at a
// time where the processor has AVX2, four otherwise): every output sample must be what the
// per-pixel samplers give, chunk ends, edges, wrap-around and very wide rows included.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ras.h"
#include "ras_bilinear.h"
#include "ras_resample_test_util.h"

using namespace resample_test;

namespace {

// Runs f once per vector path this machine has, restoring the choice afterwards.
template <class F>
void each_path(F f) {
  const bool saved = ras_bilinear::wide_chunks_allowed;
  for (bool eight : {true, false}) {
    ras_bilinear::wide_chunks_allowed = eight;
    if (eight && !ras_bilinear::wide_chunks_available()) continue;
    SCOPED_TRACE(eight ? "eight at a time" : "four at a time");
    f();
  }
  ras_bilinear::wide_chunks_allowed = saved;
}

void expect_per_pixel(const RAS_raster *in, MX_matrix *m, bool wrap) {
  Raster out(RAS_copy(in));
  MX_matrix q;
  MX_invert(m, &q);
  (wrap ? RAS_transform_bilinear_wrap : RAS_transform_bilinear)(out.get(), m);
  for (int y = out->window_bottom; y <= out->window_top; y++)
    for (int x = out->window_left; x <= out->window_right; x++) {
      const float fx = float(x), fy = float(y);
      const float sx = fy * q[1][0] + fx * q[0][0] + q[3][0];
      const float sy = fx * q[0][1] + fy * q[1][1] + q[3][1];
      int v[4];
      (wrap ? ras_bilinear_rgba_wrap : ras_bilinear_rgba)(in, sx, sy, &v[0], &v[1], &v[2], &v[3]);
      for (int c = 0; c < 4; c++) ASSERT_EQ(at(out.get(), c, x, y), v[c]) << c << " at " << x << "," << y;
    }
}

TEST(BilinearPaths, EveryPathMatchesThePerPixelSamplers) {
  // Widths about a chunk of 64 and its groups of 4 and 8, up to the widest raster there is.
  const int sizes[][2] = {{2, 2}, {7, 3}, {8, 9}, {9, 8}, {63, 5}, {64, 7}, {65, 66}, {131, 21}, {32767, 3}};
  std::mt19937 rng(5);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  each_path([&] {
    for (bool wide : {false, true})
      for (bool wrap : {false, true})
        for (const auto &size : sizes)
          for (int round = 0; round < 3; round++) {
            SCOPED_TRACE(testing::Message() << (wide ? "16" : "8") << "-bit " << (wrap ? "wrap " : "")
                                            << size[0] << " x " << size[1] << " round " << round);
            const int x0 = std::min(int(rng() % 20) - 10, 32768 - size[0]);
            Raster r = make(x0, int(rng() % 20) - 10, size[0], size[1], wide, 3, 1);
            fill(r.get(), [wide](int x, int y, int c) { return noise(x, y, c, wide ? 65535 : 255); });
            const float cx = r->window_left + size[0] / 2.0f, cy = r->window_bottom + size[1] / 2.0f;
            MX_matrix m;
            if (round == 0)  // the steadying kind: small turn, slight zoom, sub-pixel shift
              rotate_about(&m, uniform(-8, 8), uniform(0.95f, 1.08f), cx, cy, uniform(-1, 1), uniform(-1, 1));
            else
              rotate_about(&m, uniform(-180, 180), uniform(0.5f, 2.0f), cx, cy, uniform(-4, 4), uniform(-4, 4));
            expect_per_pixel(r.get(), &m, wrap);
          }
  });
}

// Positions just below a cell boundary at 0, exactly on it, and a frame's worth of them.
TEST(BilinearPaths, PositionsAtAndJustBelowZero) {
  each_path([] {
    for (bool wide : {false, true}) {
      Raster r = make(0, 0, 40, 12, wide, 3, 1);
      fill(r.get(), [wide](int x, int y, int c) { return noise(x, y, c, wide ? 65535 : 255); });
      for (float d : {0.0f, 1e-6f, 1.0f / 8192, 1.0f / 4096, 0.5f, 1.0f})
        for (float e : {0.0f, 1e-6f, 0.25f}) {
          SCOPED_TRACE(testing::Message() << (wide ? "16" : "8") << "-bit shift " << d << ", " << e);
          MX_matrix m;
          shift(&m, d, e);
          expect_per_pixel(r.get(), &m, false);
        }
    }
  });
}

}  // namespace
