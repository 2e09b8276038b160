// Helpers shared by the multipath library's sources; not part of its interface.
#ifndef MP_MP_INTERNAL_H
#define MP_MP_INTERNAL_H

#include "mp.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mp_detail {

// Every block of the multipath records comes from take or resize and goes back through give
// (mp_memory.cpp): small blocks from pools, large ones from malloc. A block made with malloc
// by someone else is still given back to free.
// n zero bytes (a block even for n = 0), or null when there is no memory.
void *take(size_t n);
void give(void *block);
// Like realloc for a block of old_n bytes: the first min(old_n, new_n) bytes are kept, the
// rest undefined; null, with the block untouched, when there is no memory.
void *resize(void *block, size_t old_n, size_t new_n);

template <typename T>
T *take_array(size_t n) {
  return static_cast<T *>(take(sizeof(T) * n));
}

// floor(v + 0.5) in double; values beyond int (or NaN) saturate instead of being undefined.
inline int round_int(double v) {
  double r = std::floor(v + 0.5);
  if (!(r == r)) return 0;
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(r);
}

// Every name handed to the library is copied; a null name becomes "NULL" like a path's.
inline char *copy_name(const char *name) {
  if (!name) name = "NULL";
  size_t n = std::strlen(name) + 1;
  auto *s = static_cast<char *>(take(n));
  if (s) std::memcpy(s, name, n);
  return s;
}

// A point's value array; never null, even without tracks, so points never share one.
inline float *new_values(int num_tracks) {
  return take_array<float>(num_tracks > 0 ? size_t(num_tracks) : 1);
}

// Frees the value arrays of points [from, to).
inline void free_point_values(MP_point *points, int from, int to) {
  for (int i = from; i < to; i++) give(points[i].values);
}

}  // namespace mp_detail

#endif
