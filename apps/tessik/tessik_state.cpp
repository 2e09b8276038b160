// The editor's state, its start-up, and the refresh that brings every widget and the curve
// window in line with the current path.
#include "tessik.h"

#include "graph_model.h"
#include "tessik_core.h"
#include "util.h"

#include <cstdio>
#include <cstdlib>

#include <GL/freeglut.h>

std::string edit_file_name;
MP_head *edit_multipath = nullptr;
MP_path *edit_current = nullptr;
kiv_panel *edit_main_panel = nullptr;
kiv_panel *edit_sure_panel = nullptr;
kiv_panel *edit_new_path_panel = nullptr;
kiv_panel *edit_new_track_panel = nullptr;
graph *edit_graph = nullptr;
int edit_changes = 0;
int edit_new_path_mode = 0;
MP_path *edit_building = nullptr;
int edit_widgets_enabled = 1;
MP_path *edit_shown_path = nullptr;
int edit_shown_track = 0;
int edit_curve_points = 0;
MP_path *edit_report_path = nullptr;
int edit_report_index = -1;

namespace {

const char *const enable_group[] = {"Path name",  "Track names", "Track name", "Closed",
                                    "New track",  "Delete track", "Value",     "Index",
                                    "Point down", "Point up",     "New point", "Delete point"};

void enable_widgets(bool on) {
  if (edit_widgets_enabled == static_cast<int>(on)) return;
  edit_widgets_enabled = on;
  for (const char *name : enable_group) {
    if (on) kiv_activate(edit_main_panel, name);
    else kiv_deactivate(edit_main_panel, name);
  }
}

std::string text_of(kiv_panel *panel, const char *name) {
  const char *text = kiv_get_string(panel, name);
  return text ? text : "";
}

void forget_shown() {
  edit_shown_path = nullptr;
  edit_shown_track = 0;
}

// The curve window follows the main panel's track selection; outside new-path mode it shows
// that track of the current path.
void refresh_curve() {
  if (!edit_graph) return;
  kiv_widget *list = kiv_find(edit_main_panel, "Track names");
  int s = list ? list->value : -1;
  if (!edit_new_path_mode && s >= 0) {
    if (edit_current != edit_shown_path || s != edit_shown_track) {
      graph_clear(edit_graph);
      edit_shown_path = edit_current;
      edit_shown_track = s;
      graph_add_path(edit_graph, edit_current, text_of(edit_main_panel, "Track name").c_str(),
                     255, 255, 255);
    }
    graph_draw(edit_graph);
  } else if (s < 0) {
    graph_clear(edit_graph);
    forget_shown();
    graph_draw(edit_graph);
  }
}

}  // namespace

kiv_panel *edit_panel_by_mode() {
  return edit_new_path_mode && edit_new_path_panel ? edit_new_path_panel : edit_main_panel;
}

void edit_changed() { edit_changes++; }

int edit_curve_keys() {
  return edit_graph && edit_graph->count == 1 ? MP_num_points(edit_graph->paths[0]) : 0;
}

void edit_forget_path(MP_path *path) {
  if (!path) return;
  if (edit_graph && graph_shows(edit_graph, path)) {
    if (edit_graph->extra_path == path) graph_clear_highlight(edit_graph);
    graph_clear(edit_graph);
    forget_shown();
  }
  if (edit_shown_path == path) forget_shown();
  if (edit_report_path == path) {
    edit_report_path = nullptr;
    edit_report_index = -1;
  }
}

void edit_usage() {
  fprintf(stderr,
          "usage:  tessik data.mp\nwhich:  edits paths\nwhere:\t data.mp        is the multipath "
          "file that stores track information\n");
  exit(0);
}

namespace {

// The file's multipath, or a new one when there is no file; a file the editor cannot edit
// ends the program with its one line.
MP_head *open_or_end(const char *name) {
  if (!name) {
    fprintf(stderr, "tessik ERROR: no multipath file specified\n");
    edit_usage();
  }
  std::string error;
  MP_head *head = edit_open_file(name, &error);
  // Memory that ran out ends the program as it does anywhere else, after the library's line.
  if (!head && error.empty()) util::end_for_want_of_memory();
  if (!head) {
    fprintf(stderr, "%s\n", error.c_str());
    exit(-1);
  }
  return head;
}

// Makes the multipath the editor's and lists its paths in the main panel.
void take_multipath(const char *name, MP_head *head) {
  edit_file_name = name;
  edit_multipath = head;
  edit_current = MP_path_next(head, nullptr);
  // One text for the whole list where the names allow: inserted one by one, the paths of a
  // large file would take minutes.
  std::string list;
  if (edit_path_list_text(head, &list)) {
    if (!list.empty()) kiv_set_string(edit_main_panel, "Path names", list.c_str());
  } else {
    for (MP_path *p = MP_path_next(head, nullptr); p; p = MP_path_next(head, p))
      kiv_list_insert(edit_main_panel, "Path names", p->name);
  }
  edit_refresh();
}

}  // namespace

void edit_load_multipath(const char *name) { take_multipath(name, open_or_end(name)); }

void edit_select_current_path() {
  if (!edit_current) return;
  kiv_widget *list = kiv_find(edit_main_panel, "Path names");
  if (!list) return;
  int index = edit_line_index(list->text, edit_current->name);
  if (index >= 0) kiv_set_int(edit_main_panel, "Path names", index);
}

namespace {

void refresh_path() {
  if (!edit_current) {
    enable_widgets(false);
    return;
  }
  enable_widgets(true);
  MP_path *path = edit_current;
  kiv_panel *mode = edit_panel_by_mode();

  kiv_set_int(edit_main_panel, "Closed", MP_closed_read(path));
  kiv_set_string(mode, "Path name", path->name);
  kiv_set_string(mode, "Track names", edit_track_list(path).c_str());
  std::string track = text_of(mode, "Track name");
  int column = track.empty() ? -1 : MP_get_track_index(path, track.c_str());
  if (!track.empty() && column < 0) kiv_set_string(mode, "Track name", "");
  else kiv_set_int(mode, "Track names", column);

  int n = MP_num_points(path);
  int k = kiv_get_int(edit_main_panel, "Index");
  // An index left at -1 by a path without keys would make every key edit of the next path
  // go nowhere.
  if (k < 0 && n > 0) {
    k = 0;
    kiv_set_int(edit_main_panel, "Index", k);
  }
  if (k < n) {
    kiv_set_float(edit_main_panel, "Value",
                  MP_value_read(path, k, text_of(edit_main_panel, "Track name").c_str()));
  } else {
    k = n - 1;
    kiv_set_int(edit_main_panel, "Index", k);
  }
  if (n == 0) return;

  kiv_set_int(edit_main_panel, "Break", MP_brk_read(path, k));
  int type = MP_type_read(path, k);
  if (type == MP_BSPLINE) kiv_set_int(edit_main_panel, "Point type", 0);
  else if (type == MP_PBLEND) kiv_set_int(edit_main_panel, "Point type", 1);

  refresh_curve();
}

}  // namespace

void edit_refresh() {
  refresh_path();
  edit_curve_points = edit_curve_keys();
}

void edit_start(const char *name) {
  // The file first: one the editor refuses ends the program before any window opens, and so
  // before a window position is written; a refusal leaves nothing behind.
  MP_head *head = open_or_end(name);
  edit_make_main_panel();
  take_multipath(name, head);
  edit_graph = graph_create(name);
  // In place of the window's own close, which hides it: nothing in the editor shows it again.
  const int was = glutGetWindow();
  glutSetWindow(edit_graph->win);
  kiv_window_close_func(edit_graph_close_cb);
  if (was > 0) glutSetWindow(was);
  edit_graph->points = 1;
  graph_set_spline(edit_graph, 1);
  edit_graph->key_editing = 1;
  graph_set_key_callback(edit_graph, edit_graph_key_cb);
  edit_select_current_path();
}
