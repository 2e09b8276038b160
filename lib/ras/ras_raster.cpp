// The raster record: creation, planes, fill, mirror, transpose, sample size, and the window
// and sub-image helpers the image operations share.
#include "ras.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ras_internal.h"
#include "ras_resample.h"

using namespace ras_resample;

namespace {

using ras_detail::zeroed;

// Window corners are stored as int16_t, so each must fit that range.
bool fits16(int v) { return v >= -32768 && v <= 32767; }

// Memory for a plane, zero-filled unless a reader that fills every sample asks otherwise: null
// when it cannot be had (may_fail, for readers), else the allocation that ends the program then.
void *plane_memory(size_t n, bool may_fail, bool zero = true) {
  return may_fail ? ras_detail::plane_block(n, zero) : ras_detail::plane_or_end(n, zero);
}

// Adds planes first..first+2 (or only first) of the current sample size when first is absent;
// false when a plane could not be had (may_fail), the planes made before it then kept.
bool add_planes(RAS_raster *r, int first, int n, int16_t *count, bool may_fail = false,
                bool zero = true);

// Rejects reversed windows and sides over 32767 samples, which would not fit the int16_t width and
// height: x0 = -20000 and x1 = 20000 give a width of 40001 and no raster.
RAS_raster *create(int x0, int y0, int x1, int y1, int colour, int matte, int bps) {
  if (x1 < x0 || y1 < y0 || !fits16(x0) || !fits16(y0) || !fits16(x1) || !fits16(y1) ||
      x1 - x0 + 1 > 32767 || y1 - y0 + 1 > 32767) {
    fprintf(stderr, "RAS_create ERROR: cannot make a raster over %d %d %d %d\n", x0, y0, x1, y1);
    return nullptr;
  }
  // The record starts zeroed, so every plane pointer is null and both counts are 0, which
  // add_planes reads as no planes present.
  auto *r = static_cast<RAS_raster *>(zeroed(sizeof(RAS_raster)));
  ras_detail::set_window(r, x0, y0, x1, y1);
  ras_detail::default_win(r);
  r->magic = RAS_MAGIC;
  strcpy(r->gamma, "1.0");
  strcpy(r->red_pri, "0.670 0.330");
  strcpy(r->green_pri, "0.210 0.710");
  strcpy(r->blue_pri, "0.140 0.080");
  strcpy(r->white_pt, "0.310 0.316");
  // Channel and matte depths follow the sample size, eight bits per byte of a sample.
  r->chan_bits = r->matte_bits = int16_t(8 * bps);
  r->revision = -2;
  r->bytes_per_sample = bps;
  // Only 1 or 3 adds planes; any other value leaves the raster without colour or matte planes.
  if (colour == 1 || colour == 3) RAS_add_color(r, colour);
  if (matte == 1 || matte == 3) RAS_add_matte(r, matte);
  return r;
}

// Bytes in one plane: samples per plane times bytes per sample.
size_t plane_bytes(const RAS_raster *r, int bps) { return size_t(r->chan_size) * size_t(bps); }

// The copy is asked for unzeroed because memcpy overwrites every byte of it.
void *duplicate(const void *src, size_t n) {
  void *p = ras_detail::plane_or_end(n, false);
  memcpy(p, src, n);
  return p;
}

// Presence is judged by the plane at first alone, in the current sample size. n of 3 makes three
// planes from first on, any other n one, and count records n itself. A failure part way leaves
// count as it was while the planes already made stay attached.
bool add_planes(RAS_raster *r, int first, int n, int16_t *count, bool may_fail, bool zero) {
  // A raster with no samples gets no planes, and that counts as success.
  if (!r || r->chan_size <= 0) return true;
  bool wide = r->bytes_per_sample == RAS_SAMPLES_16;
  if (wide ? r->plane16[first] != nullptr : r->plane8[first] != nullptr) return true;
  int planes = n == 3 ? 3 : 1;
  for (int c = first; c < first + planes; c++) {
    void *p = plane_memory(plane_bytes(r, wide ? 2 : 1), may_fail, zero);
    if (!p) return false;
    if (wide)
      r->plane16[c] = static_cast<uint16_t *>(p);
    else
      r->plane8[c] = static_cast<uint8_t *>(p);
  }
  *count = int16_t(n);
  return true;
}

// Always frees three channels from first on; plane_free returns at once on null, so absent ones
// among the three cost nothing.
void remove_planes(RAS_raster *r, int first, int16_t *count) {
  if (!r || r->chan_size <= 0) return;
  bool wide = r->bytes_per_sample == RAS_SAMPLES_16;
  if (wide ? !r->plane16[first] : !r->plane8[first]) return;
  for (int c = first; c < first + 3; c++) {
    if (wide) {
      ras_detail::plane_free(r->plane16[c]);
      r->plane16[c] = nullptr;
    } else {
      ras_detail::plane_free(r->plane8[c]);
      r->plane8[c] = nullptr;
    }
  }
  *count = 0;
}

// Exchanges every present plane's columns (or rows) c - i and d + i for the mirror about a.
template <typename T>
void mirror_columns(T *plane, int width, int height, int c, int d) {
  // n bounds the pairs by the nearer edge. Width 10 with c = 4 and d = 5 gives n = 4 and the pairs
  // (4,5), (3,6), (2,7), (1,8), (0,9).
  int n = c < width - d - 1 ? c : width - d - 1;
  for (int y = 0; y < height; y++) {
    T *row = plane + size_t(y) * width;
    for (int i = 0; i <= n; i++) {
      T t = row[c - i];
      row[c - i] = row[d + i];
      row[d + i] = t;
    }
  }
}

// Rows are swapped whole through tmp; row_bytes is in bytes, so the same code serves one- and
// two-byte samples.
void mirror_rows(uint8_t *plane, int row_bytes, int height, int c, int d, uint8_t *tmp) {
  int n = c < height - d - 1 ? c : height - d - 1;
  for (int i = 0; i <= n; i++) {
    uint8_t *a = plane + size_t(c - i) * row_bytes, *b = plane + size_t(d + i) * row_bytes;
    memcpy(tmp, a, row_bytes);
    memcpy(a, b, row_bytes);
    memcpy(b, tmp, row_bytes);
  }
}

// The pair of columns (c, d) that the mirror about position a (relative to the first column)
// exchanges first; false when a is too far outside to touch anything.
bool mirror_pair(double a, int size, int *c, int *d) {
  // The fraction of a picks the pair. Under 0.25 the axis lies on column b, which stays, and b-1
  // and b+1 swap first; from 0.75 it lies on b+1, so b and b+2 swap; between, it falls between b
  // and b+1. A window of width 10 mirrored about 4.5 gives c = 4, d = 5.
  if (!(a > -4.0 && a < double(size) + 4.0)) return false;
  double fl = __builtin_floor(a);
  double f = a - fl;
  int b = int(fl);
  if (f < 0.25) {
    *c = b - 1;
    *d = b + 1;
  } else if (f < 0.75) {
    *c = b;
    *d = b + 1;
  } else {
    *c = b;
    *d = b + 2;
  }
  // False when the first pair already falls outside the plane: a = 0.1 gives c = -1, and nothing
  // is mirrored.
  return *c >= 0 && *d <= size - 1;
}

template <typename T>
T *transposed(const T *src, int width, int height, bool may_fail) {
  // The result's row c is the source's column c, so it is height samples wide: in a 3 x 2 plane,
  // sample (row 1, column 2) moves to 2 * 2 + 1 = 5.
  T *dst = static_cast<T *>(plane_memory(size_t(width) * height * sizeof(T), may_fail));
  if (!dst) return nullptr;
  for (int r = 0; r < height; r++)
    for (int c = 0; c < width; c++) dst[size_t(c) * height + r] = src[size_t(r) * width + c];
  return dst;
}

template <typename T>
void transpose_square(T *p, int width, int n) {
  // Only the top left n x n square is transposed, in place with row stride width; samples outside
  // it stay where they are.
  for (int a = 0; a < n; a++)
    for (int b = a + 1; b < n; b++) {
      T t = p[size_t(a) * width + b];
      p[size_t(a) * width + b] = p[size_t(b) * width + a];
      p[size_t(b) * width + a] = t;
    }
}

// The 16 x 16 Bayer index matrix, row first.
struct Dither {
  // Built by four doublings, n = 1, 2, 4 and 8. Each step multiplies an entry of the n x n square
  // by 4 and writes the other three quadrants as that value plus 2, 3 and 1, so 1 x 1 becomes 0 2
  // / 3 1 and the final 16 x 16 holds 0 to 255.
  uint8_t d[16][16];
  Dither() {
    d[0][0] = 0;
    for (int n = 1; n < 16; n *= 2)
      for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
          int v = 4 * d[y][x];
          d[y][x] = uint8_t(v);
          d[y][x + n] = uint8_t(v + 2);
          d[y + n][x] = uint8_t(v + 3);
          d[y + n][x + n] = uint8_t(v + 1);
        }
  }
};

template <typename T>
void copy_rows(T *dst_plane, const T *src_plane, const RAS_raster *dst, const RAS_raster *src,
               int x0, int y0, int x1, int y1) {
  // Coordinates are absolute; each plane's offset comes from its own window_left and
  // window_bottom, so the two rasters may sit at different places.
  for (int y = y0; y <= y1; y++)
    std::memcpy(dst_plane + size_t(y - dst->window_bottom) * dst->width + (x0 - dst->window_left),
                src_plane + size_t(y - src->window_bottom) * src->width + (x0 - src->window_left),
                sizeof(T) * size_t(x1 - x0 + 1));
}

}  // namespace

RAS_raster *RAS_create(int x0, int y0, int x1, int y1, int colour, int matte) {
  return create(x0, y0, x1, y1, colour, matte, RAS_SAMPLES_8);
}

RAS_raster *RAS_create16(int x0, int y0, int x1, int y1, int colour, int matte) {
  return create(x0, y0, x1, y1, colour, matte, RAS_SAMPLES_16);
}

RAS_raster *RAS_create_box_s(const MX_box_s *box, int colour, int matte) {
  return RAS_create(box->x0, box->y0, box->x1, box->y1, colour, matte);
}

RAS_raster *RAS_create_box_i(const MX_box_i *box, int colour, int matte) {
  return RAS_create(box->x0, box->y0, box->x1, box->y1, colour, matte);
}

RAS_raster *RAS_create16_box_s(const MX_box_s *box, int colour, int matte) {
  return RAS_create16(box->x0, box->y0, box->x1, box->y1, colour, matte);
}

RAS_raster *RAS_create16_box_i(const MX_box_i *box, int colour, int matte) {
  return RAS_create16(box->x0, box->y0, box->x1, box->y1, colour, matte);
}

// Planes go back through free_planes (and so to the shelf) before the record itself is freed.
void RAS_free(RAS_raster *ras) {
  if (!ras) return;
  ras_detail::free_planes(ras);
  free(ras);
}

RAS_raster *RAS_copy(const RAS_raster *ras) {
  if (!ras) return nullptr;
  // The copy holds no plane of the original at any time, so that a copy given up half made
  // (out of memory inside a guarded reader or writer) frees only its own.
  ras_detail::Raster r(static_cast<RAS_raster *>(zeroed(sizeof(RAS_raster))));
  RAS_raster record = *ras;
  for (int c = 0; c < RAS_NUM_CHAN; c++) record.plane8[c] = nullptr, record.plane16[c] = nullptr;
  *r = record;
  // Planes of both sizes are duplicated: sharing one would free it twice.
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    // Both sample sizes are checked for each channel, since a record may hold planes of either.
    if (ras->plane8[c])
      r->plane8[c] = static_cast<uint8_t *>(duplicate(ras->plane8[c], plane_bytes(ras, 1)));
    if (ras->plane16[c])
      r->plane16[c] = static_cast<uint16_t *>(duplicate(ras->plane16[c], plane_bytes(ras, 2)));
  }
  return r.release();
}

// An out-of-range channel or a null raster gives null instead of reading past the plane arrays.
uint8_t *RAS_chan8(const RAS_raster *ras, int chan) {
  return ras && chan >= 0 && chan < RAS_NUM_CHAN ? ras->plane8[chan] : nullptr;
}

uint16_t *RAS_chan16(const RAS_raster *ras, int chan) {
  return ras && chan >= 0 && chan < RAS_NUM_CHAN ? ras->plane16[chan] : nullptr;
}

// The previous plane is overwritten, not freed: whoever replaces a plane takes care of the old
// one.
uint8_t *RAS_set_chan8(RAS_raster *ras, int chan, uint8_t *plane) {
  if (ras && chan >= 0 && chan < RAS_NUM_CHAN) ras->plane8[chan] = plane;
  return plane;
}

uint16_t *RAS_set_chan16(RAS_raster *ras, int chan, uint16_t *plane) {
  if (ras && chan >= 0 && chan < RAS_NUM_CHAN) ras->plane16[chan] = plane;
  return plane;
}

void RAS_add_color(RAS_raster *ras, int n) {
  if (ras) add_planes(ras, RAS_CHAN_R, n, &ras->num_chan);
}

void RAS_add_matte(RAS_raster *ras, int n) {
  if (ras) add_planes(ras, RAS_CHAN_MATTE, n, &ras->num_matte);
}

void RAS_remove_color(RAS_raster *ras) {
  if (ras) remove_planes(ras, RAS_CHAN_R, &ras->num_chan);
}

void RAS_remove_matte(RAS_raster *ras) {
  if (ras) remove_planes(ras, RAS_CHAN_MATTE, &ras->num_matte);
}

void RAS_fill(RAS_raster *ras, int chan, int value, int x0, int y0, int x1, int y1) {
  if (!ras) return;
  bool wide = ras->bytes_per_sample == RAS_SAMPLES_16;
  uint8_t *p8 = wide ? nullptr : RAS_chan8(ras, chan);
  uint16_t *p16 = wide ? RAS_chan16(ras, chan) : nullptr;
  // Nothing happens when the channel has no plane in the raster's current sample size.
  if (!p8 && !p16) return;
  if (x1 < ras->window_left || y1 < ras->window_bottom || x0 > ras->window_right ||
      y0 > ras->window_top)
    return;
  // The box is clipped to the window: in a window 0..99, x0 = -5 and x1 = 10 fill columns 0 to 10.
  if (x0 < ras->window_left) x0 = ras->window_left;
  if (y0 < ras->window_bottom) y0 = ras->window_bottom;
  if (x1 > ras->window_right) x1 = ras->window_right;
  if (y1 > ras->window_top) y1 = ras->window_top;
  if (x1 < x0 || y1 < y0) return;
  for (int y = y0; y <= y1; y++) {
    size_t at = size_t(y - ras->window_bottom) * ras->width + size_t(x0 - ras->window_left);
    // Eight-bit planes keep only the low byte of value; sixteen-bit ones keep the low 16 bits.
    if (p8)
      memset(p8 + at, value & 0xFF, size_t(x1 - x0 + 1));
    else
      for (int x = x0; x <= x1; x++) p16[at++] = uint16_t(value);
  }
}

void RAS_mirror_x_at(RAS_raster *ras, float axis) {
  int c, d;
  // The axis is made relative to the window's first column, the position mirror_pair expects.
  if (!ras || !mirror_pair(double(axis) - ras->window_left, ras->width, &c, &d)) return;
  for (int k = 0; k < RAS_NUM_CHAN; k++) {
    if (ras->bytes_per_sample == RAS_SAMPLES_16) {
      if (ras->plane16[k]) mirror_columns(ras->plane16[k], ras->width, ras->height, c, d);
    } else if (ras->plane8[k]) {
      mirror_columns(ras->plane8[k], ras->width, ras->height, c, d);
    }
  }
}

void RAS_mirror_y_at(RAS_raster *ras, float axis) {
  int c, d;
  if (!ras || !mirror_pair(double(axis) - ras->window_bottom, ras->height, &c, &d)) return;
  bool wide = ras->bytes_per_sample == RAS_SAMPLES_16;
  int row_bytes = ras->width * (wide ? 2 : 1);
  // One row of scratch space serves every plane and is freed at the end.
  auto *tmp = static_cast<uint8_t *>(zeroed(size_t(row_bytes)));
  for (int k = 0; k < RAS_NUM_CHAN; k++) {
    auto *plane = wide ? reinterpret_cast<uint8_t *>(ras->plane16[k]) : ras->plane8[k];
    if (plane) mirror_rows(plane, row_bytes, ras->height, c, d, tmp);
  }
  free(tmp);
}

void RAS_mirror_x(RAS_raster *ras) {
  // The window's midpoint: columns 0 to 9 give 4.5, which swaps the whole width.
  if (ras) RAS_mirror_x_at(ras, (ras->window_left + ras->window_right) * 0.5f);
}

void RAS_mirror_y(RAS_raster *ras) {
  if (ras) RAS_mirror_y_at(ras, (ras->window_bottom + ras->window_top) * 0.5f);
}

namespace {

// A plane at a time, so that one plane's worth of memory more is all it needs; false when that
// could not be had (may_fail), some planes then transposed and the window not.
bool transpose(RAS_raster *ras, bool may_fail) {
  // Each plane is transposed into new memory before the old one is freed, so one plane more is the
  // most held at any time.
  if (!ras || ras->chan_size <= 0) return true;
  int w = ras->width, h = ras->height;
  for (int k = 0; k < RAS_NUM_CHAN; k++) {
    if (ras->plane8[k]) {
      uint8_t *t = transposed(ras->plane8[k], w, h, may_fail);
      if (!t) return false;
      ras_detail::plane_free(ras->plane8[k]);
      ras->plane8[k] = t;
    }
    if (ras->plane16[k]) {
      uint16_t *t = transposed(ras->plane16[k], w, h, may_fail);
      if (!t) return false;
      ras_detail::plane_free(ras->plane16[k]);
      ras->plane16[k] = t;
    }
  }
  auto swap = [](int16_t &a, int16_t &b) {
    int16_t t = a;
    a = b;
    b = t;
  };
  // Swapping the window's x and y bounds makes the record describe the transposed planes.
  swap(ras->window_left, ras->window_bottom);
  swap(ras->window_right, ras->window_top);
  swap(ras->active_window_left, ras->active_window_bottom);
  swap(ras->active_window_right, ras->active_window_top);
  // Width and height follow from the swapped window; chan_size stays right, since the product is
  // the same.
  ras->width = int16_t(ras->window_right - ras->window_left + 1);
  ras->height = int16_t(ras->window_top - ras->window_bottom + 1);
  return true;
}

}  // namespace

void RAS_transpose(RAS_raster *ras) { transpose(ras, false); }

bool ras_detail::try_transpose(RAS_raster *ras) { return transpose(ras, true); }

RAS_raster *ras_detail::try_create(const char *tag, const char *path, int x0, int y0, int x1,
                                   int y1, int colour, int matte, int bps, bool zero) {
  // The raster is made without planes first, so that the planes can be asked for with may_fail and
  // a failure reported by name.
  RAS_raster *r = create(x0, y0, x1, y1, 0, 0, bps);
  if (!r) return nullptr;
  bool ok = (colour != 1 && colour != 3) ||
            add_planes(r, RAS_CHAN_R, colour, &r->num_chan, true, zero);
  ok = ok && ((matte != 1 && matte != 3) ||
              add_planes(r, RAS_CHAN_MATTE, matte, &r->num_matte, true, zero));
  if (ok) return r;
  // no_memory reads the width and height from r, so it is called before r is freed.
  no_memory(tag, path, r);
  RAS_free(r);
  return nullptr;
}

void ras_detail::no_memory(const char *tag, const char *path, const RAS_raster *r) {
  fprintf(stderr, "%s ERROR: not enough memory for the %d x %d image %s\n", tag, r->width,
          r->height, path);
  util::memory_fault_told();
}

void RAS_transpose_square(RAS_raster *ras) {
  if (!ras || ras->chan_size <= 0) return;
  // Only the square on the shorter side is transposed; width and window are left alone.
  int n = ras->width < ras->height ? ras->width : ras->height;
  for (int k = 0; k < RAS_NUM_CHAN; k++) {
    if (ras->plane8[k]) transpose_square(ras->plane8[k], ras->width, n);
    if (ras->plane16[k]) transpose_square(ras->plane16[k], ras->width, n);
  }
}

void RAS_to_16bit(RAS_raster *ras) {
  if (!ras || ras->bytes_per_sample == RAS_SAMPLES_16) return;
  size_t n = size_t(ras->chan_size > 0 ? ras->chan_size : 0);
  for (int k = 0; k < RAS_NUM_CHAN; k++) {
    if (!ras->plane8[k]) continue;
    auto *wide = static_cast<uint16_t *>(plane_memory(n * 2, false));
    const uint8_t *src = ras->plane8[k];
    // Shifting left by 8 maps 255 to 65280, not 65535.
    for (size_t i = 0; i < n; i++) wide[i] = uint16_t(src[i] << 8);
    ras_detail::plane_free(ras->plane16[k]);
    ras->plane16[k] = wide;
    ras_detail::plane_free(ras->plane8[k]);
    ras->plane8[k] = nullptr;
  }
  // The sample size is set even when the raster has no planes.
  ras->bytes_per_sample = RAS_SAMPLES_16;
}

RAS_raster *RAS_to_8bit(RAS_raster *ras) {
  if (!ras || ras->bytes_per_sample != RAS_SAMPLES_16) return ras;
  static const Dither dither;
  int w = ras->width, h = ras->chan_size > 0 ? ras->height : 0;
  for (int k = 0; k < RAS_NUM_CHAN; k++) {
    if (!ras->plane16[k]) continue;
    auto *narrow = static_cast<uint8_t *>(plane_memory(size_t(w) * h, false));
    const uint16_t *src = ras->plane16[k];
    for (int r = 0; r < h; r++) {
      // The dither row follows the absolute row number through window_bottom, while the column
      // index c & 15 counts from the window's left edge.
      const uint8_t *d = dither.d[unsigned(r + ras->window_bottom) & 15];
      const uint16_t *s = src + size_t(r) * w;
      uint8_t *o = narrow + size_t(r) * w;
      for (int c = 0; c < w; c++) {
        unsigned v = s[c];
        // The high byte goes up by one when the low byte passes the matrix entry. For v = 0x1280
        // and an entry of 100, 128 > 100 gives 0x13; v above 0xFEFF never rounds up, so 0xFF
        // cannot wrap to 0.
        o[c] = uint8_t((v >> 8) + ((v & 255) > d[c & 15] && v <= 0xFEFF));
      }
    }
    ras_detail::plane_free(ras->plane16[k]);
    ras->plane16[k] = nullptr;
    ras_detail::plane_free(ras->plane8[k]);
    ras->plane8[k] = narrow;
  }
  ras->bytes_per_sample = RAS_SAMPLES_8;
  return ras;
}

// Copies at most n characters and always writes a terminator, so dst needs n + 1 bytes.
void ras_strncpy(char *dst, const char *src, int n) {
  int i = 0;
  for (; i < n && src[i]; i++) dst[i] = src[i];
  dst[i] = 0;
}

namespace ras_detail {

// Pointers are nulled after freeing so a later free of the record does not free them again.
void free_planes(RAS_raster *r) {
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    plane_free(r->plane8[c]);
    plane_free(r->plane16[c]);
    r->plane8[c] = nullptr;
    r->plane16[c] = nullptr;
  }
}

void set_window(RAS_raster *r, int x0, int y0, int x1, int y1) {
  r->window_left = r->active_window_left = int16_t(x0);
  r->window_right = r->active_window_right = int16_t(x1);
  r->window_bottom = r->active_window_bottom = int16_t(y0);
  r->window_top = r->active_window_top = int16_t(y1);
  r->width = int16_t(x1 - x0 + 1);
  r->height = int16_t(y1 - y0 + 1);
  // chan_size is the sample count of one plane, width times height.
  r->chan_size = int32_t(r->width) * r->height;
}

void default_win(RAS_raster *r) {
  // The window spans -1 to 1 across and -aspect to aspect up: 200 x 100 samples give -0.5 to 0.5.
  double aspect = double(r->height) / double(r->width);
  r->win[0] = -1.0f;
  r->win[1] = float(-aspect);
  r->win[2] = 1.0f;
  r->win[3] = float(aspect);
}

RAS_raster *blank_like(const RAS_raster *ras, int x0, int y0, int x1, int y1) {
  // Same sample size as ras, with a plane for each channel ras has, and the same channel and matte
  // counts.
  RAS_raster *r = wide(ras) ? RAS_create16(x0, y0, x1, y1, 0, 0) : RAS_create(x0, y0, x1, y1, 0, 0);
  if (!r) return nullptr;
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    if (!plane(ras, c)) continue;
    void *p = new_plane(r, size_t(r->chan_size));
    if (wide(r))
      RAS_set_chan16(r, c, static_cast<uint16_t *>(p));
    else
      RAS_set_chan8(r, c, static_cast<uint8_t *>(p));
  }
  r->num_chan = ras->num_chan;
  r->num_matte = ras->num_matte;
  return r;
}

// Swapping the planes lets RAS_free(fresh) free ras's old ones. The active window is reset to the
// whole new window.
void adopt(RAS_raster *ras, RAS_raster *fresh) {
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    std::swap(ras->plane8[c], fresh->plane8[c]);
    std::swap(ras->plane16[c], fresh->plane16[c]);
  }
  ras->window_left = ras->active_window_left = fresh->window_left;
  ras->window_bottom = ras->active_window_bottom = fresh->window_bottom;
  ras->window_right = ras->active_window_right = fresh->window_right;
  ras->window_top = ras->active_window_top = fresh->window_top;
  ras->width = fresh->width;
  ras->height = fresh->height;
  ras->chan_size = fresh->chan_size;
  RAS_free(fresh);
}

}  // namespace ras_detail

void ras_set_window(RAS_raster *ras, int x0, int y0, int x1, int y1, int exact) {
  if (!ras) return;
  const int ox0 = ras->window_left, oy0 = ras->window_bottom;
  const int ox1 = ras->window_right, oy1 = ras->window_top;
  if (x0 == ox0 && y0 == oy0 && x1 == ox1 && oy1 >= y1) return;
  // When not exact the window only grows, to the union of old and asked; a window already inside
  // the old one changes nothing.
  if (!exact) {
    if (x0 >= ox0 && y0 >= oy0 && x1 <= ox1 && y1 <= oy1) return;
    x0 = std::min(x0, ox0), y0 = std::min(y0, oy0);
    x1 = std::max(x1, ox1), y1 = std::max(y1, oy1);
  }
  RAS_raster *grown = ras_detail::blank_like(ras, x0, y0, x1, y1);
  if (!grown) return;
  // Only the part where the new and old windows overlap is copied; the rest keeps what blank_like
  // made.
  subimg(grown, ras, x0, y0, x1, y1);
  ras_detail::adopt(ras, grown);
}

void subimg_copy8(uint8_t *dst_plane, const uint8_t *src_plane, const RAS_raster *dst,
                  const RAS_raster *src, int x0, int y0, int x1, int y1) {
  copy_rows(dst_plane, src_plane, dst, src, x0, y0, x1, y1);
}

void subimg_copy16(uint16_t *dst_plane, const uint16_t *src_plane, const RAS_raster *dst,
                   const RAS_raster *src, int x0, int y0, int x1, int y1) {
  copy_rows(dst_plane, src_plane, dst, src, x0, y0, x1, y1);
}

void subimg(RAS_raster *dst, const RAS_raster *src, int x0, int y0, int x1, int y1) {
  // Copying a raster onto itself is skipped.
  if (!dst || !src || dst == src) return;
  // The box is clipped to the requested box and both windows together, so only samples both
  // rasters hold are copied.
  x0 = std::max({x0, int(dst->window_left), int(src->window_left)});
  y0 = std::max({y0, int(dst->window_bottom), int(src->window_bottom)});
  x1 = std::min({x1, int(dst->window_right), int(src->window_right)});
  y1 = std::min({y1, int(dst->window_top), int(src->window_top)});
  if (x0 > x1 || y0 > y1) return;
  // Samples of different sizes are reported and nothing is copied.
  if (dst->bytes_per_sample != src->bytes_per_sample) {
    fprintf(stderr, "subimg Error, bpp for src = %d, dst = %d\n", src->bytes_per_sample,
            dst->bytes_per_sample);
    return;
  }
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    // A channel is copied only when both rasters have it.
    if (!plane(dst, c) || !plane(src, c)) continue;
    if (wide(dst))
      subimg_copy16(dst->plane16[c], src->plane16[c], dst, src, x0, y0, x1, y1);
    else
      subimg_copy8(dst->plane8[c], src->plane8[c], dst, src, x0, y0, x1, y1);
  }
}
