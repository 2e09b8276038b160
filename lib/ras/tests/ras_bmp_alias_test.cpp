/*
 * Checks the BMP and Alias readers against files built byte by byte with the shared test helpers,
 * against fixtures written by other programs, and against malformed files. Each test writes a file
 * into the Scratch directory and reads it back, either whole through RAS_read_bmp, RAS_read or
 * ras_read_alias, or as a region through the subviewport readers. It then compares the samples,
 * listed bottom row first, with values traced from the bytes. Refused files are checked by the
 * exact line the reader prints on standard error, with %s replaced by the file's path.
 */
#include <string>
#include <vector>

#include "ras_formats_test_util.h"

namespace {

using namespace ras_test;

class Bmp : public Scratch {};

TEST_F(Bmp, DepthsAndRowPadding) {
  std::vector<uint32_t> palette;
  // Entry i gives red i, green i + 100 and blue i + 200, so a sample's red value is its palette
  // index.
  for (uint32_t i = 0; i < 16; i++) palette.push_back(i << 16 | (i + 100) << 8 | (i + 200));
  // 4 bits, width 5: three bytes and one of padding per row; two rows.
  Bytes four = {0x01, 0x23, 0x40, 0xEE, 0x56, 0x78, 0x90, 0xEE};
  Raster r(RAS_read_bmp(write("4.bmp", bmp_file(4, 5, 2, four, palette)).c_str()));
  ASSERT_TRUE(r);
  expect_window(r.get(), 0, 0, 4, 1);
  // The first file row is the bottom row (y 0), so the samples start with nibbles 0 to 4 of bytes
  // 01 23 40; the EE padding byte never shows.
  EXPECT_EQ(samples(r.get(), RAS_CHAN_R), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(samples(r.get(), RAS_CHAN_B), (std::vector<int>{200, 201, 202, 203, 204, 205, 206, 207, 208, 209}));
  // A region from column 1 starts at the low nibble of the first byte.
  Raster part(RAS_read_bmp_subviewport(path("4.bmp").c_str(), 1, 0, 3, 1));
  // Columns 1 to 3 of both rows: 1, 2, 3 from the first file row and 6, 7, 8 from the second.
  EXPECT_EQ(samples(part.get(), RAS_CHAN_R), (std::vector<int>{1, 2, 3, 6, 7, 8}));
  // 24 bits, width 1: three bytes and one of padding.
  Raster one(RAS_read_bmp(write("24.bmp", bmp_file(24, 1, 2, {1, 2, 3, 0, 4, 5, 6, 0})).c_str()));
  ASSERT_TRUE(one);
  // Pixels are stored blue, green, red, so bytes 1 2 3 give red 3 and blue 1.
  EXPECT_EQ(samples(one.get(), RAS_CHAN_R), (std::vector<int>{3, 6}));
  EXPECT_EQ(samples(one.get(), RAS_CHAN_B), (std::vector<int>{1, 4}));
  // 1 bit, high bit first.
  Raster bits(RAS_read_bmp(write("1.bmp", bmp_file(1, 10, 1, {0xA0, 0x40, 0, 0}, {0x000000, 0xFFFFFF})).c_str()));
  ASSERT_TRUE(bits);
  // Bytes 0xA0 0x40 give bits 1010000001 for the ten pixels; index 1 is white, so green is 255 at
  // x 0, 2 and 9.
  EXPECT_EQ(samples(bits.get(), RAS_CHAN_G), (std::vector<int>{255, 0, 255, 0, 0, 0, 0, 0, 0, 255}));
}

TEST_F(Bmp, HeaderFieldsOtherProgramsGetWrong) {
  Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0};
  // A negative height stores the top row first.
  Raster down(RAS_read_bmp(write("d.bmp", bmp_file(24, 1, -2, rows)).c_str()));
  ASSERT_TRUE(down);
  // The file holds {1,2,3} then {4,5,6}; with the top row stored first, the bottom row has red 6.
  EXPECT_EQ(samples(down.get(), RAS_CHAN_R), (std::vector<int>{6, 3}));
  // Row 1 is the top row, which this file stores first.
  Raster part(RAS_read_bmp_subviewport(path("d.bmp").c_str(), 0, 1, 0, 1));
  EXPECT_EQ(samples(part.get(), RAS_CHAN_R), (std::vector<int>{3}));
  // The image size field is not what sizes the data.
  for (uint32_t size : {0u, 3u, 1000000u}) {
    Raster r(RAS_read_bmp(write("s.bmp", bmp_file(24, 1, 2, rows, {}, size)).c_str()));
    ASSERT_TRUE(r) << size;
    EXPECT_EQ(samples(r.get(), RAS_CHAN_R), (std::vector<int>{3, 6})) << size;
  }
  // Palette counts beyond 256 are clamped; indices past the file's entries are black.
  Raster p(RAS_read_bmp(write("p.bmp", bmp_file(8, 2, 1, {1, 200, 0, 0}, {0, 0x0A0B0C}, 0, 100000)).c_str()));
  ASSERT_TRUE(p);
  // Index 1 is the second stored entry, 0x0A0B0C, so red 10; index 200 lies past the two stored
  // entries.
  EXPECT_EQ(samples(p.get(), RAS_CHAN_R), (std::vector<int>{10, 0}));
}

TEST_F(Bmp, RefusedFiles) {
  Bytes row = {1, 2, 3, 0};
  Bytes v5 = bmp_file(24, 1, 1, row);
  // Offset 14 holds the information header's size; a size of 124 is refused.
  put_le32(v5, 14, 124);
  Bytes rle = bmp_file(8, 1, 1, row);
  // A 1 at offset 30 marks the file as compressed.
  put_le32(rle, 30, 1);
  // In the short-rows case, a 4 x 4 24-bit image needs 48 data bytes after 54 of headers, 102 in
  // all; only 47 are given, 101 in all.
  struct Case {
    const char *what;
    Bytes bytes;
    std::string message;  // %s is the path
  } cases[] = {
      {"no BM", {'B', 'A', 0, 0}, "Impossible...bad BMP file\n"},
      {"124-byte information header", v5, "Bad info in BMP file, returning 0(124)\n"},
      {"compressed", rle, "ERROR: cannot read compressed BMP files\n"},
      {"16 bits", bmp_file(16, 2, 1, row), "RAS_read_bmp ERROR: %s has 16 bits per pixel; only 1, 4, 8 and 24 are read\n"},
      {"32 bits", bmp_file(32, 1, 1, row), "RAS_read_bmp ERROR: %s has 32 bits per pixel; only 1, 4, 8 and 24 are read\n"},
      {"rows past the end", bmp_file(24, 4, 4, Bytes(47, 0)), "RAS_read_bmp ERROR: %s has 101 bytes, too short for its 102\n"},
      {"width 40000", bmp_file(8, 40000, 1, {}), "RAS_read_bmp ERROR: %s is 40000 x 1 pixels, outside 1 to 32767\n"},
      {"height 0", bmp_file(8, 1, 0, {}), "RAS_read_bmp ERROR: %s is 1 x 0 pixels, outside 1 to 32767\n"},
  };
  for (const Case &c : cases) {
    std::string p = write("bad.bmp", c.bytes), want = c.message;
    size_t at = want.find("%s");
    if (at != std::string::npos) want.replace(at, 2, p);
    // The whole-file reader and the region reader must refuse each case with the same line.
    for (bool region : {false, true})
      EXPECT_EQ(stderr_of([&] {
                  Raster r(region ? RAS_read_bmp_subviewport(p.c_str(), 0, 0, 0, 0) : RAS_read_bmp(p.c_str()));
                  EXPECT_FALSE(r);
                }),
                want)
          << c.what;
  }
}

TEST_F(Bmp, FilesOfOtherPrograms) {
  for (const char *name : {"bmp24_pil.bmp", "bmp8_pil.bmp", "bmp1_pil.bmp", "bmp4_im.bmp"}) {
    std::string p = fixture(name), n = name;
    Raster r(RAS_read(p.c_str()));
    ASSERT_TRUE(r) << name;
    expect_window(r.get(), 0, 0, kFixtureW - 1, kFixtureH - 1);
    for (int c = 0; c < 3; c++) {
      std::vector<int> want;
      for (int row = 0; row < kFixtureH; row++)
        for (int x = 0; x < kFixtureW; x++) {
          // Samples list the bottom row first, so y counts from the top; i drives the 4-bit
          // fixture's colours.
          int y = kFixtureH - 1 - row, i = (x + 2 * y) % 16;
          if (n == "bmp24_pil.bmp") want.push_back(pattern_value(x, y, c, false));
          if (n == "bmp8_pil.bmp") want.push_back(pattern_value(x, y, 0, false));
          if (n == "bmp1_pil.bmp") want.push_back((x + y) % 3 == 0 ? 255 : 0);
          // In the 4-bit fixture red is 16i, green 255 - 16i and blue 7i; the 8-bit one is grey,
          // and the 1-bit one is white where (x + y) % 3 is 0.
          if (n == "bmp4_im.bmp") want.push_back(c == 0 ? 16 * i : c == 1 ? 255 - 16 * i : 7 * i);
        }
      EXPECT_EQ(samples(r.get(), c), want) << name << " channel " << c;
    }
    Raster part(RAS_read_subviewport(p.c_str(), 3, 2, 20, 30));
    // The region asks for rows up to 30 and must stop at the image's top row.
    expect_region_of(r.get(), part.get(), 3, 2, 20, kFixtureH - 1);
  }
}

class Alias : public Scratch {};

TEST_F(Alias, RunsFillRowsTopFirst) {
  // Records are red, green, blue and a run count. The run of 2 fills the top row with red 10, the
  // zero-count record adds nothing, and the two runs of 1 fill the bottom row.
  std::string p = write("a.als", alias_file(2, 2, 5, 9, {10, 20, 30, 2, 40, 50, 60, 1, 1, 2, 3, 0, 70, 80, 90, 1}));
  Raster r(RAS_read(p.c_str()));
  ASSERT_TRUE(r);
  // The y given to alias_file, 9, is the top row, so two rows span 8 to 9; x starts at 5.
  expect_window(r.get(), 5, 8, 6, 9);
  EXPECT_EQ(samples(r.get(), RAS_CHAN_R), (std::vector<int>{40, 70, 10, 10}));
  EXPECT_EQ(samples(r.get(), RAS_CHAN_B), (std::vector<int>{60, 90, 30, 30}));
  EXPECT_EQ(r->num_matte, 0);
  EXPECT_EQ(std::string(r->name), p);
}

TEST_F(Alias, RefusedFiles) {
  Bytes ok = {1, 1, 1, 2, 2, 2, 2, 2};
  // Records fill rows from the top. {1,1,1,2} fills row 0, and the three bytes left cannot finish
  // row 1; twelve zero bytes make three empty runs. A top of -32766 with four rows reaches down to
  // -32769.
  struct Case {
    const char *what;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"a row past its width", alias_file(2, 2, 0, 0, {1, 1, 1, 3, 0, 0, 0, 0}), "ras_read_alias ERROR: scanline overflow\n"},
      {"records end inside a row", alias_file(2, 2, 0, 0, {1, 1, 1, 2, 7, 7, 7}), "ras_read_alias ERROR: %s ends inside row 1\n"},
      {"zero counts to the end", alias_file(2, 2, 0, 0, Bytes(12, 0)), "ras_read_alias ERROR: %s ends inside row 0\n"},
      {"width 0", alias_file(0, 2, 0, 0, ok), "ras_read_alias ERROR: illegal size 0x2\n"},
      {"height 6145", alias_file(1, 6145, 0, 0, ok), "ras_read_alias ERROR: illegal size 1x6145\n"},
      {"too large for its size", alias_file(1, 1, 0, 0, Bytes(40, 1)), "ras_read_alias ERROR: size of file indicates bad alias file\n"},
      {"window below -32768", alias_file(2, 4, 0, -32766, ok), "ras_read_alias ERROR: the window of %s, 0 -32769 1 -32766, leaves the 16-bit range\n"},
  };
  for (const Case &c : cases) {
    std::string p = write("bad.als", c.bytes), want = c.message;
    size_t at = want.find("%s");
    if (at != std::string::npos) want.replace(at, 2, p);
    EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(Raster(RAS_read(p.c_str()))); }), want) << c.what;
  }
  std::string none = path("none.als");
  // A missing file goes straight to ras_read_alias, which names the path it could not open.
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(Raster(ras_read_alias(none.c_str()))); }),
            "ras_read_alias ERROR: cannot open alias file " + none + "\n");
}

}  // namespace
