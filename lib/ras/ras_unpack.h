// Spreading interleaved pixels (as TIFF, JPEG, Targa and BMP files hold them) into raster
// planes, and gathering planes into interleaved pixels. Internal to the raster library.
#ifndef RAS_RAS_UNPACK_H
#define RAS_RAS_UNPACK_H

#include <cstddef>
#include <cstdint>

// n pixels of `channels` (3 or 4) samples of T each from src; sample k of a pixel goes to
// planes[k][i]. The planes and src must not overlap.
void ras_unpack8(const uint8_t *src, size_t n, int channels, uint8_t *const planes[]);
void ras_unpack16(const uint16_t *src, size_t n, int channels, uint16_t *const planes[]);
// The same one sample at a time, the reference the fast path is tested against.
void ras_unpack8_plain(const uint8_t *src, size_t n, int channels, uint8_t *const planes[]);
void ras_unpack16_plain(const uint16_t *src, size_t n, int channels, uint16_t *const planes[]);

// n pixels of `channels` (3 or 4) samples into dst: sample k of pixel i from planes[k][i].
void ras_pack8(const uint8_t *const planes[], size_t n, int channels, uint8_t *dst);
void ras_pack16(const uint16_t *const planes[], size_t n, int channels, uint16_t *dst);
void ras_pack8_plain(const uint8_t *const planes[], size_t n, int channels, uint8_t *dst);
void ras_pack16_plain(const uint16_t *const planes[], size_t n, int channels, uint16_t *dst);

#endif
