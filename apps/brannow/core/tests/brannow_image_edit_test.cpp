#include "brannow_image_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brannow_core_test_util.h"
#include "brannow_points.h"
#include "brannow_state.h"
#include "brannow_track_file.h"

namespace {

using brannow_test::Tracker;

struct Key {
  int frame;
  float x, y;
  int valid;
};

constexpr int B = INVALID_BEFORE, A = INVALID_AFTER;

class ImageEdit : public Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    range({"-a", "1", "-z", "40"});
    track_head = MP_create();
  }
  // A point path with a correlation window of -5..5 and these keys.
  MP_path *point(const char *name, const std::vector<Key> &keys) {
    float pos[2] = {0, 0};
    MP_path *p = create_point_path(name, 0, pos);
    MP_delete_point(p, 0);
    for (const Key &k : keys) {
      MP_append_point(p);
      int i = MP_num_points(p) - 1;
      MP_type_write(p, i, MP_PBLEND);
      MP_value_write(p, i, "t", float(k.frame));
      MP_value_write(p, i, "x", k.x);
      MP_value_write(p, i, "y", k.y);
      MP_value_write(p, i, "valid", float(k.valid));
    }
    return p;
  }
  static std::string name_of(const MP_path *p) { return p ? p->name : "none"; }
  static std::vector<int> window_of(const MP_path *p) {
    std::vector<int> w;
    for (const char *c : {"x0", "y0", "x1", "y1"}) w.push_back(MP_constant_read_int(p, c));
    return w;
  }
};

TEST_F(ImageEdit, ALeftPressPicksTheNearestPointInReach) {
  point("a", {{5, 10, 10, 0}});
  MP_path *b = point("b", {{1, 30, 10, A}, {9, 30, 10, B}});  // invalid at frame 5
  point("c", {{5, 50, 10, 0}});
  point("empty", {});
  struct Case {
    float x, y;
    int show_invalid;
    MP_path *current;
    const char *picked;
  } cases[] = {
      {12, 10, 0, nullptr, "a"},
      {29, 10, 0, nullptr, "a"},      // b is invalid here: a, 19 away, is in reach
      {29, 10, 1, nullptr, "b"},      // unless invalid points are shown
      {29, 10, 0, b, "b"},            // or b is the current point
      {40, 10, 1, nullptr, "b"},      // a tie goes to the first in the file
      {10, 29.99f, 0, nullptr, "a"},
      {10, 30, 0, nullptr, "none"},   // 20 away is out of reach
      {-5, -5, 1, nullptr, "none"},   // a point without keys has no position (not the origin)
  };
  for (const Case &c : cases) {
    current_point = c.current;
    const float pos[2] = {c.x, c.y};
    EXPECT_EQ(name_of(nearest_point(pos, 5, c.show_invalid)), c.picked) << c.x << "," << c.y;
  }
}

TEST_F(ImageEdit, AMiddlePressFavoursTheCurrentPointAndItsWindowCorners) {
  MP_path *a = point("a", {{5, 10, 10, 0}});
  MP_path *c = point("c", {{5, 20, 10, 0}});
  // Off-centre window of a: corners (8, 5), (18, 5), (8, 15), (18, 15).
  struct Case {
    MP_path *current;
    float x, y;
    int corners;
    const char *candidate;
    int target;
    float best;
  } cases[] = {
      {a, 15, 10, 0, "a", TARGET_KEY, 5},         // c is as near but handicapped by 12
      {c, 15, 10, 0, "c", TARGET_KEY, 5},
      {nullptr, 15, 10, 0, "a", TARGET_KEY, 5},   // no current point: the tie goes to a
      {a, 23, 15, 1, "a", CORNER_X1_Y1, 5},       // 5 right of corner (x1, y1)
      {a, 23, 15, 0, "a", TARGET_KEY, 18},        // without the correlation panel no corner counts
      {a, 13, 0, 1, "a", CORNER_X0_Y0, 10},       // between (8, 5) and (18, 5): the earlier corner
      {a, 13, 20, 1, "a", CORNER_X0_Y1, 10},      // between (8, 15) and (18, 15)
      {a, 60, 60, 1, "none", TARGET_KEY, 20},
  };
  MP_constant_write(a, "x0", -2);
  MP_constant_write(a, "x1", 8);
  for (const Case &k : cases) {
    current_point = k.current;
    const float pos[2] = {k.x, k.y};
    drag_choice d = choose_drag_target(pos, 5, 0, k.corners);
    SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
    EXPECT_EQ(name_of(d.candidate), k.candidate);
    EXPECT_EQ(d.target, k.target);
    EXPECT_FLOAT_EQ(d.best, k.best);
  }
  // Corners of a current point invalid at the frame are out of reach.
  current_point = a;
  const float near_corner[2] = {18, 16};
  EXPECT_EQ(choose_drag_target(near_corner, 30, 1, 1).target, CORNER_X1_Y1);
  MP_value_write(a, 0, "valid", float(A));
  EXPECT_EQ(choose_drag_target(near_corner, 30, 1, 1).target, TARGET_KEY);
}

TEST_F(ImageEdit, DeleteReachesThePointWithTheNearestWindowCorner) {
  point("a", {{5, 10, 10, 0}});
  point("b", {{1, 40, 10, A}, {9, 40, 10, B}});  // invalid points take part too
  struct Case {
    float x, y;
    const char *hit;
  } cases[] = {{16, 16, "a"}, {34, 4, "b"}, {25, 10, "a"}, {60, 30, "none"}, {10, 10, "a"}};
  for (const Case &c : cases) {
    const float pos[2] = {c.x, c.y};
    EXPECT_EQ(name_of(nearest_window_corner_point(pos, 5)), c.hit) << c.x << "," << c.y;
  }
}

TEST_F(ImageEdit, ADraggedCornerNeverLeavesThePointOutside) {
  struct Case {
    int corner;
    float x, y;
    std::vector<int> window;  // x0, y0, x1, y1 afterwards
  } cases[] = {
      {CORNER_X1_Y1, 20.4f, 12.6f, {-5, -5, 10, 3}},
      {CORNER_X1_Y1, 4, 4, {-5, -5, 0, 0}},  // across the point: the window shrinks to it
      {CORNER_X0_Y0, 12, 13, {0, 0, 5, 5}},
      {CORNER_X0_Y1, 7, 16, {-3, -5, 5, 6}},
      {CORNER_X1_Y0, 12.5f, 2, {-5, -8, 3, 5}},  // offsets round half up
  };
  for (const Case &c : cases) {
    MP_path *p = point("p", {{5, 10, 10, 0}});
    const float pos[2] = {c.x, c.y};
    set_window_corner(p, pos, 5, c.corner);
    EXPECT_EQ(window_of(p), c.window) << "corner " << c.corner;
    MP_path_delete(track_head, p, 1);
  }
}

TEST_F(ImageEdit, KeysMovedOrNudgedIntoPlaceKeepTheirIntervalsValid) {
  MP_path *p = point("p", {{10, 10, 10, A}, {20, 20, 20, B}});
  const float to[2] = {33, 44};
  int inserted = -1;
  EXPECT_EQ(move_point_key(p, to, 15, &inserted), 1);
  EXPECT_EQ(inserted, 1);
  ASSERT_EQ(MP_num_points(p), 3);
  EXPECT_EQ(point_key_frame(p, 1), 15);
  EXPECT_EQ(MP_type_read(p, 1), MP_PBLEND);
  EXPECT_FLOAT_EQ(MP_value_read(p, 1, "x"), 33);
  EXPECT_FLOAT_EQ(MP_value_read(p, 1, "y"), 44);
  for (int i = 0; i < 3; i++) EXPECT_EQ(point_key_valid(p, i), 0) << i;
  EXPECT_TRUE(point_valid_at(p, 12));

  // An existing key only moves.
  EXPECT_EQ(move_point_key(p, to, 10, &inserted), 0);
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(MP_num_points(p), 3);
  EXPECT_FLOAT_EQ(MP_value_read(p, 0, "x"), 33);

  // A new first key takes over the next key's INVALID_BEFORE.
  MP_value_write(p, 0, "valid", float(B));
  EXPECT_EQ(move_point_key(p, to, 4, &inserted), 0);
  EXPECT_EQ(point_key_valid(p, 0), B);
  EXPECT_EQ(point_key_valid(p, 1), 0);

  // A nudge between keys inserts a key at the interpolated place, moved by the nudge.
  MP_path *q = point("q", {{10, 10, 10, A}, {20, 20, 20, B}});
  EXPECT_EQ(nudge_point_key(q, 15, 0.5f, -1, &inserted), 1);
  EXPECT_EQ(inserted, 1);
  EXPECT_NEAR(MP_value_read(q, 1, "x"), 15.5f, 1.0f);
  EXPECT_FLOAT_EQ(MP_value_read(q, 1, "error"), 0);
  EXPECT_EQ(point_key_valid(q, 0), 0);
  EXPECT_EQ(point_key_valid(q, 2), 0);
  const float x = MP_value_read(q, 1, "x");
  EXPECT_EQ(nudge_point_key(q, 15, 0.5f, 0, &inserted), 1);
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(MP_num_points(q), 3);
  EXPECT_FLOAT_EQ(MP_value_read(q, 1, "x"), x + 0.5f);
}

}  // namespace
