// The memory policy: what the process's limits leave it, and the shares of that room taken by
// the allocator's settings, by the cache of freed frame-sized blocks (the raster library's
// planes) and by the frames a batch run works on side by side.
//
// An address-space or data-size limit makes an allocation fail, which the programs turn into
// one line and a failure, or into a frame done again alone. A memory cgroup counts the pages
// the process touches, and going past it is no failed allocation: the kernel's out-of-memory
// killer ends the process. So every share comes from the least room any limit leaves, and
// memory kept for reuse, which a cgroup counts like memory in use, is reckoned beforehand.
#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>

#include "util.h"

namespace util {

size_t status_bytes(const char *field) {
  size_t bytes = 0;
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t n = std::strlen(field);
    unsigned long kib;
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, field, n) == 0 && line[n] == ':' && std::sscanf(line + n + 1, "%lu", &kib) == 1)
        bytes = size_t(kib) << 10;
    std::fclose(f);
  }
  return bytes;
}

namespace {

const size_t kMiB = size_t(1) << 20;
const size_t kHugePage = 2 * kMiB;
// glibc gives each arena beyond the first heaps of this much address space (twice its largest
// mapping threshold); a thread that cannot have one shares an arena with others.
const size_t kArenaHeap = 64 * kMiB;

// The limit of a resource, SIZE_MAX without one.
size_t limit_of(int resource) {
  rlimit lim;
  if (getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return size_t(lim.rlim_cur);
}

// What a resource limit leaves beside what the field of /proc/self/status says is used of it.
size_t room_under(int resource, const char *field) {
  const size_t limit = limit_of(resource);
  if (limit == SIZE_MAX) return SIZE_MAX;
  const size_t used = status_bytes(field);
  return limit > used ? limit - used : 0;
}

// A cgroup file's limit in bytes; SIZE_MAX for none ("max", v1's page-counter maximum, a file
// that is not there).
size_t cgroup_limit(const std::string &file) {
  const long long v = cgroup_number(file);
  return v < 0 || v >= (1LL << 62) ? SIZE_MAX : size_t(v);
}

// The clean part of a cgroup's inactive file cache, from its memory.stat ("name value" lines,
// read once so that the fields are of one moment): the inactive list less the pages dirty or
// under writeback, which the kernel cannot take back until the disk has them. The dirty and
// writeback fields count the whole cache, so the difference may go below nothing when most of
// those pages are on the active list; it is then none. A field that is not there counts 0.
size_t clean_inactive_cache(const std::string &stat, const char *inactive, const char *dirty,
                            const char *writeback) {
  std::ifstream in(stat);
  std::string key;
  long long value;
  size_t cache = 0, unwritten = 0;
  while (in >> key >> value) {
    if (value <= 0) continue;
    if (key == inactive) cache = size_t(value);
    else if (key == dirty || key == writeback) unwritten += size_t(value);
  }
  return cache > unwritten ? cache - unwritten : 0;
}

// What a limit of one cgroup directory leaves beside the usage it counts. The usage counts
// the file cache of what the cgroup's processes read and wrote; its clean inactive part
// (`cache`, in bytes) is what the kernel takes back first when the cgroup needs room, so it is
// left out.
size_t room_beside(size_t limit, const std::string &usage_file, size_t cache) {
  if (limit == SIZE_MAX) return SIZE_MAX;
  const long long counted = cgroup_number(usage_file);
  if (counted < 0) return limit;
  const size_t used = size_t(counted) > cache ? size_t(counted) - cache : 0;
  return limit > used ? limit - used : 0;
}

// The room the cgroup found at the process's start leaves; fixed then, since the process
// itself soon uses some of it.
size_t cgroup_room_at_start() {
  static const size_t room = cgroup_memory_room("/proc/self/cgroup", "/proc/self/mountinfo");
  return room;
}

}  // namespace

size_t MemoryRoom::least() const { return std::min({address_space, data, cgroup}); }

size_t cgroup_memory_room(const char *cgroup_file, const char *mountinfo_file) {
  const CgroupDirs dirs = cgroup_dirs("memory", cgroup_file, mountinfo_file);
  size_t least = SIZE_MAX;
  for (const std::string &dir : dirs.v2) {
    const std::string current = dir + "/memory.current";
    const size_t cache = clean_inactive_cache(dir + "/memory.stat", "inactive_file", "file_dirty", "file_writeback");
    least = std::min({least, room_beside(cgroup_limit(dir + "/memory.max"), current, cache),
                      room_beside(cgroup_limit(dir + "/memory.high"), current, cache)});
  }
  for (const std::string &dir : dirs.v1) {
    // v1's own fields leave the cgroups below out; its usage counts them.
    const size_t cache =
        clean_inactive_cache(dir + "/memory.stat", "total_inactive_file", "total_dirty", "total_writeback");
    least = std::min({least,
                      room_beside(cgroup_limit(dir + "/memory.limit_in_bytes"), dir + "/memory.usage_in_bytes", cache),
                      room_beside(cgroup_limit(dir + "/memory.memsw.limit_in_bytes"),
                                  dir + "/memory.memsw.usage_in_bytes", cache)});
  }
  return least;
}

MemoryRoom memory_room() {
  MemoryRoom room;
  room.address_space = room_under(RLIMIT_AS, "VmSize");
  room.data = room_under(RLIMIT_DATA, "VmData");
  room.cgroup = cgroup_memory_room("/proc/self/cgroup", "/proc/self/mountinfo");
  return room;
}

size_t kept_memory_most() {
  const size_t most = size_t(512) << 20;
  const size_t limit = std::min({limit_of(RLIMIT_AS), limit_of(RLIMIT_DATA), cgroup_room_at_start()});
  return limit == SIZE_MAX ? most : std::min(most, limit / 8);
}

int pieces_that_fit(size_t each, size_t stack, size_t first_rest) {
  const MemoryRoom room = memory_room();
  size_t left = std::min(room.address_space, room.data);
  if (room.cgroup != SIZE_MAX) {
    // Blocks kept for reuse are resident, and the cgroup takes nothing back from them when
    // it is full: their whole share is set aside.
    const size_t kept = kept_memory_most();
    left = std::min(left, room.cgroup > kept ? room.cgroup - kept : 0);
  }
  if (left == SIZE_MAX) return INT_MAX;
  if (left <= first_rest) return 1;
  return int(std::min<size_t>(1 + (left - first_rest) / (each + stack), INT_MAX));
}

namespace {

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

// The C library's own malloc and free.
struct LibcHeap {
  void *(*malloc)(size_t) = nullptr;
  void (*free)(void *) = nullptr;
};

LibcHeap libc_heap() {
  LibcHeap h;
  if (void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD)) {
    h.malloc = reinterpret_cast<void *(*)(size_t)>(dlsym(libc, "malloc"));
    h.free = reinterpret_cast<void (*)(void *)>(dlsym(libc, "free"));
    dlclose(libc);
  }
  return h;
}

// Whether malloc is the C library's own. Another allocator in its place (a sanitizer's, one
// preloaded) has settings of its own; glibc's would only grow a heap that nothing uses. One
// preloaded that hands out the C library's own blocks (the allocation sweep's, which fails one
// allocation and passes the others on) says so with the symbol vfx_allocator_forwards_to_libc.
bool libc_malloc() {
  void *own = reinterpret_cast<void *>(libc_heap().malloc);
  return own && (own == dlsym(RTLD_DEFAULT, "malloc") || dlsym(RTLD_DEFAULT, "vfx_allocator_forwards_to_libc"));
}

struct Settings {
  size_t mmap_threshold, trim_threshold, top_pad, first_step;
  int arena_max;  // 0: the C library's own choice
};

// The settings for a process that may still take `left` bytes under its tightest limit
// (SIZE_MAX: none).
Settings settings_for(size_t left, long cpus) {
  Settings s;
  // No step asks for more than a few frames' worth of address space; memory that is asked for
  // but never touched costs nothing else. The first, which takes huge pages, holds the frames
  // of a 2K batch run whole.
  const size_t step = 64 * kMiB;
  s.mmap_threshold = 32 * kMiB;
  s.first_step = 256 * kMiB;
  s.top_pad = step;
  s.trim_threshold = 1024 * kMiB;
  s.arena_max = 0;
  if (left != SIZE_MAX) {
    // Under a limit, every setting is a small share of what is left, so that frames, thread
    // stacks and the libraries' own mappings still find room.
    s.first_step = std::min(s.first_step, left / 8);
    s.top_pad = std::min(s.top_pad, left / 16);
    s.trim_threshold = std::min(s.trim_threshold, left / 4);
    s.mmap_threshold = std::min(s.mmap_threshold, std::max(left / 16, kMiB));
    // Each further arena reserves a heap of its own: as many as an eighth of the room holds.
    s.arena_max = int(std::clamp<size_t>(left / 8 / kArenaHeap, 1, size_t(std::max(cpus, 1L))));
  }
  s.top_pad &= ~(size_t(4095));
  return s;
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
      // The line is made on the stack: memory may have run out for good. The ending prints it
      // once, however many threads, or how many more failures while it ends, come here.
      char line[256];
      std::snprintf(line, sizeof line, "%s ERROR: out of memory\n", ending_program);
      end_for_want_of_memory(line);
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

bool allocator_tunable() { return libc_malloc(); }

void tune_allocator() {
  static bool done = false;
  if (done) return;
  done = true;
  // A sanitizer's malloc stands in for the C library's: nothing here would reach it.
  if (!libc_malloc()) return;
  Settings s;
  try {
    cgroup_room_at_start();
    s = settings_for(memory_room().least(), sysconf(_SC_NPROCESSORS_ONLN));
  } catch (const std::bad_alloc &) {
    // Reading the limits ran out of memory (it runs first thing, before the program can tell
    // of it): the allocator keeps its own settings, and the program goes on as it can.
    return;
  }
  // Frame-sized blocks come from the heap, and freed memory stays there, so the next frame or
  // file reuses pages already faulted in instead of mapping fresh ones. (Measured on the
  // 8-core development machines, one write per 4 KiB page of a fresh 256 MiB mapping, fastest
  // of five: 1.3 us a page, 0.5 us a page's worth under huge pages.)
  mallopt(M_MMAP_THRESHOLD, int(s.mmap_threshold));
  mallopt(M_TRIM_THRESHOLD, int(s.trim_threshold));
  if (s.arena_max > 0) mallopt(M_ARENA_MAX, s.arena_max);
  if (huge_pages_on_request() && s.first_step > 2 * kHugePage) {
    // Grow the heap by the first step now and ask for huge pages over it: a 2 MiB page costs
    // one fault where 512 small ones cost 512. (The kernel keeps the request per mapping, so
    // the heap's later growth gets small pages again.) The probe block stays below the
    // mapping threshold, so that it comes from the heap; the pointer is volatile so that the
    // pair is not optimised away. It is the C library's malloc by name: a program whose own
    // calls go to a checking allocator (the editor) still grows the heap its libraries use.
    const size_t probe = std::min(s.mmap_threshold / 2, s.first_step / 2);
    mallopt(M_TOP_PAD, int(s.first_step - probe));
    const LibcHeap heap = libc_heap();
    void *volatile grow = heap.malloc(probe);
    heap.free(grow);
    uintptr_t start, end;
    if (heap_range(&start, &end)) {
      uintptr_t a = (start + kHugePage - 1) & ~(kHugePage - 1);
      if (end > a) madvise(reinterpret_cast<void *>(a), end - a, MADV_HUGEPAGE);
    }
  }
  // Later growth comes in modest steps, each a few frames' worth.
  mallopt(M_TOP_PAD, int(s.top_pad));
}

}  // namespace util
