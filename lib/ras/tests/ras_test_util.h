// Helpers shared by the raster tests: owned rasters, plane access, scratch files, and builders
// of small image files byte by byte.
#ifndef RAS_TESTS_RAS_TEST_UTIL_H
#define RAS_TESTS_RAS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ras.h"
#include "ras_format.h"
#include "ras_internal.h"
#include "ras_sgi.h"
#include "testkit.h"

namespace ras_test {

struct Free {
  void operator()(RAS_raster *r) const { RAS_free(r); }
};
using Raster = std::unique_ptr<RAS_raster, Free>;
using Bytes = testkit::Bytes;

// Samples of one plane, bottom row first; empty when the plane is absent.
inline std::vector<int> samples(const RAS_raster *r, int chan) {
  std::vector<int> v;
  for (int i = 0; i < r->chan_size; i++) {
    if (r->bytes_per_sample == 2 && RAS_chan16(r, chan))
      v.push_back(RAS_chan16(r, chan)[i]);
    else if (r->bytes_per_sample != 2 && RAS_chan8(r, chan))
      v.push_back(RAS_chan8(r, chan)[i]);
  }
  return v;
}

inline void set_samples(RAS_raster *r, int chan, const std::vector<int> &v) {
  for (size_t i = 0; i < v.size(); i++) {
    if (r->bytes_per_sample == 2)
      RAS_chan16(r, chan)[i] = uint16_t(v[i]);
    else
      RAS_chan8(r, chan)[i] = uint8_t(v[i]);
  }
}

inline std::vector<int> ramp(int n, int from = 1, int step = 1) {
  std::vector<int> v;
  for (int i = 0; i < n; i++) v.push_back(from + i * step);
  return v;
}

// The window, the active window equal to it, and the sizes that follow from it.
inline void expect_window(const RAS_raster *r, int x0, int y0, int x1, int y1) {
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window_left, x0);
  EXPECT_EQ(r->window_bottom, y0);
  EXPECT_EQ(r->window_right, x1);
  EXPECT_EQ(r->window_top, y1);
  EXPECT_EQ(r->active_window_left, x0);
  EXPECT_EQ(r->active_window_bottom, y0);
  EXPECT_EQ(r->active_window_right, x1);
  EXPECT_EQ(r->active_window_top, y1);
  EXPECT_EQ(r->width, x1 - x0 + 1);
  EXPECT_EQ(r->height, y1 - y0 + 1);
  EXPECT_EQ(r->chan_size, (x1 - x0 + 1) * (y1 - y0 + 1));
}

// Every plane and the window of two rasters agree.
inline void expect_same_image(const RAS_raster *a, const RAS_raster *b) {
  ASSERT_TRUE(a && b);
  expect_window(b, a->window_left, a->window_bottom, a->window_right, a->window_top);
  EXPECT_EQ(a->bytes_per_sample, b->bytes_per_sample);
  EXPECT_EQ(a->num_chan, b->num_chan);
  EXPECT_EQ(a->num_matte, b->num_matte);
  for (int c = 0; c < RAS_NUM_CHAN; c++) EXPECT_EQ(samples(a, c), samples(b, c)) << "channel " << c;
}

// A raster with distinct, varied samples in every plane it has.
inline Raster pattern(bool wide, int x0, int y0, int x1, int y1, int colour, int matte) {
  Raster r(wide ? RAS_create16(x0, y0, x1, y1, colour, matte)
                : RAS_create(x0, y0, x1, y1, colour, matte));
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    for (int i = 0; i < r->chan_size; i++) {
      // Runs of equal samples and literal stretches both appear.
      int v = (i / 5) % 3 == 0 ? 40 * c + 7 : (i * 37 + c * 11) % 251;
      if (wide && RAS_chan16(r.get(), c)) RAS_chan16(r.get(), c)[i] = uint16_t(v * 257 + i % 13);
      if (!wide && RAS_chan8(r.get(), c)) RAS_chan8(r.get(), c)[i] = uint8_t(v);
    }
  }
  return r;
}

// A scratch directory removed with its files at the end of each test.
class Scratch : public testing::Test {
 protected:
  std::string path(const std::string &name) const { return scratch_.path(name); }
  std::string write(const std::string &name, const Bytes &bytes) const {
    return scratch_.write(name, bytes);
  }
  static Bytes read(const std::string &p) { return testkit::read_bytes(p); }
  const std::string &dir() const { return scratch_.dir(); }

 private:
  testkit::ScratchDir scratch_;
};

inline void put16(Bytes &b, size_t at, unsigned v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

inline void put32(Bytes &b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int k = 0; k < 4; k++) b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

inline unsigned load16(const Bytes &b, size_t at) { return unsigned(b[at] << 8 | b[at + 1]); }

inline void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// The 512-byte header of an SGI file.
inline Bytes sgi_header_bytes(int storage, int bpc, int xsize, int ysize, int zsize,
                              uint32_t origin = 0) {
  Bytes b(512, 0);
  put16(b, 0, 474);
  b[2] = uint8_t(storage);
  b[3] = uint8_t(bpc);
  put16(b, 4, 3);
  put16(b, 6, unsigned(xsize));
  put16(b, 8, unsigned(ysize));
  put16(b, 10, unsigned(zsize));
  put32(b, 16, 255);
  put32(b, 20, origin);
  return b;
}

// A run-length SGI file whose row (y, z) holds codes[z * ysize + y], laid out in order.
inline Bytes sgi_rle_file(int bpc, int xsize, int ysize, int zsize, const std::vector<Bytes> &codes,
                          uint32_t origin = 0) {
  Bytes b = sgi_header_bytes(1, bpc, xsize, ysize, zsize, origin);
  size_t n = size_t(ysize) * size_t(zsize);
  b.resize(512 + 8 * n);
  for (size_t k = 0; k < n; k++) {
    put32(b, 512 + 4 * k, uint32_t(b.size()));
    put32(b, 512 + 4 * (n + k), uint32_t(codes[k].size()));
    append(b, codes[k]);
  }
  return b;
}

// An RLA header in host order: window, active window equal to it, channel counts.
inline RAS_raster rla_header(int x0, int y0, int x1, int y1, int num_chan, int num_matte) {
  RAS_raster h;
  memset(&h, 0, sizeof h);
  h.window_left = h.active_window_left = int16_t(x0);
  h.window_bottom = h.active_window_bottom = int16_t(y0);
  h.window_right = h.active_window_right = int16_t(x1);
  h.window_top = h.active_window_top = int16_t(y1);
  h.num_chan = int16_t(num_chan);
  h.num_matte = int16_t(num_matte);
  return h;
}

// An RLA file: header, the row offset table, then one scanline record per row, each holding
// blocks[row][k] for the k-th channel block, the rows stored top row first.
inline Bytes rla_file(const RAS_raster &h, const std::vector<std::vector<Bytes>> &blocks) {
  Bytes b(RAS_HEADER_SIZE);
  memcpy(b.data(), &h, RAS_HEADER_SIZE);
  size_t rows = blocks.size();
  b.resize(RAS_HEADER_SIZE + 4 * rows);
  for (size_t r = rows; r-- > 0;) {
    int32_t at = int32_t(b.size());
    memcpy(&b[RAS_HEADER_SIZE + 4 * r], &at, 4);
    for (const Bytes &block : blocks[r]) {
      int16_t n = int16_t(block.size());
      b.insert(b.end(), reinterpret_cast<uint8_t *>(&n), reinterpret_cast<uint8_t *>(&n) + 2);
      append(b, block);
    }
  }
  return b;
}

// A literal RLA block holding the given samples.
inline Bytes rla_literal(const std::vector<int> &v) {
  Bytes b{uint8_t(-int(v.size()))};
  for (int s : v) b.push_back(uint8_t(s));
  return b;
}

}  // namespace ras_test

#endif
