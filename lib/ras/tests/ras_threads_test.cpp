// Readers and writers on several threads at once, as a batch run uses them: every thread gets
// what a single thread gets, and the lines they print stay whole.
#include <tiffio.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ras_formats_test_util.h"

namespace {

using namespace ras_test;

class Threads : public Scratch {};

struct Image {
  Raster r;
  int damaged = -1;
};

Image read_checked(const std::string &p) {
  Image out;
  out.r.reset(RAS_read_checked(p.c_str(), &out.damaged));
  return out;
}

void expect_same(const Image &want, const Image &got) {
  ASSERT_TRUE(want.r && got.r);
  EXPECT_EQ(got.damaged, want.damaged);
  for (int c = 0; c < RAS_NUM_CHAN; c++) EXPECT_EQ(samples(got.r.get(), c), samples(want.r.get(), c));
}

TEST_F(Threads, ReadersAndWritersRunAtOnce) {
  Raster r = pattern(false, 0, 0, 63, 31, 3, 1);
  const std::vector<std::string> kinds = {".rgb", ".cin", ".tif", ".jpg", ".tga"};
  std::map<std::string, Image> want;
  std::string err = stderr_of([&] {
    for (const std::string &k : kinds) {
      std::string p = path("one" + k);
      ASSERT_EQ(RAS_write(r.get(), p.c_str()), 0) << k;
      want[k] = read_checked(p);
    }
    // A TIFF file with one strip that cannot be decoded, read by every thread.
    Bytes b = read(path("one.tif"));
    TIFF *t = TIFFOpen(path("one.tif").c_str(), "r");
    ASSERT_TRUE(t);
    uint64_t at = TIFFGetStrileOffset(t, 5), n = TIFFGetStrileByteCount(t, 5);
    TIFFClose(t);
    for (uint64_t k = 0; k < n; k++) b[size_t(at + k)] = uint8_t(0xFF - k);
    write("bad.tif", b);
    want["bad"] = read_checked(path("bad.tif"));
  });
  ASSERT_EQ(want["bad"].damaged, 1) << err;

  const int kThreads = 6, kRounds = 3;
  err = stderr_of([&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
      threads.emplace_back([&, i] {
        for (int round = 0; round < kRounds; round++) {
          for (const std::string &k : kinds) {
            std::string p = path("t" + std::to_string(i) + k);
            EXPECT_EQ(RAS_write(r.get(), p.c_str()), 0) << k;
            expect_same(want[k], read_checked(p));
          }
          expect_same(want["bad"], read_checked(path("bad.tif")));
        }
      });
    for (std::thread &t : threads) t.join();
  });
  // The Cineon writer says it writes a matte; the TIFF reader reports the strip.
  std::istringstream lines(err);
  int notices = 0, damage = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Creating non-standard cineon-with-alpha image")
      notices++;
    else if (line.rfind("RAS_read_tiff ERROR: " + path("bad.tif") + ": strip 5 could not be decoded (", 0) == 0)
      damage++;
    else
      ADD_FAILURE() << "a line not whole: " << line;
  }
  EXPECT_EQ(notices, kThreads * kRounds);
  EXPECT_EQ(damage, kThreads * kRounds);
}

}  // namespace
