// The editor's panels and callbacks in one process on the X server of the test process:
// start-up, the refresh, every kind of edit, the change count, writing and the question
// before quitting, and the curve window's reports.
#include "tessik.h"

#include "graph_model.h"
#include "testkit_gui.h"
#include "tessik_core.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

struct PathRows {
  std::string name;
  std::vector<std::string> tracks;
  std::vector<std::vector<float>> keys;
};

void write_mp(const std::string &file, const std::vector<PathRows> &paths) {
  MP_head *head = MP_create();
  for (const PathRows &s : paths) {
    std::vector<const char *> names;
    for (const std::string &t : s.tracks) names.push_back(t.c_str());
    MP_path *p = MP_path_create(s.name.c_str(), 0, nullptr, static_cast<int>(names.size()), names.data());
    MP_append_points(p, static_cast<int>(s.keys.size()));
    for (size_t i = 0; i < s.keys.size(); ++i)
      for (size_t c = 0; c < names.size(); ++c) p->points[i].values[c] = s.keys[i][c];
    MP_path_add(head, p);
  }
  ASSERT_EQ(MP_write(head, file.c_str()), 0);
  MP_destroy(head);
}

std::string bytes_of(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Editor : public testkit::Gui {
 protected:
  void SetUp() override { reset(); }

  void TearDown() override {
    for (kiv_panel *p : {edit_main_panel, edit_sure_panel, edit_new_path_panel, edit_new_track_panel}) {
      if (!p) continue;
      adopt(p);
      if (p->dialog) adopt(p->dialog);
    }
    if (edit_graph) {
      edit_graph->key_func = nullptr;
      graph_curve_clear(edit_graph);
      graph_extra_set(edit_graph, nullptr, nullptr);
      graph_destroy(edit_graph);
      edit_graph = nullptr;
    }
    Gui::TearDown();
    reset();
  }

  static void reset() {
    if (edit_building) MP_path_destroy(edit_building);
    if (edit_multipath) MP_destroy(edit_multipath);
    edit_file_name.clear();
    edit_multipath = nullptr;
    edit_current = edit_building = nullptr;
    edit_main_panel = edit_sure_panel = edit_new_path_panel = edit_new_track_panel = nullptr;
    edit_graph = nullptr;
    edit_changes = edit_new_path_mode = 0;
    edit_widgets_enabled = 1;
    edit_shown_path = nullptr;
    edit_shown_track = edit_curve_points = 0;
    edit_report_path = nullptr;
    edit_report_index = -1;
  }

  void start(const std::string &file, const std::vector<PathRows> &paths) {
    write_mp(file, paths);
    start(file);
  }
  void start(const std::string &file) {
    CaptureStdout();
    edit_start(file.c_str());
    GetCapturedStdout();
  }

  static kiv_panel *main_panel() { return edit_main_panel; }

  // A widget's callback, as its event would run it; the output of the call, bells included.
  static std::string fire(kiv_panel *panel, const char *name) {
    kiv_widget *w = kiv_find(panel, name);
    EXPECT_NE(w, nullptr) << name;
    if (!w || !w->callback) {
      ADD_FAILURE() << name << " has no callback";
      return "";
    }
    CaptureStdout();
    w->callback(w, w->user_data);
    return GetCapturedStdout();
  }
  static std::string type(kiv_panel *panel, const char *name, const std::string &text) {
    kiv_set_string(panel, name, text.c_str());
    return fire(panel, name);
  }
  static std::string choose(kiv_panel *panel, const char *list, const std::string &line) {
    kiv_widget *w = kiv_find(panel, list);
    int index = edit_line_index(w->text, line);
    EXPECT_GE(index, 0) << line;
    kiv_set_int(panel, list, index);
    return fire(panel, list);
  }
  static std::string text(kiv_panel *panel, const char *name) {
    const char *t = kiv_get_string(panel, name);
    return t ? t : "";
  }
  static int selection(kiv_panel *panel, const char *list) { return kiv_find(panel, list)->value; }
  static bool open(kiv_panel *panel) { return panel && panel->win > 0; }
  static bool rang(const std::string &out) { return out.find('\a') != std::string::npos; }

  static const std::vector<PathRows> &sample() {
    static const std::vector<PathRows> paths = {
        {"b", {"t", "x", "y"}, {{0, 1, 10}, {10, 2, 20}, {20, 3, 30}}},
        {"a", {"t", "x"}, {{5, 7}, {15, 9}}},
    };
    return paths;
  }
};

// Every line of every panel's help fits the help window.
TEST_F(Editor, EveryHelpLineFitsTheHelpWindow) {
  for (const char *description :
       {edit_main_description, edit_sure_description, edit_new_path_description, edit_new_track_description}) {
    kiv_panel *panel = adopt(kiv_create(description, "help check"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(help_lines_too_wide(panel), std::vector<std::string>{});
  }
}

TEST_F(Editor, StartsEmptyWithoutAFileAndTheFirstWriteMakesIt) {
  start("missing.mp");
  EXPECT_EQ(text(main_panel(), "Path names"), "");
  EXPECT_EQ(edit_current, nullptr);
  for (const char *name : {"Path name", "Track names", "Track name", "Closed", "New track",
                           "Delete track", "Value", "Index", "Point down", "Point up",
                           "New point", "Delete point"})
    EXPECT_EQ(kiv_is_active(main_panel(), name), 0) << name;
  EXPECT_EQ(kiv_is_active(main_panel(), "Write"), 1);
  fire(main_panel(), "Write");
  EXPECT_EQ(bytes_of("missing.mp"), std::string("\0\0\xba\xff\0\0\0\0", 8));
}

TEST_F(Editor, StartListsPathsSortedAndSelectsTheFirstOfTheFile) {
  start("two.mp", sample());
  EXPECT_EQ(text(main_panel(), "Path names"), "a\nb\n");
  ASSERT_NE(edit_current, nullptr);
  EXPECT_STREQ(edit_current->name, "b");
  EXPECT_EQ(selection(main_panel(), "Path names"), 1);
  EXPECT_EQ(text(main_panel(), "Track names"), "t\nx\ny\n");
  EXPECT_EQ(selection(main_panel(), "Track names"), 1);  // "x", the description's text
  EXPECT_EQ(edit_graph->points, 1);
  EXPECT_EQ(edit_graph->spline, 1);
  EXPECT_EQ(edit_graph->key_editing, 1);
  EXPECT_EQ(edit_graph->key_func, edit_graph_key_cb);
  EXPECT_STREQ(edit_graph->title, "two.mp");
  EXPECT_EQ(edit_graph->count, 0);

  // Choosing a track shows it alone, in white.
  choose(main_panel(), "Track names", "y");
  EXPECT_EQ(text(main_panel(), "Track name"), "y");
  ASSERT_EQ(edit_graph->count, 1);
  EXPECT_EQ(edit_graph->paths[0], edit_current);
  EXPECT_STREQ(edit_graph->tracks[0], "y");
  EXPECT_EQ(edit_graph->colours[0], 0xffffffffu);
  EXPECT_EQ(text(main_panel(), "Value"), "10");

  // Another path: its tracks, its values; a track it lacks empties "Track name".
  choose(main_panel(), "Path names", "a");
  EXPECT_STREQ(edit_current->name, "a");
  EXPECT_EQ(text(main_panel(), "Path name"), "a");
  EXPECT_EQ(text(main_panel(), "Track name"), "");
  EXPECT_EQ(selection(main_panel(), "Track names"), -1);
  EXPECT_EQ(edit_graph->count, 0);
  EXPECT_EQ(edit_changes, 0);
}

// The path list made in one go at start-up is the list that inserting the names one by one
// makes: prefixes, case, digits, bytes above 127, an empty name; names with a tab take the
// insertion itself.
TEST_F(Editor, ThePathListIsTheOneInsertionGives) {
  const std::vector<std::vector<std::string>> files = {
      {"b", "a", "ab", "a b", "Zed", "z", "10", "9", "\xc3\xa9t\xc3\xa9", "", "roto.12", "roto.2", "roto"},
      {"b", "a\tc", "a", "a c"},
  };
  for (const std::vector<std::string> &names : files) {
    std::vector<PathRows> paths;
    for (const std::string &n : names) paths.push_back({n, {"t"}, {{0}}});
    start("list.mp", paths);
    kiv_panel *one_by_one = panel("Scrolling_list;l;;10;20;210;119\n", 230, 140);
    for (const std::string &n : names) kiv_list_insert(one_by_one, "l", n.c_str());
    EXPECT_EQ(text(main_panel(), "Path names"), text(one_by_one, "l"));
    TearDown();
    SetUp();
  }
}

TEST_F(Editor, KeysIndexValueTypeAndBreak) {
  start("keys.mp", {{"p", {"t", "x"}, {{0, 0}, {10, 1}, {20, 2}, {30, 3}, {40, 4}}}, {"e", {"t", "x"}, {}}});
  kiv_panel *m = main_panel();
  EXPECT_EQ(text(m, "Index"), "0");
  fire(m, "Point up");
  fire(m, "Point up");
  EXPECT_EQ(text(m, "Index"), "2");
  EXPECT_EQ(text(m, "Value"), "2");
  type(m, "Value", "2.5");
  EXPECT_FLOAT_EQ(MP_value_read(edit_current, 2, "x"), 2.5f);
  EXPECT_EQ(text(m, "Value"), "2.500");
  EXPECT_EQ(edit_changes, 1);

  // Pblend at key 2 sets the interval holding key 2: a break at 2 starts it.
  kiv_set_int(m, "Break", 1);
  fire(m, "Break");
  EXPECT_EQ(MP_brk_read(edit_current, 2), 1);
  kiv_set_int(m, "Point type", 1);
  fire(m, "Point type");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(MP_type_read(edit_current, i), i < 2 ? MP_BSPLINE : MP_PBLEND) << i;
  kiv_set_int(m, "Point type", 3);
  fire(m, "Point type");
  EXPECT_EQ(kiv_get_int(m, "Point type"), 1);

  for (int i = 0; i < 5; ++i) fire(m, "Point up");
  EXPECT_EQ(text(m, "Index"), "4");
  fire(m, "Point down");
  EXPECT_EQ(text(m, "Index"), "3");

  // New point on the last key goes between the last two; Delete point removes the key.
  fire(m, "Point up");
  fire(m, "New point");
  ASSERT_EQ(MP_num_points(edit_current), 6);
  EXPECT_FLOAT_EQ(MP_value_read(edit_current, 4, "t"), 35);
  fire(m, "Delete point");
  EXPECT_EQ(MP_num_points(edit_current), 5);

  // A path without keys: Index -1, the rest as it was.
  int breaks = kiv_get_int(m, "Break");
  choose(m, "Path names", "e");
  EXPECT_EQ(text(m, "Index"), "-1");
  EXPECT_EQ(kiv_get_int(m, "Break"), breaks);
  fire(m, "New point");
  EXPECT_EQ(MP_num_points(edit_current), 0);
  // Back on a path with keys the index is a key again.
  choose(m, "Path names", "p");
  EXPECT_EQ(text(m, "Index"), "0");
}

TEST_F(Editor, NewPointBetweenKeys) {
  start("mid.mp", {{"p", {"t", "x"}, {{0, 2}, {10, 6}}}});
  fire(main_panel(), "New point");
  ASSERT_EQ(MP_num_points(edit_current), 3);
  EXPECT_FLOAT_EQ(MP_value_read(edit_current, 1, "t"), 5);
  EXPECT_FLOAT_EQ(MP_value_read(edit_current, 1, "x"), 4);
}

TEST_F(Editor, RenamingPathsAndTracks) {
  start("names.mp", sample());
  kiv_panel *m = main_panel();
  // A name in use rings and is put back; the path's own name is no rename.
  EXPECT_TRUE(rang(type(m, "Path name", "a")));
  EXPECT_EQ(text(m, "Path name"), "b");
  EXPECT_FALSE(rang(type(m, "Path name", "b")));
  EXPECT_EQ(edit_changes, 0);
  EXPECT_FALSE(rang(type(m, "Path name", "c")));
  EXPECT_STREQ(edit_current->name, "c");
  EXPECT_EQ(text(m, "Path names"), "a\nc\n");
  EXPECT_EQ(edit_changes, 1);

  // A track renamed "t" numbers the keys; the curve window shows the renamed track.
  choose(m, "Track names", "t");
  EXPECT_TRUE(rang(type(m, "Track name", "y")));
  EXPECT_EQ(text(m, "Track name"), "t");
  type(m, "Track name", "time");
  EXPECT_EQ(text(m, "Track names"), "time\nx\ny\n");
  choose(m, "Track names", "y");
  type(m, "Track name", "t");
  EXPECT_EQ(text(m, "Track names"), "time\nx\nt\n");
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(MP_value_read(edit_current, i, "t"), static_cast<float>(i));
  ASSERT_EQ(edit_graph->count, 1);
  EXPECT_STREQ(edit_graph->tracks[0], "t");
  EXPECT_EQ(edit_changes, 3);

  // Names longer than any fixed buffer.
  std::string long_path(3000, 'q'), long_track(5000, 'T');
  type(m, "Path name", long_path);
  EXPECT_EQ(edit_current->name, long_path);
  EXPECT_EQ(text(m, "Path names"), "a\n" + long_path + "\n");
  type(m, "Track name", long_track);
  EXPECT_EQ(text(m, "Track names"), "time\nx\n" + long_track + "\n");
  choose(m, "Path names", "a");
  choose(m, "Path names", long_path);
  EXPECT_EQ(edit_current->name, long_path);
}

TEST_F(Editor, DeletingPathsAndTracks) {
  start("del.mp", {{"b", {"t", "x"}, {{0, 1}, {1, 2}}}, {"a", {"t", "x"}, {{0, 3}, {1, 4}}},
                   {"c", {"t", "x", "y", "z"}, {{0, 5, 6, 7}}}});
  kiv_panel *m = main_panel();
  // The curve window shows b's x; deleting b takes it out of the window first.
  choose(m, "Track names", "x");
  ASSERT_EQ(edit_graph->count, 1);
  edit_graph_key_cb(edit_current, 0, "x", 0);
  EXPECT_EQ(edit_report_path, edit_current);
  edit_changes = 0;
  fire(m, "Delete path");
  EXPECT_EQ(edit_graph->count, 0);
  EXPECT_EQ(edit_shown_path, nullptr);
  EXPECT_EQ(edit_report_path, nullptr);
  EXPECT_EQ(text(m, "Path names"), "a\nc\n");
  EXPECT_EQ(text(m, "Path name"), "a");
  EXPECT_STREQ(edit_current->name, "a");
  EXPECT_EQ(edit_changes, 1);

  // A name that names no path.
  kiv_set_string(m, "Path name", "zz");
  CaptureStderr();
  fire(m, "Delete path");
  EXPECT_EQ(GetCapturedStderr(), "Error: cannot find path zz\n");

  // Select a track, delete it, then select the track now at the same place: its curve shows.
  choose(m, "Path names", "c");
  choose(m, "Track names", "y");
  ASSERT_EQ(edit_graph->count, 1);
  fire(m, "Delete track");
  EXPECT_EQ(text(m, "Track names"), "t\nx\nz\n");
  EXPECT_EQ(text(m, "Track name"), "");
  EXPECT_EQ(edit_graph->count, 0);
  choose(m, "Track names", "z");
  ASSERT_EQ(edit_graph->count, 1);
  EXPECT_STREQ(edit_graph->tracks[0], "z");

  // Deleting the last paths empties the list and leaves no current path.
  kiv_set_string(m, "Path name", "c");
  fire(m, "Delete path");
  kiv_set_string(m, "Path name", "a");
  fire(m, "Delete path");
  EXPECT_EQ(text(m, "Path names"), "");
  EXPECT_EQ(text(m, "Path name"), "");
  EXPECT_EQ(edit_current, nullptr);
  EXPECT_EQ(MP_num_paths(edit_multipath), 0);
}

TEST_F(Editor, BuildingANewPath) {
  start("new.mp", {{"p1", {"t", "x"}, {{0, 0}}}});
  kiv_panel *m = main_panel();
  fire(m, "New path");
  kiv_panel *n = edit_new_path_panel;
  ASSERT_TRUE(open(n));
  EXPECT_EQ(text(n, "Path name"), "p0");
  EXPECT_EQ(text(n, "Track names"), "");
  EXPECT_EQ(text(n, "Number points"), "2");
  EXPECT_EQ(edit_new_path_mode, 1);
  ASSERT_NE(edit_building, nullptr);
  EXPECT_EQ(edit_current, edit_building);
  EXPECT_EQ(MP_num_points(edit_building), 2);

  // Tracks of the path being built, in the new-path panel.
  fire(n, "New track");
  ASSERT_TRUE(open(edit_new_track_panel));
  type(edit_new_track_panel, "New track name", "t");
  EXPECT_FALSE(open(edit_new_track_panel));
  fire(n, "New track");
  kiv_set_string(edit_new_track_panel, "New track name", "x");
  fire(edit_new_track_panel, "Accept");
  EXPECT_EQ(text(n, "Track names"), "t\nx\n");
  EXPECT_EQ(MP_num_tracks(edit_building), 2);

  // Point counts: 5 then 3; counts outside 0..100000 ring and are put back.
  type(n, "Number points", "5");
  type(n, "Number points", "3");
  EXPECT_EQ(MP_num_points(edit_building), 3);
  for (const char *bad : {"-1", "100001", "99999999999"}) {
    EXPECT_TRUE(rang(type(n, "Number points", bad))) << bad;
    EXPECT_EQ(text(n, "Number points"), "3");
  }
  // A name in use rings.
  EXPECT_TRUE(rang(type(n, "Path name", "p1")));
  EXPECT_EQ(text(n, "Path name"), "p0");
  // The main panel's name input does not rename a path that is in no list yet.
  EXPECT_TRUE(rang(type(m, "Path name", "other")));
  EXPECT_STREQ(edit_building->name, "p0");

  // Accept adds it, lists it, selects it, and counts as a change.
  edit_changes = 0;
  fire(n, "Accept");
  EXPECT_FALSE(open(n));
  EXPECT_EQ(edit_new_path_mode, 0);
  EXPECT_EQ(edit_building, nullptr);
  EXPECT_EQ(MP_num_paths(edit_multipath), 2);
  EXPECT_STREQ(edit_current->name, "p0");
  EXPECT_EQ(text(m, "Path names"), "p0\np1\n");
  EXPECT_EQ(selection(m, "Path names"), 0);
  EXPECT_EQ(edit_changes, 1);

  // The next one proposes p2 and starts with the tracks of the last one; Cancel drops it.
  fire(m, "New path");
  EXPECT_EQ(text(n, "Path name"), "p2");
  EXPECT_EQ(MP_num_tracks(edit_building), 2);
  choose(n, "Track names", "x");
  type(n, "Track name", "y");
  // The window showed the path being built; dropping it takes it out first.
  ASSERT_EQ(edit_graph->count, 1);
  EXPECT_EQ(edit_graph->paths[0], edit_building);
  fire(n, "Cancel");
  EXPECT_EQ(edit_building, nullptr);
  EXPECT_EQ(MP_num_paths(edit_multipath), 2);
  EXPECT_EQ(edit_new_path_mode, 0);
  // The first path of the file is current again, and it is all the window shows.
  EXPECT_STREQ(edit_current->name, "p1");
  ASSERT_EQ(edit_graph->count, 1);
  EXPECT_EQ(edit_graph->paths[0], edit_current);
}

TEST_F(Editor, NewPathNamesAndAcceptAfterTheNameWasTaken) {
  start("names.mp", sample());
  kiv_panel *m = main_panel();
  fire(m, "New path");
  kiv_panel *n = edit_new_path_panel;
  EXPECT_EQ(text(n, "Path name"), "p0");
  // While it is built, the main list takes no choice: the panel goes on showing the path that
  // Accept adds, and the list the main panel's path.
  EXPECT_TRUE(rang(choose(m, "Path names", "a")));
  EXPECT_EQ(text(n, "Path name"), "p0");
  EXPECT_EQ(text(n, "Track names"), "");
  EXPECT_EQ(edit_current, edit_building);
  EXPECT_EQ(selection(m, "Path names"), 1);
  // Accept looks at the name again: taken meanwhile (here through the library), it rings and
  // keeps the panel.
  MP_path_rename(MP_path_find(edit_multipath, "a"), "p0");
  EXPECT_TRUE(rang(fire(n, "Accept")));
  EXPECT_TRUE(open(n));
  EXPECT_EQ(MP_num_paths(edit_multipath), 2);
  type(n, "Path name", "p5");
  fire(n, "Accept");
  EXPECT_EQ(MP_num_paths(edit_multipath), 3);
  EXPECT_STREQ(edit_current->name, "p5");
  EXPECT_EQ(text(m, "Path names"), "a\nb\np5\n");
}

// Closed through the window manager, the new-path panel is cancelled: no path is left in the
// building for the main panel's edits while no window shows it.
TEST_F(Editor, ClosingTheNewPathPanelCancels) {
  start("close.mp", sample());
  fire(main_panel(), "New path");
  kiv_panel *n = edit_new_path_panel;
  ASSERT_TRUE(shown(n));
  send_wm_delete(n->win);
  ASSERT_TRUE(pump_until([] { return edit_new_path_mode == 0; }));
  EXPECT_EQ(edit_building, nullptr);
  EXPECT_FALSE(open(n));
  EXPECT_STREQ(edit_current->name, "b");
  EXPECT_EQ(MP_num_paths(edit_multipath), 2);
}

// Closing a panel finishes an input still being edited with its callback: neither a Cancel
// nor an Accept may then add a track twice or at all.
TEST_F(Editor, NewTrackPanelAddsOnceAndCancelAddsNothing) {
  start("tracks.mp", {{"p", {"t"}, {{0}, {1}}}});
  kiv_panel *m = main_panel();
  fire(m, "New track");
  kiv_panel *t = edit_new_track_panel;
  ASSERT_TRUE(shown(t));
  click(t, 60, 45);  // into the input: editing
  key(t, 'q');
  fire(t, "Accept");
  EXPECT_EQ(text(m, "Track names"), "t\nq\n");
  EXPECT_EQ(edit_changes, 1);

  fire(m, "New track");
  EXPECT_EQ(text(t, "New track name"), "");
  click(t, 60, 45);
  key(t, 'r');
  fire(t, "Cancel");
  EXPECT_FALSE(open(t));
  EXPECT_EQ(text(m, "Track names"), "t\nq\n");
  EXPECT_EQ(edit_changes, 1);
}

TEST_F(Editor, EveryChangeCountsAndQuitAsks) {
  start("count.mp", sample());
  kiv_panel *m = main_panel();
  const struct {
    const char *name;
    void (*act)(kiv_panel *);
  } changes[] = {
      {"value", [](kiv_panel *p) { type(p, "Value", "9"); }},
      {"new key", [](kiv_panel *p) { fire(p, "New point"); }},
      {"deleted key", [](kiv_panel *p) { fire(p, "Delete point"); }},
      {"closed", [](kiv_panel *p) { kiv_set_int(p, "Closed", 1); fire(p, "Closed"); }},
      {"new track", [](kiv_panel *p) {
         fire(p, "New track");
         type(edit_new_track_panel, "New track name", "w");
       }},
      {"deleted track", [](kiv_panel *p) { choose(p, "Track names", "w"); fire(p, "Delete track"); }},
      {"curve drag", [](kiv_panel *) { edit_graph_key_cb(edit_current, 0, "x", 0); }},
      {"new path", [](kiv_panel *p) { fire(p, "New path"); fire(edit_new_path_panel, "Accept"); }},
      {"deleted path", [](kiv_panel *p) { fire(p, "Delete path"); }},
  };
  for (const auto &c : changes) {
    SCOPED_TRACE(c.name);
    edit_changes = 0;
    c.act(m);
    EXPECT_GT(edit_changes, 0);
  }
  // Stepping through keys and choosing paths and tracks change nothing.
  edit_changes = 0;
  fire(m, "Point up");
  choose(m, "Path names", "a");
  choose(m, "Track names", "x");
  fire(m, "Lock time");
  edit_graph_key_cb(nullptr, 0, nullptr, 1);
  EXPECT_EQ(edit_changes, 0);

  // Quit with changes asks; Don't Quit and Quit Anyway close the question, the latter
  // clearing the count, so the next Quit would end the program.
  type(m, "Value", "1");
  fire(m, "Quit");
  ASSERT_TRUE(open(edit_sure_panel));
  fire(edit_sure_panel, "no");
  EXPECT_FALSE(open(edit_sure_panel));
  EXPECT_GT(edit_changes, 0);
  fire(m, "Quit");
  EXPECT_TRUE(open(edit_sure_panel));
  fire(edit_sure_panel, "yes");
  EXPECT_FALSE(open(edit_sure_panel));
  EXPECT_EQ(edit_changes, 0);

  // Write and Quit writes and closes.
  type(m, "Value", "2");
  fire(m, "Quit");
  fire(edit_sure_panel, "write");
  EXPECT_FALSE(open(edit_sure_panel));
  EXPECT_EQ(edit_changes, 0);
  MP_head *written = MP_read("count.mp");
  ASSERT_NE(written, nullptr);
  EXPECT_FLOAT_EQ(MP_value_read(MP_path_find(written, "a"), kiv_get_int(m, "Index"), "x"), 2);
  MP_destroy(written);
}

// A write that fails keeps the count, names the file in the error dialog, and leaves the
// question open.
TEST_F(Editor, FailedWriteKeepsTheCount) {
  start("gone/away.mp");
  kiv_panel *m = main_panel();
  fire(m, "New path");
  fire(edit_new_path_panel, "Accept");
  ASSERT_GT(edit_changes, 0);
  int count = edit_changes;
  CaptureStderr();
  fire(m, "Write");
  GetCapturedStderr();
  EXPECT_EQ(edit_changes, count);
  ASSERT_NE(m->dialog, nullptr);
  EXPECT_TRUE(open(m->dialog));
  EXPECT_EQ(text(m->dialog, "Error message"), "cannot write gone/away.mp");
  kiv_close(m->dialog);

  fire(m, "Quit");
  CaptureStderr();
  fire(edit_sure_panel, "write");
  GetCapturedStderr();
  EXPECT_TRUE(open(edit_sure_panel));
  EXPECT_TRUE(open(m->dialog));
  EXPECT_EQ(edit_changes, count);
}

// Reports of the curve window: a dragged time snaps to whole frames when asked, Index and
// Value follow, and a release without a current path only refreshes.
TEST_F(Editor, CurveWindowReports) {
  start("curve.mp", {{"p", {"t", "x"}, {{0, 0}, {10, 1}, {20, 2}}}});
  kiv_panel *m = main_panel();
  kiv_set_int(m, "Snap time", 1);
  edit_current->points[1].values[0] = 12.6f;
  edit_current->points[1].values[1] = 1.25f;
  edit_graph_key_cb(edit_current, 1, "t", 0);
  edit_graph_key_cb(edit_current, 1, "x", 0);
  EXPECT_FLOAT_EQ(MP_value_read(edit_current, 1, "t"), 13);
  EXPECT_EQ(text(m, "Index"), "1");
  EXPECT_EQ(text(m, "Value"), "1.250");
  kiv_set_int(m, "Snap time", 0);
  edit_current->points[1].values[0] = 12.6f;
  edit_graph_key_cb(edit_current, 1, "t", 0);
  EXPECT_FLOAT_EQ(MP_value_read(edit_current, 1, "t"), 12.6f);

  // Lock time reaches the curve window.
  kiv_set_int(m, "Lock time", 1);
  fire(m, "Lock time");
  EXPECT_EQ(edit_graph->lock, 1);

  // An Alt-click insertion shows as a change in the curve's keys.
  edit_changes = 0;
  MP_insert_interpolated_key(edit_current, 15);
  edit_graph_key_cb(nullptr, 0, nullptr, 1);
  EXPECT_EQ(edit_changes, 1);
  edit_graph_key_cb(nullptr, 0, nullptr, 1);
  EXPECT_EQ(edit_changes, 1);

  kiv_set_string(m, "Path name", "p");
  fire(m, "Delete path");
  EXPECT_EQ(edit_current, nullptr);
  edit_graph_key_cb(nullptr, 0, nullptr, 1);
  EXPECT_EQ(edit_report_path, nullptr);
}

}  // namespace
