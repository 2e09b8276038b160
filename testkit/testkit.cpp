#include "testkit.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include <mutex>
#include <set>

namespace testkit {

namespace {

// Whether descriptor fd is still the file at `path` (not removed, nor replaced by another).
bool still_at(int fd, const std::string &path) {
  struct stat by_fd, by_path;
  return fstat(fd, &by_fd) == 0 && lstat(path.c_str(), &by_path) == 0 && by_fd.st_dev == by_path.st_dev &&
         by_fd.st_ino == by_path.st_ino;
}

// Holds the file at `path`: its descriptor, or -1 when it cannot be opened, someone else holds
// it (EWOULDBLOCK) or it is gone (ENOENT: a sweep that held it first may have removed it since,
// and another file may stand there now).
int hold(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int err = 0;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) err = errno;
  else if (!still_at(fd, path)) err = ENOENT;
  if (!err) return fd;
  close(fd);
  errno = err;
  return -1;
}

}  // namespace

HeldDir::HeldDir(const std::string &parent, const std::string &prefix, unsigned mode) {
  // A sweep may see the directory between its making and its holding, and hold and remove it
  // first: then it is made again under another name.
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string made = parent + "/" + prefix + "XXXXXX";
    if (!mkdtemp(&made[0])) return;
    fd_ = hold(made);
    if (fd_ >= 0 && chmod(made.c_str(), mode) == 0) {
      dir_ = made;
      return;
    }
    const int err = errno;
    rmdir(made.c_str());
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    errno = err;
    if (err != EWOULDBLOCK && err != ENOENT) return;
  }
}

HeldDir::~HeldDir() {
  if (fd_ >= 0) close(fd_);
}

int remove_stale(const std::string &parent, const std::string &prefix,
                 const std::function<bool(const std::string &)> &remove) {
  int failed = 0;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(parent, ec)) {
    const std::string name = e.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const int fd = hold(e.path().string());
    if (fd < 0) continue;
    if (remove) {
      failed += !remove(e.path().string());
    } else {
      std::error_code removing;
      std::filesystem::remove_all(e.path(), removing);
      failed += bool(removing);
    }
    close(fd);
  }
  return failed;
}

namespace {

// Removes the stale scratch directories under `parent`, once in a process, and returns it.
const std::string &swept(const std::string &parent) {
  static std::mutex lock;
  static std::set<std::string> done;
  std::lock_guard<std::mutex> hold(lock);
  if (done.insert(parent).second) remove_stale(parent, ScratchDir::kPrefix);
  return parent;
}

}  // namespace

ScratchDir::ScratchDir(const std::string &parent) : held_(swept(parent), kPrefix, 0700) {
  if (dir().empty()) ADD_FAILURE() << "cannot make a scratch directory under " << parent << ": " << std::strerror(errno);
}

ScratchDir::~ScratchDir() {
  if (dir().empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(dir(), ignored);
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

Child start_child(const std::function<int()> &body, bool other_namespace) {
  int told[2];
  if (pipe2(told, O_CLOEXEC) != 0) return {};
  fflush(nullptr);
  const pid_t test = getpid();
  Child child;
  child.waiter = fork();
  if (child.waiter == 0) {
    close(told[0]);
    // Both end with the test process, however that ends.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test) _exit(125);
    pid_t pid = -1;
    // A user namespace of its own too where this user may not make PID namespaces alone.
    if (!other_namespace || unshare(CLONE_NEWPID) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0) pid = fork();
    if (pid == 0) {
      close(told[1]);
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) _exit(125);
      _exit(body());
    }
    // Nothing of the test's but its standard streams: a pipe the body ends is at its end once
    // the body and the test close it.
    const unsigned kept = unsigned(told[1]);
    if ((kept > 3 && close_range(3, kept - 1, 0) != 0) || close_range(kept + 1, ~0u, 0) != 0) {
      if (pid > 0) kill(pid, SIGKILL);
      _exit(125);
    }
    const bool said = write(told[1], &pid, sizeof pid) == ssize_t(sizeof pid);
    if (pid < 0 || !said) _exit(125);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) _exit(125);
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    kill(getpid(), SIGKILL);
  }
  close(told[1]);
  if (child.waiter > 0) {
    pid_t pid = -1;
    ssize_t n;
    while ((n = read(told[0], &pid, sizeof pid)) < 0 && errno == EINTR) {
    }
    child.body = n == ssize_t(sizeof pid) ? pid : -1;
  }
  close(told[0]);
  return child;
}

int wait_child(const Child &child) {
  int status = 0;
  if (child.waiter <= 0) return -1;
  while (waitpid(child.waiter, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return child.body > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Owner::Owner(const std::function<std::string()> &make, bool other_namespace) {
  int said[2];
  if (pipe(said) != 0) return;
  process_ = start_child(
      [&] {
        close(said[0]);
        const std::string line = make() + "\n";
        if (write(said[1], line.data(), line.size()) != ssize_t(line.size())) return 1;
        for (;;) pause();
      },
      other_namespace);
  close(said[1]);
  // Up to the end of the line: the owner keeps its end open while it lives.
  for (char c; read(said[0], &c, 1) == 1 && c != '\n';) path_ += c;
  close(said[0]);
}

void Owner::end() {
  if (process_.body > 0) kill(process_.body, SIGKILL);
  wait_child(process_);
  process_ = {};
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
