// The memory policy: the shares of what the limits leave, and the allocator's settings (freed frames stay with the process where malloc is the C library's,
// and any other allocator is left as it is).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "testkit.h"
#include "util.h"

namespace {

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

TEST(Allocator, FreedFramesStayWithTheProcessOnlyUnderTheCLibrarysMalloc) {
  if (testkit::address_sanitizer()) {
    // The sanitizer's malloc stands in for the C library's: nothing of it is tuned.
    EXPECT_FALSE(util::allocator_tunable());
    return;
  }
  ASSERT_TRUE(util::allocator_tunable());
  EXPECT_LT(kept_after_a_frame(false), size_t(12) << 20) << "untuned, the block goes back";
  EXPECT_GE(kept_after_a_frame(true), size_t(12) << 20);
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
  // The sanitizer reports an allocation that large itself.
  if (!testkit::address_sanitizer()) {
    EXPECT_EXIT(util::zeroed(size_t(1) << 62, "TAG"), testing::ExitedWithCode(1),
                "^TAG ERROR: out of memory allocating 4611686018427387904 bytes\n$");
  }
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

// In a child under a limit on `resource` of `room` bytes beside what it uses now: the exit
// status of check (0 when all held).
int under_a_limit(int resource, const char *field, size_t room, const std::function<int()> &check) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit lim;
    if (getrlimit(resource, &lim) != 0) _exit(90);
    lim.rlim_cur = util::status_bytes(field) + room;
    if (setrlimit(resource, &lim) != 0) _exit(91);
    _exit(check());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The address-space and the data-size limit take their shares alike: pieces of work fit by
// what the limit leaves (at least one, however little), a cache of freed blocks keeps no more
// than an eighth of the limit, and the tuned allocator grows its heap within the limit: a
// frame-sized block can be had under a limit far below the heap's unlimited growth step.
TEST(MemoryPolicy, EachLimitGivesTheSameShares) {
  const size_t MiB = size_t(1) << 20;
  struct Limit {
    int resource;
    const char *field;
  } limits[] = {{RLIMIT_AS, "VmSize"}, {RLIMIT_DATA, "VmData"}};
  for (const Limit &l : limits) {
    SCOPED_TRACE(l.field);
    EXPECT_EQ(under_a_limit(l.resource, l.field, 100 * MiB,
                            [] {
                              const int n = util::pieces_that_fit(10 * MiB, 0, 20 * MiB);
                              if (n < 7 || n > 9) return 1;
                              if (util::pieces_that_fit(10 * MiB, 0, 200 * MiB) != 1) return 2;
                              rlimit lim;
                              getrlimit(RLIMIT_DATA, &lim);
                              rlimit as;
                              getrlimit(RLIMIT_AS, &as);
                              const size_t limit = std::min(size_t(lim.rlim_cur), size_t(as.rlim_cur));
                              return util::kept_memory_most() <= limit / 8 ? 0 : 3;
                            }),
              0);
    if (!util::allocator_tunable()) continue;  // a sanitizer's allocator, tuned by nothing here
    EXPECT_EQ(under_a_limit(l.resource, l.field, 48 * MiB,
                            [] {
                              util::tune_allocator();
                              void *volatile p = std::malloc(8 * MiB);
                              if (!p) return 1;
                              std::memset(p, 1, 8 * MiB);
                              std::free(p);
                              return 0;
                            }),
              0);
  }
}

}  // namespace
