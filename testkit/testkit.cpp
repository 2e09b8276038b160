#include "testkit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testkit {

namespace {

// Whether process `pid` is still there (one of another user's counts too).
bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Removes the scratch directories of test processes that ended without removing theirs (killed,
// or past their time limit): their names hold the pid of the process that made them.
void remove_stale_scratch_dirs() {
  const std::string prefix = "vfx_test_";
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string name = e.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char *end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || *end != '_' || alive(pid_t(pid))) continue;
    std::error_code ignored;
    std::filesystem::remove_all(e.path(), ignored);
  }
}

}  // namespace

ScratchDir::ScratchDir() {
  // Once in a process, before its first scratch directory.
  static const bool swept = (remove_stale_scratch_dirs(), true);
  (void)swept;
  std::string pattern = "/tmp/vfx_test_" + std::to_string(getpid()) + "_XXXXXX";
  if (mkdtemp(&pattern[0])) dir_ = pattern;
  else ADD_FAILURE() << "cannot make a scratch directory under /tmp: " << std::strerror(errno);
}

ScratchDir::~ScratchDir() {
  if (dir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string ScratchDir::write(const std::string &name, const Bytes &bytes) const {
  write_bytes(path(name), bytes);
  return path(name);
}

std::string ScratchDir::write(const std::string &name, const std::string &text) const {
  write_text(path(name), text);
  return path(name);
}

Bytes read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string &path, const Bytes &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

void write_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string stderr_of(const std::function<void()> &f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

std::string stdout_of(const std::function<void()> &f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

Output output_of(const std::function<void()> &f) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  f();
  Output o;
  o.err = testing::internal::GetCapturedStderr();
  o.out = testing::internal::GetCapturedStdout();
  return o;
}

std::string program(const std::string &name) { return std::string(VFX_BIN_DIR) + "/" + name; }

std::string keep_loaded_library() {
#ifdef TESTKIT_KEEP_LOADED
  return TESTKIT_KEEP_LOADED;
#else
  return "";
#endif
}

bool default_signals() {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; sig++) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    // The C library keeps a few real-time signals for itself and refuses them.
    if (sigaction(sig, &dfl, nullptr) != 0 && errno != EINVAL) return false;
  }
  sigset_t none;
  sigemptyset(&none);
  return sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
}

Result run(const std::vector<std::string> &argv, const std::string &input, const std::string &cwd) {
  ScratchDir files;
  std::string in = files.write("stdin", input), out = files.path("stdout"),
              err = files.path("stderr");
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (!default_signals()) _exit(126);
    std::vector<char *> cargv;
    for (const std::string &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return {-1, "", "fork failed"};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
}

bool read_all(int fd, std::string *text) {
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text->append(buf, size_t(n));
  }
  return true;
}

bool limit_address_space(size_t room) {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  unsigned long kib = 0;
  bool found = false;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmSize: %lu kB", &kib) == 1) found = true;
  std::fclose(f);
  rlimit lim;
  if (!found || getrlimit(RLIMIT_AS, &lim) != 0) return false;
  lim.rlim_cur = (rlim_t(kib) << 10) + room;
  return setrlimit(RLIMIT_AS, &lim) == 0;
}

}  // namespace testkit
