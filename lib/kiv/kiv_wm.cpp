// Window-manager closes. The windowing toolkit destroys a window when the window manager
// asks to close it, even when a close callback is set; our windows live for the life of
// the program. So the WM_DELETE_WINDOW message is taken out of the toolkit's display
// connection as Xlib decodes it, and dispatched from a timer callback of the toolkit.
// The toolkit's own close callback is left unset: it also runs when the toolkit tears its
// windows down at exit, which is no close by the window manager.
#include "kiv.h"

#include <cstdlib>
#include <map>
#include <vector>

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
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
    // A window without a handler ends the program, as a closed main window should.
    if (it == handlers.end() || !it->second.fn) exit(0);
    glutSetWindow(it->second.id);
    it->second.fn();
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
// handler ends the program through the same road.
void kiv_wm_watch_current() {
  int id = glutGetWindow();
  if (id <= 0) return;
  install(glXGetCurrentDisplay());
}
