/*
 * Tests reading and writing of multipath files: exact bytes for an empty head and for one path, a
 * round trip of every field, refusal of input that is not a multipath, cut and hostile files,
 * pipes, null arguments, replacement on write, and running out of memory. Each test works inside a
 * ScratchDir and compares exact bytes built with the shared helpers, or exact stderr lines
 * captured around the call. read_quiet and damage_of capture what the readers print and hand back
 * an owned Head. After a read, MP_read_failure gives the short reason that read left behind.
 */
#include "mp.h"
#include "mp_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <cstring>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Owns an MP_head for the tests; MP_destroy prints an error line when given null, so the deleter
// checks first and an empty Head stays silent.
struct HeadDeleter {
  void operator()(MP_head *h) const {
    if (h) MP_destroy(h);
  }
};
using Head = std::unique_ptr<MP_head, HeadDeleter>;

// Reads with stderr captured so expected failures don't clutter the test output; the text goes to
// *err when a caller wants to compare it, otherwise it is dropped.
Head read_quiet(const std::string &name, std::string *err = nullptr) {
  CaptureStderr();
  Head h(MP_read(name.c_str()));
  std::string e = GetCapturedStderr();
  if (err) *err = e;
  return h;
}

// Whether MP_read_checked finds the file damaged (-1: the read gave null).
int damage_of(const std::string &name) {
  // Stays -1 only when MP_read_checked returns null; with a head it holds 0 for a whole file and 1
  // for a damaged one.
  int damaged = -1;
  CaptureStderr();
  Head h(MP_read_checked(name.c_str(), &damaged));
  GetCapturedStderr();
  return h ? damaged : -1;
}

}  // namespace

TEST(MpFile, EmptyMultipathIsExactlyTheHeader) {
  ScratchDir dir;
  Head h(MP_create());
  EXPECT_EQ(h->magic, MP_MAGIC);
  ASSERT_EQ(MP_write(h.get(), dir.path("e.mp").c_str()), 0);
  // An empty multipath writes nothing but the header, so the file equals header() exactly and
  // reads back with no paths.
  EXPECT_EQ(read_bytes(dir.path("e.mp")), header());
  Head back = read_quiet(dir.path("e.mp"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->magic, MP_MAGIC);
  EXPECT_EQ(back->paths, nullptr);
}

// One path laid out byte by byte: big-endian counts, texts and floats, the capacity word in
// host order, zero pointer slots and padding.
TEST(MpFile, WritesThePathBlockByteForByte) {
  ScratchDir dir;
  Head h(MP_create());
  const char *constants[] = {"k"};
  const char *tracks[] = {"t", "x"};
  MP_path *p = MP_path_create("ab", 1, constants, 2, tracks);
  MP_append_point(p);
  p->points[0].values[0] = 1.0f;
  p->points[0].values[1] = -2.5f;
  p->points[0].brk = 1;
  p->points[0].type = MP_BEZIER;
  p->constant_values[0] = 0.5f;
  // closed = -1 is stored as the byte 0xFF and spare as 0x80, which the expected record below
  // repeats.
  p->closed = -1;
  p->spare = 0x80;
  ASSERT_EQ(MP_path_add(h.get(), p), 1);
  ASSERT_EQ(MP_write(h.get(), dir.path("p.mp").c_str()), 0);

  Bytes want = header();
  path_record(want, 1, 2, 1, 0xFF, 0x80);
  // The capacity word sits 24 bytes into the record that follows the 8-byte header, and is copied
  // from max_points in host order, so the expectation holds on either byte order.
  std::memcpy(&want[8 + 24], &p->max_points, 4);
  text(want, "ab");
  text(want, "k");
  text(want, "t");
  text(want, "x");
  fbe(want, 0.5f);
  // Per point: the brk byte, the type byte and six zero bytes, then the point's values as
  // big-endian floats.
  want.insert(want.end(), {1, MP_BEZIER, 0, 0, 0, 0, 0, 0});
  fbe(want, 1.0f);
  fbe(want, -2.5f);
  EXPECT_EQ(read_bytes(dir.path("p.mp")), want);
}

TEST(MpFile, RoundTripKeepsEveryField) {
  ScratchDir dir;
  Head h(MP_create());
  // Names with a blank, bytes that are not valid UTF-8, and an empty string, all used as both
  // constant and track names.
  const char *odd_names[] = {"with blank", "\x80\xff\xc3\xa9", ""};
  // Two paths of one name can only come from a file; both must survive.
  MP_path *a = MP_path_create("same", 3, odd_names, 3, odd_names);
  MP_append_points(a, 3);
  for (int i = 0; i < 3; i++)
    for (int c = 0; c < 3; c++) a->points[i].values[c] = float(i * 10 + c) + 0.25f;
  a->points[1].brk = 1;
  a->points[2].type = MP_BEZIER1;
  a->constant_values[1] = -7.0f;
  // b has no constants, tracks or points; reading it back must give null arrays and a capacity of
  // 0, as checked on rb.
  MP_path *b = MP_path_create("", 0, nullptr, 0, nullptr);  // nothing but a name
  MP_path *c = MP_path_create("no tracks", 0, nullptr, 0, nullptr);
  MP_append_points(c, 2);
  c->points[0].brk = -3;
  c->points[1].type = MP_PBLEND;
  c->closed = 1;
  c->spare = 7;
  MP_path *d = MP_path_create("same", 0, nullptr, 1, odd_names);
  h->paths = a;
  a->next = b;
  b->next = c;
  c->next = d;
  ASSERT_EQ(MP_write(h.get(), dir.path("r.mp").c_str()), 0);

  Head back = read_quiet(dir.path("r.mp"));
  ASSERT_TRUE(back);
  ASSERT_EQ(MP_num_paths(back.get()), 4);
  MP_path *ra = MP_find_by_index(back.get(), 0);
  EXPECT_STREQ(ra->name, "same");
  EXPECT_STREQ(MP_find_by_index(back.get(), 3)->name, "same");
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(ra->constant_names[i], odd_names[i]);
    EXPECT_STREQ(ra->track_names[i], odd_names[i]);
  }
  EXPECT_EQ(ra->constant_values[1], -7.0f);
  // ra->max_points is 3 because the reader sizes the array from the point count, whatever capacity
  // word the file holds.
  EXPECT_EQ(ra->max_points, 3) << "the capacity comes from the point count, not the file";
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(ra->points[i].values[k], a->points[i].values[k]);
  EXPECT_EQ(ra->points[1].brk, 1);
  EXPECT_EQ(ra->points[2].type, MP_BEZIER1);

  MP_path *rb = ra->next;
  EXPECT_STREQ(rb->name, "");
  EXPECT_EQ(rb->constant_names, nullptr);
  EXPECT_EQ(rb->track_names, nullptr);
  EXPECT_EQ(rb->constant_values, nullptr);
  EXPECT_EQ(rb->points, nullptr);
  EXPECT_EQ(rb->max_points, 0);

  MP_path *rc = rb->next;
  ASSERT_EQ(rc->num_points, 2);
  EXPECT_EQ(rc->points[0].brk, -3);
  EXPECT_EQ(rc->points[1].type, MP_PBLEND);
  EXPECT_EQ(rc->closed, 1);
  EXPECT_EQ(rc->spare, 7);
  EXPECT_EQ(rc->next->next, nullptr);
}

TEST(MpFile, RejectsWhatIsNotAMultipath) {
  ScratchDir dir;
  struct Case {
    const char *what;
    Bytes bytes;
    // The text the error line shows in brackets for each bad header.
    const char *bracket;
  } cases[] = {
      {"little-endian magic", {0xFF, 0xBA, 0x00, 0x00, 0, 0, 0, 0}, "[0xffba0000]"},
      {"header cut short", {0x00, 0x00, 0xBA, 0xFF, 0}, "[0xbaff]"},
      {"empty file", {}, "[0x0]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir.path("bad.mp"), c.bytes);
    std::string err;
    EXPECT_FALSE(read_quiet(dir.path("bad.mp"), &err));
    // Each bad header gives exactly one error line, and MP_read_failure keeps the shorter reason.
    EXPECT_EQ(err, "mp ERROR: " + dir.path("bad.mp") + " is not a Velmorra mp file " + c.bracket + "\n");
    EXPECT_STREQ(MP_read_failure(), "not a multipath file");
  }
  // The reason a caller gives in its own message.
  std::string err;
  // For files that cannot be opened, the reason is the system's error text, which appears both in
  // the line and in MP_read_failure.
  EXPECT_FALSE(read_quiet(dir.path("missing.mp"), &err));
  EXPECT_EQ(err, "mp ERROR: cannot open path file " + dir.path("missing.mp") + ": No such file or directory\n");
  EXPECT_STREQ(MP_read_failure(), "No such file or directory");
  EXPECT_FALSE(read_quiet(dir.dir(), &err));
  EXPECT_EQ(err, "mp ERROR: cannot open path file " + dir.dir() + ": Is a directory\n");
  EXPECT_STREQ(MP_read_failure(), "Is a directory");
}

// A file cut inside a path's 44-byte record leaves a fragment after the last whole path: the
// cut path and every later one are gone, so it is damage like any other cut. Cut exactly where
// a path begins, the file is a shorter whole one.
TEST(MpFile, TrailingFragmentIsDamage) {
  ScratchDir dir;
  Bytes whole = header();
  path_record(whole, 0, 0, 0);
  text(whole, "only");
  // Every cut of 1, 20 or 43 bytes lands inside the second 44-byte record, never on its boundary.
  for (size_t extra : {size_t(1), size_t(20), size_t(43)}) {
    SCOPED_TRACE(extra);
    Bytes b = whole;
    path_record(b, 0, 0, 0);
    // Resizing to whole.size() + extra cuts the second record short.
    b.resize(whole.size() + extra);
    write_bytes(dir.path("f.mp"), b);
    std::string err;
    Head h = read_quiet(dir.path("f.mp"), &err);
    ASSERT_TRUE(h);
    ASSERT_EQ(MP_num_paths(h.get()), 1) << "the paths before the cut are handed over";
    EXPECT_STREQ(h->paths->name, "only");
    EXPECT_EQ(err, "mp ERROR: " + dir.path("f.mp") + ": path 2 is truncated or has impossible counts; "
                   "reading stopped there\n");
    // The same cut file makes MP_read_checked report damage, while MP_read_whole refuses it
    // outright after printing the same line.
    EXPECT_EQ(damage_of(dir.path("f.mp")), 1);
    CaptureStderr();
    EXPECT_EQ(MP_read_whole(dir.path("f.mp").c_str()), nullptr);
    EXPECT_EQ(GetCapturedStderr(), err);
    EXPECT_STREQ(MP_read_failure(), "path 2 is truncated or has impossible counts");
  }
  // The header alone, and a cut inside the first path's record.
  write_bytes(dir.path("f.mp"), Bytes(whole.begin(), whole.begin() + 8 + 10));
  std::string err;
  Head h = read_quiet(dir.path("f.mp"), &err);
  ASSERT_TRUE(h);
  EXPECT_EQ(MP_num_paths(h.get()), 0);
  EXPECT_NE(err.find(": path 1 is truncated"), std::string::npos) << err;
  write_bytes(dir.path("f.mp"), whole);
  EXPECT_EQ(damage_of(dir.path("f.mp")), 0);
  // A whole read must clear the reason a previous failed read left behind.
  EXPECT_STREQ(MP_read_failure(), "") << "a whole read leaves no reason of an earlier one";
  write_bytes(dir.path("f.mp"), header());
  EXPECT_EQ(damage_of(dir.path("f.mp")), 0);
}

// Counts and lengths come from the file: each hostile one drops its path with a message,
// keeps the paths before it and never reads or allocates beyond the file.
TEST(MpFile, HostileCountsDropThePathAndKeepTheOnesBefore) {
  ScratchDir dir;
  // Builds a path record with the given counts, then a name length of its own choosing, four name
  // bytes and 64 bytes of filler. The reader must judge counts against the real file size, because
  // a length such as 0xFFFFFFF0 must not be allocated or read.
  auto path_with = [](int32_t nc, int32_t nt, int32_t np, uint32_t name_len) {
    Bytes b;
    path_record(b, nc, nt, np);
    be32(b, name_len);
    b.insert(b.end(), {'n', 'a', 'm', 'e'});
    for (int i = 0; i < 64; i++) b.push_back(uint8_t(i));
    return b;
  };
  struct Case {
    const char *what;
    Bytes tail;
  } cases[] = {
      {"negative constants", path_with(-1, 0, 0, 4)},
      {"negative tracks", path_with(0, -5, 0, 4)},
      {"negative points", path_with(0, 0, INT32_MIN, 4)},
      {"points beyond the file", path_with(0, 1, INT32_MAX, 4)},
      {"tracks beyond the file", path_with(0, INT32_MAX, 1, 4)},
      {"constants beyond the file", path_with(INT32_MAX, 0, 0, 4)},
      {"name beyond the file", path_with(0, 0, 0, 0xFFFFFFF0u)},
      {"values cut off", path_with(0, 1, 10, 4)},
      {"names cut off", path_with(20, 0, 0, 4)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = header();
    // A valid first path "good", with one track "x" and one linear point of value 3, sits before
    // every hostile tail.
    path_record(b, 0, 1, 1);
    text(b, "good");
    text(b, "x");
    b.insert(b.end(), {0, MP_LINEAR, 0, 0, 0, 0, 0, 0});
    fbe(b, 3.0f);
    b.insert(b.end(), c.tail.begin(), c.tail.end());
    path_record(b, 0, 0, 0);  // after the bad path: never reached
    text(b, "after");
    write_bytes(dir.path("h.mp"), b);
    std::string err;
    Head h = read_quiet(dir.path("h.mp"), &err);
    ASSERT_TRUE(h);
    // Only "good" survives: the hostile path stops the read, so the trailing "after" path is never
    // reached.
    ASSERT_EQ(MP_num_paths(h.get()), 1);
    EXPECT_STREQ(h->paths->name, "good");
    EXPECT_EQ(h->paths->points[0].values[0], 3.0f);
    EXPECT_EQ(err, "mp ERROR: " + dir.path("h.mp") +
                       ": path 2 is truncated or has impossible counts; reading stopped there\n");
    EXPECT_EQ(damage_of(dir.path("h.mp")), 1);
    // Refused whole, with the same one line.
    CaptureStderr();
    EXPECT_EQ(MP_read_whole(dir.path("h.mp").c_str()), nullptr);
    EXPECT_EQ(GetCapturedStderr(), err);
  }
}

TEST(MpFile, ReadsFromAPipe) {
  ScratchDir dir;
  Bytes b = header();
  path_record(b, 0, 0, 0);
  text(b, "piped");
  write_bytes(dir.path("p.mp"), b);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], b.data(), b.size()), ssize_t(b.size()));
  close(fds[1]);
  // /dev/fd/N reopens the pipe's read end, so the reader cannot rely on the size or seeking of a
  // regular file. The write end is closed first so the reader sees end of input.
  Head h = read_quiet("/dev/fd/" + std::to_string(fds[0]));
  close(fds[0]);
  ASSERT_TRUE(h);
  EXPECT_STREQ(h->paths->name, "piped");
  std::string err;
  // An endless stream from /dev/zero must end in a failed read, not a hang.
  EXPECT_FALSE(read_quiet("/dev/zero", &err));
}

TEST(MpFile, NullArgumentsAreRefusedWithOneLine) {
  Head h(MP_create());
  struct Case {
    std::function<void()> call;
    const char *line;
  } cases[] = {
      {[] { EXPECT_EQ(MP_read(nullptr), nullptr); }, "mp ERROR: MP_read called with NULL file name\n"},
      {[] { EXPECT_EQ(MP_write(nullptr, "x.mp"), 1); }, "mp ERROR: MP_write called with NULL MP_head\n"},
      {[&] { EXPECT_EQ(MP_write(h.get(), nullptr), 1); }, "mp ERROR: MP_write called with NULL file name\n"},
      {[] { MP_destroy(nullptr); }, "mp ERROR: MP_destroy called on NULL MP_head\n"},
      {[] { MP_path_destroy(nullptr); }, "mp ERROR: MP_path_destroy called on NULL MP_path\n"},
  };
  // Every null argument is refused with exactly one line on stderr; MP_write also returns 1 in
  // those cases.
  for (const Case &c : cases) {
    CaptureStderr();
    c.call();
    EXPECT_EQ(GetCapturedStderr(), c.line);
  }
}

TEST(MpFile, PathCreateCopiesNames) {
  char name[] = "p";
  char track[] = "x";
  char *tracks[] = {track};
  MP_path *p = MP_path_create(name, 0, nullptr, 1, tracks);
  // Changing the caller's buffers after the call leaves the path's names as they were, so
  // MP_path_create keeps copies of its own.
  name[0] = 'q';
  track[0] = 'y';
  EXPECT_STREQ(p->name, "p");
  EXPECT_STREQ(p->track_names[0], "x");
  EXPECT_EQ(p->num_points, 0);
  EXPECT_EQ(p->points, nullptr);
  MP_path_destroy(p);
  p = MP_path_create(nullptr, 0, nullptr, 0, nullptr);
  // A null name becomes the text "NULL".
  EXPECT_STREQ(p->name, "NULL");
  MP_path_destroy(p);
}

// Writing replaces the file through a temporary: permissions stay, a symbolic link keeps
// pointing at the file it named, and a failed write leaves the old file untouched.
TEST(MpWrite, ReplacesTheTargetSafely) {
  ScratchDir dir;
  Head h(MP_create());
  MP_path_add(h.get(), MP_path_create("new", 0, nullptr, 0, nullptr));
  std::string target = dir.path("target.mp");
  write_bytes(target, Bytes{'o', 'l', 'd'});
  chmod(target.c_str(), 0640);
  ASSERT_EQ(symlink("target.mp", dir.path("link.mp").c_str()), 0);

  // Writing through link.mp must leave link.mp a symbolic link and replace what it points at while
  // keeping mode 0640.
  ASSERT_EQ(MP_write(h.get(), dir.path("link.mp").c_str()), 0);
  struct stat st;
  ASSERT_EQ(lstat(dir.path("link.mp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  Head back = read_quiet(target);
  ASSERT_TRUE(back);
  EXPECT_STREQ(back->paths->name, "new");

  // A dangling link gets its target created.
  ASSERT_EQ(symlink("made.mp", dir.path("dangling.mp").c_str()), 0);
  ASSERT_EQ(MP_write(h.get(), dir.path("dangling.mp").c_str()), 0);
  EXPECT_TRUE(read_quiet(dir.path("made.mp")));

  // Fail mid-write through the file-size limit: the old content and no temporary remain.
  Bytes before = read_bytes(target);
  MP_path *big = MP_path_create("big", 0, nullptr, 0, nullptr);
  // 100000 points make the file far larger than the 4096-byte limit set below.
  MP_append_points(big, 100000);
  MP_path_add(h.get(), big);
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = {4096, old_limit.rlim_max};
  // With SIGXFSZ ignored, going over the size limit makes the write fail with "File too large"
  // instead of killing the test process. The limit and the handler are restored before any
  // assertion can return early.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  CaptureStderr();
  int rc = MP_write(h.get(), target.c_str());
  std::string err = GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(err, "mp ERROR: cannot write file " + target + ": File too large\n");
  EXPECT_EQ(read_bytes(target), before);
  // Exactly four entries must remain: target.mp, link.mp, dangling.mp and made.mp.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.dir() + "' | wc -l) -eq 4").c_str()), 0)
      << "a temporary file was left behind";
}

TEST(MpWrite, ReportsFilesItCannotWrite) {
  ScratchDir dir;
  Head h(MP_create());
  struct Case {
    std::string name;
    std::string line;
    int err;  // errno after the failure, for the caller's own report
  } cases[] = {
      {dir.path("no/such/dir.mp"),
       "mp ERROR: cannot open file " + dir.path("no/such/dir.mp") + " for writing: No such file or directory\n",
       ENOENT},
      {dir.dir(), "mp ERROR: cannot open file " + dir.dir() + " for writing: Is a directory\n", EISDIR},
      {"/dev/full", "mp ERROR: cannot write file /dev/full: No space left on device\n", ENOSPC},
  };
  for (const Case &c : cases) {
    CaptureStderr();
    // errno is cleared first so the value read after the call comes from this failure alone;
    // callers can rely on it for their own report.
    errno = 0;
    const int result = MP_write(h.get(), c.name.c_str());
    const int err = errno;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_EQ(GetCapturedStderr(), c.line);
  }
  // Devices are written in place, never replaced.
  EXPECT_EQ(MP_write(h.get(), "/dev/null"), 0);
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// In a child whose address space is used up (a limit just above what it has mapped, filled with
// small blocks): a read and a write of a file each end with one line and a failure; the file
// written over stays as it was and no temporary is left.
TEST(MpFile, RunningOutOfMemoryEndsAReadOrAWriteWithOneLine) {
  // A limit on address space cannot hold the sanitizer's shadow memory, so the test is skipped
  // under AddressSanitizer.
  if (testkit::address_sanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
  ScratchDir dir;
  Head h(MP_create());
  MP_path *p = make_path("p", {"t", "x"});
  MP_append_points(p, 5000);
  MP_path_add(h.get(), p);
  const std::string file = dir.path("keys.mp"), log = dir.path("stderr");
  ASSERT_EQ(MP_write(h.get(), file.c_str()), 0);
  const Bytes before = read_bytes(file);

  pid_t pid = fork();
  // The child sends its stderr to the log file, caps its address space at what is already mapped
  // plus 8192 KiB, and fills that space, so the read and the write below both run short of memory.
  if (pid == 0) {
    int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    long mapped_kib = 0;
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    while (status && fgets(line, sizeof line, status)) sscanf(line, "VmSize: %ld kB", &mapped_kib);
    if (status) fclose(status);
    // VmSize is given in KiB; shifting left by 10 turns the limit into bytes.
    struct rlimit limit = {rlim_t(mapped_kib + 8192) << 10, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
    // Linked through their first bytes, so that the blocks are really taken.
    for (void **block, **last = nullptr; (block = static_cast<void **>(malloc(16 << 10))); last = block)
      *block = last;
    int damaged = 0;
    // Bit 1 of the exit code is set unless the read returned null and reported damage; bit 2 is
    // set unless the write returned 1. Exit code 100 means the limit could not be set.
    int code = MP_read_checked(file.c_str(), &damaged) == nullptr && damaged ? 0 : 1;
    code |= MP_write(h.get(), file.c_str()) == 1 ? 0 : 2;
    // _exit ends the child without running the parent's cleanup or test teardown a second time.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testkit::read_text(log), "mp ERROR: out of memory reading path file " + file +
                                         "\nmp ERROR: cannot write file " + file +
                                         ": Cannot allocate memory\n");
  EXPECT_EQ(read_bytes(file), before);
  // Only keys.mp and the stderr log may remain in the directory.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.dir() + "' | wc -l) -eq 2").c_str()), 0)
      << "a temporary file was left behind";
}

TEST(MpSwap, ReversesBytes) {
  unsigned char w[4] = {1, 2, 3, 4};
  mp_swap_int(w);
  EXPECT_EQ(Bytes(w, w + 4), (Bytes{4, 3, 2, 1}));
  unsigned char odd[5] = {1, 2, 3, 4, 5};
  // mp_swap_bytes reverses the first n bytes in place; with an odd count the middle byte stays
  // put, and n = 2 swaps just the first pair.
  mp_swap_bytes(odd, 5);
  EXPECT_EQ(Bytes(odd, odd + 5), (Bytes{5, 4, 3, 2, 1}));
  mp_swap_bytes(odd, 2);
  EXPECT_EQ(Bytes(odd, odd + 5), (Bytes{4, 5, 3, 2, 1}));
}
