// Start-up pieces that run in-process: the command line's destinations, the batch run's wrap
// value, the pixel-aspect rule and the "-rotate" file.
#include <cmath>
#include <cstdio>

#include "brannow_core_test_util.h"
#include "brannow_start.h"
#include "brannow_track_file.h"

namespace {

using namespace brannow_test;

// Fixture that runs the program's command-line parser in-process and keeps the parsed options and
// whatever the parser wrote to standard error.
class Start : public Tracker {
 protected:
  // Frees the options of the test's last parse, since parse only frees them when it is called
  // again.
  void TearDown() override {
    free_options(&options_);
    Tracker::TearDown();
  }
  // Each parse starts from freed options and reset tracker globals, so an earlier parse cannot
  // leave a file name or flag behind. It prepends "brannow" as argv[0], captures standard error
  // into err_ and returns parse_command_line's result.
  int parse(std::vector<std::string> args) {
    free_options(&options_);
    reset_tracker_state();
    std::vector<std::string> words{"brannow"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // argv points into the strings in words, which must stay unchanged until parse_command_line
    // returns; the list ends with a null pointer.
    for (auto &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int r = 0;
    err_ = capture([&] { r = parse_command_line(int(words.size()), argv.data(), &options_); }).err;
    return r;
  }
  brannow_options options_{};
  std::string err_;
};

// "t.mp" is the one positional track file, and "-rotate" consumes two words: a file and a path
// name inside it.
TEST_F(Start, CommandLineDestinations) {
  ASSERT_EQ(parse({"t.mp", "-source", "p.", "-o", "out.", "-match", "m.mp", "-inverse", "-integer", "-fast",
                   "-wrap", "-translate_x", "-translate_y", "-scale", "-cineon", "-tif", "-new_program",
                   "-texture", "tex.rgb", "-rotate", "r.mp", "spin"}),
            0);
  EXPECT_STREQ(track_file_name, "t.mp");
  EXPECT_STREQ(image_prefix, "p.");
  EXPECT_STREQ(options_.output_prefix, "out.");
  EXPECT_STREQ(options_.match_file, "m.mp");
  EXPECT_STREQ(options_.texture_file, "tex.rgb");
  EXPECT_STREQ(rotate_file_name, "r.mp");
  EXPECT_STREQ(rotate_path_name, "spin");
  for (int flag : {options_.inverse, options_.integer, options_.fast, options_.wrap, options_.lock_translate_x,
                   options_.lock_translate_y, options_.lock_scale, options_.cineon, options_.tif,
                   options_.new_program})
    EXPECT_EQ(flag, 1);
  // None of these flags turns on anamorphic; only "-ana" or "-anamorphic" does.
  EXPECT_EQ(anamorphic, 0);

  // With no arguments every destination is null and wrap is 0, which holds only because parse
  // resets the globals first.
  ASSERT_EQ(parse({}), 0);
  EXPECT_EQ(track_file_name, nullptr);
  EXPECT_EQ(options_.output_prefix, nullptr);
  EXPECT_EQ(options_.wrap, 0);

  for (const char *ana : {"-ana", "-anamorphic"}) {
    ASSERT_EQ(parse({ana}), 0);
    EXPECT_EQ(anamorphic, 1) << ana;
  }
}

// Each fault makes the parser return a negative value: "-rotate" without its path name, an unknown
// option, two track files, "-o" or "-source" with nothing after it, and a lone "-".
TEST_F(Start, CommandLineFaults) {
  const std::vector<std::vector<std::string>> faults = {
      {"-rotate", "r.mp"}, {"-bogus"}, {"a.mp", "b.mp"}, {"-o"}, {"-source"}, {"-"},
  };
  for (auto &args : faults) EXPECT_LT(parse(args), 0) << testing::PrintToString(args);
  // A frame-range option left in argv was refused, and named, by ANI_init already.
  for (const char *option : {"-a", "-z", "-s", "-V", "-aV", "-W"}) {
    EXPECT_LT(parse({"t.mp", option, "abc"}), 0) << option;
    EXPECT_EQ(err_, "") << option;
  }
}

// The wrap preference stored in the track file decides the batch wrap unless the command line's
// wrap is 1. Traced: preference 0 gives 0, preference 1 gives 1, and preference 0 with o.wrap 1
// gives 1.
TEST_F(Start, BatchWrapComesFromTheTrackFileUnlessGiven) {
  capture([] { load_track_file("track.mp", 0); });
  brannow_options o{};
  EXPECT_EQ(batch_wrap(&o), 0);
  MP_constant_write(preferences_path, "wrap", 1);
  EXPECT_EQ(batch_wrap(&o), 1);
  MP_constant_write(preferences_path, "wrap", 0);
  o.wrap = 1;
  EXPECT_EQ(batch_wrap(&o), 1);
}

// The printed aspect is (window height / viewport height) over (window width / viewport width).
// For example, 1.5 × 1023 / (2 × 777) gives 0.98745, and a window height of 0.76 gives 0.50031,
// which sets anamorphic.
TEST_F(Start, PixelAspectSetsAnamorphicOnlyForGivenRectangles) {
  struct Case {
    std::vector<std::pair<const char *, const char *>> env;
    std::vector<std::string> options;
    int anamorphic_before;  // "-anamorphic"
    const char *printed;
    int anamorphic;
  } cases[] = {
      {{}, {"-V", "0 0 1023 777", "-W", "-1 -0.75 1 0.75"}, 0, "pixel aspect ratio =    0.98745\n", 0},
      {{}, {"-V", "0 0 1023 777", "-W", "-1 -0.38 1 0.38"}, 0, "pixel aspect ratio =    0.50031\n", 1},
      {{{"viewport", "0 0 1023 777"}, {"window", "-1 -0.38 1 0.38"}}, {}, 0, "pixel aspect ratio =    0.50031\n", 1},
      {{}, {"-V", "0 0 1023 777"}, 0, "pixel aspect ratio =    1.00031\n", 0},
      // Without both, the aspect the run takes: square pixels, or twice as wide as high.
      {{}, {"-W", "-1 -0.38 1 0.38"}, 0, "pixel aspect ratio =    1.00000\n", 0},
      {{}, {}, 0, "pixel aspect ratio =    1.00000\n", 0},
      {{}, {}, 1, "pixel aspect ratio =    0.50000\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    // The environment variables are set only while range() runs, so the viewport and window are
    // read from them then.
    for (auto &kv : c.env) setenv(kv.first, kv.second, 1);
    range(c.options);
    for (auto &kv : c.env) unsetenv(kv.first);
    anamorphic = c.anamorphic_before;
    double aspect = 0;
    Output o = capture([&] { aspect = check_pixel_aspect(); });
    EXPECT_EQ(o.out, c.printed);
    char returned[64];
    // The returned value is formatted like the printed line, so the test checks that the printed
    // aspect is the returned one.
    std::snprintf(returned, sizeof returned, "pixel aspect ratio = %10.5f\n", aspect);
    EXPECT_EQ(o.out, returned) << "the aspect printed is the one returned";
    EXPECT_EQ(anamorphic, c.anamorphic);
  }
}

TEST_F(Start, RotateFileAndPathMustExist) {
  MP_path *spin = MP_path_create("spin", 0, nullptr, 0, nullptr);
  write_head(path("rot.mp"), {spin});
  struct Case {
    const char *file, *name;
    int result;
    std::string err;
  } cases[] = {
      {"rot.mp", "spin", 0, ""},
      {"rot.mp", "tilt", -1, "ERROR: cannot find 'tilt' in rotation mpfile 'rot.mp'\n"},
      {"none.mp", "spin", -1, "ERROR: cannot open rotation mpfile none.mp\n"},
  };
  for (const Case &c : cases) {
    reset_tracker_state();
    set_text(&rotate_file_name, c.file);
    set_text(&rotate_path_name, c.name);
    int r = 0;
    Output o = capture([&] { r = read_rotate_file(); });
    EXPECT_EQ(r, c.result) << c.file << " " << c.name;
    // The expected error is matched as the tail of standard error, so earlier lines may come
    // before it.
    EXPECT_TRUE(o.err.size() >= c.err.size() && o.err.compare(o.err.size() - c.err.size(), c.err.size(), c.err) == 0)
        << o.err;
    if (r == 0) {
      EXPECT_TRUE(rotate_path && rotate_head);
    }
  }
}

}  // namespace
