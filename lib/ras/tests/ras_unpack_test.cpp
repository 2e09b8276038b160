// The fast unpacking of interleaved pixels, and packing of planes into them, give exactly what
// the plain loops give.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ras_unpack.h"

namespace {

template <typename T, typename Fast, typename Plain>
void compare(Fast fast, Plain plain) {
  // The fixed seed makes every run test the same source values.
  uint32_t seed = 7;
  for (int channels : {3, 4}) {
    // The counts sit on both sides of 16 and 32, plus 0 and 1, so both a full-block path and a
    // leftover tail are compared against the plain loop.
    for (size_t n : {size_t(0), size_t(1), size_t(5), size_t(15), size_t(16), size_t(17), size_t(33), size_t(100), size_t(2049)}) {
      // An odd start, so that the loads are not aligned either.
      std::vector<T> src(n * channels + 1);
      // The step is a linear congruential generator, and the value is taken from its upper bits
      // shifted down.
      for (T &v : src) v = T((seed = seed * 1664525u + 1013904223u) >> 13);
      // All four planes start zeroed and are compared whole, with an extra leading slot each, so
      // any write the two versions do not share shows up as a mismatch.
      std::vector<std::vector<T>> a(4, std::vector<T>(n + 1, 0)), b = a;
      T *pa[4], *pb[4];
      for (int c = 0; c < 4; c++) pa[c] = a[c].data() + 1, pb[c] = b[c].data() + 1;
      fast(src.data() + 1, n, channels, pa);
      plain(src.data() + 1, n, channels, pb);
      EXPECT_EQ(a, b) << channels << " channels, " << n << " pixels";
      // This checks the last pixel directly. Channel c of pixel n-1 is at src[1+(n-1)*channels+c],
      // e.g. 3 channels and n=5 gives 13+c. The n>0 guard keeps the size_t n-1 from wrapping.
      for (int c = 0; c < channels && n > 0; c++) EXPECT_EQ(a[c][n], src[1 + (n - 1) * channels + c]);
    }
  }
}

TEST(Unpack, FastPathMatchesThePlainLoop) {
  compare<uint8_t>(ras_unpack8, ras_unpack8_plain);
  compare<uint16_t>(ras_unpack16, ras_unpack16_plain);
}

template <typename T, typename Fast, typename Plain>
void compare_pack(Fast fast, Plain plain) {
  uint32_t seed = 9;
  for (int channels : {3, 4}) {
    for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(16), size_t(17), size_t(100), size_t(2049)}) {
      std::vector<std::vector<T>> planes(4, std::vector<T>(n + 1));
      const T *in[4];
      for (int c = 0; c < 4; c++) {
        for (T &v : planes[c]) v = T((seed = seed * 1664525u + 1013904223u) >> 13);
        // Planes start one element in, so the planes are read from an offset one past the vector's
        // start.
        in[c] = planes[c].data() + 1;  // unaligned loads
      }
      std::vector<T> a(n * channels + 2, 0), b = a;
      fast(in, n, channels, a.data() + 1);
      plain(in, n, channels, b.data() + 1);
      EXPECT_EQ(a, b) << channels << " channels, " << n << " pixels";
      for (int c = 0; c < channels && n > 0; c++) EXPECT_EQ(a[1 + (n - 1) * channels + c], in[c][n - 1]);
      // The destination has one slot more than the pixels need, and that slot must still be zero
      // afterwards.
      EXPECT_EQ(a.back(), 0) << "written past the pixels";
    }
  }
}

TEST(Pack, FastPathMatchesThePlainLoop) {
  compare_pack<uint8_t>(ras_pack8, ras_pack8_plain);
  compare_pack<uint16_t>(ras_pack16, ras_pack16_plain);
}

}  // namespace
