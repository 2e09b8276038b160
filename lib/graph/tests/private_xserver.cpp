#include "private_xserver.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace xtest {

namespace {

std::string display;
pid_t server = -1;

// Runs at exit after everything registered later, so the program's own connections (and
// whatever the windowing toolkit does at exit) have had their server until then.
void stop_server() {
  if (server <= 0) return;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  server = -1;
}

bool answers(const std::string &name) {
  Display *d = XOpenDisplay(name.c_str());
  if (d) XCloseDisplay(d);
  return d != nullptr;
}

}  // namespace

const std::string &private_display() { return display; }

void PrivateXServer::SetUp() {
  // Numbers in use show as sockets or lock files; two programs that pick the same free one
  // at once find out when one server fails to start, and the loser takes the next number.
  for (int n = 160; n < 400 && display.empty(); ++n) {
    std::string name = ":" + std::to_string(n);
    if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0 ||
        access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0)
      continue;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
             "+extension", "GLX", static_cast<char *>(nullptr));
      _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool up = false, gone = false;
    while (!up && !gone && std::chrono::steady_clock::now() < deadline) {
      gone = waitpid(pid, nullptr, WNOHANG) == pid;
      up = !gone && answers(name);
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (up) {
      server = pid;
      display = name;
      atexit(stop_server);
    } else if (!gone) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  ASSERT_FALSE(display.empty()) << "no Xvfb could be started";
  setenv("DISPLAY", display.c_str(), 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
}

void PrivateXServer::TearDown() {}

}  // namespace xtest
