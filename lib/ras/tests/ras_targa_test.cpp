/*
 * Checks the Targa reader and writers against files built byte by byte with targa_file, whose
 * arguments here are image type, bits per pixel, width, height, pixel bytes, then an optional
 * origin and descriptor byte. The header tests use the Targa layout: byte 1 map type, 2 image
 * type, 5–6 map length, 7 entry size, 8–11 origin, 16 depth, 17 descriptor. Errors are compared
 * with the exact stderr line.
 */
#include <string>
#include <vector>

#include "ras_formats_test_util.h"

namespace {

using namespace ras_test;

class Targa : public Scratch {};

TEST_F(Targa, RawTypesFillTheirPlanes) {
  Bytes bgr, bgra, grey;
  for (int i = 0; i < 12; i++) {
    for (int k = 0; k < 4; k++) {
      if (k < 3) bgr.push_back(uint8_t(10 * i + k));
      bgra.push_back(uint8_t(10 * i + k));
    }
    grey.push_back(uint8_t(i + 1));
  }
  Raster rgb(fromtarga(write("a.tga", targa_file(2, 24, 4, 3, bgr, 10, 20)).c_str()));
  expect_window(rgb.get(), 10, 20, 13, 22);
  EXPECT_EQ(rgb->num_matte, 0);
  // Pixel 5 is stored as the bytes 50, 51, 52, blue first, so red reads 52 and blue 50. In the
  // 32-bit file the fourth byte of pixel 11, 113, is the matte.
  EXPECT_EQ(samples(rgb.get(), RAS_CHAN_R)[5], 52);
  EXPECT_EQ(samples(rgb.get(), RAS_CHAN_B)[5], 50);
  Raster rgba(fromtarga(write("b.tga", targa_file(2, 32, 4, 3, bgra, 10, 20)).c_str()));
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->num_matte, 1);
  EXPECT_EQ(samples(rgba.get(), RAS_CHAN_MATTE)[11], 113);
  // A grey image has no colour channels and lands in the matte plane, so the bytes 1 to 12 read
  // back as ramp(12).
  Raster g(fromtarga(write("c.tga", targa_file(3, 8, 4, 3, grey)).c_str()));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->num_chan, 0);
  EXPECT_EQ(samples(g.get(), RAS_CHAN_MATTE), ramp(12));
  // One byte under a true-colour type is a matte, as this system's files used to be written.
  Raster m(fromtarga(write("d.tga", targa_file(2, 8, 4, 3, grey)).c_str()));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->num_chan, 0);
  EXPECT_EQ(samples(m.get(), RAS_CHAN_MATTE), ramp(12));
}

TEST_F(Targa, TopLeftOriginIsHonoured) {
  Bytes bottom_first, top_first;
  for (int row = 0; row < 3; row++)
    for (int x = 0; x < 2; x++) bottom_first.push_back(uint8_t(10 * row + x));
  for (int row = 2; row >= 0; row--)
    for (int x = 0; x < 2; x++) top_first.push_back(uint8_t(10 * row + x));
  Raster a(fromtarga(write("a.tga", targa_file(3, 8, 2, 3, bottom_first)).c_str()));
  // Descriptor 0x20 marks rows stored top first, so b lists row 2 first yet must equal a, which is
  // stored bottom first.
  Raster b(fromtarga(write("b.tga", targa_file(3, 8, 2, 3, top_first, 0, 0, 0x20)).c_str()));
  expect_same_image(a.get(), b.get());
  EXPECT_EQ(samples(b.get(), RAS_CHAN_MATTE), (std::vector<int>{0, 1, 10, 11, 20, 21}));
  // Run-length packets go the same way.
  Bytes rle = {0x81, 20, 0x81, 10, 0x81, 0};
  // Each 0x81 packet repeats its byte over two pixels, one whole row of width 2. Written top
  // first, 20, 10, 0 read back bottom up as 0, 0, 10, 10, 20, 20.
  Raster c(fromtarga(write("c.tga", targa_file(11, 8, 2, 3, rle, 0, 0, 0x20)).c_str()));
  EXPECT_EQ(samples(c.get(), RAS_CHAN_MATTE), (std::vector<int>{0, 0, 10, 10, 20, 20}));
}

// A packet byte with the top bit set repeats the next pixel (low seven bits + 1) times; otherwise
// that count of literal pixels follows. Packets run across row ends, a run past the image is cut,
// and when the data end early the remaining pixels stay 0.
TEST_F(Targa, RunLengthPackets) {
  struct Case {
    const char *what;
    int w, h;
    Bytes code;
    std::vector<int> matte;
  } cases[] = {
      {"a repeat packet 0x83 fills four pixels", 4, 1, {0x83, 9}, {9, 9, 9, 9}},
      {"packets run on across rows", 3, 2, {0x84, 5, 0x00, 6}, {5, 5, 5, 5, 5, 6}},
      {"raw packets too", 2, 2, {0x02, 1, 2, 3, 0x00, 4}, {1, 2, 3, 4}},
      {"a run past the last pixel is cut", 2, 2, {0xFF, 7}, {7, 7, 7, 7}},
      {"raw bytes past the data stop the image", 2, 2, {0x05, 1, 2, 3}, {1, 2, 3, 0}},
      {"a repeat packet without its pixel", 2, 2, {0x00, 1, 0x82}, {1, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    Raster r(fromtarga(write("r.tga", targa_file(11, 8, c.w, c.h, c.code)).c_str()));
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE), c.matte) << c.what;
  }
  Raster rgb(fromtarga(write("c.tga", targa_file(10, 24, 2, 1, {0x81, 1, 2, 3})).c_str()));
  ASSERT_TRUE(rgb);
  EXPECT_EQ(samples(rgb.get(), RAS_CHAN_R), (std::vector<int>{3, 3}));
  EXPECT_EQ(samples(rgb.get(), RAS_CHAN_B), (std::vector<int>{1, 1}));
}

// A width or height of 4097, or an x origin of -4097, is refused while -4096 passes. Depth 16 and
// type 1 are refused, and type 11 is accepted. A map entry size needs a map present, and 24 bits
// is accepted but 8 is not. A missing file gives 0.
TEST_F(Targa, Probe) {
  Bytes pixels(4 * 3, 0);
  struct Case {
    const char *what;
    Bytes bytes;
    int is;
  } cases[] = {
      {"true colour", targa_file(2, 24, 2, 2, pixels), 1},
      {"width 4097", targa_file(2, 24, 4097, 1, pixels), 0},
      {"x origin -4096", targa_file(2, 24, 2, 2, pixels, -4096), 1},
      {"x origin -4097", targa_file(2, 24, 2, 2, pixels, -4097), 0},
      {"height 4097", targa_file(3, 8, 1, 4097, pixels), 0},
      {"depth 16", targa_file(2, 16, 2, 2, pixels), 0},
      {"type 1", targa_file(1, 8, 2, 2, pixels), 0},
      {"type 11", targa_file(11, 8, 2, 2, pixels), 1},
      {"map fields without a map", [&] { Bytes b = targa_file(2, 24, 2, 2, pixels); b[7] = 24; return b; }(), 0},
      {"map entries of 8 bits", [&] { Bytes b = targa_file(2, 24, 2, 2, pixels); b[1] = 1; b[7] = 8; return b; }(), 0},
      {"map entries of 24 bits", [&] { Bytes b = targa_file(2, 24, 2, 2, pixels); b[1] = 1; b[7] = 24; return b; }(), 1},
      {"short header", {0, 0, 2, 0, 0}, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(RAS_is_targa(write("p.tga", c.bytes).c_str()), c.is) << c.what;
  EXPECT_EQ(RAS_is_targa(path("none.tga").c_str()), 0);
}

// With a 3-byte id and two 3-byte map entries, the pixels start at 18 + 3 + 6 = 27. The reader
// must skip "id!" and the six map bytes to reach 77 and 88.
TEST_F(Targa, SkipsIdAndColourMap) {
  Bytes b = targa_file(3, 8, 2, 1, {});
  b[0] = 3;  // id length
  b[1] = 1;
  put_le16(b, 5, 2);  // two map entries of 3 bytes
  b[7] = 24;
  append(b, {'i', 'd', '!', 1, 2, 3, 4, 5, 6, 77, 88});
  Raster r(fromtarga(write("m.tga", b).c_str()));
  ASSERT_TRUE(r);
  EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE), (std::vector<int>{77, 88}));
}

TEST_F(Targa, MalformedFilesAreRefused) {
  Bytes bad_map = targa_file(2, 24, 2, 2, Bytes(12, 0));
  bad_map[1] = 1;
  bad_map[7] = 8;
  struct Case {
    const char *what;
    Bytes bytes;
    std::string message;  // %s is the path
  } cases[] = {
      {"map entry size 8", bad_map, "fromtarga: bad map entry size 8\n"},
      {"raw data short", targa_file(2, 24, 4, 4, Bytes(47, 0)), "fromtarga ERROR: %s has 65 bytes, too short for its 66\n"},
      {"width 0", targa_file(3, 8, 0, 4, {}), "fromtarga ERROR: %s is 0 x 4 pixels, outside 1 to 32767\n"},
      {"grey of 24 bits", targa_file(3, 24, 1, 1, Bytes(3, 0)),
       "fromtarga ERROR: %s: image type 3 with 24 bits per pixel cannot be read\n"},
      {"true colour of 16 bits", targa_file(2, 16, 1, 1, Bytes(2, 0)),
       "fromtarga ERROR: %s: image type 2 with 16 bits per pixel cannot be read\n"},
      {"type 9", targa_file(9, 8, 1, 1, Bytes(1, 0)), "fromtarga ERROR: %s has image type 9, not 2, 3, 10 or 11\n"},
      {"window past 32767", targa_file(3, 8, 2, 1, Bytes(2, 0), 32767),
       "fromtarga ERROR: the window of %s, 32767 0 32768 0, leaves the 16-bit range\n"},
  };
  // A 4 by 4 24-bit image needs 48 pixel bytes, so 47 makes a 65-byte file against the 66 the
  // header implies. A 2-wide window at x 32767 would end at 32768. Each file is read whole and as
  // a region; both must give no raster and print the same single line, with the path in place of
  // %s.
  for (const Case &c : cases) {
    std::string p = write("bad.tga", c.bytes), want = c.message;
    size_t at = want.find("%s");
    if (at != std::string::npos) want.replace(at, 2, p);
    for (bool region : {false, true}) {
      EXPECT_EQ(stderr_of([&] {
                  Raster r(region ? fromtarga_subviewport(p.c_str(), 0, 0, 0, 0) : fromtarga(p.c_str()));
                  EXPECT_FALSE(r);
                }),
                want)
          << c.what;
    }
  }
}

TEST_F(Targa, WrittenFiles) {
  struct Case {
    bool wide;
    int colour, matte, type, depth;
  } cases[] = {{false, 3, 0, 2, 24}, {false, 3, 1, 2, 32}, {false, 0, 1, 3, 8},
               {true, 3, 1, 2, 32},  {false, 3, 3, 2, 32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.wide << c.colour << c.matte);
    // The window -3..5 by 7..11 holds 9 × 5 = 45 pixels, so a raw file is 18 header bytes plus 45
    // × depth/8. 16-bit input is written at 8 bits, so the expectation is cut to 8 bits first.
    // With three mattes only the first is written, so the other two read back as 0.
    Raster r = pattern(c.wide, -3, 7, 5, 11, c.colour, c.matte);
    Raster want(RAS_copy(r.get()));
    if (c.wide) RAS_to_8bit(want.get());
    if (c.matte == 3) {
      RAS_fill(want.get(), RAS_CHAN_MATTE1, 0, -3, 7, 5, 11);
      RAS_fill(want.get(), RAS_CHAN_MATTE2, 0, -3, 7, 5, 11);
    }
    for (const char *name : {"w.tga", "rle.tga"}) {
      std::string p = path(name);
      ASSERT_EQ(name[0] == 'w' ? RAS_write(r.get(), p.c_str()) : RAS_write_targa_rle(r.get(), p.c_str()), 0);
      Bytes b = read(p);
      // The run-length writer uses the raw type plus 8: 10 for true colour and 11 for grey. The
      // descriptor byte is 0, and the origin is little-endian with x signed.
      EXPECT_EQ(b[2], name[0] == 'w' ? c.type : c.type + 8);
      EXPECT_EQ(b[16], c.depth);
      EXPECT_EQ(b[17], 0);
      EXPECT_EQ(int16_t(b[8] | b[9] << 8), -3);
      EXPECT_EQ(b[10] | b[11] << 8, 7);
      if (name[0] == 'w') {
        EXPECT_EQ(b.size(), 18u + 45 * (c.depth / 8));
        if (c.depth == 32) {  // blue, green, red, matte
          EXPECT_EQ(b[18], samples(want.get(), RAS_CHAN_B)[0]);
          EXPECT_EQ(b[20], samples(want.get(), RAS_CHAN_R)[0]);
          EXPECT_EQ(b[21], samples(want.get(), RAS_CHAN_MATTE)[0]);
        }
      }
      Raster back(RAS_read(p.c_str()));
      ASSERT_TRUE(back);
      expect_window(back.get(), -3, 7, 5, 11);
      for (int k = 0; k < 4; k++) EXPECT_EQ(samples(back.get(), k), samples(want.get(), k)) << name << k;
    }
  }
  // The run-length writer codes runs of four or more as repeats.
  Raster flat(RAS_create(0, 0, 9, 0, 0, 1));
  // Ten matte pixels, with 5 filled over x 3 to 9. The three leading zeros are too short a run and
  // go out as the raw packet 0x02, 0, 0, 0; the seven fives become the repeat 0x86, 5.
  RAS_fill(flat.get(), RAS_CHAN_MATTE, 5, 3, 0, 9, 0);
  ASSERT_EQ(RAS_write_targa_rle(flat.get(), path("f.tga").c_str()), 0);
  Bytes b = read(path("f.tga"));
  EXPECT_EQ(Bytes(b.begin() + 18, b.end()), (Bytes{0x02, 0, 0, 0, 0x86, 5}));
}

TEST_F(Targa, RegionsMatchTheWholeImage) {
  Raster r = pattern(false, 2, 3, 30, 20, 3, 1);
  ASSERT_EQ(RAS_write_targa(r.get(), path("raw.tga").c_str()), 0);
  ASSERT_EQ(RAS_write_targa_rle(r.get(), path("rle.tga").c_str()), 0);
  for (std::string p : {path("raw.tga"), path("rle.tga"), fixture("tga_rgb_rle_im.tga")}) {
    Raster whole(RAS_read(p.c_str()));
    ASSERT_TRUE(whole) << p;
    // The requested right edge, 80, lies past the window, which ends at 31. So the region is
    // expected to stop at window_right, and the same is checked on a run-length fixture.
    Raster part(RAS_read_subviewport(p.c_str(), 5, 4, 80, 9));
    expect_region_of(whole.get(), part.get(), 5, 4, whole->window_right, 9);
  }
}

TEST_F(Targa, FilesOfOtherPrograms) {
  struct Case {
    const char *name;
    int colour, matte;
  } cases[] = {{"tga_rgb_rle_im.tga", 3, 0}, {"tga_rgb_rle_pil.tga", 3, 0},
               {"tga_rgba_rle_pil.tga", 3, 1}, {"tga_grey_pil.tga", 0, 1}};
  for (const Case &c : cases) {
    Raster r(RAS_read(fixture(c.name).c_str()));
    ASSERT_TRUE(r) << c.name;
    expect_window(r.get(), 0, 0, kFixtureW - 1, kFixtureH - 1);
    // Fixtures written by other programs must give the shared pattern in each colour plane. The
    // grey fixture has no colour planes, so its pattern is in the matte and is compared with plane
    // 0.
    for (int k = 0; k < c.colour; k++) EXPECT_EQ(samples(r.get(), k), pattern_plane(k, false)) << c.name;
    if (c.matte) {
      EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE), pattern_plane(c.colour, false)) << c.name;
    }
    EXPECT_EQ(r->num_chan, c.colour);
  }
}

}  // namespace
