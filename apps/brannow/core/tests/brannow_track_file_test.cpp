// The track file: new data, upgrades of older files, the shared frame range, writes, rereads
// and backups.
#include <cmath>

#include "brannow_camera.h"
#include "brannow_core_test_util.h"
#include "brannow_polar.h"
#include "brannow_track_file.h"

namespace {

using namespace brannow_test;
using Names = std::vector<std::string>;

// Fixture over the shared tracker state. Each test sets globals such as the range options,
// interactive_run and anamorphic before calling load, since load_track_file reads them.
class TrackFile : public Tracker {
 protected:
  // Loads name (in the scratch directory) as at start-up.
  Output load(const char *name = "track.mp", int reread = 0) {
    // The call runs inside capture so that its stdout and stderr come back in the Output. result_
    // keeps the return code, which the lambda cannot pass back through capture.
    return capture([&] {
      // track_file_name is set before the load because later writes and rereads in the tests go to
      // whatever name it holds.
      set_text(&track_file_name, path(name).c_str());
      result_ = load_track_file(track_file_name, reread);
    });
  }
  // Holds the code from the last load_track_file call, one of the TRACK_ values. It stays 0 until
  // load runs.
  int result_ = 0;
};

// Reads a constant by name. A missing name fails the EXPECT and yields NAN, so any EQ against the
// result also fails instead of reading out of range.
float constant(const MP_path *p, const char *name) {
  int i = MP_get_constant_index(p, name);
  EXPECT_GE(i, 0) << name;
  return i < 0 ? NAN : p->constant_values[i];
}

TEST_F(TrackFile, NewTrackDataHasTheFixedPathsWithTheirDefaults) {
  // This gives frames 1, 3, ..., 99. The -z of 98 is rounded up to the next step, 99, giving (99 -
  // 1) / 2 + 1 = 50 frames.
  range({"-a", "1", "-z", "98", "-s", "2"});
  anamorphic = 1;
  Output o = load();
  ASSERT_EQ(result_, TRACK_OK);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(access(track_file_name, F_OK), -1) << "nothing is written until Write";
  // A new track gets the four fixed paths in this order and stores them in the four path globals.
  EXPECT_EQ(path_names(track_head), (Names{"preferences", "motion", "camera", "object"}));
  EXPECT_EQ(frame_info->maxframe, 99);
  EXPECT_EQ(frame_count, 50);

  ASSERT_TRUE(preferences_path && motion_path && camera_path && object_path);
  EXPECT_EQ(constant_names(preferences_path), names(preferences_constant_names, PREFERENCES_CONSTANTS));
  EXPECT_EQ(preferences_path->num_tracks, 0);
  // Expected values are in the order of preferences_constant_names. The repeated 1, 99, 2 groups
  // follow the minimum, rounded maximum and step set above.
  const float prefs[PREFERENCES_CONSTANTS] = {0, 1, 0, 1, 99, 2, 1, 99, 2, 24, 1, 99,
                                              2, 192, 0, 0, 0, 255, 0, 1, 10, 0, 1};
  for (int i = 0; i < PREFERENCES_CONSTANTS; i++)
    EXPECT_EQ(preferences_path->constant_values[i], prefs[i]) << preferences_constant_names[i];

  EXPECT_EQ(constant_names(motion_path), names(motion_constant_names, MOTION_CONSTANTS));
  EXPECT_EQ(track_names(motion_path), names(motion_track_names, MOTION_TRACKS));
  const float motion[MOTION_CONSTANTS] = {1, 1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < MOTION_CONSTANTS; i++)
    EXPECT_EQ(motion_path->constant_values[i], motion[i]) << motion_constant_names[i];

  EXPECT_EQ(constant_names(camera_path), names(camera_constant_names, CAMERA_CONSTANTS));
  EXPECT_EQ(track_names(camera_path), names(camera_track_names, CAMERA_TRACKS));
  EXPECT_EQ(constant_names(object_path), names(object_constant_names, OBJECT_CONSTANTS));
  EXPECT_EQ(track_names(object_path), names(object_track_names, OBJECT_TRACKS));
  // Camera and object constants are all zero except order, which starts at 3. The rotation-order
  // fallback below reports that same value as Y X Z.
  for (const MP_path *p : {camera_path, object_path})
    for (int i = 0; i < p->num_constants; i++)
      EXPECT_EQ(p->constant_values[i], std::strcmp(p->constant_names[i], "order") == 0 ? 3 : 0)
          << p->name << " " << p->constant_names[i];
  EXPECT_EQ(camera_path->num_points + object_path->num_points + motion_path->num_points, 0);
}

TEST_F(TrackFile, NewMotionPathIsCentredOnAnImageThatExists) {
  // The expected centre is half of the 99 and 49 passed to RAS_create.
  current_image = RAS_create(0, 0, 99, 49, 3, 0);
  load();
  EXPECT_EQ(constant(motion_path, "center_x"), 49.5f);
  EXPECT_EQ(constant(motion_path, "center_y"), 24.5f);
}

TEST_F(TrackFile, PointPathsAreUpgradedOnlyWithPanels) {
  // An old point path with only 10 constants and 5 tracks, given one point.
  MP_path *p = make_path("p0", point_constant_names, 10, point_track_names, 5);
  MP_append_point(p);
  write_head(path("track.mp"), {p});
  range({"-a", "3", "-z", "30", "-s", "3"});
  interactive_run = 0;
  // With interactive_run at 0 the load leaves the path at its stored 10 constants.
  load();
  EXPECT_EQ(MP_path_find(track_head, "p0")->num_constants, 10) << "a batch run leaves points as they are";

  interactive_run = 1;
  Output o = load();
  const MP_path *q = MP_path_find(track_head, "p0");
  ASSERT_TRUE(q);
  EXPECT_EQ(constant_names(q), names(point_constant_names, POINT_CONSTANTS));
  // The 10 stored plus 16 added give the full POINT_CONSTANTS list of 26 names.
  EXPECT_EQ(count_of(o.out, "Adding constant "), 16);
  EXPECT_EQ(constant(q, "constraint"), 2);
  // The survey range comes from the -a 3 -z 30 -s 3 options, not from any stored value.
  EXPECT_EQ(constant(q, "survey_min"), 3);
  EXPECT_EQ(constant(q, "survey_max"), 30);
  EXPECT_EQ(constant(q, "survey_step"), 3);
  EXPECT_EQ(constant(q, "Tracking_type"), 2);
  EXPECT_EQ(constant(q, "weight"), 0);
}

// One row per upgrade of an older file: the path as the old version wrote it, what it gains.
TEST_F(TrackFile, OlderPathsAreUpgraded) {
  // Each row builds a path as an older file stored it, writes it alone to old.mp, loads it, then
  // counts the added constants and checks their values.
  struct Row {
    const char *what;
    std::function<MP_path *()> make;
    const char *path;
    int added;  // "Adding constant" lines
    std::function<void(const MP_path *)> check;
  };
  // The added counts fill each path to its full list. Preferences 19 + 4, 21 + 2, 22 + 1 and 0 +
  // 23 all give 23. Camera 7 + 13 and 8 + 12, and object 16 + 4, 6 + 14 and 18 + 2, give 20.
  // Motion 4 + 5 gives 9, and point 20 + 6 gives 26.
  const Row rows[] = {
      {"preferences without steady_state",
       [] { return make_path("preferences", preferences_constant_names, 19, nullptr, 0); }, "preferences", 4,
       [](const MP_path *p) {
         EXPECT_EQ(constant_names(p), names(preferences_constant_names, PREFERENCES_CONSTANTS));
         EXPECT_EQ(constant(p, "steady_state"), 1);
         EXPECT_EQ(constant(p, "smooth_window"), 10);
         EXPECT_EQ(constant(p, "wrap"), 0);
         EXPECT_EQ(constant(p, "anamorphic"), 1);
       }},
      {"preferences without wrap",
       [] {
         MP_path *p = make_path("preferences", preferences_constant_names, 21, nullptr, 0);
         p->constant_values[19] = 0;  // Smooth mode kept
         // Index 20 holds smooth_window here, and the upgrade keeps the stored 4.
         p->constant_values[20] = 4;
         return p;
       },
       "preferences", 2,
       [](const MP_path *p) {
         EXPECT_EQ(constant(p, "steady_state"), 0);
         EXPECT_EQ(constant(p, "smooth_window"), 4);
         EXPECT_EQ(constant(p, "wrap"), 0);
         EXPECT_EQ(constant(p, "anamorphic"), 1);
       }},
      {"preferences without anamorphic",
       [] {
         MP_path *p = make_path("preferences", preferences_constant_names, 22, nullptr, 0);
         p->constant_values[21] = 1;
         return p;
       },
       "preferences", 1,
       [](const MP_path *p) {
         EXPECT_EQ(constant(p, "wrap"), 1);
         EXPECT_EQ(constant(p, "anamorphic"), 1);
       }},
      {"preferences without any constant",
       [] { return make_path("preferences", nullptr, 0, nullptr, 0); }, "preferences", 23,
       [](const MP_path *p) {
         EXPECT_EQ(constant_names(p), names(preferences_constant_names, PREFERENCES_CONSTANTS));
         // With no stored values, minframe and maxframe are filled from the loop's -a 1 -z 9
         // options.
         EXPECT_EQ(constant(p, "minframe"), 1);
         EXPECT_EQ(constant(p, "maxframe"), 9);
         EXPECT_EQ(constant(p, "cur_grn"), 255);
         // An absent prefix name leaves image_prefix null.
         EXPECT_EQ(image_prefix, nullptr);
       }},
      {"camera with 7 constants",
       [] { return make_path("camera", camera_constant_names, 7, camera_track_names, 9); }, "camera", 13,
       [](const MP_path *p) {
         EXPECT_EQ(constant_names(p), names(camera_constant_names, CAMERA_CONSTANTS));
         // A camera stored before the order constant gets order 5, while one with 8 constants
         // keeps its stored 6.
         EXPECT_EQ(constant(p, "order"), 5);
       }},
      {"camera with 8 constants",
       [] {
         MP_path *p = make_path("camera", camera_constant_names, 8, camera_track_names, 8);
         p->constant_values[7] = 6;
         return p;
       },
       "camera", 12,
       [](const MP_path *p) {
         EXPECT_EQ(constant(p, "order"), 6);
         EXPECT_EQ(track_names(p), names(camera_track_names, CAMERA_TRACKS));
       }},
      {"object with 16 constants",
       [] {
         MP_path *p = make_path("object", object_constant_names, 16, object_track_names, 8);
         // Index 6 is order in this layout, and the stored 2 survives the upgrade.
         p->constant_values[6] = 2;
         return p;
       },
       "object", 4,
       [](const MP_path *p) {
         EXPECT_EQ(p->num_constants, OBJECT_CONSTANTS);
         EXPECT_EQ(constant(p, "order"), 2);
         EXPECT_EQ(constant(p, "estimate_strength"), 0);
         // After an upgrade from 16 constants, the name slot at ESTIMATE_FILE_CONSTANT is empty.
         // An 18-constant path has ESTIMATE_FILE_PLACEHOLDER there instead.
         EXPECT_STREQ(p->constant_names[ESTIMATE_FILE_CONSTANT], "");
       }},
      {"object with 6 constants",
       [] { return make_path("object", object_constant_names, 6, object_track_names, 8); }, "object", 14,
       [](const MP_path *p) { EXPECT_EQ(constant(p, "order"), 3); }},
      {"object with 18 constants",
       [] { return make_path("object", object_constant_names, 18, object_track_names, 8); }, "object", 2,
       [](const MP_path *p) {
         EXPECT_STREQ(p->constant_names[ESTIMATE_FILE_CONSTANT], ESTIMATE_FILE_PLACEHOLDER);
       }},
      {"motion with 4 constants",
       [] {
         MP_path *p = make_path("motion", motion_constant_names, 4, motion_track_names, 8);
         // Index 3 is scale_active and is kept at 1. The axis flags, center_x and global_scale are
         // added after it, with global_scale set to 1.
         p->constant_values[3] = 1;
         return p;
       },
       "motion", 5,
       [](const MP_path *p) {
         EXPECT_EQ(constant_names(p), names(motion_constant_names, MOTION_CONSTANTS));
         EXPECT_EQ(constant(p, "scale_active"), 1);
         EXPECT_EQ(constant(p, "scale_x_active"), 0);
         EXPECT_EQ(constant(p, "scale_y_active"), 0);
         EXPECT_EQ(constant(p, "center_x"), 0);
         EXPECT_EQ(constant(p, "global_scale"), 1);
       }},
      {"motion with 5 tracks",
       [] {
         MP_path *p = make_path("motion", motion_constant_names, 9, motion_track_names, 5);
         // Index 8 is global_scale. Only tracks are missing, so no "Adding constant" line is
         // printed.
         p->constant_values[8] = 1.5f;
         MP_append_points(p, 3);
         for (int i = 0; i < 3; i++) {
           // Three points with t 1 to 3 and scale 2. The new scale_x, scale_y and APE tracks must
           // be filled for each of them.
           MP_value_write(p, i, "t", float(i + 1));
           MP_value_write(p, i, "scale", 2);
         }
         return p;
       },
       "motion", 0,
       [](const MP_path *p) {
         EXPECT_EQ(track_names(p), names(motion_track_names, MOTION_TRACKS));
         EXPECT_EQ(constant(p, "global_scale"), 1.5f);
         for (int i = 0; i < 3; i++) {
           // The added tracks take 1 for the scale axes and 0 for APE, while the stored scale
           // stays at 2.
           EXPECT_EQ(MP_value_read(p, i, "scale"), 2);
           EXPECT_EQ(MP_value_read(p, i, "scale_x"), 1);
           EXPECT_EQ(MP_value_read(p, i, "scale_y"), 1);
           EXPECT_EQ(MP_value_read(p, i, "APE"), 0);
         }
       }},
      {"point with 20 constants",
       [] {
         MP_path *p = make_path("corner", point_constant_names, 20, point_track_names, 4);
         // Index 10 is constraint. The stored 1 is kept, not replaced by the 2 a point gets when
         // constraint itself is added.
         p->constant_values[10] = 1;
         return p;
       },
       "corner", 6,
       [](const MP_path *p) {
         EXPECT_EQ(constant(p, "constraint"), 1);
         EXPECT_EQ(constant(p, "Tracking_type"), 2);
         EXPECT_EQ(track_names(p), names(point_track_names, POINT_TRACKS));
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from cleared tracker state, so paths left by the previous row cannot satisfy
    // MP_path_find.
    reset_tracker_state();
    range({"-a", "1", "-z", "9"});
    anamorphic = 1;
    interactive_run = 1;
    write_head(path("old.mp"), {row.make()});
    Output o = load("old.mp");
    ASSERT_EQ(result_, TRACK_OK);
    EXPECT_EQ(count_of(o.out, "Adding constant "), row.added) << o.out;
    const MP_path *p = MP_path_find(track_head, row.path);
    ASSERT_TRUE(p);
    row.check(p);
    // Upgrades leave dirty_count at 0, so a file that was only upgraded counts as unchanged.
    EXPECT_EQ(dirty_count, 0) << "an upgrade is no change of the user's";
  }
}

TEST_F(TrackFile, FrameRangeFromOptionsOrPreferences) {
  // The stored preferences give 1..10 by 4. Each case shows which of these the options override.
  auto prefs = [] {
    MP_path *p = make_path("preferences", preferences_constant_names, PREFERENCES_CONSTANTS, nullptr, 0);
    MP_constant_write(p, "minframe", 1);
    MP_constant_write(p, "maxframe", 10);
    MP_constant_write(p, "step", 4);
    return p;
  };
  struct Case {
    std::vector<std::string> options;
    int min, max, step, count;
    const char *warning;
  } cases[] = {
      {{}, 1, 13, 4, 4, nullptr},
      {{"-a", "5"}, 5, 13, 4, 3, nullptr},
      {{"-s", "1"}, 1, 10, 1, 10, nullptr},
      {{"-z", "30", "-s", "10"}, 1, 31, 10, 4, nullptr},
      {{"-a", "20"}, 20, 20, 4, 1, "brannow WARNING: maximum frame 10 is below minimum frame 20, using 20\n"},
  };
  // Worked cases: no options round 10 up to 13, giving frames 1, 5, 9, 13. -a 5 gives 5, 9, 13. -s
  // 1 keeps 10, with ten frames. -z 30 -s 10 gives 1, 11, 21, 31. -a 20 lies above the stored
  // maximum of 10, so the maximum becomes 20, with one frame and a warning.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    reset_tracker_state();
    range(c.options);
    write_head(path("range.mp"), {prefs()});
    Output o = load("range.mp");
    EXPECT_EQ(frame_info->minframe, c.min);
    EXPECT_EQ(frame_info->maxframe, c.max);
    EXPECT_EQ(frame_info->step, c.step);
    EXPECT_EQ(frame_count, c.count);
    // The resolved range is also written back into the preferences constants.
    EXPECT_EQ(constant(preferences_path, "minframe"), c.min);
    EXPECT_EQ(constant(preferences_path, "maxframe"), c.max);
    EXPECT_EQ(constant(preferences_path, "step"), c.step);
    EXPECT_EQ(o.err, c.warning ? c.warning : "");
  }
}

TEST_F(TrackFile, StepBelowOneFromTheFileBecomesOne) {
  MP_path *p = make_path("preferences", preferences_constant_names, PREFERENCES_CONSTANTS, nullptr, 0);
  MP_constant_write(p, "maxframe", 5);
  // A stored step of -2 is replaced by 1 with a warning, and the frame count follows from the new
  // step.
  MP_constant_write(p, "step", -2);
  write_head(path("track.mp"), {p});
  Output o = load();
  EXPECT_EQ(o.err, "brannow WARNING: frame step -2 is below 1, using 1\n");
  EXPECT_EQ(frame_info->step, 1);
  EXPECT_EQ(frame_count, 6);
  EXPECT_EQ(constant(preferences_path, "step"), 1);
}

TEST_F(TrackFile, RotationOrdersOutsideOneToSixBecomeTheFallbackOnce) {
  // Writes camera and object paths with the given orders. The camera gets one point with cz 20 and
  // fov 45, which camera_values_at reads later.
  auto write = [&](int camera_order, int object_order) {
    MP_path *c = make_path("camera", camera_constant_names, CAMERA_CONSTANTS, camera_track_names, CAMERA_TRACKS);
    MP_path *o = make_path("object", object_constant_names, OBJECT_CONSTANTS, object_track_names, OBJECT_TRACKS);
    MP_constant_write(c, "order", float(camera_order));
    MP_constant_write(o, "order", float(object_order));
    MP_append_point(c);
    MP_value_write(c, 0, "cz", 20);
    MP_value_write(c, 0, "fov", 45);
    write_head(path("track.mp"), {c, o});
  };
  write(7, 0);
  // Both orders are out of range, so one warning names both and each is replaced by 3.
  Output o = load();
  EXPECT_EQ(o.err, "brannow WARNING: " + path("track.mp") +
                       ": camera rotation order 7 and object rotation order 0 are not 1 to 6; using 3 (Y X Z)\n");
  EXPECT_EQ(constant(camera_path, "order"), MX_ORDER_YXZ);
  EXPECT_EQ(constant(object_path, "order"), MX_ORDER_YXZ);
  // Every matrix is made with that order from now on, without a word.
  solver_camera c;
  camera_values_at(1, &c);
  o = capture([&] {
    MX_matrix m;
    const float pos[3] = {c.cx, c.cy, c.cz};
    // c.order comes from camera_values_at, so each of the twelve calls uses the replaced order.
    for (int i = 0; i < 12; i++) camera_matrix(&m, pos, c.rx, c.ry, c.rz, c.fov, c.order, SOLVER_FAR);
  });
  EXPECT_EQ(o.err, "");

  // On this reread only the camera order is out of range, so the warning names it alone and the
  // object keeps order 6.
  write(-2, 6);
  o = capture([] { EXPECT_EQ(reread_track_file(), TRACK_OK); });
  EXPECT_EQ(o.err,
            "brannow WARNING: " + path("track.mp") + ": camera rotation order -2 is not 1 to 6; using 3 (Y X Z)\n");
  EXPECT_EQ(constant(object_path, "order"), MX_ORDER_ZYX);
  // Both orders are valid, so the load prints nothing and the camera keeps 1.
  write(1, 6);
  EXPECT_EQ(load().err, "");
  EXPECT_EQ(constant(camera_path, "order"), MX_ORDER_XYZ);
}

TEST_F(TrackFile, RereadKeepsTheFrameRange) {
  MP_path *p = make_path("preferences", preferences_constant_names, PREFERENCES_CONSTANTS, nullptr, 0);
  MP_constant_write(p, "maxframe", 50);
  write_head(path("track.mp"), {p});
  load();
  EXPECT_EQ(frame_info->maxframe, 50);
  // The file is rewritten with maxframe 70, behind the loaded state.
  MP_constant_write(preferences_path, "maxframe", 70);
  ASSERT_EQ(MP_write(track_head, track_file_name), 0);
  capture([] { EXPECT_EQ(reread_track_file(), TRACK_OK); });
  // The reread refreshes the preferences constants, but frame_info keeps the range set at load
  // time.
  EXPECT_EQ(frame_info->maxframe, 50);
  EXPECT_EQ(constant(preferences_path, "maxframe"), 70);
}

TEST_F(TrackFile, ImagePrefixComesFromThePreferencesName) {
  struct Case {
    const char *stored;  // NAME of constant #0
    const char *given;   // "-source"
    const char *prefix;
  } cases[] = {
      {"plates/shot.", nullptr, "plates/shot."},
      {PREFIX_PLACEHOLDER, nullptr, nullptr},
      {"", nullptr, nullptr},
      {"plates/shot.", "other.", "other."},
  };
  // A stored name becomes the prefix unless it is PREFIX_PLACEHOLDER or empty, both of which leave
  // the prefix null. A prefix given with -source wins over the stored one.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    reset_tracker_state();
    range({});
    MP_path *p = make_path("preferences", preferences_constant_names, PREFERENCES_CONSTANTS, nullptr, 0);
    MP_set_constant_name(p, PREFIX_CONSTANT, c.stored);
    write_head(path("track.mp"), {p});
    set_text(&image_prefix, c.given);
    load();
    if (c.prefix)
      EXPECT_STREQ(image_prefix, c.prefix);
    else
      EXPECT_EQ(image_prefix, nullptr);
  }
}

TEST_F(TrackFile, AFileThatCannotBeReadLeavesTheDataAlone) {
  // The first load of a missing file builds the four fixed paths, which the failed load must leave
  // in place.
  load();
  MP_path *kept = preferences_path;
  FILE *f = std::fopen(path("junk.mp").c_str(), "w");
  std::fputs("not a multipath file", f);
  std::fclose(f);
  Output o = load("junk.mp");
  EXPECT_EQ(result_, TRACK_UNREADABLE);
  EXPECT_NE(o.err.find("brannow ERROR: cannot read track file " + path("junk.mp") + "\n"), std::string::npos)
      << o.err;
  // The pointer is unchanged, so the failed load did not replace or rebuild the preferences path.
  EXPECT_EQ(preferences_path, kept);
  EXPECT_EQ(path_names(track_head).size(), 4u);

  // A null name returns TRACK_NO_NAME and prints only the error line.
  o = capture([] { EXPECT_EQ(load_track_file(nullptr, 0), TRACK_NO_NAME); });
  EXPECT_EQ(o.err, "brannow ERROR: no -mp flag specified\n");
  EXPECT_EQ(o.out, "");  // the usage text is start-up's
  EXPECT_EQ(preferences_path, kept);
}

TEST_F(TrackFile, WriteRereadRoundTrip) {
  range({"-a", "1", "-z", "20"});
  interactive_run = 1;
  load();
  set_text(&image_prefix, "plates/shot.");
  const float at[2] = {12.5f, 40.25f};
  // create_point_path makes p0 at frame 7 with x 12.5 and y 40.25, and capture hides its output.
  capture([&] { ASSERT_TRUE(create_point_path("p0", 7, at)); });
  // A nonzero dirty_count shows that a successful write clears it.
  dirty_count = 3;
  Output o = capture([] { EXPECT_EQ(write_track_data(0), 0); });
  EXPECT_EQ(o.out, "Writing " + path("track.mp") + ": Done\n");
  EXPECT_EQ(dirty_count, 0);

  reset_tracker_state();
  range({});
  interactive_run = 1;
  o = load();
  // The saved file already has every constant, so no "Adding constant" lines appear.
  EXPECT_EQ(o.out, "") << "a file this version wrote needs no upgrade";
  EXPECT_STREQ(image_prefix, "plates/shot.");
  // range({}) gives no options, so maxframe 20 comes from the saved preferences.
  EXPECT_EQ(frame_info->maxframe, 20);
  const MP_path *p = MP_path_find(track_head, "p0");
  ASSERT_TRUE(p);
  EXPECT_EQ(MP_num_points(p), 1);
  EXPECT_EQ(MP_value_read(p, 0, "x"), 12.5f);
  EXPECT_EQ(MP_value_read(p, 0, "valid"), float(NEW_POINT_VALID));
}

TEST_F(TrackFile, WriteUnderANewNameAndRereadFromIt) {
  load();
  // Changing the name before the write sends it to renamed.mp. track.mp was never written, because
  // loading a missing file writes nothing.
  set_text(&track_file_name, path("renamed.mp").c_str());
  capture([] { EXPECT_EQ(write_track_data(0), 0); });
  EXPECT_EQ(access(path("renamed.mp").c_str(), F_OK), 0);
  EXPECT_EQ(access(path("track.mp").c_str(), F_OK), -1);
  MP_constant_write(preferences_path, "cur_red", 77);
  capture([] { EXPECT_EQ(reread_track_file(), TRACK_OK); });
  // The unsaved 77 is replaced by the 0 stored in renamed.mp, which shows that the reread uses the
  // current name.
  EXPECT_EQ(constant(preferences_path, "cur_red"), 0) << "the data come back from renamed.mp";
}

TEST_F(TrackFile, FailedWriteKeepsTheChangesPending) {
  load();
  dirty_count = 2;
  // A path under directories that do not exist makes the write fail.
  set_text(&track_file_name, path("missing/dir/track.mp").c_str());
  Output o = capture([] { EXPECT_EQ(write_track_data(0), -1); });
  EXPECT_EQ(o.out, "Writing " + path("missing/dir/track.mp") + ": failed\n") << "the progress line ends with the failure";
  EXPECT_NE(o.err.find("brannow ERROR: cannot write " + path("missing/dir/track.mp") + "\n"), std::string::npos);
  // dirty_count stays at 2, so the changes still count as unsaved.
  EXPECT_EQ(dirty_count, 2);
}

TEST_F(TrackFile, RereadFindsTheCurrentPointByName) {
  interactive_run = 1;
  load();
  const float at[2] = {1, 2};
  MP_path *a = create_point_path("a", 0, at);
  create_point_path("b", 0, at);
  ASSERT_TRUE(a);
  // A second path named a is refused with nullptr.
  EXPECT_EQ(create_point_path("a", 3, at), nullptr) << "a name in use";
  capture([] { write_track_data(0); });

  // The reread replaces the paths, so current_point is matched again by name. The edit of x to 99
  // is lost and the file's 1 comes back.
  current_point = a;
  MP_value_write(a, 0, "x", 99);
  capture([] { EXPECT_EQ(reread_track_file(), TRACK_OK); });
  ASSERT_TRUE(current_point);
  EXPECT_STREQ(current_point->name, "a");
  EXPECT_EQ(MP_value_read(current_point, 0, "x"), 1) << "the file's value, not the edit";

  // With a deleted and b saved, current_point is then cleared, and a null current_point stays null
  // after the reread.
  MP_path_delete(track_head, MP_path_find(track_head, "a"), 1);
  current_point = MP_path_find(track_head, "b");
  capture([] { write_track_data(0); });
  current_point = nullptr;
  capture([] { reread_track_file(); });
  EXPECT_EQ(current_point, nullptr);

  current_point = MP_path_find(track_head, "b");
  // The file gets the name c, then memory goes back to b. The reread finds no path named b, so
  // current_point becomes null.
  MP_path_rename(current_point, "c");
  capture([] { write_track_data(0); });
  MP_path_rename(current_point, "b");
  capture([] { reread_track_file(); });
  EXPECT_EQ(current_point, nullptr) << "its name is gone from the file";
}

TEST_F(TrackFile, RereadOfAnUnreadableFileChangesNothing) {
  // The file is written once so the name is valid, then overwritten with text MP_read cannot
  // parse.
  load();
  capture([] { write_track_data(0); });
  MP_path *kept = motion_path;
  FILE *f = std::fopen(track_file_name, "w");
  std::fputs("garbage", f);
  std::fclose(f);
  Output o = capture([] { EXPECT_EQ(reread_track_file(), TRACK_UNREADABLE); });
  EXPECT_NE(o.err.find("brannow ERROR: cannot read track file"), std::string::npos);
  // For an unreadable file, motion_path keeps the same pointer, so the old data stay.
  EXPECT_EQ(motion_path, kept);
  set_text(&track_file_name, path("gone.mp").c_str());
  // A name with no file behind it gives TRACK_NOT_ACCESSIBLE and a different message from an
  // unreadable file.
  o = capture([] { EXPECT_EQ(reread_track_file(), TRACK_NOT_ACCESSIBLE); });
  EXPECT_EQ(o.err, "brannow ERROR: can't read or write " + path("gone.mp") + "\n");
  EXPECT_EQ(motion_path, kept);
}

TEST_F(TrackFile, RotateFileIsWrittenRereadAndBackedUp) {
  // A rotate file with one path, spin, made of object tracks. It is read into rotate_head and
  // rotate_path before the track file is loaded.
  MP_path *r = make_path("spin", nullptr, 0, object_track_names, OBJECT_TRACKS);
  MP_append_point(r);
  MP_value_write(r, 0, "rx", 30);
  write_head(path("rot.mp"), {r});
  set_text(&rotate_file_name, path("rot.mp").c_str());
  set_text(&rotate_path_name, "spin");
  rotate_head = MP_read(rotate_file_name);
  rotate_path = MP_path_find(rotate_head, "spin");
  load();

  MP_value_write(rotate_path, 0, "rx", 45);
  // write_backups saves the rotate data in memory, with rx 45, to ROTATE_BACKUP_NAME and also
  // creates TRACK_BACKUP_NAME.
  capture([] { EXPECT_EQ(write_backups(), 0); });
  MP_head *backup = MP_read(ROTATE_BACKUP_NAME);
  ASSERT_TRUE(backup);
  EXPECT_EQ(MP_value_read(MP_path_find(backup, "spin"), 0, "rx"), 45);
  MP_destroy(backup);
  EXPECT_EQ(access(TRACK_BACKUP_NAME, F_OK), 0);

  capture([] { write_track_data(0); });
  // The 60 is never saved, so the reread takes rx from rot.mp as written by write_track_data.
  MP_value_write(rotate_path, 0, "rx", 60);
  capture([] { reread_track_file(); });
  EXPECT_EQ(MP_value_read(rotate_path, 0, "rx"), 45) << "Write wrote the rotate file too";
}

TEST_F(TrackFile, PolarTranslationsAreWrittenAsXYZ) {
  load();
  MP_append_points(object_path, 2);
  // Two translations of 5 units, along -z and along -x.
  const float xyz[2][3] = {{0, 0, -5}, {-5, 0, 0}};
  for (int i = 0; i < 2; i++) {
    MP_value_write(object_path, i, "tx", xyz[i][0]);
    MP_value_write(object_path, i, "ty", xyz[i][1]);
    MP_value_write(object_path, i, "tz", xyz[i][2]);
  }
  // cartesian_to_polar rewrites tx, ty and tz in place and sets polar_mode. (0, 0, -5) reads back
  // as tx 0 and tz 5, and (-5, 0, 0) as tx 90.
  capture([] { cartesian_to_polar(); });
  EXPECT_EQ(polar_mode, 1);
  EXPECT_NEAR(MP_value_read(object_path, 0, "tx"), 0, 1e-4);
  EXPECT_NEAR(MP_value_read(object_path, 0, "tz"), 5, 1e-4);
  EXPECT_NEAR(MP_value_read(object_path, 1, "tx"), 90, 1e-4);

  capture([] { EXPECT_EQ(write_backups(), 0); });
  // The backup and the track file are both checked below against the original Cartesian xyz.
  capture([] { EXPECT_EQ(write_track_data(1), 0); });
  EXPECT_EQ(polar_mode, 1);
  EXPECT_NEAR(MP_value_read(object_path, 1, "tx"), 90, 1e-4) << "memory stays polar";
  // The casts give the initializer list a single element type.
  for (const char *file : {static_cast<const char *>(TRACK_BACKUP_NAME), static_cast<const char *>(track_file_name)}) {
    MP_head *h = MP_read(file);
    ASSERT_TRUE(h);
    const MP_path *o = MP_path_find(h, "object");
    for (int i = 0; i < 2; i++)
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR(MP_value_read(o, i, object_track_names[1 + k]), xyz[i][k], 1e-4) << file;
    MP_destroy(h);
  }
}

TEST_F(TrackFile, NewPointPathHasTheDefaultsOfANewPoint) {
  // The range 2..40 by 2 already sits on the step grid, so nothing is rounded.
  range({"-a", "2", "-z", "40", "-s", "2"});
  load();
  const float at[2] = {3, 4};
  MP_path *p = create_point_path("p0", 8, at);
  ASSERT_TRUE(p);
  EXPECT_EQ(constant_names(p), names(point_constant_names, POINT_CONSTANTS));
  EXPECT_EQ(track_names(p), names(point_track_names, POINT_TRACKS));
  // Expected constants in point_constant_names order, for a point made at frame 8 under this
  // range.
  const float want[POINT_CONSTANTS] = {-5, -5, 5, 5, 20, 0, 0, 0, 1, 0, 3, 0, 0,
                                       0,  0,  0, 0, 2,  40, 2, 2, 0, 0, 0, 0, 0};
  for (int i = 0; i < POINT_CONSTANTS; i++) EXPECT_EQ(p->constant_values[i], want[i]) << point_constant_names[i];
  ASSERT_EQ(MP_num_points(p), 1);
  // The single key has type MP_PBLEND, t 8, y 4 and valid 3.
  EXPECT_EQ(MP_type_read(p, 0), MP_PBLEND);
  EXPECT_EQ(MP_value_read(p, 0, "t"), 8);
  EXPECT_EQ(MP_value_read(p, 0, "y"), 4);
  EXPECT_EQ(MP_value_read(p, 0, "error"), 0);
  EXPECT_EQ(MP_value_read(p, 0, "valid"), 3);
  EXPECT_TRUE(is_point_path(p));
  // next_point_path from nullptr returns the first point path. p is the only one, so the one after
  // it is nullptr.
  EXPECT_EQ(next_point_path(nullptr), p);
  EXPECT_EQ(next_point_path(p), nullptr);
}

TEST_F(TrackFile, RangeChosenByTheUserGoesIntoThePreferences) {
  load();
  // 1..10 by 4 rounds the maximum to 13, while lastframe keeps the 10 that was asked for.
  Output o = capture([] { set_frame_range(1, 10, 4); });
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(frame_info->maxframe, 13);
  EXPECT_EQ(frame_info->lastframe, 10);
  EXPECT_EQ(frame_count, 4);
  // The same range is copied to the track and steady constants, and ref_frame is set to the
  // minimum.
  for (const char *name : {"maxframe", "track_max", "steady_max"}) EXPECT_EQ(constant(preferences_path, name), 13);
  for (const char *name : {"minframe", "track_min", "steady_min", "ref_frame"})
    EXPECT_EQ(constant(preferences_path, name), 1);
  for (const char *name : {"step", "track_step", "steady_step"}) EXPECT_EQ(constant(preferences_path, name), 4);

  // Both faults are corrected in order. Step 0 first becomes 1, then maximum 3 is raised to
  // minimum 8, leaving one frame.
  o = capture([] { set_frame_range(8, 3, 0); });
  EXPECT_EQ(o.err,
            "brannow WARNING: frame step 0 is below 1, using 1\n"
            "brannow WARNING: maximum frame 3 is below minimum frame 8, using 8\n");
  EXPECT_EQ(frame_count, 1);
  EXPECT_EQ(constant(preferences_path, "steady_max"), 8);
}

TEST_F(TrackFile, FrameRangeRounding) {
  struct Case {
    int min, max, step;
    int want_max, want_count;
  } cases[] = {
      {1, 10, 4, 13, 4},     {1, 10, 1, 10, 10},   {0, 0, 1, 0, 1},
      {5, 5, 3, 5, 1},       {-10, 10, 7, 11, 4},  {0, 2147483647, 2, 2147483646, 1073741824},
  };
  // Worked cases: 1..10 by 4 gives 1, 5, 9, 13. -10..10 by 7 gives -10, -3, 4, 11. 0..0 and 5..5
  // keep one frame. For 0..2147483647 by 2, rounding up would pass the int limit, so the expected
  // maximum is 2147483646 with 1073741824 frames.
  for (const Case &c : cases) {
    frame_info->minframe = c.min;
    frame_info->maxframe = c.max;
    frame_info->step = c.step;
    round_frame_range();
    EXPECT_EQ(frame_info->maxframe, c.want_max) << c.min << ".." << c.max << " by " << c.step;
    EXPECT_EQ(frame_count, c.want_count) << c.min << ".." << c.max << " by " << c.step;
  }
  // A step of 0 leaves maxframe and frame_count untouched, as the expected 9 and 7 show.
  frame_info->step = 0;
  frame_info->maxframe = 9;
  frame_count = 7;
  round_frame_range();
  EXPECT_EQ(frame_info->maxframe, 9);
  EXPECT_EQ(frame_count, 7);
}

}  // namespace
