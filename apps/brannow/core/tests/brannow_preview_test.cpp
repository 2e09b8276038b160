// The preview player's computing half: speed steps and timer, ranges and their crops, crops
// read around a point with its fraction slid away, steadied points and the camera's marks.
#include "brannow_preview.h"

#include <cstring>
#include <string>

#include "brannow_core_test_util.h"
#include "brannow_overlay_geometry.h"
#include "brannow_solver_test_util.h"

namespace {

using namespace brannow_test;

// The speed steps move along a fixed ladder: in the table 24 goes up to 36 and down to 18, 36 goes
// up to 72, and 72 can rise no further. A speed of 1 cannot fall below 1, and speeds off the
// ladder, such as 5, 0 and 100, come back unchanged both ways.
TEST(PreviewSpeed, StepsClampAndTimer) {
  struct Step {
    int fps, up, down;
  } steps[] = {{1, 2, 1}, {4, 6, 3}, {24, 36, 18}, {36, 72, 24}, {72, 72, 36}, {5, 5, 5}, {0, 0, 0}, {100, 100, 100}};
  for (const Step &s : steps) {
    EXPECT_EQ(preview_speed_up(s.fps), s.up) << s.fps;
    EXPECT_EQ(preview_speed_down(s.fps), s.down) << s.fps;
  }
  // The timer is 1000 divided by the speed, truncated: 1000/24 = 41.67 gives 41 and 1000/72 gives
  // 13. A speed of zero or less gets a full second, and 500 gets the same 13 as 72.
  struct Timer {
    int fps, ms;
  } timers[] = {{24, 41}, {72, 13}, {1, 1000}, {5, 200}, {0, 1000}, {-3, 1000}, {500, 13}};
  for (const Timer &t : timers) EXPECT_EQ(preview_timer_ms(t.fps), t.ms) << t.fps;
}

TEST(PreviewRange, WrapCountsAndSlider) {
  const preview_range r{10, 20, 3};
  // From 16 the next frame is 16 + 3 = 19, still inside 10..20.
  EXPECT_EQ(preview_next_frame(r, 16), 19);
  // 19 + 3 = 22 lies past 20, so the player starts again at the first frame, 10.
  EXPECT_EQ(preview_next_frame(r, 19), 10) << "wraps past the last frame";
  // The sum 2147483000 + 1000 would exceed the int maximum 2147483647, yet the answer must still
  // be the range's first frame.
  EXPECT_EQ(preview_next_frame({0, 2147483647, 1000}, 2147483000), 0) << "no overflow at the int limit";

  // The count is the span divided by the step, rounded up, plus one: 10..20 by 3 gives ceil(10/3)
  // + 1 = 5, while 10..19 gives 9/3 + 1 = 4. A reversed range or a step of zero or less gives
  // none, and the full int span gives 4294967295, which needs the long long.
  struct Count {
    preview_range r;
    long long crops;
  } counts[] = {{{10, 20, 3}, 5}, {{10, 19, 3}, 4}, {{5, 5, 1}, 1},  {{1, 100, 1}, 100},
                {{5, 4, 1}, 0},   {{1, 10, 0}, 0},  {{1, 10, -2}, 0}, {{-2147483647, 2147483647, 1}, 4294967295LL}};
  for (const Count &c : counts) {
    EXPECT_EQ(preview_crop_count_for(c.r), c.crops) << c.r.first << ".." << c.r.last << " by " << c.r.step;
    // A range is usable exactly when it yields at least one crop.
    EXPECT_EQ(preview_range_usable(c.r), c.crops > 0);
  }

  // The slider picks first + step * floor(position * 3), where 3 is the whole steps from 10 up to
  // 19: 0.34 * 3 = 1.02 gives 13 and 0.99 * 3 = 2.97 gives 16. Positions below 0 or above 1 clamp
  // to 10 and 19, and NaN reads as the first frame.
  struct Slider {
    float position;
    int frame;
  } slider[] = {{0, 10}, {0.3f, 10}, {0.34f, 13}, {0.99f, 16}, {1, 19}, {-1, 10}, {7, 19}, {NAN, 10}};
  for (const Slider &s : slider) EXPECT_EQ(preview_slider_frame(r, s.position), s.frame) << s.position;
  EXPECT_EQ(preview_slider_frame({3, 3, 1}, 0.5f), 3) << "a one-frame range";
  EXPECT_EQ(preview_slider_frame({3, 9, 0}, 0.5f), 3) << "a zero step";
}

// Each sample moves toward its right neighbour (the row above, for y) by f of the way,
// truncated, walked in increasing order; the last column (row) keeps its value, the window
// stays and the matte is left alone.
TEST(PreviewSlide, EachSampleMovesTowardItsNeighbourTruncated) {
  // Each case fills a single row or column of n samples. The ramp shows truncation: 0 + 0.25 * 10
  // = 2.5 becomes 2, and in 16 bits 1001 + 0.5 * (65535 - 1001) = 33268. The step up shows each
  // sample reads its neighbour's old value: the first 0 stays 0 while the 0 beside 200 becomes 60.
  struct Case {
    const char *what;
    bool along_x, wide;
    float f;
    std::vector<int> before, after;  // one row (along x) or one column, bottom first (along y)
  } cases[] = {
      {"a ramp, truncated rather than rounded", true, false, 0.25f, {0, 10, 20, 30, 40}, {2, 12, 22, 32, 40}},
      {"a step up", true, false, 0.3f, {0, 0, 200, 200}, {0, 60, 200, 200}},
      {"a step down", true, false, 0.3f, {200, 200, 0, 0}, {200, 140, 0, 0}},
      {"16-bit samples", true, true, 0.5f, {0, 1001, 65535}, {500, 33268, 65535}},
      {"a column, toward the row above", false, false, 0.5f, {0, 100, 201}, {50, 150, 201}},
      {"a step up a column", false, true, 0.75f, {0, 4000, 4000}, {3000, 4000, 4000}},
      {"no fraction", true, false, 0.0f, {0, 100}, {0, 100}},
      {"a whole pixel is no fraction", false, false, 1.0f, {0, 100}, {0, 100}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int n = int(c.before.size());
    // The window runs left 5, bottom 7, right x1, top y1. Along x it is one row of n columns,
    // 5..4+n; along y it is one column of n rows, 7..6+n. So sample i is the i-th from the left or
    // from the bottom.
    const int x1 = c.along_x ? 4 + n : 5, y1 = c.along_x ? 7 : 6 + n;
    Raster r(c.wide ? RAS_create16(5, 7, x1, y1, 3, 1) : RAS_create(5, 7, x1, y1, 3, 1));
    // All four channels, the matte included, get the same samples, so the check below can tell
    // that the matte was left alone while the colours slid.
    for (int ch = 0; ch < 4; ch++)
      for (int i = 0; i < n; i++) {
        if (c.wide)
          RAS_chan16(r.get(), ch)[i] = uint16_t(c.before[size_t(i)]);
        else
          RAS_chan8(r.get(), ch)[i] = uint8_t(c.before[size_t(i)]);
      }
    if (c.along_x)
      preview_slide_x(r.get(), c.f);
    else
      preview_slide_y(r.get(), c.f);
    // The slide works inside the existing window, so each edge must come back unchanged.
    EXPECT_EQ(r->window_left, 5);
    EXPECT_EQ(r->window_bottom, 7);
    EXPECT_EQ(r->window_right, x1);
    EXPECT_EQ(r->window_top, y1);
    for (int ch = 0; ch < 4; ch++) {
      std::vector<int> got;
      for (int i = 0; i < n; i++)
        got.push_back(c.wide ? RAS_chan16(r.get(), ch)[i] : RAS_chan8(r.get(), ch)[i]);
      EXPECT_EQ(got, ch == RAS_CHAN_MATTE ? c.before : c.after) << "channel " << ch;
    }
  }
}

// The crops are module-wide state reached through free functions, so each test frees them in
// TearDown before the tracker's own teardown runs.
class PreviewCrops : public Tracker {
 protected:
  void TearDown() override {
    preview_free_crops();
    Tracker::TearDown();
  }
  // A point path with keys (frame, x, y), valid throughout.
  MP_path *point(const std::vector<std::vector<float>> &keys) {
    // The shared path list is made on first use, and each new point gets a fresh name p1, p2 and
    // so on from points_.
    if (!track_head) track_head = MP_create();
    const std::string name = "p" + std::to_string(++points_);
    MP_path *p = MP_path_create(name.c_str(), POINT_CONSTANTS, point_constant_names, POINT_TRACKS, point_track_names);
    for (const auto &k : keys) {
      // The key goes in at the frame truncated to an int while its "t" keeps the fraction, so a
      // key given as 14.6 sits at 14 with t 14.6.
      const int i = MP_insert_key(p, int(k[0]));
      MP_value_write(p, i, "t", k[0]);
      MP_value_write(p, i, "x", k[1]);
      MP_value_write(p, i, "y", k[2]);
      MP_type_write(p, i, MP_LINEAR);
    }
    MP_path_add(track_head, p);
    return p;
  }
  int points_ = 0;
  // A crop word packs red in its low byte, green in the next byte and blue in the third, as the
  // stored values below show.
  static int red(uint32_t word) { return int(word & 0xFF); }
  static int green(uint32_t word) { return int(word >> 8 & 0xFF); }
};

TEST_F(PreviewCrops, CropsKeepTheirOwnRange) {
  EXPECT_EQ(preview_crop_at(10), nullptr) << "no crops yet";
  ASSERT_EQ(preview_make_crops({10, 20, 3}), 5);
  EXPECT_EQ(preview_crop_count(), 5);
  EXPECT_EQ(preview_crop_first(), 10);
  EXPECT_EQ(preview_crop_step(), 3);
  for (int i = 0; i < 5; i++) {
    const uint32_t *c = preview_crop(i);
    ASSERT_NE(c, nullptr);
    for (int w = 0; w < PREVIEW_CROP_WORDS; w++) ASSERT_EQ(c[w], 0u) << "crop " << i << " starts black";
  }
  struct At {
    int frame, index;  // -1: no picture
  } at[] = {{9, -1}, {10, 0}, {12, 0}, {13, 1}, {19, 3}, {22, 4}, {25, -1}, {-2147483647 - 1, -1}, {2147483647, -1}};
  // A frame maps to crop (frame - first) / step when that falls inside 0..4. So 12 gives 2/3 = 0,
  // and 22 gives 4 although it lies past the range's last frame 20. 25 gives 5 and has no crop,
  // and the int extremes must not overflow.
  for (const At &a : at) EXPECT_EQ(preview_crop_at(a.frame), a.index < 0 ? nullptr : preview_crop(a.index)) << a.frame;
  EXPECT_EQ(preview_crop(-1), nullptr);
  EXPECT_EQ(preview_crop(5), nullptr);

  // A range that is no range leaves no crops behind.
  Output o = capture([] { EXPECT_EQ(preview_make_crops({20, 10, 3}), -1); });
  EXPECT_NE(o.err, "");
  EXPECT_EQ(preview_crop_count(), 0);
  EXPECT_EQ(preview_crop_at(10), nullptr);
  // A zero step is refused the same way.
  capture([] { EXPECT_EQ(preview_make_crops({1, 5, 0}), -1); });

  preview_make_crops({1, 2, 1});
  preview_free_crops();
  EXPECT_EQ(preview_crop_count(), 0);
  EXPECT_EQ(preview_crop(0), nullptr);
}

TEST_F(PreviewCrops, StoreTakesOnlyTheSquare) {
  ASSERT_EQ(preview_make_crops({1, 1, 1}), 1);
  // A reader that returned more than the square: 0..199 x 0..159, red x, green y, blue 7.
  Raster r(RAS_create(0, 0, 199, 159, 3, 0));
  for (int y = 0; y < 160; y++)
    for (int x = 0; x < 200; x++) {
      RAS_chan8(r.get(), RAS_CHAN_R)[y * 200 + x] = uint8_t(x);
      RAS_chan8(r.get(), RAS_CHAN_G)[y * 200 + x] = uint8_t(y);
      RAS_chan8(r.get(), RAS_CHAN_B)[y * 200 + x] = 7;
    }
  // A crop is 150 words wide with its rows running upward, and word (i, j) takes raster pixel (25
  // + i, 30 + j). So c[0] is pixel (25, 30), c[149] is (174, 30), and row 129 is the raster's top
  // row, 159.
  preview_store_crop(0, r.get(), 25, 30);
  const uint32_t *c = preview_crop(0);
  EXPECT_EQ(c[0], 25u + 30u * 256 + 7u * 65536);
  EXPECT_EQ(c[149], 174u + 30u * 256 + 7u * 65536);
  EXPECT_EQ(c[129 * 150 + 10], 35u + 159u * 256 + 7u * 65536) << "the raster's top row";
  // Row 130 would be y 160, outside the raster.
  EXPECT_EQ(c[130 * 150 + 10], 0u) << "above the raster: black";
  // A square reaching past the raster's lower left corner.
  ASSERT_EQ(preview_make_crops({1, 1, 1}), 1);
  // Now word (i, j) takes pixel (i - 10, j - 20). Word 0 falls outside and stays black, while row
  // 20, column 10 is pixel (0, 0): red 0, green 0, blue 7.
  preview_store_crop(0, r.get(), -10, -20);
  c = preview_crop(0);
  EXPECT_EQ(c[0], 0u);
  EXPECT_EQ(c[20 * 150 + 10], 0u + 0u * 256 + 7u * 65536);
  preview_store_crop(3, r.get(), 0, 0);  // no such crop: nothing happens
}

TEST_F(PreviewCrops, APointIsReadAsItsSquareAndCentred) {
  // Frames 1 and 3 of 200 x 160 pixels: red 200 in column 100 only, green 200 in row 80 only.
  for (int f : {1, 3}) {
    Raster r(RAS_create(0, 0, 199, 159, 3, 0));
    for (int y = 0; y < 160; y++) RAS_chan8(r.get(), RAS_CHAN_R)[y * 200 + 100] = 200;
    std::memset(RAS_chan8(r.get(), RAS_CHAN_G) + 80 * 200, 200, 200);
    ASSERT_EQ(RAS_write_sgi(r.get(), path("dot.000" + std::to_string(f) + ".rgb").c_str()), 0);
  }
  set_text(&image_prefix, path("dot.").c_str());
  full_viewport[2] = 199;
  full_viewport[3] = 159;
  range({"-a", "1", "-z", "3", "-V", "0", "0", "199", "159"});
  // The viewport and its set flag are saved to check that reading a crop puts them back.
  const int viewport[4] = {0, 0, 199, 159}, viewport_set = frame_info->viewport_set;
  MP_path *p = point({{1, 100.25f, 80.5f}, {3, 100.25f, 80.5f}});
  preview_range r{1, 10, 1};
  // The point's keys at 1 and 3 narrow 1..10 to 1..3, so three crops are made.
  preview_narrow_to_point(p, &r);
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.last, 3);
  ASSERT_EQ(preview_make_crops(r), 3);

  Output o = capture([&] { EXPECT_EQ(preview_fill_crop(p, 0), 1); });
  // The square read is centred on the point's whole pixel (100, 80). It runs from 100 - 75 = 25
  // and 80 - 75 = 5 up to 25 + 149 = 174 and 5 + 149 = 154, so the point falls on crop pixel 75 in
  // both axes.
  EXPECT_EQ(o.out, "reading " + path("dot.0001.rgb") + ",  25   5  174 154\n");
  for (int k = 0; k < 4; k++) EXPECT_EQ(frame_info->viewport[k], viewport[k]) << "the viewport is put back";
  EXPECT_EQ(frame_info->viewport_set, viewport_set);
  // The point sits on crop pixel (75, 75): sampled at x + 0.25 the column of 200 gives 150 to
  // pixel 75 and 50 to pixel 74; sampled at y + 0.5 the row gives 100 to rows 74 and 75.
  const uint32_t *c = preview_crop(0);
  EXPECT_EQ(red(c[10 * 150 + 75]), 150);
  EXPECT_EQ(red(c[10 * 150 + 74]), 50);
  EXPECT_EQ(red(c[10 * 150 + 76]), 0);
  EXPECT_EQ(green(c[75 * 150 + 10]), 100);
  EXPECT_EQ(green(c[74 * 150 + 10]), 100);
  EXPECT_EQ(green(c[76 * 150 + 10]), 0);

  // Frame 2 is missing: its crop stays black.
  o = capture([&] { EXPECT_EQ(preview_fill_crop(p, 1), 0); });
  EXPECT_NE(o.out.find("cannot open"), std::string::npos);
  for (int w = 0; w < PREVIEW_CROP_WORDS; w++) ASSERT_EQ(preview_crop(1)[w], 0u);
  capture([&] { EXPECT_EQ(preview_fill_crop(p, 2), 1); });
  EXPECT_EQ(preview_fill_crop(p, 3), 0) << "no such crop";

  // A point whose position is not a pixel, and one without keys, read nothing.
  MP_value_write(p, 0, "x", NAN);
  // A NaN position names no pixel, so nothing is read and 0 comes back.
  EXPECT_EQ(preview_fill_crop(p, 0), 0);
  EXPECT_EQ(preview_fill_crop(point({}), 0), 0);
}

TEST_F(PreviewCrops, NarrowingFollowsThePointsKeys) {
  struct Case {
    std::vector<std::vector<float>> keys;
    preview_range want;
  } cases[] = {
      {{{12, 0, 0}, {15, 0, 0}}, {12, 15, 3}},
      {{{5, 0, 0}, {30, 0, 0}}, {10, 20, 3}},
      {{{14.6f, 0, 0}}, {15, 15, 3}},  // key frames round
      {{}, {10, 20, 3}},
  };
  for (const Case &c : cases) {
    preview_range r{10, 20, 3};
    preview_narrow_to_point(point(c.keys), &r);
    EXPECT_EQ(r.first, c.want.first);
    EXPECT_EQ(r.last, c.want.last);
    EXPECT_EQ(r.step, 3);
  }
}

class PreviewMarks : public solver_test::Scene {};

TEST_F(PreviewMarks, SteadiedPointsMoveByTheMotionTransform) {
  MX_matrix m;
  float x, y;
  // Before any motion path is added, the steadying matrix leaves (110, 50) where it is.
  preview_steady_matrix(1, 0, &m);
  preview_steady_point(&m, 110, 50, &x, &y);
  EXPECT_FLOAT_EQ(x, 110);
  EXPECT_FLOAT_EQ(y, 50);

  motion_path = MP_path_create(MOTION_PATH_NAME, MOTION_CONSTANTS, motion_constant_names, MOTION_TRACKS,
                               motion_track_names);
  MP_path_add(track_head, motion_path);
  MP_constant_write(motion_path, "center_x", 100);
  MP_constant_write(motion_path, "center_y", 50);
  for (int f : {1, 3}) {
    const int k = MP_insert_key(motion_path, f);
    const float values[] = {3, -2, 90, 1, 1, 1};
    const char *names[] = {"translate_x", "translate_y", "rotate", "scale", "scale_x", "scale_y"};
    for (int i = 0; i < 6; i++) MP_value_write(motion_path, k, names[i], values[i]);
    MP_type_write(motion_path, k, MP_LINEAR);
  }
  // 10 right of the centre turns a quarter to 10 above it, then moves by (3, -2); with
  // anamorphic pixels the turn happens with y halved, so the 10 becomes 20 upright.
  struct Case {
    int anamorphic;
    float x, y;
  } cases[] = {{0, 103, 58}, {1, 103, 68}};
  for (const Case &c : cases) {
    // Frame 2 lies between two keys with equal values, so the linear keys give those same values
    // there.
    preview_steady_matrix(2, c.anamorphic, &m);
    preview_steady_point(&m, 110, 50, &x, &y);
    EXPECT_NEAR(x, c.x, 1e-3) << c.anamorphic;
    EXPECT_NEAR(y, c.y, 1e-3) << c.anamorphic;
  }
}

TEST_F(PreviewMarks, CameraAndObjectPointsLandWhereTheySit) {
  MX_matrix camera, object;
  EXPECT_EQ(preview_camera_matrix(1, &camera), 0) << "a camera without keys";
  camera_key(1, {0, 0, 0, 0, 0, 0, 45});
  ASSERT_EQ(preview_camera_matrix(1, &camera), 1);
  // Four points belong to the scene and one, given object index 1, to an object. "elsewhen" is
  // tracked only at frame 5, and "behind" lies at positive z while "ahead" lies at negative z.
  track(add_point("ahead", {0, 0, -100}), 1, 0, 0);
  track(add_point("far", {0, 0, -20000}), 1, 0, 0);  // beyond the solvers' far plane
  track(add_point("behind", {0, 0, 100}), 1, 0, 0);
  track(add_point("elsewhen", {0, 0, -100}), 5, 0, 0, NEW_POINT_VALID);
  track(add_point("on object", {0, 0, 0}, 1), 1, 0, 0);

  std::vector<preview_mark> marks;
  preview_projected_points(1, &camera, nullptr, &marks);
  ASSERT_EQ(marks.size(), 2u) << "ahead and far; not behind, not invalid here, not the object's";
  for (const preview_mark &m : marks) {
    // Both marks lie on the camera's axis, x = y = 0, so they land on the same pixel however far
    // away they are.
    EXPECT_NEAR(m.x, 319.5f, 1e-2);
    EXPECT_NEAR(m.y, 239.5f, 1e-2);
  }
  object_key(1, {10, 0, -100, 0, 0, 0});
  ASSERT_EQ(overlay_object_matrix(1, &object), 1);
  // With an object matrix, the marks hold only the object's point, now carried off the axis by the
  // object's key.
  preview_projected_points(1, &camera, &object, &marks);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_GT(marks[0].x, 320.0f) << "moved right with the object";
  EXPECT_NEAR(marks[0].y, 239.5f, 1e-2);

  // Printing must write both the camera matrix and its inverse.
  Output o = capture([&] { preview_print_camera(&camera); });
  EXPECT_NE(o.out.find("camera matrix"), std::string::npos);
  EXPECT_NE(o.out.find("Inverse camera matrix"), std::string::npos);
}

}  // namespace
