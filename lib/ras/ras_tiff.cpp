// TIFF images through libtiff: 8- and 16-bit, one, three or four samples per pixel, strips or
// tiles, rows stored top first or bottom first; whole or by region (decoding only the strips
// or tiles the region needs). Written LZW-coded, one row per strip, top row first.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ras_internal.h"
#include "ras_unpack.h"

namespace {

// Strips larger than this are decoded row by row, so that a file whose header promises an
// enormous strip costs only one row of memory; tiles larger than the cap are refused.
constexpr int64_t kBigStrip = 64 << 20;
constexpr int64_t kBigTile = 256 << 20;

struct Info {
  uint32_t width = 0, height = 0, tile_width = 0, tile_length = 0;
  uint16_t bps = 0, photometric = 0, orientation = 1, spp = 0, planar = 0;
  bool tiled = false;
  int bytes = 1;  // per sample
  int64_t row_bytes = 0;  // of one file row
};

struct Closer {
  void operator()(TIFF *t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, Closer>;

struct Free {
  void operator()(void *p) const { free(p); }
};
using Buffer = std::unique_ptr<uint8_t, Free>;

const char *orientation_name(int o) {
  static const char *names[8] = {nullptr,
                                 "is 1, TOPLEFT in file\n",
                                 "is 2, TOPRIGHT in file\n",
                                 "is 3, BOTRIGHT in file\n",
                                 "is 4, BOTLEFT in file\n",
                                 "is 5, RIGHTTOP in file\n",
                                 "is 6, RIGHTBOT in file\n",
                                 "is 7, LEFTBOT in file\n"};
  return o >= 1 && o <= 7 ? names[o] : nullptr;
}

// Opens the file and checks every field the readers rely on; null after the message.
TIFF *open_checked(const char *path, Info *I) {
  TIFF *t = TIFFOpen(path, "r");
  if (!t) {
    fprintf(stderr, "RAS_read_tiff ERROR: can't open %s\n", path);
    return nullptr;
  }
  Tiff guard(t);
  I->tiled = TIFFIsTiled(t);
  if (I->tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &I->tile_width);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &I->tile_length);
  }
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &I->width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &I->height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &I->bps);
  if (I->bps != 8 && I->bps != 16) {
    fprintf(stderr, "RAS_read_tiff ERROR: only works for 8 or 16 bit TIFF files, not %d\n", I->bps);
    return nullptr;
  }
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &I->photometric);
  if (I->photometric != PHOTOMETRIC_MINISBLACK && I->photometric != PHOTOMETRIC_RGB) {
    fprintf(stderr, "RAS_read_tiff ERROR: only works for RGB or MINISBLACK TIFF files\n");
    return nullptr;
  }
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &I->orientation);
  if (I->orientation != ORIENTATION_TOPLEFT && I->orientation != ORIENTATION_BOTLEFT) {
    fprintf(stderr, "RAS_read_tiff ERROR: only works for TOPLEFT or BOTLEFT orientation\n");
    if (const char *name = orientation_name(I->orientation))
      fprintf(stderr, "%s", name);
    else
      fprintf(stderr, "is %d, UNKNOWN in file\n", I->orientation);
    printf("Assuming topleft\n");
    I->orientation = ORIENTATION_TOPLEFT;
  }
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &I->spp);
  if (I->spp != 1 && I->spp != 3 && I->spp != 4) {
    fprintf(stderr, "RAS_read_tiff ERROR: only works for 1, 3 or 4 channel images\n");
    return nullptr;
  }
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &I->planar);
  if (I->planar != PLANARCONFIG_CONTIG) {
    fprintf(stderr, "RAS_read_tiff ERROR: only works for CONTIG files\n");
    return nullptr;
  }
  if (I->width < 1 || I->width > 32767 || I->height < 1 || I->height > 32767) {
    fprintf(stderr, "RAS_read_tiff ERROR: %s is %u x %u pixels, outside 1 to 32767\n", path,
            I->width, I->height);
    return nullptr;
  }
  I->bytes = I->bps / 8;
  I->row_bytes = int64_t(I->width) * I->spp * I->bytes;
  if (I->tiled) {
    int64_t need = int64_t(I->tile_width) * I->tile_length * I->spp * I->bytes;
    if (I->tile_width < 1 || I->tile_length < 1 || need > kBigTile ||
        int64_t(TIFFTileSize(t)) < need) {
      fprintf(stderr, "RAS_read_tiff ERROR: %s has tiles of %u x %u pixels that cannot be read\n",
              path, I->tile_width, I->tile_length);
      return nullptr;
    }
  } else if (int64_t(TIFFStripSize(t)) < I->row_bytes) {
    fprintf(stderr, "RAS_read_tiff ERROR: %s has strips shorter than one row\n", path);
    return nullptr;
  }
  return guard.release();
}

RAS_raster *create(const Info &I, const char *path, int x0, int y0, int x1, int y1) {
  int colour = I.spp >= 3 ? 3 : 0, matte = I.spp % 3 == 1 ? 1 : 0;
  return ras_detail::try_create("RAS_read_tiff", path, x0, y0, x1, y1, colour, matte,
                                I.bytes == 2 ? RAS_SAMPLES_16 : RAS_SAMPLES_8);
}

// n pixels of interleaved samples into the planes from sample `at` on: red, green and blue,
// then the matte; a single sample is the matte.
void put(const Info &I, RAS_raster *r, size_t at, const uint8_t *bytes, int n) {
  static const int chans[4] = {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B, RAS_CHAN_MATTE};
  if (I.bytes == 1) {
    uint8_t *planes[4];
    for (int c = 0; c < 4; c++) planes[c] = r->plane8[I.spp == 1 ? RAS_CHAN_MATTE : chans[c]];
    if (I.spp == 1)
      memcpy(planes[0] + at, bytes, size_t(n));
    else
      for (int c = 0; c < I.spp; c++) planes[c] += at;
    if (I.spp != 1) ras_unpack8(bytes, size_t(n), I.spp, planes);
  } else {
    uint16_t *planes[4];
    for (int c = 0; c < 4; c++) planes[c] = r->plane16[I.spp == 1 ? RAS_CHAN_MATTE : chans[c]];
    if (I.spp == 1)
      memcpy(planes[0] + at, bytes, size_t(n) * 2);
    else
      for (int c = 0; c < I.spp; c++) planes[c] += at;
    if (I.spp != 1) ras_unpack16(reinterpret_cast<const uint16_t *>(bytes), size_t(n), I.spp, planes);
  }
}

// The region being read: file rows f0..f1 (top first) and columns x0..x1; file row f goes to
// raster row row_of(f), so rows stored top first arrive the right way up without a flip.
struct Region {
  int f0, f1, x0, x1;
  int first_row_y0;  // raster row of file row f0
  int step;  // +1 when file rows rise with raster rows, -1 when they fall
  int row_of(int f) const { return first_row_y0 + step * (f - f0); }
};

void read_strips(TIFF *t, const Info &I, const Region &g, RAS_raster *r) {
  int64_t strip_size = TIFFStripSize(t);
  int per_strip = int(std::min<int64_t>(strip_size / I.row_bytes, I.height));
  int pixel = I.spp * I.bytes, w = r->width;
  if (strip_size > kBigStrip) {
    Buffer row(static_cast<uint8_t *>(malloc(size_t(TIFFScanlineSize(t)))));
    for (int f = g.f0 - g.f0 % per_strip; f <= g.f1; f++) {
      // Compressed strips decode from their start, so the rows before the region are read too.
      if (TIFFReadScanline(t, row.get(), uint32_t(f), 0) < 0) return;
      if (f >= g.f0)
        put(I, r, size_t(g.row_of(f)) * w, row.get() + size_t(g.x0) * pixel, w);
    }
    return;
  }
  Buffer buf(static_cast<uint8_t *>(malloc(size_t(strip_size))));
  uint32_t strips = TIFFNumberOfStrips(t);
  for (uint32_t s = uint32_t(g.f0 / per_strip); s < strips; s++) {
    int first = int(s) * per_strip;
    if (first > g.f1) break;
    tmsize_t got = TIFFReadEncodedStrip(t, s, buf.get(), tmsize_t(-1));
    if (got < 0) return;  // libtiff has said why
    int rows = int(std::min<int64_t>(got / I.row_bytes, per_strip));
    for (int k = 0; k < rows; k++) {
      int f = first + k;
      if (f < g.f0 || f > g.f1) continue;
      put(I, r, size_t(g.row_of(f)) * w, buf.get() + k * I.row_bytes + int64_t(g.x0) * pixel, w);
    }
  }
}

void read_tiles(TIFF *t, const Info &I, const Region &g, RAS_raster *r) {
  int tw = int(I.tile_width), tl = int(I.tile_length), pixel = I.spp * I.bytes;
  Buffer buf(static_cast<uint8_t *>(malloc(size_t(TIFFTileSize(t)))));
  for (int ty = g.f0 - g.f0 % tl; ty <= g.f1; ty += tl) {
    for (int tx = g.x0 - g.x0 % tw; tx <= g.x1; tx += tw) {
      if (TIFFReadTile(t, buf.get(), uint32_t(tx), uint32_t(ty), 0, 0) < 0) return;
      int c0 = std::max(tx, g.x0), c1 = std::min(tx + tw - 1, g.x1);
      for (int f = std::max(ty, g.f0); f <= std::min(ty + tl - 1, g.f1); f++) {
        const uint8_t *src = buf.get() + (int64_t(f - ty) * tw + (c0 - tx)) * pixel;
        put(I, r, size_t(g.row_of(f)) * r->width + size_t(c0 - g.x0), src, c1 - c0 + 1);
      }
    }
  }
}

RAS_raster *read_tiff(const char *path, bool region, int x0, int y0, int x1, int y1) {
  Info I;
  Tiff t(open_checked(path, &I));
  if (!t) return nullptr;
  int W = int(I.width), H = int(I.height);
  if (!region) {
    x0 = 0, y0 = 0, x1 = W - 1, y1 = H - 1;
  } else if (!ras_clip_region(path, &x0, &y0, &x1, &y1, 0, 0, W - 1, H - 1)) {
    return nullptr;
  }
  RAS_raster *r = create(I, path, x0, y0, x1, y1);
  if (!r) return nullptr;
  Region g;
  g.x0 = x0;
  g.x1 = x1;
  if (I.orientation == ORIENTATION_TOPLEFT) {
    g.f0 = H - 1 - y1;
    g.f1 = H - 1 - y0;
    g.first_row_y0 = y1 - y0;
    g.step = -1;
  } else {
    g.f0 = y0;
    g.f1 = y1;
    g.first_row_y0 = 0;
    g.step = 1;
  }
  if (I.tiled)
    read_tiles(t.get(), I, g, r);
  else
    read_strips(t.get(), I, g, r);
  return r;
}

// One file row from the raster's row y: red, green, blue (zeros for an absent green or blue)
// then the matte.
template <typename T>
void interleave(const RAS_raster *r, int y, bool colour, bool matte, T *out) {
  int w = r->width, spp = (colour ? 3 : 0) + (matte ? 1 : 0), k = 0;
  size_t at = size_t(y) * w;
  auto plane = [&](int c) -> const T * {
    const void *p = sizeof(T) == 2 ? static_cast<const void *>(r->plane16[c])
                                   : static_cast<const void *>(r->plane8[c]);
    return p ? static_cast<const T *>(p) + at : nullptr;
  };
  const T *chans[4];
  if (colour) chans[k++] = plane(RAS_CHAN_R), chans[k++] = plane(RAS_CHAN_G), chans[k++] = plane(RAS_CHAN_B);
  if (matte) chans[k++] = plane(RAS_CHAN_MATTE);
  for (int c = 0; c < spp; c++)
    for (int x = 0; x < w; x++) out[x * spp + c] = chans[c] ? chans[c][x] : 0;
}

}  // namespace

RAS_raster *RAS_read_tiff(const char *path) { return read_tiff(path, false, 0, 0, 0, 0); }

RAS_raster *RAS_read_tiff_subviewport(const char *path, int x0, int y0, int x1, int y1) {
  return read_tiff(path, true, x0, y0, x1, y1);
}

int RAS_write_tiff(RAS_raster *ras, const char *path) {
  util::Replacement out;
  // libtiff goes back to the header to link the directory it writes last.
  if (!ras_detail::open_write(out, path, util::Replacement::Positioned)) return -1;
  // libtiff closes the descriptor it is given; the output keeps its own to put the file in
  // place afterwards.
  int fd = dup(out.fd());
  TIFF *t = fd < 0 ? nullptr : TIFFFdOpen(fd, path, "w");
  if (!t) {
    if (fd >= 0) close(fd);
    fprintf(stderr, "Can create file, but TIFFOpen failed on %s\n", path);
    return -1;
  }
  bool wide = ras->bytes_per_sample == RAS_SAMPLES_16;
  bool matte = ras->plane8[RAS_CHAN_MATTE] || ras->plane16[RAS_CHAN_MATTE];
  bool colour = ras->plane8[RAS_CHAN_R] || ras->plane16[RAS_CHAN_R] || !matte;
  int spp = (colour ? 3 : 0) + (matte ? 1 : 0), w = ras->width, h = ras->height;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  if (colour && matte) {
    // Without it readers (libtiff's own) warn that the fourth sample has no meaning.
    uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  }
  Buffer row(static_cast<uint8_t *>(malloc(size_t(w) * spp * (wide ? 2 : 1))));
  int err = 0;
  for (int s = 0; s < h && !err; s++) {
    int y = h - 1 - s;
    if (wide)
      interleave(ras, y, colour, matte, reinterpret_cast<uint16_t *>(row.get()));
    else
      interleave(ras, y, colour, matte, row.get());
    errno = 0;
    if (TIFFWriteScanline(t, row.get(), uint32_t(s), 0) < 0) {
      err = ras_detail::failure();
      fprintf(stderr, wide ? "Ras_write_tiff Error: in writing scanline\n"
                           : "RAS_write_tiff Error: in writing scanline\n");
    }
  }
  errno = 0;
  if (!err && TIFFFlush(t) != 1) err = ras_detail::failure();
  TIFFClose(t);
  return ras_detail::finish_write(out, err, path);
}
