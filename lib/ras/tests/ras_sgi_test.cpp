/*
 * Checks the SGI image code layer by layer: the origin word kept in the header, run-length packing
 * of one row in 8 and 16 bits, and the handle calls icreat, putrow, iopen and sgi_read_row16. It
 * then checks the whole-file and region readers and writers. Most tests write a pattern raster
 * with RAS_write_sgi or RAS_write_sgi_verbatim, or build a file byte by byte, then read it back
 * and compare samples plane by plane. Hand-built run-length files put the start and length tables
 * at byte 512, ahead of the row records, so tests can misplace, overlap, cut or lengthen records.
 * Captured stderr and stdout pin down each message.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ras_test_util.h"

namespace {

using namespace ras_test;

// The word holds the marker bits 0x80004000, x in bits 16-29 and y in bits 0-13 as 14-bit values,
// so -1 is stored as 16383 and -8191 as 8193. On reading, a value above 8192 is taken as negative,
// so 9000 comes back as 9000 - 16384 = -7384.
TEST(SgiOrigin, WordsWrittenAndRead) {
  struct Case {
    int x0, y0;
    uint32_t word;
    int rx0, ry0;  // as read back
  } cases[] = {
      {-1, 5, 0x80004000u | 16383u << 16 | 5u, -1, 5},
      {8192, 0, 0x80004000u | 8192u << 16, 8192, 0},
      {-8191, -3, 0x80004000u | 8193u << 16 | 16381u, -8191, -3},
      {0, 0, 0x80004000u, 0, 0},
      {9000, 0, 0x80004000u | 9000u << 16, 9000 - 16384, 0},  // outside -8191..8192: wraps
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sgi_origin_word(c.x0, c.y0), c.word) << c.x0 << " " << c.y0;
    int x, y;
    sgi_origin_decode(c.word, &x, &y);
    EXPECT_EQ(x, c.rx0);
    EXPECT_EQ(y, c.ry0);
  }
  // Each of these words lacks a marker bit or also sets bit 30; each decodes to 0, 0, overwriting
  // the 1s set beforehand.
  for (uint32_t other : {0u, 0x00004000u, 0xC0004000u, 0x80000000u | 5u << 16}) {
    int x = 1, y = 1;
    sgi_origin_decode(other, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
  }
}

// A count byte with the high bit set starts a literal of that many bytes; without it, the next
// byte is repeated that many times. Counts stop at 127 and a 0 ends the row. 300 nines become 127
// + 127 + 46. Equal pairs stay inside literals (1 2 2 3 is one literal of four), and 130 distinct
// values become literals of 127 and 3.
TEST(SgiRowCode, Pack8) {
  struct Case {
    std::vector<int> row;
    Bytes code;
  } cases[] = {
      {{1, 2, 2, 3}, {0x84, 1, 2, 2, 3, 0}},
      {std::vector<int>(300, 9), {0x7F, 9, 0x7F, 9, 0x2E, 9, 0}},
      {{5, 5, 5, 1, 2}, {0x03, 5, 0x82, 1, 2, 0}},
      {{1, 1, 2, 2, 2}, {0x82, 1, 1, 0x03, 2, 0}},
      {{4}, {0x81, 4, 0}},
      {ramp(130, 0), [] {
         Bytes b{0xFF};
         for (int i = 0; i < 127; i++) b.push_back(uint8_t(i));
         for (uint8_t v : {0x83, 127, 128, 129, 0}) b.push_back(v);
         return b;
       }()},
  };
  // Whatever the packer sends to the descriptor goes to /dev/null; only the buffer it fills is
  // compared.
  int fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  for (const auto &c : cases) {
    std::vector<uint8_t> row(c.row.begin(), c.row.end());
    std::vector<uint8_t> buffer(4 * row.size());
    int n = sgi_pack_row8(row.data(), int(row.size()), fd, buffer.data());
    ASSERT_EQ(n, int(c.code.size()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), c.code);
    // The extra byte is dropped before comparing; on a complete code, unpacking returns the number
    // of samples, here the row length.
    std::vector<uint8_t> back(row.size() + 1, 0xEE);
    EXPECT_EQ(sgi_unpack8(int(row.size()), back.data(), buffer.data(), n), int(row.size()));
    back.pop_back();
    EXPECT_EQ(back, row);
  }
  close(fd);
}

// Here a count is the exact number of samples. Unpacking zeroes the row, then stops at the first
// step that would pass the row or the record: 0x83 1 2 3 then 0x02 9 in a row of 4 leaves 1 2 3 0.
// The guard byte after the row must keep 0xEE.
TEST(SgiRowCode, Unpack8StopsAtOverruns) {
  struct Case {
    Bytes code;
    int n;
    std::vector<int> row;
  } cases[] = {
      {{0x03, 7, 0}, 5, {7, 7, 7, 0, 0}},
      {{0x05, 7}, 3, {0, 0, 0}},  // a repeat longer than the row
      {{0x83, 1, 2, 3, 0x02, 9}, 4, {1, 2, 3, 0}},
      {{0x82, 1}, 3, {0, 0, 0}},  // a literal longer than the record
      {{0x02}, 2, {0, 0}},  // a repeat without its value
      {{}, 2, {0, 0}},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> out(size_t(c.n) + 1, 0xEE);
    sgi_unpack8(c.n, out.data(), c.code.data(), int(c.code.size()));
    EXPECT_EQ(out.back(), 0xEE);
    EXPECT_EQ(std::vector<int>(out.begin(), out.end() - 1), c.row);
  }
}

struct Shape {
  bool wide;
  int colour, matte;
  // The channel count expected in the written header's bytes 10-11 for this shape.
  int zsize;  // written
};

// Both depths with colour only, colour and one matte, a lone matte, and colour with three mattes.
const Shape kShapes[] = {
    {false, 3, 0, 3}, {false, 3, 1, 4}, {false, 0, 1, 1}, {false, 3, 3, 6},
    {true, 3, 0, 3},  {true, 3, 1, 4},  {true, 0, 1, 1},  {true, 3, 3, 6},
};

class Sgi : public Scratch {
 protected:
  // The pattern of a shape over (-3, -2)-(96, 97), written to p.
  static Raster write_shape(const Shape &s, bool verbatim, const std::string &p) {
    Raster r = pattern(s.wide, -3, -2, 96, 97, s.colour, s.matte);
    // verbatim picks the unpacked layout, which the header marks with 0 in byte 2 where a
    // run-length file has 1.
    if (verbatim)
      RAS_write_sgi_verbatim(r.get(), p.c_str());
    else
      RAS_write_sgi(r.get(), p.c_str());
    return r;
  }
};

// Type 0x0102 makes a run-length file with 2 bytes per sample, per RoundTripsEveryShape's bytes 2
// and 3, so counts and samples are 16-bit words. Two equal samples at the end stay a literal of 2,
// four 2s after a 1 become a repeat, and 200 samples of 513 split into 127 + 73.
TEST_F(Sgi, Putrow16) {
  struct Case {
    std::vector<int> row;
    std::vector<unsigned> words;
  } cases[] = {
      {{7, 7, 7}, {3, 7, 0}},
      {{3, 3, 3, 3, 5, 5}, {4, 3, 0x82, 5, 5, 0}},  // two equal at the end: literal of 2
      {{1, 2, 3, 4}, {0x84, 1, 2, 3, 4, 0}},
      {{1, 2, 2, 2, 2}, {0x81, 1, 4, 2, 0}},
      {{60000, 60000, 1}, {0x83, 60000, 60000, 1, 0}},
      {std::vector<int>(200, 513), {127, 513, 73, 513, 0}},
      {ramp(130, 0), [] {
         std::vector<unsigned> w{0xFF};
         for (unsigned i = 0; i < 127; i++) w.push_back(i);
         for (unsigned v : {0x83u, 127u, 128u, 129u, 0u}) w.push_back(v);
         return w;
       }()},
  };
  for (const auto &c : cases) {
    std::string p = path("row.rgb");
    int n = int(c.row.size());
    sgi_image *h = icreat(p.c_str(), "w", 0x0102, 3, n, 1, 1);
    ASSERT_NE(h, nullptr);
    std::vector<uint16_t> row(c.row.begin(), c.row.end());
    putrow(h, row.data(), 0, 0);
    sgi_close(h);
    Bytes b = read(p);
    Bytes want;
    for (unsigned w : c.words) put16(want, want.size(), w);
    // One channel and one row give the 512-byte header and a one-entry start table and length
    // table, so the code begins at 520.
    ASSERT_EQ(b.size(), 520 + want.size());
    EXPECT_EQ(Bytes(b.begin() + 520, b.end()), want);
    Bytes tables;
    put32(tables, 0, 520);
    put32(tables, 4, uint32_t(want.size()));
    // The start table holds 520 and the length table the code's size in bytes.
    EXPECT_EQ(Bytes(b.begin() + 512, b.begin() + 520), tables);

    sgi_image *r = iopen(p.c_str(), "r");
    ASSERT_NE(r, nullptr);
    std::vector<uint16_t> back(size_t(n) + 1, 0xEEEE);
    // The read returns 1 and stops at n samples, leaving the guard word 0xEEEE.
    EXPECT_EQ(sgi_read_row16(r, back.data(), 0, 0), 1);
    EXPECT_EQ(back.back(), 0xEEEE);
    back.pop_back();
    EXPECT_EQ(back, row);
    sgi_close(r);
  }
}

TEST_F(Sgi, HandleMisuseIsReported) {
  std::string p = path("eight.rgb");
  // Type 0x0101 makes an 8-bit file, so the 16-bit putrow and, after reopening, the 16-bit row
  // read are each refused with a message; the read returns 0.
  sgi_image *h = icreat(p.c_str(), "w", 0x0101, 3, 4, 1, 1);
  ASSERT_NE(h, nullptr);
  uint16_t row[4] = {1, 2, 3, 4};
  testing::internal::CaptureStderr();
  putrow(h, row, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "putrow, shouldn't happen 1 1\n");
  sgi_close(h);

  sgi_image *r = iopen(p.c_str(), "r");
  ASSERT_NE(r, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(sgi_read_row16(r, row, 0, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "This shouldn't happen\n");
  sgi_close(r);

  // A verbatim 16-bit file of two rows of four: row 1 starts at 512 + 4 x 2 bytes = 520, which the
  // reader prints, and holds 104..107.
  Bytes v = sgi_header_bytes(0, 2, 4, 2, 1);
  for (int i = 0; i < 8; i++) put16(v, v.size(), unsigned(100 + i));
  sgi_image *w = iopen(write("v16.rgb", v).c_str(), "r");
  ASSERT_NE(w, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(sgi_read_row16(w, row, 1, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "seeking to 520\n");
  EXPECT_EQ(row[0], 104);
  EXPECT_EQ(row[3], 107);
  sgi_close(w);

  testing::internal::CaptureStderr();
  // A missing file and a path in a missing directory each give a null handle and an error naming
  // the path.
  EXPECT_EQ(iopen(path("missing.rgb").c_str(), "r"), nullptr);
  EXPECT_EQ(icreat(path("no/such/dir.rgb").c_str(), "w", 0x0101, 3, 1, 1, 1), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("iopen: ERROR opening " + path("missing.rgb")), std::string::npos);
  EXPECT_NE(err.find("icreat ERROR: cannot create " + path("no/such/dir.rgb")), std::string::npos);
}

// A 3 x 2 colour image as RAS_write_sgi lays it out, byte for byte: header, the start and
// length tables, then the rows in the order row 0 channels 0-2, row 1 channels 0-2.
Bytes three_by_two(uint32_t origin) {
  Bytes b = sgi_header_bytes(1, 1, 3, 2, 3, origin);
  // The tables run channel by channel, so entry k is channel k / 2, row k % 2, while the records
  // lie row by row: channel 0's rows start at 560 and 573, channel 1's at 565 and 576, channel 2's
  // at 568 and 581.
  const uint32_t starts[6] = {560, 573, 565, 576, 568, 581}, lengths[6] = {5, 3, 3, 5, 5, 3};
  for (int k = 0; k < 6; k++) {
    put32(b, 512 + 4 * size_t(k), starts[k]);
    put32(b, 536 + 4 * size_t(k), lengths[k]);
  }
  // Row 0: red literal 1 2 3, green three 5s, blue literal 9 9 8; row 1: red three 4s, green
  // literal 6 7 6, blue three 0s.
  append(b, {0x83, 1, 2, 3, 0, 0x03, 5, 0, 0x83, 9, 9, 8, 0});
  append(b, {0x03, 4, 0, 0x83, 6, 7, 6, 0, 0x03, 0, 0});
  return b;
}

TEST_F(Sgi, ReadsAFixedFileFromElsewhere) {
  // Other programs leave the origin word 0.
  std::string p = write("fixed.rgb", three_by_two(0));
  Raster r(RAS_read(p.c_str()));
  ASSERT_TRUE(r);
  expect_window(r.get(), 0, 0, 2, 1);
  EXPECT_EQ(r->num_chan, 3);
  EXPECT_EQ(r->num_matte, 0);
  EXPECT_EQ(r->bytes_per_sample, 1);
  EXPECT_EQ(std::string(r->name), p);
  EXPECT_EQ(samples(r.get(), RAS_CHAN_R), (std::vector<int>{1, 2, 3, 4, 4, 4}));
  EXPECT_EQ(samples(r.get(), RAS_CHAN_G), (std::vector<int>{5, 5, 5, 6, 7, 6}));
  EXPECT_EQ(samples(r.get(), RAS_CHAN_B), (std::vector<int>{9, 9, 8, 0, 0, 0}));
  EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE), std::vector<int>{});
}

TEST_F(Sgi, WritesTheStandardLayout) {
  Raster r(RAS_create(-1, 5, 1, 6, 3, 0));
  set_samples(r.get(), RAS_CHAN_R, {1, 2, 3, 4, 4, 4});
  set_samples(r.get(), RAS_CHAN_G, {5, 5, 5, 6, 7, 6});
  set_samples(r.get(), RAS_CHAN_B, {9, 9, 8, 0, 0, 0});
  std::string p = path("out.rgb");
  RAS_write_sgi(r.get(), p.c_str());
  // The raster's window starts at (-1, 5), so the expected file carries the origin word for -1, 5
  // from the origin test.
  Bytes got = read(p), want = three_by_two(0x80004000u | 16383u << 16 | 5u);
  ASSERT_EQ(got.size(), want.size());
  // The writer stores the output path at byte 24; the 80 bytes from there are cleared so the
  // comparison leaves the name out.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&got[24])), p);
  std::fill(got.begin() + 24, got.begin() + 104, 0);
  EXPECT_EQ(got, want);
}

TEST_F(Sgi, RoundTripsEveryShape) {
  for (const Shape &s : kShapes) {
    for (bool verbatim : {false, true}) {
      std::string p = path("round.rgb");
      Raster r = write_shape(s, verbatim, p);
      Bytes b = read(p);
      ASSERT_GE(b.size(), 512u);
      // Byte 2 is the storage (0 verbatim, 1 run-length), byte 3 the bytes per sample, bytes 10-11
      // the channel count, and bytes 6-7 the width, 100 for x -3..96.
      EXPECT_EQ(b[2], verbatim ? 0 : 1);
      EXPECT_EQ(b[3], s.wide ? 2 : 1);
      EXPECT_EQ(load16(b, 10), s.zsize);
      EXPECT_EQ(load16(b, 6), 100);
      Raster back(RAS_read(p.c_str()));
      SCOPED_TRACE(testing::Message() << "wide " << s.wide << " colour " << s.colour << " matte "
                                      << s.matte << " verbatim " << verbatim);
      expect_same_image(r.get(), back.get());
    }
  }
}

TEST_F(Sgi, PlanesMissingFromTheWriteRule) {
  // Red alone still writes three channels; mattes without colour go out as channels 0-2.
  Raster red = pattern(false, 0, 0, 5, 3, 1, 0);
  RAS_write_sgi(red.get(), path("red.rgb").c_str());
  Raster back(RAS_read(path("red.rgb").c_str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->num_chan, 3);
  EXPECT_EQ(samples(back.get(), RAS_CHAN_R), samples(red.get(), RAS_CHAN_R));
  // The planes the raster lacks are written as zeros: 24 samples for the 6 x 4 window.
  EXPECT_EQ(samples(back.get(), RAS_CHAN_G), std::vector<int>(24, 0));

  Raster mattes = pattern(true, 0, 0, 5, 3, 0, 3);
  RAS_write_sgi(mattes.get(), path("mattes.rgb").c_str());
  Raster m(RAS_read(path("mattes.rgb").c_str()));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->num_chan, 3);
  // The three mattes of a colourless raster come back as red, green and blue, in order.
  EXPECT_EQ(samples(m.get(), RAS_CHAN_R), samples(mattes.get(), RAS_CHAN_MATTE));
  EXPECT_EQ(samples(m.get(), RAS_CHAN_B), samples(mattes.get(), RAS_CHAN_MATTE2));
}

// Verbatim one-row files of width 2 in which plane z holds 10z and 10z + 1 (1000z and 1000z + 1 in
// 16 bits), so each sample names its plane. Five planes keep the first three; two and seven planes
// still give a raster, but one with no planes.
TEST_F(Sgi, ChannelCountsChooseThePlanes) {
  struct Case {
    int zsize, num_chan, num_matte;
    std::vector<int> chan_of_z;  // -1: not read
  } cases[] = {
      {1, 0, 1, {RAS_CHAN_MATTE}},
      {2, 0, 0, {-1, -1}},
      {3, 3, 0, {0, 1, 2}},
      {4, 3, 1, {0, 1, 2, 3}},
      {5, 3, 0, {0, 1, 2, -1, -1}},
      {6, 3, 3, {0, 1, 2, 3, 4, 5}},
      {7, 0, 0, {-1, -1, -1, -1, -1, -1, -1}},
  };
  for (const auto &c : cases) {
    for (int bpc : {1, 2}) {
      Bytes b = sgi_header_bytes(0, bpc, 2, 1, c.zsize);
      for (int z = 0; z < c.zsize; z++)
        for (int x = 0; x < 2; x++) {
          if (bpc == 1) b.push_back(uint8_t(10 * z + x));
          else put16(b, b.size(), unsigned(1000 * z + x));
        }
      Raster r(RAS_read(write("z.rgb", b).c_str()));
      ASSERT_TRUE(r) << c.zsize;
      EXPECT_EQ(r->num_chan, c.num_chan) << c.zsize;
      EXPECT_EQ(r->num_matte, c.num_matte) << c.zsize;
      int planes = 0;
      // Counts the channels that came back with samples, to match the planes the case maps.
      for (int ch = 0; ch < RAS_NUM_CHAN; ch++) planes += !samples(r.get(), ch).empty();
      EXPECT_EQ(planes, int(std::count_if(c.chan_of_z.begin(), c.chan_of_z.end(),
                                          [](int ch) { return ch >= 0; })));
      for (int z = 0; z < c.zsize; z++) {
        if (c.chan_of_z[size_t(z)] < 0) continue;
        int k = bpc == 1 ? 10 : 1000;
        EXPECT_EQ(samples(r.get(), c.chan_of_z[size_t(z)]), (std::vector<int>{k * z, k * z + 1}))
            << "zsize " << c.zsize << " z " << z << " bpc " << bpc;
      }
    }
  }
}

// ras_read_sgi fills the record it is given, as RAS_read hands it its header record: every
// field comes from the file, the name stays for the caller to set.
TEST_F(Sgi, ReadSgiFillsTheRecordItIsGiven) {
  for (const Shape &s : kShapes) {
    for (bool verbatim : {false, true}) {
      SCOPED_TRACE(testing::Message() << "wide " << s.wide << " zsize " << s.zsize << " verbatim " << verbatim);
      std::string p = path("fill.rgb");
      Raster r = write_shape(s, verbatim, p);
      // The record starts zeroed and holds the file's first RAS_HEADER_SIZE bytes, as RAS_read
      // passes its header record.
      Raster record(static_cast<RAS_raster *>(malloc(sizeof(RAS_raster))));
      memset(record.get(), 0, sizeof(RAS_raster));
      Bytes head = read(p);
      memcpy(record.get(), head.data(), RAS_HEADER_SIZE);
      ASSERT_EQ(ras_read_sgi(record.get(), p.c_str()), 1);
      expect_same_image(r.get(), record.get());
      // The name stays empty; once it is set, the record matches RAS_read's header byte for byte.
      EXPECT_EQ(record->name[0], 0);
      Raster whole(RAS_read(p.c_str()));
      ras_set_name(record.get(), p.c_str());
      EXPECT_EQ(memcmp(whole.get(), record.get(), RAS_HEADER_SIZE), 0) << "RAS_read's record";
    }
  }
}

// A file it cannot read leaves the record as it was (not zeroed: the caller still owns what it
// holds); a damaged one is read as far as it goes, with its lines.
TEST_F(Sgi, ReadSgiFailuresLeaveTheRecord) {
  Bytes wide = sgi_header_bytes(0, 3, 2, 2, 1);
  // A verbatim header naming 3 bytes per sample, padded to 600 bytes.
  wide.resize(600);
  struct Case {
    std::string name, err;
  } cases[] = {
      {path("missing.rgb"), "ras_read_sgi ERROR: cannot open sgi file " + path("missing.rgb") + "\n"},
      {write("wide.rgb", wide), "ras_read_sgi ERROR: " + path("wide.rgb") + " has 3 bytes per sample, not 1 or 2\n"},
  };
  for (const Case &c : cases) {
    RAS_raster record;
    // With 0xA5 in every byte, any write to the record shows against the untouched copy.
    memset(&record, 0xA5, sizeof record);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ras_read_sgi(&record, c.name.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    RAS_raster untouched;
    memset(&untouched, 0xA5, sizeof untouched);
    EXPECT_EQ(memcmp(&record, &untouched, sizeof record), 0) << c.name;
  }

  Bytes b = sgi_rle_file(1, 3, 2, 1, {{0x03, 1, 0}, {0x03, 2, 0}});
  // Row 1's record keeps only its count 0x03, so row 1 stays zero, yet the read returns 1 with a
  // message naming the row.
  b.resize(b.size() - 2);  // row 1's record is cut after its count
  std::string p = write("cut.rgb", b);
  Raster record(static_cast<RAS_raster *>(calloc(1, sizeof(RAS_raster))));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ras_read_sgi(record.get(), p.c_str()), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ras_read_sgi ERROR: " + p + ": image data ends early (row 1 of 2)\n"), std::string::npos) << err;
  EXPECT_EQ(samples(record.get(), RAS_CHAN_MATTE), (std::vector<int>{1, 1, 1, 0, 0, 0}));
}

// The region reader on its own: the same parts as RAS_read_subviewport, named after the file,
// and a damaged file reported only where the region reaches the damage.
TEST_F(Sgi, RegionReaderOnItsOwn) {
  // kShapes[1] and [7]: 8-bit colour with one matte, and 16-bit colour with three mattes.
  for (const Shape &s : {kShapes[1], kShapes[7]}) {
    for (bool verbatim : {false, true}) {
      SCOPED_TRACE(testing::Message() << "wide " << s.wide << " verbatim " << verbatim);
      std::string p = path("part.rgb");
      Raster r = write_shape(s, verbatim, p);
      using Box = std::array<int, 4>;
      // A box inside the window, one crossing its left and top edges, and the whole window (-3,
      // -2)-(96, 97).
      for (const Box &box : {Box{10, 20, 30, 25}, Box{-9, 90, 5, 120}, Box{-3, -2, 96, 97}}) {
        Raster part(ras_read_sgi_subviewport(p.c_str(), box[0], box[1], box[2], box[3]));
        Raster same(RAS_read_subviewport(p.c_str(), box[0], box[1], box[2], box[3]));
        ASSERT_TRUE(part && same);
        EXPECT_EQ(memcmp(part.get(), same.get(), RAS_HEADER_SIZE), 0) << box[0];
        expect_same_image(same.get(), part.get());
        EXPECT_EQ(std::string(part->name), p);
      }
    }
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(ras_read_sgi_subviewport(path("none.rgb").c_str(), 0, 0, 5, 5), nullptr);
  // A missing file and a box right of the window fail with one line each, two in all.
  EXPECT_EQ(ras_read_sgi_subviewport(path("part.rgb").c_str(), 200, 0, 300, 5), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;

  Bytes b = sgi_rle_file(1, 3, 3, 1, {{0x03, 1, 0}, {0x03, 2, 0}, {0x03, 3, 0}});
  b.resize(b.size() - 2);  // the top row's record is cut
  std::string p = write("cut.rgb", b);
  testing::internal::CaptureStderr();
  // Rows 0 and 1 are whole, so this region reads without a message; the next one reaches the cut
  // row 2, reports it and leaves that row zero.
  Raster low(ras_read_sgi_subviewport(p.c_str(), 0, 0, 2, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the rows read are whole";
  ASSERT_TRUE(low);
  EXPECT_EQ(samples(low.get(), RAS_CHAN_MATTE), (std::vector<int>{1, 1, 1, 2, 2, 2}));
  testing::internal::CaptureStderr();
  Raster high(ras_read_sgi_subviewport(p.c_str(), 1, 1, 2, 2));
  err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(high) << "what the file holds is still handed over";
  EXPECT_NE(err.find("ras_read_sgi ERROR: " + p + ": image data ends early (row 2 of 3)\n"), std::string::npos) << err;
  EXPECT_EQ(samples(high.get(), RAS_CHAN_MATTE), (std::vector<int>{2, 2, 0, 0}));
}

// The samples of the rectangle x0..x1, y0..y1 of a raster.
std::vector<int> crop(const RAS_raster *r, int chan, int x0, int y0, int x1, int y1) {
  // Samples lie row by row from window_bottom and window_left, width per row, so (x, y) is at (y -
  // window_bottom) * width + (x - window_left).
  std::vector<int> all = samples(r, chan), v;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      v.push_back(all[size_t((y - r->window_bottom) * r->width + (x - r->window_left))]);
  return v;
}

TEST_F(Sgi, RegionReadsMatchTheWholeImage) {
  // Boxes that reach out are clipped: (-100, -100)-(-3, -2) keeps only the corner pixel, and (-50,
  // -50)-(500, 500) keeps the whole image.
  struct Box {
    int x0, y0, x1, y1;
    int cx0, cy0, cx1, cy1;  // after clipping
  } boxes[] = {
      {10, 20, 30, 25, 10, 20, 30, 25},
      {-100, -100, -3, -2, -3, -2, -3, -2},
      {90, 95, 200, 200, 90, 95, 96, 97},
      {-3, 50, 96, 50, -3, 50, 96, 50},
      {-50, -50, 500, 500, -3, -2, 96, 97},
  };
  for (const Shape &s : kShapes) {
    for (bool verbatim : {false, true}) {
      std::string p = path("region.rgb");
      Raster r = write_shape(s, verbatim, p);
      for (const Box &b : boxes) {
        Raster part(RAS_read_subviewport(p.c_str(), b.x0, b.y0, b.x1, b.y1));
        ASSERT_TRUE(part);
        SCOPED_TRACE(testing::Message() << "wide " << s.wide << " zsize " << s.zsize
                                        << " verbatim " << verbatim << " box " << b.x0 << " "
                                        << b.y0);
        expect_window(part.get(), b.cx0, b.cy0, b.cx1, b.cy1);
        EXPECT_EQ(part->num_chan, r->num_chan);
        EXPECT_EQ(part->num_matte, r->num_matte);
        EXPECT_EQ(std::string(part->name), p);
        // A plane the written image lacks must come back empty; any other must equal the clipped
        // part of the original.
        for (int c = 0; c < RAS_NUM_CHAN; c++)
          EXPECT_EQ(samples(part.get(), c), samples(r.get(), c).empty()
                                                 ? std::vector<int>{}
                                                 : crop(r.get(), c, b.cx0, b.cy0, b.cx1, b.cy1));
      }
    }
  }
}

TEST_F(Sgi, RegionOfTheWholeWindowIsTheWholeRead) {
  Raster r = pattern(false, -3, -2, 96, 97, 3, 1);
  std::string p = path("whole.rgb");
  RAS_write_sgi(r.get(), p.c_str());
  Raster whole(RAS_read(p.c_str())), part(RAS_read_subviewport(p.c_str(), -3, -2, 96, 97));
  ASSERT_TRUE(part);
  // A region of the whole window gives the same header bytes and planes as a whole read.
  EXPECT_EQ(memcmp(whole.get(), part.get(), RAS_HEADER_SIZE), 0);
  expect_same_image(whole.get(), part.get());
}

TEST_F(Sgi, RegionOutsideTheImageIsRefused) {
  Raster r = pattern(true, 0, 0, 9, 9, 3, 0);
  std::string p = path("small.rgb");
  RAS_write_sgi(r.get(), p.c_str());
  testing::internal::CaptureStderr();
  // A box right of the 10 x 10 window and one with x0 past x1 fail with one line each; the first
  // names the box and the file.
  EXPECT_EQ(RAS_read_subviewport(p.c_str(), 10, 0, 20, 9), nullptr);
  EXPECT_EQ(RAS_read_subviewport(p.c_str(), 5, 5, 4, 6), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
  EXPECT_NE(err.find("RAS_read_subviewport ERROR: region 10 0 20 9 is outside " + p), std::string::npos);
}

// Row records of a 4 x 3 one-channel file placed by hand: row 2 first, then row 0 as a
// 20-byte record whose code is at its start, and row 1 pointing into row 0's record.
TEST_F(Sgi, SortedReaderTakesEachRecordWhole) {
  // One 8-bit run-length channel of three rows of four: the header and two three-entry tables take
  // 536 bytes, where the records begin.
  Bytes b = sgi_header_bytes(1, 1, 4, 3, 1);
  b.resize(536);
  uint32_t row2 = 536, row0 = 539, row1 = 540;
  // Row 2's record, at 536, is four 9s.
  append(b, {0x04, 9, 0});
  append(b, {0x84, 1, 2, 3, 4, 0});
  // Row 0 gets 20 bytes though its code takes 6. Row 1 starts one byte into that code and takes 2
  // bytes, 0x01 0x02, one 2 followed by three zeros.
  b.resize(row0 + 20);  // row 1 reads "01 02" from inside row 0's code: one sample 2
  put32(b, 512, row0);
  put32(b, 516, row1);
  put32(b, 520, row2);
  put32(b, 524, 20);
  put32(b, 528, 2);
  put32(b, 532, 3);
  std::string p = write("sorted.rgb", b);
  Raster r(RAS_read(p.c_str()));
  ASSERT_TRUE(r);
  EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE), (std::vector<int>{1, 2, 3, 4, 2, 0, 0, 0, 9, 9, 9, 9}));
  // The region x 1..3, y 0..1 uses the same decodes: 2 3 4 from row 0 and 2 0 0 from row 1.
  Raster part(RAS_read_subviewport(p.c_str(), 1, 0, 3, 1));
  ASSERT_TRUE(part);
  EXPECT_EQ(samples(part.get(), RAS_CHAN_MATTE), (std::vector<int>{2, 3, 4, 0, 0, 0}));
}

TEST_F(Sgi, RecordLargerThanTheReadChunk) {
  // Row 0's record is 300000 bytes long, its code at its start; row 1 follows it.
  for (int bpc : {1, 2}) {
    Bytes b = sgi_header_bytes(1, bpc, 3, 2, 1);
    b.resize(528);
    // 16-bit codes are big-endian words, so 0 0x83 is a literal of three and 0 3 a repeat of
    // three.
    Bytes row0 = bpc == 1 ? Bytes{0x83, 5, 6, 7, 0} : Bytes{0, 0x83, 0, 5, 0, 6, 0, 7, 0, 0};
    Bytes row1 = bpc == 1 ? Bytes{0x03, 8, 0} : Bytes{0, 3, 0, 8, 0, 0};
    put32(b, 512, 528);
    // Row 0's record is zero-padded past its code to 300000 bytes, so row 1 starts at 528 +
    // 300000.
    put32(b, 516, 528 + 300000);
    put32(b, 520, 300000);
    put32(b, 524, uint32_t(row1.size()));
    append(b, row0);
    b.resize(528 + 300000);
    append(b, row1);
    std::string p = write("long.rgb", b);
    Raster r(RAS_read(p.c_str()));
    ASSERT_TRUE(r);
    EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE), (std::vector<int>{5, 6, 7, 8, 8, 8})) << bpc;
    Raster part(RAS_read_subviewport(p.c_str(), 1, 0, 2, 0));
    ASSERT_TRUE(part);
    EXPECT_EQ(samples(part.get(), RAS_CHAN_MATTE), (std::vector<int>{6, 7})) << bpc;
  }
}

TEST_F(Sgi, IncompleteRunLengthFile) {
  std::vector<Bytes> rows = {{0x03, 1, 0}, {0x03, 2, 0}};
  Bytes b = sgi_rle_file(1, 3, 2, 1, rows);
  // Row 1's record starts 3 bytes before the file ends yet claims 1000. The reader prints the end
  // it expected, that start + 1000, beside the real size, then names the unfinished row.
  put32(b, 524, 1000);  // row 1 claims 1000 bytes
  std::string p = write("short.rgb", b);
  testing::internal::CaptureStderr();
  Raster r(RAS_read(p.c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ERROR: image is incomplete,max = " + std::to_string(b.size() - 3 + 1000) +
                     ", statbuf.st_size = " + std::to_string(b.size()) + "\nras_read_sgi ERROR: " + p +
                     ": image data ends early (row 1 of 2)\n");
  ASSERT_TRUE(r);
  // What the file holds of the cut record still makes its row.
  EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE), (std::vector<int>{1, 1, 1, 2, 2, 2}));
}

}  // namespace
