// Memory for planes. A frame loop frees a frame's planes and at once asks for planes of the
// same size again; the C library's malloc hands blocks of that size back to the system and
// maps fresh ones, so every frame pays a page fault per 4 KiB it writes (about 2,300 for a
// 2K frame, tens of milliseconds on a virtual machine). Freed planes of a frame's size are
// kept on a shelf instead and handed to the next plane of their size, whoever the caller is
// and whichever thread frees or asks.
//
// The shelf is bounded, in blocks and in bytes (its share of the memory policy,
// util::kept_memory_most), and never makes an allocation fail: when memory cannot be had,
// everything on it goes back first and the allocation is tried again. Nor does it make a free
// take memory: its room is fixed, and a block it cannot weigh against its share goes back to
// malloc at once. Only the C library's own malloc is served this way (another allocator in its
// place, a sanitizer's or a debugging one, sees every free).
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "ras_internal.h"

namespace {

// Smaller blocks are left to malloc, which keeps them in its heap.
constexpr size_t kSmallest = size_t(256) << 10;
constexpr size_t kMostBlocks = 64;

struct Block {
  void *p;
  size_t size;  // usable bytes
};

// A few blocks in fixed room, oldest first.
struct Blocks {
  std::array<Block, kMostBlocks + 1> at{};
  size_t count = 0;
  void erase(size_t i) {
    std::copy(at.begin() + std::ptrdiff_t(i) + 1, at.begin() + std::ptrdiff_t(count), at.begin() + std::ptrdiff_t(i));
    count--;
  }
};

struct Shelf {
  std::mutex lock;
  Blocks blocks;
  size_t bytes = 0;
};

// Never destroyed: threads may still free planes while the program ends.
Shelf &shelf() {
  static Shelf *s = new Shelf;
  return *s;
}

#if defined(__SANITIZE_THREAD__)
#define RAS_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RAS_THREAD_SANITIZER 1
#endif
#endif

bool shelving() {
#ifdef RAS_THREAD_SANITIZER
  static const bool on = true;  // so that the thread sanitizer sees the shelf's locking
#else
  static const bool on = util::allocator_tunable();
#endif
  return on;
}

// A block of at least n bytes, and not much more, most recently shelved first (its pages are
// the likeliest to be in the cache); null when there is none.
void *take(size_t n) {
  Shelf &s = shelf();
  std::lock_guard<std::mutex> hold(s.lock);
  for (size_t i = s.blocks.count; i-- > 0;) {
    const Block b = s.blocks.at[i];
    if (b.size >= n && b.size - n <= n / 4) {
      s.blocks.erase(i);
      s.bytes -= b.size;
      return b.p;
    }
  }
  return nullptr;
}

// Hands everything on the shelf back to malloc; false when it was empty.
bool release() {
  Blocks gone;
  {
    Shelf &s = shelf();
    std::lock_guard<std::mutex> hold(s.lock);
    std::swap(gone, s.blocks);
    s.bytes = 0;
  }
  for (size_t i = 0; i < gone.count; i++) std::free(gone.at[i].p);
  return gone.count > 0;
}

// A new block. One that its caller fills whole (planes asked for unzeroed are) has its pages
// made at once, in one call, instead of a page fault at each 4 KiB the caller writes: each
// fault is a trap, costly on a virtual machine, and every thread's first frame takes fresh
// memory from a heap of its own. Zero-filled blocks are left to fault: a sparse file may
// leave most of one untouched.
void *fresh(size_t n, bool zero) {
  if (zero) return std::calloc(n ? n : 1, 1);
  static const bool libc_heap = util::allocator_tunable();
  void *p = std::malloc(n ? n : 1);
  if (p && n >= kSmallest && libc_heap) {
    const uintptr_t page = 4096;
    const uintptr_t from = (uintptr_t(p) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(p) + n) & ~(page - 1);
    // Where the kernel cannot (before Linux 5.14, or short of memory) the pages fault as usual.
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
  }
  return p;
}

}  // namespace

namespace ras_detail {

void *plane_block(size_t n, bool zero) {
  if (n >= kSmallest && shelving()) {
    if (void *p = take(n)) {
      if (zero) std::memset(p, 0, n);
      return p;
    }
  }
  void *p = fresh(n, zero);
  if (!p && release()) p = fresh(n, zero);
  return p;
}

void plane_free(void *p) {
  if (!p) return;
  const size_t size = shelving() ? malloc_usable_size(p) : 0;
  if (size < kSmallest) return std::free(p);
  size_t most;
  try {
    most = util::kept_memory_most();  // reads the limits, which takes a little memory
  } catch (const std::bad_alloc &) {
    return std::free(p);
  }
  Blocks gone;
  {
    Shelf &s = shelf();
    std::lock_guard<std::mutex> hold(s.lock);
    s.blocks.at[s.blocks.count++] = {p, size};
    s.bytes += size;
    while (s.blocks.count > 0 && (s.bytes > most || s.blocks.count > kMostBlocks)) {
      gone.at[gone.count++] = s.blocks.at[0];
      s.bytes -= s.blocks.at[0].size;
      s.blocks.erase(0);
    }
  }
  for (size_t i = 0; i < gone.count; i++) std::free(gone.at[i].p);
}

bool planes_kept() { return shelving(); }

size_t planes_shelved() {
  Shelf &s = shelf();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.bytes;
}

}  // namespace ras_detail
