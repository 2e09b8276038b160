// Window-manager closes. The windowing toolkit destroys a window when the window manager
// asks to close it, even when a close callback is set; our windows live for the life of
// the program. So the WM_DELETE_WINDOW message is taken out of the toolkit's display
// connection as Xlib decodes it, and dispatched from a timer callback of the toolkit.
// The toolkit's own close callback is left unset: it also runs when the toolkit tears its
// windows down at exit, which is no close by the window manager.
#include "kiv.h"
#include "kiv_internal.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <vector>

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// For the hook into event decoding; it also brings min and max macros, unwanted here.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

struct close_entry {
  int id;
  void (*fn)();
};

Display *display = nullptr;
Atom wm_protocols = None;
Atom wm_delete = None;
Bool (*decode_next)(Display *, XEvent *, xEvent *) = nullptr;
std::map<Window, close_entry> handlers;
std::vector<Window> pending;
bool timer_armed = false;

void dispatch(int) {
  timer_armed = false;
  std::vector<Window> closes;
  closes.swap(pending);
  for (Window w : closes) {
    auto it = handlers.find(w);
    if (it != handlers.end() && it->second.fn) {
      glutSetWindow(it->second.id);
      it->second.fn();
      continue;
    }
    // A window without a handler is a secondary one: it closes alone. Only when the program
    // would then have nothing left on the screen does the close end it, as there would be no
    // other way out.
    const int id = it != handlers.end() ? it->second.id : 0;
    if (!kiv_other_window_shown(id)) exit(0);
    if (id > 0) kiv_hide_window(id);
    else XUnmapWindow(display, w);
  }
}

// Runs inside Xlib while it decodes events for the toolkit. Only records the close: the
// handler runs later from the main loop, where the program may draw and make requests.
Bool decode(Display *d, XEvent *event, xEvent *wire) {
  Bool keep = decode_next(d, event, wire);
  if (keep && event->type == ClientMessage && event->xclient.format == 32 &&
      event->xclient.message_type == wm_protocols &&
      static_cast<Atom>(event->xclient.data.l[0]) == wm_delete) {
    pending.push_back(event->xclient.window);
    if (!timer_armed) {
      timer_armed = true;
      glutTimerFunc(0, dispatch, 0);
    }
    return False;
  }
  return keep;
}

// Hooks the toolkit's display connection once, from the first window that registers.
void install(Display *d) {
  if (display || !d) return;
  display = d;
  wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  decode_next = XESetWireToEvent(d, ClientMessage, decode);
}

}  // namespace

void kiv_window_close_func(void (*fn)()) {
  int id = glutGetWindow();
  if (id <= 0) return;
  // The toolkit makes its window's GL context current on glutSetWindow, and the drawable
  // of that context is the X window itself.
  install(glXGetCurrentDisplay());
  Window w = glXGetCurrentDrawable();
  if (w != None) handlers[w] = close_entry{id, fn};
}

// Every window bound in the window table takes part, so that a window without a close
// handler is closed through the same road.
void kiv_wm_watch_current() {
  int id = glutGetWindow();
  if (id <= 0) return;
  install(glXGetCurrentDisplay());
  Window w = glXGetCurrentDrawable();
  // A handler registered before keeps its place.
  if (w != None) handlers.emplace(w, close_entry{id, nullptr});
}

namespace {

// The current window's X window and the toolkit's connection.
bool current_x_window(Display **d, Window *w) {
  *d = glXGetCurrentDisplay();
  *w = glXGetCurrentDrawable();
  return *d && *w != None;
}

bool frame_of(Display *d, Window w, kiv_frame *frame) {
  // The frame is the window's ancestor that is a child of the root: the window itself when
  // no window manager took it into a frame.
  Window root = None, parent = None, *children = nullptr, top = w;
  unsigned n = 0;
  for (;;) {
    if (!XQueryTree(d, top, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    if (parent == root || parent == None) break;
    top = parent;
  }
  if (top == w) {
    *frame = kiv_frame();
    return true;
  }
  XWindowAttributes inner, outer;
  int x = 0, y = 0;
  Window child;
  if (!XGetWindowAttributes(d, w, &inner) || !XGetWindowAttributes(d, top, &outer) ||
      !XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child))
    return false;
  // The frame's place is the outer corner of its border; the window's is inside its own.
  const int right = outer.x + outer.width + 2 * outer.border_width, bottom = outer.y + outer.height + 2 * outer.border_width;
  frame->left = std::max(0, x - outer.x);
  frame->top = std::max(0, y - outer.y);
  frame->right = std::max(0, right - (x + inner.width + inner.border_width));
  frame->bottom = std::max(0, bottom - (y + inner.height + inner.border_width));
  return true;
}

bool placed_at(Display *d, Window w, int x, int y) {
  int at_x = 0, at_y = 0;
  Window child;
  return XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &at_x, &at_y, &child) && at_x == x && at_y == y;
}

}  // namespace

bool kiv_wm_adopt(kiv_frame *frame) {
  Display *d;
  Window w;
  if (!current_x_window(&d, &w)) return false;
  // A window manager that honours the static gravity keeps the window where the program puts
  // it and draws its frame around it: moved back to a place it reported, the window stays
  // there instead of going one frame lower each time.
  XSizeHints *hints = XAllocSizeHints();
  if (!hints) return false;
  long supplied = 0;
  if (!XGetWMNormalHints(d, w, hints, &supplied)) hints->flags = 0;
  hints->flags |= PWinGravity;
  hints->win_gravity = StaticGravity;
  XSetWMNormalHints(d, w, hints);
  XFree(hints);
  return frame_of(d, w, frame);
}

bool kiv_wm_frame(kiv_frame *frame) {
  Display *d;
  Window w;
  return current_x_window(&d, &w) && frame_of(d, w, frame);
}

bool kiv_wm_move_now(int x, int y) {
  Display *d;
  Window w;
  kiv_frame frame;
  if (!current_x_window(&d, &w)) return false;
  if (placed_at(d, w, x, y)) return true;
  // Without a window manager the server put the window where it was asked to go; a place
  // beyond the 16-bit coordinates of the display's requests is not reached by moving either.
  if (!frame_of(d, w, &frame) || (frame.left == 0 && frame.top == 0 && frame.right == 0 && frame.bottom == 0) ||
      x < -32768 || x > 32767 || y < -32768 || y > 32767)
    return false;
  struct Answer {
    Window window;
    unsigned long serial;
    bool seen;
  } answer = {w, NextRequest(d), false};
  XMoveWindow(d, w, x, y);
  // The window manager moves the window when it gets to the request and answers with a
  // configure event, also when it leaves the window where it was. The events stay queued for
  // the toolkit: they are looked at, not taken. A manager that never answers is given two
  // seconds.
  auto look = [](Display *, XEvent *e, XPointer arg) -> Bool {
    Answer *a = reinterpret_cast<Answer *>(arg);
    if (e->type == ConfigureNotify && e->xconfigure.window == a->window && e->xany.serial >= a->serial) a->seen = true;
    return False;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (placed_at(d, w, x, y)) return true;
    XEvent unused;
    XCheckIfEvent(d, &unused, look, reinterpret_cast<XPointer>(&answer));
    if (answer.seen) return placed_at(d, w, x, y);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd = {ConnectionNumber(d), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    XEventsQueued(d, QueuedAfterReading);
  }
}
