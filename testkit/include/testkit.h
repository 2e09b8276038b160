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

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

// A fresh directory under /tmp, removed with everything in it when the object goes. Its name
// holds the process's pid, so that what a killed test process left is removed by the next.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &dir() const { return dir_; }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // Writes a file in the directory and returns its path.
  std::string write(const std::string &name, const Bytes &bytes) const;
  std::string write(const std::string &name, const std::string &text) const;

 private:
  std::string dir_;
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
