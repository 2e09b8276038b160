// Helpers shared by the slides and the resamplers; not part of the library's interface.
#ifndef RAS_RAS_RESAMPLE_H
#define RAS_RAS_RESAMPLE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ras.h"
#include "ras_internal.h"

namespace ras_resample {

// Coordinates are clamped in double before they become ints, so a huge, infinite or NaN
// position can never reach an undefined conversion; NaN lands far outside every window.
constexpr double kFar = 1 << 30;
inline int to_int(double v) {
  if (!(v > -kFar)) return -(1 << 30);
  if (v > kFar) return 1 << 30;
  return static_cast<int>(v);
}
inline int floor_int(double v) { return to_int(std::floor(v)); }
inline int ceil_int(double v) { return to_int(std::ceil(v)); }

// floor(v) for any v, saturated to +-2^30: the conversion stays defined when a weight sum
// close to zero blows a sample up.
inline int32_t floor_sat(double v) {
  if (!(v > -kFar)) return v > 0 ? (1 << 30) : -(1 << 30);  // NaN counts as negative
  if (v > kFar) return 1 << 30;
  int32_t i = static_cast<int32_t>(v);
  return i - (v < static_cast<double>(i));
}

inline int clamp8(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline int clamp16(int v) { return v < 0 ? 0 : v > 65535 ? 65535 : v; }

inline bool wide(const RAS_raster *r) { return r->bytes_per_sample == RAS_SAMPLES_16; }

// The planes of the raster's sample size, by channel index; null where absent.
inline void *plane(const RAS_raster *r, int chan) {
  return wide(r) ? static_cast<void *>(r->plane16[chan]) : static_cast<void *>(r->plane8[chan]);
}

// A zero-filled plane of n samples of the raster's size, from malloc as the record expects.
inline void *new_plane(const RAS_raster *r, size_t n) {
  return ras_detail::plane_or_end(n * (wide(r) ? 2 : 1), true);
}

// Hands plane p to the raster's slot chan and frees what was there.
inline void replace_plane(RAS_raster *r, int chan, void *p) {
  if (wide(r)) {
    ras_detail::plane_free(r->plane16[chan]);
    RAS_set_chan16(r, chan, static_cast<uint16_t *>(p));
  } else {
    ras_detail::plane_free(r->plane8[chan]);
    RAS_set_chan8(r, chan, static_cast<uint8_t *>(p));
  }
}

// 1 for an element that is not finite, 2 for a degenerate 2D part (*det its determinant),
// 0 for a matrix the resamplers take.
int matrix_fault(const MX_matrix *m, double *det);
// *q := the inverse of m; false when there is none with finite elements.
bool invertible(const MX_matrix *m, MX_matrix *q);

// A transform is refused, with one line naming the caller, when it holds a non-finite
// element or its 2D part is degenerate; the raster is then left as it was.
bool matrix_usable(const MX_matrix *m, const char *who);

// The bounding box x0, y0, x1, y1 of ras's window under m, clamped to the 16-bit range.
void transformed_box(const RAS_raster *ras, const MX_matrix *m, int box[4]);

// The inverse of m, or false (after the same refusal line) when m cannot be inverted.
bool invert_usable(const MX_matrix *m, MX_matrix *q, const char *who);

}  // namespace ras_resample

// The six taps for the samples at offsets -3..2 of a slide by the fraction x; they sum to
// exactly 16384.
void ras_slide_kernel(float x, int32_t taps[6]);
// One pass over one plane of ras (whose width and height give the source size) into dst:
// the linear (lin) and growing sinc passes write width + 1 columns (x) or height + 1 rows
// (y), the wrapping passes the same size.
void ras_slide_lin_x8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d);
void ras_slide_lin_y8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d);
void ras_slide_lin_x16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d);
void ras_slide_lin_y16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d);
void ras_slide_sinc_x8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d);
void ras_slide_sinc_y8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d);
void ras_slide_sinc_x16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d);
void ras_slide_sinc_y16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d);
void ras_slide_x8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d);
void ras_slide_y8(const RAS_raster *ras, const uint8_t *src, uint8_t *dst, float d);
void ras_slide_x16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d);
void ras_slide_y16(const RAS_raster *ras, const uint16_t *src, uint16_t *dst, float d);

#endif
