// The memory of multipath records: paths, names, name arrays, point arrays and each point's
// values. A file of a million keys is a million value arrays; taken one by one from an
// allocator that spends a page and a memory mapping on every block (the editor runs under
// such a checking allocator), it would run out of mappings long before memory. Blocks up to
// 1 MiB (the point array of a path of 65,536 keys) therefore come from pools of equal-sized
// records, carved from a few large mappings; only larger ones come from malloc. Every block
// is still given back on its own, whichever way it was made.
#include "mp_internal.h"
#include "util_cells.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mp_detail {

namespace {

// Record sizes: every multiple of 4 up to 64 bytes (a point's values, short names), then four
// sizes per doubling up to 1 MiB, each a multiple of 16, so a block's alignment is that of
// anything that fits it.
constexpr size_t kSmall = 64;
constexpr size_t kLargest = size_t(1) << 20;
constexpr int kSmallClasses = int(kSmall / 4);  // 4, 8, ... 64
constexpr int kClasses = kSmallClasses + 4 * 14;  // 80, 96, 112, 128, ... 1 MiB

size_t class_size(int c) {
  if (c < kSmallClasses) return size_t(c + 1) * 4;
  const int above = c - kSmallClasses;
  const size_t base = kSmall << (above / 4);
  return base + base / 4 * size_t(above % 4 + 1);
}

int class_of(size_t bytes) {
  if (bytes <= kSmall) return int((std::max<size_t>(bytes, 1) + 3) / 4) - 1;
  // The doubling above 64 that holds the size, then the quarter within it.
  int doubling = 0;
  while (kSmall << (doubling + 1) < bytes) doubling++;
  int c = kSmallClasses + 4 * doubling;
  while (class_size(c) < bytes) c++;
  return c;
}

util::Cells *pool(int c) {
  static util::Cells *pools[kClasses];
  // Pools keep their memory when empty: a program that reads file after file reuses pages
  // already faulted in, as the heap does.
  if (!pools[c]) pools[c] = new (std::nothrow) util::Cells(class_size(c), true);
  return pools[c];
}

}  // namespace

void *take(size_t bytes) {
  if (bytes > kLargest) return std::calloc(1, bytes);
  util::Cells *p = pool(class_of(bytes));
  return p ? p->take() : nullptr;
}

void give(void *block) { util::cells_free(block); }

void *resize(void *block, size_t old_bytes, size_t new_bytes) {
  if (!block) return take(new_bytes);
  const bool pooled = util::cells_own(block);
  if (!pooled && new_bytes > kLargest) return std::realloc(block, new_bytes);
  if (pooled && new_bytes <= kLargest && class_of(new_bytes) == class_of(old_bytes)) return block;
  void *moved = take(new_bytes);
  if (!moved) return nullptr;
  std::memcpy(moved, block, std::min(old_bytes, new_bytes));
  give(block);
  return moved;
}

}  // namespace mp_detail
