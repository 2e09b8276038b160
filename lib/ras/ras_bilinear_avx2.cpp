// The bilinear resampler's inside pixels eight at a time, on processors with AVX2 (chosen at
// run time; the library is built for the plain x86-64 set). The arithmetic is lane for lane
// that of the SSE2 path and of the per-pixel rules: the same float operations in the same
// order (no fused multiply-add), the same integer weights.
#include <cstring>

#include "ras_bilinear.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RAS_WIDE_CHUNKS 1
#include <immintrin.h>
#endif

namespace ras_bilinear {

bool wide_chunks_allowed = true;

#ifdef RAS_WIDE_CHUNKS

namespace {

#define RAS_AVX2 __attribute__((target("avx2")))

// Per pixel of a chunk: the lower-left neighbour's index and the weight pairs (w00, w10) and
// (w01, w11) as 16-bit halves of one word each, the way vpmaddwd takes them. A pixel left to
// the general rules gets index 0, whose four neighbours are inside too.
struct wide_weights {
  alignas(32) int32_t cell[kChunk + 8];
  alignas(32) int32_t w_low[kChunk + 8];
  alignas(32) int32_t w_high[kChunk + 8];
};

// The positions, cells and weights of the chunk; the edge pixels' positions go to edge.
RAS_AVX2 int setup(const chunk_job &job, wide_weights &ww, int *edge) {
  const RAS_raster *src = job.src;
  const int width = src->width, height = src->height;
  const __m256 yq10 = _mm256_set1_ps(job.y * job.q->q10), yq11 = _mm256_set1_ps(job.y * job.q->q11);
  const __m256 q30 = _mm256_set1_ps(job.q->q30), q31 = _mm256_set1_ps(job.q->q31);
  const __m256 x0 = _mm256_set1_ps(static_cast<float>(src->window_left));
  const __m256 y0 = _mm256_set1_ps(static_cast<float>(src->window_bottom));
  const __m256 unit = _mm256_set1_ps(4096), zero = _mm256_setzero_ps();
  const __m256i fraction = _mm256_set1_epi32(4095);
  const __m256i one = _mm256_set1_epi32(4096), half = _mm256_set1_epi32(2048);
  const __m256i minus_one = _mm256_set1_epi32(-1);
  const __m256i last_c = _mm256_set1_epi32(width - 2), last_d = _mm256_set1_epi32(height - 2);
  const __m256i stride = _mm256_set1_epi32(width);
  int edges = 0;
  for (int j = 0; j < job.n; j += 8) {
    const __m256 u = _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(yq10, _mm256_loadu_ps(job.xq00 + j)), q30), x0);
    const __m256 v = _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(job.xq01 + j), yq11), q31), y0);
    // For u >= 0, trunc(4096 u) = floor(4096 u) (4096 u is exact), whose top bits are
    // floor(u) and whose low 12 bits are the fraction in 1/4096, as the per-pixel rules find
    // them. A u just below 0 truncates into cell 0 and is sent to the general rules; a
    // position too large (or NaN) converts to INT_MIN, a negative cell.
    const __m256i su = _mm256_cvttps_epi32(_mm256_mul_ps(u, unit));
    const __m256i sv = _mm256_cvttps_epi32(_mm256_mul_ps(v, unit));
    const __m256i below = _mm256_castps_si256(
        _mm256_or_ps(_mm256_cmp_ps(u, zero, _CMP_LT_OQ), _mm256_cmp_ps(v, zero, _CMP_LT_OQ)));
    const __m256i c = _mm256_srai_epi32(su, 12), d = _mm256_srai_epi32(sv, 12);
    const __m256i fx = _mm256_and_si256(su, fraction), fy = _mm256_and_si256(sv, fraction);
    __m256i inside = _mm256_andnot_si256(below, _mm256_and_si256(_mm256_cmpgt_epi32(c, minus_one), _mm256_cmpgt_epi32(d, minus_one)));
    inside = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi32(c, last_c), _mm256_cmpgt_epi32(d, last_d)), inside);
    const __m256i at = _mm256_add_epi32(_mm256_and_si256(c, inside), _mm256_mullo_epi32(_mm256_and_si256(d, inside), stride));
    // Products of values in 0..4096 (each lane's high half 0) by vpmaddwd.
    const __m256i gx = _mm256_and_si256(_mm256_sub_epi32(one, fx), inside);
    const __m256i gy = _mm256_and_si256(_mm256_sub_epi32(one, fy), inside);
    const __m256i fxi = _mm256_and_si256(fx, inside), fyi = _mm256_and_si256(fy, inside);
    const __m256i w00 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(gx, gy), half), 12);
    const __m256i w10 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(fxi, gy), half), 12);
    const __m256i w01 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(gx, fyi), half), 12);
    const __m256i w11 = _mm256_and_si256(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_sub_epi32(one, w00), w10), w01), inside);
    _mm256_store_si256(reinterpret_cast<__m256i *>(ww.cell + j), at);
    _mm256_store_si256(reinterpret_cast<__m256i *>(ww.w_low + j),
                       _mm256_or_si256(w00, _mm256_slli_epi32(w10, 16)));
    _mm256_store_si256(reinterpret_cast<__m256i *>(ww.w_high + j),
                       _mm256_or_si256(w01, _mm256_slli_epi32(w11, 16)));
    const int mask = _mm256_movemask_ps(_mm256_castsi256_ps(inside));
    if (mask != 0xFF)
      for (int k = 0; k < 8; k++)
        if (!(mask >> k & 1) && j + k < job.n) edge[edges++] = j + k;
  }
  return edges;
}

inline uint32_t load_pair(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Each group of eight pixels once for every plane: its cells and weights are loaded once,
// and the sample pairs come by plain loads (faster here than gathers for bytes).
RAS_AVX2 void blend8(const chunk_job &job, const wide_weights &ww, uint8_t *const *out) {
  // Bytes 0 and 1 of each word (s00 and s10, or s01 and s11) to its two 16-bit halves.
  const __m256i pairs = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,
                                         0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  const __m256i half = _mm256_set1_epi32(2048);
  const __m256i words_0_and_4 = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const int width = job.src->width;
  for (int j = 0; j < job.n; j += 8) {
    const int32_t *c = ww.cell + j;
    const __m256i w_low = _mm256_load_si256(reinterpret_cast<const __m256i *>(ww.w_low + j));
    const __m256i w_high = _mm256_load_si256(reinterpret_cast<const __m256i *>(ww.w_high + j));
    for (int k = 0; k < job.count; k++) {
      const uint8_t *p = static_cast<const uint8_t *>(job.plane[k]), *up = p + width;
      __m256i low = _mm256_setr_epi32(
          load_pair(p + c[0]), load_pair(p + c[1]), load_pair(p + c[2]), load_pair(p + c[3]),
          load_pair(p + c[4]), load_pair(p + c[5]), load_pair(p + c[6]), load_pair(p + c[7]));
      __m256i high = _mm256_setr_epi32(
          load_pair(up + c[0]), load_pair(up + c[1]), load_pair(up + c[2]), load_pair(up + c[3]),
          load_pair(up + c[4]), load_pair(up + c[5]), load_pair(up + c[6]), load_pair(up + c[7]));
      low = _mm256_shuffle_epi8(low, pairs);
      high = _mm256_shuffle_epi8(high, pairs);
      const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(low, w_low), _mm256_madd_epi16(high, w_high));
      const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(sum, half), 12);
      // Eight results to eight bytes: in-lane packs leave them at words 0 and 4.
      const __m256i r16 = _mm256_packs_epi32(r, r);
      const __m256i r8 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(r16, r16), words_0_and_4);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out[k] + j), _mm256_castsi256_si128(r8));
    }
  }
}

// 16-bit samples go in as s - 32768; the weights of an inside pixel sum to 4096, so the
// 32768 * 4096 taken off comes back as one constant. One plane at a time, the sample pairs
// gathered a word each.
RAS_AVX2 void blend16(const uint16_t *p, int width, const wide_weights &ww, int n, uint16_t *o) {
  const __m256i flip = _mm256_set1_epi16(int16_t(0x8000));
  const __m256i back = _mm256_set1_epi32(32768 * 4096 + 2048);
  const int *row0 = reinterpret_cast<const int *>(p);
  const int *row1 = reinterpret_cast<const int *>(p + width);
  for (int j = 0; j < n; j += 8) {
    const __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i *>(ww.cell + j));
    const __m256i low = _mm256_xor_si256(_mm256_i32gather_epi32(row0, at, 2), flip);
    const __m256i high = _mm256_xor_si256(_mm256_i32gather_epi32(row1, at, 2), flip);
    const __m256i a = _mm256_madd_epi16(low, _mm256_load_si256(reinterpret_cast<const __m256i *>(ww.w_low + j)));
    const __m256i b = _mm256_madd_epi16(high, _mm256_load_si256(reinterpret_cast<const __m256i *>(ww.w_high + j)));
    const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(a, b), back), 12);
    // Unsigned saturation clamps to 0..65535; in-lane packs leave the results in quarters 0
    // and 2.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(r, r), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + j), _mm256_castsi256_si128(packed));
  }
}

RAS_AVX2 int chunk8(const chunk_job &job, int *edge) {
  wide_weights ww;
  const int edges = setup(job, ww, edge);
  if (job.n % 8 == 0) {
    blend8(job, ww, reinterpret_cast<uint8_t *const *>(job.out));
    return edges;
  }
  // A length that is not a multiple of eight is made in scratch rows and copied out.
  alignas(32) uint8_t scratch[4][kChunk + 8];
  uint8_t *rows[4] = {scratch[0], scratch[1], scratch[2], scratch[3]};
  blend8(job, ww, rows);
  for (int k = 0; k < job.count; k++) std::memcpy(job.out[k], rows[k], size_t(job.n));
  return edges;
}

RAS_AVX2 int chunk16(const chunk_job &job, int *edge) {
  wide_weights ww;
  const int edges = setup(job, ww, edge);
  const bool whole = job.n % 8 == 0;
  alignas(32) uint16_t spill[kChunk + 8];
  for (int k = 0; k < job.count; k++) {
    auto *o = static_cast<uint16_t *>(job.out[k]);
    blend16(static_cast<const uint16_t *>(job.plane[k]), job.src->width, ww, job.n, whole ? o : spill);
    if (!whole) std::memcpy(o, spill, sizeof spill[0] * size_t(job.n));
  }
  return edges;
}

}  // namespace

bool wide_chunks_available() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && wide_chunks_allowed;
}

int wide_chunk8(const chunk_job &job, int *edge) { return chunk8(job, edge); }
int wide_chunk16(const chunk_job &job, int *edge) { return chunk16(job, edge); }

#else

bool wide_chunks_available() { return false; }
int wide_chunk8(const chunk_job &, int *) { return 0; }
int wide_chunk16(const chunk_job &, int *) { return 0; }

#endif

}  // namespace ras_bilinear
