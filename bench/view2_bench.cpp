// Window pixels per second for a 2048 x 1556 frame filled into a view's pixel block: 8 and
// 16 bits, with and without lookup tables, minified as the view opens (1/4), at 1/2 in a
// 1024 x 778 window, and at 1:1 and 2:1 in a 1920 x 1200 window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "view2.h"
#include "view2_internal.h"

namespace {

constexpr int kWidth = 2048, kHeight = 1556;

// Noise in every sample, so that no path can take a shortcut on flat areas.
RAS_raster *frame(bool wide) {
  RAS_raster *r = wide ? RAS_create16(0, 0, kWidth - 1, kHeight - 1, 3, 0)
                       : RAS_create(0, 0, kWidth - 1, kHeight - 1, 3, 0);
  uint32_t h = 12345;
  auto next = [&h] { return h = h * 1664525u + 1013904223u; };
  for (int c = 0; c < 3; c++) {
    if (wide)
      for (int i = 0; i < r->chan_size; i++) r->plane16[c][i] = uint16_t(next() >> 16);
    else
      for (int i = 0; i < r->chan_size; i++) r->plane8[c][i] = uint8_t(next() >> 24);
  }
  return r;
}

// state.range: 0 sample bytes, 1 lookup tables, 2 zoom as 1/4 = -2, 1/2 = -1, 1 = 0, 2 = 1.
void BM_fill(benchmark::State &state) {
  static RAS_raster *frames[2] = {frame(false), frame(true)};
  RAS_raster *r = frames[state.range(0) == 2];
  VIEW2 v{};
  int zoom_step = int(state.range(2));
  v.zoom = zoom_step < 0 ? 1.0f / float(1 << -zoom_step) : float(1 << zoom_step);
  v.vscale = 1;
  v.width = zoom_step < 0 ? int(kWidth * v.zoom) : 1920;
  v.height = zoom_step < 0 ? int(kHeight * v.zoom) : 1200;
  // Magnified, the frame's centre fills the window.
  if (zoom_step > 0) {
    v.offset[0] = int(v.width / 2 - v.zoom * kWidth / 2);
    v.offset[1] = int(v.height / 2 - v.zoom * kHeight / 2);
  }
  v.lut_on = int(state.range(1));
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++) v.lut[c][i] = uint8_t(255 - i);
  view2_span span;
  if (!view2_region_span(&v, 0, 0, kWidth - 1, kHeight - 1, &span)) {
    state.SkipWithError("frame outside the window");
    return;
  }
  size_t pixels = size_t(span.x1 - span.x0 + 1) * size_t(span.y1 - span.y0 + 1);
  std::vector<uint8_t> block(4 * pixels);
  for (auto _ : state) {
    view2_fill_region(&v, r, span, block.data());
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
}

BENCHMARK(BM_fill)
    ->ArgNames({"bytes", "lut", "zoomlog2"})
    ->ArgsProduct({{1, 2}, {0, 1}, {-2, -1, 0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
