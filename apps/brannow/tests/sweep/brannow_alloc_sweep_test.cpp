// Whole batch runs with the process's k-th allocation failed, for every k of the run: running
// out of memory anywhere (the program's code, the C++ library, libtiff, libjpeg, the C
// library's own), on one processor and on several, as a farm node meets it. Every k ends in
// one of two ways: status 0 with every file and line of a run that lacked nothing, or status 1
// with the fault told on standard error, the frames before the failed one written as a clean
// run writes them and the others keeping what they held. Never a signal, never a hang, never a
// temporary left behind.
//
// The same holds one ring further: with every allocation from the k-th on failed (a process
// that has run out stays out, also while it ends), with outputs that are hard links of a
// snapshot of them (written in place: the snapshot changes only with a whole frame), and under
// an address-space limit (the first frame is done alone and holds its lines while the workers
// start). A join of a thread never made ends the run with a signal there (the shim's check).
//
// The failing allocator is preloaded (brannow_alloc_fail_shim.c) beside the batch tests' farm
// node (../brannow_batch_test_shim.c), which sets the number of processors. Only in the normal
// tree: a sanitizer brings an allocator of its own, and the raster library's own sweep
// (lib/ras/tests/sweep) covers that tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "alloc_sweep_runs.h"
#include "brannow_steady_test_util.h"
#include "mp.h"
#include "ras.h"
#include "ras_test_util.h"
#include "testkit.h"

extern char **environ;

namespace {

using namespace steady_sequence;
namespace fs = std::filesystem;

constexpr int kWidth = 48, kHeight = 32, kFrames = 3;
// Runs side by side.
constexpr int kParallel = 4;
// Only a run that has not ended after this long is taken for hung: a failure detector, never
// a measure (a busy machine takes a second or so for a run).
constexpr auto kHung = std::chrono::minutes(5);

struct Format {
  const char *name;
  const char *extension;
  // Writes frame r as `path`; false when it cannot.
  std::function<bool(RAS_raster *r, const std::string &path)> write;
  // Frames of 640 x 480, whose planes are big enough to be kept for the next frame.
  bool large = false;
};

RAS_raster *widened(const RAS_raster *r) {
  RAS_raster *w = RAS_create16(r->window_left, r->window_bottom, r->window_right, r->window_top, 3, 0);
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < r->chan_size; i++) RAS_chan16(w, c)[i] = uint16_t(RAS_chan8(r, c)[i] * 257);
  return w;
}

// An RLA file of an 8-bit colour raster: one literal block per channel and row.
bool write_rla(const RAS_raster *r, const std::string &path) {
  using namespace ras_test;
  RAS_raster h = rla_header(r->window_left, r->window_bottom, r->window_right, r->window_top, 3, 0);
  std::vector<std::vector<Bytes>> rows;
  for (int y = 0; y < r->height; y++) {
    std::vector<Bytes> blocks;
    for (int c = 0; c < 3; c++) {
      const uint8_t *p = RAS_chan8(r, c) + size_t(y) * r->width;
      blocks.push_back(rla_literal(std::vector<int>(p, p + r->width)));
    }
    rows.push_back(blocks);
  }
  testkit::write_bytes(path, rla_file(h, rows));
  return true;
}

// A TIFF file as other programs write it: in tiles, deflated, with a predictor. Reading it takes
// libtiff's own decoding state, made as the tiles are read (the program's own writer's plain
// LZW strips are decoded by the image library, with none of libtiff's).
bool write_tiled_tiff(const RAS_raster *r, const std::string &path) {
  TIFF *t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  constexpr int kTile = 16;
  const int w = r->width, h = r->height;
  bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, h) &&
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
            TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) && TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile) &&
            TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
  std::vector<uint8_t> tile(kTile * kTile * 3);
  for (int ty = 0; ok && ty < h; ty += kTile)
    for (int tx = 0; ok && tx < w; tx += kTile) {
      std::fill(tile.begin(), tile.end(), 0);
      for (int y = ty; y < std::min(h, ty + kTile); y++)
        for (int x = tx; x < std::min(w, tx + kTile); x++)
          for (int c = 0; c < 3; c++)
            tile[size_t(((y - ty) * kTile + (x - tx)) * 3 + c)] = RAS_chan8(r, c)[size_t(y) * w + x];
      ok = TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) >= 0;
    }
  TIFFClose(t);
  return ok;
}

const Format kFormats[] = {
    {"Tiff8", ".tif", [](RAS_raster *r, const std::string &p) { return RAS_write_tiff(r, p.c_str()) == 0; }},
    {"Tiff16", ".tif",
     [](RAS_raster *r, const std::string &p) {
       ras_test::Raster w(widened(r));
       return RAS_write_tiff(w.get(), p.c_str()) == 0;
     }},
    {"TiledTiff", ".tif", [](RAS_raster *r, const std::string &p) { return write_tiled_tiff(r, p); }},
    {"LargeTiff8", ".tif", [](RAS_raster *r, const std::string &p) { return RAS_write_tiff(r, p.c_str()) == 0; },
     true},
    {"Sgi", ".rgb", [](RAS_raster *r, const std::string &p) { return RAS_write_sgi(r, p.c_str()) == 0; }},
    {"Cineon", ".cin", [](RAS_raster *r, const std::string &p) { return RAS_write_cineon(r, p.c_str()) == 0; }},
    {"Jpeg", ".jpg", [](RAS_raster *r, const std::string &p) { return RAS_write_jpeg(r, p.c_str(), 0.9f) == 0; }},
    {"Rla", ".rla", [](RAS_raster *r, const std::string &p) { return write_rla(r, p); }},
};

// How far running out goes, and what the run writes to.
enum class Ring {
  OneFailed,             // the k-th allocation alone fails
  FailedFromThenOn,      // the k-th and every one after it fail
  HardLinked,            // the k-th alone, every output a hard link of a snapshot (cp -al)
  HardLinkedFromThenOn,  // both
  AddressSpaceLimit,     // the k-th alone, under an address-space limit
};

struct Case {
  const Format *format;
  int processors;
  Ring ring = Ring::OneFailed;
};

bool from_then_on(Ring r) { return r == Ring::FailedFromThenOn || r == Ring::HardLinkedFromThenOn; }
bool hard_linked(Ring r) { return r == Ring::HardLinked || r == Ring::HardLinkedFromThenOn; }

const char *ring_name(Ring r) {
  switch (r) {
    case Ring::OneFailed: return "";
    case Ring::FailedFromThenOn: return "FromThenOn";
    case Ring::HardLinked: return "HardLinked";
    case Ring::HardLinkedFromThenOn: return "HardLinkedFromThenOn";
    case Ring::AddressSpaceLimit: return "AddressSpaceLimit";
  }
  return "";
}

// How a case shows in the test's output and in ctest's list.
void PrintTo(const Case &c, std::ostream *os) {
  *os << c.format->name << " on " << c.processors << (c.processors == 1 ? " processor" : " processors");
  if (c.ring != Ring::OneFailed) *os << ", " << ring_name(c.ring);
}

std::string case_name(const testing::TestParamInfo<Case> &info) {
  return std::string(info.param.format->name) + (info.param.processors == 1 ? "OneProcessor" : "EveryProcessor") +
         ring_name(info.param.ring);
}

// An address space ample for a run of small frames, and a limit all the same.
constexpr rlim_t kAddressSpace = rlim_t(2) << 30;

using sweep_runs::Attempt;
using sweep_runs::lines_of;

// The child's limit of a run under an address-space limit, set after the fork: no allocation.
void limit_address_space() {
  const rlimit lim = {kAddressSpace, kAddressSpace};
  if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(125);
}

class AllocationSweep : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    root_ = scratch_.dir();
    ASSERT_FALSE(root_.empty());
    ASSERT_TRUE(fs::create_directory(root_ + "/in"));
    const Format &format = *GetParam().format;
    Picture picture(format.large ? 640 : kWidth, format.large ? 480 : kHeight);
    std::vector<Shake> shakes;
    for (int f = 1; f <= kFrames; f++) {
      shakes.push_back(shake_of(f));
      ras_test::Raster r(picture.frame(shakes.back()));
      ASSERT_TRUE(format.write(r.get(), input(f))) << input(f);
    }
    // Made as an older version wrote it, without the last constant and track of the motion
    // path, so that reading it upgrades the path too.
    MP_path *motion = motion_path_for(picture, 1, shakes);
    MP_constant_delete(motion, "global_scale");
    MP_track_delete(motion, "APE");
    MP_head *h = MP_create();
    MP_path_add(h, motion);
    ASSERT_EQ(MP_write(h, (root_ + "/in/track.mp").c_str()), 0);
    MP_destroy(h);
  }

  std::string input(int f) const { return root_ + "/in/shaky." + std::to_string(f) + GetParam().format->extension; }
  std::string output(int f) const { return "out." + std::to_string(f) + GetParam().format->extension; }
  static std::string previous(int f) { return "what frame " + std::to_string(f) + " held before the run\n"; }

  // Starts a run in a directory of its own holding the earlier outputs; `count` names a file
  // for the number of allocations the run made.
  Attempt start(long k, const std::string &count = "") {
    const std::string dir = root_ + "/run" + std::to_string(next_++);
    fs::create_directories(dir + "/tmp");
    for (int f = 1; f <= kFrames; f++) testkit::write_text(dir + "/" + output(f), previous(f));
    const Ring ring = GetParam().ring;
    if (hard_linked(ring)) {
      // The outputs of an earlier run kept as `cp -al` keeps them: the same files under two names.
      fs::create_directories(dir + "/snapshot");
      for (int f = 1; f <= kFrames; f++) fs::create_hard_link(dir + "/" + output(f), dir + "/snapshot/" + output(f));
    }
    std::vector<std::string> env = sweep_runs::environment_without(
        {"DISPLAY=", "minframe=", "maxframe=", "step=", "viewport=", "window=", "firstframe=", "lastframe=",
         "curframe=", "active_viewport=", "LD_PRELOAD=", "TMPDIR=", "BRANNOW_"});
    env.push_back("LD_PRELOAD=" BRANNOW_BATCH_SHIM " " BRANNOW_ALLOC_FAIL_SHIM);
    env.push_back("BRANNOW_SHIM_PROCESSORS=" + std::to_string(GetParam().processors));
    env.push_back("TMPDIR=" + dir + "/tmp");
    if (k > 0) env.push_back((from_then_on(ring) ? "BRANNOW_FAIL_ALLOC_FROM=" : "BRANNOW_FAIL_ALLOC=") + std::to_string(k));
    if (!count.empty()) env.push_back("BRANNOW_COUNT_ALLOC=" + count);
    std::vector<std::string> args = {testkit::program("brannow"), root_ + "/in/track.mp", "-source",
                                     root_ + "/in/shaky.", "-o", "out.", "-a", "1", "-z", std::to_string(kFrames)};
    return sweep_runs::start(k, dir, std::move(args), std::move(env),
                             ring == Ring::AddressSpaceLimit ? limit_address_space : nullptr);
  }

  testkit::ScratchDir scratch_;
  std::string root_;
  int next_ = 0;
};

TEST_P(AllocationSweep, EveryAllocationFailedEndsCleanly) {
  // What a run that lacks nothing writes and prints, and how many allocations it makes (on
  // several processors the number can differ from run to run: the most of a few runs).
  std::map<std::string, std::string> clean;
  std::string clean_out, clean_err;
  long most = 0;
  for (int i = 0; i < (GetParam().processors > 1 ? 3 : 1); i++) {
    const std::string count = root_ + "/count";
    Attempt r = sweep_runs::finish(start(0, count));
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << testkit::read_text(r.dir + ".err");
    const long n = std::atol(testkit::read_text(count).c_str());
    ASSERT_GT(n, 0);
    most = std::max(most, n);
    clean_out = testkit::read_text(r.dir + ".out");
    clean_err = testkit::read_text(r.dir + ".err");
    for (int f = 1; f <= kFrames; f++) {
      clean[output(f)] = testkit::read_text(r.dir + "/" + output(f));
      ASSERT_NE(clean[output(f)], previous(f));
    }
  }

  std::vector<long> ks;
  for (long k = 1; k <= most + 8; k++) ks.push_back(k);
  sweep_runs::Faults faults;
  int damaged = 0, failed = 0;
  sweep_runs::sweep(ks, [this](long k) { return start(k); }, kParallel, kHung, [&](const Attempt &r) {
    const std::string out = testkit::read_text(r.dir + ".out"), err = testkit::read_text(r.dir + ".err");
    auto fault = [&](const std::string &what) { faults.add(r, out, err, what); };
    if (faults.not_exited(r, out, err)) return;
    const int status = WEXITSTATUS(r.status);
    // Frames written as a clean run writes them, from the first on; the rest as they were.
    int written = 0;
    for (int f = 1; f <= kFrames; f++) {
      const std::string now = testkit::read_text(r.dir + "/" + output(f));
      if (now == clean[output(f)] && written == f - 1) {
        written = f;
      } else if (now != previous(f) || status == 0) {
        damaged++;
        return fault("status " + std::to_string(status) + ": " + output(f) +
                     (status == 0 ? " is not as a clean run writes it"
                                  : " is neither as it was nor written as a clean run writes it, in frame order"));
      }
    }
    if (hard_linked(GetParam().ring))
      for (int f = 1; f <= kFrames; f++) {
        // Written in place: the snapshot's name still stands for the output's file.
        struct stat in_run, in_snapshot;
        if (stat((r.dir + "/" + output(f)).c_str(), &in_run) != 0 ||
            stat((r.dir + "/snapshot/" + output(f)).c_str(), &in_snapshot) != 0 || in_run.st_ino != in_snapshot.st_ino ||
            in_run.st_nlink != 2) {
          damaged++;
          return fault(output(f) + " is no longer the snapshot's file");
        }
      }
    std::vector<std::string> left;
    for (const std::string &d : {r.dir, r.dir + "/tmp", r.dir + "/snapshot"}) {
      if (!fs::exists(d)) continue;
      for (const auto &e : fs::directory_iterator(d)) {
        const std::string name = e.path().filename().string();
        const bool output_link = d == r.dir + "/snapshot" && name.compare(0, 4, "out.") == 0;
        if (name != "tmp" && name != "snapshot" && !output_link && (name[0] == '.' || d != r.dir)) left.push_back(name);
      }
    }
    if (!left.empty()) {
      failed++;
      return fault("left " + left.front() + " behind");
    }
    if (status == 0) {
      if (out != clean_out || err != clean_err) {
        failed++;
        return fault("status 0 with lines other than a clean run's");
      }
      return;
    }
    if (status != 1) {
      failed++;
      return fault("status " + std::to_string(status));
    }
    // The fault is told: a line says that memory ran out (or, as libtiff says it, that there
    // was no space for something), and no line after it blames a file.
    const std::vector<std::string> err_lines = lines_of(err);
    if (std::none_of(err_lines.begin(), err_lines.end(), sweep_runs::tells_of_memory)) {
      failed++;
      return fault("status 1 without a line that tells of memory running out");
    }
    const std::string blamed = sweep_runs::blamed_after_memory(err);
    if (!blamed.empty()) {
      failed++;
      return fault("a line after the one that tells of memory running out: " + blamed);
    }
    for (const std::string &text : {out, err})
      for (const std::string &line : lines_of(text))
        if (line.empty()) {
          failed++;
          return fault("an empty line");
        }
    // The program's own line for memory that ran out comes once, whichever thread ran out and
    // however often the ending itself ran out again.
    if (std::count(err_lines.begin(), err_lines.end(), "brannow ERROR: out of memory") > 1) {
      failed++;
      return fault("the line for memory that ran out more than once");
    }
    // Before the first frame (the command line, the track file) one fault is one line.
    if (out.find("Doing") == std::string::npos && lines_of(err).size() != 1) {
      failed++;
      return fault("more than one line for a fault before the first frame");
    }
  });
  const size_t runs = ks.size();
  std::printf("%zu runs with the k-th allocation%s failed (the clean run makes %ld): %zu faults (%d signals, %d "
              "damaged outputs, %d hangs, %d others)\n",
              runs, from_then_on(GetParam().ring) ? " and every later one" : "", most, faults.size(), faults.signals,
              damaged, faults.hangs, failed);
  faults.report();
}

// A run starts with every signal at its default and none blocked, whatever the sweep was
// started with (nohup, a background job's ignored SIGINT), as the programs the other tests start
// do: a run then handles the signals it would handle on a farm.
TEST(SweepRuns, ARunStartsWithTheSignalsAtTheirDefaults) {
  testkit::ScratchDir scratch;
  const std::string dir = scratch.path("run");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  struct sigaction ignore = {}, was_int = {}, was_term = {};
  ignore.sa_handler = SIG_IGN;
  sigset_t blocked, was_blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(sigaction(SIGINT, &ignore, &was_int), 0);
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &was_term), 0);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &was_blocked), 0);
  const Attempt r = sweep_runs::finish(
      sweep_runs::start(0, dir, {"/bin/grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, {}));
  sigprocmask(SIG_SETMASK, &was_blocked, nullptr);
  sigaction(SIGTERM, &was_term, nullptr);
  sigaction(SIGINT, &was_int, nullptr);
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << testkit::read_text(dir + ".err");
  EXPECT_EQ(testkit::read_text(dir + ".out"), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// The interactive programs' start-up with every allocation from the k-th on failed, for every k
// up to where it needs the display: the command line, the preferences, the file, the panels'
// records. Without a display the start-up ends there as it always does (the windowing
// toolkit's line and status 1), so that every k reaches only the programs' own code and the
// libraries beneath it, not a display's (the X and GL libraries do not all survive running
// out of memory). Every k ends with status 1 and either the start-up's own lines or a line
// telling of the memory: never a signal, never a wait for ever.
TEST(InteractiveStartUp, EveryAllocationFromTheKthOnFailedEndsWithOneLine) {
  testkit::ScratchDir scratch;
  const std::string dir = scratch.dir();
  struct Ran {
    int status = -1;  // wait status; -1 when it had not ended after a long while (a hang)
    std::string err;
  };
  auto run = [&](const std::string &name, const std::vector<std::string> &arguments, long k, bool count) {
    std::vector<std::string> args = {testkit::program(name)};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "LD_PRELOAD=", 11) != 0 &&
          std::strncmp(*e, "BRANNOW_", 8) != 0)
        env.push_back(*e);
    env.push_back("LD_PRELOAD=" BRANNOW_ALLOC_FAIL_SHIM);
    if (k > 0) env.push_back("BRANNOW_FAIL_ALLOC_FROM=" + std::to_string(k));
    if (count) env.push_back("BRANNOW_COUNT_ALLOC=" + dir + "/count");
    std::vector<char *> argv, envp;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string err = dir + "/err";
    Ran ran;
    const pid_t pid = fork();
    if (pid == 0) {
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = open("/dev/null", O_RDWR);
      if (e < 0 || null < 0 || dup2(null, 0) != 0 || dup2(null, 1) != 1 || dup2(e, 2) != 2 || chdir(dir.c_str()) != 0)
        _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (pid < 0) return ran;
    const auto began = std::chrono::steady_clock::now();
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - began < kHung)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (got == pid) {
      ran.status = status;
    } else {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ran.err = testkit::read_text(err);
    return ran;
  };
  const struct {
    const char *program;
    std::vector<std::string> args;
  } programs[] = {
      {"brannow", {}},
      // A file that is not there yet: the editor starts with a new multipath.
      {"tessik_plain", {"new.mp"}},
  };
  for (const auto &p : programs) {
    SCOPED_TRACE(p.program);
    const Ran clean = run(p.program, p.args, 0, true);
    ASSERT_TRUE(WIFEXITED(clean.status) && WEXITSTATUS(clean.status) == 1) << clean.err;
    const long most = std::atol(testkit::read_text(dir + "/count").c_str());
    ASSERT_GT(most, 0);
    int faults = 0;
    for (long k = 1; k <= most + 8 && faults < 12; k++) {
      const Ran r = run(p.program, p.args, k, false);
      std::string lower = r.err;
      for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      // Told in one line, or (running out in the toolkit once the start-up's own line is out)
      // in no more lines than the start-up prints without a display.
      const std::vector<std::string> lines = lines_of(r.err);
      const bool told = (lower.find("memory") != std::string::npos || lower.find("allocate") != std::string::npos) &&
                        (lines.size() == 1 || lines.size() <= lines_of(clean.err).size());
      if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1 && (told || r.err == clean.err)) continue;
      faults++;
      ADD_FAILURE() << "k " << k << ": "
                    << (r.status == -1           ? std::string("did not end")
                        : WIFSIGNALED(r.status) ? "killed by signal " + std::to_string(WTERMSIG(r.status))
                                                : "status " + std::to_string(WEXITSTATUS(r.status)))
                    << "\n--- standard error:\n" << r.err;
    }
    std::printf("%s: %ld start-ups with the k-th allocation and every later one failed: %d faults\n", p.program,
                most + 8, faults);
  }
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Format &f : kFormats)
    for (int processors : {1, kFrames}) all.push_back({&f, processors});
  for (const Format &f : kFormats)
    for (int processors : {1, kFrames}) all.push_back({&f, processors, Ring::FailedFromThenOn});
  for (const Format &f : kFormats)
    for (int processors : {1, kFrames}) {
      all.push_back({&f, processors, Ring::HardLinked});
      // Writing in place is the same for every format once its writer is done: two suffice.
      if (std::strcmp(f.name, "Tiff8") == 0 || std::strcmp(f.name, "Sgi") == 0)
        all.push_back({&f, processors, Ring::HardLinkedFromThenOn});
    }
  // The first frame alone, holding its lines while the workers start, on several processors.
  for (const Format &f : kFormats) all.push_back({&f, kFrames, Ring::AddressSpaceLimit});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Formats, AllocationSweep, testing::ValuesIn(cases()), case_name);

}  // namespace
