// The batch road through the real program: a synthetically shaken sequence steadied with
// "-o", whole-pixel runs compared bit for bit, and the refusals and faults of a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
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

  // Starts the program in the scratch directory, without a display or frame-range variables,
  // its output going to .out and .err; on one_core, confined to the first processor it may use.
  // A prefix such as "prlimit ..." runs the program through that command.
  pid_t start(const std::string &args, bool one_core = false, const std::string &prefix = "") {
    const std::string command = "cd '" + dir_ +
                                "' && exec " + prefix + "env -u DISPLAY -u minframe -u maxframe -u step -u viewport -u window "
                                "-u firstframe -u lastframe -u curframe -u active_viewport " +
                                testkit::program("brannow") + " " + args + " >.out 2>.err";
    pid_t pid = fork();
    if (pid == 0) {
      cpu_set_t all, one;
      CPU_ZERO(&one);
      if (one_core && sched_getaffinity(0, sizeof all, &all) == 0) {
        for (int c = 0; c < CPU_SETSIZE; c++)
          if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
          }
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
      }
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    return pid;
  }

  Result finish(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return {-1, "", ""};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(file(".out")), slurp(file(".err"))};
  }

  Result run(const std::string &args, bool one_core = false, const std::string &prefix = "") {
    return finish(start(args, one_core, prefix));
  }

  // The extension of frame f of a sequence: SGI, or with mixed SGI, TIFF and Cineon in turn.
  static std::string extension(int f, bool mixed = false) {
    return !mixed || f % 3 == 1 ? ".rgb" : f % 3 == 2 ? ".tif" : ".cin";
  }

  // Frames shaky.1.rgb .. shaky.N.rgb of the picture shaken frame by frame (with mixed, in the
  // formats of extension), and track.mp whose motion keys undo the shakes.
  void make_sequence(bool rotate = true, int frames = kFrames, bool mixed = false) {
    shakes_.clear();
    for (int f = 1; f <= frames; f++) {
      shakes_.push_back(shake_of(f, rotate));
      Raster r(picture_.frame(shakes_.back()));
      ASSERT_EQ(RAS_write(r.get(), file("shaky." + std::to_string(f) + extension(f, mixed)).c_str()), 0);
    }
    write_track("track.mp", motion_path_for(picture_, 1, shakes_));
  }

  // Every file of the scratch directory but the program's output, with its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const auto &e : std::filesystem::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name == ".out" || name == ".err") continue;
      all[name] = e.is_regular_file() ? slurp(e.path().string()) : "";
    }
    return all;
  }

  // The names of the directory that are hidden: temporaries (the program's output aside).
  std::vector<std::string> temporaries() const {
    std::vector<std::string> hidden;
    for (const auto &[name, bytes] : files())
      if (name[0] == '.') hidden.push_back(name);
    return hidden;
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
  r = run("track.mp -source shaky. -o out. -a 1 -z 6", false, limit);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int f = 1; f <= kFrames; f++)
    EXPECT_TRUE(slurp(file("out." + std::to_string(f) + ".rgb")) == free_run[size_t(f - 1)]) << f;
  r = run("track.mp -source shaky. -o fast. -a 1 -z 6 -fast", false, limit);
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
  EXPECT_EQ(r.err,
            "brannow ERROR: cannot open shaky.4 (tried shaky. followed by 4.rgb, 0004.rgb, 4.rla, 0004.rla, 4.cin, "
            "0004.cin, 4.sgi, 0004.sgi, 4.tif, 0004.tif, 4, 4.rgb16, 0004.rgb16, 4.rgb8, 0004.rgb8, nothing, 4.jpg, "
            "0004.jpg)\n");
  EXPECT_TRUE(contains(r.out, "Doing shaky.3.rgb...\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Doing shaky.5")) << r.out;
  for (int f = 1; f <= 3; f++) EXPECT_EQ(access(file("out." + std::to_string(f) + ".rgb").c_str(), F_OK), 0) << f;
  EXPECT_EQ(access(file("out.5.rgb").c_str(), F_OK), -1);

  // Files that cannot be used are told in their lines, without the usage text.
  MP_head *still = MP_create();
  MP_path_add(still, MP_path_create("preferences", 0, nullptr, 0, nullptr));
  ASSERT_EQ(MP_write(still, file("still.mp").c_str()), 0);
  MP_destroy(still);
  struct Case {
    const char *args;
    const char *message;
  } cases[] = {
      {"track.mp -source shaky. -o '' -a 1 -z 3", "brannow ERROR: no output prefix\n"},
      {"track.mp -source shaky. -o out. -a 1 -z 3 -match none.mp", "brannow ERROR: cannot open other track file none.mp\n"},
      {"track.mp -source shaky. -o out. -a 1 -z 3 -match still.mp", "brannow ERROR: cannot find path motion in still.mp\n"},
      {"none.mp -source shaky. -o out. -a 1 -z 3", "brannow ERROR: cannot open mp file none.mp\n"},
      {"track.mp -source shaky. -o nodir/out. -a 1 -z 3", "brannow ERROR: cannot create output file nodir/out.1.rgb\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const std::string before = slurp(file("shaky.1.rgb"));
    r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(contains(r.out, "usage:")) << r.out;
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

// A frame that is there but may not be read stops the run with its name and the reason, not as
// a missing one (run as a user who is not root: root may read anything).
TEST_F(Batch, AFrameThatMayNotBeReadIsNamed) {
  make_sequence(false);
  chmod(dir_.c_str(), 0777);
  chmod(file("track.mp").c_str(), 0666);
  chmod(file("shaky.4.rgb").c_str(), 0);
  Result r = run("track.mp -source shaky. -o out. -a 1 -z 6", false,
                 "setpriv --reuid=65534 --regid=65534 --clear-groups ");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brannow ERROR: cannot read shaky.4.rgb: Permission denied\n");
  for (int f = 1; f <= kFrames; f++)
    EXPECT_EQ(access(file("out." + std::to_string(f) + ".rgb").c_str(), F_OK) == 0, f < 4) << f;
}

// A frame whose data ends early reads with rows missing: it stops the run like an unreadable
// one, on every processor as on one, and no steadied frame is made from it.
TEST_F(Batch, ADamagedFrameStopsTheRunLikeAnUnreadableOne) {
  const int frames = 8, bad = 5;
  make_sequence(false, frames);
  const std::string cut = file("shaky." + std::to_string(bad) + ".rgb");
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 6 / 10);
  for (bool one_core : {false, true}) {
    SCOPED_TRACE(one_core ? "one processor" : "every processor");
    for (int f = 1; f <= frames; f++) std::remove(file("out." + std::to_string(f) + ".rgb").c_str());
    Result r = run("track.mp -source shaky. -o out. -a 1 -z " + std::to_string(frames), one_core);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "brannow ERROR: cannot read shaky.5.rgb: the file is damaged\n")) << r.err;
    for (int f = 1; f <= frames; f++) {
      const std::string name = "out." + std::to_string(f) + ".rgb";
      EXPECT_EQ(access(file(name).c_str(), F_OK) == 0, f < bad) << name;
    }
    EXPECT_TRUE(temporaries().empty());
  }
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

// Every name of a run is known before its first frame: a run whose output would replace
// something it reads (an input of its own frame or of a later one, by name or as the same file
// under another name, the track file, the match file) writes nothing at all.
TEST_F(Batch, RunsThatWouldReplaceWhatTheyReadAreRefused) {
  make_sequence(false, 12);
  std::filesystem::copy_file(file("track.mp"), file("match.mp"));
  ASSERT_EQ(link(file("shaky.2.rgb").c_str(), file("other.2.rgb").c_str()), 0);
  struct Case {
    const char *args, *message;
  } cases[] = {
      {"track.mp -source shaky. -o shaky.1 -a 1 -z 12",
       "output file shaky.11.rgb is the input file shaky.11.rgb (output of frame 1, input of frame 11)"},
      {"track.mp -source shaky. -o shaky. -a 1 -z 3",
       "output file shaky.1.rgb is the input file shaky.1.rgb (output of frame 1, input of frame 1)"},
      {"track.mp -source shaky. -o other. -a 1 -z 3",
       "output file other.2.rgb is the input file shaky.2.rgb (output of frame 2, input of frame 2)"},
      {"track.mp -source shaky.1.rgb -o track.mp -a 1 -z 1",
       "output file track.mp is the track file track.mp (output of frame 1)"},
      {"track.mp -source shaky.1.rgb -o match.mp -match match.mp -a 1 -z 1",
       "output file match.mp is the match file match.mp (output of frame 1)"},
  };
  const auto before = files();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    Result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("brannow ERROR: ") + c.message + "\n");
    EXPECT_FALSE(contains(r.out, "Doing")) << r.out;
    EXPECT_TRUE(files() == before) << "nothing written, nothing replaced";
  }
}

// A transform the resampler would refuse is refused as a bad transform, its frame not written
// unsteadied; a key time that is not a number leaves no frame's transform known.
TEST_F(Batch, TransformsThatCannotBeResampledAreRefused) {
  make_sequence();
  const std::string track = slurp(file("track.mp"));
  struct Case {
    std::function<void(MP_path *)> edit;
    const char *message;
  } cases[] = {
      {[](MP_path *m) { MP_constant_write(m, "global_scale", 0.0009f); }, "brannow ERROR: bad transform at frame 1\n"},
      {[](MP_path *m) { MP_value_write(m, 2, "t", NAN); },
       "brannow ERROR: the time of key 2 of the motion path in track.mp is not a number\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    testkit::write_text(file("track.mp"), track);
    std::remove(file("out.1.rgb").c_str());
    MP_head *h = MP_read(file("track.mp").c_str());
    ASSERT_TRUE(h);
    c.edit(MP_path_find(h, "motion"));
    ASSERT_EQ(MP_write(h, file("track.mp").c_str()), 0);
    MP_destroy(h);
    Result r = run("track.mp -source shaky. -o out. -a 1 -z 6");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(access(file("out.1.rgb").c_str(), F_OK), -1);
  }
}

int processors() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// Frames steadied side by side come out as if done one after another: the same files byte for
// byte as a run confined to one processor (under the same names: SGI files hold theirs), the
// same lines in frame order, and what the image library prints within its frame's line (with
// -wrap and a rotation the resampler warns and prints the matrix).
TEST_F(Batch, RunsOnEveryProcessorMatchARunOnOne) {
  const int frames = std::max(12, 3 * processors());
  make_sequence(true, frames, true);
  const std::string args = "track.mp -source shaky. -o out. -wrap -a 1 -z " + std::to_string(frames);
  auto name = [](int f) { return "out." + std::to_string(f) + extension(f, true); };
  Result one = run(args, true);
  ASSERT_EQ(one.status, 0) << one.err;
  std::vector<std::string> alone;
  for (int f = 1; f <= frames; f++) {
    alone.push_back(slurp(file(name(f))));
    ASSERT_EQ(std::remove(file(name(f)).c_str()), 0) << name(f);
  }
  Result many = run(args);
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.err, one.err);
  size_t at = 0;
  for (int f = 1; f <= frames; f++) {
    const std::string doing = "Doing shaky." + std::to_string(f) + extension(f, true) + "...";
    at = many.out.find(doing, at);
    ASSERT_NE(at, std::string::npos) << doing << " in order in " << many.out;
    EXPECT_EQ(many.out.compare(at + doing.size(), 10, "Bad matrix"), 0) << doing;
  }
  for (int f = 1; f <= frames; f++) EXPECT_TRUE(slurp(file(name(f))) == alone[size_t(f - 1)]) << name(f);
  EXPECT_TRUE(temporaries().empty());

  // A prefix that names one file writes every frame to one name: the last frame's stays.
  const std::string single = "track.mp -source shaky.1.rgb -o single.rgb -a 1 -z " + std::to_string(frames);
  ASSERT_EQ(run(single, true).status, 0);
  const std::string last = slurp(file("single.rgb"));
  ASSERT_EQ(std::remove(file("single.rgb").c_str()), 0);
  ASSERT_EQ(run(single).status, 0);
  EXPECT_TRUE(slurp(file("single.rgb")) == last);
}

// A frame that cannot be read stops a run on every processor as it stops one on a single
// processor: the frames before it are written, nothing after it is left (a file that was there
// stays as it was), with the same lines and status. The bad frame is a pipe that delivers junk
// only once the frames after it are done and waiting.
TEST_F(Batch, AFailureInTheMiddleLeavesTheFramesBeforeIt) {
  const int frames = std::max(12, 3 * processors()), bad = frames / 2;
  make_sequence(false, frames);
  const std::string pipe = file("shaky." + std::to_string(bad) + ".rgb");
  ASSERT_EQ(std::remove(pipe.c_str()), 0);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const std::string kept = "out." + std::to_string(bad + 2) + ".rgb";
  const std::string before_bad = file("out." + std::to_string(bad - 1) + ".rgb");
  // The reader may close the pipe before all the junk is in: no SIGPIPE for this process.
  struct Restore {
    void (*was)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~Restore() { std::signal(SIGPIPE, was); }
  } restore;
  Result results[2];
  for (bool one_core : {false, true}) {
    SCOPED_TRACE(one_core ? "one processor" : "every processor");
    for (int f = 1; f <= frames; f++) std::remove(file("out." + std::to_string(f) + ".rgb").c_str());
    testkit::write_text(file(kept), "there before");
    const pid_t pid = start("track.mp -source shaky. -o out. -a 1 -z " + std::to_string(frames), one_core);
    for (int i = 0; i < 4000 && access(before_bad.c_str(), F_OK) != 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Junk for every open of the pipe (the reader may open it more than once) until the run ends.
    int status = 0;
    for (int i = 0; i < 4000 && waitpid(pid, &status, WNOHANG) == 0; i++) {
      const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        if (write(fd, "not an image", 12) < 0) {
          // Closed at the other end already.
        }
        close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (kill(pid, 0) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the run did not end";
    }
    Result &r = results[one_core];
    r = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(file(".out")), slurp(file(".err"))};
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "brannow ERROR: cannot read shaky." + std::to_string(bad) + ".rgb\n")) << r.err;
    for (int f = 1; f <= frames; f++) {
      const std::string name = "out." + std::to_string(f) + ".rgb";
      if (name == kept) continue;
      EXPECT_EQ(access(file(name).c_str(), F_OK) == 0, f < bad) << name;
    }
    EXPECT_EQ(slurp(file(kept)), "there before");
    EXPECT_TRUE(temporaries().empty());
  }
  EXPECT_EQ(results[0].out, results[1].out);
  EXPECT_EQ(results[0].err, results[1].err);
}

// An ending signal stops a run where nothing is half done: the frames before the one being read
// (a pipe that never delivers) are there, nothing after it and no temporary is left, every line
// printed so far is out, and the status is 128 + the signal.
TEST_F(Batch, SignalsEndARunWithoutLeavingTemporaries) {
  const int frames = 12, stuck = 4;
  make_sequence(false, frames);
  const std::string pipe = file("shaky." + std::to_string(stuck) + ".rgb");
  ASSERT_EQ(std::remove(pipe.c_str()), 0);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const std::string last = file("out." + std::to_string(stuck - 1) + ".rgb");
  struct Case {
    int sig;
    bool one_core;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.sig) + (c.one_core ? " on one processor" : ""));
    for (int f = 1; f <= frames; f++) std::remove(file("out." + std::to_string(f) + ".rgb").c_str());
    const pid_t pid = start("track.mp -source shaky. -o out. -a 1 -z " + std::to_string(frames), c.one_core);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 4000 && access(last.c_str(), F_OK) != 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(access(last.c_str(), F_OK), 0) << "the run reached the pipe";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the frames after it are done too
    kill(pid, c.sig);
    int status = 0;
    for (int i = 0; i < 4000 && waitpid(pid, &status, WNOHANG) == 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (kill(pid, 0) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the run did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig);
    for (int f = 1; f <= frames; f++)
      EXPECT_EQ(access(file("out." + std::to_string(f) + ".rgb").c_str(), F_OK) == 0, f < stuck) << f;
    EXPECT_TRUE(temporaries().empty());
    const std::string out = slurp(file(".out"));
    EXPECT_EQ(out.rfind("Brannow version 1.7", 0), 0u) << out;
    EXPECT_TRUE(contains(out, "Doing shaky.3.rgb...\n")) << out;
    EXPECT_EQ(out.back(), '\n') << out;
  }
}

}  // namespace
