// Planes of a frame's size freed by one raster are kept for the next (where malloc is the C
// library's): they come back zero-filled, never to two owners at once, and never make an
// allocation fail under an address-space limit.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ras.h"
#include "ras_internal.h"
#include "ras_formats_test_util.h"
#include "testkit.h"

namespace {

bool all_zero(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

TEST(Planes, AFreedFramesPlanesComeBackZeroFilledToTheNextRaster) {
  RAS_raster *a = RAS_create(0, 0, 2047, 1555, 3, 1);
  ASSERT_TRUE(a);
  const size_t n = size_t(a->chan_size);
  uint8_t *had[4];
  for (int c = 0; c < 4; c++) {
    had[c] = a->plane8[c];
    std::memset(a->plane8[c], 0xA5, n);
  }
  RAS_free(a);
  RAS_raster *b = RAS_create(0, 0, 2047, 1555, 3, 1);
  ASSERT_TRUE(b);
  int reused = 0;
  for (int c = 0; c < 4; c++) {
    EXPECT_TRUE(all_zero(b->plane8[c], n)) << "plane " << c;
    reused += std::count(had, had + 4, b->plane8[c]) > 0;
  }
  // Copies and 16-bit planes of the same bytes take kept planes too, whole and as copied.
  RAS_raster *copy = RAS_copy(b);
  for (int c = 0; c < 4; c++) EXPECT_TRUE(all_zero(copy->plane8[c], n));
  RAS_free(copy);
  RAS_free(b);
  if (ras_detail::planes_kept()) {
    EXPECT_EQ(reused, 4);
  }
}

// A frame loop over files of each format the readers take: each read takes its planes from
// where the last frame's went, so the same blocks are handed out frame after frame and the
// shelf holds no more after the sixth frame than after the first. (The reader of RLA files,
// written by no writer of ours, once took fresh memory and filled the shelf with its planes.)
TEST(Planes, EveryReaderTakesThePlanesTheFrameBeforeGaveBack) {
  constexpr int kWidth = 640, kHeight = 480;
  testkit::ScratchDir scratch;
  std::vector<std::string> files;
  const ras_test::Raster picture = ras_test::pattern(false, 0, 0, kWidth - 1, kHeight - 1, 3, 0);
  for (const char *name : {"frame.rgb", "frame.tif", "frame.cin", "frame.jpg"}) {
    files.push_back(scratch.path(name));
    ASSERT_EQ(RAS_write(picture.get(), files.back().c_str()), 0) << name;
  }
  files.push_back(scratch.path("frame.tga"));
  ASSERT_EQ(RAS_write_targa_rle(picture.get(), files.back().c_str()), 0);
  // Colour and matte, each row a few runs.
  std::vector<std::vector<testkit::Bytes>> rows(kHeight);
  testkit::Bytes records;
  for (int y = 0; y < kHeight; y++) {
    for (int c = 0; c < 4; c++) {
      testkit::Bytes runs;
      for (int x = 0; x < kWidth; x += 128) runs.insert(runs.end(), {0x7F, uint8_t(y + c * 50 + x)});
      rows[size_t(y)].push_back(runs);
    }
    for (int x = 0; x < kWidth; x += 160) records.insert(records.end(), {uint8_t(x), uint8_t(y), 7, 160});
  }
  const RAS_raster rla = ras_test::rla_header(0, 0, kWidth - 1, kHeight - 1, 3, 1);
  files.push_back(scratch.write("frame.rla", ras_test::rla_file(rla, rows)));
  files.push_back(scratch.write("frame.als", ras_test::alias_file(kWidth, kHeight, 0, kHeight - 1, records)));
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    std::vector<uint8_t *> had;
    size_t shelved = 0;
    for (int frame = 0; frame < 6; frame++) {
      RAS_raster *r = RAS_read(path.c_str());
      ASSERT_TRUE(r);
      ASSERT_EQ(r->width, kWidth);
      std::vector<uint8_t *> planes;
      for (int c = 0; c < RAS_NUM_CHAN; c++)
        if (uint8_t *p = r->plane8[c] ? r->plane8[c] : reinterpret_cast<uint8_t *>(r->plane16[c])) planes.push_back(p);
      RAS_free(r);
      if (!ras_detail::planes_kept()) continue;
      if (frame == 0) {
        shelved = ras_detail::planes_shelved();
      } else {
        for (uint8_t *p : planes) EXPECT_NE(std::find(had.begin(), had.end(), p), had.end()) << "frame " << frame;
        EXPECT_EQ(ras_detail::planes_shelved(), shelved) << "frame " << frame;
      }
      had = planes;
    }
  }
}

// Each thread marks its planes with its own value and finds them unchanged after the others
// have run: no plane is ever handed to two rasters at once.
TEST(Planes, ThreadsNeverShareAKeptPlane) {
  constexpr int kThreads = 8, kRounds = 30;
  std::atomic<int> faults{0};
  MX_matrix shift;
  MX_identity(&shift);
  MX_translate(&shift, 2, 1, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; k++)
    threads.emplace_back([k, &faults, &shift] {
      for (int round = 0; round < kRounds; round++) {
        // Two sizes, so that planes of one size meet the other's on the shelf.
        const int h = round % 2 ? 511 : 639;
        RAS_raster *r = RAS_create(0, 0, 1023, h, 3, 0);
        const size_t n = size_t(r->chan_size);
        for (int c = 0; c < 3; c++) {
          if (!all_zero(r->plane8[c], n)) faults++;
          std::memset(r->plane8[c], k + 1, n);
        }
        std::this_thread::yield();
        for (int c = 0; c < 3; c++)
          for (size_t i = 0; i < n; i += 4093)
            if (r->plane8[c][i] != k + 1) faults++;
        // New planes for the result, the old ones kept.
        RAS_transform_bilinear(r, &shift);
        for (int c = 0; c < 3; c++)
          if (r->plane8[c][n - 1] != k + 1) faults++;
        RAS_free(r);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
}

// In a child under an address-space limit: memory is taken in one size until none is left,
// the shelf is filled, and memory of another size is taken again until none is left. The
// shelf holds no more than an eighth of the limit, and every failure comes only after the
// shelf was emptied. Exit status 0 when all held.
int shelf_under_a_limit() {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit lim;
    if (!testkit::limit_address_space(size_t(256) << 20) || getrlimit(RLIMIT_AS, &lim) != 0) _exit(1);
    std::vector<void *> held;
    while (void *p = ras_detail::plane_block(size_t(4) << 20, true)) held.push_back(p);
    if (held.size() < 8) _exit(1);
    for (void *p : held) ras_detail::plane_free(p);
    const size_t kept = ras_detail::planes_shelved();
    if (kept > lim.rlim_cur / 8) _exit(1);
    if (kept == 0) _exit(1);
    std::vector<void *> other;
    while (void *p = ras_detail::plane_block(size_t(7) << 20, false)) other.push_back(p);
    if (ras_detail::planes_shelved() != 0) _exit(1);  // it failed with planes still kept
    for (void *p : other) ras_detail::plane_free(p);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Planes, KeptPlanesNeverMakeAnAllocationFailUnderAnAddressSpaceLimit) {
  if (!util::allocator_tunable()) {
    // A sanitizer's allocator: it sees every free (the thread sanitizer's excepted, under
    // which planes are kept so that it checks their locking), and a limit is not tried on it.
    if (!ras_detail::planes_kept()) {
      ras_detail::plane_free(ras_detail::plane_block(size_t(4) << 20, false));
      EXPECT_EQ(ras_detail::planes_shelved(), 0u);
    }
    return;
  }
  EXPECT_EQ(shelf_under_a_limit(), 0);
}

}  // namespace
