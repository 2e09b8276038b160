// Whole runs of a program for the allocation sweeps (brannow's and quilmet's): each run in a
// directory of its own, its standard output and error kept beside it as DIR.out and DIR.err,
// several side by side, a run that does not end killed as a hang; and the faults the runs
// showed, each told with the run's lines.
#ifndef BRANNOW_TESTS_SWEEP_ALLOC_SWEEP_RUNS_H
#define BRANNOW_TESTS_SWEEP_ALLOC_SWEEP_RUNS_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit.h"

extern char **environ;

namespace sweep_runs {

// One run of the program and what it left.
struct Attempt {
  long k = 0;  // the allocation failed; 0 for none
  std::string dir;
  pid_t pid = -1;
  std::chrono::steady_clock::time_point began;
  int status = 0;  // wait status; -1 when it hung and was killed
};

// The lines of `text`, without their ends.
inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether a line tells of memory running out (or, as libtiff says it, of no space for something).
inline bool tells_of_memory(std::string line) {
  for (char &c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
  return line.find("memory") != std::string::npos || line.find("no space") != std::string::npos;
}

// One fault, one line: the first line of `err` after a line that tells of memory running out
// that does not tell of it too (a second line blaming a file, which is not at fault); empty
// when there is none.
inline std::string blamed_after_memory(const std::string &err) {
  bool memory = false;
  for (const std::string &line : lines_of(err)) {
    if (memory && !tells_of_memory(line)) return line;
    memory = memory || tells_of_memory(line);
  }
  return "";
}

// The faults of a sweep's runs, each told with what the run printed.
class Faults {
 public:
  int hangs = 0, signals = 0;

  void add(const Attempt &r, const std::string &out, const std::string &err, const std::string &what) {
    all_.push_back({r.k, what + "\n--- standard output:\n" + out + "--- standard error:\n" + err});
  }

  // Adds the fault of a run that did not exit (it hung, or a signal killed it) and says
  // whether it did not.
  bool not_exited(const Attempt &r, const std::string &out, const std::string &err) {
    if (r.status == -1) {
      hangs++;
      add(r, out, err, "did not end");
      return true;
    }
    if (WIFSIGNALED(r.status)) {
      signals++;
      const int sig = WTERMSIG(r.status);
      add(r, out, err, "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")");
      return true;
    }
    return false;
  }

  size_t size() const { return all_.size(); }

  // Fails the test with the first few faults, if any.
  void report() const {
    for (size_t i = 0; i < std::min<size_t>(all_.size(), 12); i++)
      ADD_FAILURE() << "k " << all_[i].k << ": " << all_[i].what;
    EXPECT_TRUE(all_.empty());
  }

 private:
  struct Fault {
    long k;
    std::string what;
  };
  std::vector<Fault> all_;
};

// The test's own environment without the variables that start with one of `dropped`.
inline std::vector<std::string> environment_without(std::initializer_list<const char *> dropped) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++)
    if (std::none_of(dropped.begin(), dropped.end(),
                     [&](const char *d) { return std::strncmp(*e, d, std::strlen(d)) == 0; }))
      env.push_back(*e);
  return env;
}

// Starts args[0] with `args` and `env` in `dir`, which exists. `in_child`, when given, runs in
// the child once it is in `dir`, just before the program replaces it: between fork and exec,
// so it may call only what is safe after a fork (no allocation, no lock), and it ends the child
// with _exit where it fails.
inline Attempt start(long k, const std::string &dir, std::vector<std::string> args, std::vector<std::string> env,
                     void (*in_child)() = nullptr) {
  Attempt run;
  run.k = k;
  run.dir = dir;
  // Everything the child needs is made here: after the fork it allocates nothing.
  std::vector<char *> argv, envp;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = dir + ".out", err = dir + ".err";
  run.began = std::chrono::steady_clock::now();
  run.pid = fork();
  if (run.pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) != 1 || dup2(e, 2) != 2 || chdir(dir.c_str()) != 0) _exit(126);
    // The run handles the signals it would on a farm, whatever the sweep was started with.
    if (!testkit::default_signals()) _exit(126);
    if (in_child) in_child();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return run;
}

// Waits for the run to end.
inline Attempt finish(Attempt run) {
  waitpid(run.pid, &run.status, 0);
  return run;
}

// Runs every k of ks, started by `start_k`, `parallel` at a time, and hands each ended run to
// `check`; a run that has not ended after `hung` is killed and handed on with status -1. Each
// run's directory and its DIR.out and DIR.err are removed once checked.
inline void sweep(const std::vector<long> &ks, const std::function<Attempt(long)> &start_k, size_t parallel,
                  std::chrono::steady_clock::duration hung, const std::function<void(const Attempt &)> &check) {
  std::vector<Attempt> running;
  size_t next = 0;
  while (next < ks.size() || !running.empty()) {
    while (next < ks.size() && running.size() < parallel) {
      running.push_back(start_k(ks[next++]));
      ASSERT_GT(running.back().pid, 0);
    }
    bool ended = false;
    for (size_t i = 0; i < running.size(); i++) {
      Attempt &r = running[i];
      int status = 0;
      const pid_t got = waitpid(r.pid, &status, WNOHANG);
      if (got == 0 && std::chrono::steady_clock::now() - r.began < hung) continue;
      if (got == 0) {
        kill(r.pid, SIGKILL);
        waitpid(r.pid, &status, 0);
        status = -1;
      }
      r.status = status;
      check(r);
      for (const std::string &name : {r.dir, r.dir + ".out", r.dir + ".err"}) std::filesystem::remove_all(name);
      running.erase(running.begin() + long(i--));
      ended = true;
    }
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace sweep_runs

#endif  // BRANNOW_TESTS_SWEEP_ALLOC_SWEEP_RUNS_H
