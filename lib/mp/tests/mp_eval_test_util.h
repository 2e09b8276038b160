// Paths built straight from values for the evaluation tests.
#ifndef MP_TESTS_MP_EVAL_TEST_UTIL_H
#define MP_TESTS_MP_EVAL_TEST_UTIL_H

#include "mp.h"

#include <memory>
#include <vector>

struct path_free {
  void operator()(MP_path *p) const { MP_path_destroy(p); }
};
using path_ptr = std::unique_ptr<MP_path, path_free>;

// A path with the named tracks and one row of values per point, every point of `type`.
inline path_ptr build_path(const std::vector<const char *> &tracks,
                           const std::vector<std::vector<float>> &rows, int type = MP_BSPLINE,
                           bool closed = false) {
  path_ptr p(MP_path_create("test", 0, nullptr, static_cast<int>(tracks.size()), tracks.data()));
  p->closed = closed;
  MP_append_points(p.get(), static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); i++) {
    p->points[i].type = static_cast<int8_t>(type);
    for (size_t c = 0; c < tracks.size() && c < rows[i].size(); c++)
      p->points[i].values[c] = rows[i][c];
  }
  return p;
}

// A path of one track holding `values`.
inline path_ptr make_track(const char *name, const std::vector<float> &values,
                           int type = MP_BSPLINE, bool closed = false) {
  std::vector<std::vector<float>> rows;
  for (float v : values) rows.push_back({v});
  return build_path({name}, rows, type, closed);
}

// A path with a "t" track and one value track "x".
inline path_ptr make_timed(const std::vector<float> &t, const std::vector<float> &x,
                           int type = MP_BSPLINE) {
  std::vector<std::vector<float>> rows;
  for (size_t i = 0; i < t.size(); i++) rows.push_back({t[i], i < x.size() ? x[i] : 0.0f});
  return build_path({"t", "x"}, rows, type);
}

// Position u of segment `seg` at f on an open path of n points.
inline float open_u(int n, int seg, float f) { return (seg + f) / (n - 1); }

#endif
