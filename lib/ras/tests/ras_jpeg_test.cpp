/*
 * Tests of the JPEG reader and writer. A fixture decoded by the reader is compared with samples
 * stored alongside it, and a region read is compared with the whole image. Written files are
 * checked in three ways: their header is checked against libjpeg's own tables, their samples are
 * checked by reading them back, and failures must give one named line and no raster. The libjpeg
 * helpers below read only tables and headers, never image data.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "ras_formats_test_util.h"

namespace {

using namespace ras_test;

class Jpeg : public Scratch {};

TEST_F(Jpeg, DecodesLikeOtherPrograms) {
  std::string p = fixture("jpeg_rgb_pil.jpg");
  Raster r(RAS_read(p.c_str()));
  ASSERT_TRUE(r);
  expect_window(r.get(), 0, 0, kFixtureW - 1, kFixtureH - 1);
  EXPECT_EQ(r->num_matte, 0);
  Bytes rgb = read(fixture("jpeg_rgb_pil.rgb"));
  ASSERT_EQ(rgb.size(), size_t(kFixtureW) * kFixtureH * 3);
  for (int c = 0; c < 3; c++) {
    std::vector<int> want;
    for (int row = 0; row < kFixtureH; row++)
      for (int x = 0; x < kFixtureW; x++) want.push_back(rgb[(size_t(kFixtureH - 1 - row) * kFixtureW + x) * 3 + c]);
    EXPECT_EQ(samples(r.get(), c), want) << "channel " << c;
  }
  Raster part(RAS_read_subviewport(p.c_str(), 30, -4, 50, 7));
  // The region asked for is clipped to the image: the bottom of -4 is expected as 0, and the right
  // edge of 50 is expected at the image's last column.
  expect_region_of(r.get(), part.get(), 30, 0, kFixtureW - 1, 7);
}

// The first luminance quantisation values libjpeg uses at a quality, and those of a file.
std::vector<int> quant_for(int quality) {
  // A compressor is set up only to fill its default tables. No destination is set and nothing is
  // written.
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, FALSE);
  // Table 0 is the luminance table. It is copied out before jpeg_destroy_compress frees it.
  std::vector<int> q(c.quant_tbl_ptrs[0]->quantval, c.quant_tbl_ptrs[0]->quantval + 64);
  jpeg_destroy_compress(&c);
  return q;
}

struct Header {
  int components = 0;
  std::vector<int> quant;
};

Header header_of(const std::string &p) {
  Header h;
  FILE *f = fopen(p.c_str(), "rb");
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  h.components = d.num_components;
  // jpeg_read_header fills the tables from the file's own quantisation markers, so this is the
  // table the writer chose.
  h.quant.assign(d.quant_tbl_ptrs[0]->quantval, d.quant_tbl_ptrs[0]->quantval + 64);
  jpeg_destroy_decompress(&d);
  fclose(f);
  return h;
}

TEST_F(Jpeg, WrittenFiles) {
  struct Case {
    bool wide;
    int colour, matte, components;
  } cases[] = {{false, 3, 0, 3}, {true, 3, 1, 3}, {false, 0, 1, 1}, {true, 0, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.wide << c.colour << c.matte);
    // Smooth content, so that the round trip stays close.
    Raster r(c.wide ? RAS_create16(4, 5, 35, 28, c.colour, c.matte) : RAS_create(4, 5, 35, 28, c.colour, c.matte));
    for (int k = 0; k < 4; k++)
      for (int i = 0; i < r->chan_size; i++) {
        int v = 40 + (i % r->width) * 3 + (i / r->width) * 2 + 20 * k;
        // v * 256 + 77 keeps v in the high byte, so the 8-bit copy below lands near v.
        if (c.wide && RAS_chan16(r.get(), k)) RAS_chan16(r.get(), k)[i] = uint16_t(v * 256 + 77);
        if (!c.wide && RAS_chan8(r.get(), k)) RAS_chan8(r.get(), k)[i] = uint8_t(v);
      }
    std::string p = path("w.jpg");
    std::string err = stderr_of([&] { EXPECT_EQ(RAS_write(r.get(), p.c_str()), 0); });
    EXPECT_EQ(err, "");
    Header h = header_of(p);
    EXPECT_EQ(h.components, c.components);
    // Whatever the sample size or channel count, the writer is expected to use libjpeg's
    // quality-98 table.
    EXPECT_EQ(h.quant, quant_for(98));
    Raster back;
    err = stderr_of([&] { back.reset(RAS_read(p.c_str())); });
    EXPECT_EQ(err, c.components == 1 ? "Reading one component jpeg file as mono RGB image\n" : "");
    ASSERT_TRUE(back);
    expect_window(back.get(), 0, 0, 31, 23);
    Raster want(RAS_copy(r.get()));
    RAS_to_8bit(want.get());
    std::vector<int> first = samples(want.get(), c.colour ? RAS_CHAN_R : RAS_CHAN_MATTE);
    for (int k = 0; k < 3; k++) {
      // A matte-only raster comes back as three equal channels, so each of them is compared with
      // the matte.
      std::vector<int> got = samples(back.get(), k), expect = samples(want.get(), c.colour ? k : RAS_CHAN_MATTE);
      ASSERT_EQ(got.size(), expect.size());
      for (size_t i = 0; i < got.size(); i++) ASSERT_NEAR(got[i], expect[i], 3) << k << " at " << i;
    }
  }
}

TEST_F(Jpeg, DamagedFilesGiveOneLineAndNull) {
  Raster r = pattern(false, 0, 0, 63, 47, 3, 0);
  std::string p = path("ok.jpg");
  ASSERT_EQ(RAS_write_jpeg(r.get(), p.c_str(), 0.9f), 0);
  Bytes whole = read(p);
  Bytes cut(whole.begin(), whole.begin() + long(whole.size() / 2));
  Bytes garbage = whole;
  // Every byte from 700 on is replaced, which breaks the coded data that follows the headers.
  for (size_t i = 700; i < garbage.size(); i++) garbage[i] = uint8_t(i * 7);
  // An image start, a JFIF marker and an image end, with no frame header between them.
  Bytes no_frame = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9};
  for (const Bytes &b : {cut, garbage, no_frame}) {
    std::string q = write("bad.jpg", b);
    for (bool region : {false, true}) {
      bool got = true;
      std::string err = stderr_of([&] {
        Raster bad(region ? RAS_read_subviewport(q.c_str(), 0, 0, 9, 9) : RAS_read(q.c_str()));
        got = bool(bad);
      });
      EXPECT_FALSE(got);
      // libjpeg may warn once first; then the reader's line names the file.
      std::string last = err.substr(err.rfind('\n', err.size() - 2) + 1);
      EXPECT_EQ(last.rfind("RAS_read_jpeg ERROR: " + q + ": ", 0), 0u) << err;
    }
  }
}

// Each scan is a pass over the whole image: files of more than 500 are refused before they
// cost minutes; files of fewer read as usual.
TEST_F(Jpeg, ScansBeyondTheCapAreRefused) {
  struct Case {
    int bits, scans;
    bool read;
  } cases[] = {{3, 253, true}, {7, 505, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scans);
    std::string p = write("scans.jpg", jpeg_with_scans(c.bits));
    int damaged = -1;
    Raster r;
    std::string err = stderr_of([&] { r.reset(RAS_read_checked(p.c_str(), &damaged)); });
    // A refusal does not count as damage: damaged is 0 whether or not the file is read.
    EXPECT_EQ(damaged, 0);
    if (c.read) {
      ASSERT_TRUE(r);
      expect_window(r.get(), 0, 0, 15, 15);
      EXPECT_EQ(err, "Reading one component jpeg file as mono RGB image\n");
    } else {
      EXPECT_FALSE(r);
      EXPECT_EQ(err, "RAS_read_jpeg ERROR: " + p + ": more than 500 scans\n");
    }
  }
}

TEST_F(Jpeg, WriteThatCannotOpen) {
  Raster r = pattern(false, 0, 0, 3, 3, 3, 0);
  std::string p = path("missing/x.jpg");
  // The directory does not exist, so the open fails and its errno text ends the line.
  EXPECT_EQ(stderr_of([&] { EXPECT_NE(RAS_write(r.get(), p.c_str()), 0); }), "can't open " + p + ": No such file or directory\n");
}

}  // namespace
