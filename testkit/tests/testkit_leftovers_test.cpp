// What test processes leave: the scratch directories of one that was killed are removed by the
// next process that looks, those of one still running are kept, whichever PID namespace either
// of them is in.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Removes the stale scratch directories under `parent` from this process or from one in a
// PID namespace of its own; the count of those that could not be removed.
int sweep(const std::string &parent, bool other_namespace) {
  if (!other_namespace) return testkit::remove_stale(parent, testkit::ScratchDir::kPrefix);
  return testkit::wait_child(testkit::start_child(
      [&] { return testkit::remove_stale(parent, testkit::ScratchDir::kPrefix); }, true));
}

// A container's job sharing /tmp and /dev/shm sees other process ids: what it has no id for
// may still be running.
TEST(Leftovers, AKilledProcesssScratchDirectoriesGoARunningOnesStay) {
  const struct {
    bool owner_elsewhere, sweeper_elsewhere, killed;
  } cases[] = {{false, false, true}, {false, false, false}, {false, true, false}, {true, false, false},
               {true, false, true}, {false, true, true}};
  for (const char *place : {"/tmp", "/dev/shm"})
    for (const auto &c : cases) {
      // The case's processes make their directories in one of its own, where no other test's
      // sweep takes them first.
      const testkit::ScratchDir own(place);
      const std::string parent = own.dir();
      SCOPED_TRACE(std::string(place) + (c.killed ? ", owner killed" : ", owner running") +
                   (c.owner_elsewhere ? " in a PID namespace of its own" : "") +
                   (c.sweeper_elsewhere ? ", swept from a PID namespace of its own" : ""));
      // The scratch directory stays with its process, which keeps it until it is killed.
      testkit::Owner owner([&] { return (new testkit::ScratchDir(parent))->dir(); }, c.owner_elsewhere);
      ASSERT_FALSE(owner.path().empty());
      ASSERT_TRUE(exists(owner.path()));
      if (c.killed) owner.end();
      EXPECT_EQ(sweep(parent, c.sweeper_elsewhere), 0);
      EXPECT_EQ(exists(owner.path()), !c.killed);
      // Its end makes it stale.
      owner.end();
      EXPECT_EQ(sweep(parent, false), 0);
      EXPECT_FALSE(exists(owner.path()));
    }
}

// What a process holds is its own until it lets go: a directory it holds is kept while it
// lives, also from a sweep in this very process; one let go is swept.
TEST(Leftovers, ADirectoryLetGoIsStale) {
  testkit::ScratchDir scratch;
  std::string dir;
  std::vector<std::string> removed;
  const auto remove = [&](const std::string &path) {
    removed.push_back(path);
    return rmdir(path.c_str()) == 0;
  };
  {
    testkit::HeldDir held(scratch.dir(), "cgroup-", 0755);
    dir = held.dir();
    ASSERT_FALSE(dir.empty());
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(testkit::remove_stale(scratch.dir(), "cgroup-", remove), 0);
    EXPECT_TRUE(removed.empty());
  }
  EXPECT_EQ(testkit::remove_stale(scratch.dir(), "cgroup-", remove), 0);
  EXPECT_EQ(removed, std::vector<std::string>({dir}));
  EXPECT_FALSE(exists(dir));
}

}  // namespace
