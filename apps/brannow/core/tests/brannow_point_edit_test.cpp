/*
 * Tests point editing on MP paths: inserting and removing keys and how the INVALID_BEFORE,
 * INVALID_AFTER and REFERENCE_KEY bits of their neighbours change, deleting keys over a frame
 * range, reference keys, the next free point name, and the one-deep undo snapshot. The fixture
 * gives each test a fresh track_head and builds point paths from (frame, bits) lists. The undo
 * tests follow the order save_undo, edit, then undo_point_edit, and current_point decides whether
 * an undo is allowed.
 */
#include "brannow_point_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "brannow_core_test_util.h"
#include "brannow_points.h"
#include "brannow_state.h"
#include "brannow_track_file.h"

namespace {

using brannow_test::Tracker;
using Keys = std::vector<std::pair<int, int>>;  // (frame, valid bits)

class PointEdit : public Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    range({"-a", "1", "-z", "40"});
    // The points made by create_point_path are found later under this head, so each test starts
    // with no points.
    track_head = MP_create();
  }
  // A point path of track_head with keys (frame, valid bits); x is the frame, y twice it.
  MP_path *point(const char *name, const Keys &keys) {
    float pos[2] = {0, 0};
    MP_path *p = create_point_path(name, 0, pos);
    // This drops the key that create_point_path starts with, so only the listed keys remain.
    MP_delete_point(p, 0);
    for (const auto &k : keys) {
      // Keys are appended at the end, so each list must be in rising frame order.
      MP_append_point(p);
      int i = MP_num_points(p) - 1;
      MP_value_write(p, i, "t", float(k.first));
      MP_value_write(p, i, "x", float(k.first));
      MP_value_write(p, i, "y", float(2 * k.first));
      MP_value_write(p, i, "valid", float(k.second));
    }
    return p;
  }
  static Keys keys_of(const MP_path *p) {
    Keys k;
    for (int i = 0; i < MP_num_points(p); i++) k.push_back({point_key_frame(p, i), point_key_valid(p, i)});
    return k;
  }
};

constexpr int B = INVALID_BEFORE, A = INVALID_AFTER, R = REFERENCE_KEY;

TEST_F(PointEdit, AnInsertedKeyMakesBothIntervalsAroundItValid) {
  // For {10,A},{20,B} with an insert at 15, the gap was invalid on both sides; the new key clears
  // A on 10 and B on 20 and takes 0 itself.
  struct Case {
    Keys before;
    int frame;
    Keys after;
  } cases[] = {
      {{}, 5, {{5, B | A}}},                                       // the only key
      {{{10, B | A}}, 5, {{5, B}, {10, A}}},                       // new first key takes INVALID_BEFORE
      {{{10, A | R}}, 5, {{5, 0}, {10, A | R}}},
      {{{10, B | A}}, 15, {{10, B}, {15, A}}},                     // new last key takes INVALID_AFTER
      {{{10, A}, {20, B}}, 15, {{10, 0}, {15, 0}, {20, 0}}},       // inside an invalid interval
      {{{10, R}, {20, A}}, 15, {{10, R}, {15, 0}, {20, A}}},
  };
  for (const Case &c : cases) {
    MP_path *p = point("p", c.before);
    int i = add_point_key(p, c.frame, 1.5f, 2.5f);
    ASSERT_GE(i, 0);
    EXPECT_EQ(keys_of(p), c.after) << "insert at " << c.frame;
    EXPECT_FLOAT_EQ(MP_value_read(p, i, "x"), 1.5f);
    EXPECT_FLOAT_EQ(MP_value_read(p, i, "y"), 2.5f);
    EXPECT_FLOAT_EQ(MP_value_read(p, i, "error"), 0);
    // A second key at a frame that already has one is refused with -1.
    EXPECT_EQ(add_point_key(p, c.frame, 0, 0), -1) << "a second key at the same frame";
    // Deleting the path lets the next case reuse the name "p".
    MP_path_delete(track_head, p, 1);
  }
}

TEST_F(PointEdit, RemovingAKeyWithBitsLeavesItsFramesInvalid) {
  struct Case {
    Keys before;
    int index;
    Keys after;
  } cases[] = {
      {{{10, 0}, {20, 0}, {30, 0}}, 1, {{10, 0}, {30, 0}}},        // valid 0: the gap stays valid
      {{{10, 0}, {20, R}, {30, 0}}, 1, {{10, A}, {30, B}}},        // only REFERENCE_KEY still marks
      {{{10, 0}, {20, A}}, 1, {{10, A}}},
      {{{10, B}, {20, 0}}, 0, {{20, B}}},
  };
  for (const Case &c : cases) {
    MP_path *p = point("p", c.before);
    remove_point_key(p, c.index);
    EXPECT_EQ(keys_of(p), c.after);
    MP_path_delete(track_head, p, 1);
  }
}

TEST_F(PointEdit, DeletingARangeOfKeys) {
  MP_path *p = point("p", {{10, 0}, {20, 0}, {30, 0}});
  EXPECT_EQ(range_covers_point(p, 15, 25), 0);
  // One key lies in 15..25, and deleting it marks the gap as invalid on both neighbours.
  EXPECT_EQ(delete_point_keys(p, 15, 25), 1);
  EXPECT_EQ(keys_of(p), (Keys{{10, A}, {30, B}}));
  for (int f = 11; f <= 29; f++) EXPECT_EQ(point_valid_at(p, f), 0) << f;

  EXPECT_EQ(delete_point_keys(p, 11, 29), 0);
  EXPECT_EQ(keys_of(p), (Keys{{10, A}, {30, B}})) << "nothing in range, nothing marked";
  // 1 only when the range reaches from the first key to the last: 10..30 covers both, 11..30
  // misses the key at 10.
  EXPECT_EQ(range_covers_point(p, 10, 30), 1);
  EXPECT_EQ(range_covers_point(p, 11, 30), 0);

  MP_path *q = point("q", {{10, B}, {20, 0}, {30, 0}, {40, A}});
  EXPECT_EQ(delete_point_keys(q, 15, 35), 2);
  // The survivors keep their own bits and gain the ones for the new gap, so 10 goes from B to A|B.
  EXPECT_EQ(keys_of(q), (Keys{{10, A | B}, {40, A | B}}));
}

TEST_F(PointEdit, ReferenceKeys) {
  MP_path *p = point("p", {{10, A}});
  // Only REFERENCE_KEY is set or cleared, and A is left as it was.
  set_reference_key(p, 0, 1);
  EXPECT_EQ(point_key_valid(p, 0), A | R);
  set_reference_key(p, 0, 0);
  EXPECT_EQ(point_key_valid(p, 0), A);
  set_reference_key(p, 3, 1);  // no such key: nothing
}

TEST_F(PointEdit, TheNameANewPointIsOffered) {
  EXPECT_EQ(next_point_name(), "p0");
  point("p0", {{1, 3}});
  point("p3", {{1, 3}});
  point("p12x", {{1, 3}});
  point("q40", {{1, 3}});
  point("p", {{1, 3}});
  point("px7", {{1, 3}});
  // "p" is followed by leading digits: p12x reads as 12, while q40, p and px7 don't count, so the
  // highest is 12 and the offer is p13.
  EXPECT_EQ(next_point_name(), "p13");
  // Only point paths count: a path without the constant x0 is no point.
  MP_path_add(track_head, MP_path_create("p50", 0, nullptr, 0, nullptr));
  EXPECT_EQ(next_point_name(), "p13");
  point("p99999999999999999999999", {{1, 3}});
  // Even a number too long for an int still gives a name.
  EXPECT_FALSE(next_point_name().empty());
}

TEST_F(PointEdit, UndoOfANewPointRemovesItOnlyWhileItIsCurrent) {
  current_point = point("p0", {{1, 3}});
  save_undo(UNDO_CREATED);
  MP_path *other = point("p1", {{1, 3}});
  current_point = other;
  std::string name;
  // The snapshot was taken while p0 was current; with p1 current the undo is refused and the
  // snapshot is kept.
  EXPECT_EQ(undo_point_edit(&name), UNDO_REFUSED);
  EXPECT_NE(undo_path, nullptr);
  current_point = MP_path_find(track_head, "p0");
  EXPECT_EQ(undo_point_edit(&name), UNDO_REMOVED);
  EXPECT_EQ(name, "p0");
  // Undoing a creation deletes the point, clears current_point and drops the snapshot, so a second
  // undo finds nothing.
  EXPECT_EQ(current_point, nullptr);
  EXPECT_EQ(MP_path_find(track_head, "p0"), nullptr);
  EXPECT_EQ(undo_path, nullptr);
  EXPECT_EQ(undo_point_edit(&name), UNDO_NONE);
}

TEST_F(PointEdit, UndoOfAChangeRestoresKeysAndConstantsOfThatPointOnly) {
  MP_path *p = point("p0", {{10, 0}, {20, 0}});
  current_point = p;
  save_undo(UNDO_CHANGED);
  add_point_key(p, 15, 7, 8);
  MP_constant_write(p, "x1", 9);

  current_point = point("p1", {{1, 3}});
  std::string name;
  EXPECT_EQ(undo_point_edit(&name), UNDO_REFUSED) << "another point is current";
  current_point = p;
  // The key added at 15 is gone and x1 holds the value it had at the snapshot again.
  EXPECT_EQ(undo_point_edit(&name), UNDO_RESTORED);
  EXPECT_EQ(keys_of(p), (Keys{{10, 0}, {20, 0}}));
  EXPECT_FLOAT_EQ(MP_constant_read(p, "x1"), 5);
  EXPECT_EQ(undo_path, nullptr);
}

TEST_F(PointEdit, UndoOfADeleteAddsThePointBackAtTheEndUnlessItsNameIsTaken) {
  current_point = point("p0", {{10, 0}});
  point("p1", {{1, 3}});
  save_undo(UNDO_DELETED);
  MP_path_delete(track_head, current_point, 1);
  current_point = point("p0", {{2, 3}});  // a new point under the old name
  std::string name;
  // The old name belongs to a new point, so the snapshot can't be added back yet.
  EXPECT_EQ(undo_point_edit(&name), UNDO_REFUSED);
  ASSERT_NE(undo_path, nullptr) << "the snapshot stays for a later try";
  MP_path_delete(track_head, current_point, 1);
  current_point = nullptr;
  EXPECT_EQ(undo_point_edit(&name), UNDO_ADDED);
  EXPECT_EQ(name, "p0");
  // The restored point goes after p1 instead of back to its old place.
  EXPECT_EQ(brannow_test::path_names(track_head), (std::vector<std::string>{"p1", "p0"}));
  EXPECT_EQ(keys_of(MP_path_find(track_head, "p0")), (Keys{{10, 0}}));
  EXPECT_EQ(undo_path, nullptr);
}

}  // namespace
