// This test binary is linked as the editor is: its own allocation calls go to Electric Fence,
// those of the shared libraries to the C library.
#include "fence.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The C library's functions as a shared library reaches them: through the process's symbols.
template <typename F>
F global(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

struct Kind {
  const char *what;
  size_t bytes;  // usable bytes, a multiple of 16: the first byte past them is the next page
  std::function<char *()> make;
};

// Every allocation call of the program's own code; a block of each is Electric Fence's, and a
// write one byte past its end ends the program.
TEST(Fence, OwnAllocationsAreCheckedOverrunsCaught) {
  static char text[] = "a name of 31 characters, and 0.";
  const std::vector<Kind> kinds = {
      {"malloc", 48, [] { return static_cast<char *>(std::malloc(48)); }},
      {"calloc", 48, [] { return static_cast<char *>(std::calloc(3, 16)); }},
      {"realloc", 64, [] { return static_cast<char *>(std::realloc(std::malloc(8), 64)); }},
      {"strdup", 32, [] { return strdup(text); }},
      {"strndup", 16, [] { return strndup(text, 15); }},
      {"new", 32, [] { return reinterpret_cast<char *>(new uint64_t[4]); }},
      {"nothrow new", 16, [] { return new (std::nothrow) char[16]; }},
      {"aligned new", 64, [] { return static_cast<char *>(::operator new(64, std::align_val_t(64))); }},
      {"vector", 48, [] { return reinterpret_cast<char *>((new std::vector<int>(12))->data()); }},
  };
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.what);
    char *p = k.make();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(fence::owns(p));
    p[k.bytes - 1] = 1;
    EXPECT_EXIT(p[k.bytes] = 1, ::testing::KilledBySignal(SIGSEGV), "");
  }
}

// What the shared libraries allocate comes from the C library: malloc as the process's
// symbols give it is the C library's, and its blocks are not Electric Fence's.
TEST(Fence, SharedLibrariesKeepTheCLibrarysAllocator) {
  void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  EXPECT_EQ(global<void *>("malloc"), dlsym(libc, "malloc"));
  EXPECT_EQ(global<void *>("calloc"), dlsym(libc, "calloc"));
  dlclose(libc);
  void *p = global<void *(*)(size_t)>("malloc")(64);
  char *s = global<char *(*)(const char *)>("strdup")("made by the C library");
  EXPECT_FALSE(fence::owns(p));
  EXPECT_FALSE(fence::owns(s));
  // Our free and realloc hand them back to the C library.
  s = static_cast<char *>(std::realloc(s, 4096));
  EXPECT_STREQ(s, "made by the C library");
  EXPECT_FALSE(fence::owns(s));
  std::free(s);
  std::free(p);
}

// Blocks cross between the allocators: strings grown by the C++ library's out-of-line code
// from buffers our inline code made and back, deleted on other threads, a C library block
// freed by us and one of ours freed by the C++ library.
TEST(Fence, BlocksGoBackToTheirOwnAllocator) {
  std::string grown;
  for (int i = 0; i < 2000; ++i) {
    grown += std::to_string(i);
    if (i % 97 == 0) grown.shrink_to_fit();
    if (i % 101 == 0) grown.reserve(grown.size() * 2);
  }
  std::string copy = grown;
  copy.assign(grown, 100, 3000);
  EXPECT_EQ(copy, grown.substr(100, 3000));
  std::istringstream in(grown + "\n" + copy + "\n");
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], grown);

  std::vector<std::unique_ptr<std::string>> made;
  for (int i = 0; i < 100; ++i) made.push_back(std::make_unique<std::string>(100 + i, 'y'));
  std::thread other([&] { made.clear(); });
  other.join();

  void *theirs = global<void *(*)(size_t)>("malloc")(40);
  std::free(theirs);
  char *ours = static_cast<char *>(::operator new(40));
  ASSERT_TRUE(fence::owns(ours));
  global<void (*)(void *)>("_ZdlPv")(ours);  // operator delete as the C++ library calls it
  EXPECT_FALSE(fence::owns(ours));
}

// Thousands of blocks live at once, given back in a scrambled order: each is known as Electric
// Fence's exactly while it lives.
TEST(Fence, ManyBlocks) {
  std::vector<char *> live;
  for (int i = 0; i < 10000; ++i) live.push_back(static_cast<char *>(std::malloc(1 + i % 200)));
  for (size_t i = 0; i < live.size(); ++i) {
    const size_t j = i * 7919 % live.size();  // every index once, out of order
    if (j % 2 == 0) {
      std::free(live[j]);
      live[j] = nullptr;
    }
  }
  int known = 0;
  for (char *p : live) known += p && fence::owns(p);
  EXPECT_EQ(known, 5000);
  for (char *p : live) std::free(p);
  for (char *p : live) EXPECT_FALSE(p && fence::owns(p));
}

// Blocks of an odd size made and freed by two threads at once, while the record grows: each is
// Electric Fence's while it lives and keeps what was written into it, and a block of 37 bytes
// has its rounding up to 48 writable, the byte after that faulting. What it cannot show is
// room taken by another thread between finding it and recording a block: the record keeps
// half its slots free, so that would take as many threads at once as half the record holds;
// the single lock around both is the whole of that guard.
TEST(Fence, OddSizesFromTwoThreads) {
  constexpr size_t kOdd = 37, kRounded = 48;
  constexpr int kEach = 3000;
  std::vector<char *> made[2];
  auto work = [&](int who) {
    std::vector<char *> &mine = made[who];
    for (int i = 0; i < kEach; ++i) {
      char *p = static_cast<char *>(std::malloc(kOdd));
      if (!p) return;
      std::memset(p, 'a' + who, kOdd);
      mine.push_back(p);
      if (i % 4 == 3) {  // some freed at once, on the thread that made them
        std::free(mine[mine.size() - 2]);
        mine.erase(mine.end() - 2);
      }
    }
  };
  std::thread first(work, 0), second(work, 1);
  first.join();
  second.join();
  for (int who = 0; who < 2; ++who) {
    ASSERT_EQ(made[who].size(), size_t(kEach - kEach / 4));
    int owned = 0, kept = 0;
    for (char *p : made[who]) {
      owned += fence::owns(p);
      kept += p[0] == 'a' + who && p[kOdd - 1] == 'a' + who;
    }
    EXPECT_EQ(owned, int(made[who].size())) << "thread " << who;
    EXPECT_EQ(kept, int(made[who].size())) << "thread " << who;
  }
  char *last = made[1].back();
  volatile size_t rounded = kRounded;  // past the size asked for, as the test means to write
  last[rounded - 1] = 1;
  EXPECT_EXIT(last[rounded] = 1, ::testing::KilledBySignal(SIGSEGV), "");
  for (auto &blocks : made)
    for (char *p : blocks) {
      std::free(p);  // the other thread's blocks too
      EXPECT_FALSE(fence::owns(p));
    }
}

// The allocator's settings and edges: zero-byte blocks, 16-byte alignment, a calloc whose
// size overflows, realloc keeping the contents.
TEST(Fence, Settings) {
  void *zero = std::malloc(0), *zero2 = std::malloc(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_NE(zero, zero2);
  std::free(zero);
  std::free(zero2);
  for (size_t n = 1; n <= 64; ++n) {
    void *p = std::malloc(n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << n;
    std::free(p);
  }
  errno = 0;
  volatile size_t half = SIZE_MAX / 2;
  EXPECT_EQ(std::calloc(half, 3), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  char *p = static_cast<char *>(std::malloc(16));
  std::memcpy(p, "fifteen letters", 16);
  p = static_cast<char *>(std::realloc(p, 5000));
  EXPECT_TRUE(fence::owns(p));
  EXPECT_STREQ(p, "fifteen letters");
  std::free(p);
  EXPECT_FALSE(fence::owns(p));
}

}  // namespace
