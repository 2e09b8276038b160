/*
 * Runs every transform and slide entry point on fresh noise-filled rasters across sizes, window
 * origins, plane sets and both sample widths. After each call, check confirms that the window,
 * active window, width, height and chan_size still agree. It also confirms that exactly the planes
 * asked for exist at the right width. Library output on stdout and stderr is captured and
 * discarded for each raster setup. runs counts the checks that got past their first three asserts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ras.h"
#include "ras_resample_test_util.h"

using namespace resample_test;

namespace {

// Every slide and resampler over small and odd sizes, every plane set, both sample sizes,
// windows at the ends of the 16-bit range and matrices from gentle to extreme. Under the
// sanitizers this is the memory check; everywhere it checks that the record stays whole.
TEST(ResampleSweep, EveryEntryPointKeepsTheRecordWhole) {
  const int sizes[][2] = {{1, 1}, {1, 4}, {4, 1}, {2, 3}, {9, 8}, {16, 17}};
  // The last origin puts the window against the ends of the 16-bit range: 16 columns from 32767 -
  // 16 reach 32767, and the bottom row is -32768.
  const int origins[][2] = {{0, 0}, {-7, 5}, {32767 - 16, -32768}};
  // Pairs of colour plane count and matte plane count; {0, 0} leaves the raster with no planes.
  const int planes[][2] = {{3, 3}, {1, 0}, {0, 1}, {0, 0}};
  std::vector<std::pair<std::string, std::function<void(MX_matrix *, const RAS_raster *)>>> matrices = {
      {"identity", [](MX_matrix *m, const RAS_raster *) { identity(m); }},
      {"sub-pixel", [](MX_matrix *m, const RAS_raster *) { shift(m, 0.5f, 0.25f); }},
      {"far", [](MX_matrix *m, const RAS_raster *) { shift(m, 1000.3f, -3e6f); }},
      {"mirror", [](MX_matrix *m, const RAS_raster *) { MX_identity(m), MX_scale(m, -1, 1, 1); }},
      {"shear", [](MX_matrix *m, const RAS_raster *r) {
         // The shear is applied about the window's corner: move the corner to the origin, shear,
         // then move it back.
         const float x0 = r->window_left, y0 = r->window_bottom;
         MX_identity(m);
         MX_translate(m, x0, y0, 0);
         (*m)[1][0] = 0.7f, (*m)[0][1] = -0.2f;
         MX_translate(m, -x0, -y0, 0);
       }},
  };
  for (float deg : {7.0f, 90.0f, 225.0f})
    for (float scale : {0.1f, 0.97f, 1.05f, 10.0f})
      matrices.push_back({"rotate " + std::to_string(deg) + " scale " + std::to_string(scale),
                          [deg, scale](MX_matrix *m, const RAS_raster *r) {
                            // The centre is offset by (1.5, 0.5) from the window corner, and a
                            // small shift follows.
                            rotate_about(m, deg, scale, r->window_left + 1.5f, r->window_bottom + 0.5f, 0.3f, -0.7f);
                          }});
  using Op = void (*)(RAS_raster *, MX_matrix *);
  const Op transforms[] = {RAS_transform,          RAS_transform_wrap,          RAS_transform_fit,
                           RAS_transform_bilinear, RAS_transform_bilinear_wrap, RAS_transform_bilinear_fit,
                           RAS_transform_nearest};
  using Slide = void (*)(RAS_raster *, float, float);
  const Slide slides[] = {RAS_slide, RAS_slide_wrap, RAS_slide_sinc};
  const float shifts[][2] = {{0.3f, 0.7f}, {0.995f, 0.5f}, {0, 0.5f}, {0.5f, 0}};
  int runs = 0;
  for (const auto &size : sizes)
    for (const auto &origin : origins)
      for (const auto &p : planes)
        for (bool wide : {false, true}) {
          // Each call gets a new raster, so no entry point sees another's output.
          auto fresh = [&] {
            Raster r = make(origin[0], origin[1], size[0], size[1], wide, p[0], p[1]);
            fill(r.get(), [wide](int x, int y, int c) { return noise(x, y, c, wide ? 65535 : 255); });
            return r;
          };
          auto check = [&](const RAS_raster *r, const std::string &what) {
            SCOPED_TRACE(what + " on " + std::to_string(size[0]) + " x " + std::to_string(size[1]) +
                         (wide ? " 16-bit" : " 8-bit"));
            ASSERT_EQ(r->width, r->window_right - r->window_left + 1);
            ASSERT_EQ(r->height, r->window_top - r->window_bottom + 1);
            ASSERT_EQ(r->chan_size, r->width * r->height);
            EXPECT_EQ(r->active_window_left, r->window_left);
            EXPECT_EQ(r->active_window_right, r->window_right);
            EXPECT_EQ(r->active_window_bottom, r->window_bottom);
            EXPECT_EQ(r->active_window_top, r->window_top);
            for (int c = 0; c < RAS_NUM_CHAN; c++) {
              // Colour channels below RAS_CHAN_MATTE must exist when their index is below the
              // colour count; matte channels when their offset from RAS_CHAN_MATTE is below the
              // matte count.
              const bool want = c < RAS_CHAN_MATTE ? c < p[0] : c - RAS_CHAN_MATTE < p[1];
              EXPECT_EQ(RAS_chan8(r, c) != nullptr, want && !wide) << "plane " << c;
              EXPECT_EQ(RAS_chan16(r, c) != nullptr, want && wide) << "plane " << c;
            }
            runs++;
          };
          // Captured so library messages do not flood the log; the captures are taken and dropped
          // at the end of each setup.
          testing::internal::CaptureStdout();
          testing::internal::CaptureStderr();
          for (const auto &m : matrices)
            for (Op op : transforms) {
              // The fitting resamplers grow the window to hold old and new positions both,
              // which for the far and mirrored matrices is most of the 16-bit plane.
              const bool fits = op == RAS_transform_fit || op == RAS_transform_bilinear_fit;
              // These four pairings are left out because the window they would need is most of the
              // 16-bit plane.
              if (fits && (m.first == "far" || m.first == "mirror")) continue;
              Raster r = fresh();
              MX_matrix mat;
              m.second(&mat, r.get());
              op(r.get(), &mat);
              check(r.get(), m.first);
            }
          for (Slide slide : slides)
            for (const auto &s : shifts) {
              Raster r = fresh();
              slide(r.get(), s[0], s[1]);
              check(r.get(), "slide " + std::to_string(s[0]) + " " + std::to_string(s[1]));
            }
          // Flushed so buffered stdout lands in the capture before it is collected.
          fflush(stdout);
          testing::internal::GetCapturedStdout();
          testing::internal::GetCapturedStderr();
        }
  // Expected runs: 144 setups (6 sizes by 3 origins by 4 plane sets by 2 widths). Each setup does
  // 115 transform runs (17 matrices by 7 entry points, less 4 skipped) and 12 slides, 18288 in
  // all, well over 8000.
  EXPECT_GT(runs, 8000);
}

}  // namespace
