// The tracker core's test fixture: clean shared state, a scratch directory as the current
// directory (backups land there), captured output, and builders of track files and frames.
#ifndef BRANNOW_CORE_TESTS_BRANNOW_CORE_TEST_UTIL_H
#define BRANNOW_CORE_TESTS_BRANNOW_CORE_TEST_UTIL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brannow_lens.h"
#include "brannow_state.h"
#include "ras.h"
#include "testkit.h"

namespace brannow_test {

using testkit::Output;
// Runs f with standard output and standard error captured.
inline Output capture(const std::function<void()> &f) { return testkit::output_of(f); }

// A raster the test owns.
struct FreeRaster {
  void operator()(RAS_raster *r) const { RAS_free(r); }
};
using Raster = std::unique_ptr<RAS_raster, FreeRaster>;

inline int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class Tracker : public testing::Test {
 protected:
  void SetUp() override {
    for (const char *v : {"minframe", "maxframe", "curframe", "firstframe", "lastframe", "step",
                          "viewport", "active_viewport", "window"})
      unsetenv(v);
    reset_tracker_state();
    lens_reset();
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    home_ = cwd;
    dir_ = scratch_.dir();
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    range({});
  }

  void TearDown() override {
    reset_tracker_state();
    lens_reset();
    if (chdir(home_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << home_;
  }

  // frame_info from frame-range options such as {"-a", "1", "-z", "10"}.
  void range(std::vector<std::string> args) {
    std::free(frame_info);
    std::vector<std::string> words{"brannow"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int argc = int(words.size());
    frame_info = ANI_init(&argc, argv.data());
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  testkit::ScratchDir scratch_;  // removed after TearDown
  std::string home_, dir_;
};

// A path with the first nc of the constant names and the first nt of the track names.
inline MP_path *make_path(const char *name, const char *const *constants, int nc, const char *const *tracks,
                          int nt) {
  return MP_path_create(name, nc, constants, nt, tracks);
}

inline void write_head(const std::string &file, const std::vector<MP_path *> &paths) {
  MP_head *h = MP_create();
  for (MP_path *p : paths) MP_path_add(h, p);
  ASSERT_EQ(MP_write(h, file.c_str()), 0);
  MP_destroy(h);
}

inline std::vector<std::string> constant_names(const MP_path *p) {
  return std::vector<std::string>(p->constant_names, p->constant_names + p->num_constants);
}

inline std::vector<std::string> track_names(const MP_path *p) {
  return std::vector<std::string>(p->track_names, p->track_names + p->num_tracks);
}

inline std::vector<std::string> names(const char *const *list, int n) {
  return std::vector<std::string>(list, list + n);
}

inline std::vector<std::string> path_names(const MP_head *h) {
  std::vector<std::string> v;
  for (const MP_path *p = h ? h->paths : nullptr; p; p = p->next) v.push_back(p->name);
  return v;
}

}  // namespace brannow_test

#endif
