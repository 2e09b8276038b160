/*
 * Checks the Cineon reader and writer. It covers 10-bit codes packed three to a 32-bit word, all
 * eight orientations, regions, the written header byte by byte, round trips of 8- and 16-bit
 * rasters with and without a matte, and refused files. Files are built with cineon_file from words
 * made by word5 or word6, or written by RAS_write, then read back; 16-bit samples are expected as
 * code times 64. Refusals compare the exact lines on standard error, where %s becomes the path and
 * %R the name of whichever reader was called.
 */
#include <string>
#include <vector>

#include "ras_formats_test_util.h"
#include "ras_cineon.h"

namespace {

using namespace ras_test;

// Packs three 10-bit codes into one word, the first highest: word5 leaves the two lowest bits
// empty and word6 the two highest. For example, word5(1, 2, 3) is 1 << 22 | 2 << 12 | 3 << 2.
uint32_t word5(int a, int b, int c) { return uint32_t(a) << 22 | uint32_t(b) << 12 | uint32_t(c) << 2; }
uint32_t word6(int a, int b, int c) { return uint32_t(a) << 20 | uint32_t(b) << 10 | uint32_t(c); }

class Cineon : public Scratch {};

TEST_F(Cineon, PackingsGiveCodeTimes64) {
  for (int packing : {5, 6}) {
    auto w = packing == 5 ? word5 : word6;
    // Orientation 1 puts the first file line at the bottom, so the first word gives the
    // bottom-left pixel its red, green and blue codes.
    std::string p = write("p.cin", cineon_file(3, 2, 2, {w(1023, 1, 2), w(3, 4, 5), w(6, 7, 8), w(9, 10, 11)}, 1, packing));
    Raster r(RAS_read(p.c_str()));
    ASSERT_TRUE(r);
    expect_window(r.get(), 0, 0, 1, 1);
    EXPECT_EQ(r->bytes_per_sample, 2);
    // The first red code, 1023, times 64 is 65472.
    EXPECT_EQ(samples(r.get(), RAS_CHAN_R), (std::vector<int>{65472, 3 * 64, 6 * 64, 9 * 64}));
    EXPECT_EQ(samples(r.get(), RAS_CHAN_G), (std::vector<int>{64, 4 * 64, 7 * 64, 10 * 64}));
    EXPECT_EQ(samples(r.get(), RAS_CHAN_B), (std::vector<int>{128, 5 * 64, 8 * 64, 11 * 64}));
    EXPECT_EQ(r->num_matte, 0);
  }
}

// Where pixel (x, y) of a W x H image (y from the bottom) comes from: file line and pixel of
// the line, for each orientation.
void source_of(int o, int x, int y, int W, int H, int *line, int *word) {
  switch (o) {
    case 0: *line = H - 1 - y, *word = x; break;
    case 1: *line = y, *word = x; break;
    case 2: *line = H - 1 - y, *word = W - 1 - x; break;
    case 3: *line = y, *word = W - 1 - x; break;
    case 4: *line = x, *word = H - 1 - y; break;
    case 5: *line = W - 1 - x, *word = H - 1 - y; break;
    case 6: *line = x, *word = y; break;
    default: *line = W - 1 - x, *word = y; break;
  }
}

TEST_F(Cineon, AllOrientationsWholeAndByRegion) {
  const int p = 5, l = 3;  // pixels per line, lines
  auto code = [](int line, int pix, int c) { return 100 * c + 10 * line + pix; };
  for (int grey : {0, 1}) {
    std::vector<uint32_t> words;
    for (int i = 0; i < l; i++) {
      if (grey) {
        // A grey file packs three pixels of its one channel per word, so five pixels take two
        // words a line, with the two unused fields filled with 999.
        for (int j = 0; j < p; j += 3)
          words.push_back(word5(code(i, j, 0), j + 1 < p ? code(i, j + 1, 0) : 999, j + 2 < p ? code(i, j + 2, 0) : 999));
      } else {
        for (int j = 0; j < p; j++) words.push_back(word5(code(i, j, 0), code(i, j, 1), code(i, j, 2)));
      }
    }
    for (int o = 0; o < 8; o++) {
      SCOPED_TRACE(testing::Message() << "orientation " << o << (grey ? " grey" : " colour"));
      // The last arguments are orientation, packing 5, and the window's x 100 and y -7.
      std::string path = write("o.cin", cineon_file(grey ? 1 : 3, p, l, words, o, 5, 100, -7));
      bool across = o >= 4;
      // Orientations 4 to 7 swap the sides: 3 lines of 5 pixels become a picture 3 wide and 5
      // high.
      int W = across ? l : p, H = across ? p : l;
      std::string err = stderr_of([&] {
        Raster r(RAS_read(path.c_str()));
        ASSERT_TRUE(r);
        expect_window(r.get(), 100, -7, 100 + W - 1, -7 + H - 1);
        // A one-channel file is read as the matte alone, with no colour channels.
        EXPECT_EQ(r->num_chan, grey ? 0 : 3);
        EXPECT_EQ(r->num_matte, grey ? 1 : 0);
        for (int c = 0; c < 3 - 2 * grey; c++) {
          std::vector<int> want;
          for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
              int line, pix;
              source_of(o, x, y, W, H, &line, &pix);
              want.push_back(64 * code(line, pix, c));
            }
          EXPECT_EQ(samples(r.get(), grey ? RAS_CHAN_MATTE : c), want) << "channel " << c;
        }
        // A region reaching outside on three sides.
        Raster part(RAS_read_subviewport(path.c_str(), 101, -20, 200, -6));
        // The expected region is clipped to the image: x from 101 to the right edge, y from -7 to
        // -6.
        expect_region_of(r.get(), part.get(), 101, -7, 100 + W - 1, -6);
      });
      EXPECT_EQ(err, "");
    }
  }
}

TEST_F(Cineon, WrittenHeader) {
  // A 4 x 3 8-bit colour raster at (100, 50); its 12 pixels take one word each, 48 data bytes
  // after the 2048-byte header.
  Raster r = pattern(false, 100, 50, 103, 52, 3, 0);
  std::string p = path("w.cineon");
  ASSERT_EQ(RAS_write(r.get(), p.c_str()), 0);
  Bytes b = read(p);
  ASSERT_EQ(b.size(), 2048u + 4 * 4 * 3);
  auto text = [&](size_t at) { return std::string(reinterpret_cast<const char *>(&b[at])); };
  // Channel records start at 196, 28 bytes apart: 196 + 28 + 4 is the second record's pixel count
  // and 196 + 56 + 8 the third's line count. Offsets 712 and 716 hold the window's x and y.
  struct Word {
    size_t at;
    uint32_t value;
  } words[] = {{0, 0x802A5FD7u}, {4, 2048},        {8, 1024},   {12, 1024},  {16, 0},
               {20, 2048 + 48},  {196 + 4, 4},     {196 + 8, 3}, {196 + 12, 0},
               {196 + 20, 0x447FC000u /* 1023.0 */}, {196 + 24, 0x40000000u /* 2.0 */},
               {196 + 28 + 4, 4}, {196 + 56 + 8, 3}, {420, 0x4EFF0000u}, {448, 0x4EFF0000u},
               {684, 0},         {712, 100},       {716, 50},   {972, 0x4326AB85u},
               {976, 0x4326AB85u}, {980, 0x3F800000u}, {1028, 0xFFFFFFFFu}, {1032, 0xFFFFFFFFu},
               {1068, 1},        {1072, 0x4EFF0000u}};
  for (const Word &w : words) EXPECT_EQ(load32(b, w.at), w.value) << "offset " << w.at;
  // Bytes 197, 225 and 253 of the three channel records hold 1, 2 and 3, and the fourth record's
  // byte at 196 + 3 * 28 + 1 stays 0.
  struct Byte {
    size_t at;
    int value;
  } bytes[] = {{192, 0}, {193, 3}, {194, 255}, {195, 255}, {196, 0}, {197, 1}, {198, 10},
               {225, 2}, {253, 3}, {680, 0},   {681, 5},   {682, 0}, {683, 0}, {1024, 255},
               {1027, 255}, {196 + 3 * 28 + 1, 0}};
  for (const Byte &x : bytes) EXPECT_EQ(b[x.at], x.value) << "offset " << x.at;
  EXPECT_EQ(text(24), "V4.5");
  // The file's path is written at both 32 and 720.
  EXPECT_EQ(text(32), p);
  EXPECT_EQ(text(720), p);
  EXPECT_EQ(text(844), "Processed image");
  EXPECT_EQ(text(908), "Pellick's code");
  EXPECT_EQ(text(940), "unique");
  EXPECT_EQ(text(1076), "none");
  EXPECT_EQ(text(1108), "I'm sick of all these fields");
  EXPECT_EQ(text(132), "");
  EXPECT_EQ(text(452), "");
}

TEST_F(Cineon, RoundTrips) {
  struct Case {
    bool wide;
    int colour, matte, x0, y0, file_channels;
    const char *message;
  } cases[] = {
      {false, 3, 0, 100, 50, 3, ""},
      {true, 3, 0, -3, -2, 3, ""},
      {true, 3, 1, 0, 0, 4, "Creating non-standard cineon-with-alpha image\n"},
      {false, 3, 1, 5, 5, 4, "Creating non-standard cineon-with-alpha image\n"},
      {true, 3, 3, 0, 0, 3, ""},  // the channel count says what the data hold
      {true, 0, 1, 0, 0, 3, ""},  // a grey picture of the matte
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.wide << c.colour << c.matte);
    // 4 x 3: the four-channel layout ends in an incomplete group of three pixels.
    Raster r = pattern(c.wide, c.x0, c.y0, c.x0 + 3, c.y0 + 2, c.colour, c.matte);
    std::string p = path("r.cin");
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(RAS_write(r.get(), p.c_str()), 0); }), c.message);
    Bytes b = read(p);
    // Byte 193 holds the channel count. It is four only for colour with a single matte; a grey
    // raster's matte fills three channels.
    EXPECT_EQ(b[193], c.file_channels);
    // The 12 pixels take 16 words with four channels and 12 with three.
    EXPECT_EQ(b.size(), 2048u + (c.file_channels == 4 ? 16 * 4 : 4 * 12));
    // Offset 20 holds the file's total size.
    EXPECT_EQ(load32(b, 20), b.size());
    Raster back(RAS_read(p.c_str()));
    ASSERT_TRUE(back);
    expect_window(back.get(), c.x0, c.y0, c.x0 + 3, c.y0 + 2);
    EXPECT_EQ(back->bytes_per_sample, 2);
    Raster want(RAS_copy(r.get()));
    RAS_to_16bit(want.get());
    // For example, a 16-bit 1000 comes back as (1000 >> 6) << 6 = 960.
    auto code = [&](int v) { return c.wide ? (v >> 6) << 6 : v; };  // 8-bit v*256 keeps its code
    for (int k = 0; k < 4; k++) {
      // Each of a grey raster's three file channels holds its matte, so there is no fourth.
      int from = c.colour ? k : RAS_CHAN_MATTE;
      if (!c.colour && k == 3) break;
      if (k == 3 && c.file_channels != 4) break;
      std::vector<int> got = samples(back.get(), k), expect;
      for (int v : samples(want.get(), from)) expect.push_back(code(v));
      EXPECT_EQ(got, expect) << "channel " << k;
    }
    EXPECT_EQ(back->num_matte, c.file_channels == 4 ? 1 : 0);
  }
}

TEST_F(Cineon, SampleCodes) {
  Raster r8(RAS_create(0, 0, 0, 0, 3, 0));
  RAS_chan8(r8.get(), RAS_CHAN_R)[0] = 255;
  RAS_chan8(r8.get(), RAS_CHAN_G)[0] = 1;
  ASSERT_EQ(RAS_write(r8.get(), path("a.cin").c_str()), 0);
  // 8-bit values become codes times 4: 255 gives 1020 and 1 gives 4.
  EXPECT_EQ(load32(read(path("a.cin")), 2048), word5(1020, 4, 0));
  Raster r16(RAS_create16(0, 0, 0, 0, 3, 0));
  RAS_chan16(r16.get(), RAS_CHAN_R)[0] = 65535;
  RAS_chan16(r16.get(), RAS_CHAN_B)[0] = 63;
  ASSERT_EQ(RAS_write(r16.get(), path("b.cin").c_str()), 0);
  // 16-bit values lose their low six bits: 65535 gives 1023 and 63 gives 0.
  EXPECT_EQ(load32(read(path("b.cin")), 2048), word5(1023, 0, 0));
}

TEST_F(Cineon, FileOfAnotherProgram) {
  Raster r(RAS_read(fixture("cineon_im.cin").c_str()));
  ASSERT_TRUE(r);
  expect_window(r.get(), 0, 0, kFixtureW - 1, kFixtureH - 1);
  // The codes another reader finds in it, top row first.
  Bytes codes = read(fixture("cineon_im.codes"));
  // Each code takes two little-endian bytes, three codes to a pixel.
  ASSERT_EQ(codes.size(), size_t(kFixtureW) * kFixtureH * 3 * 2);
  for (int c = 0; c < 3; c++) {
    std::vector<int> want;
    for (int row = 0; row < kFixtureH; row++)
      for (int x = 0; x < kFixtureW; x++) {
        // Samples list the bottom row first, so sample row `row` takes the codes of file row
        // kFixtureH - 1 - row.
        size_t at = ((size_t(kFixtureH - 1 - row) * kFixtureW + x) * 3 + c) * 2;
        want.push_back((codes[at] | codes[at + 1] << 8) << 6);
      }
    EXPECT_EQ(samples(r.get(), c), want) << "channel " << c;
  }
}

TEST_F(Cineon, MalformedFilesAreRefused) {
  std::vector<uint32_t> four(4, word5(1, 2, 3));
  Bytes bad_magic = cineon_file(3, 2, 2, four);
  // Zeroing byte 3 spoils the leading magic word.
  bad_magic[3] = 0;
  Bytes far_offset = cineon_file(3, 2, 2, four);
  // Offset 4 holds the image offset; 1 << 30 is 1073741824, far past the end.
  put32(far_offset, 4, 1u << 30);
  // In the short-data case, 2 x 3 pixels need six words, 2048 + 24 = 2072 bytes, but only four are
  // given, 2064. An x offset of 32767 with width 2 ends at 32768.
  struct Case {
    const char *what;
    Bytes bytes;
    std::string message;  // %s is the path
  } cases[] = {
      {"packing 7", cineon_file(3, 2, 2, four, 1, 7),
       "Don't understand packing value of 7.\nERROR: cannot open cineon file %s\n"},
      {"offset past the end", far_offset,
       "Can't fseek to image offset 1073741824 in file %s.\nERROR: cannot open cineon file %s\n"},
      {"width 0", cineon_file(3, 0, 2, four),
       "Input file %s is 0 x 2 pixels, outside 1 to 32767.\nERROR: cannot open cineon file %s\n"},
      {"height 40000", cineon_file(3, 2, 40000, four),
       "Input file %s is 2 x 40000 pixels, outside 1 to 32767.\nERROR: cannot open cineon file %s\n"},
      {"short data", cineon_file(3, 2, 3, four), "%R ERROR: %s has 2064 bytes, too short for its 2072\n"},
      {"16 bits", cineon_file(3, 2, 2, four, 1, 5, 0, 0, 16), "%R ERROR: %s has 16 bits per sample; only 10 are read\n"},
      {"two channels", cineon_file(2, 2, 2, four), "%R ERROR: %s has 2 channels; only 1, 3 and 4 are read\n"},
      {"window past 32767", cineon_file(3, 2, 2, four, 1, 5, 32767),
       "%R ERROR: the window of %s, 32767 0 32768 1, leaves the 16-bit range\n"},
  };
  for (const Case &c : cases) {
    std::string p = write("bad.cin", c.bytes);
    for (bool region : {false, true}) {
      std::string want = c.message;
      // The path can appear twice, so every %s is replaced.
      for (size_t at; (at = want.find("%s")) != std::string::npos;) want.replace(at, 2, p);
      // Only lines starting with %R name the reader, so there the whole and region readers print
      // different lines; open failures print the same for both.
      size_t at = want.find("%R");
      if (at != std::string::npos)
        want.replace(at, 2, region ? "RAS_read_cineon_subviewport" : "RAS_read_cineon");
      bool got = true;
      EXPECT_EQ(stderr_of([&] {
                  Raster r(region ? RAS_read_cineon_subviewport(p.c_str(), 0, 0, 1, 1)
                                  : RAS_read_cineon(p.c_str()));
                  got = bool(r);
                }),
                want)
          << c.what;
      EXPECT_FALSE(got) << c.what;
    }
  }
  // Without the magic word, the dispatching RAS_read finds no known format, while RAS_read_cineon
  // gives its own reason.
  std::string p = write("m.cin", bad_magic);
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(Raster(RAS_read(p.c_str()))); }),
            "RAS_read ERROR: " + p + " is not a .rla, .rgb, .tiff, .jpg, or Cineon file\n");
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(Raster(RAS_read_cineon(p.c_str()))); }),
            "Input file " + p + " not Fido image format.\nERROR: cannot open cineon file " + p + "\n");
}

TEST_F(Cineon, RegionLimits) {
  Raster rgba = pattern(true, 0, 0, 3, 2, 3, 1);
  std::string p = path("a.cin");
  // A matte makes a four-channel file; the notice saying so is discarded.
  stderr_of([&] { RAS_write(rgba.get(), p.c_str()); });
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(Raster(RAS_read_subviewport(p.c_str(), 0, 0, 1, 1))); }),
            "ERROR: cannot read subviewport of cineon file with alpha\n");
  std::string q = write("b.cin", cineon_file(3, 2, 2, std::vector<uint32_t>(4, 7), 1, 5, -1, 0));
  Raster r(RAS_read(q.c_str()));
  expect_window(r.get(), -1, 0, 0, 1);  // an x offset of all ones moves the window one left
  std::string err = stderr_of([&] { EXPECT_FALSE(Raster(RAS_read_subviewport(q.c_str(), 5, 5, 9, 9))); });
  // A region wholly outside the window is refused; only the start of the line is checked.
  EXPECT_EQ(err.rfind("RAS_read_subviewport ERROR: region 5 5 9 9 is outside " + q, 0), 0u) << err;
}

TEST_F(Cineon, HeaderSummary) {
  Raster r = pattern(true, 0, 0, 3, 2, 3, 0);
  std::string p = path("h.cin");
  ASSERT_EQ(RAS_write_cineon(r.get(), p.c_str()), 0);
  fido_image f = {};
  f.fd = -1;
  ASSERT_TRUE(fido_open(&f, p.c_str()));
  f.header.perf_offset = 0;  // not printed
  // A bit depth of 255 is printed as UNDEF.
  f.header.channel[1].bits = 255;
  EXPECT_EQ(testkit::stdout_of([&] { fido_print_header(&f); }),
            "File size: 2096\nVariable data size: 0\nImage offset: 2048\n"
            "Version V4.5, name \"" + p + "\", created , .\nOrientation 0, 3 channels.\n"
            "Channel 0: 4 pixels x 3 lines x 10 bits.\nChannel 1: 4 pixels x 3 lines x UNDEF bits.\n"
            "Channel 2: 4 pixels x 3 lines x 10 bits.\n"
            "Pixel interleaved 32 bit packed left one pixel per cell\n0 bytes line pad, 0 bytes channel pad\n");
  // fido_close returns 1 for the file it opened.
  EXPECT_EQ(fido_close(&f), 1);
}

}  // namespace
