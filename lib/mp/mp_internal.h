// Helpers shared by the multipath library's sources; not part of its interface.
#ifndef MP_MP_INTERNAL_H
#define MP_MP_INTERNAL_H

#include "mp.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mp_detail {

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
  auto *s = static_cast<char *>(std::malloc(n));
  if (s) std::memcpy(s, name, n);
  return s;
}

// A point's value array; never null, even without tracks, so points never share one.
inline float *new_values(int num_tracks) {
  return static_cast<float *>(std::calloc(num_tracks > 0 ? num_tracks : 1, sizeof(float)));
}

// Frees the value arrays of points [from, to).
inline void free_point_values(MP_point *points, int from, int to) {
  for (int i = from; i < to; i++) std::free(points[i].values);
}

}  // namespace mp_detail

#endif
