/*
 * Tests of the raster core: creation with its header defaults and zeroed planes, refusal of bad
 * windows and channel counts, copies, slot access, adding and removing planes, clipped fills,
 * mirrors, transposes, and the move between 8-bit and 16-bit samples with an ordered dither. Each
 * raster is held in a ras_test Raster wrapper. Its planes are read and written as vectors of ints
 * through samples and set_samples, row after row, so expected planes are written out as flat
 * lists.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ras_test_util.h"

namespace {

using ras_test::expect_window;
using ras_test::Raster;
using ras_test::ramp;
using ras_test::samples;
using ras_test::set_samples;

// A window of 0..0 on both axes is one sample, so width, height and chan_size are all 1, and win
// spans -1..1 on both axes.
TEST(Raster, CreateSetsHeaderDefaultsAndZeroPlanes) {
  Raster r(RAS_create(0, 0, 0, 0, 3, 0));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 1);
  EXPECT_EQ(r->height, 1);
  EXPECT_EQ(r->chan_size, 1);
  EXPECT_EQ(r->num_chan, 3);
  EXPECT_EQ(r->num_matte, 0);
  for (int c = 0; c < 3; c++) ASSERT_NE(RAS_chan8(r.get(), c), nullptr);
  EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_MATTE), nullptr);
  EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_R)[0], 0);
  EXPECT_FLOAT_EQ(r->win[0], -1.0f);
  EXPECT_FLOAT_EQ(r->win[1], -1.0f);
  EXPECT_FLOAT_EQ(r->win[2], 1.0f);
  EXPECT_FLOAT_EQ(r->win[3], 1.0f);
  EXPECT_EQ(r->magic, RAS_MAGIC);
  EXPECT_EQ(r->revision, -2);
  EXPECT_EQ(r->chan_bits, 8);
  EXPECT_STREQ(r->gamma, "1.0");
  EXPECT_STREQ(r->white_pt, "0.310 0.316");
  EXPECT_EQ(r->bytes_per_sample, RAS_SAMPLES_8);

  // Window -5..14 by 10..19 is 20 x 10. With one colour channel only the red slot has a plane, and
  // with three mattes the slots up to MATTE2 do.
  Raster w(RAS_create16(-5, 10, 14, 19, 1, 3));
  ASSERT_TRUE(w);
  expect_window(w.get(), -5, 10, 14, 19);
  EXPECT_FLOAT_EQ(w->win[3], 0.5f);
  EXPECT_EQ(w->bytes_per_sample, RAS_SAMPLES_16);
  EXPECT_EQ(w->matte_bits, 16);
  EXPECT_EQ(w->num_chan, 1);
  EXPECT_EQ(w->num_matte, 3);
  EXPECT_NE(RAS_chan16(w.get(), RAS_CHAN_R), nullptr);
  EXPECT_EQ(RAS_chan16(w.get(), RAS_CHAN_G), nullptr);
  EXPECT_NE(RAS_chan16(w.get(), RAS_CHAN_MATTE2), nullptr);
  EXPECT_EQ(RAS_chan8(w.get(), RAS_CHAN_R), nullptr);
  for (int v : samples(w.get(), RAS_CHAN_MATTE2)) ASSERT_EQ(v, 0);
}

// 2 is neither 1 nor 3, so both counts fall to 0 and no slot of any kind gets a plane.
TEST(Raster, CreateTakesOnlyCountsOfOneOrThree) {
  Raster r(RAS_create(0, 0, 3, 3, 2, 2));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->num_chan, 0);
  EXPECT_EQ(r->num_matte, 0);
  for (int c = 0; c < RAS_NUM_CHAN; c++) EXPECT_EQ(RAS_chan8(r.get(), c), nullptr);
}

TEST(Raster, CreateRefusesEmptyAndOversizedWindows) {
  struct Case {
    int x0, y0, x1, y1;
  } cases[] = {{0, 0, -1, 0}, {5, 5, 5, 4}, {0, 0, 32767, 0}, {-32769, 0, 0, 0}, {0, 0, 10, 40000}};
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(RAS_create(c.x0, c.y0, c.x1, c.y1, 3, 0), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("RAS_create ERROR"), std::string::npos);
  }
  // 0..32766 is 32767 wide, one column narrower than the refused case, and is still taken.
  Raster widest(RAS_create(0, 0, 32766, 0, 0, 1));
  EXPECT_TRUE(widest);
}

TEST(Raster, CreateOverBoxes) {
  // Box fields run x0, y0, x1, y1, as the expect_window calls below check for both the int and the
  // short boxes.
  MX_box_i bi = {-2, 3, 5, 4};
  MX_box_s bs = {1, 1, 2, 7};
  Raster a(RAS_create_box_i(&bi, 3, 0)), b(RAS_create16_box_i(&bi, 0, 1));
  Raster c(RAS_create_box_s(&bs, 1, 1)), d(RAS_create16_box_s(&bs, 3, 3));
  for (RAS_raster *r : {a.get(), b.get()}) expect_window(r, -2, 3, 5, 4);
  for (RAS_raster *r : {c.get(), d.get()}) expect_window(r, 1, 1, 2, 7);
  EXPECT_EQ(a->bytes_per_sample, 1);
  EXPECT_EQ(b->bytes_per_sample, 2);
  EXPECT_EQ(b->num_matte, 1);
  EXPECT_NE(RAS_chan16(d.get(), RAS_CHAN_MATTE2), nullptr);
}

TEST(Raster, FreeOfNullDoesNothing) { RAS_free(nullptr); }

TEST(Raster, CopyDuplicatesHeaderAndPlanes) {
  // Window 2..5 by 3..4 holds 8 samples, so ramp(8) fills the green plane with 1 to 8.
  Raster r(RAS_create16(2, 3, 5, 4, 3, 1));
  set_samples(r.get(), RAS_CHAN_G, ramp(8));
  strcpy(r->name, "shot.rgb");
  Raster c(RAS_copy(r.get()));
  ASSERT_TRUE(c);
  // The header bytes are compared whole, name included, while the planes must be new buffers
  // holding the same samples. Writing 999 into the copy leaves the original's first sample at 1.
  EXPECT_EQ(memcmp(r.get(), c.get(), RAS_HEADER_SIZE), 0);
  EXPECT_NE(RAS_chan16(c.get(), RAS_CHAN_G), RAS_chan16(r.get(), RAS_CHAN_G));
  EXPECT_EQ(samples(c.get(), RAS_CHAN_G), ramp(8));
  RAS_chan16(c.get(), RAS_CHAN_G)[0] = 999;
  EXPECT_EQ(RAS_chan16(r.get(), RAS_CHAN_G)[0], 1);
  EXPECT_EQ(RAS_chan16(c.get(), RAS_CHAN_B)[7], 0);
  EXPECT_EQ(RAS_chan8(c.get(), RAS_CHAN_R), nullptr);
}

TEST(Raster, CopyOwnsPlanesOfTheOtherSampleSizeToo) {
  // A 16-bit matte plane from calloc is hung on an 8-bit raster. The copy must duplicate it as
  // well: 2 x 2 gives 4 samples, and the last one, 77, has to reach the copy.
  Raster r(RAS_create(0, 0, 1, 1, 1, 0));
  auto *extra = static_cast<uint16_t *>(calloc(4, 2));
  extra[3] = 77;
  RAS_set_chan16(r.get(), RAS_CHAN_MATTE, extra);
  Raster c(RAS_copy(r.get()));
  ASSERT_NE(RAS_chan16(c.get(), RAS_CHAN_MATTE), extra);
  EXPECT_EQ(RAS_chan16(c.get(), RAS_CHAN_MATTE)[3], 77);
}

TEST(Raster, ChannelAccessOutsideTheSixSlots) {
  Raster r(RAS_create(0, 0, 1, 1, 3, 1));
  EXPECT_EQ(RAS_chan8(r.get(), -1), nullptr);
  EXPECT_EQ(RAS_chan8(r.get(), 6), nullptr);
  EXPECT_EQ(RAS_chan16(r.get(), RAS_CHAN_R), nullptr);
  // Slot 6 lies outside the six slots, so the pointer is handed back and never stored; the test
  // then frees it itself.
  auto *p = static_cast<uint8_t *>(calloc(4, 1));
  EXPECT_EQ(RAS_set_chan8(r.get(), 6, p), p);  // ignored: the caller keeps it
  free(p);
  // The old blue plane is freed here by hand before its slot is set to null, so the raster no
  // longer points at it when the wrapper releases it.
  uint8_t *old = RAS_chan8(r.get(), RAS_CHAN_B);
  free(old);
  EXPECT_EQ(RAS_set_chan8(r.get(), RAS_CHAN_B, nullptr), nullptr);
  EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_B), nullptr);
}

TEST(Raster, AddAndRemovePlanes) {
  Raster r(RAS_create(0, 0, 2, 2, 1, 0));
  // The window is 3 x 3, so index 4 is the centre sample.
  RAS_chan8(r.get(), RAS_CHAN_R)[4] = 9;
  RAS_add_color(r.get(), 3);  // red exists: nothing changes
  EXPECT_EQ(r->num_chan, 1);
  EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_G), nullptr);
  EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_R)[4], 9);

  RAS_add_matte(r.get(), 3);
  EXPECT_EQ(r->num_matte, 3);
  EXPECT_NE(RAS_chan8(r.get(), RAS_CHAN_MATTE2), nullptr);
  RAS_remove_color(r.get());
  EXPECT_EQ(r->num_chan, 0);
  EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_R), nullptr);
  // The colour planes were removed, so adding them again gives fresh planes and the centre sample
  // reads 0, not 9.
  RAS_add_color(r.get(), 3);
  EXPECT_EQ(r->num_chan, 3);
  EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_R)[4], 0);

  Raster w(RAS_create16(0, 0, 2, 2, 3, 1));
  RAS_remove_matte(w.get());
  EXPECT_EQ(w->num_matte, 0);
  EXPECT_EQ(RAS_chan16(w.get(), RAS_CHAN_MATTE), nullptr);
  EXPECT_NE(RAS_chan16(w.get(), RAS_CHAN_B), nullptr);
  RAS_remove_matte(w.get());  // nothing left to remove
  // Null rasters must be taken without a crash.
  RAS_add_color(nullptr, 3);
  RAS_remove_color(nullptr);
}

TEST(Raster, FillClipsToTheWindow) {
  struct Case {
    int x0, y0, x1, y1;
    // Each case fills the matte with 7 over a rectangle. The first covers x 11..12 on y 21, the
    // middle row, which is indices 5 and 6. The fourth starts right of x 13 and the fifth above y
    // 22, so they change nothing.
    std::vector<int> plane;  // 4 x 3 window (10..13, 20..22), bottom row first
  } cases[] = {
      {11, 21, 12, 21, {0, 0, 0, 0, 0, 7, 7, 0, 0, 0, 0, 0}},
      {8, 21, 11, 30, {0, 0, 0, 0, 7, 7, 0, 0, 7, 7, 0, 0}},
      {0, 0, 100, 100, std::vector<int>(12, 7)},
      {14, 20, 20, 22, std::vector<int>(12, 0)},
      {10, 23, 13, 30, std::vector<int>(12, 0)},
  };
  for (bool wide : {false, true}) {
    for (const auto &c : cases) {
      Raster r(wide ? RAS_create16(10, 20, 13, 22, 0, 1) : RAS_create(10, 20, 13, 22, 0, 1));
      // In the 8-bit case the value 0x307 must land as 7, so only its low byte is stored.
      RAS_fill(r.get(), RAS_CHAN_MATTE, wide ? 7 : 0x307, c.x0, c.y0, c.x1, c.y1);
      EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE), c.plane) << c.x0 << " " << c.y0 << " wide " << wide;
      RAS_fill(r.get(), RAS_CHAN_R, 7, 0, 0, 100, 100);  // absent plane: nothing
    }
  }
}

TEST(Raster, MirrorAboutPositions) {
  struct Case {
    int width;
    float axis;  // relative to the window's left column
    std::vector<int> row;
  } cases[] = {
      {5, 2.0f, {5, 4, 3, 2, 1}},  // odd width about the centre keeps the middle column
      {4, 1.5f, {4, 3, 2, 1}},  // even width reverses the row
      {5, 1.1f, {3, 2, 1, 4, 5}},  // near a column: it stays
      {5, 1.4f, {4, 3, 2, 1, 5}},  // near a half column
      {5, 2.8f, {1, 2, 5, 4, 3}},  // near the next column: it stays, the short side limits
      {5, -2.0f, {1, 2, 3, 4, 5}},  // left of the window: nothing
      {5, 9.0f, {1, 2, 3, 4, 5}},
  };
  for (const auto &c : cases) {
    for (bool wide : {false, true}) {
      Raster r(wide ? RAS_create16(100, 7, 100 + c.width - 1, 8, 1, 0)
                    : RAS_create(100, 7, 100 + c.width - 1, 8, 1, 0));
      std::vector<int> plane = ramp(c.width);
      // Two identical rows, so each row must be mirrored on its own.
      plane.insert(plane.end(), plane.begin(), plane.end());
      set_samples(r.get(), RAS_CHAN_R, plane);
      RAS_mirror_x_at(r.get(), 100 + c.axis);
      std::vector<int> want = c.row;
      want.insert(want.end(), c.row.begin(), c.row.end());
      EXPECT_EQ(samples(r.get(), RAS_CHAN_R), want) << c.width << " at " << c.axis;

      // The same mirror along columns of the transposed raster.
      Raster t(wide ? RAS_create16(7, 100, 7, 100 + c.width - 1, 0, 1)
                    : RAS_create(7, 100, 7, 100 + c.width - 1, 0, 1));
      set_samples(t.get(), RAS_CHAN_MATTE, ramp(c.width));
      RAS_mirror_y_at(t.get(), 100 + c.axis);
      EXPECT_EQ(samples(t.get(), RAS_CHAN_MATTE), c.row) << c.width << " at " << c.axis;
    }
  }
}

TEST(Raster, MirrorAboutTheCentre) {
  // Window -3..1 by 5..6 is 5 x 2. mirror_x reverses each row, then mirror_y swaps the two rows.
  Raster r(RAS_create(-3, 5, 1, 6, 3, 0));  // 5 x 2
  set_samples(r.get(), RAS_CHAN_B, ramp(10));
  RAS_mirror_x(r.get());
  EXPECT_EQ(samples(r.get(), RAS_CHAN_B), (std::vector<int>{5, 4, 3, 2, 1, 10, 9, 8, 7, 6}));
  RAS_mirror_y(r.get());
  EXPECT_EQ(samples(r.get(), RAS_CHAN_B), (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(Raster, TransposeExchangesRowsColumnsAndBounds) {
  // Rows [1 2 3] and [4 5 6] become rows [1 4], [2 5] and [3 6]. The x and y bounds trade places
  // while win[0] is kept.
  Raster r(RAS_create(10, 20, 12, 21, 1, 1));  // 3 x 2
  set_samples(r.get(), RAS_CHAN_R, {1, 2, 3, 4, 5, 6});
  r->win[0] = 0.25f;
  RAS_transpose(r.get());
  expect_window(r.get(), 20, 10, 21, 12);
  EXPECT_FLOAT_EQ(r->win[0], 0.25f);
  EXPECT_EQ(samples(r.get(), RAS_CHAN_R), (std::vector<int>{1, 4, 2, 5, 3, 6}));
  EXPECT_NE(RAS_chan8(r.get(), RAS_CHAN_MATTE), nullptr);
}

TEST(Raster, TransposeSquareKeepsTheWindow) {
  // Only the leading 2 x 2 square is transposed: samples 2 and 4 trade places, and 3 and 6 stay
  // outside the square.
  Raster r(RAS_create16(0, 0, 2, 1, 1, 0));  // 3 x 2: the 2 x 2 square at the start
  set_samples(r.get(), RAS_CHAN_R, {1, 2, 3, 4, 5, 6});
  RAS_transpose_square(r.get());
  EXPECT_EQ(samples(r.get(), RAS_CHAN_R), (std::vector<int>{1, 4, 3, 2, 5, 6}));
  EXPECT_EQ(r->width, 3);
  EXPECT_EQ(r->window_right, 2);
}

TEST(Raster, NarrowingDither) {
  struct Case {
    int y0, row, col;
    int value, want;
  } cases[] = {
      {0, 0, 0, 0x1280, 0x13},  // threshold 0
      {0, 0, 1, 0x1280, 0x12},  // threshold 128: not above
      {0, 0, 1, 0x1281, 0x13},
      {0, 0, 2, 0xFEFF, 0xFF},  // the top value still rounds up
      {0, 0, 0, 0xFF80, 0xFF},  // no increment above 0xFEFF
      {0, 0, 17, 0x0081, 0x01},  // the column index wraps at 16: threshold 128
      {0, 1, 0, 0x01C1, 0x02},  // D[1][0] = 192
      {0, 1, 0, 0x01C0, 0x01},
      {-1, 1, 0, 0x0001, 0x01},  // the row index counts from y0: D[0][0] = 0
      {15, 0, 0, 0x0080, 0x00},  // row 15 of D starts 255
  };
  for (const auto &c : cases) {
    // Window x 3..20 is 18 wide, so a sample sits at row * 18 + col. The result is the high byte,
    // plus 1 when the low byte is above the threshold D[y mod 16][col mod 16], with y counted as
    // y0 + row. Example: 0x1280 at column 1 has low byte 128, which is not above threshold 128, so
    // it stays 0x12.
    Raster r(RAS_create16(3, c.y0, 3 + 17, c.y0 + 1, 0, 1));
    RAS_chan16(r.get(), RAS_CHAN_MATTE)[c.row * 18 + c.col] = uint16_t(c.value);
    EXPECT_EQ(RAS_to_8bit(r.get()), r.get());
    EXPECT_EQ(r->bytes_per_sample, RAS_SAMPLES_8);
    EXPECT_EQ(RAS_chan16(r.get(), RAS_CHAN_MATTE), nullptr);
    EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_MATTE)[c.row * 18 + c.col], c.want)
        << std::hex << c.value << " at " << c.row << "," << c.col << " y0 " << c.y0;
  }
}

TEST(Raster, DitherMatrixFirstRow) {
  // With a low byte of t + 1 a sample rounds up exactly where the threshold is t.
  const int first_row[16] = {0, 128, 32, 160, 8, 136, 40, 168, 2, 130, 34, 162, 10, 138, 42, 170};
  Raster r(RAS_create16(0, 0, 15, 0, 1, 0));
  for (int c = 0; c < 16; c++) RAS_chan16(r.get(), RAS_CHAN_R)[c] = uint16_t(0x0500 + first_row[c]);
  RAS_to_8bit(r.get());
  for (int c = 0; c < 16; c++) EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_R)[c], 5) << c;
  Raster s(RAS_create16(0, 0, 15, 0, 1, 0));
  for (int c = 0; c < 16; c++) RAS_chan16(s.get(), RAS_CHAN_R)[c] = uint16_t(0x0501 + first_row[c]);
  RAS_to_8bit(s.get());
  for (int c = 0; c < 16; c++) EXPECT_EQ(RAS_chan8(s.get(), RAS_CHAN_R)[c], 6) << c;
}

TEST(Raster, WideningThenNarrowingKeepsEveryValue) {
  // 256 x 2 is 512 samples per plane, each set to (i + c) mod 256. Widening multiplies by 256: red
  // at index 255 gives 255 * 256 = 65280, and green wraps to 0.
  Raster r(RAS_create(0, 3, 255, 4, 3, 3));
  for (int c = 0; c < RAS_NUM_CHAN; c++)
    for (int i = 0; i < r->chan_size; i++) RAS_chan8(r.get(), c)[i] = uint8_t(i + c);
  Raster before(RAS_copy(r.get()));
  RAS_to_16bit(r.get());
  EXPECT_EQ(r->bytes_per_sample, RAS_SAMPLES_16);
  EXPECT_EQ(r->chan_bits, 8);
  EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_R), nullptr);
  EXPECT_EQ(RAS_chan16(r.get(), RAS_CHAN_G)[255], (255 + 1) % 256 * 256);
  EXPECT_EQ(RAS_chan16(r.get(), RAS_CHAN_R)[255], 65280);
  RAS_to_16bit(r.get());  // already wide: nothing
  // Every low byte is now 0, which is above no threshold, so narrowing gives back every original
  // value.
  RAS_to_8bit(r.get());
  for (int c = 0; c < RAS_NUM_CHAN; c++) EXPECT_EQ(samples(r.get(), c), samples(before.get(), c));
  EXPECT_EQ(RAS_to_8bit(r.get()), r.get());  // already narrow: nothing
}

TEST(Raster, StrncpyBoundsTheCopy) {
  char dst[8];
  memset(dst, 'x', sizeof dst);
  // At most 5 characters are copied and the string is ended, so "abcde" fills 6 of the 8 bytes;
  // the shorter source is copied whole.
  ras_strncpy(dst, "abcdefghij", 5);
  EXPECT_STREQ(dst, "abcde");
  ras_strncpy(dst, "ab", 5);
  EXPECT_STREQ(dst, "ab");
}

}  // namespace
