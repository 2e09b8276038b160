// The X primary selection as text, over a display connection of the toolkit's own.
#include "kiv.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

Display *paste_display = nullptr;
Atom selection_atom = None;
Window paste_window = None;

// How long a paste waits for the selection owner's answer.
constexpr std::chrono::milliseconds answer_wait(2000);

// Waits for the SelectionNotify of our window; false when none came in time.
bool wait_notify(XEvent *event) {
  auto deadline = std::chrono::steady_clock::now() + answer_wait;
  for (;;) {
    if (XCheckTypedWindowEvent(paste_display, paste_window, SelectionNotify, event)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd = {ConnectionNumber(paste_display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

void kiv_paste_init() {
  paste_display = XOpenDisplay(nullptr);
  if (!paste_display) {
    fprintf(stderr, "kiv_paste_init: cannot connect to X server %s\n", XDisplayName(nullptr));
    return;
  }
  selection_atom = XInternAtom(paste_display, "Selection", False);
  int screen = DefaultScreen(paste_display);
  paste_window = XCreateSimpleWindow(paste_display, RootWindow(paste_display, screen), 20, 20,
                                     40, 40, 0, 0, 0);
}

bool kiv_paste_ready() { return paste_display != nullptr; }

void kiv_paste(char *destination, size_t size) {
  if (!destination || size == 0) return;
  destination[0] = '\0';
  if (!paste_display) return;
  // Answers to an earlier request that timed out are not this request's.
  XEvent event;
  while (XCheckTypedWindowEvent(paste_display, paste_window, SelectionNotify, &event)) {
  }
  XConvertSelection(paste_display, XA_PRIMARY, XA_STRING, selection_atom, paste_window,
                    CurrentTime);
  XFlush(paste_display);
  if (!wait_notify(&event) || event.xselection.property == None) return;
  XTextProperty text;
  if (!XGetTextProperty(paste_display, paste_window, &text, selection_atom)) return;
  if (text.value && text.format == 8) {
    size_t n = text.nitems < size - 1 ? text.nitems : size - 1;
    memcpy(destination, text.value, n);
    destination[n] = '\0';
  }
  if (text.value) XFree(text.value);
  XDeleteProperty(paste_display, paste_window, selection_atom);
}
