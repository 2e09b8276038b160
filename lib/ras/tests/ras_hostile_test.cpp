// Hostile image files read in a process of their own under a memory limit: a reader may
// refuse them with one line, never end the program or touch memory the file does not fill.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ras_test_util.h"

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
    EXPECT_EQ(err.find("ERROR: image is incomplete,max = 4"), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

}  // namespace
