// The file browser's pieces that need no window: the directory label, the result path and
// the listing of a directory, on temporary trees.
#include "kiv.h"
#include "kiv_internal.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// A temporary directory tree, removed with everything in it.
class Tree {
 public:
  Tree() : root_(scratch_.dir()) {}
  // Unlocked first, so that the scratch directory goes whole.
  ~Tree() {
    for (const std::string &dir : locked_) chmod(dir.c_str(), 0755);
  }
  const std::string &root() const { return root_; }
  std::string dir(const std::string &path, mode_t mode = 0755) {
    std::string full = root_ + "/" + path;
    fs::create_directories(full);
    chmod(full.c_str(), mode);
    if (mode != 0755) locked_.push_back(full);
    return full;
  }
  void file(const std::string &path) { std::ofstream(root_ + "/" + path) << "x"; }
  void link(const std::string &target, const std::string &path) {
    fs::create_symlink(target, root_ + "/" + path);
  }

 private:
  testkit::ScratchDir scratch_;
  std::string root_;
  std::vector<std::string> locked_;
};

TEST(KivBrowserLabel, LongPathsShowTheirTail) {
  std::string long_last = "/abcdefghijklm/" + std::string(45, 'x');
  ASSERT_EQ(long_last.size(), 60u);
  std::string parts = "/aaaa/bbbb/cccc/dddd/eeee/ffff/gggg/hhhh/iiii/jjjj";
  const struct {
    std::string path, label;
  } cases[] = {
      {"/home/a", "/home/a"},
      {"/" + std::string(38, 'p'), "/" + std::string(38, 'p')},
      {"/" + std::string(39, 'p'), ".../" + std::string(39, 'p')},
      {long_last, long_last},
      {parts, "..." + parts.substr(10)},
      {"/a/" + std::string(40, 'q'), "/a/" + std::string(40, 'q')},
      {"/a/" + std::string(39, 'q'), ".../" + std::string(39, 'q')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kiv_browser_label(c.path), c.label);
  }
  EXPECT_EQ(kiv_browser_label(parts).size(), 3u + 40u);
}

// Below the starting directory a result is relative to it; anywhere else it is absolute.
TEST(KivBrowserResult, RelativeBelowTheStart) {
  const struct {
    const char *start, *current, *result;
  } cases[] = {
      {"/home/a/work", "/home/a/work", "foo"},
      {"/home/a/work", "/home/a/work/sub", "sub/foo"},
      {"/home/a/work", "/home/a/work/sub/deeper", "sub/deeper/foo"},
      {"/home/a/work", "/home/a", "/home/a/foo"},
      {"/home/a", "/home/ab", "/home/ab/foo"},
      {"/", "/usr", "/usr/foo"},
      {"/", "/", "foo"},
      {"/home/a", "/", "//foo"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(kiv_browser_result(c.start, c.current, "foo"), c.result);
  }
}

// Subdirectories and regular files in byte order; links count as what they point to, and
// loops, dangling links, other kinds and names with a line break are left out.
TEST(KivBrowserRead, ListsDirectoriesAndFiles) {
  Tree tree;
  ASSERT_FALSE(tree.root().empty());
  for (const char *d : {"sub", "B", "a"}) tree.dir(d);
  for (const char *f : {"file", "Zfile", "tab\tname", "line\nbreak", "sub/inner"}) tree.file(f);
  tree.link(".", "self");
  tree.link("loop2", "loop1");
  tree.link("loop1", "loop2");
  tree.link("nowhere", "dangling");
  tree.link("file", "link_to_file");
  ASSERT_EQ(mkfifo((tree.root() + "/fifo").c_str(), 0644), 0);
  Names directories, files;
  ASSERT_TRUE(kiv_browser_read(tree.root(), &directories, &files));
  EXPECT_EQ(directories, (Names{"B", "a", "self", "sub"}));
  EXPECT_EQ(files, (Names{"Zfile", "file", "link_to_file", "tab\tname"}));
  // Through the loop of "self" the same directory shows again.
  ASSERT_TRUE(kiv_browser_read(tree.root() + "/self/self", &directories, &files));
  EXPECT_EQ(directories, (Names{"B", "a", "self", "sub"}));
  EXPECT_FALSE(kiv_browser_read(tree.root() + "/missing", &directories, &files));
  EXPECT_FALSE(kiv_browser_read(tree.root() + "/file", &directories, &files));
  EXPECT_TRUE(directories.empty());
  const char *names[] = {"b", "B", "a", "ab", "\xe9"};
  qsort(names, 5, sizeof names[0], kiv_browser_compare);
  EXPECT_EQ(Names(names, names + 5), (Names{"B", "a", "ab", "b", "\xe9"}));
}

// What an unreadable directory gives an unprivileged user: a directory that cannot be read
// does not open, and entries of one that cannot be searched cannot be examined. Tests run
// as root, who reads everything, so the check runs again as an unprivileged user.
void check_unreadable(const std::string &root) {
  Names directories, files;
  EXPECT_FALSE(kiv_browser_read(root + "/locked", &directories, &files));
  EXPECT_TRUE(kiv_browser_read(root + "/blind", &directories, &files));
  EXPECT_TRUE(directories.empty());
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(kiv_browser_read(root, &directories, &files));
  EXPECT_EQ(directories, (Names{"blind", "locked", "open"}));
}

TEST(KivBrowserRead, UnreadableDirectoriesAsAnUnprivilegedUser) {
  if (const char *root = getenv("KIV_UNPRIVILEGED_TREE")) {
    check_unreadable(root);
    return;
  }
  Tree tree;
  ASSERT_FALSE(tree.root().empty());
  chmod(tree.root().c_str(), 0755);
  tree.dir("open");
  tree.file("open/f");
  tree.dir("locked/inner");
  tree.dir("blind/d");
  tree.file("blind/f");
  tree.dir("locked", 0);
  tree.dir("blind", 0444);
  if (geteuid() != 0) {
    check_unreadable(tree.root());
    return;
  }
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  std::string command = "KIV_UNPRIVILEGED_TREE='" + tree.root() +
                        "' setpriv --reuid=65534 --regid=65534 --clear-groups '" + self +
                        "' --gtest_filter=KivBrowserRead.UnreadableDirectoriesAsAnUnprivilegedUser"
                        " 2>&1";
  FILE *child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char buffer[512];
  while (size_t got = fread(buffer, 1, sizeof buffer, child)) output.append(buffer, got);
  int status = pclose(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
