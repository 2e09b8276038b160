// Microseconds per point and frame of correlation tracking on a 2048 x 1556 frame: a textured
// frame and the same scene moved by a fraction of a pixel, 64 points spread over the frame, each
// predicted 3 pixels off its true position. correlate_point runs with the panel's settings at
// resolution "1.0" (whole pixels, the accuracy of matchTemplate) and at the default "0.2";
// OpenCV's single-threaded matchTemplate (TM_SQDIFF) with minMaxLoc runs on the same windows
// and search areas when it is available. The mean distance of the found positions from the true
// ones is printed for each, so that speed is compared at the same accuracy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_fastest.h"
#include "brannow_correlate.h"
#include "brannow_state.h"

#ifdef BRANNOW_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 2048, kHeight = 1556, kPoints = 64;
constexpr double kShiftX = 2.4, kShiftY = -1.7;  // the scene's motion from frame 0 to frame 1

// A photograph-like frame: smooth shading, texture at several scales and a little grain.
double scene(int c, double x, double y) {
  return 120 + 45 * std::sin(0.031 * x + 0.017 * y + c) + 30 * std::sin(0.21 * x - 0.13 * y + 2 * c) +
         25 * std::sin(0.9 * x + 1.3 * c) * std::cos(0.7 * y) + 15 * std::cos(0.37 * (x + y) + c);
}

RAS_raster *frame(double sx, double sy, uint32_t seed) {
  RAS_raster *r = RAS_create(0, 0, kWidth - 1, kHeight - 1, 3, 0);
  for (int c = 0; c < 3; c++)
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        seed = seed * 1664525u + 1013904223u;
        double v = scene(c, x - sx, y - sy) + double(seed >> 29) - 3.5;
        r->plane8[c][y * kWidth + x] = uint8_t(std::max(0.0, std::min(255.0, std::floor(v))));
      }
  return r;
}

struct Scene {
  RAS_raster *ref = nullptr, *cur = nullptr;
  std::vector<MP_path *> points;
  std::vector<double> px, py;  // the points' positions in frame 0
  Scene() {
    ref = frame(0, 0, 1);
    cur = frame(kShiftX, kShiftY, 2);
    for (int i = 0; i < kPoints; i++) {
      px.push_back(100 + (i % 8) * 250.3);
      py.push_back(100 + (i / 8) * 180.7);
    }
  }
};

Scene &the_scene() {
  static Scene s;
  return s;
}

// Track data of kPoints points with keys at frames 0 and 2 and windows of half-width `half`.
void make_points(int half) {
  Scene &sc = the_scene();
  reset_tracker_state();
  int argc = 1;
  char name[] = "bench", *argv[] = {name, nullptr};
  frame_info = ANI_init(&argc, argv);
  track_head = MP_create();
  const char *tracks[] = {"t", "x", "y", "error", "valid"};
  const char *constants[] = {"x0", "y0", "x1", "y1", "MAD", "Tracking_type"};
  sc.points.clear();
  for (int i = 0; i < kPoints; i++) {
    MP_path *p = MP_path_create(("p" + std::to_string(i)).c_str(), 6, constants, 5, tracks);
    MP_constant_write(p, "x0", float(-half));
    MP_constant_write(p, "y0", float(-half));
    MP_constant_write(p, "x1", float(half));
    MP_constant_write(p, "y1", float(half));
    MP_constant_write(p, "MAD", 255);
    MP_constant_write(p, "Tracking_type", 2);
    for (int k = 0; k < 3; k++) {
      MP_append_point(p);
      MP_value_write(p, k, "t", float(k));
      MP_value_write(p, k, "x", float(sc.px[size_t(i)] + k * kShiftX));
      MP_value_write(p, k, "y", float(sc.py[size_t(i)] + k * kShiftY));
    }
    MP_type_write(p, 0, MP_LINEAR);
    MP_path_add(track_head, p);
    sc.points.push_back(p);
  }
  // The reference frame is cached and the current frame loaded: nothing is read while timing.
  reference_image = sc.ref;
  reference_frame = 0;
  current_image = sc.cur;
}

// Point i at frame 1 predicted 3 pixels right and 2 up of where it is.
void predict(int i) {
  Scene &sc = the_scene();
  MP_value_write(sc.points[size_t(i)], 1, "x", float(sc.px[size_t(i)] + kShiftX + 3));
  MP_value_write(sc.points[size_t(i)], 1, "y", float(sc.py[size_t(i)] + kShiftY - 2));
}

std::map<std::string, double> accuracy;  // mean distance from the true position, by case

// Args: window half-width, search area, "Resolution".
void BM_correlate_point(benchmark::State &state) {
  const int half = int(state.range(0)), search = int(state.range(1));
  correlation_settings s;
  correlation_settings_defaults(&s);
  s.search_area_x = s.search_area_y = search;
  s.resolution = int(state.range(2));
  s.maximum_average_difference = 255;
  make_points(half);
  Scene &sc = the_scene();
  int i = 0;
  for (auto _ : state) {
    predict(i);
    current_point = sc.points[size_t(i)];
    benchmark::DoNotOptimize(correlate_point(1, 1, &s));
    i = (i + 1) % kPoints;
  }
  double miss = 0;
  for (int k = 0; k < kPoints; k++) {
    predict(k);
    current_point = sc.points[size_t(k)];
    correlate_point(1, 1, &s);
    miss += std::hypot(MP_value_read(current_point, 1, "x") - (sc.px[size_t(k)] + kShiftX),
                       MP_value_read(current_point, 1, "y") - (sc.py[size_t(k)] + kShiftY));
  }
  accuracy["BM_correlate_point/" + std::to_string(half) + "/" + std::to_string(search) + "/" +
           std::to_string(s.resolution)] = miss / kPoints;
  // The images belong to the scene, not to the tracker state.
  reference_image = current_image = nullptr;
  reference_frame = -1;
}

#ifdef BRANNOW_BENCH_OPENCV
cv::Mat interleaved(const RAS_raster *r) {
  cv::Mat m(kHeight, kWidth, CV_8UC3);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      for (int c = 0; c < 3; c++) m.ptr<uint8_t>(y)[3 * x + c] = r->plane8[c][y * kWidth + x];
  return m;
}

// The same search: the window around the rounded reference position, the current image over
// the search area around the predicted displacement, the least TM_SQDIFF taken.
void BM_cv_matchTemplate(benchmark::State &state) {
  cv::setNumThreads(1);
  const int half = int(state.range(0)), search = int(state.range(1));
  Scene &sc = the_scene();
  static cv::Mat ref = interleaved(sc.ref), cur = interleaved(sc.cur);
  auto match = [&](int k, double *x, double *y) {
    int cx = int(std::floor(sc.px[size_t(k)] + 0.5)), cy = int(std::floor(sc.py[size_t(k)] + 0.5));
    int px = int(std::floor(sc.px[size_t(k)] + kShiftX + 3 + 0.5)), py = int(std::floor(sc.py[size_t(k)] + kShiftY - 2 + 0.5));
    cv::Mat templ = ref(cv::Rect(cx - half, cy - half, 2 * half + 1, 2 * half + 1));
    cv::Mat area = cur(cv::Rect(px - half - search, py - half - search, 2 * (half + search) + 1, 2 * (half + search) + 1));
    cv::Mat result;
    cv::matchTemplate(area, templ, result, cv::TM_SQDIFF);
    double least;
    cv::Point at;
    cv::minMaxLoc(result, &least, nullptr, &at, nullptr);
    *x = sc.px[size_t(k)] + (px - search + at.x - cx);
    *y = sc.py[size_t(k)] + (py - search + at.y - cy);
  };
  int i = 0;
  double x, y;
  for (auto _ : state) {
    match(i, &x, &y);
    benchmark::DoNotOptimize(x);
    i = (i + 1) % kPoints;
  }
  double miss = 0;
  for (int k = 0; k < kPoints; k++) {
    match(k, &x, &y);
    miss += std::hypot(x - (sc.px[size_t(k)] + kShiftX), y - (sc.py[size_t(k)] + kShiftY));
  }
  accuracy["BM_cv_matchTemplate/" + std::to_string(half) + "/" + std::to_string(search)] = miss / kPoints;
}
#endif

#define CORRELATE_BENCH(fn, ...)                                                                      \
  BENCHMARK(fn)->Args(__VA_ARGS__)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ComputeStatistics( \
      "min", bench::fastest)->ReportAggregatesOnly(true)

CORRELATE_BENCH(BM_correlate_point, {5, 20, RESOLUTION_1_0});
CORRELATE_BENCH(BM_correlate_point, {20, 40, RESOLUTION_1_0});
CORRELATE_BENCH(BM_correlate_point, {5, 20, RESOLUTION_0_2});
CORRELATE_BENCH(BM_correlate_point, {20, 40, RESOLUTION_0_2});
#ifdef BRANNOW_BENCH_OPENCV
CORRELATE_BENCH(BM_cv_matchTemplate, {5, 20});
CORRELATE_BENCH(BM_cv_matchTemplate, {20, 40});
#endif

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  bench::FastestRecorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  auto miss = [](const std::string &name) { return accuracy.count(name) ? accuracy[name] : -1.0; };
  for (const char *c : {"5/20", "20/40"}) {
    const std::string w = std::string(c) == "5/20" ? "11 x 11, search 20" : "41 x 41, search 40";
    for (int r : {RESOLUTION_1_0, RESOLUTION_0_2}) {
      const std::string ours = std::string("BM_correlate_point/") + c + "/" + std::to_string(r);
      if (!recorder.time.count(ours)) continue;
      std::printf("%-20s correlate_point (resolution %s) %9.1f us, %.3f px off", w.c_str(), r == 0 ? "1.0" : "0.2",
                  recorder.time[ours], miss(ours));
      const std::string theirs = std::string("BM_cv_matchTemplate/") + c;
      if (recorder.time.count(theirs))
        std::printf("   matchTemplate %9.1f us, %.3f px off   ratio %.3f", recorder.time[theirs], miss(theirs),
                    recorder.time[ours] / recorder.time[theirs]);
      std::printf("\n");
    }
  }
  benchmark::Shutdown();
  return 0;
}
