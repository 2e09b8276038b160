// The process's allocator settings for programs that read large files and frame after frame.
#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util.h"

#if defined(__SANITIZE_ADDRESS__)
#define UTIL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UTIL_SANITIZED 1
#endif
#endif

namespace util {

namespace {

const size_t kHugePage = size_t(2) << 20;
const size_t kHeapStep = size_t(1) << 30;

// Whether the kernel hands out transparent huge pages to regions that ask for them.
bool huge_pages_on_request() {
  FILE *f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  if (!f) return false;
  char line[128] = {};
  bool on = std::fgets(line, sizeof line, f) &&
            (std::strstr(line, "[always]") || std::strstr(line, "[madvise]"));
  std::fclose(f);
  return on;
}

// The process's [heap] mapping, from /proc/self/maps.
bool heap_range(uintptr_t *start, uintptr_t *end) {
  FILE *f = std::fopen("/proc/self/maps", "r");
  if (!f) return false;
  char line[512];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f)) {
    unsigned long a, b;
    if (std::strstr(line, "[heap]") && std::sscanf(line, "%lx-%lx", &a, &b) == 2) {
      *start = a;
      *end = b;
      found = true;
    }
  }
  std::fclose(f);
  return found;
}

// Whether malloc is the C library's own. Another allocator in its place (Electric Fence, a
// sanitizer's, one preloaded) has settings of its own; glibc's would only grow a heap that
// nothing uses, and the probe block below would cost that allocator's guard pages.
bool libc_malloc() {
  void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!libc) return false;
  void *own = dlsym(libc, "malloc");
  dlclose(libc);
  return own && own == dlsym(RTLD_DEFAULT, "malloc");
}

}  // namespace

bool allocator_tunable() { return libc_malloc(); }

void tune_allocator() {
#ifndef UTIL_SANITIZED
  static bool done = false;
  if (done) return;
  done = true;
  if (!libc_malloc()) return;
  // Frame-sized blocks (up to 32 MiB, glibc's largest threshold) come from the heap, and
  // freed memory stays there, so the next frame or file reuses pages already faulted in
  // instead of mapping fresh ones: on these machines a first touch costs 17-20 us a page.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, int(kHeapStep));
  if (!huge_pages_on_request()) return;
  // Grow the heap by one step now and ask for huge pages over it: a 2 MiB page costs one
  // fault where 512 small ones cost 512. (The kernel keeps the request per mapping, so the
  // heap's later growth beyond this step gets small pages again.)
  // (A block below the mapping threshold, so that it comes from the heap, which then grows
  // by the block and the step.)
  // The pointer is volatile so that the pair is not optimised away.
  void *volatile grow = std::malloc(size_t(16) << 20);
  std::free(grow);
  uintptr_t start, end;
  if (!heap_range(&start, &end)) return;
  uintptr_t a = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (end > a) madvise(reinterpret_cast<void *>(a), end - a, MADV_HUGEPAGE);
#endif
}

}  // namespace util
