// Helpers for the tests of the Cineon, TIFF, JPEG, Targa, BMP and Alias files: the committed
// files other programs wrote, the pattern they hold (see data/make_fixtures.py), and builders
// of such files byte by byte.
#ifndef RAS_TESTS_RAS_FORMATS_TEST_UTIL_H
#define RAS_TESTS_RAS_FORMATS_TEST_UTIL_H

#include <string>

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

}  // namespace ras_test

#endif
