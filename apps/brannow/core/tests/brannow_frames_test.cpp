// Frame images: name patterns, whole and viewport reads in the tracker's form, the first
// frame, and the prefix helpers on generated sequences.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

#include "brannow_core_test_util.h"
#include "brannow_frames.h"

namespace {

using namespace brannow_test;

// Adds helpers to Tracker that put frame files in the test directory under path(). write_rgb sets
// each pixel's red sample so a test can tell from the value which pixel it read.
class Frames : public Tracker {
 protected:
  // An 8-bit RGB frame over 0..w-1, 0..h-1 whose red sample at (x, y) is x + 10 y + tag.
  void write_rgb(const std::string &name, int tag, int w = 10, int h = 8) {
    // The window's corners are inclusive, so w - 1 and h - 1 give w by h pixels: with the
    // defaults, 10 by 8, that is 80 samples per channel.
    Raster r(RAS_create(0, 0, w - 1, h - 1, 3, 0));
    for (int i = 0; i < r->chan_size; i++) {
      // With the default width 10, the formula reduces to i + tag. Index 23 is x 3, y 2, so with
      // tag 0 its red sample is 23. Wider frames break that match: at width 20, index 23 is x 3, y
      // 1, which gives 13.
      RAS_chan8(r.get(), RAS_CHAN_R)[i] = uint8_t(i % w + 10 * (i / w) + tag);
      RAS_chan8(r.get(), RAS_CHAN_G)[i] = 100;
      RAS_chan8(r.get(), RAS_CHAN_B)[i] = 200;
    }
    RAS_write_sgi(r.get(), path(name).c_str());
  }
  // The file holds only "x", not an image. It suits tests where only the name has to exist, and it
  // stands for a frame that is found but cannot be read.
  void touch(const std::string &name) { std::ofstream(path(name)) << "x"; }
  // read_frame_image and load_first_frame build every name they try from image_prefix, so frames
  // are looked for inside the test directory.
  void prefix(const std::string &p) { set_text(&image_prefix, path(p).c_str()); }
};

TEST_F(Frames, PatternsComposeEveryName) {
  const char *want[FRAME_PATTERNS] = {
      "s.7.rgb",   "s.0007.rgb",  "s.7.rla",   "s.0007.rla", "s.7.cin",    "s.0007.cin",  "s.7.sgi",
      "s.0007.sgi", "s.7.tif",    "s.0007.tif", "s.7",       "s.7.rgb16",  "s.0007.rgb16", "s.7.rgb8",
      "s.0007.rgb8", "s.",        "s.7.jpg",   "s.0007.jpg", "s.0007",     "s.0007.tga",  "s.7.tga"};
  // The expected names are listed in pattern order: index 15 is the bare prefix, and index 20
  // (tga) is the last.
  for (int p = 0; p < FRAME_PATTERNS; p++) EXPECT_EQ(frame_file_name("s.", p, 7), want[p]);
  // A negative frame in a four-digit pattern keeps the width: the sign takes one of the four
  // places, so -3 gives -003.
  EXPECT_EQ(frame_file_name("s.", 1, -3), "s.-003.rgb");
  std::string long_prefix(700, 'a');
  // Pattern 12 is the unpadded rgb16 name. Even with a 700-character prefix the whole name comes
  // back, uncut.
  EXPECT_EQ(frame_file_name(long_prefix.c_str(), 12, 12345), long_prefix + "12345.rgb16");
}

// When several names exist, the one with the lowest pattern index wins. A one-byte non-image file
// still counts as found, so only the name matters here.
TEST_F(Frames, FirstReadableNameWins) {
  struct Case {
    std::vector<std::string> files;
    int patterns;
    int want;
  } cases[] = {
      {{"shot.1.rgb", "shot.0001.rgb"}, FRAME_PATTERNS, 0},
      {{"shot.0001.rgb"}, FRAME_PATTERNS, 1},
      {{"shot.0001.tif"}, FRAME_PATTERNS, 9},
      {{"shot.", "shot.1.jpg"}, FRAME_PATTERNS, 15},
      {{"shot.1.tga"}, FRAME_PATTERNS, 20},
      {{"shot.1.tga"}, STEADY_FRAME_PATTERNS, -1},
      {{}, FRAME_PATTERNS, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.files));
    // Removing the previous case's files keeps each case from finding another's.
    std::system(("rm -f " + dir_ + "/shot*").c_str());
    for (auto &f : c.files) touch(f);
    std::string name;
    // The tga pattern lies outside the STEADY_FRAME_PATTERNS range, so with that limit shot.1.tga
    // is not found and the result is -1.
    EXPECT_EQ(find_frame_file(path("shot.").c_str(), 1, c.patterns, &name), c.want);
    if (c.want >= 0) {
      // Each case lists its expected winner first.
      EXPECT_EQ(name, path(c.files[0]));
    }
  }
}

TEST_F(Frames, FramesComeInTheTrackersForm) {
  prefix("seq.");
  write_rgb("seq.1.rgb", 0);

  // This frame is 4 by 2 pixels, 16-bit, with three colour channels and a matte. Read back, a
  // sample keeps its high byte: 0x2400 comes back as 0x24.
  Raster wide(RAS_create16(0, 0, 3, 1, 3, 1));
  for (int c = 0; c < 4; c++)
    for (int i = 0; i < wide->chan_size; i++) RAS_chan16(wide.get(), c)[i] = uint16_t(0x1200 * (c + 1) + i);
  RAS_write_sgi(wide.get(), path("seq.2.rgb").c_str());

  // This image has no colour, only a matte, 5 by 3 pixels with sample i set to 7 i (at most 98).
  // It is read back as red, green and blue each holding 7 i, and the matte is dropped.
  Raster grey(RAS_create(0, 0, 4, 2, 0, 1));
  for (int i = 0; i < grey->chan_size; i++) RAS_chan8(grey.get(), RAS_CHAN_MATTE)[i] = uint8_t(7 * i);
  RAS_write_sgi(grey.get(), path("seq.3.rgb").c_str());

  Raster one;
  // Reading prints its "reading <name>" line on stdout, which capture collects.
  Output o = capture([&] { one.reset(read_frame_image(1)); });
  ASSERT_TRUE(one);
  EXPECT_EQ(o.out, "reading " + path("seq.1.rgb") + "\n");
  EXPECT_EQ(one->bytes_per_sample, RAS_SAMPLES_8);
  EXPECT_EQ(RAS_chan8(one.get(), RAS_CHAN_R)[23], 23);

  Raster two;
  capture([&] { two.reset(read_frame_image(2)); });
  ASSERT_TRUE(two);
  EXPECT_EQ(two->bytes_per_sample, RAS_SAMPLES_8);
  EXPECT_EQ(RAS_chan8(two.get(), RAS_CHAN_G)[0], 0x24);
  ASSERT_TRUE(RAS_chan8(two.get(), RAS_CHAN_MATTE)) << "an image with colour keeps its matte";

  Raster three;
  capture([&] { three.reset(read_frame_image(3)); });
  ASSERT_TRUE(three);
  EXPECT_EQ(three->num_chan, 3);
  EXPECT_EQ(three->num_matte, 0);
  EXPECT_EQ(RAS_chan8(three.get(), RAS_CHAN_MATTE), nullptr);
  for (int c = RAS_CHAN_R; c <= RAS_CHAN_B; c++)
    for (int i = 0; i < three->chan_size; i++) ASSERT_EQ(RAS_chan8(three.get(), c)[i], 7 * i) << c;
}

// The failure message names every pattern tried, in order; the bare prefix shows as "nothing".
// seq.2.rgb exists but holds one byte, so it is found and then fails to read.
TEST_F(Frames, MissingOrBrokenFramesGiveNullAndAMessage) {
  prefix("seq.");
  touch("seq.2.rgb");
  Output o = capture([] { EXPECT_EQ(read_frame_image(1), nullptr); });
  EXPECT_EQ(o.out, "cannot open " + path("seq.") + "1 (tried " + path("seq.") +
                       " followed by 1.rgb, 0001.rgb, 1.rla, 0001.rla, 1.cin, 0001.cin, 1.sgi, 0001.sgi, 1.tif, "
                       "0001.tif, 1, 1.rgb16, 0001.rgb16, 1.rgb8, 0001.rgb8, nothing, 1.jpg, 0001.jpg, 0001, "
                       "0001.tga, 1.tga)\n");
  // A first frame that is not there says where the range comes from, unless it was given.
  const std::string hint = "; the frame range comes from -a and -z or the track file's preferences\n";
  // With no range given, the first frame tried is 0, and the hint about where the range comes from
  // ends the output.
  o = capture([] { EXPECT_EQ(load_first_frame(), -1); });
  EXPECT_EQ(o.out.rfind("cannot open " + path("seq.") + "0 (tried ", 0), 0u) << o.out;
  EXPECT_EQ(o.out.size() - o.out.rfind(hint), hint.size()) << o.out;
  // Once -a and -z are given, the same failure leaves the hint out.
  range({"-a", "1", "-z", "3"});
  o = capture([] { EXPECT_EQ(load_first_frame(), -1); });
  EXPECT_EQ(o.out.find("the frame range comes from"), std::string::npos) << o.out;
  o = capture([] { EXPECT_EQ(read_frame_image(2), nullptr); });
  EXPECT_NE(o.err.find("ERROR: cannot read " + path("seq.2.rgb") + "\n"), std::string::npos) << o.err;

  write_rgb("seq.5.rgb", 5);
  capture([] { EXPECT_EQ(load_frame(5), 1); });
  // The pointer is kept so the next check can see that a failed load_frame leaves current_image as
  // it was.
  RAS_raster *kept = current_image;
  capture([] { EXPECT_EQ(load_frame(6), 0); });
  EXPECT_EQ(current_image, kept) << "the shown frame stays when the next cannot be read";
}

TEST_F(Frames, ASubViewportReadsOnlyItsRegion) {
  prefix("seq.");
  write_rgb("seq.0001.rgb", 0);
  // The full viewport is set to the 10 by 8 image, so the requested viewport of -V is a proper
  // part of it.
  full_viewport[2] = 9;
  full_viewport[3] = 7;
  range({"-V", "2", "3", "5", "6"});
  Raster r;
  Output o = capture([&] { r.reset(read_frame_image(1)); });
  ASSERT_TRUE(r);
  EXPECT_EQ(o.out, "reading " + path("seq.0001.rgb") + ",   2   3    5   6\n");
  EXPECT_EQ(r->window_left, 2);
  EXPECT_EQ(r->window_bottom, 3);
  EXPECT_EQ(r->window_right, 5);
  EXPECT_EQ(r->window_top, 6);
  // The region's first sample is pixel (2, 3), and its red sample is 2 + 10 × 3 = 32.
  EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_R)[0], 32);

  // A -V equal to the full viewport reads the whole image, with no region on the "reading" line.
  range({"-V", "0", "0", "9", "7"});
  o = capture([&] { r.reset(read_frame_image(1)); });
  EXPECT_EQ(o.out, "reading " + path("seq.0001.rgb") + "\n") << "the whole image is no sub-viewport";
}

TEST_F(Frames, FirstFrameIsReadTwiceAndCentresTheMotion) {
  range({"-a", "4", "-z", "9"});
  prefix("seq.");
  write_rgb("seq.4.rgb", 1, 21, 11);
  // A motion path with no tracks is enough to receive the centre that load_first_frame writes.
  motion_path = MP_path_create("motion", MOTION_CONSTANTS, motion_constant_names, 0, nullptr);
  Output o = capture([] { EXPECT_EQ(load_first_frame(), 0); });
  EXPECT_EQ(count_of(o.out, "reading "), 2);
  ASSERT_TRUE(first_image && current_image);
  EXPECT_NE(first_image, current_image);
  // The centre is (size - 1) / 2: for 21 by 11, that is 20/2 = 10 and 10/2 = 5.
  EXPECT_EQ(MP_constant_read(motion_path, "center_x"), 10);
  EXPECT_EQ(MP_constant_read(motion_path, "center_y"), 5);
  MP_path_destroy(motion_path);
  motion_path = nullptr;

  // No seq.5.rgb exists, so loading fails, and first_image stays the frame already loaded.
  range({"-a", "5"});
  RAS_raster *kept = first_image;
  capture([] { EXPECT_EQ(load_first_frame(), -1); });
  EXPECT_EQ(first_image, kept);
}

// Motion keys made on frames of another size (a track file of another sequence) would steady
// about a centre that is not this sequence's: one outside the first frame is warned of, once.
TEST_F(Frames, ACentreOutsideTheFirstFrameIsWarnedOf) {
  range({"-a", "1", "-z", "2"});
  prefix("seq.");
  // For a 20 by 10 frame the centre is (19/2, 9/2) = (9.5, 4.5), the first case's values.
  write_rgb("seq.1.rgb", 0, 20, 10);
  set_text(&track_file_name, "t.mp");
  const std::string warning =
      "WARNING: the centre 319.5 239.5 of the motion in t.mp lies outside the first frame (20 x 10 pixels): the "
      "track file was made for frames of another size\n";
  struct Case {
    float cx, cy;
    bool keyed;
    std::string err;
  } cases[] = {
      {9.5f, 4.5f, true, ""},
      {319.5f, 239.5f, true, warning},
      {319.5f, 239.5f, false, ""},  // no motion to steady by yet
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.cx) + (c.keyed ? " keyed" : ""));
    const char *t[] = {"t"};
    motion_path = MP_path_create("motion", MOTION_CONSTANTS, motion_constant_names, 1, t);
    // Only a path with a key has motion to steady by; the unkeyed case gives no warning even
    // though its centre lies outside the frame.
    if (c.keyed) MP_insert_key(motion_path, 1);
    MP_constant_write(motion_path, "center_x", c.cx);
    MP_constant_write(motion_path, "center_y", c.cy);
    Output o = capture([] { EXPECT_EQ(load_first_frame(), 0); });
    EXPECT_EQ(o.err, c.err);
    // In every case, keyed or not and inside or not, the centre is overwritten with the first
    // frame's.
    EXPECT_EQ(MP_constant_read(motion_path, "center_x"), 9.5f) << "the centre is the first frame's from now on";
    MP_path_destroy(motion_path);
    motion_path = nullptr;
  }
}

// Anything but a regular file named like a frame is refused at once with a line naming it: the
// open of a FIFO would wait for ever, also for the first frame. A device the prefix itself
// names is read.
TEST_F(Frames, FramesThatAreNoFilesAreRefusedWithoutWaiting) {
  prefix("seq.");
  ASSERT_EQ(mkfifo(path("seq.1.rgb").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(path("seq.2.tif").c_str(), 0755), 0);
  // The link is followed, so the refusal names what it points to: a character device.
  ASSERT_EQ(symlink("/dev/null", path("seq.3.rgb").c_str()), 0);
  const struct {
    int frame;
    std::string name, what;
  } cases[] = {{1, "seq.1.rgb", "a FIFO"}, {2, "seq.2.tif", "a directory"}, {3, "seq.3.rgb", "a character device"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Raster r;
    Output o = capture([&] { r.reset(read_frame_image(c.frame)); });
    EXPECT_FALSE(r);
    EXPECT_EQ(o.err, "brannow ERROR: " + path(c.name) + " is " + c.what + ", not an image file\nERROR: cannot read " +
                         path(c.name) + "\n");
  }
  range({"-a", "1", "-z", "3"});
  // The FIFO named seq.1.rgb is refused for the first frame too, without waiting on its open.
  Output o = capture([] { EXPECT_EQ(load_first_frame(), -1); });
  EXPECT_NE(o.err.find("is a FIFO, not an image file\n"), std::string::npos) << o.err;

  // Here the name tried comes from the bare-prefix pattern, which is the device itself. It is read
  // rather than refused, and fails only as an unreadable image.
  set_text(&image_prefix, "/dev/null");
  o = capture([] { EXPECT_EQ(read_frame_image(1), nullptr); });
  EXPECT_EQ(o.err.find("not an image file"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("ERROR: cannot read /dev/null\n"), std::string::npos) << o.err;
}

TEST_F(Frames, TheFirstFrameFixesTheWholeImage) {
  current_image = RAS_create(0, 0, 2047, 1555, 3, 0);
  // The window's y extent is 1556 / 2048 = 0.759765625, which the warning prints as 0.7598.
  Output o = capture([] { set_full_frame(); });
  EXPECT_EQ(o.err, "WARNING: Setting V to 0 0 2047 1555, W to -1 -0.7598 1 0.7598\n");
  const int32_t whole[4] = {0, 0, 2047, 1555};
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(frame_info->viewport[k], whole[k]);
    EXPECT_EQ(frame_info->active_viewport[k], whole[k]);
    EXPECT_EQ(full_viewport[k], whole[k]);
  }
  EXPECT_EQ(frame_info->viewport_set, 1);
  EXPECT_EQ(frame_info->window_set, 1);
  EXPECT_FLOAT_EQ(frame_info->window[3], 1556.0f / 2048.0f);
  // Right after the first frame fixes the whole image, full_frame_info holds every byte of
  // frame_info.
  EXPECT_EQ(std::memcmp(&full_frame_info, frame_info, sizeof full_frame_info), 0);

  // A viewport given on the command line stays; the whole image is still the image's.
  range({"-V", "100 100 199 149"});
  // Because a viewport was given with -V, there is no warning, and the viewport stays 199 wide on
  // the right. full_viewport still records the image's own 2047, while full_frame_info takes the
  // given viewport.
  o = capture([] { set_full_frame(); });
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(frame_info->viewport[2], 199);
  EXPECT_EQ(full_viewport[2], 2047);
  EXPECT_EQ(full_frame_info.viewport[2], 199);
}

// The last run of digits comes off, together with any extension after it: shot_v2.0003.exr gives
// shot_v2. and shot12 gives shot. A name with no digits before its extension stays whole, as does
// one that would be left empty, such as 0099.cin or 9.
TEST_F(Frames, TrimToPrefix) {
  struct Case {
    const char *name, *want;
  } cases[] = {
      {"plates/shot.0012.rgb", "plates/shot."},
      {"shot12", "shot"},
      {"a/b.0099.cin", "a/b."},
      {"a/frame.", "a/frame."},
      {"0099.cin", "0099.cin"},
      {"shot.0012.rgb16", "shot."},
      {"shot.7.rgb8", "shot."},
      {"shot.12.tga", "shot."},
      {"shot_v2.0003.exr", "shot_v2."},
      {"image.tif", "image.tif"},
      {"x", "x"},
      {"9", "9"},
      {"", ""},
  };
  for (const Case &c : cases) {
    std::string s = c.name;
    trim_to_prefix(&s[0]);
    EXPECT_STREQ(s.c_str(), c.want) << c.name;
  }
}

// Only names made of the prefix and then a number count, so shot.x, shotty.1 and other.5 are
// ignored. The step is the smallest gap between distinct frames: 10, 12, 14, 20 give 2, and a
// duplicated 4 adds no zero gap. A single frame gives a step of 1.
TEST_F(Frames, ScanFindsTheRangeOfASequence) {
  struct Case {
    std::vector<std::string> files;
    int min, max, step;
  } cases[] = {
      {{"shot.10.rgb", "shot.12.rgb", "shot.0014.rgb", "shot.20", "shot.x", "shotty.1", "other.5"}, 10, 20, 2},
      {{"shot.7.rgb"}, 7, 7, 1},
      {{"shot.-3.rgb", "shot.1.rgb", "shot.5.rgb"}, -3, 5, 4},
      {{"shot.4.rgb", "shot.4.tif", "shot.6.rgb"}, 4, 6, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.files));
    // Each case starts from an empty directory, so frames from earlier cases cannot widen the
    // range.
    std::system(("rm -f " + dir_ + "/*").c_str());
    for (auto &f : c.files) touch(f);
    int min = 0, max = 0, step = 0;
    Output o = capture([&] { scan_frame_range(path("shot.").c_str(), &min, &max, &step); });
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(o.out, "finding frame range for " + path("shot.") + "\nDirectory is " + dir_ + "\n*min = " +
                         std::to_string(c.min) + ", *max = " + std::to_string(c.max) +
                         ", *step = " + std::to_string(c.step) + "\n");
  }
}

TEST_F(Frames, ScanWithoutADirectoryOrInTheRoot) {
  int min = 1, max = 2, step = 3;
  Output o = capture([&] { scan_frame_range(path("none/shot.").c_str(), &min, &max, &step); });
  EXPECT_EQ(o.err, "Cannot open directory '" + path("none") + "'\n");
  // Packing the three values into one number checks that all three keep their earlier values (1,
  // 2, 3) when the directory cannot be opened.
  EXPECT_EQ(min * 100 + max * 10 + step, 123);

  o = capture([&] { scan_frame_range("/brannow-no-such-sequence.", &min, &max, &step); });
  EXPECT_NE(o.out.find("Directory is /\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.err, "");

  touch("shot.3.rgb");
  // A prefix without a slash prints no directory line and is looked for relative to the working
  // directory. Finding shot.3.rgb here therefore depends on the working directory being the one
  // path() writes into.
  o = capture([&] { scan_frame_range("shot.", &min, &max, &step); });
  EXPECT_EQ(o.out, "finding frame range for shot.\n*min = 3, *max = 3, *step = 1\n");
}

}  // namespace
