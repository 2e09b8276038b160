// Frames worked on side by side and published in order: where the pool stops and hands the rest
// back, and the processors a cgroup's quota leaves a run.
#include "brannow_frame_pool.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "brannow_core_test_util.h"
#include "util.h"

namespace {

using brannow_test::capture;
using brannow_test::Output;

struct PoolRun {
  frame_pool_result result;
  std::vector<int> published;
  Output printed;
};

// count frames on `threads` workers; frame `failing` fails (by returning -1, or by running out
// of memory where it may), frame 0 sets *at_once to `then` when given.
PoolRun run_pool(int count, int threads, int failing, bool for_want_of_memory, std::atomic<int> *at_once = nullptr,
             int then = 0) {
  PoolRun run;
  run.printed = capture([&] {
    // As the batch keeps it: what a worker prints must reach its own descriptors at once.
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    run_frames_in_order(
        count, threads, at_once,
        [&](int i) {
          std::printf("frame %d\n", i);
          std::fprintf(stderr, "note %d\n", i);
          if (i == 0 && at_once) *at_once = then;
          if (i != failing) return 0;
          if (for_want_of_memory) util::out_of_memory(100, "TEST");
          return -1;
        },
        [&](int i, int err) {
          run.published.push_back(i);
          return err;
        },
        &run.result);
  });
  return run;
}

std::string lines(const char *word, int from, int to) {
  std::string text;
  for (int i = from; i < to; i++) text += std::string(word) + " " + std::to_string(i) + "\n";
  return text;
}

// The frames before the first that fails are published in order, with what they printed; the
// one that fails, and everything after it, is left to the caller, also when it ran out of
// memory (which ends no program there).
TEST(FramePool, StopsBeforeTheFirstFrameThatFails) {
  for (bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "out of memory" : "failed");
    const PoolRun run = run_pool(24, 4, 9, memory);
    EXPECT_EQ(run.result.published, 9);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.published, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(run.printed.out, lines("frame", 0, 9));
    EXPECT_EQ(run.printed.err, lines("note", 0, 9));
  }
  const PoolRun all = run_pool(24, 4, -1, false);
  EXPECT_EQ(all.result.published, 24);
  EXPECT_EQ(all.printed.out, lines("frame", 0, 24));
}

// How many frames may be worked on at once is read as the run goes: it may grow once the first
// frame knows what a frame takes; at one, the run is left to the caller after the first.
TEST(FramePool, FramesAtOnceDecideHowFarItGoes) {
  std::atomic<int> at_once{1};
  EXPECT_EQ(run_pool(12, 4, -1, false, &at_once, 3).result.published, 12);
  at_once = 1;
  const PoolRun alone = run_pool(12, 4, -1, false, &at_once, 1);
  EXPECT_EQ(alone.result.published, 1);
  EXPECT_EQ(alone.printed.out, lines("frame", 0, 1));
}

// The CPU quota of a cgroup and its ancestors, in whole processors rounded up, in either
// version of the hierarchy; none where every level says "max" or -1.
TEST(FramePool, CgroupQuotaInProcessors) {
  testkit::ScratchDir scratch;
  const std::string root = scratch.dir();
  auto put = [&](const std::string &name, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
    testkit::write_text(root + "/" + name, text);
  };
  const std::string v2 = "30 22 0:27 / " + root + "/unified rw,relatime - cgroup2 cgroup2 rw\n";
  const std::string v1 = "32 31 0:29 /farm " + root + "/cpu rw,relatime - cgroup cgroup rw,cpu,cpuacct\n";
  struct Case {
    std::string mounts, groups;
    std::vector<std::pair<std::string, std::string>> files;
    int want;
  } cases[] = {
      {v2,
       "0::/farm/job\n",
       {{"unified/farm/job/cpu.max", "150000 100000\n"}, {"unified/farm/cpu.max", "max 100000\n"}},
       2},
      {v2,
       "0::/farm/job\n",
       {{"unified/farm/job/cpu.max", "max 100000\n"}, {"unified/farm/cpu.max", "50000 100000\n"}},
       1},
      {v2, "0::/farm/job\n", {{"unified/farm/job/cpu.max", "max 100000\n"}}, 0},
      {v1,
       "4:cpu,cpuacct:/farm/job\n",
       {{"cpu/job/cpu.cfs_quota_us", "300000\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
       3},
      {v1,
       "4:cpu,cpuacct:/farm/job\n",
       {{"cpu/job/cpu.cfs_quota_us", "-1\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
       0},
      {v1 + v2,
       "4:cpu,cpuacct:/farm/job\n0::/farm/job\n",
       {{"cpu/job/cpu.cfs_quota_us", "700000\n"},
        {"cpu/job/cpu.cfs_period_us", "100000\n"},
        {"unified/farm/job/cpu.max", "250000 100000\n"}},
       3},
      {"", "0::/\n", {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.groups + c.mounts);
    std::filesystem::remove_all(root + "/unified");
    std::filesystem::remove_all(root + "/cpu");
    put("mountinfo", c.mounts);
    put("cgroup", c.groups);
    for (const auto &[name, text] : c.files) put(name, text);
    EXPECT_EQ(cgroup_cpu_quota((root + "/cgroup").c_str(), (root + "/mountinfo").c_str()), c.want);
  }
  EXPECT_EQ(cgroup_cpu_quota((root + "/none").c_str(), (root + "/none").c_str()), 0);
  EXPECT_GE(usable_processors(), 1);
}

}  // namespace
