// The cgroup files as the kernel lays them out, in a scratch tree of fixtures: the CPU quota
// and the memory room of a cgroup and its ancestors, in either version of the hierarchy.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testkit.h"
#include "util.h"

namespace {

// A scratch tree standing for /proc/self/mountinfo, /proc/self/cgroup and the mounted
// hierarchies, laid out anew for each case.
struct CgroupFiles {
  testkit::ScratchDir scratch;
  const std::string root = scratch.dir();

  std::string cgroup() const { return root + "/cgroup"; }
  std::string mountinfo() const { return root + "/mountinfo"; }

  void lay_out(const std::string &mounts, const std::string &groups,
               const std::vector<std::pair<std::string, std::string>> &files) const {
    for (const auto &e : std::filesystem::directory_iterator(root)) std::filesystem::remove_all(e.path());
    put("mountinfo", mounts);
    put("cgroup", groups);
    for (const auto &[name, text] : files) put(name, text);
  }

  void put(const std::string &name, const std::string &text) const {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
    testkit::write_text(root + "/" + name, text);
  }
};

// The CPU quota of a cgroup and its ancestors, in whole processors rounded up, in either
// version of the hierarchy; none where every level says "max" or -1.
TEST(Cgroups, CpuQuotaInProcessors) {
  CgroupFiles files;
  const std::string &root = files.root;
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
    files.lay_out(c.mounts, c.groups, c.files);
    EXPECT_EQ(util::cgroup_cpu_quota(files.cgroup().c_str(), files.mountinfo().c_str()), c.want);
  }
  EXPECT_EQ(util::cgroup_cpu_quota((root + "/none").c_str(), (root + "/none").c_str()), 0);
}

// The room of a memory cgroup: each limit less the usage it counts (the clean part of its
// inactive file cache aside), the least of the cgroup and its ancestors, in either version of
// the hierarchy, also where the mount shows only part of it; none where every limit says "max"
// or the page counter's maximum.
TEST(Cgroups, MemoryRoomIsTheLeastAlongThePath) {
  CgroupFiles files;
  const std::string &root = files.root;
  const size_t MiB = size_t(1) << 20;
  auto bytes = [&](size_t mib) { return std::to_string(mib * MiB) + "\n"; };
  const std::string v2 = "30 22 0:27 / " + root + "/unified rw,relatime - cgroup2 cgroup2 rw\n";
  const std::string v1 = "35 31 0:32 / " + root + "/memory rw,relatime - cgroup cgroup rw,memory\n";
  const std::string v1_part = "35 31 0:32 /farm " + root + "/memory rw,relatime - cgroup cgroup rw,memory\n";
  const std::string none = "9223372036854771712\n";
  struct Case {
    const char *what;
    std::string mounts, groups;
    std::vector<std::pair<std::string, std::string>> files;
    size_t want;  // MiB, SIZE_MAX for none
  } cases[] = {
      {"v1, the parent tighter", v1, "4:memory:/farm/job\n",
       {{"memory/farm/job/memory.limit_in_bytes", bytes(100)},
        {"memory/farm/job/memory.usage_in_bytes", bytes(30)},
        {"memory/farm/memory.limit_in_bytes", bytes(80)},
        {"memory/farm/memory.usage_in_bytes", bytes(70)},
        {"memory/memory.limit_in_bytes", none}},
       10},
      {"v1, memory and swap", v1, "4:memory:/farm/job\n",
       {{"memory/farm/job/memory.limit_in_bytes", none},
        {"memory/farm/job/memory.memsw.limit_in_bytes", bytes(50)},
        {"memory/farm/job/memory.memsw.usage_in_bytes", bytes(20)},
        {"memory/farm/job/memory.usage_in_bytes", bytes(12)}},
       30},
      {"v1, over its limit", v1, "4:memory:/farm/job\n",
       {{"memory/farm/job/memory.limit_in_bytes", bytes(40)}, {"memory/farm/job/memory.usage_in_bytes", bytes(41)}},
       0},
      {"v1, no limit", v1, "4:memory:/farm/job\n",
       {{"memory/farm/job/memory.limit_in_bytes", none}, {"memory/farm/job/memory.usage_in_bytes", bytes(41)}},
       SIZE_MAX},
      {"v1, the mount shows part of the hierarchy", v1_part, "4:memory:/farm/job\n",
       {{"memory/job/memory.limit_in_bytes", bytes(64)}, {"memory/job/memory.usage_in_bytes", bytes(4)}},
       60},
      {"v2, high below max", v2, "0::/farm/job\n",
       {{"unified/farm/job/memory.max", bytes(200)},
        {"unified/farm/job/memory.high", bytes(120)},
        {"unified/farm/job/memory.current", bytes(50)},
        {"unified/farm/memory.max", "max\n"},
        {"unified/farm/memory.high", "max\n"}},
       70},
      {"v2, the parent tighter", v2, "0::/farm/job\n",
       {{"unified/farm/job/memory.max", "max\n"},
        {"unified/farm/job/memory.current", bytes(5)},
        {"unified/farm/memory.max", bytes(48)},
        {"unified/farm/memory.current", bytes(40)}},
       8},
      {"v1 and v2 both", v1 + v2, "4:memory:/farm/job\n0::/farm/job\n",
       {{"memory/farm/job/memory.limit_in_bytes", bytes(90)},
        {"memory/farm/job/memory.usage_in_bytes", bytes(10)},
        {"unified/farm/job/memory.max", bytes(300)},
        {"unified/farm/job/memory.current", bytes(100)}},
       80},
      {"v1, a mount and its root with spaces, written as octal escapes",
       "35 31 0:32 /farm\\040jobs " + root + "/memory\\040cgroup rw,relatime - cgroup cgroup rw,memory\n",
       "4:memory:/farm jobs/job\n",
       {{"memory cgroup/job/memory.limit_in_bytes", bytes(64)}, {"memory cgroup/job/memory.usage_in_bytes", bytes(4)}},
       60},
      // The inactive file cache is left out of the usage: the cgroup's own and its children's
      // in v1 (total_inactive_file), never the active cache, and never below no usage at all.
      {"v1, file cache", v1, "4:memory:/farm/job\n",
       {{"memory/farm/job/memory.limit_in_bytes", bytes(100)},
        {"memory/farm/job/memory.usage_in_bytes", bytes(90)},
        {"memory/farm/job/memory.memsw.limit_in_bytes", bytes(120)},
        {"memory/farm/job/memory.memsw.usage_in_bytes", bytes(95)},
        {"memory/farm/job/memory.stat", "cache " + bytes(70) + "active_file " + bytes(10) + "inactive_file " +
                                            bytes(5) + "total_active_file " + bytes(10) + "total_inactive_file " +
                                            bytes(60)}},
       70},
      {"v1, more inactive cache than usage", v1, "4:memory:/farm/job\n",
       {{"memory/farm/job/memory.limit_in_bytes", bytes(100)},
        {"memory/farm/job/memory.usage_in_bytes", bytes(30)},
        {"memory/farm/job/memory.stat", "total_inactive_file " + bytes(40)}},
       100},
      {"v2, file cache along the path", v2, "0::/farm/job\n",
       {{"unified/farm/job/memory.max", bytes(200)},
        {"unified/farm/job/memory.current", bytes(150)},
        {"unified/farm/job/memory.stat", "anon " + bytes(20) + "file " + bytes(130) + "active_file " + bytes(30) +
                                             "inactive_file " + bytes(100)},
        {"unified/farm/memory.high", bytes(400)},
        {"unified/farm/memory.current", bytes(280)},
        {"unified/farm/memory.stat", "inactive_file " + bytes(120)}},
       150},
      // Only the clean part of the inactive cache is left out: pages dirty or under writeback
      // wait for the disk. In v1 the whole hierarchy's (total_dirty, total_writeback), in v2
      // file_dirty and file_writeback; never less than nothing.
      {"v1, dirty and writeback pages in the inactive cache", v1, "4:memory:/farm/job\n",
       {{"memory/farm/job/memory.limit_in_bytes", bytes(200)},
        {"memory/farm/job/memory.usage_in_bytes", bytes(190)},
        {"memory/farm/job/memory.stat", "dirty " + bytes(1) + "writeback " + bytes(1) + "total_inactive_file " +
                                            bytes(150) + "total_dirty " + bytes(100) + "total_writeback " + bytes(20)}},
       40},
      {"v1, more dirty pages than inactive cache", v1, "4:memory:/farm/job\n",
       {{"memory/farm/job/memory.limit_in_bytes", bytes(200)},
        {"memory/farm/job/memory.usage_in_bytes", bytes(190)},
        {"memory/farm/job/memory.stat",
         "total_active_file " + bytes(120) + "total_inactive_file " + bytes(30) + "total_dirty " + bytes(40)}},
       10},
      {"v2, dirty and writeback pages along the path", v2, "0::/farm/job\n",
       {{"unified/farm/job/memory.max", bytes(200)},
        {"unified/farm/job/memory.current", bytes(150)},
        {"unified/farm/job/memory.stat", "file " + bytes(130) + "inactive_file " + bytes(100) + "file_dirty " +
                                             bytes(30) + "file_writeback " + bytes(10)},
        {"unified/farm/memory.high", bytes(400)},
        {"unified/farm/memory.current", bytes(280)},
        {"unified/farm/memory.stat", "inactive_file " + bytes(120) + "file_writeback " + bytes(50)}},
       110},
      {"v2, more writeback pages than inactive cache", v2, "0::/farm/job\n",
       {{"unified/farm/job/memory.max", bytes(200)},
        {"unified/farm/job/memory.current", bytes(150)},
        {"unified/farm/job/memory.stat",
         "inactive_file " + bytes(20) + "file_dirty " + bytes(15) + "file_writeback " + bytes(15)}},
       50},
      {"no memory hierarchy", "", "0::/\n", {}, SIZE_MAX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    files.lay_out(c.mounts, c.groups, c.files);
    EXPECT_EQ(util::cgroup_memory_room(files.cgroup().c_str(), files.mountinfo().c_str()),
              c.want == SIZE_MAX ? SIZE_MAX : c.want * MiB);
  }
  EXPECT_EQ(util::cgroup_memory_room((root + "/none").c_str(), (root + "/none").c_str()), SIZE_MAX);
}

}  // namespace
