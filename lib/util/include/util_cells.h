// Small records of one size carved from large slabs: no allocator header or rounding per
// record, and no scattering of a million small blocks over the heap. The linked lists and the
// mesh records use it, a few dozen bytes each, millions per mesh.
//
// One thread at a time: the programs are single-threaded, and a pool has no lock.
#ifndef UTIL_UTIL_CELLS_H
#define UTIL_UTIL_CELLS_H

#include <cstddef>
#include <cstdint>

namespace util {

class Cells {
 public:
  // Records of `size` bytes (at least a pointer's size; rounded up to a multiple of 4). A
  // pool that becomes empty gives its memory back to the system, all but its first slab; one
  // made to keep it uses its slabs again, as the heap keeps freed memory for the next file.
  explicit Cells(size_t size, bool keep = false);
  Cells(const Cells &) = delete;
  Cells &operator=(const Cells &) = delete;
  // Every record is given back with the slabs: only for pools whose records are all gone.
  ~Cells();

  // A zero-filled record, or null when the system has no memory left.
  void *take();
  // A record from this pool's take() (null is ignored).
  void give(void *p);

  size_t size() const { return size_; }
  size_t live() const { return live_; }

 private:
  struct Slab {
    char *base;
    size_t bytes;
  };
  bool grow();
  void drop_slabs(size_t keep);

  // keep_ and current_ serve the slabs only, which a build under the address sanitizer goes
  // without (every record is a block of its own there).
  size_t size_;
  [[maybe_unused]] bool keep_;
  size_t live_ = 0;
  [[maybe_unused]] size_t current_ = 0;  // the slab being carved
  void *free_ = nullptr;            // given-back records, linked through their first bytes
  char *next_ = nullptr, *end_ = nullptr;  // never-used records of the slab being carved
  Slab *slabs_ = nullptr;
  size_t slab_count_ = 0, slab_capacity_ = 0;
};

// Whether p is a record of some pool.
bool cells_own(const void *p);
// Gives p back to the pool it came from, or to free() when it came from malloc: for records
// that a caller may have made either way.
void cells_free(void *p);

}  // namespace util

#endif
