// Support for the tests of every library and program: scratch directories, file bytes,
// captured output and runs of the built programs.
//
//   testkit::ScratchDir scratch;                       // removed with its files at the end
//   std::string in = scratch.write("in.mp", bytes);
//   testkit::Result r = testkit::run({testkit::program("quilmet"), in, scratch.path("out.mp")});
//   EXPECT_EQ(r.status, 0);
//   EXPECT_EQ(testkit::stderr_of([&] { MP_read("missing.mp"); }), "mp ERROR: ...\n");
#ifndef TESTKIT_TESTKIT_H
#define TESTKIT_TESTKIT_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

// What test processes leave. Everything a test process makes where other processes see it (a
// scratch directory, a cgroup) is a directory it holds for as long as it needs it: an flock on
// the directory itself, which the kernel lets go when the process ends, however it ends. A
// directory nobody holds is stale, and the next process to look removes it. A process id in a
// name would prove nothing: a run in another PID namespace sharing /tmp (a container's job)
// sees other ids, and the ids of this one are nobody's there. A child forked from the test
// process shares its holds until it execs another program or ends.
class HeldDir {
 public:
  // Makes the directory `parent`/`prefix`XXXXXX (six random characters) with `mode`, held
  // before anyone else can take it for stale; dir() is empty when none could be made (errno
  // says why).
  HeldDir(const std::string &parent, const std::string &prefix, unsigned mode);
  // Lets go of it, as it is: removing it is the owner's.
  ~HeldDir();
  HeldDir(const HeldDir &) = delete;
  HeldDir &operator=(const HeldDir &) = delete;

  const std::string &dir() const { return dir_; }

 private:
  std::string dir_;
  int fd_ = -1;
};

// Removes the entries `parent`/`prefix`* that nobody holds, each through `remove` (by default
// with everything in it), holding each while it goes; returns how many could not be removed.
// An entry this process cannot open (another user's) is left alone.
int remove_stale(const std::string &parent, const std::string &prefix,
                 const std::function<bool(const std::string &)> &remove = nullptr);

// A fresh directory under `parent` (/tmp; /dev/shm for files that must stay in memory),
// removed with everything in it when the object goes. The first one a process makes under a
// parent removes the stale scratch directories there.
class ScratchDir {
 public:
  static constexpr const char *kPrefix = "vfx-test-";

  explicit ScratchDir(const std::string &parent = "/tmp");
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &dir() const { return held_.dir(); }
  std::string path(const std::string &name) const { return dir() + "/" + name; }
  // Writes a file in the directory and returns its path.
  std::string write(const std::string &name, const Bytes &bytes) const;
  std::string write(const std::string &name, const std::string &text) const;

 private:
  HeldDir held_;
};

// A process running `body`, whose result is its exit status; in a PID namespace of its own
// when `other_namespace`, as a job of a container is, for tests of what processes there see
// and do. Its body runs in a child of the process `waiter`, which ends with it and keeps none
// of the test's descriptors open; both end with the test process.
struct Child {
  pid_t waiter = -1;  // to wait for (wait_child)
  pid_t body = -1;    // the process of the body, by this namespace's id: to kill
};
// Starts it; pids of -1 when it cannot be started.
Child start_child(const std::function<int()> &body, bool other_namespace = false);
// Waits for its end: the body's exit status, or -1 when the body did not exit (a signal
// ended it) or could not start (no namespace of its own).
int wait_child(const Child &child);

// A process that makes something other processes see, through `make` (which returns its path,
// empty when it cannot), and keeps it until it is killed: for tests of what other processes do
// with it meanwhile and after. In a PID namespace of its own when `other_namespace`.
class Owner {
 public:
  explicit Owner(const std::function<std::string()> &make, bool other_namespace = false);
  ~Owner() { end(); }
  Owner(const Owner &) = delete;
  Owner &operator=(const Owner &) = delete;

  // What it made; empty when it made nothing.
  const std::string &path() const { return path_; }
  // Kills it, and returns once it has ended (and let go of all it held).
  void end();

 private:
  Child process_;
  std::string path_;
};

// A whole file; empty when it cannot be read.
Bytes read_bytes(const std::string &path);
std::string read_text(const std::string &path);
void write_bytes(const std::string &path, const Bytes &bytes);
void write_text(const std::string &path, const std::string &text);
// Everything read from a descriptor until its end (a pipe's other ends all closed), read again
// after an interrupted call; false when a read fails.
bool read_all(int fd, std::string *text);

// What f prints on standard error (standard output, both) while it runs.
std::string stderr_of(const std::function<void()> &f);
std::string stdout_of(const std::function<void()> &f);
struct Output {
  std::string out, err;
};
Output output_of(const std::function<void()> &f);

// The path of a program of this tree in the build's bin folder.
std::string program(const std::string &name);

#if defined(__has_feature)
#define TESTKIT_HAS_FEATURE(x) __has_feature(x)
#else
#define TESTKIT_HAS_FEATURE(x) 0
#endif
// Whether this code runs under the address sanitizer, whose shadow memory fits under no
// address-space limit (so that tests of programs under "prlimit --as" are skipped there).
inline bool address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__) || TESTKIT_HAS_FEATURE(address_sanitizer)
  return true;
#else
  return false;
#endif
}
// Whether this code runs under the thread sanitizer, whose shadow memory does not fit under an
// address-space limit either.
inline bool thread_sanitizer() {
#if defined(__SANITIZE_THREAD__) || TESTKIT_HAS_FEATURE(thread_sanitizer)
  return true;
#else
  return false;
#endif
}
// Sets this process's address-space limit (RLIMIT_AS) to what it has mapped now plus `room`
// bytes, for a child process that tries allocations against the limit; false when it cannot.
bool limit_address_space(size_t room);

// In the sanitizer tree, a library for LD_PRELOAD of the programs a test starts on the X
// server: it keeps Mesa's GL driver loaded until the leak check at exit, so that
// scripts/lsan.supp can name the driver's allocations. Empty in the normal tree.
std::string keep_loaded_library();

// For a child between fork and exec: every signal back to its default action and none blocked,
// whatever the test program was started with ("nohup", a background job ignores SIGINT), so
// that a program a test starts handles the signals the test sends it. Takes no memory and no
// lock; false when a signal cannot be reset.
bool default_signals();

struct Result {
  int status;  // the exit status, or -1 when the program ended by a signal
  std::string out, err;
};
// Runs argv[0] (a path, or a name looked up in PATH) with the other arguments, standard input
// taken from `input`, in the directory `cwd` (empty: this one), and collects its output.
Result run(const std::vector<std::string> &argv, const std::string &input = "",
        const std::string &cwd = "");

}  // namespace testkit

#endif
