// The Delete panel.
#include "brannow_delete_panel.h"

#include <string>
#include <vector>

#include "brannow_actions.h"
#include "brannow_point_edit.h"
#include "brannow_points.h"
#include "brannow_preview_player.h"
#include "brannow_refresh.h"
#include "brannow_ui_state.h"
#include "kiv.h"

// The widget names in this description ("min", "max", "Mode", "Go", "Cancel", "Point name") are
// the keys the functions below pass to kiv_set_callback, kiv_get_int and kiv_set_string, so a name
// changed here must change there too. The Mode items are indexed in order: 0 is "Delete whole
// path" and 1 is "Delete range", the values delete_mode_cb and delete_go_cb test.
const char delete_panel_description[] =
    "265 110\n"
    "Bold_label;Title;Delete;10;88\n"
    "Text_input;min;0;150;50;200\n"
    "Text_input;max;0;206;50;256\n"
    "Button;Go;Delete it;10;6;120\n"
    "Radio_button;Mode;Delete whole path|Delete range;10;44\n"
    "Button;Cancel;Cancel;146;6;256\n"
    "Label;Point name;Point name;80;88\n"
    "Help\n"
    "Delete it\n"
    "Deletes the current point, or its keys from min to max.  Undo brings them back.\n"
    "\n"
    "Mode\n"
    "Delete whole path deletes the point; Delete range deletes its keys from min to max, and\n"
    "the point is invalid in those frames afterwards.  A range that takes in every key\n"
    "deletes the whole point.\n"
    "\n"
    "min\n"
    "The first frame of the range.\n"
    "\n"
    "max\n"
    "The last frame of the range.\n"
    "\n"
    "Cancel\n"
    "Closes the panel without deleting.\n";

namespace {

// Any non-zero on activates both range fields and zero deactivates them; the panel is created with
// Mode 0, so they start inactive.
void set_range_input(int on) {
  for (const char *name : {"min", "max"}) set_active(delete_panel, name, on != 0);
}

// The line of "Point list" that holds name (0 when none does).
int list_line_of(const std::string &name) {
  const std::vector<std::string> lines = point_list_names();
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i] == name) return int(i);
  return 0;
}

// The whole current point goes; the entry above it in the list (or the first) becomes current.
void delete_whole_point() {
  // The copy keeps the name after current_point is passed to MP_path_delete and set to null.
  std::string name = current_point->name;
  // The point's line decides which entry follows it: the list loses its selection when a line
  // is removed.
  int line = list_line_of(name);
  // A run stepping this point would go on into freed data.
  end_idle_run();
  // Playback is ended along with the idle run before the list entry, the undo state and the path
  // change.
  end_preview_playback();
  kiv_list_delete(main_panel, "Point list", name.c_str());
  // The undo state is saved while the point is still in track_head, before MP_path_delete removes
  // it, so Undo can bring it back.
  save_undo(UNDO_DELETED);
  MP_path_delete(track_head, current_point, 1);
  current_point = nullptr;
  if (kiv_list_count(main_panel, "Point list") > 0) {
    kiv_set_int(main_panel, "Point list", line > 0 ? line - 1 : 0);
    const std::string next = kiv_get_item_text(main_panel, "Point list");
    // The new current point is found by the selected line's text, so each list line must match a
    // path name in track_head.
    current_point = MP_path_find(track_head, next.c_str());
    kiv_set_string(main_panel, "Point name", next.c_str());
  } else {
    // With the list empty no point is current, and the name label is cleared to match.
    kiv_set_string(main_panel, "Point name", "");
  }
}

}  // namespace

// The panel is created once and reused; a later opening keeps Mode and the range fields' state as
// they were left and only refreshes the point name and the min..max range.
void main_panel_delete_point_cb(kiv_widget *, void *) {
  if (!current_point) {
    warn_no_current_point();
    return;
  }
  if (delete_panel) {
    kiv_open(delete_panel);
  } else {
    delete_panel = kiv_create(delete_panel_description, "brannow_delete");
    // A failed creation leaves delete_panel null, so the next press tries to create the panel
    // again.
    if (!delete_panel) return;
    kiv_set_callback(delete_panel, "Mode", delete_mode_cb, nullptr);
    kiv_set_callback(delete_panel, "Go", delete_go_cb, nullptr);
    kiv_set_callback(delete_panel, "Cancel", delete_close, nullptr);
    kiv_set_int(delete_panel, "Mode", 0);
    set_range_input(0);
  }
  kiv_set_string(delete_panel, "Point name", current_point->name);
  // With keys, min and max become the frames point_key_frame gives for key 0 and key n-1; with no
  // keys both fields keep their earlier values.
  int n = MP_num_points(current_point);
  if (n > 0) {
    kiv_set_int(delete_panel, "min", point_key_frame(current_point, 0));
    kiv_set_int(delete_panel, "max", point_key_frame(current_point, n - 1));
  }
}

void delete_mode_cb(kiv_widget *, void *) { set_range_input(kiv_get_int(delete_panel, "Mode") == 1); }

void delete_close(kiv_widget *, void *) { close_panel(delete_panel); }

void delete_go_cb(kiv_widget *, void *) {
  // Without a current point or track data nothing is deleted; the panel just closes.
  if (!current_point || !track_head) {
    delete_close(nullptr, nullptr);
    return;
  }
  int min = kiv_get_int(delete_panel, "min"), max = kiv_get_int(delete_panel, "max");
  // Mode 0 always deletes the whole point; Mode 1 also does so when range_covers_point finds the
  // range takes in every key.
  if (kiv_get_int(delete_panel, "Mode") == 0 || range_covers_point(current_point, min, max)) {
    delete_whole_point();
  } else {
    // The undo state is taken before delete_point_keys changes the point.
    save_undo(UNDO_CHANGED);
    delete_point_keys(current_point, min, max);
  }
  delete_close(nullptr, nullptr);
  // One change is counted for either branch, and it is counted after the panel has closed; the
  // panels and image are then redrawn with whichever point is now current.
  dirty_count++;
  refresh_panels();
  draw_image_now();
  redraw_valid_window();
}
