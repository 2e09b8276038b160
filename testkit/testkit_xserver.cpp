// A private Xvfb for each GUI test process.
#include "testkit_gui.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace testkit {

namespace {

std::string display_name;
pid_t server = -1;
pid_t manager = -1;

// Registered before the toolkit starts, so it runs after everything registered later: the
// process's own connections keep their server until then.
void stop_server() {
  if (manager > 0) {
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);
    manager = -1;
  }
  if (server <= 0) return;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  server = -1;
}

// Maps a small window of its own on d, off the screen, and waits until the window manager
// takes it into a frame (reparents it): true then. False when `gone` says the manager ended, or
// after `quiet` seconds without an event from the server. The window is gone again either way.
bool framed_probe(Display *d, int quiet, const std::function<bool()> &gone = [] { return false; }) {
  const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), -100, -100, 10, 10, 0, 0, 0);
  // A place of its own, so that the manager does not wait for one to be chosen.
  XSizeHints hints = {};
  hints.flags = USPosition | USSize;
  XSetWMNormalHints(d, probe, &hints);
  XSelectInput(d, probe, StructureNotifyMask);
  XMapWindow(d, probe);
  XFlush(d);
  bool managed = false;
  for (int silent = 0; silent < quiet;) {
    XEvent e;
    while (!managed && XCheckTypedWindowEvent(d, probe, ReparentNotify, &e))
      managed = e.xreparent.parent != DefaultRootWindow(d);
    if (managed) break;
    // Woken by the server's next event, or by the manager's end (looked for once a second).
    pollfd fd = {ConnectionNumber(d), POLLIN, 0};
    const int ready = poll(&fd, 1, 1000);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0) ++silent;
    if (gone()) break;
    XEventsQueued(d, QueuedAfterReading);
  }
  XDestroyWindow(d, probe);
  XSync(d, True);
  return managed;
}

// Starts twm on the display and returns once it manages windows: a window mapped after
// starting it is taken into the manager's frame (reparented), which twm also does with windows
// that were there before it started. False when twm cannot start or ends first.
bool start_window_manager(const std::string &name) {
  Display *d = XOpenDisplay(name.c_str());
  if (!d) return false;
  manager = fork();
  if (manager < 0) {
    XCloseDisplay(d);
    return false;
  }
  if (manager == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("twm", "twm", "-display", name.c_str(), "-f", TESTKIT_TWMRC, static_cast<char *>(nullptr));
    _exit(127);
  }
  // A manager that runs but never takes the window (waiting for a click to place it, say)
  // fails the start after a quiet minute instead of hanging the test.
  const bool managed = framed_probe(d, 60, [] {
    if (waitpid(manager, nullptr, WNOHANG) != manager) return false;
    manager = -1;
    return true;
  });
  XCloseDisplay(d);
  return managed;
}

[[noreturn]] void give_up(const char *why) {
  fprintf(stderr,
          "GUI tests: no X server: %s; run scripts/check, which installs what they need, or "
          "leave them out with ctest -LE gui\n",
          why);
  abort();
}

}  // namespace

bool manager_caught_up() {
  if (manager <= 0) return true;
  static Display *d = XOpenDisplay(display_name.c_str());
  return d && framed_probe(d, 20);
}

const std::string &display() {
  if (!display_name.empty()) return display_name;
  // The server picks a free display number itself and writes it once it takes connections,
  // so two test processes starting at once never end up on one server.
  int ready[2];
  if (pipe(ready) != 0) give_up("no pipe");
  pid_t pid = fork();
  if (pid < 0) give_up("cannot fork");
  if (pid == 0) {
    // Ends with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Stopped with SIGTERM, which the test program may have been started ignoring.
    if (!default_signals()) _exit(126);
    close(ready[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24",
           "-nolisten", "tcp", "+extension", "GLX", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  std::string number;
  char c;
  for (;;) {
    ssize_t n = read(ready[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    number += c;
  }
  close(ready[0]);
  if (number.empty()) {
    waitpid(pid, nullptr, 0);
    give_up("Xvfb did not start (is it installed?)");
  }
  server = pid;
  atexit(stop_server);
  display_name = ":" + number;
  const char *wm = getenv("TESTKIT_WINDOW_MANAGER");
  if (wm && *wm && !start_window_manager(display_name)) give_up("twm did not start (is it installed?)");
  setenv("DISPLAY", display_name.c_str(), 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  return display_name;
}

}  // namespace testkit
