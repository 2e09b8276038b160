// Whole runs of quilmet and mpsample with the process's allocations failing, for every k of a
// run: only the k-th, or the k-th and every one after it (a process that ran out stays out).
// Every k ends in one of two ways: status 0 with the file and the lines of a run that lacked
// nothing, or a failure status with lines that tell of memory running out and the earlier
// output left byte for byte as it was. Never a signal, never a hang, never status 0 with an
// output other than a clean run's (a path said to be renamed and written under its old name),
// never a temporary left behind.
//
// The failing allocator is the batch tests' (apps/brannow/tests/sweep/brannow_alloc_fail_shim.c),
// preloaded into the program. Only in the normal tree: a sanitizer brings an allocator of its
// own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "alloc_sweep_runs.h"
#include "mp.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

// Runs side by side.
constexpr int kParallel = 4;
// Only a run that has not ended after this long is taken for hung: a failure detector, never
// a measure (a clean run takes milliseconds).
constexpr auto kHung = std::chrono::minutes(2);

// A command of a case. In args, "IN" and "MOVED" stand for the two multipath files the test
// writes, "OUT" for the output in the run's own directory.
struct Command {
  const char *name;
  const char *program;
  std::vector<std::string> args;
  bool writes;                 // whether it writes OUT; otherwise its output is what it prints
  std::vector<int> failures;   // the exit statuses that tell a failure
};

const Command kCommands[] = {
    // Every path, with a shift in time that renames the interior path roto.12. The new names
    // are of a length no name or array of the file has, so that their copies are the first
    // blocks of their size the library takes (from a pool of their own, made then): memory
    // running out there reaches the rename.
    {"QuilmetAll", "quilmet", {"IN", "OUT", "-all", "-add_time", "1e20", "-tx", "3", "-rz", "30"}, true, {255}},
    // Paths by name, one of them missing (a warning).
    {"QuilmetNamed", "quilmet", {"IN", "OUT", "roto", "hand", "nothere", "-sx", "2", "-add_time", "1e12"}, true, {255}},
    {"MpsampleWrite", "mpsample", {"write", "OUT"}, true, {1, 255}},
    {"MpsampleDiff", "mpsample", {"diff", "IN", "MOVED"}, false, {1}},
};

struct Case {
  const Command *command;
  bool from_on;  // every allocation from the k-th on fails, not only the k-th
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.command->name << (c.from_on ? ", every allocation from the k-th on failed" : ", the k-th allocation failed");
}

std::string case_name(const testing::TestParamInfo<Case> &info) {
  return std::string(info.param.command->name) + (info.param.from_on ? "FromKOn" : "OnlyK");
}

using sweep_runs::Attempt;
using sweep_runs::lines_of;

// A path of keys from `values` (one row per key), with `tracks`.
MP_path *path_of(const char *name, std::vector<const char *> tracks, const std::vector<std::vector<float>> &values) {
  MP_path *p = MP_path_create(name, 0, nullptr, int(tracks.size()), tracks.data());
  MP_append_points(p, int(values.size()));
  for (size_t k = 0; k < values.size(); k++)
    for (size_t c = 0; c < tracks.size(); c++) p->points[k].values[c] = values[k][c];
  return p;
}

class AllocationSweep : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    root_ = scratch_.dir();
    ASSERT_FALSE(root_.empty());
    // The sample's shapes: an interior roto shape named after its frame, a bezier hand with all
    // four handle tracks, a camera move, a depth track quilmet leaves alone.
    for (bool moved : {false, true}) {
      MP_head *h = MP_create();
      const char *interior[] = {"interior"};
      MP_path *roto = path_of(moved ? "roto.17" : "roto.12", {"t", "x", "y"},
                              {{1, 10, 20}, {11, 11, 21}, {21, 12, moved ? 30.0f : 22.0f}});
      MP_constant_add(roto, 1, interior);
      MP_constant_write(roto, "interior", 1);
      MP_path_add(h, roto);
      MP_path *hand = path_of("hand", {"x", "y", "x-", "y-", "x+", "y+"}, {{0, 0, -1, 0, 1, 0}, {5, 5, 4, 5, 6, 5}});
      MP_type_write(hand, 0, MP_BEZIER);
      MP_closed_write(hand, 1);
      MP_path_add(h, hand);
      MP_path_add(h, path_of("camera", {"t", "translate_x", "translate_y"}, {{1, 1, 2}, {21, 2, 3}}));
      if (!moved) MP_path_add(h, path_of("depth", {"t", "z"}, {{1, 100}, {21, 99}}));
      ASSERT_EQ(MP_write(h, (root_ + (moved ? "/moved.mp" : "/in.mp")).c_str()), 0);
      MP_destroy(h);
    }
  }

  static std::string previous() { return "what the output held before the run\n"; }

  // Starts a run in a directory of its own holding the earlier output; `count` names a file
  // for the number of allocations the run made.
  Attempt start(long k, const std::string &count = "") {
    const Command &command = *GetParam().command;
    const std::string dir = root_ + "/run" + std::to_string(next_++);
    fs::create_directories(dir);
    if (command.writes) testkit::write_text(dir + "/out.mp", previous());
    std::vector<std::string> env = sweep_runs::environment_without({"LD_PRELOAD=", "BRANNOW_"});
    env.push_back("LD_PRELOAD=" QUILMET_ALLOC_FAIL_SHIM);
    if (k > 0)
      env.push_back(std::string(GetParam().from_on ? "BRANNOW_FAIL_ALLOC_FROM=" : "BRANNOW_FAIL_ALLOC=") +
                    std::to_string(k));
    if (!count.empty()) env.push_back("BRANNOW_COUNT_ALLOC=" + count);
    std::vector<std::string> args = {testkit::program(command.program)};
    for (const std::string &a : command.args)
      args.push_back(a == "IN" ? root_ + "/in.mp" : a == "MOVED" ? root_ + "/moved.mp" : a == "OUT" ? "out.mp" : a);
    return sweep_runs::start(k, dir, std::move(args), std::move(env));
  }

  testkit::ScratchDir scratch_;
  std::string root_;
  int next_ = 0;
};

TEST_P(AllocationSweep, EveryAllocationFailedEndsCleanly) {
  const Command &command = *GetParam().command;
  // What a run that lacks nothing writes and prints, and how many allocations it makes.
  const std::string count = root_ + "/count";
  const Attempt clean = sweep_runs::finish(start(0, count));
  ASSERT_TRUE(WIFEXITED(clean.status) && WEXITSTATUS(clean.status) == 0) << testkit::read_text(clean.dir + ".err");
  const long most = std::atol(testkit::read_text(count).c_str());
  ASSERT_GT(most, 0);
  const std::string clean_out = testkit::read_text(clean.dir + ".out");
  const std::string clean_err = testkit::read_text(clean.dir + ".err");
  const std::string clean_file = command.writes ? testkit::read_text(clean.dir + "/out.mp") : "";
  if (command.writes) {
    ASSERT_NE(clean_file, previous());
  }

  std::vector<long> ks;
  for (long k = 1; k <= most + 8; k++) ks.push_back(k);
  sweep_runs::Faults faults;
  int wrong = 0, failed = 0, others = 0;
  sweep_runs::sweep(ks, [this](long k) { return start(k); }, kParallel, kHung, [&](const Attempt &r) {
    const std::string out = testkit::read_text(r.dir + ".out"), err = testkit::read_text(r.dir + ".err");
    auto fault = [&](const std::string &what) { faults.add(r, out, err, what); };
    if (faults.not_exited(r, out, err)) return;
    const int status = WEXITSTATUS(r.status);
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(r.dir))
      if (e.path().filename() != "out.mp") left.push_back(e.path().filename().string());
    if (!left.empty()) {
      others++;
      return fault("left " + left.front() + " behind");
    }
    const std::string now = command.writes ? testkit::read_text(r.dir + "/out.mp") : "";
    if (status == 0) {
      if (now != clean_file || out != clean_out || err != clean_err) {
        wrong++;
        return fault(now != clean_file ? "status 0 with an output other than a clean run's"
                                       : "status 0 with lines other than a clean run's");
      }
      return;
    }
    failed++;
    if (std::find(command.failures.begin(), command.failures.end(), status) == command.failures.end()) {
      others++;
      return fault("status " + std::to_string(status));
    }
    if (now != (command.writes ? previous() : "")) {
      wrong++;
      return fault("status " + std::to_string(status) + " with the earlier output changed");
    }
    // The fault is told: a line says that memory ran out, and no line after it blames a file.
    const std::vector<std::string> err_lines = lines_of(err);
    if (std::none_of(err_lines.begin(), err_lines.end(), sweep_runs::tells_of_memory)) {
      others++;
      return fault("a failure without a line that tells of memory running out");
    }
    const std::string blamed = sweep_runs::blamed_after_memory(err);
    if (!blamed.empty()) {
      others++;
      return fault("a line after the one that tells of memory running out: " + blamed);
    }
    for (const std::string &line : lines_of(err))
      if (line.empty()) {
        others++;
        return fault("an empty line");
      }
  });
  std::printf("%zu runs (the clean run makes %ld allocations): %d failed cleanly, %zu faults (%d signals, %d wrong "
              "outputs, %d hangs, %d others)\n",
              ks.size(), most, failed, faults.size(), faults.signals, wrong, faults.hangs, others);
  faults.report();
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Command &c : kCommands)
    for (bool from_on : {false, true}) all.push_back({&c, from_on});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Commands, AllocationSweep, testing::ValuesIn(cases()), case_name);

}  // namespace
