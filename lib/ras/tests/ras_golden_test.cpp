// Resampled frames byte for byte: fixed inputs through every resampler, each output's hash
// compared with the one the plain code gave. A faster path must not change a single sample.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "ras_resample_test_util.h"
#include "ras_test_util.h"
#include "ras_transform.h"

namespace {

using namespace ras_test;
using resample_test::OnRoad;
using resample_test::road_name;
using resample_test::Road;
using resample_test::RoadsRun;

// A 301 x 203 frame (odd sizes reach every edge case of the vector paths) with detail at every
// scale, three colours and a matte.
RAS_raster *fixed_frame(bool wide) {
  const int w = 301, h = 203;
  RAS_raster *r = wide ? RAS_create16(0, 0, w - 1, h - 1, 3, 1) : RAS_create(0, 0, w - 1, h - 1, 3, 1);
  uint32_t s = 12345;
  for (int c = 0; c < 4; c++)
    for (int i = 0; i < r->chan_size; i++) {
      s = s * 1664525u + 1013904223u;
      uint32_t smooth = uint32_t((i % w) * 97 + (i / w) * 31 + c * 5000);
      uint32_t v = (i / w) % 16 < 8 ? smooth : s >> 8;
      if (wide)
        r->plane16[c][i] = uint16_t(v);
      else
        r->plane8[c][i] = uint8_t(v >> 3);
    }
  return r;
}

// FNV-1a over the window and every plane's samples.
uint64_t hash_of(const RAS_raster *r) {
  uint64_t h = 1469598103934665603ull;
  auto eat = [&](const void *p, size_t n) {
    auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
  };
  int window[4] = {r->window_left, r->window_bottom, r->window_right, r->window_top};
  eat(window, sizeof window);
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    if (r->plane8[c]) eat(r->plane8[c], size_t(r->chan_size));
    if (r->plane16[c]) eat(r->plane16[c], size_t(r->chan_size) * 2);
  }
  return h;
}

TEST(Golden, ResampledFramesStayByteForByte) {
  MX_matrix steady;
  MX_identity(&steady);
  MX_translate(&steady, 150.37f, 101.29f, 0);
  MX_rotate_deg(&steady, 'z', 7);
  MX_scale(&steady, 1.05f, 0.97f, 1);
  MX_translate(&steady, -150, -101, 0);
  struct Case {
    const char *what;
    void (*fn)(RAS_raster *, MX_matrix *);
    uint64_t hash8, hash16;
  } cases[] = {
      {"lanczos", RAS_transform, 0x62394b0ee46086afull, 0xee73fd665217159bull},
      {"lanczos fit", RAS_transform_fit, 0xd3e1357baa7670b6ull, 0xe8f82e4fbe51fd76ull},
      {"bilinear", RAS_transform_bilinear, 0xda12040433e718c7ull, 0xb176deb1a3efcfc2ull},
      {"bilinear wrap", RAS_transform_bilinear_wrap, 0x86ceefd338e09dc5ull, 0x00e654296f2d92a5ull},
      {"bilinear fit", RAS_transform_bilinear_fit, 0xdf363a7d3eca5b66ull, 0x996d8590ec634cd8ull},
      {"nearest", RAS_transform_nearest, 0x3f5607c1996ffa2dull, 0x2667f4a5dca440e6ull},
  };
  for (const Case &c : cases)
    for (bool wide : {false, true}) {
      Raster r(fixed_frame(wide));
      MX_matrix m;
      memcpy(&m, &steady, sizeof m);
      testkit::output_of([&] { c.fn(r.get(), &m); });
      uint64_t want = wide ? c.hash16 : c.hash8;
      EXPECT_EQ(hash_of(r.get()), want) << c.what << (wide ? " 16-bit" : " 8-bit") << " 0x"
                                        << std::hex << hash_of(r.get());
    }
}

// The Lanczos resampler over rotations and scales that take each of its roads: small turns as
// steadying makes them (a gathering pass, then a spreading one), larger turns, turns through
// the transposed copy, mirroring, shrinking and growing, with and without shear; on every
// road the processor has.
TEST(Golden, RotatedAndScaledLanczosResamplesStayByteForByte) {
  RoadsRun roads;
  struct Case {
    float deg, sx, sy;
    uint64_t hash8, hash16;
  } cases[] = {
      {0.6f, 1, 1, 0x4b69663e5f300d52ull, 0xc5970d39e7f0730aull},
      {-0.9f, 1, 1, 0x44379e6dfa738670ull, 0xcf47a0ff84fce25cull},
      {3, 1.1f, 1.1f, 0x27bedfc802e88901ull, 0xd371a72b5fbfd710ull},
      {12, 0.93f, 0.93f, 0x335428b901b40f2bull, 0x9c210bf0ac70a80eull},
      {30, 1, 1, 0x046459501b4fbd12ull, 0xa867a77acf3c1a99ull},
      {95, 1, 1, 0x6d922ccb913c16cfull, 0x8fdb56081aea47e2ull},
      {200, 1.02f, 1.02f, 0x102f5d56817e9b2dull, 0xe0a59882445af258ull},
      {-50, 0.6f, 0.6f, 0x4697d3bef484685eull, 0x1f17cb2ad5a63e11ull},
      {0, 0.8f, 1.25f, 0xa00247b174b8cbcdull, 0xed97a69d40c7b350ull},
      {2, 1.1f, 0.95f, 0x1017fb17c687479bull, 0x06325c26ebb00e1bull},
      {-4, 2.5f, 2.5f, 0x6436315d54b1c564ull, 0x0e8be582af438383ull},
  };
  for (const Case &c : cases)
    for (bool wide : {false, true})
      for (Road road : resample_test::kRoads) {
        OnRoad on(road);
        if (!on.taken()) continue;
        roads.ran(road);
        Raster r(fixed_frame(wide));
        MX_matrix m;
        MX_identity(&m);
        MX_translate(&m, 150.37f, 101.29f, 0);
        MX_rotate_deg(&m, 'z', c.deg);
        MX_scale(&m, c.sx, c.sy, 1);
        MX_translate(&m, -150, -101, 0);
        RAS_transform(r.get(), &m);
        const uint64_t want = wide ? c.hash16 : c.hash8;
        EXPECT_EQ(hash_of(r.get()), want) << c.deg << " degrees, scale " << c.sx << " x " << c.sy
                                          << (wide ? " 16-bit" : " 8-bit") << ", " << road_name(road)
                                          << " 0x" << std::hex << hash_of(r.get());
      }
}

}  // namespace
