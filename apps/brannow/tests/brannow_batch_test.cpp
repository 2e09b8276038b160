// The batch road through the real program: a synthetically shaken sequence steadied with
// "-o", whole-pixel runs compared bit for bit, and the refusals and faults of a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brannow_steady_test_util.h"
#include "sweep/alloc_sweep_runs.h"
#include "mp.h"
#include "ras.h"
#include "testkit.h"
#include "util.h"

namespace {

using namespace steady_sequence;

struct FreeRaster {
  void operator()(RAS_raster *r) const { RAS_free(r); }
};
using Raster = std::unique_ptr<RAS_raster, FreeRaster>;

std::string slurp(const std::string &name) { return testkit::read_text(name); }

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Whether the program can be tried under an address-space limit: a sanitizer's shadow memory
// fits under none.
bool limits_testable() { return !testkit::address_sanitizer() && !testkit::thread_sanitizer(); }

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

  // How a test starts the program.
  struct How {
    bool one_core = false;  // confined to the first processor it may use
    std::string prefix;     // a command the program runs through, such as "prlimit ..."
    // Variables for the program alone; with any, the farm node's stand-in is preloaded
    // (tests/brannow_batch_test_shim.c).
    std::string env;
    std::string streams = ">.out 2>.err";
    int out = -1;              // standard output, where streams leaves it alone
    std::vector<int> ignored;  // signals ignored from the start, as nohup and shells leave them
    std::string cgroup;        // a cgroup directory the program runs in
  };

  // Starts the program in the scratch directory, without a display or frame-range variables.
  pid_t start(const std::string &args, const How &how) {
    const std::string env = how.env.empty() ? "" : "LD_PRELOAD=" BRANNOW_BATCH_SHIM " " + how.env + " ";
    const std::string command = "cd '" + dir_ + "' && exec " + how.prefix +
                                "env -u DISPLAY -u minframe -u maxframe -u step -u viewport -u window "
                                "-u firstframe -u lastframe -u curframe -u active_viewport " +
                                env + testkit::program("brannow") + " " + args + " " + how.streams;
    pid_t pid = fork();
    if (pid == 0) {
      cpu_set_t all, one;
      CPU_ZERO(&one);
      if (how.one_core && sched_getaffinity(0, sizeof all, &all) == 0) {
        for (int c = 0; c < CPU_SETSIZE; c++)
          if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
          }
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
      }
      // The run handles the signals its case sends, whatever this program was started with.
      if (!testkit::default_signals()) _exit(123);
      for (int sig : how.ignored)
        if (std::signal(sig, SIG_IGN) == SIG_ERR) _exit(123);
      if (how.out >= 0 && dup2(how.out, 1) != 1) _exit(125);
      if (!how.cgroup.empty()) {
        const std::string pid = std::to_string(getpid());
        const int procs = open((how.cgroup + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
        if (procs < 0 || write(procs, pid.data(), pid.size()) != ssize_t(pid.size())) _exit(124);
        close(procs);
      }
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    return pid;
  }
  pid_t start(const std::string &args, bool one_core = false, const std::string &prefix = "") {
    How how;
    how.one_core = one_core;
    how.prefix = prefix;
    return start(args, how);
  }

  Result finish(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return {-1, "", ""};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(file(".out")), slurp(file(".err"))};
  }

  // Waits for the program's end, a minute at most (then it is killed): its wait status, or -1
  // when it had to be killed.
  static int wait_end(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 12000; i++) {
      if (waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }

  // Waits until a file exists, a minute at most.
  bool appears(const std::string &name) const {
    return comes_true([&] { return access(file(name).c_str(), F_OK) == 0; });
  }

  // Waits until `happened` holds, a minute at most.
  static bool comes_true(const std::function<bool()> &happened) {
    for (int i = 0; i < 12000; i++) {
      if (happened()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Whether the run `pid` holds output `name` done and waiting to be published: its temporary
  // is there and no thread of the run has it open (each worker has a descriptor table of its
  // own, which /proc/PID/fd does not show).
  bool held_whole(pid_t pid, const std::string &name) const {
    std::string temporary;
    for (const std::string &t : temporaries())
      if (t.rfind("." + name + ".", 0) == 0 && t.size() > 4 && t.compare(t.size() - 4, 4, ".tmp") == 0) temporary = t;
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::canonical(file(temporary), ec);
    if (temporary.empty() || ec) return false;
    int tables = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      // A thread that ended meanwhile has no table left to read.
      std::error_code gone;
      for (const auto &fd : std::filesystem::directory_iterator(task.path() / "fd", gone)) {
        std::error_code unlinked;
        if (std::filesystem::read_symlink(fd.path(), unlinked) == path) return false;
      }
      tables += !gone;
    }
    return !ec && tables > 0;
  }

  // The signals the process `pid` ignores, from /proc.
  static uint64_t ignored_signals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigIgn:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
  }

  Result run(const std::string &args, bool one_core = false, const std::string &prefix = "") {
    return finish(start(args, one_core, prefix));
  }
  Result run(const std::string &args, const How &how) { return finish(start(args, how)); }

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

  // The bytes of the files name(1) .. name(frames), as a run left them.
  std::vector<std::string> outputs(const std::function<std::string(int)> &name, int frames) const {
    std::vector<std::string> bytes;
    for (int f = 1; f <= frames; f++) bytes.push_back(slurp(file(name(f))));
    return bytes;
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

  void limits_from_the_one_core_minimum_up(const std::function<bool(int, How *, std::string *)> &limit, int frames,
                                           int low, int high, bool fails_below, int tries);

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
  if (!limits_testable()) GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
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
// one, on every processor as on one, and no steadied frame is made from it. The reader's line
// names the frame and says what is wrong with it, and the run adds none of its own: an SGI frame
// cut inside its rows (the reader's own line on the rows past the end comes first), a TIFF
// frame cut before its directory (libtiff's reason inside the reader's one line).
TEST_F(Batch, ADamagedFrameStopsTheRunLikeAnUnreadableOne) {
  const int frames = 8, bad = 5;
  make_sequence(false, frames);
  const std::string cut = file("shaky." + std::to_string(bad) + ".rgb");
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 6 / 10);
  {
    // Frame 5 as a TIFF file whose directory, written last, is cut off.
    Raster r(read("shaky.1.rgb"));
    ASSERT_EQ(RAS_write_tiff(r.get(), file("tiff.5.tif").c_str()), 0);
    for (int f = 1; f < bad; f++) {
      const std::string frame = std::to_string(f) + ".rgb";
      ASSERT_EQ(link(file("shaky." + frame).c_str(), file("tiff." + frame).c_str()), 0);
    }
    std::filesystem::resize_file(file("tiff.5.tif"), std::filesystem::file_size(file("tiff.5.tif")) / 2);
  }
  const struct {
    const char *prefix, *lines;
  } cases[] = {
      {"shaky.", "ras_read_sgi ERROR: shaky.5.rgb: image data ends early (row 67 of 120)\n"},
      {"tiff.",
       "RAS_read_tiff ERROR: can't open tiff.5.tif: the file ends early (Can not read TIFF directory count)\n"},
  };
  for (const auto &c : cases)
    for (bool one_core : {false, true}) {
      SCOPED_TRACE(std::string(c.prefix) + (one_core ? ", one processor" : ", every processor"));
      for (int f = 1; f <= frames; f++) std::remove(file("out." + std::to_string(f) + ".rgb").c_str());
      const std::string args = std::string("track.mp -source ") + c.prefix + " -o out. -a 1 -z ";
      Result r = run(args + std::to_string(frames), one_core);
      EXPECT_EQ(r.status, 1);
      ASSERT_GE(r.err.size(), std::strlen(c.lines));
      EXPECT_EQ(r.err.substr(r.err.size() - std::strlen(c.lines)), c.lines) << r.err;
      EXPECT_FALSE(contains(r.err, "brannow ERROR")) << r.err;
      for (int f = 1; f <= frames; f++) {
        const std::string name = "out." + std::to_string(f) + ".rgb";
        EXPECT_EQ(access(file(name).c_str(), F_OK) == 0, f < bad) << name;
      }
      EXPECT_TRUE(temporaries().empty());
    }
}

// A frame the reader refuses ends its "Doing" line before the reader's line, and the run's line
// follows that: no line left open, no empty line, both streams in one file or apart, on one
// processor and on every one. The third frame is a Cineon file of 8-bit codes.
TEST_F(Batch, AnUnreadableFrameEndsItsDoingLineFirst) {
  make_sequence(false, kFrames, true);
  {
    std::fstream cin(file("shaky.3.cin"), std::ios::in | std::ios::out | std::ios::binary);
    cin.seekp(198);  // the first channel's bits per sample
    cin.put(8);
  }
  const std::string reader = "RAS_read_cineon ERROR: shaky.3.cin has 8 bits per sample; only 10 are read\n",
                    run_line = "brannow ERROR: cannot read shaky.3.cin\n";
  for (bool one_core : {true, false}) {
    SCOPED_TRACE(one_core ? "one processor" : "every processor");
    How how;
    how.one_core = one_core;
    Result r = run("track.mp -source shaky. -o out. -a 1 -z 6", how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, reader + run_line);
    EXPECT_EQ(r.out.substr(r.out.rfind("Doing")), "Doing shaky.3.cin...\n");
    how.streams = ">.log 2>&1";
    EXPECT_EQ(run("track.mp -source shaky. -o out. -a 1 -z 6", how).status, 1);
    const std::string log = slurp(file(".log"));
    EXPECT_TRUE(contains(log, "Doing shaky.2.tif...\nDoing shaky.3.cin...\n" + reader + run_line)) << log;
    EXPECT_FALSE(contains(log, "\n\n")) << log;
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

// A farm log takes both streams in one file ("> log 2>&1"): the frames' output and error lines
// come out in the order a run on one processor prints them, byte for byte.
TEST_F(Batch, MergedStreamsKeepTheOrderOfARunOnOne) {
  const int frames = std::max(12, 3 * processors());
  make_sequence(true, frames, true);
  const std::string args = "track.mp -source shaky. -o out. -wrap -a 1 -z " + std::to_string(frames);
  How how;
  how.streams = ">.log 2>&1";
  how.one_core = true;
  ASSERT_EQ(run(args, how).status, 0);
  const std::string alone = slurp(file(".log"));
  EXPECT_TRUE(contains(alone, "...warning: wrapping only works if just doing translation\nBad matrix")) << alone;
  how.one_core = false;
  ASSERT_EQ(run(args, how).status, 0);
  EXPECT_EQ(slurp(file(".log")), alone);
}

// A frame that cannot be read stops a run on every processor as it stops one on a single
// processor: the frames before it are written, nothing after it is left (a file that was there
// stays as it was), with the same lines and status. The bad frame is junk whose open waits until
// the frames after it are done and waiting.
TEST_F(Batch, AFailureInTheMiddleLeavesTheFramesBeforeIt) {
  const int frames = std::max(12, 3 * processors()), bad = frames / 2;
  make_sequence(false, frames);
  const std::string junk = "shaky." + std::to_string(bad) + ".rgb";
  testkit::write_text(file(junk), "not an image");
  const std::string kept = "out." + std::to_string(bad + 2) + ".rgb";
  const std::string before_bad = "out." + std::to_string(bad - 1) + ".rgb";
  Result results[2];
  for (bool one_core : {false, true}) {
    SCOPED_TRACE(one_core ? "one processor" : "every processor");
    for (int f = 1; f <= frames; f++) std::remove(file("out." + std::to_string(f) + ".rgb").c_str());
    std::remove(file("gate").c_str());
    testkit::write_text(file(kept), "there before");
    std::remove(file("waiting").c_str());
    How how;
    how.one_core = one_core;
    how.env = "BRANNOW_SHIM_WAIT=" + junk + " BRANNOW_SHIM_GATE=gate BRANNOW_SHIM_WAITING=waiting";
    const pid_t pid = start("track.mp -source shaky. -o out. -a 1 -z " + std::to_string(frames), how);
    EXPECT_TRUE(appears(before_bad));
    EXPECT_TRUE(appears("waiting")) << "the bad frame's open waits";
    if (!one_core && processors() > 1) {
      const std::string after = "out." + std::to_string(bad + 1) + ".rgb";
      EXPECT_TRUE(comes_true([&] { return held_whole(pid, after); })) << "the frame after it is done, held";
    }
    testkit::write_text(file("gate"), "");
    const int status = wait_end(pid);
    ASSERT_NE(status, -1) << "the run did not end";
    Result &r = results[one_core];
    r = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(file(".out")), slurp(file(".err"))};
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "brannow ERROR: cannot read " + junk + "\n")) << r.err;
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

// An ending signal stops a run where nothing is half done: the frames before the one it came in
// are there, nothing of that frame or after it and no temporary is left, and the status is 128
// + the signal. The lines are those of a run on one processor, whether the signal came in the
// frame's read or its write (each waiting for ever): that frame's line ended, and no line that
// calls the interrupt a fault of a file.
TEST_F(Batch, SignalsEndARunWithoutLeavingTemporaries) {
  const int frames = 12, stuck = 4;
  make_sequence(false, frames);
  const std::string last = "out." + std::to_string(stuck - 1) + ".rgb";
  struct Case {
    int sig;
    std::string waiting;  // the file whose open waits: the frame's input, or its output
  } cases[] = {{SIGINT, "shaky." + std::to_string(stuck) + ".rgb"},
               {SIGINT, "out." + std::to_string(stuck) + ".rgb"},
               {SIGTERM, "shaky." + std::to_string(stuck) + ".rgb"},
               {SIGHUP, "out." + std::to_string(stuck) + ".rgb"}};
  for (const Case &c : cases) {
    Result results[2];
    for (bool one_core : {true, false}) {
      SCOPED_TRACE(std::to_string(c.sig) + " in " + c.waiting + (one_core ? " on one processor" : ""));
      for (int f = 1; f <= frames; f++) std::remove(file("out." + std::to_string(f) + ".rgb").c_str());
      std::remove(file("waiting").c_str());
      How how;
      how.one_core = one_core;
      how.env = "BRANNOW_SHIM_WAIT=" + c.waiting + " BRANNOW_SHIM_WAITING=waiting";
      const pid_t pid = start("track.mp -source shaky. -o out. -a 1 -z " + std::to_string(frames), how);
      ASSERT_GT(pid, 0);
      ASSERT_TRUE(appears(last)) << "the run reached the waiting frame";
      // Sent before the open waits, the signal would be handled on the way and the wait, which
      // only a signal ends, would never end.
      ASSERT_TRUE(appears("waiting")) << "the frame's open waits";
      if (!one_core && processors() > 1) {
        const std::string after = "out." + std::to_string(stuck + 1) + ".rgb";
        EXPECT_TRUE(comes_true([&] { return held_whole(pid, after); })) << "the frame after it is done, held";
      }
      kill(pid, c.sig);
      const int status = wait_end(pid);
      ASSERT_NE(status, -1) << "the run did not end";
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig);
      for (int f = 1; f <= frames; f++)
        EXPECT_EQ(access(file("out." + std::to_string(f) + ".rgb").c_str(), F_OK) == 0, f < stuck) << f;
      EXPECT_TRUE(temporaries().empty());
      Result &r = results[one_core];
      r = {WEXITSTATUS(status), slurp(file(".out")), slurp(file(".err"))};
      EXPECT_EQ(r.out.rfind("Brannow version 1.7", 0), 0u) << r.out;
      const std::string doing = "Doing shaky." + std::to_string(stuck) + ".rgb...\n";
      EXPECT_EQ(r.out.compare(r.out.size() - std::min(r.out.size(), doing.size()), doing.size(), doing), 0) << r.out;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(results[0].out, results[1].out);
  }
}

// Signals ignored at start stay ignored: "nohup brannow ... &" outlives the hangup, and a
// background job of a shell without job control (SIGINT ignored) is not stopped by Ctrl-C.
TEST_F(Batch, SignalsIgnoredAtStartStayIgnored) {
  const int frames = 8, waiting = 4;
  make_sequence(false, frames);
  How how;
  how.ignored = {SIGHUP, SIGINT};
  how.env = "BRANNOW_SHIM_WAIT=shaky." + std::to_string(waiting) +
            ".rgb BRANNOW_SHIM_GATE=gate BRANNOW_SHIM_WAITING=waiting";
  const pid_t pid = start("track.mp -source shaky. -o out. -a 1 -z " + std::to_string(frames), how);
  ASSERT_TRUE(appears("out." + std::to_string(waiting - 1) + ".rgb"));
  // The run has set its signals up and waits where a signal it handles would end the wait. An
  // ignored signal is dropped as it is sent; one the run caught would end it.
  ASSERT_TRUE(appears("waiting")) << "the frame's open waits";
  const uint64_t both = (uint64_t(1) << (SIGHUP - 1)) | (uint64_t(1) << (SIGINT - 1));
  EXPECT_EQ(ignored_signals(pid) & both, both) << "SIGHUP and SIGINT still ignored";
  kill(pid, SIGHUP);
  kill(pid, SIGINT);
  testkit::write_text(file("gate"), "");
  int status = wait_end(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(file(".err"));
  for (int f = 1; f <= frames; f++) EXPECT_EQ(access(file("out." + std::to_string(f) + ".rgb").c_str(), F_OK), 0) << f;
}

// A reader of the output that goes away ("brannow ... | head -c 100") ends the run as an
// interrupt does: status 128 + SIGPIPE, no temporary, the frames before it written (each as a
// run on one processor writes it), nothing after the frame it stopped at. The frames from the
// eighth on wait until the reader is gone.
TEST_F(Batch, AClosedOutputEndsTheRunLikeAnInterrupt) {
  const int frames = 16, waiting = 8;
  make_sequence(false, frames);
  const std::string args = "track.mp -source shaky. -o out. -a 1 -z " + std::to_string(frames);
  auto name = [](int f) { return "out." + std::to_string(f) + ".rgb"; };
  ASSERT_EQ(run(args, true).status, 0);
  const std::vector<std::string> alone = outputs(name, frames);
  for (bool one_core : {false, true}) {
    SCOPED_TRACE(one_core ? "one processor" : "every processor");
    for (int f = 1; f <= frames; f++) std::remove(file(name(f)).c_str());
    std::remove(file("gate").c_str());
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    How how;
    how.one_core = one_core;
    how.streams = "2>.err";
    how.out = ends[1];
    how.env = "BRANNOW_SHIM_WAIT=shaky." + std::to_string(waiting) + ".rgb BRANNOW_SHIM_GATE=gate";
    const pid_t pid = start(args, how);
    close(ends[1]);
    std::string head;
    char buf[100];
    while (head.size() < 100) {
      const ssize_t n = ::read(ends[0], buf, 100 - head.size());
      if (n <= 0) break;
      head.append(buf, size_t(n));
    }
    close(ends[0]);
    testkit::write_text(file("gate"), "");
    const int status = wait_end(pid);
    ASSERT_NE(status, -1) << "the run did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE) << slurp(file(".err"));
    ASSERT_TRUE(contains(head, "Doing shaky.3.rgb...\n")) << head;
    EXPECT_TRUE(temporaries().empty());
    bool gap = false;
    for (int f = 1; f <= frames; f++) {
      const bool there = access(file(name(f)).c_str(), F_OK) == 0;
      EXPECT_TRUE(there || f > 3) << "the frames the reader saw are written: " << f;
      EXPECT_FALSE(there && (gap || f > waiting)) << "nothing after the frame it stopped at: " << f;
      if (there) {
        EXPECT_TRUE(slurp(file(name(f))) == alone[size_t(f - 1)]) << f;
      }
      gap = gap || !there;
    }
  }
}

// Anything but a regular file named like a frame is refused at once with one line naming it,
// then the usual failure, on every processor as on one: a FIFO would block its open for ever.
TEST_F(Batch, FramesThatAreNoFilesAreRefused) {
  const int frames = 12;
  make_sequence(false, frames);
  ASSERT_EQ(std::remove(file("shaky.4.rgb").c_str()), 0);
  ASSERT_EQ(mkfifo(file("shaky.4.rgb").c_str(), 0644), 0);
  ASSERT_EQ(std::remove(file("shaky.1.rgb").c_str()), 0);
  ASSERT_EQ(mkfifo(file("shaky.1.tif").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", file("zero.1.rgb").c_str()), 0);
  struct Case {
    const char *args, *lines;
    int written;  // frames written before the refusal
  } cases[] = {
      {"-source shaky. -a 2 -z 12",
       "brannow ERROR: shaky.4.rgb is a FIFO, not an image file\nbrannow ERROR: cannot read shaky.4.rgb\n", 2},
      {"-source shaky. -a 1 -z 3",
       "brannow ERROR: shaky.1.tif is a FIFO, not an image file\nbrannow ERROR: cannot read shaky.1.tif\n", 0},
      {"-source zero. -a 1 -z 2",
       "brannow ERROR: zero.1.rgb is a character device, not an image file\n"
       "brannow ERROR: cannot read zero.1.rgb\n",
       0},
  };
  for (const Case &c : cases) {
    Result results[2];
    for (bool one_core : {false, true}) {
      SCOPED_TRACE(std::string(c.args) + (one_core ? " on one processor" : ""));
      for (int f = 1; f <= frames; f++) std::remove(file("out." + std::to_string(f) + ".rgb").c_str());
      Result &r = results[one_core];
      const pid_t pid = start(std::string("track.mp -o out. ") + c.args, one_core);
      const int status = wait_end(pid);
      ASSERT_NE(status, -1) << "the run did not end";
      r = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(file(".out")), slurp(file(".err"))};
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.lines);
      int written = 0;
      for (int f = 1; f <= frames; f++) written += access(file("out." + std::to_string(f) + ".rgb").c_str(), F_OK) == 0;
      EXPECT_EQ(written, c.written);
      EXPECT_TRUE(temporaries().empty());
    }
    EXPECT_EQ(results[0].out, results[1].out);
  }
  // A device the prefix itself names is read (one image for every frame): /dev/zero holds none.
  Result r = run("track.mp -source /dev/zero -o out. -a 1 -z 2");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(contains(r.err, "not an image file")) << r.err;
  EXPECT_TRUE(contains(r.err, "brannow ERROR: cannot read /dev/zero\n")) << r.err;
}

// A frame of another size than the run's first would be steadied about a centre that is not
// its own: the run stops there with one line naming it and both sizes, on every processor as
// on one.
TEST_F(Batch, AFrameOfAnotherSizeStopsTheRun) {
  const int frames = 12, other = 7;
  make_sequence(false, frames);
  Raster big(Picture(2 * kWidth, 2 * kHeight).frame({0, 0, 0}));
  ASSERT_EQ(RAS_write(big.get(), file("shaky." + std::to_string(other) + ".rgb").c_str()), 0);
  Result results[2];
  for (bool one_core : {false, true}) {
    SCOPED_TRACE(one_core ? "one processor" : "every processor");
    for (int f = 1; f <= frames; f++) std::remove(file("out." + std::to_string(f) + ".rgb").c_str());
    Result &r = results[one_core];
    r = run("track.mp -source shaky. -o out. -a 1 -z " + std::to_string(frames), one_core);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brannow ERROR: shaky.7.rgb is 320 x 240 pixels, not 160 x 120 like the run's first frame "
                     "shaky.1.rgb\n");
    for (int f = 1; f <= frames; f++)
      EXPECT_EQ(access(file("out." + std::to_string(f) + ".rgb").c_str(), F_OK) == 0, f < other) << f;
    EXPECT_TRUE(temporaries().empty());
  }
  EXPECT_EQ(results[0].out, results[1].out);
}

// An output that is hard-linked is written in place, so it cannot wait as a temporary until
// its frame is published: that frame makes its content beside the others, in a scratch file,
// and puts it in place only once the frames before it are out, while the frames after it go on
// side by side. The run writes what a run on one processor writes, through every link, also
// when every output is a link (a re-render into a directory snapshotted with "cp -al").
TEST_F(Batch, AHardLinkedOutputWaitsOnlyForItsOwnTurn) {
  const int frames = 12, stuck = 5, linked = 8;
  make_sequence(false, frames);
  const std::string args = "track.mp -source shaky. -o out. -a 1 -z " + std::to_string(frames);
  auto name = [](int f) { return "out." + std::to_string(f) + ".rgb"; };
  const Result one = run(args, true);
  ASSERT_EQ(one.status, 0) << one.err;
  const std::vector<std::string> alone = outputs(name, frames);
  auto clear = [&] {
    for (int f = 1; f <= frames; f++) std::remove(file(name(f)).c_str());
    std::filesystem::remove_all(file("snapshot"));
    std::remove(file("gate").c_str());
  };
  auto same_as_alone = [&](const Result &r) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, one.out);
    EXPECT_EQ(r.err, one.err);
    for (int f = 1; f <= frames; f++) EXPECT_TRUE(slurp(file(name(f))) == alone[size_t(f - 1)]) << name(f);
    EXPECT_TRUE(temporaries().empty());
  };

  // One link: while frame 5 waits in its read, the frames after the linked one are done ahead
  // (their temporaries wait), the linked one is made whole in its scratch file (in $TMPDIR),
  // and the linked file is untouched.
  clear();
  testkit::write_text(file(name(linked)), "there before");
  ASSERT_EQ(mkdir(file("snapshot").c_str(), 0755), 0);
  const testkit::ScratchDir spool;
  const std::string tmp = spool.dir();
  How how;
  how.env = "TMPDIR=" + tmp + " BRANNOW_SHIM_PROCESSORS=8 BRANNOW_SHIM_WAIT=shaky." + std::to_string(stuck) +
            ".rgb BRANNOW_SHIM_GATE=gate";
  ASSERT_EQ(link(file(name(linked)).c_str(), file("snapshot/" + name(linked)).c_str()), 0);
  const pid_t pid = start(args, how);
  const std::string ahead = "." + name(frames) + ".";
  // Whether a thread of the run (each worker has a descriptor table of its own) holds a file in
  // $TMPDIR as long as the linked frame's output.
  auto made = [&] {
    std::error_code gone;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks, gone))
      for (const auto &e : std::filesystem::directory_iterator(task.path() / "fd", gone)) {
        char to[4096];
        const ssize_t n = readlink(e.path().c_str(), to, sizeof to - 1);
        struct stat st;
        if (n > 0 && std::string(to, size_t(n)).compare(0, tmp.size() + 1, tmp + "/") == 0 &&
            stat(e.path().c_str(), &st) == 0 && size_t(st.st_size) == alone[size_t(linked - 1)].size())
          return true;
      }
    return false;
  };
  bool held = false, scratch_made = false;
  for (int i = 0; i < 12000 && !(held && scratch_made); i++) {
    for (const std::string &t : temporaries()) held = held || t.compare(0, ahead.size(), ahead) == 0;
    scratch_made = scratch_made || made();
    if (!(held && scratch_made)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(held) << "the last frame was done ahead of the waiting one";
  EXPECT_TRUE(scratch_made) << "the linked frame was not written ahead of its turn";
  EXPECT_EQ(slurp(file(name(linked))), "there before") << "the linked output was put in place before its turn";
  testkit::write_text(file("gate"), "");
  const int status = wait_end(pid);
  ASSERT_NE(status, -1) << "the run did not end";
  same_as_alone({WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(file(".out")), slurp(file(".err"))});
  EXPECT_TRUE(slurp(file("snapshot/" + name(linked))) == alone[size_t(linked - 1)]) << "written through the link";

  // Every output a link into a snapshot of an earlier render.
  clear();
  ASSERT_EQ(mkdir(file("snapshot").c_str(), 0755), 0);
  for (int f = 1; f <= frames; f++) {
    testkit::write_text(file(name(f)), "earlier render");
    ASSERT_EQ(link(file(name(f)).c_str(), file("snapshot/" + name(f)).c_str()), 0);
  }
  same_as_alone(run(args));
  for (int f = 1; f <= frames; f++)
    EXPECT_TRUE(slurp(file("snapshot/" + name(f))) == alone[size_t(f - 1)]) << "snapshot/" << name(f);
}

// Threads that cannot be started (a farm's process limit, a node out of memory) leave the run
// to those that could, down to none: the same files and lines as a run on one processor.
TEST_F(Batch, ThreadsThatCannotStartLeaveTheRunToTheOthers) {
  const int frames = 12;
  make_sequence(false, frames);
  const std::string args = "track.mp -source shaky. -o out. -a 1 -z " + std::to_string(frames);
  const Result one = run(args, true);
  ASSERT_EQ(one.status, 0) << one.err;
  const auto alone = files();
  for (int threads : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    for (int f = 1; f <= frames; f++) std::remove(file("out." + std::to_string(f) + ".rgb").c_str());
    How how;
    how.env = "BRANNOW_SHIM_PROCESSORS=8 BRANNOW_SHIM_THREADS=" + std::to_string(threads);
    const Result r = run(args, how);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, one.out);
    EXPECT_EQ(r.err, one.err);
    EXPECT_TRUE(files() == alone);
  }
}

// Removes a cgroup: a run the test gave up on may still be in it, ended first. One already
// gone (another test process removed it first) is removed.
bool remove_cgroup(const std::string &dir) {
  for (int i = 0; i < 1000; i++) {
    bool empty = true;
    std::ifstream procs(dir + "/cgroup.procs");
    for (pid_t pid; procs >> pid; empty = false) kill(pid, SIGKILL);
    if (empty && (rmdir(dir.c_str()) == 0 || errno == ENOENT)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A memory cgroup of the test's own, a child of the one this process is in (cgroup v1 or v2),
// for the runs a test starts in it: made with its limit, and removed with whatever is still in
// it when the object goes, also when a test fails. The test process holds it as it holds its
// scratch directories (testkit::HeldDir), so that those of a test process that was killed are
// removed by the next.
class MemoryCgroup {
 public:
  static constexpr const char *kPrefix = "vfx-test-";

  // Named `prefix` and six random characters; a prefix longer than kPrefix lets a case tell
  // its own cgroups from those of other tests.
  explicit MemoryCgroup(size_t limit, const std::string &prefix = kPrefix) {
    bool v1 = false;
    const std::string parent = parent_of_all(&why_, &v1);
    if (parent.empty()) return;
    static const bool swept = (sweep(parent), true);
    (void)swept;
    held_ = std::make_unique<testkit::HeldDir>(parent, prefix, 0755);
    if (held_->dir().empty()) {
      why_ = "no memory cgroup can be made under " + parent + ": " + std::strerror(errno);
      return;
    }
    dir_ = held_->dir();
    // Swap would let a run past its limit: the limit of memory and swap together is the same.
    const std::string bytes = std::to_string(limit);
    const bool set = v1 ? put("memory.limit_in_bytes", bytes) &&
                              (access((dir_ + "/memory.memsw.limit_in_bytes").c_str(), F_OK) != 0 ||
                               put("memory.memsw.limit_in_bytes", bytes))
                        : put("memory.max", bytes) &&
                              (access((dir_ + "/memory.swap.max").c_str(), F_OK) != 0 || put("memory.swap.max", "0"));
    if (!set) why_ = "the memory controller of " + dir_ + " takes no limit: " + std::strerror(errno);
  }
  MemoryCgroup(const MemoryCgroup &) = delete;
  MemoryCgroup &operator=(const MemoryCgroup &) = delete;

  ~MemoryCgroup() {
    if (!dir_.empty() && !remove_cgroup(dir_)) ADD_FAILURE() << "the memory cgroup " << dir_ << " could not be removed";
  }

  // The directory whose cgroup.procs a run joins; empty when it could not be made.
  std::string dir() const { return why_.empty() ? dir_ : std::string(); }
  // Why the cgroup cannot be used, or empty.
  const std::string &why() const { return why_; }

  // Where the tests' cgroups are made: the memory cgroup this process is in, or empty (and
  // *why says why); *v1 tells a cgroup of version 1.
  static std::string parent_of_all(std::string *why, bool *v1 = nullptr) {
    const util::CgroupDirs dirs = util::cgroup_dirs("memory", "/proc/self/cgroup", "/proc/self/mountinfo");
    if (v1) *v1 = !dirs.v1.empty();
    if (dirs.v1.empty() && dirs.v2.empty()) *why = "this process is in no memory cgroup that is mounted";
    return !dirs.v1.empty() ? dirs.v1.front() : !dirs.v2.empty() ? dirs.v2.front() : std::string();
  }

  // Removes the cgroups under `parent` named `prefix`... that test processes no longer there
  // left (killed, or past their time limit); the count of those that could not be removed.
  static int sweep(const std::string &parent, const std::string &prefix = kPrefix) {
    return testkit::remove_stale(parent, prefix, [](const std::string &dir) {
      if (remove_cgroup(dir)) return true;
      ADD_FAILURE() << "the stale memory cgroup " << dir << " could not be removed";
      return false;
    });
  }

 private:
  bool put(const char *name, const std::string &text) {
    std::ofstream f(dir_ + "/" + name);
    return f && (f << text) && f.flush();
  }

  std::unique_ptr<testkit::HeldDir> held_;
  std::string dir_, why_;
};

// Frames big.1.tif .. big.N.tif of 640 x 480 16-bit samples and their track file big.mp, for
// the runs under memory limits.
void make_big_sequence(const std::function<std::string(const std::string &)> &file, int frames) {
  const int w = 640, h = 480;
  Picture plain(w, h);
  std::vector<Shake> shakes;
  for (int f = 1; f <= frames; f++) {
    shakes.push_back(shake_of(f));
    Raster r(RAS_create16(0, 0, w - 1, h - 1, 3, 0));
    for (int c = 0; c < 3; c++)
      for (int i = 0; i < w * h; i++) r->plane16[c][i] = uint16_t((i % w) * 90 + (i / w) * 70 + f * 997 + c * 5000);
    ASSERT_EQ(RAS_write(r.get(), file("big." + std::to_string(f) + ".tif").c_str()), 0);
  }
  MP_head *head = MP_create();
  MP_path_add(head, motion_path_for(plain, 1, shakes));
  ASSERT_EQ(MP_write(head, file("big.mp").c_str()), 0);
  MP_destroy(head);
}

// Under a memory limit a run on any number of processors, 1 to 128 as farm nodes report them,
// writes what a run on one processor writes, from the least limit a run on one processor needs
// up: it never ends by a signal, never leaves a temporary. With `fails_below` (a limit that
// fails allocations rather than kill), that holds from the least limit itself, and a run below
// it fails with a line that tells of the memory and none after it blaming a file (or, where the
// limit is not quite sharp, writes what one processor writes), as a run on one processor does,
// and one processor needs no more than every processor does. Otherwise (a memory cgroup, whose
// out-of-memory killer ends a run that goes past it) it holds from the run's output above the
// least: near the least, whether a run lives depends on how fast the kernel writes back the
// pages of the output written, and one processor's run is killed there now and then as any
// other. The least is found with the
// same process as the runs compared with it, the test's preloaded library in both, and what a
// killed run leaves is removed before the next. `limit` sets a run of `mib` MiB up in `how`,
// or says why it cannot (the test is then skipped).
void Batch::limits_from_the_one_core_minimum_up(const std::function<bool(int, How *, std::string *)> &limit,
                                                 int frames, int low, int high, bool fails_below, int tries) {
  make_big_sequence([this](const std::string &name) { return file(name); }, frames);
  auto name = [](int f) { return "out." + std::to_string(f) + ".tif"; };
  std::string why;
  for (const char *mode : {"", " -fast"}) {
    SCOPED_TRACE(*mode ? "bilinear" : "windowed sinc");
    const std::string args = "big.mp -source big. -o out. -a 1 -z " + std::to_string(frames) + mode;
    // A run under `mib` MiB on `processors` reported processors (0: confined to one). It must
    // end by itself and leave no temporary, unless `may_be_killed` (a cgroup's runs while the
    // least is sought). What a run leaves is removed, so that the next starts from the same.
    auto limited = [&](int mib, int processors, bool may_be_killed = false) {
      for (int f = 1; f <= frames; f++) std::remove(file(name(f)).c_str());
      How how;
      how.one_core = processors == 0;
      how.env = "BRANNOW_SHIM_PROCESSORS=" + std::to_string(std::max(processors, 1));
      if (!limit(mib, &how, &why)) return Result{-2, "", why};
      const pid_t pid = start(args, how);
      const int status = wait_end(pid);
      const std::vector<std::string> left = temporaries();
      for (const std::string &t : left) std::remove(file(t).c_str());
      if (!may_be_killed) {
        EXPECT_TRUE(WIFEXITED(status)) << mib << " MiB, " << processors << " processors: ended by signal "
                                       << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_TRUE(left.empty()) << mib << " MiB, " << processors << " processors";
      }
      return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(file(".out")), slurp(file(".err"))};
    };
    auto writes_all = [&](const Result &r, const std::vector<std::string> &alone) {
      bool same = r.status == 0;
      for (int f = 1; f <= frames && same; f++) same = slurp(file(name(f))) == alone[size_t(f - 1)];
      return same;
    };
    const Result one = run(args, true);
    ASSERT_EQ(one.status, 0) << one.err;
    const std::vector<std::string> alone = outputs(name, frames);
    const Result roomy = limited(high, 0);
    if (roomy.status == -2) GTEST_SKIP() << roomy.err;
    ASSERT_EQ(roomy.status, 0) << roomy.err;
    // The least limit, to a mebibyte, under which one processor writes every frame, `tries`
    // runs in a row: near it a cgroup's run lives or dies by how fast the kernel gets the pages
    // it wrote back. The search takes one run a step; the limit it ends at then takes the other
    // tries, a mebibyte more each time one fails.
    int lo = low, least = high;
    while (least - lo > 1) {
      const int mid = (lo + least) / 2;
      (writes_all(limited(mid, 0, !fails_below), alone) ? least : lo) = mid;
    }
    for (int t = 1; t < tries && least < high;)
      if (writes_all(limited(least, 0, !fails_below), alone)) {
        t++;
      } else {
        least++;
        t = 0;
      }
    RecordProperty(*mode ? "least_mib_bilinear" : "least_mib", least);
    for (int mib : {least - 3, least - 1})
      for (int processors : {0, 48}) {
        if (!fails_below || mib <= low) continue;
        const Result r = limited(mib, processors);
        // Unless the system cannot even load the program.
        if (r.status == 127 && contains(r.err, "error while loading shared libraries")) continue;
        EXPECT_TRUE(r.status == 1 || r.status == 0) << mib << " MiB, " << processors << " processors: " << r.err;
        // One fault, one line: nothing after the memory's line blames a file.
        EXPECT_EQ(sweep_runs::blamed_after_memory(r.err), "") << mib << " MiB, " << processors << " processors";
        // Every processor fails just below where one processor succeeds: it needs no less.
        if (processors == 48 && mib == least - 1) {
          EXPECT_FALSE(writes_all(r, alone)) << "one processor needs more than every processor";
        } else if (r.status == 0) {
          EXPECT_TRUE(writes_all(r, alone)) << mib << " MiB, " << processors << " processors";
        }
      }
    // What the run writes: a memory cgroup counts its pages until the disk has taken them, and
    // a run this short may end with all of them still under writeback on a busy disk, where the
    // kernel cannot take them back (seen: 8 MiB of a 12 MiB cgroup under writeback, and the run
    // killed with 4 MiB of its own).
    size_t written = 0;
    for (const std::string &bytes : alone) written += bytes.size();
    const int margin = fails_below ? 0 : int((written + (1u << 20) - 1) >> 20);
    // Every count of processors where the room is tightest; above it, few threads on few
    // processors and as many as the room allows on many.
    const struct {
      int mib;
      std::vector<int> processors;
    } above[] = {{least + margin, {1, 3, 24, 128}},
                 {least + margin + 4, {3, 128}},
                 {least + margin + 32, {24, 128}},
                 {512, {128}}};
    for (const auto &a : above)
      for (int processors : a.processors) {
        SCOPED_TRACE(std::to_string(a.mib) + " MiB (the least is " + std::to_string(least) + "), " +
                     std::to_string(processors) + " processors");
        const Result r = limited(a.mib, processors);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, one.out);
        EXPECT_EQ(r.err, one.err);
        for (int f = 1; f <= frames; f++) EXPECT_TRUE(slurp(file(name(f))) == alone[size_t(f - 1)]) << name(f);
      }
  }
}

// Render farms run jobs under an address-space or a data-size limit ("ulimit -v", "ulimit -d"):
// an allocation that finds no room fails, and the run fails with a line below what one
// processor needs.
TEST_F(Batch, AddressSpaceAndDataLimitsFromTheOneCoreMinimumUp) {
  if (!limits_testable()) GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
  for (const char *kind : {"--as=", "--data="}) {
    SCOPED_TRACE(kind);
    limits_from_the_one_core_minimum_up(
        [kind](int mib, How *how, std::string *) {
          how->prefix = std::string("prlimit ") + kind + std::to_string(size_t(mib) << 20) + " ";
          return true;
        },
        4, 1, 128, true, 1);
  }
}

// Batch schedulers limit a job's memory with a memory cgroup: what the process touches counts,
// and going past the limit is no failed allocation but the kernel's out-of-memory killer. Each
// run is in a cgroup of its own, a child of this process's.
TEST_F(Batch, MemoryCgroupLimitsFromTheOneCoreMinimumUp) {
  if (!limits_testable())
    GTEST_SKIP() << "the sanitizer's shadow memory and quarantine are resident memory a cgroup's limit counts";
  // One run at a time: the cgroup of the run before goes when the next is set up.
  std::unique_ptr<MemoryCgroup> cgroup;
  limits_from_the_one_core_minimum_up(
      [&cgroup](int mib, How *how, std::string *why) {
        cgroup.reset();
        cgroup = std::make_unique<MemoryCgroup>(size_t(mib) << 20);
        how->cgroup = cgroup->dir();
        *why = cgroup->why();
        return why->empty();
      },
      8, 1, 64, false, 3);
}

// The memory cgroups of a test process that was killed are removed by the next process to
// look, with the runs still in them; those of a running one are kept, whichever PID namespace
// either of them is in (a container's job sees other process ids). Two processes that look at
// once both find the stale ones gone: neither fails for the other's removal.
TEST_F(Batch, StaleMemoryCgroupsGoWithTheirRunsLiveOnesStay) {
  std::string why;
  const std::string parent = MemoryCgroup::parent_of_all(&why);
  if (parent.empty()) GTEST_SKIP() << why;
  {
    const MemoryCgroup probe(size_t(64) << 20);
    if (probe.dir().empty()) GTEST_SKIP() << probe.why();
  }
  // The case sweeps only the cgroups it made, named after its scratch directory: a sweep from
  // a PID namespace of its own could neither end the runs of another test's killed process,
  // which it does not see, nor remove their cgroup.
  const std::string mine = dir_.substr(dir_.rfind('/') + 1) + "-";
  auto exists = [](const std::string &path) { return access(path.c_str(), F_OK) == 0; };
  // Whether a stale cgroup is gone, once the sweep of another test process that may hold it
  // (and remove it) is over.
  auto gone = [](const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    flock(fd, LOCK_EX);
    const bool there = access(path.c_str(), F_OK) == 0;
    close(fd);
    return !there;
  };
  // A test process that made a cgroup and started a run in it, which outlives the process
  // when that is killed (unless it ends its PID namespace with it).
  const auto make = [&] {
    const auto *cgroup = new MemoryCgroup(size_t(64) << 20, mine);
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) return std::string();
    const pid_t run = fork();
    if (run == 0) {
      execlp("sleep", "sleep", "infinity", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(started[1]);
    // The pipe closes as the run becomes the program, which keeps none of the test process's
    // descriptors: the hold on the cgroup is then the test process's alone.
    char c;
    const bool ran = run > 0 && ::read(started[0], &c, 1) == 0;
    close(started[0]);
    std::ofstream procs(cgroup->dir() + "/cgroup.procs");
    return ran && procs << run << std::flush ? cgroup->dir() : std::string();
  };
  const struct {
    bool owner_elsewhere, sweeper_elsewhere, killed;
  } cases[] = {{false, false, true}, {false, false, false}, {false, true, false}, {true, false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.killed ? "owner killed" : "owner running") +
                 (c.owner_elsewhere ? " in a PID namespace of its own" : "") +
                 (c.sweeper_elsewhere ? ", swept from a PID namespace of its own" : ""));
    testkit::Owner owner(make, c.owner_elsewhere);
    ASSERT_FALSE(owner.path().empty());
    if (c.killed) owner.end();
    EXPECT_EQ(c.sweeper_elsewhere
                  ? testkit::wait_child(testkit::start_child([&] { return MemoryCgroup::sweep(parent, mine); }, true))
                  : MemoryCgroup::sweep(parent, mine),
              0);
    if (c.killed) {
      EXPECT_TRUE(gone(owner.path()));
    } else {
      EXPECT_TRUE(exists(owner.path()));
    }
    owner.end();
    EXPECT_EQ(MemoryCgroup::sweep(parent, mine), 0);
    EXPECT_TRUE(gone(owner.path()));
  }
  // Two sweeps at once, each started as the other.
  std::vector<std::string> stale;
  for (int i = 0; i < 8; i++) stale.push_back(testkit::Owner(make).path());
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const auto sweep = [&] {
    close(go[1]);
    char c;
    return ::read(go[0], &c, 1) == 0 ? MemoryCgroup::sweep(parent, mine) : -1;
  };
  const testkit::Child one = testkit::start_child(sweep), other = testkit::start_child(sweep);
  close(go[0]);
  close(go[1]);
  EXPECT_EQ(testkit::wait_child(one), 0);
  EXPECT_EQ(testkit::wait_child(other), 0);
  for (const std::string &dir : stale) EXPECT_TRUE(gone(dir)) << dir;
  EXPECT_TRUE(remove_cgroup(parent + "/" + mine + "gone")) << "a cgroup already gone is removed";
}

// A full output disk stops a run on every processor at the same frame as a run on one: the
// frames worked on ahead give their room back, and a frame that found none is done again alone.
// The disk is a small tmpfs of a mount namespace of the run's own.
TEST_F(Batch, AFullDiskStopsAtTheFrameOneProcessorStopsAt) {
  const int frames = 16, fit = 6;
  make_sequence(false, frames);
  const std::string args = "track.mp -source shaky. -o full/out. -a 1 -z " + std::to_string(frames);
  ASSERT_EQ(mkdir(file("full").c_str(), 0755), 0);
  ASSERT_EQ(run(args, true).status, 0);
  // Room for `fit` frames and half of the next one.
  size_t pages = 0;
  for (int f = 1; f <= fit + 1; f++) {
    const size_t size = std::filesystem::file_size(file("full/out." + std::to_string(f) + ".rgb"));
    pages += f <= fit ? (size + 4095) / 4096 : (size + 4095) / 4096 / 2;
  }
  for (const auto &e : std::filesystem::directory_iterator(file("full"))) std::filesystem::remove(e.path());
  testkit::write_text(file("full.sh"),
                      "mount -t tmpfs -o size=" + std::to_string(pages * 4096) +
                          " tmpfs full || exit 99\n"
                          "\"$@\"\nstatus=$?\nrm -rf kept && mkdir kept && cp -a full/. kept/\nexit $status\n");
  Result results[2];
  std::map<std::string, std::string> kept[2];
  for (bool one_core : {true, false}) {
    SCOPED_TRACE(one_core ? "one processor" : "every processor");
    How how;
    how.one_core = one_core;
    how.prefix = "unshare -m sh full.sh ";
    results[one_core] = run(args, how);
    ASSERT_NE(results[one_core].status, 99) << "a tmpfs cannot be mounted here: " << results[one_core].err;
    EXPECT_EQ(results[one_core].status, 1);
    EXPECT_TRUE(contains(results[one_core].err, "brannow ERROR: cannot create output file full/out." +
                                                    std::to_string(fit + 1) + ".rgb\n"))
        << results[one_core].err;
    for (const auto &e : std::filesystem::directory_iterator(file("kept")))
      kept[one_core][e.path().filename().string()] = slurp(e.path().string());
    EXPECT_EQ(kept[one_core].size(), size_t(fit)) << "no temporary, nothing after the frame that found no room";
  }
  EXPECT_EQ(results[0].out, results[1].out);
  EXPECT_EQ(results[0].err, results[1].err);
  EXPECT_TRUE(kept[0] == kept[1]);
}

// A farm job's memory cgroup holds the file cache of what it read and wrote before, which its
// usage counts; the kernel takes the clean inactive part back when the cgroup needs room, but
// not what it still has to write to the disk. So a run there starts as many threads as one in
// a cgroup of the same limit holding only the data not yet on the disk (give or take one: the
// kernel counts a cgroup's pages in batches per processor), and writes the same frames.
TEST_F(Batch, AMemoryCgroupFullOfFileCacheStartsAsManyThreads) {
  if (!limits_testable())
    GTEST_SKIP() << "the sanitizer's shadow memory and quarantine are resident memory a cgroup's limit counts";
  const int frames = 20;
  make_big_sequence([this](const std::string &name) { return file(name); }, frames);
  const std::string args = "big.mp -source big. -o out. -a 1 -z " + std::to_string(frames);
  auto name = [](int f) { return "out." + std::to_string(f) + ".tif"; };
  const Result one = run(args, true);
  ASSERT_EQ(one.status, 0) << one.err;
  const std::vector<std::string> alone = outputs(name, frames);
  const size_t MiB = size_t(1) << 20;
  const int unsynced_mib = 56;
  std::string why;
  // Run in the cgroup after one of these. The cache: 96 MiB written there and on to the disk,
  // then 56 MiB written and not synced, which the kernel cannot take back until the disk has
  // it. Or as much held: put in a memory file system, which the cgroup counts and the kernel
  // cannot take back at all (there is no swap within the limit).
  const testkit::ScratchDir in_memory("/dev/shm");
  ASSERT_FALSE(in_memory.dir().empty());
  const std::string held = in_memory.path("held");
  const std::string mib = std::to_string(unsynced_mib);
  testkit::write_text(file("cache.sh"),
                      "dd if=/dev/zero of=cache bs=1M count=96 conv=fsync status=none || exit 99\n"
                      "dd if=/dev/zero of=unsynced bs=1M count=" + mib + " status=none || exit 99\nexec \"$@\"\n");
  testkit::write_text(file("held.sh"),
                      "dd if=/dev/zero of=" + held + " bs=1M count=" + mib + " status=none || exit 99\nexec \"$@\"\n");
  enum Before { kNothing, kCache, kHeld };
  // Whether the data not synced was still off the disk when the cached run ended, and so all
  // along: a page written back is clean from then on. The kernel's own writeback may take it
  // first (after half a minute, or when the machine has much dirty data); a kernel without
  // cachestat (before Linux 6.5) cannot tell.
  bool unsynced_throughout = false;
  auto off_the_disk = [&] {
    struct Range {
      uint64_t off, len;
    } range = {0, 0};
    struct Stat {
      uint64_t cache, dirty, writeback, evicted, recently_evicted;
    } pages = {};
    const int fd = open(file("unsynced").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const long cachestat = 451;  // new system calls have one number on every architecture
    const bool read = syscall(cachestat, fd, &range, &pages, 0) == 0;
    close(fd);
    return read && pages.dirty + pages.writeback == unsynced_mib * MiB / size_t(sysconf(_SC_PAGESIZE));
  };
  // The threads a run starts in a cgroup of its own of 160 MiB.
  auto threads = [&](Before before) {
    MemoryCgroup cgroup(160 * MiB);
    why = cgroup.why();
    if (cgroup.dir().empty()) return -1;
    for (int f = 1; f <= frames; f++) std::remove(file(name(f)).c_str());
    std::remove(file("started").c_str());
    How how;
    how.cgroup = cgroup.dir();
    how.prefix = before == kCache ? "sh cache.sh " : before == kHeld ? "sh held.sh " : "";
    how.env = "BRANNOW_SHIM_PROCESSORS=48 BRANNOW_SHIM_STARTED=started";
    const Result r = run(args, how);
    if (before == kCache) unsynced_throughout = off_the_disk();
    for (const std::string &f : {file("cache"), file("unsynced"), held}) std::remove(f.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, one.out);
    for (int f = 1; f <= frames; f++) EXPECT_TRUE(slurp(file(name(f))) == alone[size_t(f - 1)]) << name(f);
    int lines = 0;
    for (char c : slurp(file("started"))) lines += c == '\n';
    return lines;
  };
  const int fresh = threads(kNothing);
  if (fresh < 0) GTEST_SKIP() << why;
  // Enough room for several frames beside each other, fewer than the run's frames.
  EXPECT_GE(fresh, 4);
  EXPECT_LT(fresh, frames - 1);
  // Memory held is no room: it takes the room of a few frames.
  const int with_held = threads(kHeld);
  EXPECT_LE(with_held, fresh - 3);
  // The clean cache is room; the data not yet on the disk is not, while it is not.
  const int cached = threads(kCache);
  std::printf("threads: %d fresh, %d with %d MiB held, %d with the cache (the data not synced %s)\n", fresh,
              with_held, unsynced_mib, cached,
              unsynced_throughout ? "off the disk all along" : "written back meanwhile");
  EXPECT_GE(cached, with_held - 1) << "the clean file cache was counted as memory in use";
  EXPECT_LE(cached, fresh + 1);
  if (unsynced_throughout) {
    EXPECT_LE(cached, with_held + 1) << "data not yet on the disk was counted as room";
  }
}

// The bytes of a file read in one go: the runs below compare frames of megabytes many times.
std::string whole_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(in ? size_t(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(&bytes[0], std::streamsize(bytes.size()));
  return in ? bytes : std::string();
}

// Farm nodes limit a job's open files ("ulimit -n"): a run that works under a limit works
// under every higher one, on one processor as on several, and writes what a run without a
// limit writes. The lines of a frame are held in files of their own only where the frame's
// files still find descriptors beside them; a frame a worker could not do for want of
// descriptors (its thread's table holds a copy of the caller's) is done again alone, as one
// that ran out of memory is. Below the least limit the run fails with the system's reason.
TEST_F(Batch, DescriptorLimitsFromTheLeastUp) {
  if (!limits_testable())
    GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own (its checks of memory open a pipe), "
                    "which a low limit takes";
  const int frames = 12;
  make_big_sequence([this](const std::string &name) { return file(name); }, frames);
  const std::string args = "big.mp -source big. -o out. -a 1 -z " + std::to_string(frames);
  auto name = [](int f) { return "out." + std::to_string(f) + ".tif"; };
  const Result one = run(args, true);
  ASSERT_EQ(one.status, 0) << one.err;
  std::vector<std::string> alone;
  for (int f = 1; f <= frames; f++) alone.push_back(whole_file(file(name(f))));
  int least = 0;
  for (int limit = 4; limit <= 12; limit++)
    for (int processors : {0, 48}) {
      SCOPED_TRACE("ulimit -n " + std::to_string(limit) + ", " + std::to_string(processors) + " processors");
      for (int f = 1; f <= frames; f++) std::remove(file(name(f)).c_str());
      How how;
      how.one_core = processors == 0;
      how.env = "BRANNOW_SHIM_PROCESSORS=" + std::to_string(std::max(processors, 1));
      how.prefix = "prlimit --nofile=" + std::to_string(limit) + " ";
      const Result r = run(args, how);
      // Too few for the system to load the program.
      if (r.status == 127 && contains(r.err, "error while loading shared libraries")) continue;
      EXPECT_TRUE(temporaries().empty());
      if (r.status == 0) {
        if (!least) least = limit;
        EXPECT_EQ(r.out, one.out);
        EXPECT_EQ(r.err, one.err);
        for (int f = 1; f <= frames; f++) EXPECT_TRUE(whole_file(file(name(f))) == alone[size_t(f - 1)]) << name(f);
        continue;
      }
      EXPECT_EQ(least, 0) << "a lower limit wrote every frame: " << r.err;
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_TRUE(contains(r.err, ": Too many open files\n")) << r.err;
    }
  EXPECT_GT(least, 0) << "no limit up to 12 descriptors wrote every frame";
}

// A frame written in place (an output hard-linked into a snapshot, as "cp -al" makes one) is
// made whole in a scratch file in $TMPDIR first. Where that directory is missing, read-only or
// full, the run stops with one line naming it and the system's reason, not the output, whose
// directory is writable; every output and its links stay as they were, on one processor as on
// several, for each writer (SGI, TIFF and Cineon frames in turn). The full directory is a small
// tmpfs of a mount namespace of the run's own.
TEST_F(Batch, AScratchDirectoryThatFailsIsNamedAndTheOutputsKept) {
  const int frames = 3;
  make_sequence(false, frames, true);
  ASSERT_EQ(run("track.mp -source shaky. -o out. -a 1 -z " + std::to_string(frames), true).status, 0);
  ASSERT_EQ(mkdir(file("snap").c_str(), 0755), 0);
  auto name = [](int f) { return "out." + std::to_string(f) + extension(f, true); };
  for (int f = 1; f <= frames; f++) {
    ASSERT_EQ(link(file(name(f)).c_str(), file("snap/" + name(f)).c_str()), 0);
    ASSERT_EQ(chmod(file(name(f)).c_str(), 0666), 0);
  }
  const std::vector<std::string> before = outputs(name, frames);
  // The directory, the track file and the frames are open to the user a read-only case runs as.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(chmod(file("track.mp").c_str(), 0666), 0);
  ASSERT_EQ(mkdir(file("ro").c_str(), 0555), 0);
  ASSERT_EQ(chmod(file("ro").c_str(), 0555), 0);
  ASSERT_EQ(mkdir(file("full").c_str(), 0755), 0);
  testkit::write_text(file("full.sh"), "mount -t tmpfs -o size=8k tmpfs full || exit 99\n\"$@\"\n");
  struct Case {
    const char *what, *scratch, *prefix, *fault;
  } cases[] = {
      {"missing", "none", "", "make a scratch file in %: No such file or directory"},
      {"read-only", "ro", "setpriv --reuid=65534 --regid=65534 --clear-groups ",
       "make a scratch file in %: Permission denied"},
      {"full", "full", "unshare -m sh full.sh ", "write a scratch file in %: No space left on device"},
  };
  for (const Case &c : cases)
    for (int f = 1; f <= frames; f++)
      for (bool one_core : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + ", " + name(f) + (one_core ? ", one processor" : ", every processor"));
        How how;
        how.one_core = one_core;
        how.prefix = c.prefix;
        how.env = "BRANNOW_SHIM_PROCESSORS=8 TMPDIR=" + file(c.scratch);
        // From frame f on, so that frame f is the first one written.
        const Result r = run("track.mp -source shaky. -o out. -a " + std::to_string(f) + " -z " + std::to_string(frames), how);
        if (r.status == 99) {
          RecordProperty("full_scratch", "not tried: a tmpfs cannot be mounted here");
          continue;
        }
        EXPECT_EQ(r.status, 1);
        std::string fault = c.fault;
        fault.replace(fault.find('%'), 1, file(c.scratch));
        EXPECT_EQ(r.err, "ERROR: cannot " + fault + "\n");
        EXPECT_TRUE(outputs(name, frames) == before);
        for (int g = 1; g <= frames; g++) {
          struct stat st;
          EXPECT_TRUE(stat(file(name(g)).c_str(), &st) == 0 && st.st_nlink == 2) << name(g);
        }
        EXPECT_TRUE(temporaries().empty());
      }
}

// Farm queues limit the size of the files a job writes ("ulimit -f"): a frame larger than the
// limit fails its write like any other (EFBIG), never ends the run by a signal. The writer's line
// with the reason and the run's line, status 1, the frames before it written as a run without
// the limit writes them, and no temporary left: its output and every one after it keep what they
// held, also an output written in place (a hard link into a snapshot, made in a scratch file in
// $TMPDIR first). On one processor as on several; the frames are SGI, TIFF and Cineon in turn,
// which differ in size.
TEST_F(Batch, AFileSizeLimitFailsTheWriteOfALargerFrame) {
  make_sequence(false, kFrames, true);
  const std::string args = "track.mp -source shaky. -o out. -a 1 -z " + std::to_string(kFrames);
  ASSERT_EQ(run(args, true).status, 0);
  auto name = [](int f) { return "out." + std::to_string(f) + extension(f, true); };
  const std::vector<std::string> whole = outputs(name, kFrames);
  // The first frame larger than every one before it, and a limit that lets those through.
  size_t limit = whole[0].size();
  int larger = 2;
  while (larger <= kFrames && whole[size_t(larger - 1)].size() <= limit)
    limit = std::max(limit, whole[size_t(larger++ - 1)].size());
  ASSERT_LE(larger, kFrames) << "no frame is larger than every one before it";
  ASSERT_EQ(mkdir(file("snap").c_str(), 0755), 0);
  for (bool linked : {false, true})
    for (bool one_core : {true, false}) {
      SCOPED_TRACE(std::string(linked ? "written in place" : "replaced") +
                   (one_core ? ", one processor" : ", several"));
      for (int f = 1; f <= kFrames; f++) {
        std::remove(file("snap/" + name(f)).c_str());
        testkit::write_text(file(name(f)), "frame " + std::to_string(f) + " before the run\n");
        if (linked) {
          ASSERT_EQ(link(file(name(f)).c_str(), file("snap/" + name(f)).c_str()), 0);
        }
      }
      const std::vector<std::string> before = outputs(name, kFrames);
      How how;
      how.one_core = one_core;
      how.prefix = "prlimit --fsize=" + std::to_string(limit) + " ";
      how.env = "BRANNOW_SHIM_PROCESSORS=" + std::string(one_core ? "1" : "8");
      const Result r = run(args, how);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_TRUE(contains(r.err, "ERROR: cannot write raster file " + name(larger) + ": File too large\n" +
                                      "brannow ERROR: cannot create output file " + name(larger) + "\n"))
          << r.err;
      for (int f = 1; f <= kFrames; f++) {
        EXPECT_TRUE(slurp(file(name(f))) == (f < larger ? whole : before)[size_t(f - 1)]) << name(f);
        struct stat st;
        EXPECT_TRUE(stat(file(name(f)).c_str(), &st) == 0 && int(st.st_nlink) == (linked ? 2 : 1)) << name(f);
      }
      EXPECT_TRUE(temporaries().empty());
    }
}

// A small stack ("ulimit -s 64") is enough for a batch run, on one processor as on several: the
// same frames and lines as a run without the limit.
TEST_F(Batch, ASmallStackIsEnough) {
  if (!limits_testable()) GTEST_SKIP() << "the sanitizer's frames are larger than the program's own";
  make_sequence();
  const std::string args = "track.mp -source shaky. -o out. -a 1 -z " + std::to_string(kFrames);
  const Result plain = run(args, true);
  ASSERT_EQ(plain.status, 0) << plain.err;
  auto name = [](int f) { return "out." + std::to_string(f) + ".rgb"; };
  const std::vector<std::string> whole = outputs(name, kFrames);
  for (bool one_core : {true, false}) {
    SCOPED_TRACE(one_core ? "one processor" : "several");
    for (int f = 1; f <= kFrames; f++) std::remove(file(name(f)).c_str());
    How how;
    how.one_core = one_core;
    how.prefix = "prlimit --stack=65536 ";
    how.env = "BRANNOW_SHIM_PROCESSORS=" + std::string(one_core ? "1" : "8");
    const Result r = run(args, how);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_TRUE(outputs(name, kFrames) == whole);
  }
}

}  // namespace
