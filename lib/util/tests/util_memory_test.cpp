// Allocator settings: under an address-space limit the arenas are capped where malloc is the C
// library's, and any other allocator is left as it is.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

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

// In a child process, since the settings are the whole process's: the malloc arenas after
// eight threads allocated at once, under an address-space limit 2 GiB above what is mapped.
int arenas_of_eight_threads(bool tuned) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (!testkit::limit_address_space(size_t(2) << 30)) _exit(1);
    if (tuned) util::tune_allocator();
    std::vector<std::thread> threads;
    std::atomic<int> waiting{8};
    for (int k = 0; k < 8; k++)
      threads.emplace_back([&] {
        void *volatile p = std::malloc(4096);
        waiting--;
        while (waiting > 0) std::this_thread::yield();  // all eight hold an arena at once
        std::free(p);
      });
    for (auto &t : threads) t.join();
    char *text = nullptr;
    size_t size = 0;
    FILE *info = open_memstream(&text, &size);
    malloc_info(0, info);
    std::fclose(info);
    int arenas = 0;
    for (const char *at = text; (at = std::strstr(at, "<heap nr=")); at++) arenas++;
    _exit(write(ends[1], &arenas, sizeof arenas) == sizeof arenas ? 0 : 1);
  }
  close(ends[1]);
  int arenas = -1;
  if (read(ends[0], &arenas, sizeof arenas) != sizeof arenas) arenas = -1;
  close(ends[0]);
  waitpid(pid, nullptr, 0);
  return arenas;
}

TEST(Allocator, ArenasAreCappedUnderAnAddressSpaceLimitOnlyUnderTheCLibrarysMalloc) {
#ifdef UTIL_TEST_ASAN
  // The sanitizer's malloc stands in for the C library's: nothing of it is tuned.
  EXPECT_FALSE(util::allocator_tunable());
#else
  ASSERT_TRUE(util::allocator_tunable());
  // 2 GiB of room: an eighth of it holds four 64 MiB heaps.
  const int cap = int(std::min(4L, sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_GT(arenas_of_eight_threads(false), cap) << "untuned, each thread gets an arena";
  const int tuned = arenas_of_eight_threads(true);
  EXPECT_GE(tuned, 1);
  EXPECT_LE(tuned, cap);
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

}  // namespace
