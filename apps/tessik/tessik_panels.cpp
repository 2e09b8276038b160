// The editor's four panel descriptions.
#include "tessik.h"

// The second field of each line is the widget's name, the one edit_make_main_panel attaches
// callbacks by and the callbacks read and set values through; a name changed here must change
// there too, or its widget gets no callback.
const char edit_main_description[] =
    "330 308\n"
    "Bold_label;;tessik;10;288\n"
    "Scrolling_list;Path names;;10;100;113;237\n"
    "Scrolling_list;Track names;;116;100;219;237\n"
    "Label;;Path;12;270\n"
    "Label;;Track;118;270\n"
    "Text_input;Path name;p0;10;240;113\n"
    "Text_input;Track name;x;116;240;219\n"
    "Button;New path;New path...;10;70;111\n"
    "Button;Delete path;Delete path;10;40;111\n"
    "Check_box;Closed;Closed;10;14\n"
    "Radio_button;Point type;Bspline|Pblend|Cubic|Quadratic;228;90\n"
    "Check_box;Break;Break;228;170\n"
    "Button;Write;Write;124;8;213\n"
    "Button;Quit;Quit;220;8;309\n"
    "Button;New track;New track;116;70;217\n"
    "Button;Delete track;Delete track;116;40;217\n"
    "Text_input;Value;0.000;222;240;321\n"
    "Label;Point;Point:;224;270\n"
    "Button;New point;New point;222;212;321\n"
    "Label;Index;0;260;270\n"
    "Arrow_left;Point down;;282;268\n"
    "Arrow_right;Point up;;304;268\n"
    "Button;Delete point;Delete point;222;182;321\n"
    "Check_box;Snap time;Snap time;228;62\n"
    "Check_box;Lock time;Lock time;228;42";

// The buttons "yes", "write" and "no" are the names edit_quit_cb attaches Quit Anyway, Write and
// Quit, and Don't Quit to.
const char edit_sure_description[] =
    "468 462 813 562\n"
    "Label;;Data changed since last write.;\t6;\t80\n"
    "Label;;Are you sure that you want to quit?;\t6;\t60\n"
    "Button;yes;Quit Anyway;\t6;\t6;\t110\n"
    "Button;write;Write and Quit;\t116;\t6;\t230\n"
    "Button;no;Don't Quit;\t236;\t6;\t340\n"
    "Help\n"
    "Quit Anyway\n"
    "Quits without writing: the changes since the last write are lost.\n"
    "\n"
    "Write and Quit\n"
    "Writes the path data to the file, then quits.\n"
    "\n"
    "Don't Quit\n"
    "Aborts this menu without quitting.\n";

// "Path name", "Track name" and "Track names" repeat the main panel's names, so edit_panel_by_mode
// can send the track callbacks to either panel with the same names.
const char edit_new_path_description[] =
    "219 308\n"
    "Bold_label;;New path;12;288\n"
    "Scrolling_list;Track names;t|x;116;100;215;237\n"
    "Label;Name;Name;12;270\n"
    "Label;;Track;118;270\n"
    "Text_input;Path name;p0;10;240;109\n"
    "Text_input;Track name;x;116;240;215\n"
    "Button;Accept;Accept;12;6;101\n"
    "Button;Cancel;Cancel;124;6;213\n"
    "Button;New track;New track;116;70;213\n"
    "Button;Delete track;Delete track;116;40;213\n"
    "Label;;Number points;10;218\n"
    "Text_input;Number points;2;10;188;109";

// edit_new_track_cb attaches edit_new_track_accept_cb to both Accept and the input, so finishing
// the input accepts the name just as the button does.
const char edit_new_track_description[] =
    "219 90\n"
    "Bold_label;;New track name;6;70\n"
    "Button;Accept;Accept;8;6;97\n"
    "Button;Cancel;Cancel;124;6;213\n"
    "Text_input;New track name;;8;36;213";

bool edit_open_panel(kiv_panel **panel, const char *description, const char *name,
                     std::initializer_list<edit_attachment> callbacks) {
  // An existing panel is only opened again: the callbacks given now are ignored, and the widget
  // values and close function set before stay in place.
  if (*panel) {
    kiv_open(*panel);
    return false;
  }
  *panel = kiv_create(description, name);
  // No user data is attached, so every callback works only on the global edit_ state.
  for (const edit_attachment &c : callbacks) kiv_set_callback(*panel, c.widget, c.fn, nullptr);
  // True only here, so callers such as edit_new_path_cb do their one-time setup (a close function,
  // first values) just once.
  return true;
}

void edit_make_main_panel() {
  // Reset so that the call below always creates the panel instead of reopening one.
  edit_main_panel = nullptr;
  edit_open_panel(&edit_main_panel, edit_main_description, "tessik main panel",
                  {{"Quit", edit_quit_cb},
                   {"Write", edit_write_cb},
                   {"Path name", edit_path_name_cb},
                   {"Path names", edit_path_names_cb},
                   {"New path", edit_new_path_cb},
                   {"Delete path", edit_delete_path_cb},
                   {"Track name", edit_track_name_cb},
                   {"Track names", edit_track_names_cb},
                   {"New track", edit_new_track_cb},
                   {"Delete track", edit_delete_track_cb},
                   {"Closed", edit_closed_cb},
                   {"Point type", edit_point_type_cb},
                   {"Break", edit_break_cb},
                   {"Value", edit_value_cb},
                   {"Point up", edit_point_up_cb},
                   {"Point down", edit_point_down_cb},
                   {"New point", edit_new_point_cb},
                   {"Delete point", edit_delete_point_cb},
                   {"Lock time", edit_lock_time_cb}});
  // A printf-style format: a float such as 1.23456 would show as 1.235.
  kiv_set_format(edit_main_panel, "%.3f");
  // A window-manager close runs Quit, so unsaved changes still bring up the question before the
  // program ends.
  kiv_set_close_func(edit_main_panel, edit_main_close_cb);
}
