// Paths built straight from values for the evaluation tests.
#ifndef MP_TESTS_EVAL_PATHS_H
#define MP_TESTS_EVAL_PATHS_H

#include "mp.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Frees everything a path owns, as the library's own destructor does.
struct path_free {
  void operator()(MP_path *p) const {
    for (int i = 0; i < p->num_points; i++) std::free(p->points[i].values);
    std::free(p->points);
    for (int c = 0; c < p->num_tracks; c++) std::free(p->track_names[c]);
    std::free(p->track_names);
    std::free(p->name);
    std::free(p);
  }
};
using path_ptr = std::unique_ptr<MP_path, path_free>;

// A path with the named tracks and one row of values per point, every point of `type`,
// laid out in malloc'd memory like a path that was read from a file.
inline path_ptr make_path(const std::vector<std::string> &tracks,
                          const std::vector<std::vector<float>> &rows, int type = MP_BSPLINE,
                          bool closed = false) {
  auto *p = static_cast<MP_path *>(std::calloc(1, sizeof(MP_path)));
  p->name = strdup("test");
  p->closed = closed;
  p->num_tracks = static_cast<int>(tracks.size());
  p->track_names = static_cast<char **>(std::calloc(tracks.size() + 1, sizeof(char *)));
  for (size_t c = 0; c < tracks.size(); c++) p->track_names[c] = strdup(tracks[c].c_str());
  p->num_points = p->max_points = static_cast<int>(rows.size());
  p->points = static_cast<MP_point *>(std::calloc(rows.size() + 1, sizeof(MP_point)));
  for (size_t i = 0; i < rows.size(); i++) {
    p->points[i].type = static_cast<int8_t>(type);
    p->points[i].values = static_cast<float *>(std::calloc(tracks.size() + 1, sizeof(float)));
    for (size_t c = 0; c < tracks.size() && c < rows[i].size(); c++)
      p->points[i].values[c] = rows[i][c];
  }
  return path_ptr(p);
}

// A path of one track holding `values`.
inline path_ptr make_track(const char *name, const std::vector<float> &values,
                           int type = MP_BSPLINE, bool closed = false) {
  std::vector<std::vector<float>> rows;
  for (float v : values) rows.push_back({v});
  return make_path({name}, rows, type, closed);
}

// A path with a "t" track and one value track "x".
inline path_ptr make_timed(const std::vector<float> &t, const std::vector<float> &x,
                           int type = MP_BSPLINE) {
  std::vector<std::vector<float>> rows;
  for (size_t i = 0; i < t.size(); i++) rows.push_back({t[i], i < x.size() ? x[i] : 0.0f});
  return make_path({"t", "x"}, rows, type);
}

// Position u of segment `seg` at f on an open path of n points.
inline float open_u(int n, int seg, float f) { return (seg + f) / (n - 1); }

#endif
