/*
 * Checks the TIFF reader and writer in four ways. It reads fixture files whole and by region and
 * compares them with the test pattern planes. It reads back the tags of files the writer produced,
 * using libtiff directly. It builds files with libtiff's own writer to exercise a huge single
 * strip, a spoiled strip and formats the reader refuses. Expected error text is compared with what
 * the reader prints on stderr and stdout.
 */
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ras_formats_test_util.h"

namespace {

using namespace ras_test;

class Tiff : public Scratch {};

// One fixture file, with its samples per pixel and whether its samples are 16-bit.
struct Fixture {
  const char *name;
  int spp;
  bool wide;
};

// Samples per pixel of 1 mean grey, 3 mean RGB and 4 mean RGB with a matte sample.
const Fixture kFixtures[] = {
    {"tiff_rgb8_lzw.tif", 3, false},  {"tiff_rgba16.tif", 4, true},
    {"tiff_grey16.tif", 1, true},     {"tiff_grey8_pil.tif", 1, false},
    {"tiff_tiled8.tif", 3, false},    {"tiff_tiled16_rgba.tif", 4, true},
    {"tiff_botleft8.tif", 3, false},  {"tiff_packbits_rps5.tif", 3, false},
};

TEST_F(Tiff, FilesOfOtherProgramsWholeAndByRegion) {
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.name);
    std::string p = fixture(f.name);
    Raster r(RAS_read(p.c_str()));
    ASSERT_TRUE(r);
    expect_window(r.get(), 0, 0, kFixtureW - 1, kFixtureH - 1);
    EXPECT_EQ(r->bytes_per_sample, f.wide ? 2 : 1);
    // The colour count is 3 for RGB and RGBA and 0 for grey. The matte count is 1 when spp % 3 ==
    // 1, which holds for 4 (4 % 3 = 1) and for 1 (grey goes to the matte plane, as chan below
    // shows).
    EXPECT_EQ(r->num_chan, f.spp >= 3 ? 3 : 0);
    EXPECT_EQ(r->num_matte, f.spp % 3 == 1 ? 1 : 0);
    // Only this fixture stores its rows bottom first, so only its expected planes are built
    // differently.
    bool bottom_first = std::string(f.name) == "tiff_botleft8.tif";
    for (int c = 0; c < f.spp; c++) {
      std::vector<int> want = pattern_plane(c, f.wide);
      if (bottom_first) {  // written top row first, but its tag says the rows start at the bottom
        // The expected plane is rebuilt from pattern_value in the file's row order instead of
        // taken from pattern_plane.
        want.clear();
        for (int row = 0; row < kFixtureH; row++)
          for (int x = 0; x < kFixtureW; x++) want.push_back(pattern_value(x, row, c, f.wide));
      }
      // Grey files and the fourth sample of RGBA land in the matte plane; every other sample c
      // goes to channel c. For example, RGBA sample 3 goes to RAS_CHAN_MATTE.
      int chan = f.spp == 1 || c == 3 ? RAS_CHAN_MATTE : c;
      EXPECT_EQ(samples(r.get(), chan), want) << "sample " << c;
    }
    // Regions across tile and strip boundaries, clipped to the image.
    for (const MX_box_i &b : {MX_box_i{3, 2, 20, 30}, MX_box_i{-5, 15, 17, 22}, MX_box_i{16, 0, 16, 0}}) {
      // Each part must equal the whole read over the box clipped to the image. For {-5, 15, 17,
      // 22}, x0 clips to 0. {16, 0, 16, 0} is a single pixel.
      Raster part(RAS_read_subviewport(p.c_str(), b.x0, b.y0, b.x1, b.y1));
      expect_region_of(r.get(), part.get(), std::max(b.x0, 0), std::max(b.y0, 0),
                       std::min(b.x1, kFixtureW - 1), std::min(b.y1, kFixtureH - 1));
    }
  }
}

// Any orientation other than TOPLEFT or BOTLEFT is reported on stderr with a note on stdout, and
// the rows are still taken top first, so the G plane matches the plain pattern.
TEST_F(Tiff, OtherOrientationsAreReadAsTopLeft) {
  std::string p = fixture("tiff_rightbot8.tif");
  testkit::Output o = testkit::output_of([&] {
    Raster r(RAS_read(p.c_str()));
    ASSERT_TRUE(r);
    EXPECT_EQ(samples(r.get(), RAS_CHAN_G), pattern_plane(1, false));
  });
  EXPECT_EQ(o.err, "RAS_read_tiff ERROR: only works for TOPLEFT or BOTLEFT orientation\nis 6, RIGHTBOT in file\n");
  EXPECT_EQ(o.out, "Assuming topleft\n");
}

// The tags of a written file.
struct Tags {
  // Every field starts at 0, so a failed open leaves all tags 0 and the comparisons fail instead
  // of reading garbage.
  uint32_t width = 0, length = 0, rows = 0;
  uint16_t bits = 0, compression = 0, photometric = 0, orientation = 0, spp = 0, planar = 0;
};

Tags tags_of(const std::string &p) {
  Tags t;
  TIFF *tif = TIFFOpen(p.c_str(), "r");
  EXPECT_TRUE(tif);
  // Returning early keeps TIFFGetField and TIFFClose off a null handle.
  if (!tif) return t;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.length);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rows);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
  TIFFGetField(tif, TIFFTAG_ORIENTATION, &t.orientation);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
  TIFFClose(tif);
  return t;
}

TEST_F(Tiff, WrittenFilesAndTheirTags) {
  struct Case {
    bool wide;
    int colour, matte, spp, photometric;
  } cases[] = {{false, 3, 0, 3, PHOTOMETRIC_RGB}, {true, 3, 1, 4, PHOTOMETRIC_RGB},
               {false, 0, 1, 1, PHOTOMETRIC_MINISBLACK}, {true, 0, 1, 1, PHOTOMETRIC_MINISBLACK},
               {true, 3, 3, 4, PHOTOMETRIC_RGB}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.wide << c.colour << c.matte);
    // A window from (10, -4) to (29, 9) is 20 x 14 pixels, which gives the width and length
    // checked below.
    Raster r = pattern(c.wide, 10, -4, 29, 9, c.colour, c.matte);
    std::string p = path("w.tiff");
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(RAS_write(r.get(), p.c_str()), 0); }), "");
    Tags t = tags_of(p);
    EXPECT_EQ(t.width, 20u);
    EXPECT_EQ(t.length, 14u);
    EXPECT_EQ(t.bits, c.wide ? 16 : 8);
    EXPECT_EQ(t.compression, COMPRESSION_LZW);
    EXPECT_EQ(t.photometric, c.photometric);
    EXPECT_EQ(t.orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(t.spp, c.spp);
    EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
    // The writer puts each row in its own strip.
    EXPECT_EQ(t.rows, 1u);
    Raster back;
    EXPECT_EQ(stderr_of([&] { back.reset(RAS_read(p.c_str())); }), "");
    ASSERT_TRUE(back);
    // The file keeps no window offset, so the raster read back always starts at (0, 0).
    expect_window(back.get(), 0, 0, 19, 13);
    for (int k = 0; k < 4; k++) EXPECT_EQ(samples(back.get(), k), samples(r.get(), k)) << k;
  }
}

// A file of one strip of four 8-bit samples per pixel; its first rows are marked by their
// number, the rest are zero.
void write_one_strip(const std::string &p, int w, int h) {
  TIFF *t = TIFFOpen(p.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // One strip holds every row: 4200 x 4100 x 4 bytes is 68,880,000 bytes.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
  // The fourth sample is declared unassociated alpha, so the reader treats it as matte.
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int y = 0; y < h; y++) {
    // Rows 0 to 3 hold 10*y + c, plus 1 in the last column; row 2, sample 0 is 20, or 21 in the
    // last column. Row 4 zeroes the buffer once and later rows reuse it.
    if (y < 4)
      for (int x = 0; x < w; x++)
        for (int c = 0; c < 4; c++) row[size_t(x) * 4 + c] = uint8_t(10 * y + c + (x == w - 1 ? 1 : 0));
    else if (y == 4)
      std::fill(row.begin(), row.end(), 0);
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
}

TEST_F(Tiff, EnormousStripIsReadRowByRow) {
  const int w = 4200, h = 4100;  // one strip of 69 MB
  std::string p = path("big.tif");
  write_one_strip(p, w, h);
  // The image's top rows, which are the file's first.
  Raster part(RAS_read_subviewport(p.c_str(), w - 2, h - 3, w + 5, h + 9));
  ASSERT_TRUE(part);
  expect_window(part.get(), w - 2, h - 3, w - 1, h - 1);
  // Samples come bottom row first. Raster row h-3 is file row 2, so it gives 20 and 21 (last
  // column); rows h-2 and h-1 give 10, 11 and 0, 1.
  EXPECT_EQ(samples(part.get(), RAS_CHAN_R), (std::vector<int>{20, 21, 10, 11, 0, 1}));
  EXPECT_EQ(samples(part.get(), RAS_CHAN_MATTE), (std::vector<int>{23, 24, 13, 14, 3, 4}));
}

TEST_F(Tiff, RegionDecodesOnlyTheStripsItNeeds) {
  // This is a 16 x 10 RGB image; its top row y = 9 is the file's first strip.
  Raster r = pattern(false, 0, 0, 15, 9, 3, 0);
  std::string p = path("s.tif");
  ASSERT_EQ(RAS_write_tiff(r.get(), p.c_str()), 0);
  // Spoil the strip of the top row (the file's first strip).
  TIFF *t = TIFFOpen(p.c_str(), "r");
  ASSERT_TRUE(t);
  uint64_t *offsets = nullptr;
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
  // The offsets array belongs to libtiff, so the first offset is copied out before TIFFClose.
  uint64_t first = offsets[0];
  TIFFClose(t);
  Bytes b = read(p);
  // Overwriting the strip's first bytes breaks its LZW data. The region below covers y 0 to 8,
  // leaving out y = 9, so it must match the crop without touching that strip.
  b[size_t(first)] = 0xFF, b[size_t(first) + 1] = 0xFF, b[size_t(first) + 2] = 0xFF;
  write("s.tif", b);
  Raster part(RAS_read_subviewport(p.c_str(), 2, 0, 9, 8));
  ASSERT_TRUE(part);
  for (int c = 0; c < 3; c++) EXPECT_EQ(samples(part.get(), c), crop(r.get(), c, 2, 0, 9, 8));
}

// A small file with one field changed through libtiff's writer.
std::string odd_file(const std::string &dir, const char *name, uint16_t bits, uint16_t spp, uint16_t photometric,
                     uint16_t planar) {
  std::string p = dir + "/" + name;
  TIFF *t = TIFFOpen(p.c_str(), "w");
  // Each row is 4 pixels of at most 3 samples of 8 bits, well inside the 64-byte zero row.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2u);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
  if (photometric == PHOTOMETRIC_PALETTE) {
    // A palette needs 2^bits entries per colour; with 8 bits, that is 256 zero entries for each of
    // the three maps.
    std::vector<uint16_t> map(size_t(1) << bits, 0);
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
  }
  std::vector<uint8_t> row(64, 0);
  for (uint32_t y = 0; y < 2; y++)
    for (uint16_t s2 = 0; s2 < (planar == PLANARCONFIG_SEPARATE ? spp : 1); s2++)
      TIFFWriteScanline(t, row.data(), y, s2);
  TIFFClose(t);
  return p;
}

TEST_F(Tiff, RefusedFiles) {
  struct Case {
    std::string path, message;
  } cases[] = {
      {odd_file(dir(), "a.tif", 4, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG),
       "RAS_read_tiff ERROR: only works for 8 or 16 bit TIFF files, not 4\n"},
      {odd_file(dir(), "b.tif", 8, 1, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG),
       "RAS_read_tiff ERROR: only works for RGB or MINISBLACK TIFF files\n"},
      {odd_file(dir(), "c.tif", 8, 2, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG),
       "RAS_read_tiff ERROR: only works for 1, 3 or 4 channel images\n"},
      {odd_file(dir(), "d.tif", 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE),
       "RAS_read_tiff ERROR: only works for CONTIG files\n"},
  };
  // libtiff may warn first; the last line is the reader's.
  for (const Case &c : cases)
    for (bool region : {false, true}) {
      std::string err = stderr_of([&] {
        // Each file is refused both by RAS_read and by RAS_read_subviewport.
        Raster r(region ? RAS_read_subviewport(c.path.c_str(), 0, 0, 1, 1) : RAS_read(c.path.c_str()));
        EXPECT_FALSE(r);
      });
      // This guards the substr below against stderr shorter than the expected message.
      ASSERT_GE(err.size(), c.message.size());
      EXPECT_EQ(err.substr(err.size() - c.message.size()), c.message) << err;
    }
  std::string none = path("none.tif"), err = stderr_of([&] { EXPECT_FALSE(Raster(RAS_read_tiff(none.c_str()))); });
  // The message carries the path and the system's text for the failed open.
  EXPECT_EQ(err, "RAS_read_tiff ERROR: can't open " + none + ": No such file or directory\n");
}

}  // namespace
