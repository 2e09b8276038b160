/*
 * Checks the RLA reader at two levels: the run-length row decoder on hand-built codes, then whole
 * files read through RAS_read, RAS_read_subviewport and their checked forms. Files are built in
 * memory with the rla_header and rla_file helpers, written to scratch paths by the fixture, and
 * read back by the returned path. Cases cover which headers pass as RLA, a small 4 x 3 image read
 * whole and by region, and a row offset that cannot be sought. Wherever the reader prints, stderr
 * and stdout are captured so each case can compare the exact messages.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "ras_test_util.h"

namespace {

using namespace ras_test;

// Each code byte is read as a signed count. A negative count -n copies the next n bytes, and a
// count n of zero or more repeats the next byte n + 1 times, so 0xFE is a literal of two and 0x03
// 0x07 gives four 7s. A step that would pass the row, or that needs more bytes than are left, ends
// decoding. The return is the number of samples written before that step.
TEST(RlaDecode, RunsLiteralsAndOverruns) {
  struct Case {
    Bytes code;
    int width;
    std::vector<int> want;  // the row; samples never produced stay 0
    int produced;
  } cases[] = {
      {{0xFE, 0x0A, 0x0B, 0x03, 0x07}, 6, {0x0A, 0x0B, 7, 7, 7, 7}, 6},
      {{0x01, 0x09, 0xFF, 0x05}, 3, {9, 9, 5}, 3},
      {{0x02, 0x09, 0x01, 0x04}, 4, {9, 9, 9, 0}, 3},  // the repeat of 2 would pass the row
      {{0xFD, 0x01, 0x02}, 4, {0, 0, 0, 0}, 0},  // literal of 3 with 2 bytes left in the block
      {{0x01}, 4, {0, 0, 0, 0}, 0},  // repeat without its value
      {{0x00, 0x08, 0x7F, 0x01}, 200, [] {
         // 0x00 gives one 8 and 0x7F (127) gives 128 ones, 129 samples in all; the rest of the
         // 200-wide row stays 0.
         std::vector<int> v(200, 1);
         v[0] = 8;
         for (int i = 129; i < 200; i++) v[size_t(i)] = 0;
         return v;
       }(), 129},
      {{}, 2, {0, 0}, 0},
  };
  for (const auto &c : cases) {
    // The row and four guard bytes all start as 0x55, so an expected 0 shows the decoder clears
    // the whole width, and the byte at width shows it writes no further.
    std::vector<char> out(size_t(c.width) + 4, char(0x55));
    int n = fromrla_decode(reinterpret_cast<const char *>(c.code.data()), int(c.code.size()),
                           out.data(), c.width);
    EXPECT_EQ(n, c.produced);
    std::vector<int> row;
    for (int i = 0; i < c.width; i++) row.push_back(uint8_t(out[size_t(i)]));
    EXPECT_EQ(row, c.want);
    EXPECT_EQ(out[size_t(c.width)], char(0x55));  // nothing written past the row
  }
}

class Rla : public Scratch {};

// Which headers are taken as RLA: anything else with no signature is refused by name.
TEST_F(Rla, PlausibilityTest) {
  struct Case {
    int x0, y0, x1, y1, chan, matte;
    bool rla;
    const char *why;
  } cases[] = {
      {0, 0, 3, 1, 3, 0, true, "colour only"},
      {0, 0, 3, 1, 0, 1, true, "matte only"},
      {0, 0, 3, 1, 1, 0, false, "one colour channel"},
      {0, 0, 3, 1, 0, 0, false, "no channel"},
      {0, 0, 3, 1, 3, 3, false, "three mattes"},
      {0, 0, 3, 1, 3, -1, false, "negative matte count"},
      {4092, 0, 4095, 1, 3, 0, true, "x1 4095"},
      {4093, 0, 4096, 1, 3, 0, false, "x1 4096"},
      {-1, 0, 3, 1, 3, 0, false, "negative x0"},
      {0, 5, 3, 4, 3, 0, false, "y0 above y1"},
  };
  for (const auto &c : cases) {
    RAS_raster h = rla_header(c.x0, c.y0, c.x1, c.y1, c.chan, c.matte);
    // One empty row list per row of the window, and still one when y0 is above y1, so every header
    // can be written out and judged.
    std::vector<std::vector<Bytes>> rows(size_t(c.y1 - c.y0 + 1 > 0 ? c.y1 - c.y0 + 1 : 1));
    std::string p = write("h.rla", rla_file(h, rows));
    testing::internal::CaptureStderr();
    Raster r(RAS_read(p.c_str()));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bool(r), c.rla) << c.why;
    if (!c.rla) {
      EXPECT_NE(err.find("is not a .rla, .rgb, .tiff, .jpg, or Cineon file"), std::string::npos);
    }
  }
}

// The same header is accepted as "colour only" in PlausibilityTest; an active window whose right
// edge (4) passes the window's (3) makes the read fail.
TEST_F(Rla, ActiveWindowOutsideTheWindowFails) {
  RAS_raster h = rla_header(0, 0, 3, 1, 3, 0);
  h.active_window_right = 4;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RAS_read(write("a.rla", rla_file(h, {{}, {}})).c_str()), nullptr);
  testing::internal::GetCapturedStderr();
}

// A 4 x 3 colour image with a matte at window (10, 20)-(13, 22); red of pixel (x, y) is
// 10 * (y - 20) + (x - 10), green that plus 100, blue runs of one value, matte one per row.
Bytes four_by_three(bool with_magic) {
  RAS_raster h = rla_header(10, 20, 13, 22, 3, 1);
  h.active_window_left = 11;  // the reader resets it to the window
  // With the magic the reader keeps the stored window floats, which
  // FileWithTheMagicKeepsItsWindowFloats checks; without it they are replaced.
  if (with_magic) {
    h.magic = RAS_MAGIC;
    h.win[0] = 0.5f;
    h.win[3] = 7.0f;
  }
  strcpy(h.desc, "test image");
  std::vector<std::vector<Bytes>> rows;
  for (int r = 0; r < 3; r++) {
    // Row r's red runs 10r .. 10r + 3 and its green 10r + 100 .. 10r + 103, each stored as one
    // literal.
    std::vector<int> red = ramp(4, 10 * r, 1), green = ramp(4, 10 * r + 100, 1);
    // Blue is a repeat count of 3, so four copies of 200 + r; the matte is two repeats of 1, two
    // 0x11 then two 0x22.
    rows.push_back({rla_literal(red), rla_literal(green), {0x03, uint8_t(200 + r)},
                    {0x01, 0x11, 0x01, 0x22}});
  }
  return rla_file(h, rows);
}

TEST_F(Rla, WholeRead) {
  std::string p = write("img.rla", four_by_three(false));
  Raster r(RAS_read(p.c_str()));
  ASSERT_TRUE(r);
  expect_window(r.get(), 10, 20, 13, 22);
  EXPECT_EQ(r->bytes_per_sample, RAS_SAMPLES_8);
  EXPECT_EQ(r->num_chan, 3);
  EXPECT_EQ(r->num_matte, 1);
  EXPECT_STREQ(r->desc, "test image");
  EXPECT_EQ(std::string(r->name), p);
  EXPECT_EQ(r->magic, RAS_MAGIC);
  // Without the magic the floats come out as -1, -0.75 and 0.75; win[3] is height over width, 3 /
  // 4, as RegionRead checks per region.
  EXPECT_FLOAT_EQ(r->win[0], -1.0f);
  EXPECT_FLOAT_EQ(r->win[1], -0.75f);
  EXPECT_FLOAT_EQ(r->win[3], 0.75f);
  EXPECT_EQ(samples(r.get(), RAS_CHAN_R), (std::vector<int>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));
  EXPECT_EQ(samples(r.get(), RAS_CHAN_G)[5], 111);
  EXPECT_EQ(samples(r.get(), RAS_CHAN_B),
            (std::vector<int>{200, 200, 200, 200, 201, 201, 201, 201, 202, 202, 202, 202}));
  EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE),
            (std::vector<int>{0x11, 0x11, 0x22, 0x22, 0x11, 0x11, 0x22, 0x22, 0x11, 0x11, 0x22, 0x22}));
  for (int c = 0; c < RAS_NUM_CHAN; c++) EXPECT_EQ(RAS_chan16(r.get(), c), nullptr);
}

TEST_F(Rla, FileWithTheMagicKeepsItsWindowFloats) {
  Raster r(RAS_read(write("m.rla", four_by_three(true)).c_str()));
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->win[0], 0.5f);
  EXPECT_FLOAT_EQ(r->win[1], 0.0f);
  EXPECT_FLOAT_EQ(r->win[3], 7.0f);
}

// Whatever the file holds in these 24-byte ranges, the read raster reports no plane slots and no
// second matte plane.
TEST_F(Rla, HeaderSlotsFromTheFileAreNeverPlanes) {
  Bytes b = four_by_three(false);
  memset(&b[668], 0xAB, 24);
  memset(&b[700], 0xCD, 24);
  Raster r(RAS_read(write("s.rla", b).c_str()));
  ASSERT_TRUE(r);
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    EXPECT_EQ(r->plane8_slot[c], 0u);
    EXPECT_EQ(r->plane16_slot[c], 0u);
  }
  EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_MATTE1), nullptr);
}

TEST_F(Rla, TakenAsRlaBeforeOtherSignatures) {
  // x0 = 0, x1 = 42 put the bytes 2A 00 where a TIFF file has them.
  RAS_raster h = rla_header(0, 0, 42, 0, 0, 1);
  // The single matte row 0x2A 0x09 is a repeat of 42, which gives 43 samples of 9 and fills the
  // 43-wide row exactly.
  std::string p = write("t.rla", rla_file(h, {{{0x2A, 0x09}}}));
  Raster r(RAS_read(p.c_str()));
  ASSERT_TRUE(r);
  EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE), std::vector<int>(43, 9));
}

TEST_F(Rla, RegionRead) {
  std::string p = write("img.rla", four_by_three(false));
  struct Case {
    int x0, y0, x1, y1;
    int wx0, wy0, wx1, wy1;
    std::vector<int> red;
  } cases[] = {
      {11, 21, 12, 22, 11, 21, 12, 22, {11, 12, 21, 22}},
      {0, 0, 10, 20, 10, 20, 10, 20, {0}},
      {12, 21, 99, 99, 12, 21, 13, 22, {12, 13, 22, 23}},
      {0, 0, 99, 99, 10, 20, 13, 22, ramp(4, 0)},
  };
  // The twelve red samples of the whole window, three rows of four, replace the four that ramp
  // gave in the initializer.
  cases[3].red = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
  for (const auto &c : cases) {
    Raster r(RAS_read_subviewport(p.c_str(), c.x0, c.y0, c.x1, c.y1));
    ASSERT_TRUE(r);
    expect_window(r.get(), c.wx0, c.wy0, c.wx1, c.wy1);
    EXPECT_EQ(samples(r.get(), RAS_CHAN_R), c.red);
    EXPECT_EQ(std::string(r->name), p);
    std::vector<int> blue = samples(r.get(), RAS_CHAN_B);
    // Blue is one value per row, 200 plus the row's offset from y = 20, so the first blue sample
    // shows the region's first row.
    EXPECT_EQ(blue.front(), 200 + c.wy0 - 20);
    // A region's win[3] is its own height over width: 1 for the 2 x 2 regions and the single
    // pixel, 3 / 4 for the whole window.
    EXPECT_FLOAT_EQ(r->win[3], float(c.wy1 - c.wy0 + 1) / float(c.wx1 - c.wx0 + 1));
  }
}

TEST_F(Rla, RegionOutsideTheImageIsRefused) {
  std::string p = write("img.rla", four_by_three(false));
  // The boxes start right of x = 13, end below and left of the window, start above y = 22, or have
  // x0 and y0 past x1 and y1.
  for (auto box : {std::vector<int>{14, 20, 20, 22}, {0, 0, 9, 19}, {12, 23, 13, 30}, {13, 22, 12, 21}}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(RAS_read_subviewport(p.c_str(), box[0], box[1], box[2], box[3]), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RAS_read_subviewport ERROR"), std::string::npos);
    EXPECT_NE(err.find(p), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  }
}

// Row 1's record cannot be sought: it stays zero (the cursor stands on another row's record),
// and a read that reaches it is damaged.
TEST_F(Rla, BadRowOffsetLeavesTheRowZero) {
  Bytes b = four_by_three(false);
  int32_t bad = -5;
  // The offset table follows the header, four bytes per row, so +4 is row 1's offset; -5 cannot be
  // sought.
  memcpy(&b[RAS_HEADER_SIZE + 4], &bad, 4);  // row 1
  std::string p = write("seek.rla", b);
  const std::string seek = "fromrla: seek error\n", named = "RAS_read ERROR: " + p + ": row 1 of 3 could not be decoded\n";
  struct Case {
    const char *what;
    bool region;
    int x0, y0, x1, y1;
    std::string err, out;
    int damaged;
    std::vector<int> red, blue;
  } cases[] = {
      {"whole", false, 0, 0, 0, 0, seek + named, "", 1,
       {0, 1, 2, 3, 0, 0, 0, 0, 20, 21, 22, 23}, {200, 200, 200, 200, 0, 0, 0, 0, 202, 202, 202, 202}},
      {"region below the row", true, 10, 20, 11, 20, seek, "seeking to line 21, offset = 1\n", 0, {0, 1}, {200, 200}},
      {"region over the row", true, 11, 21, 12, 22, seek + named, "seeking to line 21, offset = 1\n", 1,
       {0, 0, 21, 22}, {0, 0, 202, 202}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int damaged = -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Damage is counted only when the rows read include row 1. The region of y = 20 alone reads
    // whole with damaged 0, though the seek error is still printed.
    Raster r(c.region ? RAS_read_subviewport_checked(p.c_str(), c.x0, c.y0, c.x1, c.y1, &damaged)
                      : RAS_read_checked(p.c_str(), &damaged));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    ASSERT_TRUE(r);
    EXPECT_EQ(damaged, c.damaged);
    EXPECT_EQ(samples(r.get(), RAS_CHAN_R), c.red);
    EXPECT_EQ(samples(r.get(), RAS_CHAN_B), c.blue);
  }
}

}  // namespace
