/*
 * Exercises the path list held by an MP_head, and each path's tracks, constants, closed flag and
 * copies, only through the public MP_ calls, with make_path, column and stderr_of from the test
 * helper header. Error cases are checked by the exact line they print to stderr, and by the
 * neutral value they return. Each test frees what it made: a path that was deleted from its head
 * with flag 0, or never added to one, is destroyed by the test itself.
 */
#include "mp.h"
#include "mp_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// A named path with zero counts and null name arrays, so it starts with no tracks and no points.
MP_path *named(const char *name) { return MP_path_create(name, 0, nullptr, 0, nullptr); }

}  // namespace

TEST(MpPaths, AddFindWalkAndDelete) {
  MP_head *h = MP_create();
  EXPECT_EQ(MP_path_next(h, nullptr), nullptr);
  // The add returns the new number of paths, so a, b, c and d get 1 to 4, while lookups by index
  // are 0-based (c is at 2).
  EXPECT_EQ(MP_path_add(h, named("a")), 1);
  EXPECT_EQ(MP_path_add(h, named("b")), 2);
  MP_path *c = named("c");
  EXPECT_EQ(MP_path_add(h, c), 3);
  EXPECT_EQ(MP_path_add(h, named("d")), 4);
  EXPECT_EQ(MP_num_paths(h), 4);

  std::string order;
  // Starting from nullptr gives the first path and the last gives nullptr; the walk follows adding
  // order.
  for (MP_path *p = MP_path_next(h, nullptr); p; p = MP_path_next(h, p)) order += p->name;
  EXPECT_EQ(order, "abcd");
  EXPECT_EQ(MP_path_find(h, "c"), c);
  EXPECT_EQ(MP_path_find(h, "C"), nullptr);
  EXPECT_EQ(MP_find_by_index(h, 2), c);
  // Both -1 and 4, the path count, are out of range and give nullptr.
  EXPECT_EQ(MP_find_by_index(h, -1), nullptr);
  EXPECT_EQ(MP_find_by_index(h, 4), nullptr);
  EXPECT_EQ(MP_path_index(h, c), 2);

  // The same record, or a name already present (also the last one), is refused.
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_path_add(h, c), -1); }),
            "MP_path_add ERROR: path c already exists in this mp\n");
  // A separate record named like the last path: it is refused and stays unlinked (next stays
  // null), so the test must destroy it.
  MP_path *dup = named("d");
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_path_add(h, dup), -1); }),
            "MP_path_add ERROR: path with name d already exists in this mp\n");
  EXPECT_EQ(dup->next, nullptr);
  EXPECT_EQ(MP_num_paths(h), 4);

  // With flag 0, c is unlinked and cleared but stays usable; it is destroyed at the end. Deleting
  // it again prints an error, since it is no longer listed.
  MP_path_delete(h, c, 0);
  EXPECT_EQ(c->next, nullptr);
  EXPECT_EQ(MP_path_index(h, c), -1);
  EXPECT_EQ(stderr_of([&] { MP_path_delete(h, c, 1); }),
            "MP_path_delete ERROR: cannot find path c to delete\n");
  // Flag 1 is used for "a", which the test never destroys itself.
  MP_path_delete(h, MP_path_find(h, "a"), 1);
  order.clear();
  for (MP_path *p = MP_path_next(h, nullptr); p; p = MP_path_next(h, p)) order += p->name;
  EXPECT_EQ(order, "bd");

  // Renaming onto another path's name is allowed; lookups find the first.
  MP_path_rename(dup, "x");
  // Renaming works on a path that is in no list.
  EXPECT_STREQ(MP_path_name(dup), "x");
  // The list is b, d; "d" becomes a second "b", and the lookup by name returns the one at index 0.
  MP_path_rename(MP_path_find(h, "d"), "b");
  EXPECT_EQ(MP_path_find(h, "b"), MP_find_by_index(h, 0));

  MP_path_destroy(c);
  MP_path_destroy(dup);
  MP_destroy(h);
}

// Tracks are columns over every point: deleting "x" from t, x, y moves "y" to index 1 with its
// values 3, 6 intact.
TEST(MpPaths, TracksAreColumnsOfEveryPoint) {
  MP_path *p = make_path("p", {"t", "x", "y"}, {{1, 2, 3}, {4, 5, 6}});
  MP_track_delete(p, "x");
  EXPECT_EQ(MP_num_tracks(p), 2);
  EXPECT_EQ(MP_get_track_index(p, "x"), -1);
  EXPECT_EQ(MP_get_track_index(p, "y"), 1);
  EXPECT_EQ(column(p, "y"), (std::vector<float>{3, 6}));
  EXPECT_EQ(stderr_of([&] { MP_track_delete(p, "x"); }), "MP_track_delete ERROR: no track named x\n");

  const char *more[] = {"a", "t"};
  // The two names are appended at indexes 2 and 3 with zero columns. The second "t" is kept beside
  // the one at 0.
  MP_track_add(p, 2, more);
  EXPECT_EQ(MP_num_tracks(p), 4);
  EXPECT_EQ(column(p, "a"), (std::vector<float>{0, 0}));
  EXPECT_EQ(MP_get_track_index(p, "t"), 0) << "the first of two equal names wins";
  EXPECT_STREQ(MP_get_track_name(p, 3), "t");
  // Index 4 equals the track count, so like -1 it gives nullptr; a rename at 9 is ignored
  // silently.
  EXPECT_EQ(MP_get_track_name(p, 4), nullptr);
  EXPECT_EQ(MP_get_track_name(p, -1), nullptr);
  MP_set_track_name(p, 1, "z");
  MP_set_track_name(p, 9, "ignored");
  EXPECT_EQ(column(p, "z"), (std::vector<float>{3, 6}));
  MP_path_destroy(p);

  // A path without points still takes the track; only the count changes.
  MP_path *empty = make_path("e", {});
  MP_track_add(empty, 1, more);
  EXPECT_EQ(MP_num_tracks(empty), 1);
  EXPECT_EQ(MP_num_points(empty), 0);
  MP_path_destroy(empty);
}

TEST(MpPaths, ConstantsAddReadAndRound) {
  MP_path *p = named("p");
  const char *names[] = {"first", "second"};
  CaptureStdout();
  // Each added name is echoed to stdout and the call returns how many it added (0 for a count of
  // 0). New constants read 0.
  EXPECT_EQ(MP_constant_add(p, 2, names), 2);
  EXPECT_EQ(GetCapturedStdout(), "Adding constant first\nAdding constant second\n");
  EXPECT_EQ(MP_constant_add(p, 0, names), 0);
  EXPECT_EQ(MP_constant_read(p, "second"), 0.0f);

  // Integer reads round halves toward positive infinity (2.5 to 3, -2.5 to -2, -2.6 to -3) and
  // clamp huge values, so 1e30 gives INT_MAX.
  struct {
    float stored;
    int rounded;
  } rounding[] = {{2.5f, 3}, {-2.5f, -2}, {-2.6f, -3}, {2.49f, 2}, {1e30f, INT_MAX}};
  for (auto r : rounding) {
    MP_constant_write(p, "second", r.stored);
    EXPECT_EQ(MP_constant_read(p, "second"), r.stored);
    EXPECT_EQ(MP_constant_read_int(p, "second"), r.rounded) << r.stored;
  }

  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_constant_read(p, "none"), 0.0f); }),
            "MP_constant_read ERROR: no constant named none\n");
  // The integer read reports a missing name under MP_constant_read's name.
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_constant_read_int(p, "none"), 0); }),
            "MP_constant_read ERROR: no constant named none\n");
  EXPECT_EQ(stderr_of([&] { MP_constant_write(p, "none", 1); }),
            "MP_constant_write ERROR: no constant named none\n");
  EXPECT_EQ(stderr_of([&] { MP_constant_delete(p, "none"); }),
            "MP_constant_delete ERROR: no constant named none\n");

  MP_constant_write(p, "second", 9);
  // Deleting "first" moves "second" to index 0 with its value 9 kept.
  MP_constant_delete(p, "first");
  EXPECT_EQ(MP_num_constants(p), 1);
  EXPECT_EQ(MP_get_constant_index(p, "second"), 0);
  EXPECT_EQ(MP_constant_read(p, "second"), 9.0f);
  MP_set_constant_name(p, 0, "renamed");
  EXPECT_STREQ(MP_get_constant_name(p, 0), "renamed");
  EXPECT_EQ(MP_get_constant_name(p, 1), nullptr);
  MP_path_destroy(p);
}

// Only the low byte is kept, read as signed: 0x17f keeps 0x7f = 127, 255 reads -1, and 256 reads
// 0.
TEST(MpPaths, ClosedFlagKeepsTheLowByte) {
  MP_path *p = named("p");
  struct {
    int given, read;
  } cases[] = {{1, 1}, {256, 0}, {255, -1}, {-1, -1}, {0x17f, 127}};
  for (auto c : cases) {
    MP_closed_write(p, c.given);
    EXPECT_EQ(MP_closed_read(p), c.read) << c.given;
  }
  MP_path_destroy(p);
}

TEST(MpPaths, CopiesBetweenPaths) {
  MP_path *src = make_path("src", {"t", "x"}, {{1, 10}, {2, 20}, {3, 30}});
  const char *k[] = {"k"};
  CaptureStdout();
  MP_constant_add(src, 1, k);
  GetCapturedStdout();
  MP_constant_write(src, "k", 4);
  src->points[1].brk = 1;
  src->points[2].type = MP_CUBIC;
  src->closed = 1;
  src->spare = 3;

  // Deep copy keeps the capacity and outlives its source.
  MP_append_points(src, 20);
  // Growing to 23 points and deleting back to 3 leaves a capacity of 26, which the copy must keep
  // too.
  MP_delete_points(src, 3, 20);
  ASSERT_EQ(src->max_points, 26);
  // The copy is linked into no list and keeps spare and closed.
  MP_path *copy = MP_path_copy(src);
  EXPECT_EQ(copy->max_points, 26);
  EXPECT_EQ(copy->next, nullptr);
  EXPECT_EQ(copy->spare, 3);
  EXPECT_EQ(copy->closed, 1);

  // By position, names not compared.
  MP_path *same_shape = make_path("s", {"a", "b"}, {{0, 0}, {0, 0}, {0, 0}});
  CaptureStdout();
  MP_constant_add(same_shape, 1, k);
  GetCapturedStdout();
  // Copies values by track position: src's column 1 ("x") lands in "b". The closed flag and the
  // constant values come along.
  MP_path_copy_values(same_shape, src);
  EXPECT_EQ(column(same_shape, "b"), (std::vector<float>{10, 20, 30}));
  EXPECT_EQ(same_shape->closed, 1);
  EXPECT_EQ(same_shape->constant_values[0], 4.0f);

  // By name: only "x" matches; "y" keeps its values.
  MP_path *by_name = make_path("n", {"x", "y"}, {{-1, -1}, {-1, -1}, {-1, -1}});
  // Copies by track name: "x" is filled, "y" has no match in src and keeps -1. Breaks and types
  // are copied, but closed stays 0.
  MP_copy_data(by_name, src);
  EXPECT_EQ(column(by_name, "x"), (std::vector<float>{10, 20, 30}));
  EXPECT_EQ(column(by_name, "y"), (std::vector<float>{-1, -1, -1}));
  EXPECT_EQ(by_name->points[1].brk, 1);
  EXPECT_EQ(by_name->points[2].type, MP_CUBIC);
  EXPECT_EQ(by_name->closed, 0);

  // Reading the copy after its source is destroyed shows it shares no storage with it.
  MP_path_destroy(src);
  EXPECT_EQ(column(copy, "x"), (std::vector<float>{10, 20, 30}));
  EXPECT_EQ(copy->points[1].brk, 1);
  EXPECT_EQ(copy->points[2].type, MP_CUBIC);
  EXPECT_EQ(MP_constant_read(copy, "k"), 4.0f);

  MP_path *short_path = make_path("short", {"x"}, {{1}});
  // One track and one point against two and three: both copies print their error and leave
  // short_path's value 1.
  EXPECT_EQ(stderr_of([&] { MP_path_copy_values(short_path, copy); }), "morphology wrong\n");
  EXPECT_EQ(stderr_of([&] { MP_copy_data(short_path, copy); }),
            "number of points different in MP_copy_data\n");
  EXPECT_EQ(column(short_path, "x"), (std::vector<float>{1}));

  // Points without tracks are copied too, each with a value array of its own.
  MP_path *bare = make_path("bare", {});
  // Two points with no tracks: the copy must still give each point a value array of its own.
  MP_append_points(bare, 2);
  MP_path *bare_copy = MP_path_copy(bare);
  ASSERT_EQ(bare_copy->num_points, 2);
  EXPECT_NE(bare_copy->points[0].values, bare_copy->points[1].values);

  for (MP_path *p : {copy, same_shape, by_name, short_path, bare, bare_copy}) MP_path_destroy(p);
}

// Each call with a null head or path prints a line naming the function and returns 0, nullptr or
// -1. Note MP_path_index gives 0 here, not the -1 of an unlisted path, and both value copies
// report as MP_path_copy.
TEST(MpPaths, NullArgumentsGiveNeutralResults) {
  MP_path *p = named("p");
  struct Case {
    std::function<void()> call;
    const char *line;
  } cases[] = {
      {[] { EXPECT_EQ(MP_num_paths(nullptr), 0); }, "mp ERROR: MP_num_paths called on NULL MP_head\n"},
      {[&] { EXPECT_EQ(MP_path_add(nullptr, p), 0); }, "mp ERROR: MP_path_add called on NULL MP_head\n"},
      {[&] { MP_path_delete(nullptr, p, 1); }, "mp ERROR: MP_path_delete called on NULL MP_head\n"},
      {[] { EXPECT_EQ(MP_path_find(nullptr, "p"), nullptr); }, "mp ERROR: MP_path_find called on NULL MP_head\n"},
      {[] { EXPECT_EQ(MP_path_next(nullptr, nullptr), nullptr); }, "mp ERROR: MP_path_next called on NULL MP_head\n"},
      {[] { EXPECT_EQ(MP_find_by_index(nullptr, 0), nullptr); }, "mp ERROR: MP_find_by_index called on NULL MP_head\n"},
      {[&] { EXPECT_EQ(MP_path_index(nullptr, p), 0); }, "mp ERROR: MP_path_index called on NULL MP_head\n"},
      {[] { EXPECT_EQ(MP_num_points(nullptr), 0); }, "mp ERROR: MP_num_points called on NULL MP_path\n"},
      {[] { EXPECT_EQ(MP_get_track_index(nullptr, "x"), -1); }, "mp ERROR: MP_get_track_index called on NULL MP_path\n"},
      {[] { EXPECT_EQ(MP_get_constant_name(nullptr, 0), nullptr); }, "mp ERROR: MP_get_constant_name called on NULL MP_path\n"},
      {[] { EXPECT_EQ(MP_constant_read_int(nullptr, "k"), 0); }, "mp ERROR: MP_constant_read_int called on NULL MP_path\n"},
      {[] { EXPECT_EQ(MP_path_copy(nullptr), nullptr); }, "mp ERROR: MP_path_copy called on NULL MP_path\n"},
      {[&] { MP_path_copy_values(nullptr, p); }, "mp ERROR: MP_path_copy called on NULL MP_path to\n"},
      {[&] { MP_copy_data(p, nullptr); }, "mp ERROR: MP_path_copy called on NULL MP_path from\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(stderr_of(c.call), c.line);
  MP_head *h = MP_create();
  // Now the head is valid but the path or name is null.
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_path_add(h, nullptr), 0); }), "mp ERROR: MP_path_add called with NULL path\n");
  EXPECT_EQ(stderr_of([&] { MP_path_delete(h, nullptr, 1); }), "mp ERROR: MP_path_delete called with NULL path\n");
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_path_find(h, nullptr), nullptr); }), "mp ERROR: MP_path_find called on NULL pathname\n");
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(MP_path_index(h, nullptr), 0); }), "mp ERROR: MP_path_index called on NULL MP_path\n");
  MP_destroy(h);
  MP_path_destroy(p);
}
