/*
 * Computes block-matching primitives in three interchangeable forms (plain C++, SSE2 and AVX2) and
 * picks one set at run time. The primitives are a sum of squared differences over rows and planes
 * that gives up past a limit, a byte sum over rows, byte-to-word widening and a linear blend of
 * two byte rows. Each form is bundled into a kernel_set. set_of maps a level to the widest set
 * built for this target, and use_kernels clamps a requested level to what the CPU reports before
 * storing that set as active. kernels() returns the active set, choosing the best level itself on
 * its first call if use_kernels has not run. The SSE2 and AVX2 kernels share the tail-mask tables
 * and the flush and check budgets.
 */
#include "brannow_correlate_kernels.h"

#include <climits>

#if defined(__x86_64__)
#define CORRELATE_X86 1
#include <immintrin.h>
#endif

namespace correlate_kernels {

namespace {

// ---- plain forms ----

template <class T>
int64_t ssd_plain(const T *a, ptrdiff_t a_row, ptrdiff_t a_plane, const T *b, ptrdiff_t b_row, ptrdiff_t b_plane,
                  int n, int rows, int planes, const int16_t *offset, int64_t limit) {
  // Returns -1 once the running total exceeds limit, so a caller comparing candidates can drop one
  // without summing every row. Otherwise it returns the exact total over rows × planes × n
  // samples, each difference shifted by its plane's offset.
  int64_t sum = 0;
  for (int r = 0; r < rows; r++) {
    for (int p = 0; p < planes; p++) {
      const T *pa = a + r * a_row + p * a_plane, *pb = b + r * b_row + p * b_plane;
      const int off = offset[p];
      for (int i = 0; i < n; i++) {
        // Samples promote to int before subtracting, so no difference wraps before it is widened
        // and squared.
        int64_t d = pa[i] - pb[i] - off;
        sum += d * d;
      }
    }
    // Tested only at row ends, so an early exit always happens on a row boundary.
    if (sum > limit) return -1;
  }
  return sum;
}

int64_t sum8_plain(const uint8_t *a, ptrdiff_t a_row, int n, int rows) {
  int64_t sum = 0;
  for (int r = 0; r < rows; r++)
    for (int i = 0; i < n; i++) sum += a[r * a_row + i];
  return sum;
}

void widen_plain(const uint8_t *src, int16_t *dst, int n) {
  for (int i = 0; i < n; i++) dst[i] = src[i];
}

void blend_plain(const uint8_t *a, const uint8_t *b, uint8_t *out, double f, int n) {
  for (int i = 0; i < n; i++) {
    // Two statements, so that no compiler fuses the product into the sum: the result must be
    // the one of two separate roundings.
    double p = f * double(b[i] - a[i]);
    double v = double(a[i]) + p;
    // int(v) truncates toward zero: a = 10, b = 20, f = 0.25 gives p = 2.5, v = 12.5, out = 12.
    out[i] = uint8_t(int(v));
  }
}

// The fields are the name, ssd on words, ssd on bytes, sum8, widen and blend; all three tables
// list them in this order.
const kernel_set kPlain = {"plain", ssd_plain<int16_t>, ssd_plain<uint8_t>, sum8_plain, widen_plain, blend_plain};

#if CORRELATE_X86

// Masks for the last, partial chunk of a row of r samples: the words (bytes) that start r
// before the end of the leading ones keep the r samples and clear the rest.
alignas(64) const int16_t kTailMask[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
// With rest = 3, a load from kTailMask + 13 gives three all-ones words and then zeros. Only the
// first 32 bytes of kTailMask8 are listed; the other 32 are zero-initialized.
alignas(64) const uint8_t kTailMask8[64] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// A 32-bit lane takes at most 2 * 510^2 per chunk; moving the lanes into 64 bits once
// kFlushChunks chunks may have gone in keeps them below 2^32 (they are read as unsigned).
constexpr int kFlushChunks = 8000;
// Chunks between two comparisons of the running sum with the limit.
constexpr int kCheckChunks = 8;

// ---- SSE2 ----

inline int64_t hsum_epu32_sse2(__m128i v) {
  // Zero-extends lanes 0,1 and 2,3 into 64-bit pairs so that lanes at or above 2^31 add as
  // unsigned, then folds the two 64-bit halves.
  __m128i lo = _mm_unpacklo_epi32(v, _mm_setzero_si128()), hi = _mm_unpackhi_epi32(v, _mm_setzero_si128());
  __m128i s = _mm_add_epi64(lo, hi);
  s = _mm_add_epi64(s, _mm_unpackhi_epi64(s, s));
  return _mm_cvtsi128_si64(s);
}

// Eight samples as 16-bit words.
inline __m128i load_sse2(const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
// Reads 8 bytes and zero-extends them, so both overloads yield the same eight 16-bit values for
// equal samples.
inline __m128i load_sse2(const uint8_t *p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
}

template <class T>
int64_t ssd_sse2(const T *a, ptrdiff_t a_row, ptrdiff_t a_plane, const T *b, ptrdiff_t b_row, ptrdiff_t b_plane,
                 int n, int rows, int planes, const int16_t *offset, int64_t limit) {
  // For n = 19: full = 16, rest = 3, chunks = 3, and the mask starts at kTailMask + 13. With rest
  // = 0 the mask is all zero, but the tail step is skipped.
  const int full = n & ~7, rest = n - full, chunks = (n + 7) / 8;
  const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kTailMask + 16 - rest));
  __m128i acc = _mm_setzero_si128();
  int64_t total = 0;
  int pending = 0, unchecked = 0;
  for (int r = 0; r < rows; r++) {
    for (int p = 0; p < planes; p++) {
      const T *pa = a + r * a_row + p * a_plane, *pb = b + r * b_row + p * b_plane;
      const __m128i off = _mm_set1_epi16(offset[p]);
      for (int i = 0; i < full; i += 8) {
        __m128i d = _mm_sub_epi16(_mm_sub_epi16(load_sse2(pa + i), load_sse2(pb + i)), off);
        // madd squares each 16-bit difference and adds neighbouring pairs into one 32-bit lane,
        // which is the 2 × 510² per chunk that kFlushChunks budgets for.
        acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
      }
      if (rest) {
        __m128i d = _mm_sub_epi16(_mm_sub_epi16(load_sse2(pa + full), load_sse2(pb + full)), off);
        // Clearing the words past n zeroes their squares, so samples loaded beyond the row never
        // count.
        d = _mm_and_si128(d, mask);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
      }
      // Tests against kFlushChunks - chunks so that the next plane cannot push a lane past
      // kFlushChunks chunks between two flushes.
      if ((pending += chunks) > kFlushChunks - chunks) {
        total += hsum_epu32_sse2(acc);
        acc = _mm_setzero_si128();
        pending = 0;
      }
    }
    // The first row alone already rules out most candidates far from the best.
    if ((unchecked += chunks * planes) >= kCheckChunks || r == 0) {
      // The limit test is exact only after acc is folded into total, and pending restarts because
      // acc is empty. For n = 16 and planes = 3 there are 6 chunks per row, so the limit is
      // checked after rows 0, 2, 4 and so on.
      unchecked = 0;
      total += hsum_epu32_sse2(acc);
      acc = _mm_setzero_si128();
      pending = 0;
      if (total > limit) return -1;
    }
  }
  // Folds the rows after the last check, so the final test covers every row.
  total += hsum_epu32_sse2(acc);
  return total > limit ? -1 : total;
}

// sad against zero sums each 8-byte half of a 16-byte load into a 64-bit lane, so no lane can
// overflow and no flushing is needed. The tail is masked through kTailMask8 the same way the ssd
// kernels mask theirs.
int64_t sum8_sse2(const uint8_t *a, ptrdiff_t a_row, int n, int rows) {
  const int full = n & ~15, rest = n - full;
  const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kTailMask8 + 32 - rest));
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;  // two 64-bit lanes
  for (int r = 0; r < rows; r++) {
    const uint8_t *pa = a + r * a_row;
    for (int i = 0; i < full; i += 16)
      acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pa + i)), zero));
    if (rest) {
      __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pa + full)), mask);
      acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
    }
  }
  // Adds the two 64-bit lanes.
  return _mm_cvtsi128_si64(_mm_add_epi64(acc, _mm_unpackhi_epi64(acc, acc)));
}

void widen_sse2(const uint8_t *src, int16_t *dst, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    // Unpacking low then high bytes keeps the samples in order: bytes 0..7 go to dst + i and bytes
    // 8..15 to dst + i + 8.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
  }
  for (; i < n; i++) dst[i] = src[i];
}

// Four samples as doubles of a + f (b - a), truncated and packed into the low four bytes.
inline __m128i blend4_sse2(const uint8_t *a, const uint8_t *b, __m128d f) {
  int32_t wa, wb;
  // The memcpy reads four bytes with no alignment or aliasing requirement.
  __builtin_memcpy(&wa, a, 4);
  __builtin_memcpy(&wb, b, 4);
  const __m128i zero = _mm_setzero_si128();
  __m128i ia = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(wa), zero), zero);
  __m128i ib = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(wb), zero), zero);
  __m128i id = _mm_sub_epi32(ib, ia);
  // Multiply and add are separate instructions, matching the two roundings of blend_plain.
  __m128d lo = _mm_add_pd(_mm_cvtepi32_pd(ia), _mm_mul_pd(f, _mm_cvtepi32_pd(id)));
  // cvtepi32_pd converts only the low two ints, so shuffle 0x0e first moves lanes 2 and 3 down.
  __m128d hi = _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(ia, 0x0e)),
                          _mm_mul_pd(f, _mm_cvtepi32_pd(_mm_shuffle_epi32(id, 0x0e))));
  __m128i t = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
  // The two packs saturate to 16 and then 8 bits, leaving the four results in bytes 0..3.
  t = _mm_packs_epi32(t, t);
  return _mm_packus_epi16(t, t);
}

void blend_sse2(const uint8_t *a, const uint8_t *b, uint8_t *out, double f, int n) {
  const __m128d vf = _mm_set1_pd(f);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    int32_t w = _mm_cvtsi128_si32(blend4_sse2(a + i, b + i, vf));
    __builtin_memcpy(out + i, &w, 4);
  }
  // The remaining 0 to 3 samples use blend_plain, which computes the same formula.
  blend_plain(a + i, b + i, out + i, f, n - i);
}

const kernel_set kSse2 = {"sse2", ssd_sse2<int16_t>, ssd_sse2<uint8_t>, sum8_sse2, widen_sse2, blend_sse2};

// ---- AVX2 ----

#define AVX2 __attribute__((target("avx2")))

// The unpacks work inside each 128-bit half, so the halves are added afterwards.
AVX2 inline int64_t hsum_epu32_avx2(__m256i v) {
  __m256i lo = _mm256_unpacklo_epi32(v, _mm256_setzero_si256()), hi = _mm256_unpackhi_epi32(v, _mm256_setzero_si256());
  __m256i s = _mm256_add_epi64(lo, hi);
  __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  return _mm_cvtsi128_si64(_mm_add_epi64(t, _mm_unpackhi_epi64(t, t)));
}

// Sixteen samples as 16-bit words.
AVX2 inline __m256i load_avx2(const int16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
// Loads 16 bytes and zero-extends them to 16 words.
AVX2 inline __m256i load_avx2(const uint8_t *p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

template <class T>
AVX2 int64_t ssd_avx2(const T *a, ptrdiff_t a_row, ptrdiff_t a_plane, const T *b, ptrdiff_t b_row,
                      ptrdiff_t b_plane, int n, int rows, int planes, const int16_t *offset, int64_t limit) {
  // Chunks hold 16 samples here. For n = 19: full = 16, rest = 3, chunks = 2. The mask reads 16
  // words from kTailMask + 16 - rest, which stays inside the 32-word table because rest ≤ 15.
  const int full = n & ~15, rest = n - full, chunks = (n + 15) / 16;
  const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kTailMask + 16 - rest));
  __m256i acc = _mm256_setzero_si256();
  int64_t total = 0;
  int pending = 0, unchecked = 0;
  for (int r = 0; r < rows; r++) {
    for (int p = 0; p < planes; p++) {
      const T *pa = a + r * a_row + p * a_plane, *pb = b + r * b_row + p * b_plane;
      const __m256i off = _mm256_set1_epi16(offset[p]);
      for (int i = 0; i < full; i += 16) {
        __m256i d = _mm256_sub_epi16(_mm256_sub_epi16(load_avx2(pa + i), load_avx2(pb + i)), off);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(d, d));
      }
      if (rest) {
        __m256i d = _mm256_sub_epi16(_mm256_sub_epi16(load_avx2(pa + full), load_avx2(pb + full)), off);
        d = _mm256_and_si256(d, mask);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(d, d));
      }
      // Same flush rule as ssd_sse2. With half as many chunks per row, more rows pass between two
      // limit checks.
      if ((pending += chunks) > kFlushChunks - chunks) {
        total += hsum_epu32_avx2(acc);
        acc = _mm256_setzero_si256();
        pending = 0;
      }
    }
    if ((unchecked += chunks * planes) >= kCheckChunks || r == 0) {
      unchecked = 0;
      total += hsum_epu32_avx2(acc);
      acc = _mm256_setzero_si256();
      pending = 0;
      if (total > limit) return -1;
    }
  }
  total += hsum_epu32_avx2(acc);
  return total > limit ? -1 : total;
}

// sad turns each 32-byte load into four 64-bit sums. The mask reads 32 bytes from kTailMask8 + 32
// - rest, with rest ≤ 31.
AVX2 int64_t sum8_avx2(const uint8_t *a, ptrdiff_t a_row, int n, int rows) {
  const int full = n & ~31, rest = n - full;
  const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kTailMask8 + 32 - rest));
  const __m256i zero = _mm256_setzero_si256();
  __m256i acc = zero;  // four 64-bit lanes
  for (int r = 0; r < rows; r++) {
    const uint8_t *pa = a + r * a_row;
    for (int i = 0; i < full; i += 32)
      acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(pa + i)), zero));
    if (rest) {
      __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(pa + full)), mask);
      acc = _mm256_add_epi64(acc, _mm256_sad_epu8(v, zero));
    }
  }
  __m128i t = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  return _mm_cvtsi128_si64(_mm_add_epi64(t, _mm_unpackhi_epi64(t, t)));
}

AVX2 void widen_avx2(const uint8_t *src, int16_t *dst, int n) {
  int i = 0;
  // Widens 16 bytes per step through load_avx2's zero-extension, then finishes the rest one sample
  // at a time.
  for (; i + 16 <= n; i += 16) _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), load_avx2(src + i));
  for (; i < n; i++) dst[i] = src[i];
}

AVX2 void blend_avx2(const uint8_t *a, const uint8_t *b, uint8_t *out, double f, int n) {
  const __m256d vf = _mm256_set1_pd(f);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // Eight bytes widen straight to 32-bit lanes; lo converts samples 0..3 and hi converts samples
    // 4..7.
    __m256i ia = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a + i)));
    __m256i ib = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + i)));
    __m256i id = _mm256_sub_epi32(ib, ia);
    __m256d lo = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(ia)),
                               _mm256_mul_pd(vf, _mm256_cvtepi32_pd(_mm256_castsi256_si128(id))));
    __m256d hi = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(ia, 1)),
                               _mm256_mul_pd(vf, _mm256_cvtepi32_pd(_mm256_extracti128_si256(id, 1))));
    // packs places lo's four values before hi's, so the eight bytes stored keep sample order.
    __m128i t = _mm_packs_epi32(_mm256_cvttpd_epi32(lo), _mm256_cvttpd_epi32(hi));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(t, t));
  }
  // The remaining 0 to 7 samples go through blend_plain.
  blend_plain(a + i, b + i, out + i, f, n - i);
}

#undef AVX2

const kernel_set kAvx2 = {"avx2", ssd_avx2<int16_t>, ssd_avx2<uint8_t>, sum8_avx2, widen_avx2, blend_avx2};

#endif  // CORRELATE_X86

// Returns the widest set the level allows; without CORRELATE_X86 every level maps to kPlain.
const kernel_set *set_of(int level) {
#if CORRELATE_X86
  if (level >= KERNELS_AVX2) return &kAvx2;
  if (level >= KERNELS_SSE2) return &kSse2;
#endif
  (void)level;
  return &kPlain;
}

// Null until use_kernels runs, either directly or through the first kernels() call.
const kernel_set *active = nullptr;

}  // namespace

int best_kernel_level() {
#if CORRELATE_X86
  // SSE2 is part of the x86-64 base instruction set, so only AVX2 needs a CPU query; cpu_init
  // prepares the data that cpu_supports reads.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return KERNELS_AVX2;
  return KERNELS_SSE2;
#else
  return KERNELS_PLAIN;
#endif
}

int use_kernels(int level) {
  int best = best_kernel_level();
  // Clamps the level to the range from KERNELS_PLAIN to best. Asking for AVX2 on a CPU without it
  // gives SSE2, and the return value tells the caller which level took effect.
  if (level > best) level = best;
  if (level < KERNELS_PLAIN) level = KERNELS_PLAIN;
  active = set_of(level);
  return level;
}

const kernel_set &kernels() {
  // Picks the best level on first use, so callers never see a null set.
  if (!active) use_kernels(best_kernel_level());
  return *active;
}

}  // namespace correlate_kernels
