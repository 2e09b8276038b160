// The batch road through the real program: a synthetically shaken sequence steadied with
// "-o", whole-pixel runs compared bit for bit, and the refusals and faults of a run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "brannow_steady_test_util.h"
#include "mp.h"
#include "ras.h"
#include "testkit.h"

namespace {

using namespace steady_sequence;

struct FreeRaster {
  void operator()(RAS_raster *r) const { RAS_free(r); }
};
using Raster = std::unique_ptr<RAS_raster, FreeRaster>;

std::string slurp(const std::string &name) { return testkit::read_text(name); }

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct Result {
  int status;
  std::string out, err;
};

class Batch : public testing::Test {
 protected:
  static constexpr int kWidth = 160, kHeight = 120, kFrames = 6;

  void SetUp() override {
    dir_ = scratch_.dir();
    ASSERT_FALSE(dir_.empty());
  }

  std::string file(const std::string &name) const { return dir_ + "/" + name; }

  // The program in the scratch directory, without a display or frame-range variables.
  // A prefix such as "prlimit ..." runs the program through that command.
  Result run(const std::string &args, const std::string &prefix = "") {
    std::string command = "cd '" + dir_ +
                          "' && " + prefix + "env -u DISPLAY -u minframe -u maxframe -u step -u viewport -u window "
                          "-u firstframe -u lastframe -u curframe -u active_viewport " +
                          testkit::program("brannow") + " " + args + " >.out 2>.err";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(file(".out")), slurp(file(".err"))};
  }

  // Frames shaky.1.rgb .. shaky.N.rgb of the picture shaken frame by frame, and track.mp whose
  // motion keys undo the shakes.
  void make_sequence(bool rotate = true) {
    shakes_.clear();
    for (int f = 1; f <= kFrames; f++) {
      shakes_.push_back(shake_of(f, rotate));
      Raster r(picture_.frame(shakes_.back()));
      RAS_write_sgi(r.get(), file("shaky." + std::to_string(f) + ".rgb").c_str());
    }
    write_track("track.mp", motion_path_for(picture_, 1, shakes_));
  }

  void write_track(const std::string &name, MP_path *motion) {
    MP_head *h = MP_create();
    MP_path_add(h, motion);
    ASSERT_EQ(MP_write(h, file(name).c_str()), 0);
    MP_destroy(h);
  }

  Raster read(const std::string &name) { return Raster(RAS_read(file(name).c_str())); }

  Picture picture_{kWidth, kHeight};
  std::vector<Shake> shakes_;
  testkit::ScratchDir scratch_;
  std::string dir_;
};

TEST_F(Batch, ShakenSequenceComesOutSteady) {
  make_sequence();
  Raster still(picture_.frame({0, 0, 0}));
  // The measure itself: it sees a known shift of a tenth of a pixel, and the shaken input.
  Raster moved(picture_.frame({0.1, 0, 0}));
  double dx = 0, dy = 0;
  residual_motion(moved.get(), still.get(), 20, &dx, &dy);
  EXPECT_NEAR(dx, 0.1, 0.01);
  EXPECT_NEAR(dy, 0, 0.01);

  Result r = run("track.mp -source shaky. -o steady. -a 1 -z 6");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string doing;
  for (int f = 1; f <= kFrames; f++) doing += "Doing shaky." + std::to_string(f) + ".rgb...\n";
  EXPECT_TRUE(contains(r.out, doing)) << r.out;
  double worst = 0, worst_input = 0;
  for (int f = 1; f <= kFrames; f++) {
    Raster in = read("shaky." + std::to_string(f) + ".rgb");
    Raster out = read("steady." + std::to_string(f) + ".rgb");
    ASSERT_TRUE(out) << f;
    worst = std::max(worst, residual_motion(out.get(), still.get(), 12));
    worst_input = std::max(worst_input, residual_motion(in.get(), still.get(), 12));
  }
  EXPECT_LT(worst, 0.05);
  EXPECT_GT(worst_input, 1.0) << "the input really is shaken";

  // Bilinear sampling steadies as well, with a little more left over.
  r = run("track.mp -source shaky. -o fast. -a 1 -z 6 -fast");
  ASSERT_EQ(r.status, 0) << r.err;
  for (int f = 1; f <= kFrames; f++) {
    Raster out = read("fast." + std::to_string(f) + ".rgb");
    ASSERT_TRUE(out);
    EXPECT_LT(residual_motion(out.get(), still.get(), 12), 0.1) << f;
  }
}

// Render farms run jobs under an address-space limit ("ulimit -v"): a run under 512 MiB
// writes the same frames as one without a limit.
TEST_F(Batch, RunsUnderAnAddressSpaceLimit) {
  if (testkit::address_sanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
  make_sequence();
  // The frames carry their own names, so both runs write the same names in turn.
  Result r = run("track.mp -source shaky. -o out. -a 1 -z 6");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> free_run;
  for (int f = 1; f <= kFrames; f++) free_run.push_back(slurp(file("out." + std::to_string(f) + ".rgb")));
  const std::string limit = "prlimit --as=536870912 ";
  r = run("track.mp -source shaky. -o out. -a 1 -z 6", limit);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int f = 1; f <= kFrames; f++)
    EXPECT_TRUE(slurp(file("out." + std::to_string(f) + ".rgb")) == free_run[size_t(f - 1)]) << f;
  r = run("track.mp -source shaky. -o fast. -a 1 -z 6 -fast", limit);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int f = 1; f <= kFrames; f++) EXPECT_TRUE(read("fast." + std::to_string(f) + ".rgb")) << f;
}

// Whole-pixel runs move samples and nothing else: the output is the input shifted (or
// rolled) by the rounded translation, bit for bit.
TEST_F(Batch, IntegerRunsAreExactShifts) {
  make_sequence();
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "-wrap" : "no wrap");
    Result r = run(std::string("track.mp -source shaky. -o whole. -a 1 -z 6 -integer") + (wrap ? " -wrap" : ""));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("brannow Warning: -integer implies rotate set to 0\n"),
              r.out.rfind("brannow Warning: -integer implies rotate set to 0\n"))
        << "once";
    EXPECT_TRUE(contains(r.out, "brannow Warning: -integer implies rotate set to 0\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "implies scale")) << r.out;
    for (int f = 1; f <= kFrames; f++) {
      SCOPED_TRACE(f);
      Raster in = read("shaky." + std::to_string(f) + ".rgb");
      Raster out = read("whole." + std::to_string(f) + ".rgb");
      ASSERT_TRUE(in && out);
      const Shake &s = shakes_[size_t(f - 1)];
      const double a = -s.theta * kPi / 180;
      const int ix = int(std::floor(-(std::cos(a) * s.dx - std::sin(a) * s.dy) + 0.5));
      const int iy = int(std::floor(-(std::sin(a) * s.dx + std::cos(a) * s.dy) + 0.5));
      int wrong = 0;
      for (int c = 0; c < 3; c++)
        for (int y = 0; y < kHeight; y++)
          for (int x = 0; x < kWidth; x++) {
            int sx = x - ix, sy = y - iy;
            int want = 0;
            if (wrap) {
              sx = (sx % kWidth + kWidth) % kWidth;
              sy = (sy % kHeight + kHeight) % kHeight;
            }
            if (sx >= 0 && sx < kWidth && sy >= 0 && sy < kHeight) want = RAS_chan8(in.get(), c)[sy * kWidth + sx];
            wrong += RAS_chan8(out.get(), c)[y * kWidth + x] != want;
          }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST_F(Batch, RangesOutsideTheMotionKeysAreRefused) {
  make_sequence();
  struct Case {
    const char *range;
    const char *message;
  } cases[] = {
      {"-a 0 -z 6", "minframe 0 less than first frame in motion path\n"},
      {"-a 1 -z 7", "maxframe 7 greater than last frame in motion path\n"},
      {"-a 2 -z 9 -s 3", "maxframe 11 greater than last frame in motion path\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.range);
    Result r = run(std::string("track.mp -source shaky. -o out. ") + c.range);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(contains(r.out, "Doing")) << r.out;
  }
  EXPECT_EQ(access(file("out.1.rgb").c_str(), F_OK), -1);
  EXPECT_EQ(access(file("out.2.rgb").c_str(), F_OK), -1);
}

TEST_F(Batch, FaultsStopTheRunAfterTheFramesBeforeThem) {
  make_sequence(false);
  ASSERT_EQ(unlink(file("shaky.4.rgb").c_str()), 0);
  Result r = run("track.mp -source shaky. -o out. -a 1 -z 6");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brannow ERROR: cannot open shaky.4\n");
  EXPECT_TRUE(contains(r.out, "Doing shaky.3.rgb...\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Doing shaky.5")) << r.out;
  for (int f = 1; f <= 3; f++) EXPECT_EQ(access(file("out." + std::to_string(f) + ".rgb").c_str(), F_OK), 0) << f;
  EXPECT_EQ(access(file("out.5.rgb").c_str(), F_OK), -1);

  struct Case {
    const char *args;
    const char *message;
  } cases[] = {
      {"track.mp -source shaky. -o shaky. -a 1 -z 3", "brannow ERROR: output file shaky.1.rgb is the input file\n"},
      {"track.mp -source shaky. -o '' -a 1 -z 3", "brannow ERROR: no output prefix\n"},
      {"track.mp -source shaky. -o out. -a 1 -z 3 -match none.mp", "brannow ERROR: cannot open other track file none.mp\n"},
      {"track.mp -source shaky. -o nodir/out. -a 1 -z 3", "brannow ERROR: cannot create output file nodir/out.1.rgb\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const std::string before = slurp(file("shaky.1.rgb"));
    r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_EQ(slurp(file("shaky.1.rgb")), before);
  }

  // A motion key that collapses the frame is refused before anything is resampled.
  MP_head *h = MP_read(file("track.mp").c_str());
  ASSERT_TRUE(h);
  MP_path *motion = MP_path_find(h, "motion");
  MP_value_write(motion, 1, "scale", 0);
  ASSERT_EQ(MP_write(h, file("track.mp").c_str()), 0);
  MP_destroy(h);
  r = run("track.mp -source shaky. -o bad. -a 1 -z 3");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brannow ERROR: bad transform at frame 2\n");
  EXPECT_EQ(access(file("bad.1.rgb").c_str(), F_OK), 0);
  EXPECT_EQ(access(file("bad.2.rgb").c_str(), F_OK), -1);
}

// "-match" puts frames steadied by their own motion back into the match file's motion, and
// "-inverse" puts the motion back into steadied frames: a run of each on a steady picture
// gives the shaken frames again.
TEST_F(Batch, MatchAndInverseReapplyMotion) {
  make_sequence();
  Raster still(picture_.frame({0, 0, 0}));
  for (int f = 1; f <= kFrames; f++) RAS_write_sgi(still.get(), file("still." + std::to_string(f) + ".rgb").c_str());
  std::vector<Shake> none(kFrames, Shake{0, 0, 0});
  write_track("zero.mp", motion_path_for(picture_, 1, none));
  for (const char *args : {"track.mp -source still. -o inv. -a 1 -z 6 -inverse",
                           "zero.mp -source still. -o match. -a 1 -z 6 -match track.mp"}) {
    SCOPED_TRACE(args);
    Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = std::string(args).find("-inverse") != std::string::npos ? "inv." : "match.";
    for (int f = 1; f <= kFrames; f++) {
      Raster got = read(out + std::to_string(f) + ".rgb");
      Raster want(picture_.frame(shakes_[size_t(f - 1)]));
      ASSERT_TRUE(got);
      EXPECT_LT(residual_motion(got.get(), want.get(), 12), 0.05) << f;
    }
  }
}

}  // namespace
