// The editor's front end: its state, its panels and the callbacks of its widgets and of its
// curve window. The state is the program's; tests of the front end read it directly.
#ifndef TESSIK_TESSIK_H
#define TESSIK_TESSIK_H

#include "graph.h"
#include "kiv.h"
#include "mp.h"

#include <initializer_list>
#include <string>

// ---- state ----
extern std::string edit_file_name;        // the file: read at start-up, written by Write
extern MP_head *edit_multipath;
extern MP_path *edit_current;             // the path the panels show; may be none
extern kiv_panel *edit_main_panel;
extern kiv_panel *edit_sure_panel;        // made on first use, then opened and closed
extern kiv_panel *edit_new_path_panel;
extern kiv_panel *edit_new_track_panel;
extern graph *edit_graph;
extern int edit_changes;                  // raised by every change, cleared by a write
extern int edit_new_path_mode;
extern MP_path *edit_building;            // the path the new-path panel builds; not yet added
extern int edit_widgets_enabled;
extern MP_path *edit_shown_path;          // the curve shown: current path and track selection
extern int edit_shown_track;
extern int edit_curve_points;             // edit_curve_keys() when last seen
extern MP_path *edit_report_path;         // the last key report of the curve window
extern int edit_report_index;

// ---- start-up and refresh ----
void edit_usage();
void edit_make_main_panel();
void edit_load_multipath(const char *name);
void edit_select_current_path();
void edit_refresh();
// Everything start-up does between the command line and the main loop.
void edit_start(const char *name);
// The panel whose "Path name", "Track names" and "Track name" the callbacks use.
kiv_panel *edit_panel_by_mode();
// Takes a path out of every view before it is destroyed: the curve window, the curve shown
// and the last key report.
void edit_forget_path(MP_path *path);
void edit_changed();
// Keys of the path of the curve window's one curve (the path an Alt-click adds keys to);
// 0 when the window shows no curve or several.
int edit_curve_keys();

// ---- panels ----
struct edit_attachment {
  const char *widget;
  kiv_callback fn;
};
// A panel made on first use, with its callbacks attached by widget name (no user data), and
// opened again on later uses. True when this call made it.
bool edit_open_panel(kiv_panel **panel, const char *description, const char *name,
                     std::initializer_list<edit_attachment> callbacks);
extern const char edit_main_description[];
extern const char edit_sure_description[];
extern const char edit_new_path_description[];
extern const char edit_new_track_description[];

// ---- callbacks ----
void edit_quit_cb(kiv_widget *w, void *data);
void edit_write_cb(kiv_widget *w, void *data);
void edit_path_name_cb(kiv_widget *w, void *data);
void edit_path_names_cb(kiv_widget *w, void *data);
void edit_new_path_cb(kiv_widget *w, void *data);
void edit_delete_path_cb(kiv_widget *w, void *data);
void edit_track_name_cb(kiv_widget *w, void *data);
void edit_track_names_cb(kiv_widget *w, void *data);
void edit_new_track_cb(kiv_widget *w, void *data);
void edit_delete_track_cb(kiv_widget *w, void *data);
void edit_closed_cb(kiv_widget *w, void *data);
void edit_point_type_cb(kiv_widget *w, void *data);
void edit_break_cb(kiv_widget *w, void *data);
void edit_value_cb(kiv_widget *w, void *data);
void edit_point_up_cb(kiv_widget *w, void *data);
void edit_point_down_cb(kiv_widget *w, void *data);
void edit_new_point_cb(kiv_widget *w, void *data);
void edit_delete_point_cb(kiv_widget *w, void *data);
void edit_lock_time_cb(kiv_widget *w, void *data);
void edit_quit_anyway_cb(kiv_widget *w, void *data);
void edit_write_and_quit_cb(kiv_widget *w, void *data);
void edit_dont_quit_cb(kiv_widget *w, void *data);
void edit_new_path_name_cb(kiv_widget *w, void *data);
void edit_number_points_cb(kiv_widget *w, void *data);
void edit_new_path_accept_cb(kiv_widget *w, void *data);
void edit_new_path_cancel_cb(kiv_widget *w, void *data);
void edit_new_track_accept_cb(kiv_widget *w, void *data);
void edit_new_track_cancel_cb(kiv_widget *w, void *data);
void edit_graph_key_cb(MP_path *path, int index, const char *track, int done);
// Window-manager closes: of the main panel and of the curve window, Quit; of the new-path
// panel, Cancel.
void edit_main_close_cb(kiv_panel *panel);
void edit_graph_close_cb();
void edit_new_path_close_cb(kiv_panel *panel);

#endif
