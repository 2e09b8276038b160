/*
 * Drives GUI tests of the kiv_ toolkit on the process's private X server. start() opens the
 * display, changes into a scratch working directory, sets up GLUT and makes a hidden 1x1 window so
 * that the GL driver loads and stays pinned. The Gui fixture places each panel it makes in one of
 * eight screen spots. It feeds made-up mouse and key events straight into the toolkit's GLUT
 * callbacks and reads drawn pixels back into an Image. TearDown clears the callbacks of every
 * adopted panel before closing it. A separate Xlib connection, probe, answers questions about
 * mapping and stacking, while shell() runs xdotool for real pointer input.
 */
#include "testkit_gui.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <thread>

namespace testkit {

namespace {

// The working directory, a scratch directory for the life of the process.
ScratchDir *work = nullptr;
Display *probe = nullptr;  // the tests' own connection, for questions to the server
// Counts the panels made in this process; panel() takes it modulo 8, so the ninth panel reuses the
// first spot.
int next_slot = 0;

// Registered with atexit by start(); deleting the ScratchDir removes the directory, and the null
// makes work_dir() return the empty string afterwards.
void remove_work_dir() {
  delete work;
  work = nullptr;
}

// Mesa unloads its GL driver at exit, before the leak check runs; the check then cannot
// name the driver's allocations, and no suppression can match them. Keeping the driver
// loaded lets scripts/lsan.supp name it.
void pin_gl_driver() {
  // The callback returns 0 each time so the walk visits every loaded object; RTLD_NOLOAD only adds
  // a handle to a driver already loaded, and RTLD_NODELETE keeps it mapped after its own dlclose.
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *) {
        if (info->dlpi_name && strstr(info->dlpi_name, "_dri.so"))
          dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

// Makes the GLUT window current so GLX can name its drawable, then restores the previous window
// when there was one.
Window x_window_of(int window_id) {
  int old = glutGetWindow();
  glutSetWindow(window_id);
  Window w = glXGetCurrentDrawable();
  if (old > 0) glutSetWindow(old);
  return w;
}

}  // namespace

std::ostream &operator<<(std::ostream &out, const RGB &c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

std::ostream &operator<<(std::ostream &out, const Place &p) {
  return out << p.width << "x" << p.height << " at " << p.x << "," << p.y;
}

// Polls the root's children every 50 ms until at least `count` are viewable or `ms` has passed,
// and returns the last poll either way; sizes include both borders, so a 100x80 window with border
// 2 gives 104x84.
std::vector<Place> viewable_windows(Display *display, size_t count, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::vector<Place> places;
  for (;;) {
    places.clear();
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
          places.push_back({a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width});
      }
      if (children) XFree(children);
    }
    if (places.size() >= count || std::chrono::steady_clock::now() > deadline) return places;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A pair overlaps only when each starts before the other ends on both axes, so touching edges (a
// at x 0 with width 10, b at x 10) do not count; gives the first such pair, or "" when none.
std::string overlapping(const std::vector<Place> &places) {
  for (size_t i = 0; i < places.size(); i++)
    for (size_t j = i + 1; j < places.size(); j++) {
      const Place &a = places[i], &b = places[j];
      if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height) {
        std::ostringstream text;
        text << a << " overlaps " << b;
        return text.str();
      }
    }
  return "";
}

// Out-of-range points give (-1,-1,-1), which no stored byte can equal; rows are 3*width bytes, so
// (2,1) in a 4-wide image starts at 3*(4+2)=18.
RGB Image::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
  size_t i = 3 * (static_cast<size_t>(y) * width + x);
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Counts in the inclusive box x0..x1 by y0..y1 clipped to the image, so a box partly outside
// counts only its inside and an inverted box counts 0.
int Image::count(RGB colour, int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x) n += at(x, y) == colour;
  return n;
}

bool under_window_manager() {
  const char *manager = getenv("TESTKIT_WINDOW_MANAGER");
  return manager && *manager;
}

void expect_pass_under_window_manager(const std::string &filter, int cases) {
  char self[4096];
  // readlink adds no terminator, hence the room left for one and the assignment below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0) << "cannot find this program: " << std::strerror(errno);
  self[n] = '\0';
  // The rerun inherits this environment, so its display() starts twm; unsetting afterwards keeps
  // later runs from this process without it.
  setenv("TESTKIT_WINDOW_MANAGER", "twm", 1);
  const Result r = run({self, "--gtest_filter=" + filter});
  unsetenv("TESTKIT_WINDOW_MANAGER");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Matches gtest's summary line, singular for one case, so a filter matching other tests than
  // expected fails.
  const std::string passed = "[  PASSED  ] " + std::to_string(cases) + (cases == 1 ? " test." : " tests.");
  EXPECT_NE(r.out.find(passed), std::string::npos) << r.out;
}

// Climbs parents to the child of the root, which under a window manager is the window's frame and
// otherwise the window itself.
Place frame_of(Display *display, Window window) {
  Window w = window, root = None, parent = None, *children = nullptr;
  unsigned n = 0;
  while (XQueryTree(display, w, &root, &parent, &children, &n)) {
    if (children) XFree(children);
    if (parent == root || parent == None) break;
    w = parent;
  }
  XWindowAttributes a = {};
  XGetWindowAttributes(display, w, &a);
  return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

bool move_as_user(Display *display, Window window, int dx, int dy) {
  XWindowAttributes a = {};
  int x = 0, y = 0;
  Window child;
  XGetWindowAttributes(display, window, &a);
  // Root coordinates of the window's corner; a.x and a.y are relative to its parent, which under a
  // manager is the frame.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
  if (!under_window_manager())
    return shell("xdotool windowmove " + std::to_string(window) + " " + at(x + dx, y + dy)) == 0;
  // The middle of the title bar, between the frame's top edge and the window's; the manager
  // follows the pointer as a hand moves it, one step after another.
  const int px = x + a.width / 2, py = (frame_of(display, window).y + y) / 2;
  return shell("xdotool mousemove " + at(px, py) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove " +
               at(px + dx / 2, py + dy / 2) + " sleep 0.2 mousemove " + at(px + dx, py + dy) +
               " sleep 0.2 mouseup 1") == 0;
}

void start() {
  if (work) return;
  // Starts the private server if needed and sets DISPLAY, which XOpenDisplay(nullptr) and GLUT
  // read next.
  display();
  probe = XOpenDisplay(nullptr);
  if (!probe) {
    fprintf(stderr,
            "GUI tests: cannot open display %s; run scripts/check, or leave them out with "
            "ctest -LE gui\n",
            display().c_str());
    abort();
  }
  // Mesa's rendering threads now and then crash the leak check at exit while it scans them;
  // the small windows of tests draw as fast on one thread.
  setenv("LP_NUM_THREADS", "0", 0);
  // Death tests start a fresh copy of the program rather than a fork sharing the X
  // connections.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  work = new ScratchDir;
  if (work->dir().empty() || chdir(work->dir().c_str()) != 0) {
    perror("GUI tests: temporary directory");
    abort();
  }
  // Registered after display() registers stop_server, so it runs first, while the server still
  // lives.
  atexit(remove_work_dir);
  kiv_glut_init();
  // A window of the fixture's own loads the GL driver, which then stays loaded.
  glutInitWindowSize(1, 1);
  glutInitWindowPosition(0, 0);
  glutCreateWindow("kiv tests");
  glutDisplayFunc([] {});
  glutHideWindow();
  pin_gl_driver();
}

const std::string &work_dir() {
  static const std::string none;
  return work ? work->dir() : none;
}

// Flushes stdio so the child cannot write buffered output twice, and restores default signals so
// the command is not hit by ones this process ignores or blocks; -1 on fork or wait failure or
// death by signal.
int shell(const std::string &command) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!default_signals()) _exit(126);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Callbacks are cleared first so that closing, and the events pumped afterwards, call no test
// code; the 20 ms pump lets the closes be handled before the next test.
void Gui::TearDown() {
  for (kiv_panel *p : made_) {
    p->close_func = p->display_func = nullptr;
    p->mouse_func = nullptr;
    p->motion_func = nullptr;
    p->keyboard_func = p->special_func = nullptr;
    for (int i = 0; i < p->count; ++i) p->widgets[i]->callback = nullptr;
    if (p->win > 0) kiv_close(p);
  }
  made_.clear();
  kiv_set_modal(nullptr);
  kiv_set_global_keyboard_func(nullptr);
  pump(20);
}

// Spot 5 gives x = 4+480 = 484 and top = 604; on a 1200-high screen y1 = 596, and a height of 200
// gives y0 = 397, as the toolkit counts y from the bottom.
kiv_panel *Gui::panel(const std::string &widgets, int width, int height, const char *name) {
  // Eight spots of 480 x 600 pixels on the 1920 x 1200 screen of the process's own Xvfb.
  int slot = next_slot++ % 8;
  int x = 4 + (slot % 4) * 480, top = 4 + (slot / 4) * 600;
  int screen_height = glutGet(GLUT_SCREEN_HEIGHT);
  int y1 = screen_height - top, y0 = y1 - height + 1;
  std::string description = std::to_string(x) + " " + std::to_string(y0) + " " +
                            std::to_string(x + width - 1) + " " + std::to_string(y1) + "\n" +
                            widgets;
  // No empty last line, which the toolkit would report as an unrecognized widget.
  if (widgets.empty()) description += "#";
  else if (description.back() == '\n') description.pop_back();
  return adopt(kiv_create(description.c_str(), name));
}

kiv_panel *Gui::adopt(kiv_panel *p) {
  if (p) made_.push_back(p);
  return p;
}

// Opening the help adopts its panel so TearDown closes it; a list 300 pixels wide leaves room for
// 273.
std::vector<std::string> Gui::help_lines_too_wide(kiv_panel *p) {
  std::vector<std::string> wide;
  kiv_help(p, nullptr);
  if (!p->help_panel) return wide;
  adopt(p->help_panel);
  kiv_widget *list = kiv_find(p->help_panel, "help_list");
  if (!list) return {"no help_list"};
  // A list's text area reaches from its left edge to the scroll bar's column, 22 pixels in
  // from the right edge; lines are drawn 5 pixels into it.
  const int room = list->x1 - list->x0 - 22 - 5;
  std::istringstream lines(kiv_widget_get_string(list));
  for (std::string line; std::getline(lines, line);) {
    int width = kiv_string_width(&kiv_font_medium, line.c_str());
    if (width > room) wide.push_back(line + " (" + std::to_string(width) + " > " + std::to_string(room) + " px)");
  }
  return wide;
}

// Events are handled before each check, so done() sees at least one round even when ms is 0;
// pump() always runs the full time.
bool Gui::pump_until(const std::function<bool()> &done, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    glutMainLoopEvent();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Gui::pump(int ms) {
  pump_until([] { return false; }, ms);
}

// True only when probe sees the window mapped, any window manager has caught up and the toolkit
// has not hidden the panel.
bool Gui::shown(kiv_panel *p) {
  if (p->win <= 0) return false;
  Window w = x_window_of(p->win);
  bool viewable = pump_until([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(probe, w, &a) && a.map_state == IsViewable;
  });
  // Let the visibility and expose events that follow the mapping arrive.
  pump(30);
  return viewable && manager_caught_up() && !p->hidden;
}

// Draws into the back buffer and reads it back without swapping; an alignment of 1 keeps rows at
// exactly 3*width bytes as Image::at expects, where a width of 5 would otherwise pad 15 bytes to
// 16.
Image Gui::snapshot(kiv_panel *p) {
  Image image;
  image.width = p->width;
  image.height = p->height;
  image.rgb.resize(3 * static_cast<size_t>(p->width) * p->height);
  glutSetWindow(std::abs(p->win));
  kiv_draw(p);
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, p->width, p->height, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
  return image;
}

void Gui::enter(kiv_panel *p) {
  glutSetWindow(p->win);
  kiv_entry_cb(GLUT_ENTERED);
}

void Gui::leave(kiv_panel *p) {
  glutSetWindow(p->win);
  kiv_entry_cb(GLUT_LEFT);
}

// Tests count y from the bottom like Image, GLUT callbacks from the top: y 0 becomes height-1.
void Gui::hover(kiv_panel *p, int x, int y) {
  glutSetWindow(p->win);
  kiv_passive_cb(x, p->height - 1 - y);
}

void Gui::drag(kiv_panel *p, int x, int y) {
  glutSetWindow(p->win);
  kiv_motion_cb(x, p->height - 1 - y);
}

void Gui::press(kiv_panel *p, int x, int y, int button) {
  glutSetWindow(std::abs(p->win));
  kiv_mouse_cb(button, GLUT_DOWN, x, p->height - 1 - y);
}

void Gui::release(kiv_panel *p, int x, int y, int button) {
  glutSetWindow(std::abs(p->win));
  kiv_mouse_cb(button, GLUT_UP, x, p->height - 1 - y);
}

void Gui::click(kiv_panel *p, int x, int y, int button) {
  press(p, x, y, button);
  release(p, x, y, button);
}

void Gui::click_widget(kiv_panel *p, const char *name, int button) {
  kiv_widget *w = kiv_find(p, name);
  ASSERT_NE(w, nullptr) << name;
  click(p, (w->x0 + w->x1) / 2, (w->y0 + w->y1) / 2, button);
}

// Sends the bytes 0x01 and 0x0b ahead of the text and a carriage return after it, each as one key
// press.
void Gui::type_into(kiv_panel *p, const char *name, const std::string &text) {
  click_widget(p, name);
  for (unsigned char k : "\x01\x0b" + text + "\r") key(p, k);
}

void Gui::key(kiv_panel *p, unsigned char k) {
  glutSetWindow(p->win);
  kiv_keyboard_cb(k, 1, 1);
}

void Gui::special(kiv_panel *p, int k) {
  glutSetWindow(p->win);
  kiv_special_cb(k, 1, 1);
}

// Root coordinates of a point given from the panel's bottom-left.
void Gui::screen_point(kiv_panel *p, int x, int y, int *sx, int *sy) {
  glutSetWindow(p->win);
  *sx = glutGet(GLUT_WINDOW_X) + x;
  *sy = glutGet(GLUT_WINDOW_Y) + (p->height - 1 - y);
}

// The pointer arrives and events are handled before the click, and modifiers are held only around
// the click itself.
void Gui::real_click(kiv_panel *p, int x, int y, const std::string &modifiers) {
  int sx, sy;
  screen_point(p, x, y, &sx, &sy);
  ASSERT_EQ(shell("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy)), 0);
  pump(100);
  std::string down = modifiers.empty() ? "" : "keydown " + modifiers + " ";
  std::string up = modifiers.empty() ? "" : " keyup " + modifiers;
  ASSERT_EQ(shell("xdotool " + down + "click 1" + up), 0);
  pump(150);
}

Window Gui::x_window(int window_id) { return x_window_of(window_id); }

bool Gui::on_top(kiv_panel *p) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(probe, DefaultRootWindow(probe), &root, &parent, &children, &n)) return false;
  // Compared with the panel's own window, so a window a manager has put into a frame is never the
  // top child.
  Window mine = x_window_of(std::abs(p->win));
  // Children come bottom first; only mapped windows count.
  bool top = false;
  for (unsigned int i = n; i-- > 0;) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(probe, children[i], &a) || a.map_state != IsViewable) continue;
    top = children[i] == mine;
    break;
  }
  if (children) XFree(children);
  return top;
}

void Gui::send_wm_delete(int window_id) { testkit::send_wm_delete(x_window_of(window_id)); }

// Uses a connection of its own, and closing it flushes the event; it is the close request a window
// manager sends, with no event mask so that it goes to the window's own client.
void send_wm_delete(Window w) {
  Display *d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &event);
  XCloseDisplay(d);
}

}  // namespace testkit
