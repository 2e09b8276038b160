#include "util_cells.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define UTIL_CELLS_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UTIL_CELLS_PLAIN 1
#endif
#endif

namespace util {

#ifndef UTIL_CELLS_PLAIN
namespace {

// A pool starts with a small slab, so that a few short lists cost little, and doubles up to
// the size of a huge page, which then costs one page fault where small pages cost 512.
constexpr size_t kFirstSlab = size_t(64) << 10;
constexpr size_t kHugePage = size_t(2) << 20;

struct Range {
  uintptr_t begin, end;
  Cells *owner;
};

// Every slab of every pool, by address, so that a record made either way can be given back;
// null until a first slab has been recorded (made again after memory ran out for it).
std::vector<Range> *ranges(bool make = false) {
  static std::vector<Range> *all;
  if (!all && make) all = new (std::nothrow) std::vector<Range>;
  return all;
}

// The slab of the last lookup: records given back in a row mostly share one.
Range cached{0, 0, nullptr};

Cells *owner_of(const void *p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a >= cached.begin && a < cached.end) return cached.owner;
  if (!ranges()) return nullptr;
  const std::vector<Range> &all = *ranges();
  auto at = std::upper_bound(all.begin(), all.end(), a,
                             [](uintptr_t x, const Range &r) { return x < r.begin; });
  if (at == all.begin()) return nullptr;
  --at;
  if (a >= at->end) return nullptr;
  cached = *at;
  return cached.owner;
}

// False when there is no memory to record the slab.
bool add_range(uintptr_t begin, uintptr_t end, Cells *owner) {
  std::vector<Range> *all = ranges(true);
  if (!all) return false;
  auto at = std::lower_bound(all->begin(), all->end(), begin,
                             [](const Range &r, uintptr_t x) { return r.begin < x; });
  try {
    all->insert(at, {begin, end, owner});
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

void remove_range(uintptr_t begin) {
  if (!ranges()) return;
  std::vector<Range> &all = *ranges();
  auto at = std::lower_bound(all.begin(), all.end(), begin,
                             [](const Range &r, uintptr_t x) { return r.begin < x; });
  if (at != all.end() && at->begin == begin) all.erase(at);
  cached = {0, 0, nullptr};
}

// bytes of fresh zero pages; huge-page slabs start on a huge-page boundary so that the kernel
// can back them with huge pages.
char *map_slab(size_t bytes) {
  const size_t align = bytes >= kHugePage ? kHugePage : 0;
  void *p = mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char *base = static_cast<char *>(p);
  if (align) {
    char *aligned = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(base) + align - 1) & ~(align - 1));
    if (aligned > base) munmap(base, size_t(aligned - base));
    char *tail = aligned + bytes, *mapped_end = base + bytes + align;
    if (mapped_end > tail) munmap(tail, size_t(mapped_end - tail));
    base = aligned;
    madvise(base, bytes, MADV_HUGEPAGE);
  }
  return base;
}

}  // namespace
#endif

Cells::Cells(size_t size, bool keep)
    : size_((std::max(size, sizeof(void *)) + 3) & ~size_t(3)), keep_(keep) {}

Cells::~Cells() {
  drop_slabs(0);
  std::free(slabs_);
}

#ifdef UTIL_CELLS_PLAIN

// Under the address sanitizer every record is its own block, so that it can tell a record
// used after it was given back, or never given back; the live records are looked up by
// address so that cells_free still finds their pool.
namespace {

std::unordered_map<const void *, Cells *> &owners() {
  static auto *all = new std::unordered_map<const void *, Cells *>;
  return *all;
}

}  // namespace

void *Cells::take() {
  void *p = std::calloc(1, size_);
  if (!p) return nullptr;
  try {
    owners()[p] = this;
  } catch (const std::bad_alloc &) {
    std::free(p);
    return nullptr;
  }
  live_++;
  return p;
}

void Cells::give(void *p) {
  if (!p) return;
  owners().erase(p);
  live_--;
  std::free(p);
}

bool Cells::grow() { return false; }

void Cells::drop_slabs(size_t) {
  free_ = nullptr;
  next_ = end_ = nullptr;
  slab_count_ = slab_capacity_ = 0;
}

bool cells_own(const void *p) { return owners().count(p) != 0; }

void cells_free(void *p) {
  auto at = owners().find(p);
  if (at != owners().end())
    at->second->give(p);
  else
    std::free(p);
}

#else

void *Cells::take() {
  void *p = free_;
  if (p) {
    std::memcpy(&free_, p, sizeof free_);
  } else {
    if (size_t(end_ - next_) < size_ && !grow()) return nullptr;
    p = next_;
    next_ += size_;
  }
  std::memset(p, 0, size_);
  live_++;
  return p;
}

void Cells::give(void *p) {
  if (!p) return;
  std::memcpy(p, &free_, sizeof free_);
  free_ = p;
  if (--live_ > 0) return;
  if (keep_) {
    // Empty again: its slabs are used from the first on, pages already faulted in.
    free_ = nullptr;
    current_ = 0;
    next_ = slabs_[0].base;
    end_ = slabs_[0].base + slabs_[0].bytes;
    return;
  }
  // A pool that is empty again gives its memory back to the system, all but the first slab.
  drop_slabs(1);
}

bool Cells::grow() {
  if (current_ + 1 < slab_count_) {
    const Slab &kept = slabs_[++current_];
    next_ = kept.base;
    end_ = kept.base + kept.bytes;
    if (size_t(end_ - next_) >= size_) return true;
  }
  if (slab_count_ == slab_capacity_) {
    size_t capacity = slab_capacity_ ? 2 * slab_capacity_ : 8;
    auto *more = static_cast<Slab *>(std::realloc(slabs_, capacity * sizeof(Slab)));
    if (!more) return false;
    slabs_ = more;
    slab_capacity_ = capacity;
  }
  size_t bytes = slab_count_ ? std::min(2 * slabs_[slab_count_ - 1].bytes, kHugePage) : kFirstSlab;
  bytes = std::max(bytes, (size_ + 4095) & ~size_t(4095));
  char *base = map_slab(bytes);
  if (!base) return false;
  // A slab that cannot be recorded is not used: its records could not be given back to it.
  if (!add_range(reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(base + bytes), this)) {
    munmap(base, bytes);
    return false;
  }
  current_ = slab_count_;
  slabs_[slab_count_++] = {base, bytes};
  next_ = base;
  end_ = base + bytes;
  return true;
}

void Cells::drop_slabs(size_t keep) {
  while (slab_count_ > keep) {
    Slab &s = slabs_[--slab_count_];
    remove_range(reinterpret_cast<uintptr_t>(s.base));
    munmap(s.base, s.bytes);
  }
  free_ = nullptr;
  current_ = 0;
  next_ = slab_count_ ? slabs_[0].base : nullptr;
  end_ = slab_count_ ? slabs_[0].base + slabs_[0].bytes : nullptr;
}

bool cells_own(const void *p) { return p && owner_of(p); }

void cells_free(void *p) {
  if (!p) return;
  if (Cells *owner = owner_of(p))
    owner->give(p);
  else
    std::free(p);
}

#endif

}  // namespace util
