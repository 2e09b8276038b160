// Correlation runs driven step by step as the idle callback would: the frames visited, frames
// passed over, stops at rejected and unreadable frames, Abort, the minimum viewport reads, the
// image handed over in relative runs, and the runs and single frames over all points.
#include <cstdio>
#include <filesystem>

#include "brannow_correlate_test_util.h"
#include "brannow_correlation_run.h"
#include "brannow_frames.h"
#include "brannow_points.h"

namespace {

using namespace brannow_test;

// Frame f holds the texture moved by (f, f/2). A point's true position at frame f is therefore its
// frame-0 position plus these values times f.
constexpr double kVx = 1.0, kVy = 0.5;  // the scene's motion per frame

class Runs : public FrameTracker {
 protected:
  void SetUp() override {
    FrameTracker::SetUp();
    // Writes frames 0..25 of an 80 × 80 image, spanning 0..79 on each axis.
    for (int f = 0; f <= 25; f++) write_frame(textured(0, 0, 79, 79, kVx * f, kVy * f).get(), f);
    const int whole[4] = {0, 0, 79, 79};
    std::memcpy(full_viewport, whole, sizeof whole);
    // A search of ±4 pixels covers the motion of 1 and 0.5 pixels per frame with room to spare.
    s.search_area_x = s.search_area_y = 4;
  }
  // A point at (30 + vx t, 30 + vy t) with keys at the frames given.
  MP_path *point(const char *name, const std::vector<int> &frames, std::vector<int> valid = {}) {
    std::vector<double> xs, ys;
    // The keys sit on the true path, and each key gets valid 0 when no flags are given.
    for (int f : frames) xs.push_back(30 + kVx * f), ys.push_back(30 + kVy * f);
    if (valid.empty()) valid.assign(frames.size(), 0);
    return add_point(name, frames, xs, ys, valid);
  }
  // Steps until the run stops or ends; the reports in order.
  std::vector<correlation_step_report> drive(Output *out = nullptr) {
    std::vector<correlation_step_report> reports;
    Output o = capture([&] {
      correlation_step_report r;
      // The guard gives up after 100 steps. The report from the last step, where correlate_step
      // returns 0, is kept as well.
      for (int guard = 0; guard < 100; guard++) {
        int more = correlate_step(&s, &r);
        reports.push_back(r);
        if (!more) break;
      }
    });
    if (out) *out = o;
    return reports;
  }
  static std::vector<int> visited(const std::vector<correlation_step_report> &reports) {
    std::vector<int> v;
    for (const auto &r : reports)
      if (r.visited) v.push_back(r.frame);
    return v;
  }
  // When from_current is set, the run begins at frame; otherwise the runs below begin at the first
  // key going forward and the last key going backward.
  int start(int forward, int from_current = 0, int frame = 0) {
    int result = 0;
    capture([&] { result = start_correlation_run(forward, from_current, frame, &s); });
    return result;
  }
  correlation_settings s = default_settings();
};

TEST_F(Runs, AForwardRunVisitsEveryFrameOfTheKeyRange) {
  current_point = point("p", {10, 20});
  s.minimum_viewport = 0;
  ASSERT_EQ(start(1), RUN_STARTED);
  auto reports = drive();
  // The run gives each frame 10..20 its own key, 11 in all, each within a quarter pixel of the
  // truth.
  EXPECT_EQ(visited(reports), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
  EXPECT_TRUE(reports.back().ended);
  for (const auto &r : reports) EXPECT_TRUE(r.accepted);
  EXPECT_EQ(MP_num_points(current_point), 11);
  for (int i = 0; i < MP_num_points(current_point); i++) {
    const double t = MP_value_read(current_point, i, "t");
    EXPECT_NEAR(MP_value_read(current_point, i, "x"), 30 + kVx * t, 0.25) << t;
    EXPECT_NEAR(MP_value_read(current_point, i, "y"), 30 + kVy * t, 0.25) << t;
  }
  EXPECT_FALSE(correlation_run_state()->running);
  // At the end the reference image is released, but the last frame stays on show.
  EXPECT_EQ(reference_image, nullptr);
  EXPECT_NE(current_image, nullptr);
}

TEST_F(Runs, StepsFollowTheFrameStep) {
  // With a step of 3, the forward run stops at 19 because 22 would pass key 20. The backward run
  // from 20 likewise ends at 11.
  range({"-s", "3"});
  current_point = point("p", {10, 20});
  s.minimum_viewport = 0;
  ASSERT_EQ(start(1), RUN_STARTED);
  EXPECT_EQ(visited(drive()), (std::vector<int>{10, 13, 16, 19}));
  // Backward from the last key.
  ASSERT_EQ(start(0), RUN_STARTED);
  EXPECT_EQ(visited(drive()), (std::vector<int>{20, 17, 14, 11}));
}

TEST_F(Runs, FramesWhereThePointIsInvalidArePassedOver) {
  // INVALID_AFTER at 15 and INVALID_BEFORE at 18 mark the frames between them as invalid.
  current_point = point("p", {10, 15, 18}, {0, INVALID_AFTER, INVALID_BEFORE});
  s.minimum_viewport = 0;
  ASSERT_EQ(start(1), RUN_STARTED);
  auto reports = drive();
  EXPECT_EQ(visited(reports), (std::vector<int>{10, 11, 12, 13, 14, 15, 18}));
  EXPECT_EQ(reports.size(), 9u);  // 16 and 17 are steps without a read
  // No key is written at 16 or 17.
  EXPECT_EQ(key_frames(current_point), (std::vector<int>{10, 11, 12, 13, 14, 15, 18}));
}

TEST_F(Runs, ARejectedFrameStopsTheRunUntilAbort) {
  // Frame 14 becomes noise, whose error exceeds the point's MAD of 20.
  write_frame(noise(0, 0, 79, 79, 9).get(), 14);
  current_point = point("p", {10, 20});
  s.minimum_viewport = 0;
  ASSERT_EQ(start(1), RUN_STARTED);
  Output o;
  auto reports = drive(&o);
  EXPECT_EQ(visited(reports), (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_TRUE(reports.back().stopped);
  EXPECT_FALSE(reports.back().ended);
  // One line says where and why: the key's error against the point's maximum.
  const int row = MP_get_key_index(current_point, 14);
  ASSERT_GE(row, 0);
  char line[200];
  std::snprintf(line, sizeof line, "correlation of p stopped at frame 14: average difference %.2f above the maximum 20.00\n",
                MP_value_read(current_point, row, "error"));
  EXPECT_EQ(o.err, line);
  EXPECT_TRUE(correlation_run_state()->stopped);
  EXPECT_FALSE(correlation_run_state()->running);
  EXPECT_EQ(reference_image, nullptr);
  // A later idle call does nothing; Abort ends the run.
  correlation_step_report r;
  // While the run is stopped, steps do nothing and return 0 until end_correlation_run clears the
  // stop.
  EXPECT_EQ(correlate_step(&s, &r), 0);
  EXPECT_FALSE(r.visited);
  capture([&] { end_correlation_run(14, &s); });
  EXPECT_FALSE(correlation_run_state()->stopped);
}

TEST_F(Runs, AnUnreadableFrameStopsTheRunAndKeepsTheImage) {
  current_point = point("p", {10, 20});
  // A missing frame, and one whose data ends early: rows missing count as unreadable.
  struct Case {
    bool cut;
    const char *out, *err;
  } cases[] = {
      {false, "cannot open f.13 (tried ", ""},
      {true, "reading f.13.rgb\n", "ERROR: cannot read f.13.rgb: the file is damaged\n"},
  };
  for (const Case &c : cases) {
    for (int relative : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "cut " << c.cut << ", relative " << relative);
      // Frame 13 is written again on each pass, because the pass before removed or cut it.
      write_frame(textured(0, 0, 79, 79, kVx * 13, kVy * 13).get(), 13);
      if (c.cut)
        std::filesystem::resize_file("f.13.rgb", std::filesystem::file_size("f.13.rgb") * 6 / 10);
      else
        std::remove("f.13.rgb");
      s.correlate_relative = relative;
      s.minimum_viewport = 0;
      ASSERT_EQ(start(1), RUN_STARTED);
      Output o;
      auto reports = drive(&o);
      EXPECT_EQ(visited(reports), (std::vector<int>{10, 11, 12, 13}));
      EXPECT_TRUE(reports.back().stopped);
      // c.out is the start of the missing-file message, or the read line of the cut file. Each
      // appears exactly once, so the frame is not retried.
      EXPECT_EQ(count_of(o.out, c.out), 1) << o.out;
      if (*c.err) {
        EXPECT_EQ(count_of(o.err, c.err), 1) << o.err;
      }
      EXPECT_EQ(count_of(o.err, "correlation of"), 0);  // not a rejection
      ASSERT_NE(current_image, nullptr);  // frame 12 is still shown
      EXPECT_EQ(reference_image, nullptr);
      // Each pass ends its stopped run so that the next pass can start.
      capture([&] { end_correlation_run(13, &s); });
    }
  }
}

TEST_F(Runs, AbortEndsTheRunBetweenFrames) {
  current_point = point("p", {10, 20});
  s.minimum_viewport = 0;
  // A relative run hands the current frame over as the next reference.
  s.correlate_relative = 1;
  ASSERT_EQ(start(1), RUN_STARTED);
  correlation_step_report r;
  capture([&] {
    // These two steps visit frames 10 and 11.
    correlate_step(&s, &r);
    correlate_step(&s, &r);
  });
  EXPECT_NE(reference_image, nullptr);  // frame 11, handed over
  correlate_abort = 1;
  // The abort takes effect at the next step: no frame is visited, the run ends, and the
  // handed-over reference is released.
  Output o = capture([&] { EXPECT_EQ(correlate_step(&s, &r), 0); });
  EXPECT_TRUE(r.ended);
  EXPECT_FALSE(r.visited);
  EXPECT_EQ(reference_image, nullptr);
  // The frame on show had been handed over: it is read again.
  EXPECT_EQ(o.out, "reading f.11.rgb\n");
  EXPECT_NE(current_image, nullptr);
  // Only the keys written before the abort stay: 10 and 11, plus the existing key at 20.
  EXPECT_EQ(key_frames(current_point), (std::vector<int>{10, 11, 20}));
}

TEST_F(Runs, MinimumViewportReadsTheSearchAreaOnly) {
  current_point = point("p", {10, 12});
  s.minimum_viewport = 1;
  ASSERT_EQ(start(1), RUN_STARTED);
  Output o;
  drive(&o);
  // Window -5..5, search 4, margin 4 around (30 + t, 30 + t / 2) truncated.
  EXPECT_EQ(count_of(o.out, "reading f.11.rgb,  28  22   54  48\n"), 1) << o.out;
  EXPECT_EQ(count_of(o.out, "reading f.12.rgb,  29  23   55  49\n"), 1);
  // The reference (key 0, frame 10) is read whole, and the current frame again at the end.
  EXPECT_EQ(count_of(o.out, "reading f.10.rgb\n"), 1);
  EXPECT_EQ(count_of(o.out, "reading f.12.rgb\n"), 1);
  // The image left on show is the whole frame, 80 pixels wide, and the viewport is cleared.
  EXPECT_EQ(current_image->window_right - current_image->window_left, 79);
  EXPECT_EQ(frame_info->viewport_set, 0);
}

TEST_F(Runs, ARelativeRunReadsEachFrameOnce) {
  current_point = point("p", {10, 15});
  s.minimum_viewport = 0;
  s.correlate_relative = 1;
  ASSERT_EQ(start(1), RUN_STARTED);
  Output o;
  auto reports = drive(&o);
  EXPECT_EQ(visited(reports).size(), 6u);
  // In relative mode each frame read serves as current and then as reference, so no frame is read
  // twice.
  for (int f = 10; f <= 15; f++) EXPECT_EQ(count_of(o.out, "reading f." + std::to_string(f) + ".rgb\n"), 1) << f;
  // Key 4 is frame 14.
  EXPECT_NEAR(MP_value_read(current_point, 4, "x"), 30 + kVx * 14, 0.25);
}

TEST_F(Runs, RunsThatCannotStart) {
  // There is no current point yet.
  EXPECT_EQ(start(1), RUN_NO_POINT);
  current_point = point("p", {10, 20});
  // The key range is 10..20, so going forward from 21 or backward from 9 starts outside it.
  EXPECT_EQ(start(1, 1, 21), RUN_PAST_END);
  EXPECT_EQ(start(0, 1, 9), RUN_PAST_END);
  EXPECT_FALSE(correlation_run_state()->running);
  // A window outside the frame where the run would begin: nothing to read or compare there.
  MP_path *p = current_point;
  // q sits at x = -100, so its window of -105..-95 lies off the 0..79 frame.
  current_point = add_point("q", {10, 20}, {-100, -100}, {30, 30}, {0, 0});
  EXPECT_EQ(start(1), RUN_OUTSIDE);
  EXPECT_EQ(start(0), RUN_OUTSIDE);
  const char *names[] = {"p", "q"};
  int result = 0;
  // The point that cannot start is named, and no run is left running.
  Output o = capture([&] { result = for_all_points(CORRELATE_RUN, 1, 0, 10, names, 2, &s); });
  EXPECT_EQ(result, RUN_OUTSIDE);
  EXPECT_EQ(o.err, "correlation of q cannot start at frame 10: its window lies outside the frame\n");
  EXPECT_FALSE(correlation_run_state()->running);
  current_point = p;
  // Starting from frame 18 lies inside the key range, and the run goes on to the last key.
  EXPECT_EQ(start(1, 1, 18), RUN_STARTED);
  s.minimum_viewport = 0;
  EXPECT_EQ(visited(drive()), (std::vector<int>{18, 19, 20}));
}

TEST_F(Runs, AllPointsAreTrackedFrameByFrame) {
  MP_path *a = point("a", {10, 14});
  MP_path *b = point("b", {12, 16});
  MP_constant_write(b, "x0", -3);  // its own window and MAD
  current_point = a;
  const char *names[] = {"a", "b"};
  s.minimum_viewport = 0;
  int started = 0;
  capture([&] { started = for_all_points(CORRELATE_RUN, 1, 0, 10, names, 2, &s); });
  ASSERT_EQ(started, RUN_STARTED);
  auto reports = drive();
  // The frames visited are the union of both key ranges, yet each point receives keys only within
  // its own range.
  EXPECT_EQ(visited(reports), (std::vector<int>{10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(key_frames(a), (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_EQ(key_frames(b), (std::vector<int>{12, 13, 14, 15, 16}));
  // After a run that ends, the point that was current before it is current again.
  EXPECT_EQ(current_point, a);
  EXPECT_EQ(reports.back().point_index, 0);

  // A point that is rejected stops the run and stays current.
  write_frame(noise(0, 0, 79, 79, 4).get(), 20);
  MP_path *c = point("c", {18, 22});
  MP_constant_write(c, "MAD", 1e9f);  // accepts anything
  // d keeps the default MAD of 20, which frame 20's noise exceeds.
  MP_path *d = point("d", {18, 22});
  const char *more[] = {"c", "d"};
  current_point = c;
  // Starting from frame 19 with c listed first, c is keyed at 19 and 20 before d's rejection at 20
  // stops the run.
  capture([&] { started = for_all_points(CORRELATE_RUN, 1, 1, 19, more, 2, &s); });
  ASSERT_EQ(started, RUN_STARTED);
  reports = drive();
  EXPECT_EQ(visited(reports), (std::vector<int>{19, 20}));
  EXPECT_TRUE(reports.back().stopped);
  EXPECT_EQ(reports.back().point_index, 1);
  // The rejected point becomes current.
  EXPECT_EQ(current_point, d);
  EXPECT_EQ(key_frames(c), (std::vector<int>{18, 19, 20, 22}));
}

TEST_F(Runs, ThisFrameForAllPoints) {
  point("a", {10, 14});
  MP_path *b = point("b", {10, 14});
  MP_constant_write(b, "MAD", -1);  // rejects even an exact match
  const char *names[] = {"a", "b"};
  capture([&] { load_frame(12); });
  int rejected = 0;
  capture([&] { rejected = for_all_points(CORRELATE_THIS_FRAME, 1, 0, 12, names, 2, &s); });
  // The result counts the rejected points, here only b. b becomes current and still gets its key
  // at 12.
  EXPECT_EQ(rejected, 1);
  EXPECT_EQ(current_point, b);
  EXPECT_EQ(key_frames(b), (std::vector<int>{10, 12, 14}));

  const char *missing[] = {"a", "nope"};
  Output o = capture([&] { rejected = for_all_points(CORRELATE_THIS_FRAME, 1, 0, 12, missing, 2, &s); });
  // A name with no path makes the call return RUN_NO_PATH and print an error.
  EXPECT_EQ(rejected, RUN_NO_PATH);
  EXPECT_EQ(o.err, "ERROR: cannot find path nope???\n");
}

TEST_F(Runs, SetMinimumViewportStaysOnTheImage) {
  current_point = point("p", {0});
  MP_value_write(current_point, 0, "x", 2);
  MP_value_write(current_point, 0, "y", 77.9f);
  // The margin is 5 + 4 + 4 = 13 around (2, 77), with y truncated from 77.9. So x runs from -11 to
  // 15 and y from 64 to 90, and both are then cut to the image's 0..79. The vector holds left,
  // bottom, right, top.
  set_minimum_viewport(0, &s);
  EXPECT_EQ(std::vector<int>(frame_info->viewport, frame_info->viewport + 4),
            (std::vector<int>{0, 77 - 5 - 4 - 4, 2 + 5 + 4 + 4, 79}));
  EXPECT_EQ(frame_info->viewport_set, 1);
}

}  // namespace
