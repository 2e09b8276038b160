// The process's allocator settings for programs that run frames on several threads, and the
// end of a program that runs out of memory.
#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "util.h"

namespace util {

namespace {

// glibc gives each arena beyond the first a heap of this much address space (twice its largest
// mapping threshold); a thread that cannot have one shares an arena with others.
const size_t kArenaHeap = size_t(64) << 20;

// Address space the process may still map: its RLIMIT_AS (a render farm's "ulimit -v") less
// what is mapped already; SIZE_MAX without a limit.
size_t address_space_left() {
  rlimit lim;
  if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  size_t mapped = 0;
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned long kib;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmSize: %lu kB", &kib) == 1) mapped = size_t(kib) << 10;
    std::fclose(f);
  }
  return lim.rlim_cur > mapped ? size_t(lim.rlim_cur - mapped) : 0;
}

// Whether malloc is the C library's own. Another allocator in its place (Electric Fence, a
// sanitizer's, one preloaded) has settings of its own.
bool libc_malloc() {
  void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!libc) return false;
  void *own = dlsym(libc, "malloc");
  dlclose(libc);
  return own && own == dlsym(RTLD_DEFAULT, "malloc");
}

// The arenas a process that may still map `left` bytes should have at most: as many heaps as
// an eighth of the room holds, at least one and no more than one per processor; 0 (the C
// library's own choice) without a limit.
int arena_cap(size_t left, long cpus) {
  if (left == SIZE_MAX) return 0;
  return int(std::clamp<size_t>(left / 8 / kArenaHeap, 1, size_t(std::max(cpus, 1L))));
}

const char *ending_program = "";
std::terminate_handler earlier_handler = nullptr;

// An allocation that failed where nothing could catch it (an exception cannot cross the
// windowing toolkit's C frames) ends the program with one line instead of an abort.
[[noreturn]] void end_without_memory() {
  if (std::exception_ptr failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
      std::fprintf(stderr, "%s ERROR: out of memory\n", ending_program);
      end_for_want_of_memory();
    } catch (...) {
    }
  }
  if (earlier_handler) earlier_handler();
  std::abort();
}

}  // namespace

void end_on_out_of_memory(const char *program) {
  ending_program = program;
  std::terminate_handler earlier = std::set_terminate(end_without_memory);
  if (earlier != end_without_memory) earlier_handler = earlier;
}

bool allocator_tunable() {
  static const bool own = libc_malloc();
  return own;
}

void tune_allocator() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!allocator_tunable()) return;
  // Every thread that allocates would otherwise get an arena, and each arena reserves a heap of
  // address space: under a limit a few threads' arenas would leave no room for their frames.
  if (int cap = arena_cap(address_space_left(), sysconf(_SC_NPROCESSORS_ONLN))) mallopt(M_ARENA_MAX, cap);
}

}  // namespace util
