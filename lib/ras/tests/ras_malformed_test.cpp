// Malformed image files: each is refused with one line, or read without touching memory
// outside its planes (the sanitizer build checks the latter).
#include <algorithm>
#include <string>
#include <vector>

#include "ras_test_util.h"

namespace {

using namespace ras_test;

// Appends n copies of v after a header, standing for verbatim sample data.
Bytes with_samples(Bytes b, size_t n, uint8_t v = 7) {
  b.insert(b.end(), n, v);
  return b;
}

Bytes rla_bytes(const RAS_raster &h, const std::vector<std::vector<Bytes>> &rows) {
  return rla_file(h, rows);
}

struct Case {
  const char *what;
  Bytes bytes;
  // When false, the file must be read, with every sample in range.
  bool refused;  // null with one line naming the file
  const char *message;  // part of that line
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"sgi width 0", with_samples(sgi_header_bytes(0, 1, 0, 4, 1), 16), true, "outside 1 to 32767"});
  c.push_back({"sgi height 40000", with_samples(sgi_header_bytes(0, 1, 1, 40000, 1), 40000), true,
               "outside 1 to 32767"});
  c.push_back({"sgi window past 32767", with_samples(sgi_header_bytes(0, 1, 30000, 1, 1, sgi_origin_word(8000, 0)), 30000),
               true, "leaves the 16-bit range"});
  c.push_back({"sgi 3 bytes per sample", with_samples(sgi_header_bytes(0, 3, 2, 2, 1), 12), true, "3 bytes per sample"});
  c.push_back({"sgi 0 bytes per sample", with_samples(sgi_header_bytes(0, 0, 2, 2, 1), 12), true, "0 bytes per sample"});
  c.push_back({"sgi storage 2", with_samples(sgi_header_bytes(2, 1, 2, 2, 1), 12), true, "storage type 2"});
  // 10 x 10 samples in 3 channels need 300 bytes; 299 are given. The next case needs 200 and gets
  // 199.
  c.push_back({"sgi verbatim short", with_samples(sgi_header_bytes(0, 1, 10, 10, 3), 299), true, "too short"});
  c.push_back({"sgi verbatim 16-bit short", with_samples(sgi_header_bytes(0, 2, 10, 10, 1), 199), true, "too short"});
  // The header claims 3000 rows with run-length tables, but no bytes follow it.
  c.push_back({"sgi tables past the end", sgi_header_bytes(1, 1, 10, 1000, 3), true, "row tables"});
  // 4 rows in 65535 channels need tables of 8 bytes a row, about 2 MB, against 4096 bytes.
  c.push_back({"sgi 65535 channels", with_samples(sgi_header_bytes(1, 1, 4, 4, 65535), 4096), true, "row tables"});
  c.push_back({"sgi only a magic", {0x01, 0xDA, 0x00, 0x01}, true, "outside 1 to 32767"});
  c.push_back({"sgi no channels", sgi_header_bytes(0, 1, 4, 4, 0), true, "no channels"});
  c.push_back({"sgi run-length without channels", sgi_header_bytes(1, 1, 4, 4, 0), true, "no channels"});

  // Run-length rows whose codes or records run past what is there are read as far as they go.
  c.push_back({"sgi repeat past the row", sgi_rle_file(1, 4, 2, 1, {{0x7F, 9, 0}, {0x02, 1, 0x05, 2, 0}}), false, ""});
  c.push_back({"sgi literal past the record", sgi_rle_file(1, 4, 1, 3, {{0x84, 1}, {0xFF}, {}}), false, ""});
  Bytes far = sgi_rle_file(1, 4, 2, 1, {{0x04, 1, 0}, {0x04, 2, 0}});
  // Starts sit at 512 + 4k and lengths after all n = 2 starts. Row 0 starts near 4 GB with the
  // largest length, so start plus length overflows 32 bits. The 16-bit file does the same to row
  // 1.
  put32(far, 512, 0xFFFFFFF0u);
  put32(far, 520, 0xFFFFFFFFu);
  c.push_back({"sgi record at 4 GB", far, false, ""});
  Bytes far16 = sgi_rle_file(2, 4, 2, 1, {{0, 4, 0, 1, 0, 0}, {0, 4, 0, 2, 0, 0}});
  put32(far16, 516, 0xFFFFFFF0u);
  put32(far16, 524, 0xFFFFFFFFu);
  c.push_back({"sgi 16-bit record at 4 GB", far16, false, ""});
  c.push_back({"sgi 16-bit repeat past the row",
               sgi_rle_file(2, 3, 1, 3, {{0, 0x7F, 0, 9, 0, 0}, {0, 0x82, 0, 1}, {0, 0x02}}), false, ""});
  c.push_back({"sgi 16-bit odd record", sgi_rle_file(2, 3, 1, 1, {{0, 0x83, 0, 1, 0, 2, 0}}), false, ""});
  c.push_back({"sgi records inside the header", [] {
                 // Height 2 with 6 channels gives 12 records, and each one is made to start inside
                 // the 512-byte header.
                 Bytes b = sgi_rle_file(1, 64, 2, 6, std::vector<Bytes>(12, Bytes{0x40, 3, 0}));
                 for (size_t k = 0; k < 12; k++) put32(b, 512 + 4 * k, uint32_t(k));
                 return b;
               }(), false, ""});

  RAS_raster rgb = rla_header(0, 0, 3, 1, 3, 1);
  c.push_back({"rla block longer than the row",
               rla_bytes(rgb, {{with_samples({}, 300, 0x80), {0x03, 1}, {0x03, 2}, {0x03, 3}}, {}}), false, ""});
  Bytes negative = rla_bytes(rgb, {{{0x03, 1}}, {{0x03, 1}}});
  int16_t minus = -4;
  // Just past the two 4-byte row offsets, this sets the first block length of row 0 to -4.
  memcpy(&negative[RAS_HEADER_SIZE + 8], &minus, 2);
  c.push_back({"rla negative block length", negative, false, ""});
  Bytes header_only(RAS_HEADER_SIZE);
  RAS_raster big = rla_header(0, 0, 511, 511, 3, 1);
  memcpy(header_only.data(), &big, RAS_HEADER_SIZE);
  // The header claims 512 x 512 but the file ends before any row table.
  c.push_back({"rla header only", header_only, true, "row table"});
  Bytes cut = rla_bytes(rgb, {{{0x03, 1}}, {{0x03, 1}}});
  // The table of two 4-byte offsets is cut to 7 bytes.
  cut.resize(RAS_HEADER_SIZE + 7);
  c.push_back({"rla row table cut short", cut, true, "row table"});
  Bytes wild = rla_bytes(rgb, {{{0x03, 1}}, {{0x03, 1}}});
  // One offset is far past the end of the file; the other points inside the header.
  int32_t offsets[2] = {0x7FFFFFF0, 5};
  memcpy(&wild[RAS_HEADER_SIZE], offsets, sizeof offsets);
  c.push_back({"rla offsets past the end", wild, false, ""});
  return c;
}

class Malformed : public Scratch {};

TEST_F(Malformed, RefusedWithOneLineOrReadSafely) {
  for (const Case &c : cases()) {
    std::string p = write("bad.img", c.bytes);
    for (bool region : {false, true}) {
      testing::internal::CaptureStderr();
      testing::internal::CaptureStdout();
      Raster r(region ? RAS_read_subviewport(p.c_str(), 1, 0, 2, 1) : RAS_read(p.c_str()));
      // Stdout is captured only to keep it out of the test log; what the readers print there is
      // not checked.
      testing::internal::GetCapturedStdout();
      std::string err = testing::internal::GetCapturedStderr();
      SCOPED_TRACE(testing::Message() << c.what << (region ? " (region)" : "") << ": " << err);
      if (c.refused) {
        EXPECT_FALSE(r);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        EXPECT_NE(err.find(p), std::string::npos);
        EXPECT_NE(err.find(c.message), std::string::npos);
      } else {
        ASSERT_TRUE(r);
        for (int k = 0; k < RAS_NUM_CHAN; k++)
          for (int v : samples(r.get(), k)) ASSERT_LT(v, 65536);  // every sample is readable
      }
    }
    // Reading only the window must not crash on any of these files; its result and output are not
    // checked.
    MX_box_i box;
    testing::internal::CaptureStderr();
    RAS_read_window(p.c_str(), &box);
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(Malformed, OverrunningRowsStopAndStayZero) {
  Raster r(RAS_read(write("over.rgb", sgi_rle_file(1, 4, 2, 1, {{0x7F, 9, 0}, {0x02, 1, 0x05, 2, 0}})).c_str()));
  ASSERT_TRUE(r);
  // Row 0 overruns at once and stays zero. In row 1, the two 1s are kept and the overrunning 5
  // repeats write nothing.
  EXPECT_EQ(samples(r.get(), RAS_CHAN_MATTE), (std::vector<int>{0, 0, 0, 0, 1, 1, 0, 0}));
  Raster s(RAS_read(write("over16.rgb",
                          sgi_rle_file(2, 3, 1, 3, {{0, 0x7F, 0, 9, 0, 0}, {0, 0x82, 0, 1}, {0, 0x02}}))
                        .c_str()));
  ASSERT_TRUE(s);
  // R repeats 127 times in a row of 3, and G's literal of two samples has one; neither writes
  // anything.
  EXPECT_EQ(samples(s.get(), RAS_CHAN_R), std::vector<int>(3, 0));
  EXPECT_EQ(samples(s.get(), RAS_CHAN_G), std::vector<int>(3, 0));
}

TEST_F(Malformed, ShortRlaFileGivesZeroPlanes) {
  // The row table is whole, the rows it points to are missing.
  RAS_raster h = rla_header(0, 0, 63, 63, 3, 0);
  // The file holds the header and the 64 row offsets, each pointing to 100000 or beyond.
  Bytes b(RAS_HEADER_SIZE + 4 * 64);
  memcpy(b.data(), &h, RAS_HEADER_SIZE);
  for (int k = 0; k < 64; k++) {
    int32_t past = 100000 + k;
    memcpy(&b[RAS_HEADER_SIZE + 4 * size_t(k)], &past, 4);
  }
  for (bool region : {false, true}) {
    Raster r(region ? RAS_read_subviewport(write("short.rla", b).c_str(), 1, 1, 62, 62)
                    : RAS_read(write("short.rla", b).c_str()));
    ASSERT_TRUE(r);
    for (int c = 0; c < 3; c++)
      EXPECT_EQ(samples(r.get(), c), std::vector<int>(size_t(r->chan_size), 0));
  }
}

}  // namespace
