// The callbacks of the editor's panels and of its curve window. Every change to the
// multipath raises the change count, so that Quit asks before unsaved work is lost.
#include "tessik.h"

#include "graph_model.h"
#include "tessik_core.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string text_of(kiv_panel *panel, const char *name) {
  const char *text = kiv_get_string(panel, name);
  return text ? text : "";
}

// The text of the widget that called, or of the named widget when none did.
std::string typed(kiv_widget *w, kiv_panel *panel, const char *name) {
  const char *text = w ? kiv_widget_get_string(w) : kiv_get_string(panel, name);
  return text ? text : "";
}

// The selected line of a list, or its first line when nothing is selected.
std::string selected_line(kiv_panel *panel, const char *name) {
  kiv_widget *list = kiv_find(panel, name);
  if (!list) return std::string();
  return edit_line(list->text, list->value < 0 ? 0 : list->value);
}

int index_value() { return kiv_get_int(edit_main_panel, "Index"); }

bool key_exists(int k) { return edit_current && k >= 0 && k < MP_num_points(edit_current); }

// The new-path panel's widgets act only while it builds a path: closing it runs the
// callbacks of inputs still being edited, and those must not reach the main panel's path.
bool stale(kiv_widget *w) {
  return w && edit_new_path_panel && w->panel == edit_new_path_panel && !edit_new_path_mode;
}

bool write_file() {
  fflush(stdout);
  std::string error;
  if (edit_write_file(edit_multipath, edit_file_name.c_str(), &error) != 0) {
    kiv_error(edit_main_panel, error.c_str());
    return false;
  }
  edit_changes = 0;
  return true;
}

void drop_building() {
  MP_path *dropped = edit_building;
  if (!dropped) return;
  edit_building = nullptr;
  if (edit_current == dropped) edit_current = nullptr;
  edit_forget_path(dropped);
  MP_path_destroy(dropped);
}

}  // namespace

// ---- quitting and writing ----

void edit_quit_cb(kiv_widget *, void *) {
  if (edit_changes == 0) exit(0);
  edit_open_panel(&edit_sure_panel, edit_sure_description, "tessik are you sure",
                  {{"yes", edit_quit_anyway_cb},
                   {"write", edit_write_and_quit_cb},
                   {"no", edit_dont_quit_cb}});
}

void edit_quit_anyway_cb(kiv_widget *, void *) {
  edit_changes = 0;
  if (edit_sure_panel && edit_sure_panel->win > 0) kiv_close(edit_sure_panel);
}

// A failed write leaves the question open: the error dialog names the file and the next
// Quit asks again.
void edit_write_and_quit_cb(kiv_widget *, void *) {
  if (write_file() && edit_sure_panel && edit_sure_panel->win > 0) kiv_close(edit_sure_panel);
}

void edit_dont_quit_cb(kiv_widget *, void *) {
  if (edit_sure_panel && edit_sure_panel->win > 0) kiv_close(edit_sure_panel);
}

void edit_write_cb(kiv_widget *, void *) { write_file(); }

// The main panel and the curve window are the program: hidden, they would leave it running
// with no window to reach and no question about the work not written.
void edit_main_close_cb(kiv_panel *) { edit_quit_cb(nullptr, nullptr); }
void edit_graph_close_cb() { edit_quit_cb(nullptr, nullptr); }

// ---- paths ----

void edit_path_names_cb(kiv_widget *, void *) {
  // While a path is built the panels show it, and the new-path panel's name is the one Accept
  // adds: another path chosen here would show its name and tracks there instead. The list goes
  // back to the line of the main panel's path.
  if (edit_new_path_mode) {
    kiv_beep();
    kiv_widget *list = kiv_find(edit_main_panel, "Path names");
    if (list)
      kiv_set_int(edit_main_panel, "Path names",
                  edit_line_index(list->text, text_of(edit_main_panel, "Path name")));
    return;
  }
  std::string name = selected_line(edit_main_panel, "Path names");
  kiv_set_string(edit_main_panel, "Path name", name.c_str());
  edit_current = MP_path_find(edit_multipath, name.c_str());
  edit_refresh();
}

void edit_path_name_cb(kiv_widget *w, void *) {
  if (!edit_current) {
    kiv_set_string(edit_main_panel, "Path name", "");
    return;
  }
  std::string name = typed(w, edit_main_panel, "Path name");
  if (name.empty() || name == edit_current->name) return;
  // The path being built is named in the new-path panel; it is in no list yet.
  if (edit_current == edit_building) {
    kiv_beep();
    kiv_set_string(edit_main_panel, "Path name", selected_line(edit_main_panel, "Path names").c_str());
    return;
  }
  if (MP_path_find(edit_multipath, name.c_str())) {
    kiv_beep();
    kiv_set_string(edit_main_panel, "Path name", edit_current->name);
    return;
  }
  std::string old = edit_current->name;
  MP_path_rename(edit_current, name.c_str());
  if (name != edit_current->name) {
    // Out of memory: the path keeps its name, and the input shows it again.
    fprintf(stderr, "tessik ERROR: out of memory renaming path %s to %s\n", old.c_str(), name.c_str());
    kiv_beep();
    kiv_set_string(edit_main_panel, "Path name", edit_current->name);
    return;
  }
  kiv_list_change(edit_main_panel, "Path names", old.c_str(), name.c_str());
  edit_changed();
}

void edit_delete_path_cb(kiv_widget *, void *) {
  std::string name = text_of(edit_main_panel, "Path name");
  MP_path *path = MP_path_find(edit_multipath, name.c_str());
  if (!path) {
    fprintf(stderr, "Error: cannot find path %s\n", name.c_str());
    return;
  }
  bool was_current = path == edit_current;
  edit_forget_path(path);
  MP_path_delete(edit_multipath, path, 1);
  kiv_list_delete(edit_main_panel, "Path names", name.c_str());
  kiv_widget *list = kiv_find(edit_main_panel, "Path names");
  if (kiv_list_count(edit_main_panel, "Path names") > 0) {
    if (list->value > 0) kiv_set_int(edit_main_panel, "Path names", list->value - 1);
    kiv_set_string(edit_main_panel, "Path name", selected_line(edit_main_panel, "Path names").c_str());
    if (was_current)
      edit_current = MP_path_find(edit_multipath, text_of(edit_main_panel, "Path name").c_str());
  } else {
    kiv_set_string(edit_main_panel, "Path name", "");
    if (was_current) edit_current = nullptr;
  }
  edit_changed();
}

void edit_closed_cb(kiv_widget *, void *) {
  if (!edit_current) return;
  MP_closed_write(edit_current, kiv_get_int(edit_main_panel, "Closed"));
  edit_changed();
}

// ---- building a new path ----

void edit_new_path_cb(kiv_widget *, void *) {
  bool made = edit_open_panel(&edit_new_path_panel, edit_new_path_description, "tessik new path",
                              {{"Path name", edit_new_path_name_cb},
                               {"Number points", edit_number_points_cb},
                               {"Accept", edit_new_path_accept_cb},
                               {"Cancel", edit_new_path_cancel_cb},
                               {"Track name", edit_track_name_cb},
                               {"Track names", edit_track_names_cb},
                               {"New track", edit_new_track_cb},
                               {"Delete track", edit_delete_track_cb}});
  if (made) {
    kiv_set_close_func(edit_new_path_panel, edit_new_path_close_cb);
    kiv_set_int(edit_new_path_panel, "Number points", 2);
    kiv_set_string(edit_new_path_panel, "Track name", "");
    kiv_set_string(edit_new_path_panel, "Track names", "");
  }
  kiv_panel *p = edit_new_path_panel;
  std::string name = edit_free_path_name(edit_multipath);
  kiv_set_string(p, "Path name", name.c_str());
  kiv_widget *list = kiv_find(p, "Track names");
  std::vector<std::string> tracks = edit_lines(list ? list->text : nullptr);
  std::vector<const char *> names;
  for (const std::string &t : tracks) names.push_back(t.c_str());
  // A path built before and not accepted is dropped.
  drop_building();
  edit_building = MP_path_create(name.c_str(), 0, nullptr, static_cast<int>(names.size()),
                                 names.data());
  edit_current = edit_building;
  if (!edit_building) {
    fprintf(stderr, "tessik ERROR: out of memory for path %s\n", name.c_str());
    return;
  }
  int count = kiv_get_int(p, "Number points");
  if (!edit_point_count_allowed(count)) {
    kiv_beep();
    count = 0;
    kiv_set_int(p, "Number points", count);
  }
  MP_append_points(edit_building, count);
  edit_new_path_mode = 1;
}

void edit_new_path_name_cb(kiv_widget *w, void *) {
  if (!edit_building) return;
  std::string name = typed(w, edit_new_path_panel, "Path name");
  if (name.empty()) return;
  MP_path *other = MP_path_find(edit_multipath, name.c_str());
  if (other && other != edit_building) {
    kiv_beep();
    kiv_set_string(edit_new_path_panel, "Path name", edit_building->name);
    return;
  }
  MP_path_rename(edit_building, name.c_str());
  if (name != edit_building->name) {
    fprintf(stderr, "tessik ERROR: out of memory renaming path %s to %s\n", edit_building->name, name.c_str());
    kiv_beep();
    kiv_set_string(edit_new_path_panel, "Path name", edit_building->name);
  }
}

void edit_number_points_cb(kiv_widget *w, void *) {
  if (!edit_building || !w) return;
  int count = kiv_widget_get_int(w);
  if (!edit_point_count_allowed(count)) {
    kiv_beep();
    kiv_set_int(edit_new_path_panel, "Number points", MP_num_points(edit_building));
    return;
  }
  edit_set_point_count(edit_building, count);
  edit_curve_points = edit_curve_keys();
}

void edit_new_path_accept_cb(kiv_widget *, void *) {
  if (!edit_new_path_mode || !edit_building) return;
  // The name may have been given to another path since the proposal: nothing is lost, the
  // panel stays open for another name.
  if (MP_path_add(edit_multipath, edit_building) < 1) {
    kiv_beep();
    return;
  }
  MP_path *added = edit_building;
  // Inputs still being edited finish here, on the added path (a new name included).
  kiv_close(edit_new_path_panel);
  kiv_list_insert(edit_main_panel, "Path names", added->name);
  edit_building = nullptr;
  edit_current = added;
  edit_select_current_path();
  edit_new_path_mode = 0;
  edit_changed();
  edit_refresh();
}

void edit_new_path_cancel_cb(kiv_widget *, void *) {
  // Inputs still being edited finish first, on the path about to be dropped.
  if (edit_new_path_panel && edit_new_path_panel->win > 0) kiv_close(edit_new_path_panel);
  if (!edit_new_path_mode) return;
  edit_new_path_mode = 0;
  drop_building();
  edit_current = MP_path_next(edit_multipath, nullptr);
  edit_refresh();
}

// Only hidden, the panel would leave new-path mode on: the main panel's key edits would go to
// a path that no window shows.
void edit_new_path_close_cb(kiv_panel *) { edit_new_path_cancel_cb(nullptr, nullptr); }

// ---- tracks ----

void edit_track_names_cb(kiv_widget *w, void *) {
  if (stale(w)) return;
  kiv_panel *mode = edit_panel_by_mode();
  kiv_set_string(mode, "Track name", selected_line(mode, "Track names").c_str());
  edit_refresh();
}

void edit_track_name_cb(kiv_widget *w, void *) {
  if (stale(w)) return;
  if (!edit_current) {
    kiv_set_string(edit_main_panel, "Track name", "");
    return;
  }
  kiv_panel *mode = edit_panel_by_mode();
  std::string name = typed(w, mode, "Track name");
  if (name.empty()) return;
  kiv_widget *list = kiv_find(mode, "Track names");
  int selected = list ? list->value : -1;
  std::string old = selected_line(mode, "Track names");
  if (MP_get_track_index(edit_current, name.c_str()) >= 0) {
    // The selected track's own name, as the input shows it, is no rename.
    if (selected >= 0 && name == old) return;
    kiv_beep();
    kiv_set_string(mode, "Track name", old.c_str());
    return;
  }
  if (selected < 0) return;
  edit_rename_track(edit_current, selected, name.c_str());
  kiv_list_replace(mode, "Track names", old.c_str(), name.c_str());
  if (edit_graph) {
    graph_clear(edit_graph);
    graph_add_path(edit_graph, edit_current, name.c_str(), 255, 255, 255);
  }
  edit_refresh();
  edit_changed();
}

void edit_new_track_cb(kiv_widget *w, void *) {
  if (stale(w)) return;
  edit_open_panel(&edit_new_track_panel, edit_new_track_description, "tessik new track",
                  {{"Accept", edit_new_track_accept_cb},
                   {"New track name", edit_new_track_accept_cb},
                   {"Cancel", edit_new_track_cancel_cb}});
  kiv_set_string(edit_new_track_panel, "New track name", "");
}

void edit_new_track_accept_cb(kiv_widget *, void *) {
  // Closing the panel finishes an input being edited with this same callback, and a Cancel
  // does so too: only an open panel accepts.
  if (!edit_new_track_panel || edit_new_track_panel->win < 0) return;
  std::string name = text_of(edit_new_track_panel, "New track name");
  if (!name.empty() && edit_current) {
    const char *names[] = {name.c_str()};
    const int had = MP_num_tracks(edit_current);
    errno = 0;
    MP_track_add(edit_current, 1, names);
    if (MP_num_tracks(edit_current) > had)
      edit_changed();
    else if (errno == ENOMEM)
      fprintf(stderr, "tessik ERROR: out of memory for track %s of %s\n", name.c_str(), edit_current->name);
  }
  kiv_close(edit_new_track_panel);
  edit_refresh();
}

void edit_new_track_cancel_cb(kiv_widget *, void *) {
  if (edit_new_track_panel && edit_new_track_panel->win > 0) kiv_close(edit_new_track_panel);
}

void edit_delete_track_cb(kiv_widget *w, void *) {
  if (stale(w) || !edit_current) return;
  kiv_panel *mode = edit_panel_by_mode();
  std::string name = text_of(mode, "Track name");
  if (MP_get_track_index(edit_current, name.c_str()) < 0) return;
  MP_track_delete(edit_current, name.c_str());
  kiv_set_int(mode, "Track names", -1);
  kiv_set_string(mode, "Track name", "");
  edit_changed();
  edit_refresh();
}

// ---- keys ----

void edit_new_point_cb(kiv_widget *, void *) {
  if (!edit_current) return;
  int before = MP_num_points(edit_current);
  edit_insert_midpoint(edit_current, index_value());
  if (MP_num_points(edit_current) != before) edit_changed();
  edit_refresh();
}

void edit_delete_point_cb(kiv_widget *, void *) {
  if (!edit_current) return;
  int k = index_value(), before = MP_num_points(edit_current);
  if (k < before) MP_delete_point(edit_current, k);
  if (MP_num_points(edit_current) != before) edit_changed();
  edit_refresh();
}

void edit_point_down_cb(kiv_widget *, void *) {
  if (!edit_current) return;
  int k = index_value() - 1;
  kiv_set_int(edit_main_panel, "Index", k < 0 ? 0 : k);
  edit_refresh();
}

void edit_point_up_cb(kiv_widget *, void *) {
  if (!edit_current) return;
  int k = index_value();
  if (k < MP_num_points(edit_current) - 1) kiv_set_int(edit_main_panel, "Index", k + 1);
  edit_refresh();
}

void edit_value_cb(kiv_widget *, void *) {
  if (!edit_current) {
    kiv_set_string(edit_main_panel, "Value", "");
    return;
  }
  int k = index_value();
  std::string track = text_of(edit_main_panel, "Track name");
  if (key_exists(k) && MP_get_track_index(edit_current, track.c_str()) >= 0) {
    // A key that is no number (typed as nan or inf, or too large for a float) would vanish
    // from the curves and be written to the file as it is: the key keeps its value, which
    // the refresh shows again.
    const float value = kiv_get_float(edit_main_panel, "Value");
    if (!std::isfinite(value)) {
      kiv_beep();
      fprintf(stderr, "tessik ERROR: value %s is not a finite number; the key keeps its value\n",
              text_of(edit_main_panel, "Value").c_str());
    } else {
      MP_value_write(edit_current, k, track.c_str(), value);
      edit_changed();
    }
  }
  edit_refresh();
}

void edit_point_type_cb(kiv_widget *, void *) {
  int k = index_value();
  if (!key_exists(k)) return;
  int choice = kiv_get_int(edit_main_panel, "Point type");
  if (choice == 0) MP_type_write(edit_current, k, MP_BSPLINE);
  else if (choice == 1) MP_type_write(edit_current, k, MP_PBLEND);
  edit_changed();
  edit_refresh();
}

void edit_break_cb(kiv_widget *, void *) {
  int k = index_value();
  if (!key_exists(k)) return;
  MP_brk_write(edit_current, k, kiv_get_int(edit_main_panel, "Break"));
  edit_changed();
}

void edit_lock_time_cb(kiv_widget *, void *) {
  if (edit_graph) graph_set_lock_time(edit_graph, kiv_get_int(edit_main_panel, "Lock time"));
}

// ---- the curve window ----

void edit_graph_key_cb(MP_path *path, int index, const char *track, int done) {
  (void)done;
  // A report with a path is a drag that wrote a key; one without follows a release or an
  // Alt-click insertion, which shows in the curve's key count.
  if (path) edit_changed();
  else if (edit_curve_keys() != edit_curve_points) edit_changed();
  if (path && path == edit_current) {
    if (track && strcmp(track, "t") == 0 && kiv_get_int(edit_main_panel, "Snap time"))
      edit_snap_time(path, index);
    if (index_value() != index) kiv_set_int(edit_main_panel, "Index", index);
    if (track && text_of(edit_main_panel, "Track name") == track)
      kiv_set_float(edit_main_panel, "Value", MP_value_read(path, index, track));
  }
  if (path != edit_report_path || index != edit_report_index) {
    edit_refresh();
    edit_report_path = path;
    edit_report_index = index;
  }
  edit_curve_points = edit_curve_keys();
}
