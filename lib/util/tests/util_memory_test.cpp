// Allocator settings: freed frames stay with the process where malloc is the C library's, and
// any other allocator is left as it is.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "testkit.h"
#include "util.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define UTIL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UTIL_TEST_ASAN 1
#endif
#endif

#ifndef UTIL_TEST_ASAN
// In a child process, since the settings are the whole process's: the bytes of a freed
// frame-sized block that the heap keeps for the next one.
size_t kept_after_a_frame(bool tuned) {
  int ends[2];
  if (pipe(ends) != 0) return 0;
  pid_t pid = fork();
  if (pid == 0) {
    if (tuned) util::tune_allocator();
    const size_t frame = size_t(12) << 20;
    void *volatile p = std::malloc(frame);
    std::memset(p, 1, frame);
    std::free(p);
    size_t kept = mallinfo2().fordblks;
    _exit(write(ends[1], &kept, sizeof kept) == sizeof kept ? 0 : 1);
  }
  close(ends[1]);
  size_t kept = 0;
  if (read(ends[0], &kept, sizeof kept) != sizeof kept) kept = 0;
  close(ends[0]);
  waitpid(pid, nullptr, 0);
  return kept;
}
#endif

TEST(Allocator, FreedFramesStayWithTheProcessOnlyUnderTheCLibrarysMalloc) {
#ifdef UTIL_TEST_ASAN
  // The sanitizer's malloc stands in for the C library's: nothing of it is tuned.
  EXPECT_FALSE(util::allocator_tunable());
#else
  ASSERT_TRUE(util::allocator_tunable());
  EXPECT_LT(kept_after_a_frame(false), size_t(12) << 20) << "untuned, the block goes back";
  EXPECT_GE(kept_after_a_frame(true), size_t(12) << 20);
#endif
}

// Running out of memory never aborts: where nothing catches the failure, an interactive
// program ends with one line and status 1; so does a block that must be had.
[[noreturn]] void fail_to_allocate() { throw std::bad_alloc(); }
void throw_where_nothing_catches() noexcept { fail_to_allocate(); }

TEST(AllocatorDeathTest, RunningOutOfMemoryEndsWithOneLine) {
  EXPECT_EXIT(
      {
        util::end_on_out_of_memory("prog");
        throw_where_nothing_catches();
      },
      testing::ExitedWithCode(1), "^prog ERROR: out of memory\n$");
#ifndef UTIL_TEST_ASAN
  EXPECT_EXIT(util::zeroed(size_t(1) << 62, "TAG"), testing::ExitedWithCode(1),
              "^TAG ERROR: out of memory allocating 4611686018427387904 bytes\n$");
#endif
}

// A worker thread whose piece of work can be dropped and done again asks for running out of
// memory to fail only that work: the line still comes, then std::bad_alloc, and the program
// goes on; outside the scope the program ends as before.
TEST(AllocatorDeathTest, RecoverableMemoryFailsTheWorkInstead) {
  std::string line = testkit::stderr_of([] {
    util::RecoverableMemory recoverable;
    EXPECT_THROW(util::out_of_memory(4096, "TAG"), std::bad_alloc);
  });
  EXPECT_EQ(line, "TAG ERROR: out of memory allocating 4096 bytes\n");
  EXPECT_EXIT(
      {
        { util::RecoverableMemory recoverable; }
        util::out_of_memory(4096, "TAG");
      },
      testing::ExitedWithCode(1), "^TAG ERROR: out of memory allocating 4096 bytes\n$");
}

}  // namespace
