// The editor's start as a user sees it: from the command to its main panel drawn and its curve
// window shown, on a file of 20 paths, for the installed program (Electric
// Fence) beside its plain twin. The two alternate within one run, on an X server of the
// bench's own, and each is taken at its median and its fastest.
//
//   tessik_start_bench [ROUNDS [OURS PEER]]   the table (default: build/bin/tessik against
//                                             build/bin/tessik_plain)
//   tessik_start_bench --once PROGRAM          one start on $DISPLAY: ends when the panel is drawn
//                                             and the curve window shown, so a whole-process timer can time it
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mp.h"

namespace {

using clock_type = std::chrono::steady_clock;

// 20 paths of t, x and y, 50 keys each.
void write_sample(const std::string &name) {
  MP_head *head = MP_create();
  const char *tracks[] = {"t", "x", "y"};
  for (int p = 0; p < 20; ++p) {
    MP_path *path = MP_path_create(("path" + std::to_string(p)).c_str(), 0, nullptr, 3, tracks);
    MP_append_points(path, 50);
    for (int i = 0; i < 50; ++i) {
      float *v = path->points[i].values;
      v[0] = float(i);
      v[1] = float(p * 10 + i % 7);
      v[2] = float(100 - i % 11);
    }
    MP_path_add(head, path);
  }
  if (MP_write(head, name.c_str()) != 0) std::exit(1);
  MP_destroy(head);
}

// Whether the top-level window of that title is mapped and, when `pixels`, shows anything but
// black: a window of the GL driver is black until its first buffer swap. (The curve window
// stays black until a track is chosen.)
bool shown(Display *d, const char *title, bool pixels) {
  Window root = DefaultRootWindow(d), parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return false;
  bool seen = false;
  for (unsigned i = 0; i < n && !seen; ++i) {
    char *name = nullptr;
    if (!XFetchName(d, kids[i], &name) || !name) continue;
    bool match = std::strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes a;
    if (!match || !XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    if (!pixels) {
      seen = true;
      break;
    }
    XImage *image = XGetImage(d, kids[i], 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) continue;
    for (int y = 0; y < a.height && !seen; y += 2)
      for (int x = 0; x < a.width && !seen; x += 2) seen = XGetPixel(image, x, y) != 0;
    XDestroyImage(image);
  }
  if (kids) XFree(kids);
  return seen;
}

// Starts PROGRAM FILE in DIR and returns the seconds until its windows are up; the program
// is then ended. Negative when it ends first or takes over ten minutes.
double start_once(Display *d, const std::string &program, const std::string &dir, const std::string &file) {
  std::remove((dir + "/.kiv_position").c_str());
  const auto t0 = clock_type::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  const std::string curve = file + ": hit ? for help";
  double seconds = -1;
  while (clock_type::now() - t0 < std::chrono::minutes(10)) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    if (shown(d, "Kiv", true) && shown(d, curve.c_str(), false)) {
      seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return seconds;
}

// An X server of the bench's own, so that no other client's windows are counted.
pid_t start_server(std::string *display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten",
           "tcp", "+extension", "GLX", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[32] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (n <= 0) return -1;
  *display = ":" + std::to_string(std::atoi(buf));
  return pid;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
  char tmpl[] = "/tmp/tessik_start_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl, file = "sample20.mp";
  write_sample(dir + "/" + file);
  int status = 0;
  if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
      std::fprintf(stderr, "tessik_start_bench: cannot open the display\n");
      return 1;
    }
    status = start_once(d, argv[2], dir, file) < 0;
    XCloseDisplay(d);
  } else {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string bin = VFX_BIN_DIR "/";
    const std::string ours = argc > 3 ? argv[2] : bin + "tessik", peer = argc > 3 ? argv[3] : bin + "tessik_plain";
    std::string display;
    pid_t server = start_server(&display);
    if (server < 0) {
      std::fprintf(stderr, "tessik_start_bench: Xvfb did not start\n");
      return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    Display *d = XOpenDisplay(display.c_str());
    if (!d) {
      std::fprintf(stderr, "tessik_start_bench: cannot open the display %s\n", display.c_str());
      kill(server, SIGTERM);
      return 1;
    }
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
      a.push_back(start_once(d, ours, dir, file));
      b.push_back(start_once(d, peer, dir, file));
      std::fprintf(stderr, "round %d: %.2f s, %.2f s\n", i + 1, a.back(), b.back());
    }
    if (*std::min_element(a.begin(), a.end()) < 0 || *std::min_element(b.begin(), b.end()) < 0) {
      std::fprintf(stderr, "tessik_start_bench: a start failed\n");
      status = 1;
    } else {
      auto name = [](const std::string &path) { return path.substr(path.rfind('/') + 1); };
      std::printf("%-36s %9s %9s %7s\n", "start to panel drawn, 20 paths", "median", "fastest", "ratio");
      std::printf("%-36s %8.2fs %8.2fs %6.2fx\n", name(ours).c_str(), median(a),
                  *std::min_element(a.begin(), a.end()), median(a) / median(b));
      std::printf("%-36s %8.2fs %8.2fs\n", name(peer).c_str(), median(b), *std::min_element(b.begin(), b.end()));
    }
    XCloseDisplay(d);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  std::system(("rm -rf " + dir).c_str());
  return status;
}
