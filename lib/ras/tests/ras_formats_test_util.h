// Helpers for the tests of the Cineon, TIFF, JPEG, Targa, BMP and Alias files: the committed
// files other programs wrote, the pattern they hold (see data/make_fixtures.py), and builders
// of such files byte by byte.
#ifndef RAS_TESTS_RAS_FORMATS_TEST_UTIL_H
#define RAS_TESTS_RAS_FORMATS_TEST_UTIL_H

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

#include "ras_test_util.h"

namespace ras_test {

using testkit::stderr_of;

constexpr int kFixtureW = 37, kFixtureH = 23;

// RAS_TEST_DATA is the fixtures' folder in the source tree (lib/ras/CMakeLists.txt).
inline std::string fixture(const std::string &name) { return std::string(RAS_TEST_DATA) + "/" + name; }

// Sample (x, y, c) of the fixtures' pattern, y counted from the top row.
inline int pattern_value(int x, int y, int c, bool wide) {
  int v = (37 * x + 101 * y + 60 * c) % 256;
  return wide ? v * 97 % 65536 : v;
}

// The pattern as a raster plane of a w x h image (bottom row first), window at the origin.
inline std::vector<int> pattern_plane(int c, bool wide, int w = kFixtureW, int h = kFixtureH) {
  std::vector<int> v;
  for (int row = 0; row < h; row++)
    for (int x = 0; x < w; x++) v.push_back(pattern_value(x, h - 1 - row, c, wide));
  return v;
}

// The samples of one plane inside x0..x1, y0..y1 (window coordinates), bottom row first.
inline std::vector<int> crop(const RAS_raster *r, int chan, int x0, int y0, int x1, int y1) {
  std::vector<int> all = samples(r, chan), out;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      out.push_back(all[size_t(y - r->window_bottom) * r->width + size_t(x - r->window_left)]);
  return out;
}

// A region read gives exactly the same samples as the whole read inside the region.
inline void expect_region_of(const RAS_raster *whole, const RAS_raster *part, int x0, int y0,
                             int x1, int y1) {
  ASSERT_TRUE(whole && part);
  expect_window(part, x0, y0, x1, y1);
  EXPECT_EQ(part->num_chan, whole->num_chan);
  EXPECT_EQ(part->num_matte, whole->num_matte);
  for (int c = 0; c < RAS_NUM_CHAN; c++)
    EXPECT_EQ(samples(part, c), samples(whole, c).empty() ? std::vector<int>() : crop(whole, c, x0, y0, x1, y1))
        << "channel " << c;
}

inline void put_le16(Bytes &b, size_t at, unsigned v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

inline void put_le32(Bytes &b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int k = 0; k < 4; k++) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}

inline uint32_t load32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A BMP file: headers, a palette of `colours` entries (blue, green, red, 0) and the rows.
inline Bytes bmp_file(int bits, int w, int h, const Bytes &rows, const std::vector<uint32_t> &palette = {},
                      uint32_t image_size = 0, uint32_t colours = 0) {
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  put_le32(b, 10, uint32_t(54 + 4 * palette.size()));
  put_le32(b, 14, 40);
  put_le32(b, 18, uint32_t(w));
  put_le32(b, 22, uint32_t(h));
  put_le16(b, 26, 1);
  put_le16(b, 28, unsigned(bits));
  put_le32(b, 34, image_size);
  put_le32(b, 46, colours);
  for (uint32_t c : palette) put_le32(b, b.size(), c);
  append(b, rows);
  put_le32(b, 2, uint32_t(b.size()));
  return b;
}

// An Alias file: the five header values and then the run records.
inline Bytes alias_file(int w, int h, int xoff, int yoff, const Bytes &records) {
  Bytes b;
  for (int v : {w, h, xoff, yoff, 24}) put_le16(b, b.size(), unsigned(v));
  append(b, records);
  return b;
}

// A Cineon file: header fields as the reader uses them, then the data words big-endian.
inline Bytes cineon_file(int channels, int pixels, int lines, const std::vector<uint32_t> &words,
                         int orientation = 1, int packing = 5, int32_t x_off = 0, int32_t y_off = 0,
                         int bits = 10) {
  Bytes b(2048, 0);
  put32(b, 0, 0x802A5FD7u);
  put32(b, 4, 2048);
  b[192] = uint8_t(orientation);
  b[193] = uint8_t(channels);
  b[196 + 2] = uint8_t(bits);
  put32(b, 196 + 4, uint32_t(pixels));
  put32(b, 196 + 8, uint32_t(lines));
  b[681] = uint8_t(packing);
  put32(b, 712, uint32_t(x_off));
  put32(b, 716, uint32_t(y_off));
  for (uint32_t w : words) put32(b, b.size(), w);
  return b;
}

// A Targa file: the 18-byte header, then the pixel bytes as given.
inline Bytes targa_file(int type, int depth, int w, int h, const Bytes &data, int x0 = 0, int y0 = 0,
                        int descriptor = 0) {
  Bytes b(18, 0);
  b[2] = uint8_t(type);
  put_le16(b, 8, unsigned(x0));
  put_le16(b, 10, unsigned(y0));
  put_le16(b, 12, unsigned(w));
  put_le16(b, 14, unsigned(h));
  b[16] = uint8_t(depth);
  b[17] = uint8_t(descriptor);
  append(b, data);
  return b;
}

// The strips of an image as libtiff codes them, for TIFF files laid out byte by byte.
struct TiffStrips {
  uint16_t compression, spp;
  std::vector<Bytes> strips;
};

// The 8-bit colour planes of r (or its matte alone, as grey) coded by libtiff, top row first,
// with the compression and rows per strip given; libtiff writes its file at `scratch`.
inline TiffStrips tiff_strips(const RAS_raster *r, uint16_t compression, uint32_t rows_per_strip,
                              const std::string &scratch) {
  bool grey = !r->plane8[RAS_CHAN_R];
  TiffStrips s{compression, uint16_t(grey ? 1 : 3), {}};
  TIFF *t = TIFFOpen(scratch.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(r->width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(r->height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  std::vector<uint8_t> row(size_t(r->width) * s.spp);
  for (int k = 0; k < r->height; k++) {
    size_t at = size_t(r->height - 1 - k) * r->width;
    for (int x = 0; x < r->width; x++)
      for (int c = 0; c < s.spp; c++)
        row[size_t(x) * s.spp + c] = r->plane8[grey ? RAS_CHAN_MATTE : c][at + x];
    TIFFWriteScanline(t, row.data(), uint32_t(k), 0);
  }
  TIFFClose(t);
  t = TIFFOpen(scratch.c_str(), "r");
  for (uint32_t k = 0; k < TIFFNumberOfStrips(t); k++) {
    Bytes b(size_t(TIFFGetStrileByteCount(t, k)));
    TIFFReadRawStrip(t, k, b.data(), tmsize_t(b.size()));
    s.strips.push_back(b);
  }
  TIFFClose(t);
  return s;
}

// A little-endian 8-bit TIFF file of the strips with its directory first, right after the
// header, as many programs write it (ours writes it last), so that a cut file keeps its
// directory. Width, height and rows per strip are as given, whatever the strips hold.
inline Bytes tiff_file(const TiffStrips &s, uint32_t width, uint32_t height,
                       uint32_t rows_per_strip) {
  const uint32_t n = uint32_t(s.strips.size()), entries = 10;
  const uint32_t extra = 8 + 2 + 12 * entries + 4;  // after the directory
  const uint32_t bits_at = extra, offsets_at = bits_at + 2 * s.spp, counts_at = offsets_at + 4 * n;
  uint32_t data = counts_at + 4 * n;
  Bytes b = {'I', 'I', 42, 0};
  put_le32(b, 4, 8);
  put_le16(b, 8, entries);
  size_t e = 10;
  auto entry = [&](unsigned tag, unsigned type, uint32_t count, uint32_t value) {
    put_le16(b, e, tag);
    put_le16(b, e + 2, type);
    put_le32(b, e + 4, count);
    if (type == 3 && count == 1)
      put_le16(b, e + 8, value);
    else
      put_le32(b, e + 8, value);
    e += 12;
  };
  entry(256, 4, 1, width);
  entry(257, 4, 1, height);
  entry(258, 3, s.spp, s.spp == 1 ? 8 : bits_at);
  entry(259, 3, 1, s.compression);
  entry(262, 3, 1, s.spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  entry(273, 4, n, n == 1 ? data : offsets_at);
  entry(277, 3, 1, s.spp);
  entry(278, 4, 1, rows_per_strip);
  entry(279, 4, n, n == 1 ? uint32_t(s.strips[0].size()) : counts_at);
  entry(284, 3, 1, PLANARCONFIG_CONTIG);
  put_le32(b, e, 0);  // no next directory
  for (int c = 0; c < s.spp; c++) put_le16(b, bits_at + 2 * size_t(c), 8);
  for (uint32_t k = 0; k < n; k++) {
    put_le32(b, offsets_at + 4 * k, data);
    put_le32(b, counts_at + 4 * k, uint32_t(s.strips[k].size()));
    data += uint32_t(s.strips[k].size());
  }
  b.resize(counts_at + 4 * n);
  for (const Bytes &strip : s.strips) append(b, strip);
  return b;
}

// A 16 x 16 grey progressive JPEG file of 1 + 63 * (bits + 1) scans, written by libjpeg from
// a scan script: the DC coefficients in one scan, then each AC coefficient on its own, its top
// bits first and then one refinement scan per lower bit.
inline Bytes jpeg_with_scans(int bits) {
  std::vector<jpeg_scan_info> script = {{1, {0}, 0, 0, 0, 0}};
  for (int k = 1; k < 64; k++) {
    script.push_back({1, {0}, k, k, 0, bits});
    for (int a = bits; a > 0; a--) script.push_back({1, {0}, k, k, a, a - 1});
  }
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = c.image_height = 16;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  c.scan_info = script.data();
  c.num_scans = int(script.size());
  jpeg_start_compress(&c, TRUE);
  JSAMPLE row[16];
  for (int y = 0; y < 16; y++) {
    for (int x = 0; x < 16; x++) row[x] = JSAMPLE(x * 13 + y * 7);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes b(mem, mem + size);
  free(mem);
  return b;
}

}  // namespace ras_test

#endif
