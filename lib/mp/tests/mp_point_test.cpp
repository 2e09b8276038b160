#include "mp.h"
#include "mp_test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Keys at the given times with x = the given values.
MP_path *keys(std::vector<float> t, std::vector<float> x) {
  std::vector<std::vector<float>> rows;
  for (size_t i = 0; i < t.size(); i++) rows.push_back({t[i], x[i]});
  return make_path("k", {"t", "x"}, rows);
}

}  // namespace

TEST(MpPoints, GrowthFollowsTheCapacityRuleAndZeroesNewEntries) {
  MP_path *p = make_path("p", {"x", "y"});
  MP_append_point(p);
  EXPECT_EQ(p->max_points, 22);
  EXPECT_EQ(p->points[0].type, MP_BSPLINE);
  EXPECT_EQ(p->points[0].brk, 0);
  EXPECT_EQ(column(p, "y"), (std::vector<float>{0}));
  for (int i = 1; i < 22; i++) {
    MP_append_point(p);
    EXPECT_EQ(p->max_points, 22);
  }
  MP_append_point(p);
  EXPECT_EQ(p->max_points, 66);
  for (int i = 23; i < 66; i++) {
    EXPECT_EQ(p->points[i].values, nullptr) << "spare entries are zero";
    EXPECT_EQ(p->points[i].type, 0);
  }
  MP_delete_points(p, 0, 23);
  EXPECT_EQ(p->max_points, 66) << "the array never shrinks";
  MP_path_destroy(p);
}

// Point arrays and value arrays move between blocks of every size as a path grows key by key
// past 65,536 keys and tracks come and go: every key keeps its values, and fresh entries and
// columns are zero.
TEST(MpPoints, KeysKeepTheirValuesThroughEveryGrowth) {
  MP_path *p = make_path("p", {"t"});
  const int n = 70000;
  for (int i = 0; i < n; i++) {
    MP_append_point(p);
    MP_value_write(p, i, "t", float(i));
    if (i == 3000) {
      const char *more[] = {"x", "y"};
      MP_track_add(p, 2, more);
      MP_track_delete(p, "x");
    }
    if (i > 3000) MP_value_write(p, i, "y", float(-i));
  }
  const char *z[] = {"z"};
  MP_track_add(p, 1, z);
  ASSERT_EQ(MP_num_points(p), n);
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(MP_value_read(p, i, "t"), float(i)) << i;
    ASSERT_EQ(MP_value_read(p, i, "y"), i > 3000 ? float(-i) : 0.0f) << i;
    ASSERT_EQ(MP_value_read(p, i, "z"), 0.0f) << i;
  }
  for (int i = n; i < p->max_points; i++) ASSERT_EQ(p->points[i].values, nullptr) << i;
  MP_path *copy = MP_path_copy(p);
  MP_path_destroy(p);
  EXPECT_EQ(MP_value_read(copy, n - 1, "y"), float(1 - n));
  MP_path_destroy(copy);
}

TEST(MpPoints, HugeRequestsFailInsteadOfWrapping) {
  MP_path *p = make_path("p", {"x"}, {{1}});
  EXPECT_EQ(stderr_of([&] { MP_append_points(p, INT32_MAX); }),
            "mp ERROR: path p cannot hold 2147483648 points\n");
  EXPECT_EQ(p->num_points, 1);
  EXPECT_EQ(p->max_points, 22);
  EXPECT_EQ(column(p, "x"), (std::vector<float>{1}));
  MP_path_destroy(p);
}

TEST(MpPoints, NewPointsTakeTheirNeighboursType) {
  MP_path *p = make_path("p", {"x"}, {{0}, {1}});
  MP_type_write(p, 0, MP_CUBIC);
  MP_append_points(p, 2);
  EXPECT_EQ(types(p), (std::vector<int>{4, 4, 4, 4}));
  p->points[3].type = MP_LINEAR;
  MP_insert_points(p, 1, 2);  // after point 0: its type
  EXPECT_EQ(types(p), (std::vector<int>{4, 4, 4, 4, 4, 2}));
  p->points[0].type = MP_BEZIER;
  MP_insert_point(p, 0);  // at the front: the former first point's type
  EXPECT_EQ(types(p), (std::vector<int>{5, 5, 4, 4, 4, 4, 2}));
  MP_path *e = make_path("e", {"x"});
  MP_insert_points(e, 0, 2);
  EXPECT_EQ(types(e), (std::vector<int>{1, 1}));
  MP_path_destroy(p);
  MP_path_destroy(e);
}

TEST(MpPoints, InsertAndDeleteMoveTheRightPoints) {
  MP_path *p = make_path("p", {"x"}, {{0}, {1}, {2}, {3}, {4}});
  MP_delete_points(p, 1, 2);
  EXPECT_EQ(column(p, "x"), (std::vector<float>{0, 3, 4}));
  MP_insert_point(p, 1);
  EXPECT_EQ(column(p, "x"), (std::vector<float>{0, 0, 3, 4}));
  MP_insert_point(p, p->num_points);
  EXPECT_EQ(p->num_points, 5);

  struct {
    std::function<void()> call;
    const char *line;
  } faults[] = {
      {[&] { MP_insert_point(p, 6); }, "mp ERROR: trying to insert after the last element\n"},
      {[&] { MP_insert_points(p, -1, 1); }, "mp ERROR: trying to insert before the first element\n"},
      {[&] { MP_delete_points(p, -1, 1); }, "mp ERROR: trying to delete before the first element\n"},
      {[&] { MP_delete_points(p, 5, 1); }, "mp ERROR: trying to delete after the last element\n"},
      {[&] { MP_delete_points(p, 4, 2); }, "mp ERROR: trying to delete more elements than there are left\n"},
      {[&] { MP_delete_points(p, 0, INT32_MAX); }, "mp ERROR: trying to delete more elements than there are left\n"},
      {[&] { MP_delete_points(p, 2, -1); }, "mp ERROR: trying to delete a negative number of elements\n"},
  };
  for (auto &f : faults) {
    EXPECT_EQ(stderr_of(f.call), f.line);
    EXPECT_EQ(column(p, "x"), (std::vector<float>{0, 0, 3, 4, 0}));
  }
  MP_path_destroy(p);
}

TEST(MpPoints, ValuesByTrackName) {
  MP_path *p = make_path("p", {"t", "x"}, {{1, 2}, {3, 4}});
  MP_value_write(p, 1, "x", 2.5f);
  EXPECT_EQ(MP_value_read(p, 1, "x"), 2.5f);
  EXPECT_EQ(MP_value_read_int(p, 1, "x"), 3);
  MP_value_write(p, 1, "x", -2.5f);
  EXPECT_EQ(MP_value_read_int(p, 1, "x"), -2);
  EXPECT_EQ(mp_index_track(p, 1, "x"), 1);
  // Invalid indexes and names are silent and change nothing.
  EXPECT_EQ(stderr_of([&] {
              for (int i : {-1, 2}) {
                MP_value_write(p, i, "x", 9);
                EXPECT_EQ(MP_value_read(p, i, "x"), 0.0f);
                EXPECT_EQ(mp_index_track(p, i, "x"), -1);
              }
              MP_value_write(p, 0, "nope", 9);
              EXPECT_EQ(MP_value_read_int(p, 0, "nope"), 0);
            }),
            "");
  EXPECT_EQ(column(p, "x"), (std::vector<float>{2, -2.5f}));
  float lo = 1, hi = 1;
  MP_value_write(p, 0, "x", 3);
  MP_append_point(p);
  MP_value_write(p, 2, "x", 7);
  MP_value_write(p, 1, "x", -1);
  MP_get_min_max(p, "x", &lo, &hi);
  EXPECT_EQ(lo, -1.0f);
  EXPECT_EQ(hi, 7.0f);
  MP_get_min_max(p, "missing", &lo, &hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 0.0f);
  MP_path_destroy(p);
}

TEST(MpPoints, TypesAndBreaksActPerInterval) {
  MP_path *p = make_path("p", {"x"}, {{0}, {0}, {0}, {0}, {0}});
  MP_type_write(p, 2, MP_LINEAR);
  EXPECT_EQ(types(p), (std::vector<int>{2, 2, 2, 2, 2}));

  MP_brk_write(p, 3, 1);
  MP_type_write(p, 1, MP_CUBIC);
  EXPECT_EQ(types(p), (std::vector<int>{4, 4, 4, 2, 2}));
  MP_type_write(p, 4, MP_BEZIER);
  EXPECT_EQ(types(p), (std::vector<int>{4, 4, 4, 5, 5}));
  MP_type_write(p, 3, 99);  // stored as given
  EXPECT_EQ(types(p), (std::vector<int>{4, 4, 4, 99, 99}));
  MP_type_write(p, 3, MP_BEZIER);

  // Setting a break changes no type; clearing one joins the interval to the one before.
  MP_brk_write(p, 1, 1);
  EXPECT_EQ(types(p), (std::vector<int>{4, 4, 4, 5, 5}));
  MP_brk_write(p, 1, 0);
  MP_type_write(p, 0, MP_LINEAR);
  EXPECT_EQ(types(p), (std::vector<int>{2, 2, 2, 5, 5}));
  MP_brk_write(p, 3, 0x100);  // low byte 0
  EXPECT_EQ(MP_brk_read(p, 3), 0);
  EXPECT_EQ(types(p), (std::vector<int>{2, 2, 2, 2, 2}));

  MP_brk_write(p, 0, 0xff);
  EXPECT_EQ(MP_brk_read(p, 0), -1);
  MP_brk_write(p, 0, 0);
  EXPECT_EQ(types(p), (std::vector<int>{2, 2, 2, 2, 2}));
  for (int i : {-1, 5}) {
    MP_type_write(p, i, MP_CUBIC);
    MP_brk_write(p, i, 1);
    EXPECT_EQ(MP_type_read(p, i), 0);
    EXPECT_EQ(MP_brk_read(p, i), 0);
  }
  EXPECT_EQ(types(p), (std::vector<int>{2, 2, 2, 2, 2}));
  MP_path_destroy(p);
}

TEST(MpKeys, InsertKeyFindsOrPlacesByRoundedFrame) {
  struct {
    int frame, index;
    std::vector<float> t_after;
  } cases[] = {
      {20, 1, {10, 20, 30}},
      {15, 1, {10, 15, 20, 30}},
      {40, 3, {10, 20, 30, 40}},
      {5, 0, {5, 10, 20, 30}},
  };
  for (auto &c : cases) {
    MP_path *p = keys({10, 20, 30}, {1, 2, 3});
    EXPECT_EQ(MP_insert_key(p, c.frame), c.index) << c.frame;
    EXPECT_EQ(column(p, "t"), c.t_after);
    if (p->num_points == 4) {
      EXPECT_EQ(MP_value_read(p, c.index, "x"), 0.0f);
    }
    MP_path_destroy(p);
  }
  MP_path *p = keys({10, 19.6f, 30}, {0, 0, 0});
  EXPECT_EQ(MP_get_key_index(p, 20), 1);
  MP_value_write(p, 1, "t", 19.4f);
  EXPECT_EQ(MP_get_key_index(p, 20), -1);
  EXPECT_EQ(MP_get_key_index(p, 19), 1);
  MP_value_write(p, 0, "t", -2.5f);
  EXPECT_EQ(MP_get_key_index(p, -2), 0);
  MP_path_destroy(p);

  MP_path *no_t = make_path("n", {"x"}, {{1}});
  EXPECT_EQ(MP_get_key_index(no_t, 1), -1);
  EXPECT_EQ(MP_insert_key(no_t, 1), -1);
  EXPECT_EQ(MP_insert_linear_key(no_t, 1), -1);
  EXPECT_EQ(no_t->num_points, 1);
  MP_path_destroy(no_t);
}

TEST(MpKeys, InterpolatedKeyTakesTheEvaluatedValues) {
  struct {
    int type, frame, index;
    bool evaluated;  // false: appended after the last key, zeros but t
  } cases[] = {
      {MP_LINEAR, 25, 2, true}, {MP_PBLEND, 15, 1, true}, {MP_BSPLINE, 12, 1, true},
      {MP_CUBIC, 5, 0, true},   {MP_LINEAR, 40, 3, false}, {MP_LINEAR, 20, 1, false},
  };
  for (auto &c : cases) {
    MP_path *p = make_path("k", {"x", "t", "y"}, {{1, 10, -4}, {2, 20, 8}, {4, 30, 3}});
    MP_type_write(p, 0, c.type);
    float x = MP_eval(p, float(c.frame), "x"), y = MP_eval(p, float(c.frame), "y");
    bool existed = MP_get_key_index(p, c.frame) >= 0;
    EXPECT_EQ(MP_insert_interpolated_key(p, c.frame), c.index) << c.frame;
    EXPECT_EQ(p->num_points, existed ? 3 : 4);
    EXPECT_EQ(MP_value_read(p, c.index, "t"), float(c.frame));
    if (!existed) {
      EXPECT_EQ(MP_value_read(p, c.index, "x"), c.evaluated ? x : 0.0f) << c.frame;
      EXPECT_EQ(MP_value_read(p, c.index, "y"), c.evaluated ? y : 0.0f) << c.frame;
    }
    MP_path_destroy(p);
  }
  MP_path *linear = keys({10, 20, 30}, {1, 2, 3});
  MP_type_write(linear, 0, MP_LINEAR);
  EXPECT_EQ(MP_insert_interpolated_key(linear, 25), 2);
  EXPECT_FLOAT_EQ(MP_value_read(linear, 2, "x"), 2.5f);
  MP_path_destroy(linear);
  MP_path *no_t = make_path("n", {"x"}, {{1}, {2}});
  EXPECT_EQ(MP_insert_interpolated_key(no_t, 1), -1);
  MP_path_destroy(no_t);
  EXPECT_EQ(stderr_of([] { EXPECT_EQ(MP_insert_interpolated_key(nullptr, 0), -1); }),
            "mp ERROR: MP_insert_interpolated key called with NULL path\n");
}

TEST(MpKeys, LinearKeyInterpolatesAndExtrapolates) {
  struct {
    std::vector<float> t, x;
    int frame, index;
    float x_new;
  } cases[] = {
      {{10, 20, 30}, {1, 2, 3}, 40, 3, 4},
      {{10, 20, 30}, {1, 2, 3}, 0, 0, 0},
      {{10, 20, 30}, {1, 2, 3}, 25, 2, 2.5f},
      {{10, 20, 30}, {1, 2, 3}, 20, 1, 2},  // existing key: nothing inserted
      {{10}, {7}, 15, 1, 7},                // one key: its value repeats
      {{}, {}, 15, 0, 0},                   // no key: as a plain key insertion
      {{10, 10}, {1, 5}, 15, 2, 1},         // no time between the keys: no slope
  };
  for (auto &c : cases) {
    MP_path *p = keys(c.t, c.x);
    size_t before = c.t.size();
    EXPECT_EQ(MP_insert_linear_key(p, c.frame), c.index) << c.frame;
    EXPECT_EQ(MP_value_read(p, c.index, "x"), c.x_new);
    EXPECT_EQ(MP_value_read(p, c.index, "t"), float(c.frame));
    bool existed = std::find(c.t.begin(), c.t.end(), float(c.frame)) != c.t.end();
    EXPECT_EQ(size_t(p->num_points), before + (existed ? 0 : 1));
    MP_path_destroy(p);
  }
}

TEST(MpPoints, NullPathIsReportedByName) {
  float lo = 5, hi = 5;
  struct {
    std::function<void()> call;
    const char *line;
  } cases[] = {
      {[] { MP_append_point(nullptr); }, "mp ERROR: MP_append_point called with NULL path\n"},
      {[] { MP_insert_points(nullptr, 0, 1); }, "mp ERROR: MP_insert_points called with NULL path\n"},
      {[] { MP_delete_point(nullptr, 0); }, "mp ERROR: MP_delete_point called with NULL path\n"},
      {[] { EXPECT_EQ(mp_index_track(nullptr, 0, "x"), -1); }, "mp ERROR: mp_index_track called with NULL path\n"},
      {[] { EXPECT_EQ(MP_value_read_int(nullptr, 0, "x"), 0); }, "mp ERROR: MP_value_read_int called with NULL path\n"},
      {[] { MP_brk_write(nullptr, 0, 1); }, "mp ERROR: MP_brk_write called with NULL path\n"},
      {[] { EXPECT_EQ(MP_type_read(nullptr, 0), 0); }, "mp ERROR: MP_type_read called with NULL path\n"},
      {[] { EXPECT_EQ(MP_get_key_index(nullptr, 0), -1); }, "mp ERROR: MP_get_key_index called with NULL path\n"},
      {[] { EXPECT_EQ(MP_insert_key(nullptr, 0), -1); }, "mp ERROR: MP_insert_key called with NULL path\n"},
      {[] { EXPECT_EQ(MP_insert_linear_key(nullptr, 0), -1); }, "mp ERROR: MP_insert_linear key called with NULL path\n"},
      {[&] { MP_get_min_max(nullptr, "x", &lo, &hi); }, "mp ERROR: MP_get_min_max called with NULL path\n"},
  };
  for (auto &c : cases) EXPECT_EQ(stderr_of(c.call), c.line);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 0.0f);
}

namespace {

// Makes the system refuse every new mapping of this process with EPERM, as a policy that
// forbids them does: memory is then short for another reason than ENOMEM. False when it cannot.
bool refuse_mappings() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

// In a child whose memory is used up (an address-space limit just above what it has mapped,
// the heap filled down to its smallest blocks): inserting points and keys, finding handle
// tracks and renaming a path end with their result or with the library's line, never with an
// exception out of the library, which would end the child by a signal. A rename whose copy
// cannot be had leaves the name as it was, with errno ENOMEM: also when the system refused the
// memory with another reason (a name the library's pools hold, whose pool needs a new mapping).
TEST(MpPoints, RunningOutOfMemoryThrowsNothingOutOfTheLibrary) {
  if (testkit::address_sanitizer() || testkit::thread_sanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
  ScratchDir dir;
  // Track names longer than a string keeps in place, so that a name built from them takes memory.
  const std::string handle = "a_track_named_beyond_a_short_string", minus = handle + "-", plus = handle + "+";
  MP_path *p = make_path("p", {"t", "x", handle.c_str(), minus.c_str(), plus.c_str()},
                         {{1, 0, 0, -1, 1}, {11, 10, 5, 4, 6}, {21, 20, 10, 9, 11}});
  MP_type_write(p, 0, MP_BEZIER);
  // Longer than the library's pools hold: a block of its own, which cannot be had.
  const std::string long_name(size_t(2) << 20, 'n');
  // Long enough that a pool's mapping holds one name of the kind: the pool's first mapping is
  // taken by `pooled`, and `pooled_again` needs a new one.
  const std::string pooled(size_t(600) << 10, 'o'), pooled_again(pooled.size(), 'a');
  const std::string log = dir.path("stderr");
  pid_t pid = fork();
  if (pid == 0) {
    int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    MP_path *holder = make_path(pooled.c_str(), {"x"});
    if (!holder) _exit(101);
    if (!testkit::limit_address_space(size_t(8) << 20)) _exit(100);
    // Linked through their first bytes, so that the blocks are really taken; then every small
    // size in turn, since the allocator keeps freed small blocks by their exact size.
    void *last = nullptr;
    auto fill = [&](size_t size) {
      for (void **block; (block = static_cast<void **>(malloc(size))); last = block) *block = last;
    };
    fill(size_t(16) << 10);
    for (size_t size = 1024; size >= 8; size -= 8) fill(size);
    try {
      MP_insert_interpolated_key(p, 5);
      MP_insert_linear_key(p, 30);
      MP_insert_key(p, 15);
      MP_default_bezier_handles(p, 1, handle.c_str());
      MP_append_points(p, 2);
      MP_insert_points(p, 1, 3);
      errno = 0;
      MP_path_rename(p, long_name.c_str());
      if (std::strcmp(p->name, "p") != 0 || errno != ENOMEM) _exit(3);
      if (!refuse_mappings()) _exit(102);
      errno = 0;
      MP_path_rename(p, pooled_again.c_str());
    } catch (...) {
      _exit(4);
    }
    _exit(std::strcmp(p->name, "p") != 0 ? 3 : errno == EPERM ? 5 : errno == ENOMEM ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << testkit::read_text(log);
  EXPECT_NE(WEXITSTATUS(status), 4) << "an exception left the library";
  EXPECT_NE(WEXITSTATUS(status), 5) << "a rename told the system's EPERM for want of memory";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::istringstream lines(testkit::read_text(log));
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.rfind("mp ERROR: out of memory for ", 0), 0u) << line;
  MP_path_destroy(p);
}
