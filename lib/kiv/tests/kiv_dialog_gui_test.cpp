// The toolkit's own panels: the help window with its search, the message dialog, and the
// modal file browser on temporary directory trees.
#include "kiv.h"
#include "testkit_gui.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

const char help_text[] =
    "intro\nGo\nabout go\nthe first\nl\nlabel text\nmore\nthe second\n";

class KivHelp : public testkit::Gui {
 protected:
  kiv_panel *owner(const char *help = help_text) {
    std::string widgets = "Button;b;Go;10;10;80\nLabel;l;Named;100;15\nLabel;;plain;10;60\n";
    if (help) widgets += std::string("Help\n") + help;
    return panel(widgets, 200, 100, "owner");
  }
  // The help window of a panel, kept under the fixture's cleanup.
  kiv_panel *help_of(kiv_panel *p) {
    if (p->help_panel && std::find(adopted_.begin(), adopted_.end(), p->help_panel) == adopted_.end()) {
      adopted_.push_back(p->help_panel);
      adopt(p->help_panel);
    }
    return p->help_panel;
  }
  std::vector<kiv_panel *> adopted_;
};

// A right click opens the panel's help at the line of the widget under the pointer: a
// button's label, another widget's name, the first line elsewhere.
TEST_F(KivHelp, RightClickOpensHelpAtTheWidget) {
  kiv_panel *p = owner();
  click(p, 40, 20, GLUT_RIGHT_BUTTON);
  kiv_panel *help = help_of(p);
  ASSERT_NE(help, nullptr);
  EXPECT_STREQ(help->name, "KIV help");
  EXPECT_EQ(help->width, 500);
  EXPECT_EQ(help->height, 400);
  std::string shown_help = kiv_get_string(help, "help_list");
  EXPECT_EQ(shown_help + "\n", help_text);  // the panel's help; the fixture drops the final break
  EXPECT_EQ(kiv_get_int(help, "help_list"), 1);
  const struct {
    int x, y, line;
  } cases[] = {{110, 20, 4}, {20, 65, 0}, {150, 80, 0}, {40, 20, 1}};
  for (const auto &c : cases) {
    click(p, c.x, c.y, GLUT_RIGHT_BUTTON);
    EXPECT_EQ(kiv_get_int(help, "help_list"), c.line) << c.x << "," << c.y;
  }
  // Close hides it; the next request shows the same window again.
  click_widget(help, "close");
  EXPECT_LT(help->win, 0);
  click(p, 110, 20, GLUT_RIGHT_BUTTON);
  EXPECT_EQ(p->help_panel, help);
  EXPECT_GT(help->win, 0);
  EXPECT_EQ(kiv_get_int(help, "help_list"), 4);
  // A later help text does not reach a help window that exists already.
  kiv_set_help(p, "new\n");
  click(p, 40, 20, GLUT_RIGHT_BUTTON);
  EXPECT_EQ(kiv_get_string(help, "help_list"), shown_help);

  kiv_panel *plain = owner(nullptr);
  click(plain, 40, 20, GLUT_RIGHT_BUTTON);
  EXPECT_EQ(plain->help_panel, nullptr);
}

// The toolkit's own panels are made from descriptions it reads without a report: the first
// help window, dialog and file browser print nothing, while a caller's empty line is still
// reported.
TEST_F(KivHelp, TheToolkitsOwnPanelsAreMadeWithoutReports) {
  kiv_panel *p = owner();
  testkit::Output made = testkit::output_of([&] {
    click(p, 40, 20, GLUT_RIGHT_BUTTON);
    kiv_error(p, "message");
    kiv_browser([](const char *) {});
  });
  ASSERT_NE(help_of(p), nullptr);
  ASSERT_NE(p->dialog, nullptr);
  adopt(p->dialog);
  kiv_panel *browser = kiv_get_modal();
  ASSERT_NE(browser, nullptr);
  kiv_browser_cancel_cb(nullptr, nullptr);
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(help_of(p)->count, 5);
  EXPECT_EQ(p->dialog->count, 4);
  EXPECT_EQ(browser->count, 14);

  testkit::Output caller = testkit::output_of([&] { panel("Label;;a;10;10\n\nLabel;;b;10;40\n", 100, 60); });
  EXPECT_EQ(caller.err, "ERROR: unrecognized widget \n");
}

// The help window has help of its own: a right click on its Close button selects "Close".
TEST_F(KivHelp, HelpOfTheHelpWindow) {
  kiv_panel *p = owner();
  click(p, 40, 20, GLUT_RIGHT_BUTTON);
  kiv_panel *help = help_of(p);
  click_widget(help, "close", GLUT_RIGHT_BUTTON);
  kiv_panel *inner = help_of(help);
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner, help);
  char item[511];
  kiv_get_item(inner, "help_list", item);
  EXPECT_STREQ(item, "Close");
  EXPECT_EQ(kiv_get_int(inner, "help_list"), 5);
}

// Search finds the next line holding the text after the selected one and wraps to the
// first; Enter in the search field searches too.
TEST_F(KivHelp, SearchWraps) {
  kiv_panel *p = owner();
  click(p, 40, 20, GLUT_RIGHT_BUTTON);
  kiv_panel *help = help_of(p);
  kiv_set_int(help, "help_list", 3);
  kiv_set_string(help, "string", "the");
  const int expected[] = {7, 3, 7};
  for (int line : expected) {
    click_widget(help, "search");
    EXPECT_EQ(kiv_get_int(help, "help_list"), line);
  }
  kiv_set_string(help, "string", "absent");
  click_widget(help, "search");
  EXPECT_EQ(kiv_get_int(help, "help_list"), 7);
  kiv_set_string(help, "string", "");
  click_widget(help, "search");
  EXPECT_EQ(kiv_get_int(help, "help_list"), 7);

  kiv_widget *field = kiv_find(help, "string");
  click(help, field->x1 - 3, field->y0 + 10);
  for (char c : std::string("label")) key(help, c);
  key(help, '\r');
  EXPECT_EQ(kiv_get_int(help, "help_list"), 5);
}

// One dialog per panel, shared by errors and warnings, showing the latest message.
TEST_F(KivHelp, ErrorAndWarningDialogs) {
  kiv_panel *p = owner();
  kiv_error(p, "first message");
  kiv_panel *dialog = adopt(p->dialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(dialog->name, "KIV error");
  EXPECT_EQ(dialog->width, 501);
  EXPECT_EQ(dialog->height, 51);
  EXPECT_STREQ(kiv_get_string(dialog, "Error"), "Error:");
  EXPECT_STREQ(kiv_get_string(dialog, "Error message"), "first message");
  click_widget(dialog, "Ok");
  EXPECT_LT(dialog->win, 0);
  kiv_error(p, "second message");
  EXPECT_EQ(p->dialog, dialog);
  EXPECT_GT(dialog->win, 0);
  EXPECT_STREQ(kiv_get_string(dialog, "Error message"), "second message");
  kiv_warning(p, "careful");
  EXPECT_EQ(p->dialog, dialog);
  EXPECT_STREQ(dialog->name, "KIV error");
  EXPECT_STREQ(kiv_get_string(dialog, "Error"), "Warning:");
  EXPECT_STREQ(kiv_get_string(dialog, "Error message"), "careful");
  ASSERT_TRUE(shown(dialog));
  testkit::Image img = snapshot(dialog);
  EXPECT_GT(img.count({255, 0, 0}, 12, 10, 42, 40), 50);  // the error icon
  EXPECT_GT(img.count(testkit::grey(0), 112, 14, 200, 30), 20);

  kiv_panel *other = owner();
  kiv_warning(other, "only a warning");
  adopt(other->dialog);
  EXPECT_STREQ(other->dialog->name, "KIV warning");
  EXPECT_NE(other->dialog, dialog);
}

// A message wider than the dialog is broken into lines that stay left of the Ok button; one
// too long for the dialog's height ends in "...". The label keeps the whole message.
TEST_F(KivHelp, LongMessagesStayWithinTheDialog) {
  kiv_panel *p = owner();
  kiv_error(p, "short");
  kiv_panel *dialog = adopt(p->dialog);
  ASSERT_TRUE(shown(dialog));
  kiv_widget *ok = kiv_find(dialog, "Ok");
  testkit::Image plain = snapshot(dialog);
  const std::string two = "output file /work/shots/shake/steadied/shake.0001.tif is the input file";
  std::string many;
  for (int i = 0; i < 40; ++i) many += "word" + std::to_string(i) + " ";
  for (const std::string &message : {two, many}) {
    SCOPED_TRACE(message);
    kiv_error(p, message.c_str());
    EXPECT_EQ(kiv_get_string(dialog, "Error message"), message);
    testkit::Image img = snapshot(dialog);
    // The Ok button and what lies right of it are as they were with a short message.
    int differ = 0;
    for (int y = 0; y < dialog->height; ++y)
      for (int x = ok->x0 - 5; x < dialog->width; ++x) differ += img.at(x, y) != plain.at(x, y);
    EXPECT_EQ(differ, 0);
    // Text above and below the band of a single line: more than one line, none under the frame.
    EXPECT_GT(img.count(testkit::grey(0), 112, 31, ok->x0 - 6, 47), 10);
    EXPECT_GT(img.count(testkit::grey(0), 112, 3, ok->x0 - 6, 14), 10);
  }
}

// ---- the file browser ----

std::vector<std::string> results;
void chosen(const char *path) { results.push_back(path); }

class KivBrowser : public testkit::Gui {
 protected:
  void SetUp() override {
    results.clear();
    // A tree of its own per test: start/{sub/inner.txt, foo, bar}, up.txt beside start.
    root_ = testkit::work_dir() + "/tree" + std::to_string(counter_++);
    start_ = root_ + "/start";
    fs::create_directories(start_ + "/sub");
    for (const std::string &f : {start_ + "/foo", start_ + "/bar", start_ + "/sub/inner.txt",
                                 root_ + "/up.txt"})
      std::ofstream(f) << "x";
  }
  void TearDown() override {
    kiv_browser_cancel_cb(nullptr, nullptr);
    if (chdir(testkit::work_dir().c_str()) != 0) ADD_FAILURE() << "chdir";
    Gui::TearDown();
  }
  // Opens a request started in the tree's start directory; the browser is then modal.
  kiv_panel *request() {
    EXPECT_EQ(chdir(start_.c_str()), 0);
    kiv_browser(chosen);
    kiv_panel *b = kiv_get_modal();
    EXPECT_NE(b, nullptr);
    return b;
  }
  // The lines of a browser list; the position file the toolkit keeps in the working
  // directory may show among them and is left out.
  static Lines names(kiv_panel *b, const char *list) {
    Lines lines = kiv_list_lines(kiv_find(b, list));
    lines.erase(std::remove(lines.begin(), lines.end(), ".kiv_position"), lines.end());
    return lines;
  }
  void pick(kiv_panel *b, const char *list, const std::string &name) {
    Lines lines = kiv_list_lines(kiv_find(b, list));
    int k = static_cast<int>(std::find(lines.begin(), lines.end(), name) - lines.begin());
    ASSERT_LT(k, static_cast<int>(lines.size())) << name;
    kiv_widget *w = kiv_find(b, list);
    click(b, 150, w->y1 - 10 - 17 * k);
  }
  void type(kiv_panel *b, const std::string &text) {
    kiv_widget *field = kiv_find(b, "file");
    click(b, field->x1 - 3, field->y0 + 10);
    for (char c : text) key(b, c);
  }
  std::string root_, start_;
  static int counter_;
};

int KivBrowser::counter_ = 0;

// A request lists the starting directory, is modal, and a second request only rings the
// bell; choosing a file hands its name to the callback once and closes the browser.
TEST_F(KivBrowser, RequestChooseAndBell) {
  kiv_panel *b = request();
  EXPECT_STREQ(b->name, "KIV browser");
  EXPECT_EQ(b->width, 380);
  EXPECT_STREQ(kiv_get_string(b, "directory"), kiv_browser_label(start_).c_str());
  EXPECT_EQ(names(b, "directories"), (Lines{"sub"}));
  EXPECT_EQ(names(b, "files"), (Lines{"bar", "foo"}));
  EXPECT_STREQ(kiv_get_string(b, "file"), "");
  testing::internal::CaptureStdout();
  kiv_browser([](const char *) { results.push_back("wrong callback"); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\a");
  pick(b, "files", "foo");
  EXPECT_STREQ(kiv_get_string(b, "file"), "foo");
  click_widget(b, "accept");
  EXPECT_EQ(results, (Lines{"foo"}));
  EXPECT_LT(b->win, 0);
  EXPECT_EQ(kiv_get_modal(), nullptr);
  click_widget(b, "accept");
  EXPECT_EQ(results.size(), 1u);
  // The request is over: the next one opens the browser again.
  testing::internal::CaptureStdout();
  EXPECT_EQ(request(), b);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_GT(b->win, 0);
}

// Results are relative below the starting directory and absolute elsewhere; Up, "/" and
// Original walk the tree.
TEST_F(KivBrowser, WalkingAndResultPaths) {
  kiv_panel *b = request();
  pick(b, "directories", "sub");
  EXPECT_STREQ(kiv_get_string(b, "directory"), kiv_browser_label(start_ + "/sub").c_str());
  EXPECT_EQ(names(b, "files"), (Lines{"inner.txt"}));
  EXPECT_EQ(names(b, "directories"), Lines{});
  pick(b, "files", "inner.txt");
  click_widget(b, "accept");
  request();
  click_widget(b, "up");
  EXPECT_EQ(names(b, "directories"), (Lines{"start"}));
  pick(b, "files", "up.txt");
  click_widget(b, "accept");
  request();
  click_widget(b, "slash");
  EXPECT_STREQ(kiv_get_string(b, "directory"), "/");
  click_widget(b, "up");
  EXPECT_STREQ(kiv_get_string(b, "directory"), "/");
  Lines at_root = names(b, "directories");
  EXPECT_NE(std::find(at_root.begin(), at_root.end(), "tmp"), at_root.end());
  click_widget(b, "original");
  EXPECT_EQ(names(b, "files"), (Lines{"bar", "foo"}));
  pick(b, "files", "bar");
  click_widget(b, "accept");
  EXPECT_EQ(results, (Lines{"sub/inner.txt", root_ + "/up.txt", "bar"}));
}

// A typed name is accepted by the Accept button, by Enter and by leaving the browser, each
// once; Cancel calls nothing, also while the name is being typed.
TEST_F(KivBrowser, TypedNamesAcceptAndCancel) {
  kiv_panel *b = request();
  type(b, "new.txt");
  click_widget(b, "accept");
  EXPECT_EQ(results, (Lines{"new.txt"}));
  request();
  type(b, "x");
  click_widget(b, "cancel");
  EXPECT_EQ(results.size(), 1u);
  EXPECT_LT(b->win, 0);
  EXPECT_EQ(kiv_get_modal(), nullptr);
  request();
  type(b, "entered");
  key(b, '\r');
  request();
  enter(b);
  type(b, "left");
  leave(b);
  EXPECT_EQ(results, (Lines{"new.txt", "entered", "left"}));
}

// A window-manager close of the browser is a Cancel: the request ends and the next one
// opens the browser instead of ringing the bell.
TEST_F(KivBrowser, WindowManagerCloseCancels) {
  kiv_panel *b = request();
  ASSERT_TRUE(shown(b));
  type(b, "typed");
  send_wm_delete(b->win);
  ASSERT_TRUE(pump_until([&] { return b->win < 0; }));
  EXPECT_EQ(kiv_get_modal(), nullptr);
  EXPECT_TRUE(results.empty());
  testing::internal::CaptureStdout();
  request();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_GT(b->win, 0);
}

// A directory that cannot be opened is reported; the lists keep the previous directory
// while the label names the new one.
TEST_F(KivBrowser, DirectoryThatCannotBeOpened) {
  kiv_panel *b = request();
  fs::remove_all(start_ + "/sub");
  testing::internal::CaptureStderr();
  pick(b, "directories", "sub");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open directory " + start_ + "/sub\n");
  EXPECT_STREQ(kiv_get_string(b, "directory"), kiv_browser_label(start_ + "/sub").c_str());
  EXPECT_EQ(names(b, "files"), (Lines{"bar", "foo"}));
  EXPECT_EQ(kiv_get_modal(), b);
}

// Without a working directory the browser cannot start: it says so and makes no request.
TEST_F(KivBrowser, NoWorkingDirectoryMakesNoRequest) {
  std::string gone = root_ + "/gone";
  fs::create_directories(gone);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  fs::remove(gone);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  kiv_browser(chosen);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open directory .\n");
  EXPECT_EQ(kiv_get_modal(), nullptr);
  testing::internal::CaptureStdout();
  request();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
