// What the curve window's tests share: paths made from tables of values, and a key callback
// that records its reports.
#ifndef GRAPH_TESTS_GRAPH_TEST_UTIL_H
#define GRAPH_TESTS_GRAPH_TEST_UTIL_H

#include "mp.h"

#include <memory>
#include <string>
#include <vector>

namespace graphtest {

struct PathDeleter {
  void operator()(MP_path *p) const { MP_path_destroy(p); }
};
using PathPtr = std::unique_ptr<MP_path, PathDeleter>;

// A path with the given tracks and one key per row of values.
inline PathPtr make_path(const char *name, std::vector<const char *> tracks,
                         const std::vector<std::vector<float>> &keys) {
  PathPtr p(MP_path_create(name, 0, nullptr, static_cast<int>(tracks.size()), tracks.data()));
  MP_append_points(p.get(), static_cast<int>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i)
    for (size_t c = 0; c < tracks.size(); ++c) p->points[i].values[c] = keys[i][c];
  return p;
}

struct Report {
  MP_path *path;
  int index;
  std::string track;
  int done;
};
inline std::vector<Report> reports;
inline void record_report(MP_path *path, int index, const char *track, int done) {
  reports.push_back({path, index, track ? track : "(null)", done});
}

}  // namespace graphtest

#endif
