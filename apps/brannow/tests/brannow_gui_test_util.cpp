/*
 * Fixtures for the tracker's GUI tests. SetUp gives each test its own numbered directory and
 * resets the tracker, lens, front-end and image-window state, and TearDown passes every panel,
 * dialog and help panel to adopt, destroys the image window and resets that state again. Tests
 * write image sequences and track files into the directory and start the tracker with command-line
 * words. They drive panels by storing a widget value and calling its callback, capturing what is
 * printed. Pictures are read back from the image window's back buffer after a redraw.
 */
#include "brannow_gui_test_util.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "brannow_actions.h"
#include "brannow_image_window.h"
#include "brannow_interactive.h"
#include "brannow_lens.h"
#include "brannow_main_panel.h"
#include "brannow_points.h"
#include "ras.h"
#include "view2.h"

namespace brannowtest {

namespace {

// Counts the tests run in this process, so each gets its own directory t1, t2 and so on.
int test_number = 0;

}  // namespace

// Each channel is a simple function of the frame, so frames can be told apart; frame 3 gives (51,
// 197, 49).
testkit::RGB frame_colour(int frame) { return {(frame * 17) % 256, 200 - frame, 40 + frame * 3}; }

void Tracker::SetUp() {
  testkit::Gui::SetUp();
  // These variables are removed so that every test starts with none of them set, whatever the
  // shell or an earlier test left.
  for (const char *v : {"minframe", "maxframe", "curframe", "firstframe", "lastframe", "step", "viewport",
                        "active_viewport", "window"})
    unsetenv(v);
  reset_tracker_state();
  lens_reset();
  reset_front_end_state();
  reset_image_window_memory();
  // mkdir must succeed, so a directory left by an earlier process fails the test instead of being
  // reused with its old files.
  dir_ = testkit::work_dir() + "/t" + std::to_string(++test_number);
  ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void Tracker::TearDown() {
  for (kiv_panel *p : {main_panel, generate_panel, are_you_sure_panel, correlate_panel, preview_panel, write_panel,
                       preferences_panel, source_panel, track3_panel, object_panel, subviewport_panel,
                       reset_sure_panel, graph_panel, smooth_panel, survey_panel, delete_panel, focal_panel,
                       contrast_panel}) {
    // Panels that were never created are null and skipped.
    if (!p) continue;
    adopt(p);
    if (p->dialog) adopt(p->dialog);
    if (p->help_panel) adopt(p->help_panel);
  }
  // The window is destroyed, its kiv entries cleared, and only then its title and struct freed.
  if (image_view) {
    glutSetWindow(image_view->win);
    glutDestroyWindow(image_view->win);
    kiv_window_forget(image_view->win);
    kiv_window_set(image_view->win, nullptr);
    std::free(image_view->title);
    std::free(image_view);
    image_view = nullptr;
  }
  testkit::Gui::TearDown();
  undo_available_hook = nullptr;
  free_options(&options_);
  reset_front_end_state();
  reset_tracker_state();
  lens_reset();
  // Going back to the shared work directory leaves this test's files in its own directory.
  ASSERT_EQ(chdir(testkit::work_dir().c_str()), 0);
}

void Tracker::sequence(const std::string &prefix, int first, int last, int step, int w, int h) {
  // Frames go first, first+step and so on, up to last; prefix "s." and frame 7 give "s.0007.rgb".
  for (int f = first; f <= last; f += step) {
    RAS_raster *r = RAS_create(0, 0, w - 1, h - 1, 3, 0);
    testkit::RGB c = frame_colour(f);
    RAS_fill(r, RAS_CHAN_R, c.r, 0, 0, w - 1, h - 1);
    RAS_fill(r, RAS_CHAN_G, c.g, 0, 0, w - 1, h - 1);
    RAS_fill(r, RAS_CHAN_B, c.b, 0, 0, w - 1, h - 1);
    char name[512];
    std::snprintf(name, sizeof name, "%s%04d.rgb", prefix.c_str(), f);
    RAS_write(r, name);
    RAS_free(r);
  }
}

void Tracker::track_file(const std::string &name,
                         const std::vector<std::pair<std::string, std::vector<Key>>> &points) {
  MP_head *head = MP_create();
  for (const auto &p : points) {
    MP_path *path = MP_path_create(p.first.c_str(), POINT_CONSTANTS, point_constant_names, POINT_TRACKS,
                                   point_track_names);
    MP_constant_write(path, "x0", -5);
    MP_constant_write(path, "y0", -5);
    MP_constant_write(path, "x1", 5);
    MP_constant_write(path, "y1", 5);
    MP_constant_write(path, "MAD", 20);
    MP_constant_write(path, "Tracking_type", 2);
    // Keys are appended in the order given, and each key's valid flags are stored as a float.
    for (const Key &k : p.second) {
      MP_append_point(path);
      int i = MP_num_points(path) - 1;
      MP_type_write(path, i, MP_PBLEND);
      MP_value_write(path, i, "t", float(k.frame));
      MP_value_write(path, i, "x", k.x);
      MP_value_write(path, i, "y", k.y);
      MP_value_write(path, i, "valid", float(k.valid));
    }
    MP_path_add(head, path);
  }
  ASSERT_EQ(MP_write(head, name.c_str()), 0);
  MP_destroy(head);
}

Output Tracker::start(const std::vector<std::string> &args) {
  std::vector<std::string> words{"brannow"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // argv points into the strings of words, which outlive the call because capture runs it before
  // returning; the null entry ends the list as a real argv does.
  for (std::string &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  return capture([&] {
    start_tracker(int(words.size()), argv.data(), &options_);
    open_windows(&options_);
    if (image_view) image_window_shown();
  });
}

// A missing widget or callback fails the test and returns empty output; data_override, when not
// null, replaces the widget's own user data.
Output Tracker::fire(kiv_panel *panel, const char *name, void *data_override) {
  kiv_widget *w = panel ? kiv_find(panel, name) : nullptr;
  if (!w || !w->callback) {
    ADD_FAILURE() << name << " has no callback";
    return {};
  }
  return capture([&] { w->callback(w, data_override ? data_override : w->user_data); });
}

// The value is stored first because the callback reads it back from the widget.
Output Tracker::type(kiv_panel *panel, const char *name, const std::string &text) {
  kiv_set_string(panel, name, text.c_str());
  return fire(panel, name);
}

Output Tracker::set(kiv_panel *panel, const char *name, int value) {
  kiv_set_int(panel, name, value);
  return fire(panel, name);
}

Output Tracker::choose_point(const std::string &name) {
  std::vector<std::string> lines = point_list();
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i] == name) return set(main_panel, "Point list", int(i));
  ADD_FAILURE() << name << " is not in the point list";
  return {};
}

std::string Tracker::text(kiv_panel *panel, const char *name) {
  const char *t = panel ? kiv_get_string(panel, name) : nullptr;
  return t ? t : "";
}

std::vector<std::string> Tracker::point_list() { return point_list_names(); }

int Tracker::selected_line() { return kiv_get_int(main_panel, "Point list"); }

std::string Tracker::dialog_message(kiv_panel *panel) {
  // A closed dialog reads as an empty message.
  if (!panel || !open(panel->dialog)) return "";
  return text(panel->dialog, "Error message");
}

bool Tracker::image_window_shown() {
  if (!image_view) return false;
  // The expected size is the zoom times the first image's size, truncated; the pump runs until the
  // window is viewable and the view has taken that size.
  int width = int(image_view->zoom * first_image->width), height = int(image_view->zoom * first_image->height);
  Window w = x_window(image_view->win);
  return pump_until([&] {
    XWindowAttributes a;
    Display *d = glXGetCurrentDisplay();
    return d && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && image_view->width == width &&
           image_view->height == height;
  });
}

testkit::Image Tracker::draw_image() {
  if (!image_view) return {};
  image_display_cb(image_view);
  return read_image();
}

testkit::Image Tracker::read_image() {
  testkit::Image image;
  if (!image_view) return image;
  image.width = image_view->width;
  image.height = image_view->height;
  image.rgb.resize(3 * size_t(image.width) * size_t(image.height));
  glutSetWindow(image_view->win);
  glFinish();
  // Mesa's software buffers keep the back buffer whole through the swap; the front one is the
  // X server's and reads back empty.
  glReadBuffer(GL_BACK);
  // With alignment 1, rows are not padded to four bytes: a width of 47 gives 141 bytes a row,
  // matching the size of rgb.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, image.width, image.height, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
  return image;
}

}  // namespace brannowtest
