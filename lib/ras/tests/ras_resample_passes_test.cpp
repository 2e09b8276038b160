/*
 * Compares the library's single-axis Lanczos passes, ras_pass_x and ras_pass_y, with
 * reference_pass, which builds the same weights one entry at a time. For each line, reference_pass
 * collects (source, destination, weight) entries from the matrix's column for the pass axis. It
 * then accumulates every present plane through those entries and rounds the result. The test makes
 * random rasters and matrices, runs both passes on identical copies, and requires every plane to
 * match sample for sample.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ras.h"
#include "ras_resample_test_util.h"

using namespace resample_test;

namespace {

// One pass written the plain way, one weight entry at a time: the passes of the library
// take faster roads (vector lanes, weights laid out per destination, padded lines) that
// must come to the same samples bit for bit.
void reference_pass(RAS_raster *r, const MX_matrix &p, bool along_x) {
  MX_matrix q;
  MX_invert(&p, &q);
  // a is the axis being resampled (0 for x, 1 for y) and b the other; column a of the matrix maps
  // (position, line, 1) to a coordinate on axis a, with row 3 as the translation.
  const int a = along_x ? 0 : 1, b = 1 - a;
  // An area kept or grown (|det| at or above 0.99999) spreads: each destination x walks the source
  // positions p maps it to and pushes weights there. Otherwise it gathers through the inverse q.
  // So 0.999995 spreads and 0.99 gathers.
  const bool spreading = std::fabs(MX_determinant(&p)) >= 0.99999;
  // Written as a negation so that a zero or NaN diagonal also counts as mirrored.
  const bool mirror = !(q[a][a] > 0);
  const MX_matrix &f = spreading ? p : q;
  const int n = along_x ? r->width : r->height, lines = along_x ? r->height : r->width;
  const int origin = along_x ? r->window_left : r->window_bottom;
  const int line_origin = along_x ? r->window_bottom : r->window_left;
  struct Entry {
    int src, dst, w;
  };
  for (int l = 0; l < lines; l++) {
    const float line = float(line_origin + l);
    std::vector<Entry> entries;
    std::vector<int> sum(size_t(n), 0);
    for (int x = 0; x < n; x++) {
      // lo and hi are where x-3 and x+3 land, the six-unit Lanczos-3 footprint, swapped when
      // mirrored so lo < hi. t is the kernel position of the first whole sample ceil(lo). Example:
      // f[a][a] = 1 and lo = 2.4 give hi = 8.4, t = (3 - 2.4) / 6 * 6 - 3 = -2.4 and step 1.
      float lo = f[a][a] * float(origin + x - 3) + line * f[b][a] + f[3][a];
      float hi = lo + 6 * f[a][a];
      if (mirror) std::swap(lo, hi);
      float t = (std::ceil(lo) - lo) / (hi - lo) * 6 - 3;
      const float step = 6 / (hi - lo);
      const size_t begin = entries.size();
      long total = 0;
      // Weights are added to total before out-of-range positions are dropped, so gathering
      // normalises against the full kernel, including taps that fell off the line.
      for (long i = long(std::ceil(lo)); i <= long(std::floor(hi)); i++, t += step) {
        const int w = ras_lanczos3(t);
        total += w;
        const long at = i - origin;
        if (w == 0 || at < 0 || at >= n) continue;
        if (spreading) {
          entries.push_back({x, int(at), w});
          sum[size_t(at)] += w;
        } else {
          entries.push_back({int(at), x, w});
        }
      }
      // Gathered weights are rescaled to sum to 32768, the fixed-point one: a total of 16384 gives
      // scale 2.
      if (!spreading && total != 0) {
        const float scale = float(32768.0 / double(total));
        for (size_t e = begin; e < entries.size(); e++)
          entries[e].w = int(std::floor(double(scale * float(entries[e].w)) + 0.5));
      }
    }
    for (int c = 0; c < RAS_NUM_CHAN; c++) {
      // Planes the raster lacks are skipped.
      if (!(r->bytes_per_sample == 2 ? (void *)RAS_chan16(r, c) : (void *)RAS_chan8(r, c))) continue;
      // Position i on line l becomes a flat index: along a row for x passes, down a column for y
      // passes.
      auto index = [&](int i) { return along_x ? l * r->width + i : i * r->width + l; };
      std::vector<long> acc(size_t(n), 0);
      for (const Entry &e : entries) {
        const int s = get(r, c, index(e.src));
        // With a full weight of 32768, an 8-bit sample s accumulates s * 32768. A 16-bit one
        // accumulates (s * 8192) >> 6 = s * 128, which keeps 16-bit products in range.
        acc[size_t(e.dst)] += r->bytes_per_sample == 2 ? (s * (e.w >> 2)) >> 6 : s * e.w;
      }
      for (int d = 0; d < n; d++) {
        long v = acc[size_t(d)];
        // Spread sums are normalised to 32768 by the weight each destination received.
        if (spreading && sum[size_t(d)] != 0) v = long(std::floor(32768.0 / sum[size_t(d)] * double(v) + 0.5));
        // 16-bit rounding: (s * 128 + 64) >> 7 = s. 8-bit rounding: (s * 32768 + 0x4000) >> 15 =
        // s, clamped to 255 above 255 * 32768 (0x7F8000) and to 0 below zero.
        const int out = r->bytes_per_sample == 2 ? int(v < 0 ? 0 : std::min<long>((v + 64) >> 7, 65535))
                                                 : int(v < 0 ? 0 : v > 0x7F8000 ? 255 : (v + 0x4000) >> 15);
        put(r, c, index(d), out);
      }
    }
  }
}

// Random single passes over the scales that pick every road: spreading and gathering, with
// and without mirroring, footprints up to and beyond 8 samples, scales just under 1, lines
// shorter than 8, shear (weights rebuilt per line) and none (weights reused).
TEST(ResamplePasses, MatchAPlainOneEntryAtATimePass) {
  // Near-1 scales fall on both sides of the spreading threshold; negative scales mirror.
  const float scales[] = {1.0f,  1.0075f, 1.05f,  1.1666f, 1.17f, 0.999995f, 0.99f, 0.97f, 0.9f,
                          0.86f, 0.85f,   1.3f,   2.5f,    0.4f,  -1.0f,     -1.05f, -0.97f};
  const int sizes[] = {1, 3, 7, 8, 9, 33, 70};
  // A fixed seed makes every trial repeat exactly.
  std::mt19937 rng(7);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  int trials = 0;
  for (float scale : scales)
    for (int round = 0; round < 12; round++) {
      // Even rounds pass along x and odd rounds along y. Rounds 2, 3, 6, 7, 10 and 11 use 16-bit
      // samples.
      const bool along_x = round % 2 == 0, wide = round % 4 >= 2;
      const int w = sizes[pick(7)], h = sizes[pick(7)];
      // Window origins range from -20 to 19.
      Raster r = make(pick(40) - 20, pick(40) - 20, w, h, wide, 3, 1);
      fill(r.get(), [wide](int x, int y, int c) { return noise(x, y, c, wide ? 65535 : 255); });
      MX_matrix p;
      MX_identity(&p);
      const int a = along_x ? 0 : 1;
      p[a][a] = scale;
      // Rounds 0 to 5 have no shear, so the weights can be reused across lines. Later rounds mix
      // in the other coordinate, so the weights change per line.
      p[1 - a][a] = round < 6 ? 0.0f : uniform(-0.15f, 0.15f);
      p[3][a] = uniform(-12, 12);
      // The copy is taken before either pass so both start from the same samples.
      Raster expect(RAS_copy(r.get()));
      reference_pass(expect.get(), p, along_x);
      ras_weight_table table;
      (along_x ? ras_pass_x : ras_pass_y)(r.get(), &p, &table);
      SCOPED_TRACE(testing::Message() << "scale " << scale << (along_x ? " x" : " y") << " pass, "
                                      << w << " x " << h << (wide ? " 16-bit" : " 8-bit")
                                      << ", shear " << p[1 - a][a] << ", offset " << p[3][a]);
      for (int c : {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B, RAS_CHAN_MATTE})
        ASSERT_EQ(samples(r.get(), c), samples(expect.get(), c)) << "plane " << c;
      trials++;
    }
  // 17 scales times 12 rounds; a failed ASSERT returns early and leaves the count short.
  EXPECT_EQ(trials, 17 * 12);
}

}  // namespace
