// The file cursor, buffered output and writing through a replacement.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testkit.h"
#include "util.h"

namespace {

using testkit::Bytes;

Bytes ramp(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 7 + 1);
  return b;
}

// Over a file read through a window smaller than the reads, and over the same bytes in
// memory: get() takes exactly what is asked or nothing, read() zero-fills what is missing.
TEST(Cursor, ReadsAcrossWindowsAndStopsAtTheEnd) {
  testkit::ScratchDir scratch;
  const Bytes bytes = ramp(100);
  util::File file(util::open_read(scratch.write("f", bytes).c_str()));
  ASSERT_GE(file.get(), 0);
  util::Cursor on_disk(file.get(), 16);
  util::Cursor in_memory(bytes);
  for (util::Cursor *c : {&on_disk, &in_memory}) {
    EXPECT_EQ(c->size(), 100);
    Bytes got(40);
    ASSERT_TRUE(c->get(got.data(), 40));
    EXPECT_EQ(got, Bytes(bytes.begin(), bytes.begin() + 40));
    EXPECT_EQ(c->left(), 60);
    ASSERT_TRUE(c->seek(90));
    EXPECT_FALSE(c->get(got.data(), 11));  // one byte more than is left
    EXPECT_EQ(c->left(), 10) << "a refused get reads nothing";
    Bytes tail(16, 0xEE);
    EXPECT_EQ(c->read(tail.data(), 16), 10);
    EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 10), Bytes(bytes.begin() + 90, bytes.end()));
    EXPECT_EQ(Bytes(tail.begin() + 10, tail.end()), Bytes(6, 0));
    EXPECT_FALSE(c->seek(-1));
    ASSERT_TRUE(c->seek(3));
    uint8_t one;
    ASSERT_TRUE(c->get(&one, 1));
    EXPECT_EQ(one, bytes[3]);
  }
}

TEST(Writer, WritesEverythingOrReportsTheFirstFault) {
  testkit::ScratchDir scratch;
  std::string p = scratch.path("out");
  util::File file(open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  util::Writer out(file.get(), 8);
  const Bytes big = ramp(20);
  out.put("ab", 2);
  out.put_be32(0x01020304);
  out.put(big.data(), big.size());  // larger than the buffer
  const float f[2] = {1.0f, -2.0f};
  out.put_be32_floats(f, 2);
  EXPECT_EQ(out.finish(), 0);
  Bytes want = {'a', 'b', 1, 2, 3, 4};
  want.insert(want.end(), big.begin(), big.end());
  for (uint8_t b : {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0}) want.push_back(b);
  EXPECT_EQ(testkit::read_bytes(p), want);

  if (access("/dev/full", W_OK) != 0) return;
  util::File full(open("/dev/full", O_WRONLY));
  util::Writer to_full(full.get());
  to_full.put(big.data(), big.size());
  EXPECT_EQ(to_full.finish(), ENOSPC);
}

class Replacement : public testing::Test {
 protected:
  // Writes text through a replacement of name; err is the fault the caller reports.
  int replace(const std::string &name, const std::string &text, int err = 0) {
    util::Replacement file;
    if (!file.open(name.c_str())) return -1;
    util::Writer out(file.fd());
    out.put(text.data(), text.size());
    return file.finish(err ? err : out.finish());
  }
  void ends_leaving_the_files(const std::function<void(const std::string &, const std::string &)> &child);
  // The names in the scratch directory: no temporary may be left behind.
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto &e : std::filesystem::directory_iterator(scratch_.dir()))
      n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
  testkit::ScratchDir scratch_;
};

TEST_F(Replacement, AFailureKeepsTheOldFile) {
  std::string p = scratch_.write("f", std::string("old"));
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  EXPECT_EQ(replace(p, "new and longer", EIO), EIO);
  EXPECT_EQ(testkit::read_text(p), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"f"});

  EXPECT_EQ(replace(p, "new"), 0);
  EXPECT_EQ(testkit::read_text(p), "new");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions stay";
  EXPECT_EQ(names(), std::vector<std::string>{"f"});
}

TEST_F(Replacement, LinksAreFollowedAndDevicesWrittenInPlace) {
  std::string target = scratch_.path("target"), link = scratch_.path("link");
  ASSERT_EQ(symlink("target", link.c_str()), 0);  // dangling: the write creates the target
  EXPECT_EQ(replace(link, "through the link"), 0);
  EXPECT_EQ(testkit::read_text(target), "through the link");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  EXPECT_EQ(replace("/dev/null", "gone"), 0);
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  ASSERT_EQ(symlink("loop", scratch_.path("loop").c_str()), 0);
  EXPECT_EQ(replace(scratch_.path("loop"), "x"), -1);
  EXPECT_EQ(replace(scratch_.path("no/such/dir/f"), "x"), -1);
}

// Work finished ahead on another thread is published in order or dropped: its files wait as
// temporaries until committed, and a holder dropped uncommitted leaves nothing behind.
// Whether a name goes through a temporary is told before it is opened, as open then does it.
TEST_F(Replacement, ThroughTemporaryTellsWhatOpenDoes) {
  scratch_.write("one", std::string("x"));
  scratch_.write("linked", std::string("x"));
  ASSERT_EQ(link(scratch_.path("linked").c_str(), scratch_.path("other").c_str()), 0);
  ASSERT_EQ(symlink("one", scratch_.path("to_one").c_str()), 0);
  ASSERT_EQ(symlink("other", scratch_.path("to_linked").c_str()), 0);
  const struct {
    std::string name;
    bool through;
  } cases[] = {
      {scratch_.path("new"), true},     {scratch_.path("one"), true},       {scratch_.path("to_one"), true},
      {scratch_.path("linked"), false}, {scratch_.path("to_linked"), false}, {"/dev/null", false},
      {"/dev/stdout", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(util::Replacement::through_temporary(c.name.c_str()), c.through);
    util::Replacement file;
    ASSERT_TRUE(file.open(c.name.c_str()));
    EXPECT_EQ(file.in_place(), !c.through);
  }
}

TEST_F(Replacement, HeldFilesWaitForTheirCommit) {
  std::string old = scratch_.write("old", std::string("before")), fresh = scratch_.path("fresh");
  util::HeldReplacements held;
  std::thread worker([&] {
    util::HeldReplacements::Scope scope(held);
    EXPECT_EQ(replace(old, "after"), 0);
    EXPECT_EQ(replace(fresh, "new"), 0);
    EXPECT_EQ(replace("/dev/null", "in place, never held"), 0);
  });
  worker.join();
  EXPECT_EQ(replace(scratch_.path("other"), "not held on this thread"), 0);
  EXPECT_EQ(testkit::read_text(old), "before");
  EXPECT_EQ(access(fresh.c_str(), F_OK), -1);
  EXPECT_EQ(names().size(), 4u) << "two temporaries wait beside their targets";
  EXPECT_EQ(held.commit(), 0);
  EXPECT_EQ(testkit::read_text(old), "after");
  EXPECT_EQ(testkit::read_text(fresh), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"fresh", "old", "other"}));
  {
    util::HeldReplacements dropped;
    util::HeldReplacements::Scope scope(dropped);
    EXPECT_EQ(replace(old, "dropped"), 0);
  }
  EXPECT_EQ(testkit::read_text(old), "after");
  EXPECT_EQ(names(), (std::vector<std::string>{"fresh", "old", "other"}));
}

// What the turn of a file written in place saw when it was asked, and what it answers.
struct Turn {
  static inline std::string target, seen;
  static inline int asked = 0;
  static inline bool answer = true;
  static inline bool written = false, written_when_asked = false;  // the writer's bytes all out
  static bool ask() {
    asked++;
    seen = testkit::read_text(target);
    written_when_asked = written;
    return answer;
  }
};

// A hard-linked file, written in place, waits for its turn only once its new content is whole:
// the old content stays until the turn is given, and a turn refused leaves it (ECANCELED).
// Files replaced through a temporary never ask.
TEST_F(Replacement, AFileWrittenInPlaceWaitsOnlyToBePutInPlace) {
  Turn::target = scratch_.write("linked", std::string("before"));
  ASSERT_EQ(link(Turn::target.c_str(), scratch_.path("other").c_str()), 0);
  util::InPlaceTurn turn(Turn::ask);
  EXPECT_EQ(replace(scratch_.path("single"), "through a temporary"), 0);
  EXPECT_EQ(Turn::asked, 0);
  Turn::answer = false;
  EXPECT_EQ(replace(Turn::target, "refused"), ECANCELED);
  EXPECT_EQ(Turn::asked, 1);
  EXPECT_EQ(testkit::read_text(Turn::target), "before");
  Turn::answer = true;
  {
    util::Replacement file;
    ASSERT_TRUE(file.open(Turn::target.c_str()));
    util::Writer out(file.fd());
    out.put("in its turn", 11);
    const int err = out.finish();
    Turn::written = true;
    EXPECT_EQ(file.finish(err), 0);
  }
  EXPECT_EQ(Turn::asked, 2);
  EXPECT_TRUE(Turn::written_when_asked) << "waited for its turn before it was written";
  EXPECT_EQ(Turn::seen, "before") << "put in place before its turn";
  EXPECT_EQ(testkit::read_text(scratch_.path("other")), "in its turn");
  EXPECT_EQ(names(), (std::vector<std::string>{"linked", "other", "single"}));
}

// After an interrupt nothing is put in place: a write finishing then, and a held file, are
// removed with EINTR, and a file written in place (a hard link) is not overwritten; the old
// files stay. (In a child: the interrupt is process-wide.)
TEST_F(Replacement, AnInterruptLeavesNoTemporary) {
  std::string a = scratch_.write("a", std::string("a")), b = scratch_.write("b", std::string("b"));
  std::string c = scratch_.write("c", std::string("c"));
  ASSERT_EQ(link(c.c_str(), scratch_.path("c2").c_str()), 0);
  pid_t pid = fork();
  if (pid == 0) {
    util::HeldReplacements held;
    int code = 0;
    {
      util::HeldReplacements::Scope scope(held);
      code |= replace(b, "held") == 0 ? 0 : 1;
    }
    util::note_interrupt(SIGTERM);
    util::note_interrupt(SIGINT);
    code |= util::interrupt_signal() == SIGTERM ? 0 : 2;
    code |= replace(a, "late") == EINTR ? 0 : 4;
    code |= held.commit() == EINTR ? 0 : 8;
    code |= replace(c, "late") == EINTR ? 0 : 16;
    _exit(code);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(util::interrupt_signal(), 0);
  EXPECT_EQ(testkit::read_text(a), "a");
  EXPECT_EQ(testkit::read_text(b), "b");
  EXPECT_EQ(testkit::read_text(c), "c");
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "c2"}));
}

// Files a and b, and a child process that writes them and ends for want of memory (`child`,
// given their names): it ends with status 1, and both files and nothing else are left as they
// were.
void Replacement::ends_leaving_the_files(const std::function<void(const std::string &, const std::string &)> &child) {
  const std::string a = scratch_.write("a", std::string("a")), b = scratch_.write("b", std::string("b"));
  pid_t pid = fork();
  if (pid == 0) {
    child(a, b);
    _exit(120);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(testkit::read_text(a), "a");
  EXPECT_EQ(testkit::read_text(b), "b");
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
}

// A program ended at once because memory ran out leaves no temporary: not the write under
// way, nor a whole one held for its turn; the old files stay.
TEST_F(Replacement, EndingForWantOfMemoryLeavesNoTemporary) {
  ends_leaving_the_files([this](const std::string &a, const std::string &b) {
    util::HeldReplacements held;
    util::HeldReplacements::Scope scope(held);
    if (replace(b, "held") != 0) _exit(2);
    util::Replacement open;
    if (!open.open(a.c_str())) _exit(3);
    util::end_for_want_of_memory();  // as util::zeroed and the out-of-memory handler end
  });
}

// A temporary removed by a program ending at once (remove_temporaries) may still be given up by
// its writer later, when another write has registered its own temporary meanwhile: the later
// one stays known, and an ending after that removes it too.
TEST_F(Replacement, GivingUpATemporaryAlreadyRemovedLeavesTheOthersKnown) {
  ends_leaving_the_files([](const std::string &a, const std::string &b) {
    util::Replacement first;
    if (!first.open(a.c_str())) _exit(2);
    util::remove_temporaries();
    util::Replacement second;
    if (!second.open(b.c_str())) _exit(3);
    if (first.finish(EIO) != EIO) _exit(4);
    util::end_for_want_of_memory();
  });
}

// Takes all the memory the process may still have: an address-space limit at what it maps now
// (with a little room for the stack) and every free block of the heap taken, of every size in
// turn, since the allocator keeps freed small blocks by their exact size (its bins and per-thread
// caches) and hands one size's out for no other once the heap cannot grow. From then on every
// allocation fails, as in a process that has run out for good. False when it cannot be done.
bool run_out_for_good() {
  if (!testkit::limit_address_space(size_t(256) << 10)) return false;
  // Linked through their first bytes and kept where the compiler must assume they are used:
  // allocations it sees unused it may drop, and take them for ones that worked.
  static void *volatile taken = nullptr;
  auto fill = [](size_t size) {
    for (void **block; (block = static_cast<void **>(std::malloc(size)));) {
      *block = taken;
      taken = block;
    }
  };
  for (size_t size = size_t(1) << 20; size > 1024; size /= 2) fill(size);
  for (size_t size = 1024; size >= sizeof(void *); size -= 8) fill(size);
  return !std::malloc(1);
}

[[noreturn]] void fail_to_allocate() { throw std::bad_alloc(); }
void run_out_where_nothing_catches() noexcept { fail_to_allocate(); }

// How a child that ends for want of memory ended: its wait status (-1 when it had not ended
// after a long while, which only a hang explains) and what it printed on standard output (a
// file: held in its buffer until flushed) and standard error.
struct Ended {
  int status = -1;
  std::string out, err;
};

Ended ending_of(const std::string &dir, const std::function<void()> &child) {
  const std::string out_file = dir + "/out", err_file = dir + "/err";
  pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) != 1 || dup2(e, 2) != 2) _exit(120);
    child();
    _exit(121);
  }
  Ended ended;
  if (pid < 0) return ended;
  // A failure detector, not a measure: the child ends at once or never.
  for (int i = 0; i < 6000 && waitpid(pid, &ended.status, WNOHANG) == 0; i++) usleep(10000);
  if (waitpid(pid, &ended.status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ended.status = -1;
  }
  ended.out = testkit::read_text(out_file);
  ended.err = testkit::read_text(err_file);
  return ended;
}

// Running out where nothing catches it ends the program with one line and status 1, the
// temporaries removed, when memory ran out for good (the ending takes none), on any thread, and
// when the ending runs out again on its way (it runs again on the same thread: no second line,
// no wait for itself, and what standard output holds still goes out).
TEST_F(Replacement, EndingForWantOfMemoryTakesNoMemoryAndWaitsForNothing) {
  struct Row {
    const char *what;
    bool temporary;    // a write under way when memory runs out
    bool exhausted;    // memory gone for good (not under the sanitizer, whose allocator needs room)
    bool thread;       // the failure on a thread of its own
    bool again;        // the ending runs out again
  } rows[] = {
      {"a temporary, memory gone", true, true, false, false},
      {"no temporary yet, memory gone", false, true, false, false},
      {"on another thread, memory gone", true, true, true, false},
      {"running out again while ending", true, false, false, true},
      {"running out again on another thread", true, false, true, true},
  };
  const std::string a = scratch_.write("a", std::string("a"));
  testkit::ScratchDir lines;
  for (const Row &row : rows) {
    if (row.exhausted && testkit::address_sanitizer()) continue;
    SCOPED_TRACE(row.what);
    const Ended ended = ending_of(lines.dir(), [&] {
      util::end_on_out_of_memory("prog");
      static util::Replacement open;
      if (row.temporary && !open.open(a.c_str())) _exit(122);
      if (row.again)
        util::before_ending_for_want_of_memory([] {
          std::printf("held in the buffer\n");
          util::out_of_memory(16, "AGAIN");
        });
      // The thread is made first, as in a real run, and runs out once told to: memory may be
      // gone by then. (Not std::thread, whose state is allocated.)
      static int go[2];
      pthread_t t;
      if (row.thread) {
        if (pipe(go) != 0 || pthread_create(&t, nullptr, [](void *) -> void * {
              char byte;
              if (read(go[0], &byte, 1) == 1) run_out_where_nothing_catches();
              return nullptr;
            }, nullptr) != 0)
          _exit(124);
      }
      if (row.exhausted && !run_out_for_good()) _exit(123);
      if (row.thread) {
        if (write(go[1], "g", 1) != 1) _exit(125);
        pthread_join(t, nullptr);
      }
      run_out_where_nothing_catches();
    });
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 1)
        << (ended.status == -1 ? std::string("it did not end") : "wait status " + std::to_string(ended.status));
    EXPECT_EQ(ended.err.substr(0, 1000), "prog ERROR: out of memory\n");  // (an ending that recurs prints on)
    EXPECT_EQ(ended.out, row.again ? "held in the buffer\n" : "");
    EXPECT_EQ(testkit::read_text(a), "a");
    EXPECT_EQ(names(), std::vector<std::string>{"a"});
  }
}

// A file written in place (a hard link) whose copy cannot begin for want of memory keeps its
// old content byte for byte, and its length where the new content is longer, under both names.
TEST_F(Replacement, InPlaceWriteWithoutMemoryKeepsTheOldFile) {
  if (testkit::address_sanitizer()) GTEST_SKIP() << "the sanitizer's allocator needs an unlimited address space";
  const Bytes old_content = ramp(20000), new_content = ramp(40000);
  const std::string f = scratch_.write("f", old_content), g = scratch_.path("g");
  ASSERT_EQ(link(f.c_str(), g.c_str()), 0);
  pid_t pid = fork();
  if (pid == 0) {
    util::Replacement file;
    if (!file.open(f.c_str()) || !file.in_place()) _exit(2);
    if (!util::write_all(file.fd(), new_content.data(), new_content.size())) _exit(3);
    if (!run_out_for_good()) _exit(4);
    _exit(file.finish(0) == ENOMEM ? 0 : 5);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(testkit::read_bytes(f), old_content);
  EXPECT_EQ(testkit::read_bytes(g), old_content);
  EXPECT_EQ(names(), (std::vector<std::string>{"f", "g"}));
}

}  // namespace

namespace {

// Writers built on stdio get the same policy through the replacement's stream.
TEST_F(Replacement, StreamWritesUnderTheSamePolicy) {
  std::string p = scratch_.write("s", std::string("old"));
  {
    util::Replacement file;
    ASSERT_TRUE(file.open(p.c_str()));
    ASSERT_NE(file.stream(), nullptr);
    EXPECT_EQ(file.stream(), file.stream());
    std::fputs("through stdio", file.stream());
    EXPECT_EQ(file.finish(0), 0);
  }
  EXPECT_EQ(testkit::read_text(p), "through stdio");
  {
    util::Replacement file;
    ASSERT_TRUE(file.open(p.c_str()));
    std::fputs("abandoned", file.stream());
  }  // never finished: the temporary goes, the file stays
  EXPECT_EQ(testkit::read_text(p), "through stdio");
  EXPECT_EQ(names(), std::vector<std::string>{"s"});
  util::Replacement full;
  ASSERT_TRUE(full.open("/dev/full"));
  EXPECT_TRUE(full.in_place());
  std::fputs("no room", full.stream());
  EXPECT_EQ(full.finish(0), ENOSPC);
}

}  // namespace

namespace {

// A writer that goes back to its header: "body" first, then "HEAD" over its first bytes.
int write_positioned(const std::string &name) {
  util::Replacement file;
  if (!file.open(name.c_str(), util::Replacement::Positioned)) return -1;
  bool ok = util::write_all(file.fd(), "....body", 8) && util::write_at(file.fd(), "HEAD", 4, 0);
  return file.finish(ok ? 0 : EIO);
}

// Where offsets do not reach the target as the writer means them, the file reaches it whole:
// a pipe, a descriptor shared in append mode or past earlier output, a full device.
TEST_F(Replacement, PositionedWritersReachPipesAndSharedDescriptors) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_EQ(write_positioned("/dev/fd/" + std::to_string(pipe_ends[1])), 0);
  close(pipe_ends[1]);
  char got[32] = {};
  EXPECT_EQ(read(pipe_ends[0], got, sizeof got), 8);
  close(pipe_ends[0]);
  EXPECT_EQ(std::string(got), "HEADbody");

  std::string log = scratch_.write("log", std::string("earlier\n"));
  for (int flags : {O_WRONLY | O_APPEND, O_WRONLY}) {
    util::File shared(open(log.c_str(), flags));
    ASSERT_GE(shared.get(), 0);
    if (!(flags & O_APPEND)) lseek(shared.get(), 0, SEEK_END);
    EXPECT_EQ(write_positioned("/proc/self/fd/" + std::to_string(shared.get())), 0);
  }
  EXPECT_EQ(testkit::read_text(log), "earlier\nHEADbodyHEADbody");
  EXPECT_EQ(write_positioned("/dev/full"), ENOSPC);
  EXPECT_EQ(names(), std::vector<std::string>{"log"});
}

}  // namespace

#include <sys/mount.h>

namespace {

// A file written in place (here a hard-linked one) on a file system that is full: the new
// content cannot be reserved, so both links keep the old one; with room, both get the new
// one, cut to its length.
TEST_F(Replacement, InPlaceWritesKeepTheOldFileOnAFullDisk) {
  const std::string fs = scratch_.path("fs");
  ASSERT_EQ(mkdir(fs.c_str(), 0755), 0);
  if (mount("tmpfs", fs.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here: " << std::strerror(errno);
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{fs};

  const Bytes old_content = ramp(20000), new_content = ramp(40000);
  const std::string f = fs + "/f", g = fs + "/g", filler = fs + "/filler";
  testkit::write_bytes(f, old_content);
  ASSERT_EQ(link(f.c_str(), g.c_str()), 0);
  {
    util::File fill(open(filler.c_str(), O_WRONLY | O_CREAT, 0644));
    const Bytes block(4096, 0x55);
    while (write(fill.get(), block.data(), block.size()) > 0) {
    }
  }
  const std::string text(new_content.begin(), new_content.end());
  EXPECT_EQ(replace(f, text), ENOSPC);
  EXPECT_EQ(testkit::read_bytes(f), old_content);
  EXPECT_EQ(testkit::read_bytes(g), old_content);

  ASSERT_EQ(unlink(filler.c_str()), 0);
  EXPECT_EQ(replace(g, text), 0);
  EXPECT_EQ(testkit::read_bytes(f), new_content);
  EXPECT_EQ(replace(f, "short"), 0);
  EXPECT_EQ(testkit::read_text(g), "short");
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u) << "still one file under both names";
  std::vector<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator(fs)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"f", "g"}));
}

}  // namespace
