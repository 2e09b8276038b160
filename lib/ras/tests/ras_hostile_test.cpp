// Hostile image files read in a process of their own under a memory limit: a reader may
// refuse them with one line, never end the program or touch memory the file does not fill.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ras_formats_test_util.h"

namespace {

using namespace ras_test;

#if defined(__SANITIZE_ADDRESS__)
#define RAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RAS_ASAN 1
#endif
#endif

// A run-length file of the largest size whose every row record is the same empty one, the
// closing 0 of a row code: 262 KB for one 8-bit channel (a 1 GiB plane), 787 KB for three
// 16-bit ones (6 GiB of planes).
Bytes empty_rows(int bpc, int zsize) {
  const int side = 32767;
  Bytes b = sgi_header_bytes(1, bpc, side, side, zsize);
  size_t n = size_t(side) * size_t(zsize);
  uint32_t record = uint32_t(512 + 8 * n);
  b.resize(record + size_t(bpc), 0);
  for (size_t k = 0; k < n; k++) {
    put32(b, 512 + 4 * k, record);
    put32(b, 512 + 4 * (n + k), uint32_t(bpc));
  }
  return b;
}

struct Probe {
  int status;
  std::string out, err;
  long rss_kib;
};

// Reads the file with ras_read_probe; limit_mib > 0 caps the address space (under the address
// sanitizer, which reserves terabytes of address space up front, its own allocation limit
// stands in for it: an allocation past it fails the same way).
Probe probe(const std::string &file, long limit_mib) {
  std::vector<std::string> argv;
#ifdef RAS_ASAN
  std::string options = "ASAN_OPTIONS=allocator_may_return_null=1";
  if (limit_mib > 0) options += ":max_allocation_size_mb=" + std::to_string(limit_mib);
  argv = {"env", options};
#else
  if (limit_mib > 0) argv = {"prlimit", "--as=" + std::to_string(limit_mib << 20), "--"};
#endif
  argv.push_back(testkit::program("ras_read_probe"));
  argv.push_back(file);
  testkit::Result r = testkit::run(argv);
  // The sanitizer's own notice of a failed allocation ("==PID==WARNING: ...") is not ours.
  std::string err;
  for (size_t at = 0; at < r.err.size();) {
    size_t end = r.err.find('\n', at);
    end = end == std::string::npos ? r.err.size() : end + 1;
    if (r.err.compare(at, 2, "==") != 0) err += r.err.substr(at, end - at);
    at = end;
  }
  Probe p{r.status, "", err, -1};
  size_t nl = r.out.find('\n');
  p.out = r.out.substr(0, nl);
  if (nl != std::string::npos) p.rss_kib = std::atol(r.out.c_str() + nl + 1);
  return p;
}

class Hostile : public Scratch {};

TEST_F(Hostile, PlanesLargerThanMemoryAreRefusedWithOneLine) {
  struct Case {
    const char *what;
    int bpc, zsize;
  } cases[] = {{"8-bit matte", 1, 1}, {"16-bit colour", 2, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = write("hostile.rgb", empty_rows(c.bpc, c.zsize));
    Probe p = probe(file, 768);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "null");
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    EXPECT_NE(p.err.find("not enough memory"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find(file), std::string::npos) << p.err;
  }
}

TEST_F(Hostile, RowsLeftEmptyAreNeverTouched) {
  // Room for the planes but far less than they would take if every row were written.
  for (int bpc : {1, 2}) {
    SCOPED_TRACE(bpc);
    std::string file = write("hostile.rgb", empty_rows(bpc, 1));
    Probe p = probe(file, 0);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "32767 32767");
    EXPECT_GT(p.rss_kib, 0);
    long limit_kib = 256 * 1024;
#ifdef RAS_ASAN
    limit_kib += (1L << 20) * bpc / 8;  // the sanitizer marks the plane (1 GiB a byte) in its shadow
#endif
    EXPECT_LT(p.rss_kib, limit_kib) << "KiB resident after reading " << (bpc << 10) << " MiB of empty rows";
  }
}

TEST_F(Hostile, RowsPastTheEndGiveTheSameLineAtBothSampleSizes) {
  for (int bpc : {1, 2}) {
    SCOPED_TRACE(bpc);
    Bytes b = sgi_rle_file(bpc, 4, 2, 1, {Bytes(size_t(2 * bpc), 0), Bytes(size_t(2 * bpc), 0)});
    put32(b, 512 + 12, 4000);  // the second row's length runs far past the end
    std::string file = write("cut.rgb", b);
    std::string err = testkit::stderr_of([&] { Raster r(RAS_read(file.c_str())); EXPECT_TRUE(r); });
    // Then the named line: both rows are bare closing codes, so row 0 is the first bad one.
    EXPECT_EQ(err.find("ERROR: image is incomplete,max = 4"), 0u) << err;
    EXPECT_EQ(err.substr(err.find('\n') + 1), "ras_read_sgi ERROR: " + file + ": row 0 of 2 could not be decoded\n");
  }
}

uint32_t le(const Bytes &b, size_t at, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; k--) v = v << 8 | b[at + size_t(k)];
  return v;
}

// A 16 x 16 file of one of our writers, whose header the caller then makes claim more.
Bytes written(const std::function<int(RAS_raster *, const char *)> &writer, const std::string &p) {
  Raster r = pattern(false, 0, 0, 15, 15, 3, 0);
  EXPECT_EQ(writer(r.get(), p.c_str()), 0);
  return testkit::read_bytes(p);
}

// Sets a tag of one value in the first directory of a little-endian TIFF file.
void set_tiff_tag(Bytes &b, unsigned tag, uint32_t value) {
  uint32_t ifd = le(b, 4, 4);
  for (uint32_t k = 0, n = le(b, ifd, 2); k < n; k++) {
    size_t e = ifd + 2 + 12 * size_t(k);
    if (le(b, e, 2) != tag) continue;
    if (le(b, e + 2, 2) == 3)
      put_le16(b, e + 8, value);
    else
      put_le32(b, e + 8, value);
    return;
  }
  ADD_FAILURE() << "no TIFF tag " << tag;
}

// Sets every value of an array tag (SHORT or LONG) in the first directory of a little-endian
// TIFF file.
void set_tiff_array(Bytes &b, unsigned tag, uint32_t value) {
  uint32_t ifd = le(b, 4, 4);
  for (uint32_t k = 0, n = le(b, ifd, 2); k < n; k++) {
    size_t e = ifd + 2 + 12 * size_t(k);
    if (le(b, e, 2) != tag) continue;
    int size = le(b, e + 2, 2) == 3 ? 2 : 4;
    uint32_t count = le(b, e + 4, 4);
    size_t at = count * size <= 4 ? e + 8 : le(b, e + 8, 4);
    for (uint32_t i = 0; i < count; i++) {
      if (size == 2)
        put_le16(b, at + 2 * i, value);
      else
        put_le32(b, at + 4 * i, value);
    }
    return;
  }
  ADD_FAILURE() << "no TIFF tag " << tag;
}

// Every reader refuses an image whose planes do not fit with one line and no raster: headers
// of each format claiming large images, in files as long as those need (a hole where the data
// would be), so that what they declare is not refused before the planes are asked for.
TEST_F(Hostile, EveryReaderRefusesImagesLargerThanMemory) {
  struct Case {
    const char *what;
    std::string name;
    std::function<Bytes()> bytes;
    int64_t length;  // the file's length when its bytes leave a hole at the end
  };
  const Case cases[] = {
      {"Cineon, 4096 x 4096 colour", "big.cin", [] { return cineon_file(3, 4096, 4096, {}); },
       2048 + int64_t(4096) * 4096 * 4},
      {"Cineon, 4096 x 4096 matte turned on its side", "side.cin",
       [] { return cineon_file(1, 4096, 4096, {}, 4); }, 2048 + int64_t(4096) * 1366 * 4},
      {"Targa, run-length, 4096 x 4096 with matte", "big.tga",
       [] { return targa_file(10, 32, 4096, 4096, {}, 0, 0, 8); },
       18 + int64_t(4096) * 4096 / 128 * 5},
      {"BMP, 8192 x 8192", "big.bmp", [] { return bmp_file(24, 8192, 8192, {}); },
       54 + int64_t(8192) * 8192 * 3},
      {"Alias, 6144 x 6144", "big.als", [] { return alias_file(6144, 6144, 0, 6143, {}); },
       10 + int64_t(6144) * 6144 / 128 + 64},
      {"TIFF, 30000 x 30000", "big.tif",
       [this] {
         Bytes b = written(RAS_write_tiff, path("small.tif"));
         set_tiff_tag(b, 256, 30000);  // width
         set_tiff_tag(b, 257, 30000);  // height
         set_tiff_tag(b, 278, 30000 / 16);  // rows per strip, so that there are still 16 strips
         // Enough LZW code for each strip's rows, in the hole after the file.
         set_tiff_array(b, 279, 30000 / 16 * 30000 * 3 / 4096 + 1);
         return b;
       },
       16 << 20},
      {"JPEG, 30000 x 30000", "big.jpg",
       [this] {
         Bytes b = written([](RAS_raster *r, const char *p) { return RAS_write_jpeg(r, p, 0.9f); },
                           path("small.jpg"));
         for (size_t at = 2; at + 9 <= b.size(); at++)
           if (b[at] == 0xFF && b[at + 1] == 0xC0) {  // the frame header: height, then width
             put16(b, at + 5, 30000);
             put16(b, at + 7, 30000);
             return b;
           }
         ADD_FAILURE() << "no frame header";
         return b;
       },
       // Room for a bit of code for each block, after the end of the image.
       6 << 20},
  };
  // Past the first plane or two under the address space limit; under the address sanitizer
  // its allocation limit, which counts one allocation, is below a single plane.
#ifdef RAS_ASAN
  const long limit_mib = 8;
#else
  const long limit_mib = 48;
#endif
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = write(c.name, c.bytes());
    if (c.length) {
      ASSERT_EQ(truncate(file.c_str(), off_t(c.length)), 0);
    }
    Probe p = probe(file, limit_mib);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "null");
    // One error line (the BMP reader says what it reads first).
    std::string err = p.err;
    if (err.compare(0, 17, "Reading BMP file\n") == 0) err.erase(0, 17);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << p.err;
    EXPECT_NE(err.find("not enough memory"), std::string::npos) << p.err;
    EXPECT_NE(err.find(file), std::string::npos) << p.err;
  }
}

// Small files whose headers claim huge images are refused from what they declare, before any
// plane is asked for: in a process whose address space would not hold a single plane, with
// the reader's own line rather than the one about memory.
TEST_F(Hostile, SmallFilesClaimingHugeImagesAreRefusedBeforeAllocating) {
  Raster small = pattern(false, 0, 0, 3, 3, 3, 0);
  struct Case {
    const char *what, *name;
    std::function<Bytes()> bytes;
    const char *fault;
  };
  const Case cases[] = {
      {"TIFF, LZW, 16000 x 16000", "claim.tif",
       [&] { return tiff_file(tiff_strips(small.get(), COMPRESSION_LZW, 4, path("w.tif")), 16000, 16000, 16000); },
       ": strip 0 holds "},
      {"JPEG, 30000 x 30000", "claim.jpg",
       [this] {
         Bytes b = written([](RAS_raster *r, const char *p) { return RAS_write_jpeg(r, p, 0.9f); },
                           path("small.jpg"));
         for (size_t at = 2; at + 9 <= b.size(); at++)
           if (b[at] == 0xFF && b[at + 1] == 0xC0) {
             put16(b, at + 5, 30000);
             put16(b, at + 7, 30000);
             break;
           }
         return b;
       },
       "too short for its 30000 x 30000 pixels"},
      {"Targa, run-length, 4096 x 4096", "claim.tga",
       [] { return targa_file(10, 32, 4096, 4096, {0xFF, 1, 2, 3, 4}, 0, 0, 8); }, "too short for its"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = write(c.name, c.bytes());
    ASSERT_LT(read(file).size(), 2000u);
    Probe p = probe(file, 64);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "null");
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    EXPECT_NE(p.err.find(file), std::string::npos) << p.err;
    EXPECT_NE(p.err.find(c.fault), std::string::npos) << p.err;
  }
}

}  // namespace
