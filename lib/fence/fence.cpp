// Electric Fence for the program's own allocations only.
//
// Linked into a process-wide position, Electric Fence also serves every shared library, and
// the software GL driver's shader compiler makes hundreds of thousands of small blocks at each
// start, each costing a page mapping and an mprotect: the editor took a minute to draw its
// first panel. Here the program's own allocation calls (malloc, calloc, realloc, free, strdup,
// strndup and operator new, in every object and static library of its link) are bound at link
// time to the functions below (ld --wrap, see CMakeLists.txt), which hand them to Electric
// Fence; the shared libraries keep the C library's allocator. Electric Fence is loaded
// privately (RTLD_LOCAL | RTLD_DEEPBIND): its malloc takes no one else's place, and its calls
// between its own functions stay within it.
//
// Blocks still cross from one allocator to the other: the C++ library's out-of-line string
// code frees and replaces buffers that our inline code made, and we free blocks that the C
// library made (a string it built, a block from a library function). So every block Electric
// Fence hands out is recorded, and free, realloc and operator delete (replaced for the whole
// process, as C++ allows) give each block back to the allocator that made it.
#include "fence.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void __real_free(void *block);
}

namespace {

struct Checking {
  void *(*malloc)(size_t);
  void *(*realloc)(void *, size_t);
  void *(*memalign)(size_t, size_t);
  void (*free)(void *);
};

[[noreturn]] void unavailable(const char *reason) {
  std::fprintf(stderr, "%s ERROR: cannot load Electric Fence: %s\n", program_invocation_short_name,
               reason ? reason : "no reason given");
  std::fflush(stdout);
  // Not exit(): this may run inside an allocation of a static constructor or destructor.
  _exit(255);
}

Checking load() {
  void *lib = dlopen("libefence.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (!lib) unavailable(dlerror());
  auto get = [lib](const char *name) {
    void *f = dlsym(lib, name);
    if (!f) unavailable(dlerror());
    return f;
  };
  // Set before its first allocation, which reads them. Zero-byte blocks are legal C, which
  // Electric Fence refuses by default; malloc and new must give 16-byte alignment on this
  // platform, which the compiler counts on.
  *static_cast<int *>(get("EF_ALLOW_MALLOC_0")) = 1;
  *static_cast<int *>(get("EF_ALIGNMENT")) = 16;
  Checking c;
  c.malloc = reinterpret_cast<void *(*)(size_t)>(get("malloc"));
  c.realloc = reinterpret_cast<void *(*)(void *, size_t)>(get("realloc"));
  c.memalign = reinterpret_cast<void *(*)(size_t, size_t)>(get("memalign"));
  c.free = reinterpret_cast<void (*)(void *)>(get("free"));
  return c;
}

const Checking &checking() {
  static const Checking c = load();
  return c;
}

// The live blocks of Electric Fence: an open-addressed set of addresses (linear probing,
// deletion by shifting back), its table from the C library. Each of them costs Electric Fence
// a guard page, so the process's mapping limit keeps them to some tens of thousands.
//
// Every delete of the process comes here, most of them the GL driver's and the C++ library's
// (tens of thousands as the editor starts, few of them ours), so a block is first compared
// with the span of addresses Electric Fence's blocks have had: one outside it is not ours,
// known without the lock or a probe. Electric Fence's blocks lie close together in its own
// mappings, apart from the C library's heap. The span only grows, and a block reaches a free
// or a delete only after it was made, so its widening is seen there (relaxed order suffices).
class Blocks {
 public:
  // Made before any constructor runs: allocations may come from constructors.
  constexpr Blocks() = default;

  // Records a block just made; false, with nothing recorded, when there is no room for it.
  // The room is found and the block recorded under one lock, so that another thread cannot
  // take the room in between.
  bool add(const void *p) {
    Lock hold(&lock_);
    if ((count_ + 1) * 2 > capacity() && !grow()) return false;
    insert(key(p));
    return true;
  }
  // Whether p was recorded; it is not any more.
  bool remove(const void *p) {
    if (outside(key(p))) return false;
    Lock hold(&lock_);
    if (!slots_) return false;
    size_t i = find(key(p));
    if (!slots_[i]) return false;
    erase(i);
    return true;
  }
  bool has(const void *p) {
    if (outside(key(p))) return false;
    Lock hold(&lock_);
    return slots_ && slots_[find(key(p))];
  }
  // A recorded block moved to `to`.
  void replace(const void *from, const void *to) {
    Lock hold(&lock_);
    erase(find(key(from)));
    insert(key(to));
  }

 private:
  struct Lock {
    explicit Lock(pthread_mutex_t *m) : m(m) { pthread_mutex_lock(m); }
    ~Lock() { pthread_mutex_unlock(m); }
    pthread_mutex_t *m;
  };

  static uintptr_t key(const void *p) { return reinterpret_cast<uintptr_t>(p); }
  size_t capacity() const { return slots_ ? mask_ + 1 : 0; }
  // The top bits of a Fibonacci hash: blocks are 16-byte aligned, their low bits all alike.
  size_t home(uintptr_t k) const { return size_t((k >> 4) * 0x9E3779B97F4A7C15ull >> shift_); }

  // The slot holding k, or the empty slot where it would go.
  size_t find(uintptr_t k) const {
    size_t i = home(k);
    while (slots_[i] && slots_[i] != k) i = (i + 1) & mask_;
    return i;
  }
  void insert(uintptr_t k) {
    slots_[find(k)] = k;
    count_++;
    if (k < lowest_.load(std::memory_order_relaxed)) lowest_.store(k, std::memory_order_relaxed);
    if (k > highest_.load(std::memory_order_relaxed)) highest_.store(k, std::memory_order_relaxed);
  }
  bool outside(uintptr_t k) const {
    return k < lowest_.load(std::memory_order_relaxed) || k > highest_.load(std::memory_order_relaxed);
  }
  void erase(size_t i) {
    slots_[i] = 0;
    count_--;
    // Later members of the run move back into the hole when their home allows it.
    for (size_t j = (i + 1) & mask_; slots_[j]; j = (j + 1) & mask_) {
      size_t h = home(slots_[j]);
      if (((j - h) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        slots_[j] = 0;
        i = j;
      }
    }
  }
  bool grow() {
    const size_t old = capacity(), bigger = old ? 2 * old : 4096;
    auto *fresh = static_cast<uintptr_t *>(__real_calloc(bigger, sizeof(uintptr_t)));
    if (!fresh) return false;
    uintptr_t *kept = slots_;
    slots_ = fresh;
    mask_ = bigger - 1;
    shift_ = 64 - __builtin_ctzll(bigger);
    count_ = 0;
    for (size_t i = 0; i < old; ++i)
      if (kept[i]) insert(kept[i]);
    __real_free(kept);
    return true;
  }

  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  uintptr_t *slots_ = nullptr;
  size_t mask_ = 0, count_ = 0;
  int shift_ = 64;
  std::atomic<uintptr_t> lowest_{UINTPTR_MAX}, highest_{0};  // of every block recorded
};

Blocks blocks;

// A block of Electric Fence's recorded, or given back to it when there is no room to record
// it: a block that free did not know would go to the C library.
void *recorded(void *p) {
  if (!p || blocks.add(p)) return p;
  checking().free(p);
  errno = ENOMEM;
  return nullptr;
}

void *take(size_t size) { return recorded(checking().malloc(size)); }

void *take_aligned(size_t size, size_t alignment) { return recorded(checking().memalign(alignment, size)); }

void give(void *p) {
  if (!p) return;
  if (blocks.remove(p)) checking().free(p);
  else __real_free(p);
}

void *take_or_throw(size_t size) {
  void *p = take(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void *take_aligned_or_throw(size_t size, std::align_val_t alignment) {
  void *p = take_aligned(size, size_t(alignment));
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace fence {

bool owns(const void *p) { return p && blocks.has(p); }

}  // namespace fence

// What the program's own calls are bound to.
extern "C" {

void *__wrap_malloc(size_t size) { return take(size); }

void *__wrap_calloc(size_t count, size_t size) {
  size_t bytes;
  // Electric Fence multiplies without looking.
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  void *p = take(bytes);
  if (p) std::memset(p, 0, bytes);
  return p;
}

void *__wrap_realloc(void *block, size_t size) {
  if (!block) return take(size);
  if (!blocks.has(block)) return __real_realloc(block, size);
  void *moved = checking().realloc(block, size);
  if (moved) blocks.replace(block, moved);
  return moved;
}

void __wrap_free(void *block) { give(block); }

char *__wrap_strdup(const char *text) {
  const size_t n = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(take(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

char *__wrap_strndup(const char *text, size_t most) {
  const size_t n = strnlen(text, most);
  auto *copy = static_cast<char *>(take(n + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// operator new in its eight forms.
void *__wrap__Znwm(size_t size) { return take_or_throw(size); }
void *__wrap__Znam(size_t size) { return take_or_throw(size); }
void *__wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t &) noexcept { return take(size); }
void *__wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t &) noexcept { return take(size); }
void *__wrap__ZnwmSt11align_val_t(size_t size, std::align_val_t alignment) {
  return take_aligned_or_throw(size, alignment);
}
void *__wrap__ZnamSt11align_val_t(size_t size, std::align_val_t alignment) {
  return take_aligned_or_throw(size, alignment);
}
void *__wrap__ZnwmSt11align_val_tRKSt9nothrow_t(size_t size, std::align_val_t alignment,
                                                const std::nothrow_t &) noexcept {
  return take_aligned(size, size_t(alignment));
}
void *__wrap__ZnamSt11align_val_tRKSt9nothrow_t(size_t size, std::align_val_t alignment,
                                                const std::nothrow_t &) noexcept {
  return take_aligned(size, size_t(alignment));
}

}  // extern "C"

// operator delete for the whole process: the C++ library's own code deletes blocks that our
// inline code made.
void operator delete(void *p) noexcept { give(p); }
void operator delete[](void *p) noexcept { give(p); }
void operator delete(void *p, size_t) noexcept { give(p); }
void operator delete[](void *p, size_t) noexcept { give(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { give(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { give(p); }
void operator delete(void *p, std::align_val_t) noexcept { give(p); }
void operator delete[](void *p, std::align_val_t) noexcept { give(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { give(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { give(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { give(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { give(p); }
