#include "brannow_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "brannow_core_test_util.h"
#include "brannow_state.h"

namespace {

using brannow_test::Tracker;

class Points : public Tracker {
 protected:
  // A point path with keys (frame, valid bits).
  MP_path *point(const std::vector<std::pair<float, float>> &keys) {
    MP_path *p = MP_path_create("p0", POINT_CONSTANTS, point_constant_names, POINT_TRACKS, point_track_names);
    MP_append_points(p, int(keys.size()));
    for (size_t i = 0; i < keys.size(); i++) {
      MP_value_write(p, int(i), "t", keys[i].first);
      MP_value_write(p, int(i), "valid", keys[i].second);
    }
    paths_.push_back(p);
    return p;
  }
  std::vector<int> valid_frames(const MP_path *p, int from, int to) {
    std::vector<int> v;
    for (int f = from; f <= to; f++)
      if (point_valid_at(p, f)) v.push_back(f);
    return v;
  }
  void TearDown() override {
    for (MP_path *p : paths_) MP_path_destroy(p);
    Tracker::TearDown();
  }
  std::vector<MP_path *> paths_;
};

TEST_F(Points, ValidityAroundKeys) {
  struct Case {
    std::vector<std::pair<float, float>> keys;
    int from, to;
    std::vector<int> valid;
  } cases[] = {
      {{{5, NEW_POINT_VALID}}, 3, 7, {5}},                         // a new point: its key only
      {{{5, 0}}, 3, 7, {3, 4, 5, 6, 7}},                           // valid everywhere
      {{{10, INVALID_AFTER}, {20, INVALID_BEFORE}}, 9, 21, {9, 10, 20, 21}},
      {{{10, 0}, {20, INVALID_AFTER}}, 9, 22, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {{{10, INVALID_BEFORE | REFERENCE_KEY}}, 9, 11, {10, 11}},
      {{}, 0, 3, {}},                                              // no keys: valid nowhere
      {{{10, NAN}, {12, -4}}, 9, 13, {9, 10, 11, 12, 13}},         // bad bits read as 0
      {{{9.6f, INVALID_AFTER}}, 9, 11, {9, 10}},                    // key frames round half up
  };
  for (auto &c : cases) {
    MP_path *p = point(c.keys);
    EXPECT_EQ(valid_frames(p, c.from, c.to), c.valid);
  }
}

TEST_F(Points, DisagreeingBitsAreReportedAndTheEarlierKeyDecides) {
  MP_path *p = point({{10, INVALID_AFTER}, {20, 0}});
  auto o = brannow_test::capture([&] { EXPECT_EQ(point_valid_at(p, 15), 0); });
  EXPECT_EQ(o.err, "Error, at frame 15, valid_L != valid_R\n");
}

// The walk over rising frames against the plain test, frame by frame, with what each prints:
// keys in order with gaps, repeats and every combination of bits, keys out of order, frames that
// step by more than one and walks that go back.
TEST_F(Points, AWalkOverRisingFramesAnswersAsThePlainTest) {
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(n));
  };
  int disagreements = 0;
  for (int scene = 0; scene < 400; scene++) {
    std::vector<std::pair<float, float>> keys;
    float t = float(next(20)) - 5;
    const int count = next(12);
    const bool shuffled = scene % 5 == 4;
    for (int k = 0; k < count; k++) {
      // Whole frames, repeats, and t that rounds to a frame (x.5 rounds up).
      t += float(next(6)) + (next(4) == 0 ? 0.5f : next(4) == 0 ? 0.3f : 0.0f);
      keys.push_back({shuffled ? float(next(60)) - 5 : t, float(next(16))});
    }
    MP_path *p = point(keys);
    const int step = 1 + next(3);
    std::vector<int> frames;
    for (int f = -8; f <= 70; f += step) frames.push_back(f);
    if (scene % 3 == 0) frames.insert(frames.begin() + int(frames.size() / 2), frames.front() + next(10));
    // Each answer followed by a mark, so that the lines each frame printed stay with it.
    std::vector<int> plain, walked;
    const auto a = brannow_test::capture([&] {
      for (int f : frames) {
        plain.push_back(point_valid_at(p, f));
        std::fprintf(stderr, "%d\n", f);
      }
    });
    const auto b = brannow_test::capture([&] {
      point_validity walk;
      point_validity_start(&walk, p);
      for (int f : frames) {
        walked.push_back(point_valid_next(&walk, f));
        std::fprintf(stderr, "%d\n", f);
      }
    });
    ASSERT_EQ(walked, plain) << "scene " << scene;
    ASSERT_EQ(b.err, a.err) << "scene " << scene;
    disagreements += brannow_test::count_of(a.err, "valid_L != valid_R");
  }
  EXPECT_GT(disagreements, 0) << "no scene had bits that disagree";
  // A point without keys, or without a "valid" track, as the plain test reads it.
  point_validity walk;
  point_validity_start(&walk, nullptr);
  EXPECT_EQ(point_valid_next(&walk, 3), 0);
  MP_path *bare = MP_path_create("bare", 0, nullptr, 1, point_track_names);
  paths_.push_back(bare);
  MP_append_points(bare, 2);
  MP_value_write(bare, 0, "t", 4);
  MP_value_write(bare, 1, "t", 9);
  point_validity_start(&walk, bare);
  for (int f = 0; f < 12; f++) EXPECT_EQ(point_valid_next(&walk, f), point_valid_at(bare, f)) << f;
}

TEST_F(Points, ToggleFlipsBothHalvesOfAnIntervalAndTakesASnapshot) {
  MP_path *p = point({{10, INVALID_AFTER}, {20, INVALID_BEFORE}});
  current_point = p;
  EXPECT_EQ(toggle_valid_at(p, 15), 1);
  EXPECT_EQ(point_key_valid(p, 0), 0);
  EXPECT_EQ(point_key_valid(p, 1), 0);
  ASSERT_NE(undo_path, nullptr);
  EXPECT_EQ(undo_kind, UNDO_CHANGED);
  EXPECT_EQ(valid_frames(p, 11, 19).size(), 9u);

  EXPECT_EQ(toggle_valid_at(p, 20), 0);  // a key frame never changes
  EXPECT_EQ(toggle_valid_at(p, 25), 1);  // after the last key: only its INVALID_AFTER
  EXPECT_EQ(point_key_valid(p, 1), INVALID_AFTER);
  EXPECT_EQ(toggle_valid_at(p, 2), 1);  // before the first key: only its INVALID_BEFORE
  EXPECT_EQ(point_key_valid(p, 0), INVALID_BEFORE);
  // A key's frame is its t rounded: at 9.6 the key is at frame 10, which never flips.
  MP_path *q = point({{9.6f, INVALID_AFTER}});
  current_point = q;
  EXPECT_EQ(toggle_valid_at(q, 10), 0);
  EXPECT_EQ(point_key_valid(q, 0), INVALID_AFTER);
  EXPECT_EQ(toggle_valid_at(q, 11), 1);
  EXPECT_EQ(point_key_valid(q, 0), 0);
  current_point = nullptr;
}

TEST_F(Points, SnapshotReplacesTheLastOneAndTellsTheFrontEnd) {
  static int offered;
  undo_available_hook = [](int a) { offered = a; };
  current_point = point({{1, 0}});
  save_undo(UNDO_CREATED);
  EXPECT_EQ(offered, 1);
  save_undo(UNDO_DELETED);
  EXPECT_EQ(undo_kind, UNDO_DELETED);
  EXPECT_STREQ(MP_path_name(undo_path), "p0");
  clear_undo();
  EXPECT_EQ(undo_path, nullptr);
  EXPECT_EQ(offered, 0);
  undo_available_hook = nullptr;
  current_point = nullptr;
}

}  // namespace
