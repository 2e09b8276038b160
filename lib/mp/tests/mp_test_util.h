// Helpers for the multipath tests: file bytes the way the format stores them, and small paths.
#ifndef MP_TESTS_MP_TEST_UTIL_H
#define MP_TESTS_MP_TEST_UTIL_H

#include "mp.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

using Bytes = testkit::Bytes;
using testkit::read_bytes;
using testkit::ScratchDir;
using testkit::stderr_of;
using testkit::write_bytes;

// Appends big-endian words and length-prefixed texts, the way the file stores them.
inline void be32(Bytes &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}
inline void text(Bytes &b, const std::string &s) {
  be32(b, static_cast<uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
inline void fbe(Bytes &b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  be32(b, u);
}
inline Bytes header() { return Bytes{0x00, 0x00, 0xBA, 0xFF, 0, 0, 0, 0}; }
// A 44-byte path record with the given counts (pointer slots and padding zero).
inline void path_record(Bytes &b, int32_t nc, int32_t nt, int32_t np, uint8_t closed = 0,
                        uint8_t spare = 0) {
  Bytes r(44, 0);
  r[4] = closed;
  r[5] = spare;
  Bytes counts;
  be32(counts, uint32_t(nc));
  be32(counts, uint32_t(nt));
  be32(counts, uint32_t(np));
  std::copy(counts.begin(), counts.end(), r.begin() + 12);
  b.insert(b.end(), r.begin(), r.end());
}

// A path with the given tracks whose points hold the rows given.
inline MP_path *make_path(const char *name, std::vector<const char *> tracks,
                          std::vector<std::vector<float>> rows = {}) {
  MP_path *p = MP_path_create(name, 0, nullptr, int(tracks.size()), tracks.data());
  MP_append_points(p, int(rows.size()));
  for (size_t i = 0; i < rows.size(); i++)
    for (size_t c = 0; c < rows[i].size(); c++) p->points[i].values[c] = rows[i][c];
  return p;
}

// Column of a track over all points.
inline std::vector<float> column(const MP_path *p, const char *track) {
  std::vector<float> v;
  for (int i = 0; i < p->num_points; i++) v.push_back(MP_value_read(p, i, track));
  return v;
}

inline std::vector<int> types(const MP_path *p) {
  std::vector<int> v;
  for (int i = 0; i < p->num_points; i++) v.push_back(p->points[i].type);
  return v;
}

#endif
