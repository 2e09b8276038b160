// Transform generation over generated tracks, and the generate panel's fields in the track data.
#include "brannow_generate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brannow_core_test_util.h"
#include "brannow_points.h"
#include "brannow_state.h"
#include "brannow_track_file.h"

namespace {

using brannow_test::capture;

// Settings used by most tests here: steady state with a smoothing window of 10, only the two
// translation boxes on, and default_disabled set, which makes a start delete the motion keys
// inside its range (see DefaultDisabledClearsTheRangeFirst).
transform_settings translations() {
  transform_settings s{};
  s.steady_state = 1;
  s.smoothing_window = 10;
  s.translate_x_active = s.translate_y_active = 1;
  s.default_disabled = 1;
  return s;
}

// The shake of frame f that the generated points carry.
float shake_x(int f) { return f == 1 ? 0 : float(std::sin(f * 1.3) * 4); }
// Frame 1 carries no shake on either axis. shake_x forces it to 0, and in shake_y the constant
// term cancels the cosine at f = 1. So frame 1 points sit exactly at their base, and a generated
// key at frame f is expected to hold the negated shake of f.
float shake_y(int f) { return f == 1 ? 0 : float(std::cos(f * 0.7) * 3 - 3 * std::cos(0.7)); }

class Generate : public brannow_test::Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    // The range 1..20 is what load_generate_values later reports as track_min and track_max.
    range({"-a", "1", "-z", "20"});
    // The track file must load before the motion path constants below can be written.
    ASSERT_EQ(load_track_file("t.mp", 0), TRACK_OK);
    MP_constant_write(motion_path, "center_x", 80);
    MP_constant_write(motion_path, "center_y", 60);
  }

  // Points keyed at every frame of first..last, at base moved by the frame's shake.
  MP_path *point(const char *name, float bx, float by, int first = 1, int last = 20) {
    const float p0[2] = {bx, by};
    // The path starts at first with the unshaken base, and the loop then keys every frame of
    // first..last.
    MP_path *p = create_point_path(name, first, p0);
    for (int f = first; f <= last; f++) {
      // MP_insert_key returns the row of the key at f, so the writes below go to that frame's key.
      const int row = MP_insert_key(p, f);
      MP_value_write(p, row, "x", bx + shake_x(f));
      MP_value_write(p, row, "y", by + shake_y(f));
      // Only the first key gets INVALID_BEFORE and only the last gets INVALID_AFTER, so the point
      // counts only within first..last. For example, point("a", 20, 30, 5, 8) is invalid at frames
      // 3, 4 and 9.
      MP_value_write(p, row, "valid", float((f == first ? INVALID_BEFORE : 0) | (f == last ? INVALID_AFTER : 0)));
    }
    return p;
  }

  std::vector<int> key_frames() {
    std::vector<int> v;
    // The frames of the motion path's keys, in row order.
    for (int i = 0; i < MP_num_points(motion_path); i++) v.push_back(point_key_frame(motion_path, i));
    return v;
  }

  void add_motion_key(int frame) {
    // A key with unit scales and translate_x 100, used to see which keys a start deletes or keeps.
    const int row = MP_insert_key(motion_path, frame);
    for (const char *t : {"scale", "scale_x", "scale_y"}) MP_value_write(motion_path, row, t, 1);
    MP_value_write(motion_path, row, "translate_x", 100);
  }

  // Runs every step; the number of steps taken.
  int run_all(const transform_settings &s) {
    // The count includes the call that returns 0, which is the one that handles the last frame. So
    // a run over 1..20 counts 20 steps, and the cap of 1000 only ends a run that never reports 0.
    int steps = 0;
    capture([&] {
      while (steps < 1000) {
        steps++;
        if (transform_generation_step(&s) == 0) break;
      }
    });
    return steps;
  }
};

TEST_F(Generate, KeysTheMotionPathOverTheRange) {
  point("a", 20, 30);
  point("b", 140, 50);
  point("c", 90, 100);
  const transform_settings s = translations();
  // Three points share the same shake, so a pure translation fits every frame exactly.
  ASSERT_EQ(start_transform_generation(&s, 1, 20, 1, nullptr), 0);
  EXPECT_EQ(run_all(s), 20);
  EXPECT_FALSE(transform_generation()->running);
  ASSERT_EQ(MP_num_points(motion_path), 20);
  for (int i = 0; i < 20; i++) {
    const int f = i + 1;
    SCOPED_TRACE(f);
    EXPECT_EQ(MP_value_read(motion_path, i, "t"), float(f));
    // The points move by the shake, so the translation that brings them back to frame 1 is its
    // negation.
    EXPECT_NEAR(MP_value_read(motion_path, i, "translate_x"), -shake_x(f), 1e-4);
    EXPECT_NEAR(MP_value_read(motion_path, i, "translate_y"), -shake_y(f), 1e-4);
    EXPECT_EQ(MP_value_read(motion_path, i, "rotate"), 0);
    EXPECT_EQ(MP_value_read(motion_path, i, "scale"), 1);
    EXPECT_EQ(MP_value_read(motion_path, i, "scale_y"), 1);
    // With an exact fit the APE track stays near 0.
    EXPECT_LT(MP_value_read(motion_path, i, "APE"), 1e-4);
    EXPECT_EQ(MP_type_read(motion_path, i), MP_PBLEND);
  }
  // The whole run counts as a single change, not one per key.
  EXPECT_EQ(dirty_count, 1);
  const transform_generation_run *run = transform_generation();
  // After the run, the run record still holds the last frame it keyed and that frame's
  // translation.
  EXPECT_EQ(run->frame, 20);
  EXPECT_NEAR(run->translate_x, -shake_x(20), 1e-4);

  // A second run over part of the range with a step replaces those keys only.
  ASSERT_EQ(start_transform_generation(&s, 4, 9, 2, nullptr), 0);
  EXPECT_EQ(run_all(s), 3);  // 4, 6, 8
  // With default_disabled the start clears frames 4..9 (deleting keys 5, 7 and 9), then keys 4, 6
  // and 8. Keys outside 4..9 stay.
  EXPECT_EQ(key_frames(), (std::vector<int>{1, 2, 3, 4, 6, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
  EXPECT_EQ(dirty_count, 2);
}

TEST_F(Generate, DefaultDisabledClearsTheRangeFirst) {
  point("a", 20, 30);
  for (int f : {5, 10, 15, 20}) add_motion_key(f);
  transform_settings s = translations();
  // Keys 10 and 15 lie in 8..16 and are deleted at the start; keys 5 and 20 lie outside it.
  ASSERT_EQ(start_transform_generation(&s, 8, 16, 1, nullptr), 0);
  EXPECT_EQ(key_frames(), (std::vector<int>{5, 20}));
  end_transform_generation();
  EXPECT_EQ(dirty_count, 1) << "deleting keys is a change";

  // With default_disabled off, the start deletes nothing, so the new key at 10 survives and
  // dirty_count stays 1.
  s.default_disabled = 0;
  add_motion_key(10);
  ASSERT_EQ(start_transform_generation(&s, 8, 16, 1, nullptr), 0);
  EXPECT_EQ(key_frames(), (std::vector<int>{5, 10, 20}));
  end_transform_generation();
  EXPECT_EQ(dirty_count, 1) << "nothing changed";
}

TEST_F(Generate, RangeEdges) {
  point("a", 20, 30);
  const transform_settings s = translations();
  // Min above max: one frame, then the run stops.
  ASSERT_EQ(start_transform_generation(&s, 12, 3, 1, nullptr), 0);
  EXPECT_EQ(run_all(s), 1);
  // Only frame 12 is keyed; the earlier key list was empty, because this fixture adds no motion
  // keys.
  EXPECT_EQ(key_frames(), (std::vector<int>{12}));

  // Steps of 0 and -2 are both rejected: start returns -1, prints the error, sets the message, and
  // no run starts.
  for (int step : {0, -2}) {
    const char *message = nullptr;
    auto o = capture([&] { EXPECT_EQ(start_transform_generation(&s, 1, 5, step, &message), -1); });
    EXPECT_EQ(o.err, "ERROR: frame step " + std::to_string(step) + " is below 1\n");
    EXPECT_STREQ(message, "frame step below 1");
    EXPECT_FALSE(transform_generation()->running);
  }

  // Abort after the second frame: the keys made so far stay and the run is over.
  ASSERT_EQ(start_transform_generation(&s, 1, 10, 1, nullptr), 0);
  capture([&] {
    EXPECT_EQ(transform_generation_step(&s), 1);
    EXPECT_EQ(transform_generation_step(&s), 1);
  });
  end_transform_generation();
  // Once the run is ended, a further step does nothing and returns 0.
  EXPECT_EQ(transform_generation_step(&s), 0);
  // Frames 1 and 2 were keyed before the abort; the key at 12 from the first run lies outside
  // 1..10 and stays.
  EXPECT_EQ(key_frames(), (std::vector<int>{1, 2, 12}));

  MP_path *keep = motion_path;
  // Without a motion path, start fails and sets the message pointer to null.
  motion_path = nullptr;
  const char *message = "unchanged";
  EXPECT_EQ(start_transform_generation(&s, 1, 5, 1, &message), -1);
  EXPECT_EQ(message, nullptr);
  // The path is put back so the fixture's later steps find it.
  motion_path = keep;
}

TEST_F(Generate, FramesWithoutPointsOrWithBrokenTracks) {
  point("a", 20, 30, 5, 8);
  MP_path *bad = point("bad", 70, 30, 5, 8);
  const transform_settings s = translations();
  ASSERT_EQ(start_transform_generation(&s, 3, 7, 1, nullptr), 0);
  // The NaN is written after the start, so it is in place when the steps for frames 6 and 7 read
  // it.
  MP_value_write(bad, point_key_at(bad, 6), "x", NAN);
  auto o = capture([&] {
    while (transform_generation_step(&s)) {
    }
  });
  // Frames without points are keyed with the identity; the points left out while none was
  // valid come back; a fit that is not finite is not keyed.
  EXPECT_NE(o.out.find("Found a to be at "), std::string::npos) << o.out;
  // (The damaged key spoils frame 7 too: its value shapes the curve there.)
  EXPECT_EQ(key_frames(), (std::vector<int>{3, 4, 5}));
  // Row 0 is frame 3, which has no points: it is keyed with APE 99999 and unit scale.
  EXPECT_EQ(MP_value_read(motion_path, 0, "APE"), 99999.0f);
  EXPECT_EQ(MP_value_read(motion_path, 0, "scale"), 1);
  for (int i = 0; i < MP_num_points(motion_path); i++)
    for (const char *t : {"translate_x", "translate_y", "rotate", "scale", "APE"})
      EXPECT_TRUE(std::isfinite(MP_value_read(motion_path, i, t)));
  // The x value is restored so the single-frame run below starts from undamaged data.
  MP_value_write(bad, point_key_at(bad, 6), "x", 70);

  ASSERT_EQ(start_transform_generation(&s, 6, 6, 1, nullptr), 0);
  // Damaging the key after start makes the step for frame 6 compute a non-finite fit, which is
  // reported on stderr and not keyed.
  MP_value_write(bad, point_key_at(bad, 6), "x", NAN);
  o = capture([&] { transform_generation_step(&s); });
  EXPECT_NE(o.err.find("ERROR: transform of frame 6 is not finite, not keyed\n"), std::string::npos) << o.err;
}

TEST_F(Generate, PanelFieldsLiveInTheTrackData) {
  generate_panel_values v;
  // Defaults come from the fixture: range 1..20 and only the first translate box on.
  ASSERT_EQ(load_generate_values(&v), 0);
  EXPECT_EQ(v.track_min, 1);
  EXPECT_EQ(v.track_max, 20);
  EXPECT_EQ(v.steady_step, 1);
  EXPECT_EQ(v.steady_state, 1);
  EXPECT_EQ(v.smooth_window, 10);
  EXPECT_EQ(v.active[0], 1);
  EXPECT_EQ(v.active[2], 0);
  EXPECT_EQ(v.global_scale, 1);
  EXPECT_FALSE(v.has_keys);

  const int row = MP_insert_key(motion_path, 3);
  MP_value_write(motion_path, row, "translate_x", 2.6f);
  MP_value_write(motion_path, row, "rotate", -1.5f);
  MP_value_write(motion_path, row, "scale", 1.2f);
  // The arguments are track min, max and step, then steady min, max and step, in the order they
  // are read back below.
  store_generate_ranges(2, 9, 1, 3, 8, 2);
  store_reference_frame(4);
  store_steady_state(0);
  store_smoothing_window(6);
  store_wrap(1);
  store_anamorphic(1);
  EXPECT_EQ(anamorphic, 1);
  EXPECT_EQ(dirty_count, 0) << "only the global scale counts as a change";
  store_global_scale(1.1f);
  EXPECT_EQ(dirty_count, 1);
  ASSERT_EQ(load_generate_values(&v), 0);
  EXPECT_EQ(std::vector<int>({v.track_min, v.track_max, v.track_step, v.steady_min, v.steady_max, v.steady_step}),
            std::vector<int>({2, 9, 1, 3, 8, 2}));
  EXPECT_EQ(std::vector<int>({v.ref_frame, v.steady_state, v.smooth_window, v.wrap, v.anamorphic}),
            std::vector<int>({4, 0, 6, 1, 1}));
  EXPECT_FLOAT_EQ(float(v.global_scale), 1.1f);
  // The first motion key is reported as whole numbers, with halves rounded up, so the rotate of
  // -1.5 becomes -1 and the scale of 1.2 becomes 1.
  ASSERT_TRUE(v.has_keys);
  EXPECT_EQ(v.key0[0], 3);
  EXPECT_EQ(v.key0[2], -1);  // whole numbers, halves up
  EXPECT_EQ(v.key0[3], 1);
}

TEST_F(Generate, ScaleBoxesExcludeEachOther) {
  struct Case {
    std::vector<int> before;
    int which, on;
    std::vector<int> after;
  } cases[] = {
      {{1, 1, 0, 0, 1, 1}, 3, 1, {1, 1, 0, 1, 0, 0}},
      {{1, 1, 0, 1, 0, 0}, 5, 1, {1, 1, 0, 0, 0, 1}},
      {{1, 1, 0, 1, 0, 0}, 4, 1, {1, 1, 0, 0, 1, 0}},
      {{1, 1, 1, 0, 1, 1}, 3, 0, {1, 1, 1, 0, 1, 1}},
      {{1, 1, 0, 1, 0, 0}, 2, 1, {1, 1, 1, 1, 0, 0}},
  };
  const char *names[6] = {"translate_x_active", "translate_y_active", "rotate_active",
                          "scale_active",       "scale_x_active",     "scale_y_active"};
  // The boxes are tx, ty, rotate, scale, scale_x, scale_y. Turning scale on clears scale_x and
  // scale_y; turning either of those on clears scale. Turning a box off, or turning rotate on,
  // leaves the scale boxes as they were.
  for (const Case &c : cases) {
    int boxes[6];
    std::copy(c.before.begin(), c.before.end(), boxes);
    set_active_box(boxes, c.which, c.on);
    EXPECT_EQ(std::vector<int>(boxes, boxes + 6), c.after);
    // set_active_box also writes each box to the motion path constant of the same name.
    for (int i = 0; i < 6; i++) EXPECT_EQ(MP_constant_read_int(motion_path, names[i]), c.after[size_t(i)]);
  }
}

TEST_F(Generate, WarningNamesThePointsInvalidAtTheReference) {
  point("a", 1, 1, 1, 20);
  EXPECT_EQ(invalid_point_warning(1, 12), "");
  point("b", 1, 1, 13, 20);
  point("c", 1, 1, 1, 20);
  point("d", 1, 1, 1, 11);
  // b starts at 13 and d ends at 11, so both are invalid at frame 12, while a and c span it.
  EXPECT_EQ(invalid_point_warning(1, 12), "WARNING: frame 12 is invalid for b, d");
  EXPECT_EQ(invalid_point_warning(0, 12), "") << "Smooth state has no reference frame";

  // The 40 points exist only at frames 1..2, so all of them are invalid at 12. The text is cut to
  // at most 1023 characters and ends in "..." with the first names kept.
  for (int i = 0; i < 40; i++) point(("point_with_a_rather_long_name_" + std::to_string(i)).c_str(), 1, 1, 1, 2);
  const std::string text = invalid_point_warning(1, 12);
  EXPECT_LE(text.size(), 1023u);
  EXPECT_EQ(text.compare(0, 39, "WARNING: frame 12 is invalid for b, d, "), 0) << text;
  EXPECT_EQ(text.substr(text.size() - 3), "...");
}

}  // namespace
