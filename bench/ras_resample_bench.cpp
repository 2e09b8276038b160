// Milliseconds per 2048 x 1556 three-channel frame for the resamplers the tracker runs once per
// steadied frame, next to OpenCV's single-threaded warpAffine when it is available.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_fastest.h"
#include "ras.h"
#include "ras_bench_frame.h"

#ifdef RAS_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using ras_bench::kHeight;
using ras_bench::kWidth;
using ras_bench::steady_matrix;

// A frame with detail at every scale, so no path can take a shortcut on flat areas.
RAS_raster *frame(bool wide) {
  RAS_raster *r = wide ? RAS_create16(0, 0, kWidth - 1, kHeight - 1, 3, 0)
                       : RAS_create(0, 0, kWidth - 1, kHeight - 1, 3, 0);
  uint32_t h = 12345;
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < r->chan_size; i++) {
      h = h * 1664525u + 1013904223u;
      if (wide)
        r->plane16[c][i] = uint16_t(h >> 16);
      else
        r->plane8[c][i] = uint8_t(h >> 24);
    }
  return r;
}

// Each call gets a fresh frame, as a frame loop does: what a resampler allocates or faults in
// for a new raster is part of its cost.
void resample(benchmark::State &state, void (*fn)(RAS_raster *, MX_matrix *)) {
  RAS_raster *src = frame(state.range(0) == 16);
  MX_matrix m;
  steady_matrix(&m);
  for (auto _ : state) {
    state.PauseTiming();
    RAS_raster *r = RAS_copy(src);
    state.ResumeTiming();
    fn(r, &m);
    state.PauseTiming();
    RAS_free(r);
    state.ResumeTiming();
  }
  RAS_free(src);
}

void BM_RAS_transform(benchmark::State &state) { resample(state, RAS_transform); }
void BM_RAS_transform_bilinear(benchmark::State &state) { resample(state, RAS_transform_bilinear); }

// The slide grows the raster, so every run starts again from a fresh copy (not timed).
void BM_RAS_slide(benchmark::State &state) {
  RAS_raster *src = frame(state.range(0) == 16);
  for (auto _ : state) {
    state.PauseTiming();
    RAS_raster *r = RAS_copy(src);
    state.ResumeTiming();
    RAS_slide(r, 0.5f, 0.75f);
    state.PauseTiming();
    RAS_free(r);
    state.ResumeTiming();
  }
  RAS_free(src);
}

#define RAS_BENCH(fn) \
  BENCHMARK(fn)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true)

RAS_BENCH(BM_RAS_transform);
RAS_BENCH(BM_RAS_transform_bilinear);
RAS_BENCH(BM_RAS_slide);

#ifdef RAS_BENCH_OPENCV
void warp(benchmark::State &state, int interpolation) {
  cv::setNumThreads(1);
  const bool wide = state.range(0) == 16;
  RAS_raster *r = frame(wide);
  cv::Mat src(kHeight, kWidth, wide ? CV_16UC3 : CV_8UC3);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      for (int c = 0; c < 3; c++) {
        const int i = y * kWidth + x;
        if (wide)
          src.ptr<uint16_t>(y)[3 * x + c] = r->plane16[c][i];
        else
          src.ptr<uint8_t>(y)[3 * x + c] = r->plane8[c][i];
      }
  RAS_free(r);
  MX_matrix m;
  steady_matrix(&m);
  cv::Mat a = (cv::Mat_<double>(2, 3) << m[0][0], m[1][0], m[3][0], m[0][1], m[1][1], m[3][1]);
  for (auto _ : state) {
    cv::Mat out;  // a new output per call, as ours makes new planes
    cv::warpAffine(src, out, a, src.size(), interpolation);
    benchmark::DoNotOptimize(out.data);
  }
}

void BM_cv_warpAffine_lanczos4(benchmark::State &state) { warp(state, cv::INTER_LANCZOS4); }
void BM_cv_warpAffine_linear(benchmark::State &state) { warp(state, cv::INTER_LINEAR); }

RAS_BENCH(BM_cv_warpAffine_lanczos4);
RAS_BENCH(BM_cv_warpAffine_linear);
#endif

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  bench::FastestRecorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
#ifdef RAS_BENCH_OPENCV
  const char *pairs[][2] = {{"BM_RAS_transform", "BM_cv_warpAffine_lanczos4"},
                            {"BM_RAS_transform_bilinear", "BM_cv_warpAffine_linear"}};
  for (const auto &p : pairs)
    for (const char *bits : {"8", "16"}) {
      const std::string ours = std::string(p[0]) + "/" + bits, theirs = std::string(p[1]) + "/" + bits;
      if (recorder.time.count(ours) && recorder.time.count(theirs))
        printf("%-28s %7.1f ms   %-30s %7.1f ms   ratio %.2f (fastest of 5)\n", ours.c_str(), recorder.time[ours],
               theirs.c_str(), recorder.time[theirs], recorder.time[ours] / recorder.time[theirs]);
    }
#endif
  benchmark::Shutdown();
  return 0;
}
