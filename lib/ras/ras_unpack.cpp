/*
 * Converts between interleaved pixels, where each pixel's channel samples sit side by side, and
 * separate planes with one array per channel, for 8-bit and 16-bit samples. unpack and pack first
 * run an SSSE3 byte-shuffle path over whole 16-byte blocks, on x86 builds where the processor
 * reports SSSE3 and the pixel has 3 or 4 channels. plain and plain_pack then finish the leftover
 * pixels one sample at a time. The shuffle tables are built once per sample width and channel
 * count and loaded into registers before each pass.
 */
#include "ras_unpack.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RAS_UNPACK_SSSE3 1
#endif

namespace {

// Scalar unpacking: one pass per channel, striding through src by channels samples, so
// planes[c][i] gets src[i * channels + c]; n of 0 writes nothing.
template <typename T>
void plain(const T *src, size_t n, int channels, T *const planes[]) {
  for (int c = 0; c < channels; c++) {
    T *out = planes[c];
    const T *p = src + c;
    for (size_t i = 0; i < n; i++, p += channels) out[i] = *p;
  }
}

template <typename T>
void plain_pack(const T *const planes[], size_t n, int channels, T *dst) {
  for (int c = 0; c < channels; c++) {
    const T *in = planes[c];
    T *p = dst + c;
    for (size_t i = 0; i < n; i++, p += channels) *p = in[i];
  }
}

#ifdef RAS_UNPACK_SSSE3

// Byte shuffles for one block of CH vectors (16 bytes each) holding 16 / BYTES pixels: the
// sample of channel c for output element k sits in vector (CH k + c) / E at element
// (CH k + c) % E, E = 16 / BYTES; every other lane is cleared (0x80) so the shuffles OR up.
template <int BYTES, int CH>
struct Masks {
  alignas(16) uint8_t m[CH][CH][16];
  Masks() {
    const int E = 16 / BYTES;
    memset(m, 0x80, sizeof m);
    for (int c = 0; c < CH; c++)
      for (int k = 0; k < E; k++) {
        int s = CH * k + c;
        // Worked case, BYTES 1 and CH 3 (E 16): channel 0 of pixel 6 has s = 18, so byte 6 of
        // plane 0's output takes byte 2 of vector 1. With BYTES 2 both bytes of a sample are
        // copied in their order.
        for (int b = 0; b < BYTES; b++) m[c][s / E][k * BYTES + b] = uint8_t((s % E) * BYTES + b);
      }
  }
};

template <int BYTES, int CH>
__attribute__((target("ssse3"))) size_t fast(const uint8_t *src, size_t n, uint8_t *const planes[]) {
  // Built on the first call for each BYTES and CH pair; a function-local static is initialised
  // once even with concurrent callers.
  static const Masks<BYTES, CH> masks;
  // Held in registers: the stores below may alias anything a byte pointer can reach.
  __m128i m[CH][CH];
  uint8_t *out[CH];
  for (int c = 0; c < CH; c++) {
    out[c] = planes[c];
    // The aligned load is valid because the table is alignas(16) and every row is exactly 16
    // bytes.
    for (int j = 0; j < CH; j++) m[c][j] = _mm_load_si128(reinterpret_cast<const __m128i *>(masks.m[c][j]));
  }
  const size_t per = 16 / BYTES;  // pixels per block
  size_t blocks = n / per;
  // Each block reads CH * 16 bytes of src and writes 16 bytes to every plane; with BYTES 2 and CH
  // 4 that is 8 pixels, 64 bytes in and 16 out per plane.
  for (size_t i = 0; i < blocks; i++, src += CH * 16) {
    __m128i v[CH];
    for (int j = 0; j < CH; j++) v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + j * 16));
    for (int c = 0; c < CH; c++) {
      __m128i acc = _mm_shuffle_epi8(v[0], m[c][0]);
      for (int j = 1; j < CH; j++) acc = _mm_or_si128(acc, _mm_shuffle_epi8(v[j], m[c][j]));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out[c] + i * 16), acc);
    }
  }
  // Returns pixels done, not bytes; fewer than per are left for the caller, e.g. n 37 with BYTES 2
  // gives 4 blocks and returns 32.
  return blocks * per;
}

// The shuffles the other way: output vector j of a block takes, from the vector of channel c,
// the bytes of the samples that land in it.
template <int BYTES, int CH>
struct PackMasks {
  alignas(16) uint8_t m[CH][CH][16];
  PackMasks() {
    memset(m, 0x80, sizeof m);
    for (int p = 0; p < CH * 16; p++) {
      int pixel = p / (CH * BYTES), c = p / BYTES % CH, b = p % BYTES;
      // Output byte p of a block is byte b of channel c of pixel, found in channel c's vector at
      // pixel * BYTES + b; for BYTES 1, CH 3, p 5 is pixel 1 channel 2, so byte 5 of output vector
      // 0 takes byte 1 of channel 2's vector.
      m[p / 16][c][p % 16] = uint8_t(pixel * BYTES + b);
    }
  }
};

template <int BYTES, int CH>
__attribute__((target("ssse3"))) size_t fast_pack(const uint8_t *const planes[], size_t n, uint8_t *dst) {
  static const PackMasks<BYTES, CH> masks;
  __m128i m[CH][CH];
  const uint8_t *in[CH];
  for (int c = 0; c < CH; c++) {
    in[c] = planes[c];
    for (int j = 0; j < CH; j++) m[c][j] = _mm_load_si128(reinterpret_cast<const __m128i *>(masks.m[c][j]));
  }
  const size_t per = 16 / BYTES;  // pixels per block
  size_t blocks = n / per;
  for (size_t i = 0; i < blocks; i++, dst += CH * 16) {
    __m128i v[CH];
    for (int c = 0; c < CH; c++) v[c] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in[c] + i * 16));
    for (int j = 0; j < CH; j++) {
      __m128i acc = _mm_shuffle_epi8(v[0], m[j][0]);
      for (int c = 1; c < CH; c++) acc = _mm_or_si128(acc, _mm_shuffle_epi8(v[c], m[j][c]));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + j * 16), acc);
    }
  }
  return blocks * per;
}

bool have_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}

#endif

// The fast path takes whole blocks; the plain one the pixels left.
template <typename T, int BYTES>
void unpack(const T *src, size_t n, int channels, T *const planes[]) {
  size_t done = 0;
#ifdef RAS_UNPACK_SSSE3
  // Other channel counts skip the shuffles, done stays 0, and plain handles every pixel.
  if (have_ssse3() && (channels == 3 || channels == 4)) {
    uint8_t *bytes[4];
    for (int c = 0; c < channels; c++) bytes[c] = reinterpret_cast<uint8_t *>(planes[c]);
    const auto *s = reinterpret_cast<const uint8_t *>(src);
    done = channels == 3 ? fast<BYTES, 3>(s, n, bytes) : fast<BYTES, 4>(s, n, bytes);
  }
#endif
  // When n is a whole number of blocks, e.g. n 32 with 8-bit samples, the shuffles did everything.
  if (done == n) return;
  T *rest[4];
  for (int c = 0; c < channels && c < 4; c++) rest[c] = planes[c] + done;
  // done counts pixels, so the source offset in T elements is done * channels.
  plain(src + done * size_t(channels), n - done, channels, rest);
}

template <typename T, int BYTES>
void pack(const T *const planes[], size_t n, int channels, T *dst) {
  size_t done = 0;
#ifdef RAS_UNPACK_SSSE3
  if (have_ssse3() && (channels == 3 || channels == 4)) {
    const uint8_t *bytes[4];
    for (int c = 0; c < channels; c++) bytes[c] = reinterpret_cast<const uint8_t *>(planes[c]);
    auto *d = reinterpret_cast<uint8_t *>(dst);
    done = channels == 3 ? fast_pack<BYTES, 3>(bytes, n, d) : fast_pack<BYTES, 4>(bytes, n, d);
  }
#endif
  if (done == n) return;
  const T *rest[4];
  for (int c = 0; c < channels && c < 4; c++) rest[c] = planes[c] + done;
  plain_pack(rest, n - done, channels, dst + done * size_t(channels));
}

}  // namespace

void ras_pack8(const uint8_t *const planes[], size_t n, int channels, uint8_t *dst) {
  pack<uint8_t, 1>(planes, n, channels, dst);
}

void ras_pack16(const uint16_t *const planes[], size_t n, int channels, uint16_t *dst) {
  pack<uint16_t, 2>(planes, n, channels, dst);
}

void ras_pack8_plain(const uint8_t *const planes[], size_t n, int channels, uint8_t *dst) {
  plain_pack(planes, n, channels, dst);
}

void ras_pack16_plain(const uint16_t *const planes[], size_t n, int channels, uint16_t *dst) {
  plain_pack(planes, n, channels, dst);
}

void ras_unpack8(const uint8_t *src, size_t n, int channels, uint8_t *const planes[]) {
  unpack<uint8_t, 1>(src, n, channels, planes);
}

void ras_unpack16(const uint16_t *src, size_t n, int channels, uint16_t *const planes[]) {
  unpack<uint16_t, 2>(src, n, channels, planes);
}

void ras_unpack8_plain(const uint8_t *src, size_t n, int channels, uint8_t *const planes[]) {
  plain(src, n, channels, planes);
}

void ras_unpack16_plain(const uint16_t *src, size_t n, int channels, uint16_t *const planes[]) {
  plain(src, n, channels, planes);
}
