#include "brannow_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "brannow_core_test_util.h"
#include "brannow_state.h"
#include "brannow_track_file.h"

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

// The rules written out key by key, each value read by its track's name: what point_valid_at
// and point_key_at must answer, lines included.
int reference_valid_at(const MP_path *p, int frame) {
  const int n = p ? MP_num_points(p) : 0;
  if (n == 0) return 0;
  auto key_frame = [&](int i) { return int(std::floor(double(MP_value_read(p, i, "t")) + 0.5)); };
  auto bits = [&](int i) {
    const float v = MP_value_read(p, i, "valid");
    return std::isfinite(v) && v >= 0 && v <= 15 ? int(std::floor(v + 0.5f)) : 0;
  };
  int i = 0;
  for (; i < n && key_frame(i) <= frame; i++)
    if (key_frame(i) == frame) return 1;
  if (i == 0) return !(bits(0) & INVALID_BEFORE);
  const bool after = bits(i - 1) & INVALID_AFTER;
  if (i < n && after != bool(bits(i) & INVALID_BEFORE))
    std::fprintf(stderr, "Error, at frame %d, valid_L != valid_R\n", frame);
  return !after;
}

int reference_key_at(const MP_path *p, int frame) {
  for (int i = 0; p && i < MP_num_points(p); i++)
    if (int(std::floor(double(MP_value_read(p, i, "t")) + 0.5)) == frame) return i;
  return -1;
}

// Each way of asking against the reference, frame by frame, with what each prints: the plain
// test, and a walk over rising frames and over windows around them that go back and forth as
// fading asks them. Keys in order with gaps, repeats and every combination of bits, keys out of
// order, frames that step by more than one.
TEST_F(Points, EveryWayOfAskingAnswersAsTheRulesSay) {
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(n));
  };
  int disagreements = 0, keys_found = 0;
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
    if (scene % 2 == 0) {
      for (int f = -8; f <= 70; f += step) frames.push_back(f);
      if (scene % 3 == 0) frames.insert(frames.begin() + int(frames.size() / 2), frames.front() + next(10));
    } else {
      // A window of 0 to 5 frames each side of each frame: the frame, down, then up.
      const int F = next(6);
      for (int f = -8; f <= 70; f += step) {
        frames.push_back(f);
        for (int g = f - 1; g >= f - F; g--) frames.push_back(g);
        for (int g = f + 1; g <= f + F; g++) frames.push_back(g);
      }
    }
    // Each answer followed by a mark, so that the lines each frame printed stay with it.
    auto answers = [&](const std::function<int(int)> &ask, std::vector<int> *out) {
      return brannow_test::capture([&] {
        for (int f : frames) {
          out->push_back(ask(f));
          std::fprintf(stderr, "%d\n", f);
        }
      });
    };
    std::vector<int> expected, plain, walked, key_at, expected_key_at;
    const auto r = answers([&](int f) { return reference_valid_at(p, f); }, &expected);
    const auto a = answers([&](int f) { return point_valid_at(p, f); }, &plain);
    point_validity walk;
    point_validity_start(&walk, p);
    const auto b = answers([&](int f) { return point_valid_next(&walk, f); }, &walked);
    answers([&](int f) { return point_key_at(p, f); }, &key_at);
    answers([&](int f) { return reference_key_at(p, f); }, &expected_key_at);
    ASSERT_EQ(plain, expected) << "scene " << scene;
    ASSERT_EQ(a.err, r.err) << "scene " << scene;
    ASSERT_EQ(walked, expected) << "scene " << scene;
    ASSERT_EQ(b.err, r.err) << "scene " << scene;
    ASSERT_EQ(key_at, expected_key_at) << "scene " << scene;
    disagreements += brannow_test::count_of(r.err, "valid_L != valid_R");
    for (int k : key_at) keys_found += k >= 0;
  }
  EXPECT_GT(disagreements, 0) << "no scene had bits that disagree";
  EXPECT_GT(keys_found, 0) << "no frame had a key";
  // A point without keys, or without a "valid" track, as the rules read it.
  point_validity walk;
  point_validity_start(&walk, nullptr);
  EXPECT_EQ(point_valid_next(&walk, 3), 0);
  EXPECT_EQ(point_valid_at(nullptr, 3), 0);
  EXPECT_EQ(point_key_at(nullptr, 3), -1);
  MP_path *bare = MP_path_create("bare", 0, nullptr, 1, point_track_names);
  paths_.push_back(bare);
  MP_append_points(bare, 2);
  MP_value_write(bare, 0, "t", 4);
  MP_value_write(bare, 1, "t", 9);
  point_validity_start(&walk, bare);
  for (int f = 0; f < 12; f++) {
    EXPECT_EQ(point_valid_next(&walk, f), reference_valid_at(bare, f)) << f;
    EXPECT_EQ(point_valid_at(bare, f), reference_valid_at(bare, f)) << f;
  }
}

// Walks kept from one call to the next go on where they were while the points stay as they
// were, and start again after any change that could move a key: a key added or removed, keys
// rewritten in place (as an undo does, and every edit raises the change count), other track
// data. Each change below leaves a walk that went on where it was with a wrong answer or line.
TEST_F(Points, KeptWalksStartAgainWhenThePointsMayHaveChanged) {
  MP_head *mine = track_head = MP_create();
  MP_path *p = point({{10, INVALID_BEFORE}, {20, 0}, {30, 0}, {40, INVALID_BEFORE}});
  point_walks walks;
  auto agree = [&](const std::string &after, int f) {
    int got = -1, expected = -1;
    const auto a = brannow_test::capture([&] { got = point_valid_next(walks.walk_of(p), f); });
    const auto r = brannow_test::capture([&] { expected = reference_valid_at(p, f); });
    EXPECT_EQ(got, expected) << after << ", frame " << f;
    EXPECT_EQ(a.err, r.err) << after << ", frame " << f;
  };
  agree("a fresh walk", 35);
  const point_validity *kept = walks.walk_of(p);
  EXPECT_EQ(kept->next, 3) << "the walk was not kept";

  // Between 33 and 40 the bits disagree; a walk that still counted four keys would not see it.
  const int k = MP_insert_key(p, 33);
  MP_value_write(p, k, "valid", 0);
  agree("a key added", 36);

  // Frames moved in place, as many keys as before: only the change count tells.
  for (int i = 0; i < MP_num_points(p); i++) MP_value_write(p, i, "t", float(100 + 10 * i));
  dirty_count++;
  agree("keys rewritten", 50);
  agree("keys rewritten", 145);

  // Other track data, the point's keys moved again without an edit of this data.
  for (int i = 0; i < MP_num_points(p); i++) MP_value_write(p, i, "t", float(200 + 10 * i));
  track_head = MP_create();
  agree("other track data", 150);
  MP_destroy(track_head);
  track_head = mine;

  // The caller's own edits, once noted, leave the walks as they are.
  agree("the first track data again", 205);
  kept = walks.walk_of(p);
  dirty_count++;
  walks.note_change_count();
  EXPECT_EQ(walks.walk_of(p), kept);
  EXPECT_EQ(kept->last_frame, 205);
  EXPECT_EQ(kept->next, 1);

  // Keys moved, then written: the write sets the change count back to the one noted, as many
  // keys as before. Between 330 and 340 the bits disagree; a walk that went on past the last
  // key would not see it.
  dirty_count = 0;
  walks.note_change_count();
  agree("every key passed", 245);
  for (int i = 0; i < MP_num_points(p); i++) MP_value_write(p, i, "t", float(300 + 10 * i));
  dirty_count++;
  set_text(&track_file_name, "walks.mp");
  brannow_test::capture([] { EXPECT_EQ(write_track_data(0), 0); });
  ASSERT_EQ(dirty_count, 0);
  agree("keys moved and written", 335);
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
