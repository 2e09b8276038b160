// The editor's file handling and path operations, without a display.
#include "tessik_core.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Owns heads from MP_create and edit_open_file, so each test frees them even when an ASSERT
// returns early.
struct HeadDeleter {
  void operator()(MP_head *h) const {
    if (h) MP_destroy(h);
  }
};
using HeadPtr = std::unique_ptr<MP_head, HeadDeleter>;
// A PathPtr owns its path only until release() hands it to MP_path_add; from then on the head
// frees it.
struct PathDeleter {
  void operator()(MP_path *p) const { MP_path_destroy(p); }
};
using PathPtr = std::unique_ptr<MP_path, PathDeleter>;

// Each test gets its own scratch directory. Mode 0755 lets a forked child with another user id
// enter it and reach the files inside.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.dir();
    ASSERT_FALSE(dir_.empty());
    chmod(dir_.c_str(), 0755);
  }
  std::string file(const std::string &name) const { return dir_ + "/" + name; }
  // Binary mode writes the bytes exactly, so the two zero bytes of the short file reach the disk.
  static void put(const std::string &name, const std::string &bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string bytes_of(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  testkit::ScratchDir scratch_;
  std::string dir_;
};

// Builds a path with these track names and keys; every key row needs at least one value per track.
// The keys are appended first, then filled column by column.
PathPtr make_path(const char *name, std::vector<const char *> tracks,
                  const std::vector<std::vector<float>> &keys) {
  PathPtr p(MP_path_create(name, 0, nullptr, static_cast<int>(tracks.size()), tracks.data()));
  MP_append_points(p.get(), static_cast<int>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i)
    for (size_t c = 0; c < tracks.size(); ++c) p->points[i].values[c] = keys[i][c];
  return p;
}

// A file of two paths, b then a.
void write_sample(const std::string &name) {
  HeadPtr head(MP_create());
  // Path b is added before a. The open test expects b first after reading, so reading keeps the
  // file's order and does not sort it.
  MP_path_add(head.get(), make_path("b", {"t", "x"}, {{0, 1}, {10, 2}}).release());
  MP_path_add(head.get(), make_path("a", {"t", "y"}, {{5, 3}}).release());
  ASSERT_EQ(MP_write(head.get(), name.c_str()), 0);
}

TEST_F(Scratch, OpenReadsAnExistingFileAndStartsEmptyOnlyWithoutOne) {
  write_sample(file("two.mp"));
  std::string error;
  HeadPtr read(edit_open_file(file("two.mp").c_str(), &error));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(error, "");
  EXPECT_EQ(MP_num_paths(read.get()), 2);
  EXPECT_STREQ(read->paths->name, "b");

  HeadPtr fresh(edit_open_file(file("missing.mp").c_str(), &error));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(MP_num_paths(fresh.get()), 0);
  EXPECT_EQ(error, "");
  // A missing directory is a missing file too: Write will tell.
  HeadPtr deeper(edit_open_file(file("no/dir/x.mp").c_str(), &error));
  // stat reports ENOENT for a missing directory just as for a missing file, so open starts an
  // empty multipath here too.
  EXPECT_NE(deeper, nullptr);
}

// An existing file the editor cannot use ends the start-up: never an empty or shortened
// multipath that a Write would put in the file's place.
TEST_F(Scratch, OpenRefusesFilesItCannotEdit) {
  put(file("text.mp"), "not a multipath file at all");
  put(file("short.mp"), std::string("\0\0", 2));
  mkdir(file("dir.mp").c_str(), 0755);
  put(file("plain"), "x");
  // Cut inside the last path's values: the reader keeps the first path and reports damage.
  write_sample(file("cut.mp"));
  // Cutting two bytes off the end leaves the last path's values incomplete.
  ASSERT_EQ(truncate(file("cut.mp").c_str(), off_t(std::filesystem::file_size(file("cut.mp")) - 2)), 0);
  const struct {
    std::string name, error;
  } cases[] = {
      {file("text.mp"), "tessik ERROR: cannot read " + file("text.mp") + " as a multipath file"},
      {file("short.mp"), "tessik ERROR: cannot read " + file("short.mp") + " as a multipath file"},
      {file("dir.mp"), "tessik ERROR: cannot read " + file("dir.mp") + " as a multipath file"},
      {file("cut.mp"), "tessik ERROR: cannot read " + file("cut.mp") + " as a multipath file"},
      {file("plain/x.mp"), "tessik ERROR: can't read or write " + file("plain/x.mp")},
      {"", "tessik ERROR: no multipath file specified"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // Stderr is captured so the library's lines can be inspected and do not reach the test log.
    CaptureStderr();
    MP_head *head = edit_open_file(c.name.c_str(), &error);
    std::string lines = GetCapturedStderr();
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(error, c.error);
    // Only the cut file gets far enough for the reader to report damage, and that line names the
    // file.
    if (c.name == file("cut.mp")) {
      EXPECT_NE(lines.find(c.name), std::string::npos) << "the reader's line";
    }
  }
}

// Readable but not writable, or writable but not readable, for a user who is not root.
TEST_F(Scratch, OpenRefusesFilesNotReadableAndWritable) {
  write_sample(file("ro.mp"));
  write_sample(file("wo.mp"));
  chmod(file("ro.mp").c_str(), 0444);
  chmod(file("wo.mp").c_str(), 0222);
  for (const char *name : {"ro.mp", "wo.mp"}) {
    SCOPED_TRACE(name);
    std::string path = file(name);
    // The identity change happens in a forked child because setuid cannot be undone and the parent
    // must keep running the tests.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Exit status 3 means the child could not change identity, which keeps it apart from 1, a
      // wrong result.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      std::string error;
      MP_head *head = edit_open_file(path.c_str(), &error);
      // The child exits 0 only when open returned null with the access message.
      _exit(!head && error == "tessik ERROR: can't read or write " + path ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST_F(Scratch, WriteReportsFailureAndKeepsTheOldFile) {
  write_sample(file("keep.mp"));
  std::string before = bytes_of(file("keep.mp"));
  HeadPtr empty(MP_create());
  std::string error;
  // Writing an empty head over an existing file succeeds and leaves the 8-byte file that an empty
  // multipath gives.
  EXPECT_EQ(edit_write_file(empty.get(), file("keep.mp").c_str(), &error), 0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(bytes_of(file("keep.mp")).size(), 8u);

  CaptureStderr();
  // A missing directory makes the write fail; this message has no "tessik ERROR:" prefix.
  EXPECT_EQ(edit_write_file(empty.get(), file("no/dir/x.mp").c_str(), &error), 1);
  GetCapturedStderr();
  EXPECT_EQ(error, "cannot write " + file("no/dir/x.mp"));
  write_sample(file("keep.mp"));
  // With the directory at 0555, the child's different user id cannot write there. The test checks
  // that the failed write leaves the old bytes in place.
  chmod(dir_.c_str(), 0555);
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::string e;
    CaptureStderr();
    int r = edit_write_file(empty.get(), file("keep.mp").c_str(), &e);
    GetCapturedStderr();
    _exit(r == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Permissions are restored before the expectations so the scratch directory can still be cleaned
  // up when one of them fails.
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(bytes_of(file("keep.mp")), before);
}

TEST(EditNames, FreePathName) {
  const struct {
    std::vector<const char *> names;
    const char *free;
  } cases[] = {{{}, "p0"}, {{"p0", "p1"}, "p2"}, {{"p1"}, "p0"}, {{"p0", "p2", "q"}, "p1"}};
  for (const auto &c : cases) {
    HeadPtr head(MP_create());
    for (const char *name : c.names) MP_path_add(head.get(), make_path(name, {"x"}, {}).release());
    EXPECT_EQ(edit_free_path_name(head.get()), c.free);
  }
}

TEST(EditNames, ListTexts) {
  // A 5000-byte track name checks that the track list has no length limit.
  std::string long_name(5000, 'n');
  PathPtr p = make_path("p", {"t", long_name.c_str(), "x"}, {});
  EXPECT_EQ(edit_track_list(p.get()), "t\n" + long_name + "\nx\n");
  EXPECT_EQ(edit_track_list(nullptr), "");

  const struct {
    const char *text;
    std::vector<std::string> lines;
  } cases[] = {{"", {}},
               {"a\n", {"a"}},
               {"a\nb", {"a", "b"}},
               {"a\n\nb\n", {"a", "", "b"}},
               {nullptr, {}}};
  for (const auto &c : cases) EXPECT_EQ(edit_lines(c.text), c.lines);
  EXPECT_EQ(edit_line("a\nbb\nc\n", 1), "bb");
  EXPECT_EQ(edit_line("a\nbb\nc\n", 3), "");
  EXPECT_EQ(edit_line("a\nbb\nc\n", -1), "");
  // "ab" is not a match for "a" because whole lines are compared, so the first equal line is index
  // 1.
  EXPECT_EQ(edit_line_index("ab\na\nb\n", "a"), 1);
  EXPECT_EQ(edit_line_index("ab\na\nb\n", "c"), -1);
}

TEST(EditKeys, InsertMidpoint) {
  const struct {
    const char *name;
    std::vector<std::vector<float>> keys;
    int k;
    std::vector<std::vector<float>> after;
  } cases[] = {
      {"after the indexed key", {{0, 2}, {10, 4}}, 0, {{0, 2}, {5, 3}, {10, 4}}},
      {"the last key: between the last two", {{0, 2}, {10, 4}, {20, 8}}, 2,
       {{0, 2}, {10, 4}, {15, 6}, {20, 8}}},
      {"a single key: before it, with half its values", {{6, 4}}, 0, {{3, 2}, {6, 4}}},
      {"no keys: nothing", {}, -1, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PathPtr p = make_path("p", {"t", "x"}, c.keys);
    // Stderr is captured for the no-keys case, where the library is asked to insert at index -1.
    CaptureStderr();
    edit_insert_midpoint(p.get(), c.k);
    GetCapturedStderr();
    ASSERT_EQ(MP_num_points(p.get()), static_cast<int>(c.after.size()));
    for (size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_FLOAT_EQ(p->points[i].values[0], c.after[i][0]) << i;
      EXPECT_FLOAT_EQ(p->points[i].values[1], c.after[i][1]) << i;
    }
  }
}

TEST(EditKeys, PointCountsRenamesAndSnaps) {
  // 1<<40 lies beyond int; the long long parameter lets the check reject it before any narrowing
  // to int.
  for (long long n : {-1LL, 100001LL, 1LL << 40}) EXPECT_FALSE(edit_point_count_allowed(n)) << n;
  for (long long n : {0LL, 2LL, 100000LL}) EXPECT_TRUE(edit_point_count_allowed(n)) << n;

  // 5 keys then 3: the last three of the five stay.
  PathPtr p = make_path("p", {"x"}, {});
  edit_set_point_count(p.get(), 5);
  for (int i = 0; i < 5; ++i) p->points[i].values[0] = static_cast<float>(10 * i);
  edit_set_point_count(p.get(), 3);
  ASSERT_EQ(MP_num_points(p.get()), 3);
  EXPECT_FLOAT_EQ(p->points[0].values[0], 20);
  EXPECT_FLOAT_EQ(p->points[2].values[0], 40);
  // 100001 is over the limit, so the count stays at 3.
  edit_set_point_count(p.get(), 100001);
  EXPECT_EQ(MP_num_points(p.get()), 3);

  // A track renamed "t" numbers the keys.
  edit_rename_track(p.get(), 0, "t");
  EXPECT_STREQ(p->track_names[0], "t");
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p->points[i].values[0], static_cast<float>(i));

  // The test expects 41.6 to become 42 and 7.49 to become 7, and -2.5 to become -2, so a half is
  // not rounded away from zero.
  PathPtr q = make_path("q", {"t"}, {{41.6f}, {-2.5f}, {7.49f}});
  for (int i = 0; i < 3; ++i) edit_snap_time(q.get(), i);
  EXPECT_FLOAT_EQ(q->points[0].values[0], 42);
  EXPECT_FLOAT_EQ(q->points[1].values[0], -2);
  EXPECT_FLOAT_EQ(q->points[2].values[0], 7);
}

}  // namespace
