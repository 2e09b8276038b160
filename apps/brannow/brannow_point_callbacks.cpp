// Point operations of the main panel.
#include "brannow_point_callbacks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "brannow_actions.h"
#include "brannow_point_edit.h"
#include "brannow_points.h"
#include "brannow_refresh.h"
#include "brannow_track_file.h"
#include "brannow_ui_state.h"
#include "kiv.h"

namespace {

std::string text_of(const char *widget) {
  const char *t = main_panel ? kiv_get_string(main_panel, widget) : nullptr;
  return t ? t : "";
}

}  // namespace

// Without a current point the field is emptied, so it never shows a name that belongs to no point.
void point_name_cb(kiv_widget *, void *) {
  if (!current_point) {
    warn_no_current_point();
    kiv_set_string(main_panel, "Point name", "");
    return;
  }
  std::string name = text_of("Point name");
  // MP_path_find looks the name up among all points, so typing the current point's own name also
  // counts as taken and rings the bell. The field is left as typed.
  if (name.empty() || MP_path_find(track_head, name.c_str())) {
    ring_bell();
    return;
  }
  // The old name is copied before the rename because MP_path_rename changes current_point->name.
  // The copy is needed for the error message and to find the old line in "Point list".
  std::string old = current_point->name;
  // Renamed first: a point that keeps its name for want of memory keeps it in the list too.
  MP_path_rename(current_point, name.c_str());
  // Whether the rename took is judged by the name it left, not by a result. On failure the field
  // is set back to the name the point still has.
  if (name != current_point->name) {
    std::fprintf(stderr, "brannow ERROR: out of memory renaming point %s to %s\n", old.c_str(), name.c_str());
    ring_bell();
    kiv_set_string(main_panel, "Point name", current_point->name);
    return;
  }
  // The list line is replaced in place and then selected again. The Delete panel's field follows,
  // so it names the renamed point.
  kiv_list_change(main_panel, "Point list", old.c_str(), name.c_str());
  select_point_in_list(name.c_str());
  if (delete_panel) kiv_set_string(delete_panel, "Point name", name.c_str());
  dirty_count++;
  save_undo(UNDO_CHANGED);
  // The validity window and the other panels that name the point show the new name at once.
  refresh_panels();
}

void main_panel_new_point_cb(kiv_widget *, void *) {
  if (!track_file_ready()) {
    ring_bell();
    return;
  }
  // Backups are written before a new point is pending.
  write_backups();
  // new_point_state is set to 1 so the next left press in the image window places the point under
  // the offered name.
  new_point_state = 1;
  kiv_set_string(main_panel, "Point name", next_point_name().c_str());
  dirty_count++;
  close_panel(delete_panel);
}

void point_list_cb(kiv_widget *, void *) { choose_listed_point(); }

// Called as a callback, the box's own value is used. Called with a null widget, the "Key" box is
// read from the panel instead.
void key_cb(kiv_widget *w, void *) { set_key_here(w ? w->value : kiv_get_int(main_panel, "Key")); }

void reference_frame_cb(kiv_widget *w, void *) {
  if (!current_point) {
    warn_no_current_point();
    return;
  }
  // A reference mark belongs to a key, so a negative index (no key at this frame) changes nothing
  // and adds no undo snapshot.
  int key = point_key_at(current_point, current_frame());
  if (key < 0) {
    std::printf("Shouldn't happen 2\n");
    return;
  }
  int on = w ? w->value : kiv_get_int(main_panel, "Reference frame");
  set_reference_key(current_point, key, on);
  draw_image_now();
  redraw_valid_window();
  dirty_count++;
  save_undo(UNDO_CHANGED);
}

void undo_cb(kiv_widget *, void *) {
  std::string name;
  // REMOVED and ADDED keep "Point list" in step with the point the undo took away or brought back.
  // After a point is restored, the current point is selected again in the list.
  switch (undo_point_edit(&name)) {
    case UNDO_NONE:
      return;
    case UNDO_REFUSED:
      ring_bell();
      return;
    case UNDO_REMOVED:
      kiv_list_delete(main_panel, "Point list", name.c_str());
      break;
    case UNDO_ADDED:
      kiv_list_insert(main_panel, "Point list", name.c_str());
      if (current_point) select_point_in_list(current_point->name);
      break;
    default:
      break;
  }
  dirty_count++;
  refresh_panels();
  post_image_redisplay();
  redraw_valid_window();
  // "Undo" is switched off after an undo has been applied.
  kiv_deactivate(main_panel, "Undo");
}

void undo_button_hook(int available) {
  // Before the main panel exists there is no button to update.
  if (!main_panel) return;
  set_active(main_panel, "Undo", available != 0);
}
