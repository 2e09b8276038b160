// The primary selection as text, with real selection owners: xclip, and owners of our own
// that answer in 32-bit items or not at all.
#include "kiv.h"
#include "testkit_gui.h"
#include "kiv_internal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

class KivPaste : public testkit::Gui {
 protected:
  void SetUp() override {
    if (!kiv_paste_ready()) kiv_paste_init();
    ASSERT_TRUE(kiv_paste_ready());
  }
  void TearDown() override {
    if (owner_ > 0) {
      kill(owner_, SIGKILL);
      waitpid(owner_, nullptr, 0);
    }
    disown();
    Gui::TearDown();
  }
  // Nobody owns the primary selection afterwards (xclip leaves when it loses it).
  static void disown() {
    Display *d = XOpenDisplay(nullptr);
    XSetSelectionOwner(d, XA_PRIMARY, None, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  }
  // A process that owns the selection and, when asked, answers with 32-bit items
  // (answer = true) or never answers.
  void own(bool answer) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    owner_ = fork();
    ASSERT_GE(owner_, 0);
    if (owner_ == 0) {
      Display *d = XOpenDisplay(nullptr);
      if (!d) _exit(1);
      Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
      XSetSelectionOwner(d, XA_PRIMARY, w, CurrentTime);
      XSync(d, False);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != SelectionRequest || !answer) continue;
        XSelectionRequestEvent &r = e.xselectionrequest;
        long items[2] = {0x41424344, 0x45464748};
        XChangeProperty(d, r.requestor, r.property, XA_STRING, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(items), 2);
        XEvent notify = {};
        notify.xselection.type = SelectionNotify;
        notify.xselection.requestor = r.requestor;
        notify.xselection.selection = r.selection;
        notify.xselection.target = r.target;
        notify.xselection.property = r.property;
        notify.xselection.time = r.time;
        XSendEvent(d, r.requestor, False, NoEventMask, &notify);
        XFlush(d);
      }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
  }
  static double timed_paste(char *buffer, size_t size) {
    auto start = std::chrono::steady_clock::now();
    kiv_paste(buffer, size);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  pid_t owner_ = -1;
};

TEST_F(KivPaste, CopiesTheSelectionUpToTheBufferSize) {
  disown();
  ASSERT_EQ(testkit::shell("printf 0123456789 | xclip -selection primary"), 0);
  // xclip serves the selection from a child that takes it over a moment later.
  Display *d = XOpenDisplay(nullptr);
  ASSERT_TRUE(pump_until([&] { return XGetSelectionOwner(d, XA_PRIMARY) != None; }));
  XCloseDisplay(d);
  const struct {
    size_t size;
    const char *text;
  } cases[] = {{5, "0123"}, {11, "0123456789"}, {64, "0123456789"}, {1, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[64];
    memset(buffer, '#', sizeof buffer);
    kiv_paste(buffer, c.size);
    EXPECT_STREQ(buffer, c.text);
  }
  char untouched[4] = {'a', 'b', 'c', 0};
  kiv_paste(untouched, 0);
  EXPECT_STREQ(untouched, "abc");
}

TEST_F(KivPaste, NoOwnerGivesEmptyTextAtOnce) {
  disown();
  char buffer[16] = "old";
  EXPECT_LT(timed_paste(buffer, sizeof buffer), 1.0);
  EXPECT_STREQ(buffer, "");
}

// An owner that never answers costs a bounded wait.
TEST_F(KivPaste, SilentOwnerCostsABoundedWait) {
  own(false);
  char buffer[16] = "old";
  double seconds = timed_paste(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  EXPECT_GT(seconds, 1.5);
  EXPECT_LT(seconds, 4.0);
}

// Only 8-bit text is taken.
TEST_F(KivPaste, AnswersInWideItemsAreRefused) {
  own(true);
  char buffer[16] = "old";
  EXPECT_LT(timed_paste(buffer, sizeof buffer), 1.0);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
