// Point operations of the main panel.
#include "brannow_point_callbacks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "brannow_delete_panel.h"
#include "brannow_main_panel.h"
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

void point_name_cb(kiv_widget *, void *) {
  if (!current_point) {
    warn_no_current_point();
    kiv_set_string(main_panel, "Point name", "");
    return;
  }
  std::string name = text_of("Point name");
  if (name.empty() || MP_path_find(track_head, name.c_str())) {
    ring_bell();
    return;
  }
  std::string old = current_point->name;
  kiv_list_change(main_panel, "Point list", old.c_str(), name.c_str());
  select_point_in_list(name.c_str());
  MP_path_rename(current_point, name.c_str());
  if (delete_panel) kiv_set_string(delete_panel, "Point name", name.c_str());
  dirty_count++;
  save_undo(UNDO_CHANGED);
}

void main_panel_new_point_cb(kiv_widget *, void *) {
  if (!track_file_ready()) {
    ring_bell();
    return;
  }
  write_backups();
  new_point_state = 1;
  kiv_set_string(main_panel, "Point name", next_point_name().c_str());
  dirty_count++;
  delete_close(nullptr, nullptr);
}

void create_point_at(const float pos[2]) {
  std::string name = text_of("Point name");
  MP_path *point = nullptr;
  if (!name.empty()) point = create_point_path(name.c_str(), current_frame(), pos);
  if (!point) {
    ring_bell();
    return;
  }
  kiv_list_insert(main_panel, "Point list", name.c_str());
  select_point_in_list(name.c_str());
  current_point = point;
  dirty_count++;
  refresh_panels();
  post_image_redisplay();
  save_undo(UNDO_CREATED);
}

void point_list_cb(kiv_widget *, void *) {
  char name[512] = "";
  kiv_get_item(main_panel, "Point list", name);
  MP_path *point = track_head ? MP_path_find(track_head, name) : nullptr;
  if (!point) {
    std::fprintf(stderr, "ERROR: cannot find path %s???\n", name);
    return;
  }
  current_point = point;
  refresh_panels();
  if (kiv_get_int(main_panel, "Center"))
    draw_image_now();
  else
    post_image_redisplay();
  kiv_set_string(main_panel, "Point name", name);
  delete_close(nullptr, nullptr);
  kiv_deactivate(main_panel, "Undo");
}

void key_cb(kiv_widget *w, void *) {
  int on = w ? w->value : kiv_get_int(main_panel, "Key");
  if (!current_point) {
    warn_no_current_point();
    kiv_set_int(main_panel, "Key", 0);
    return;
  }
  int f = current_frame();
  int key = point_key_at(current_point, f);
  if (!on && key < 0) {
    std::fprintf(stderr, "Error: no key but turning key off\n");
    return;
  }
  if (on && key >= 0) {
    std::fprintf(stderr, "Error: key but turning key on\n");
    return;
  }
  if (!on && MP_num_points(current_point) == 1) {
    kiv_warning(main_panel, "Cannot delete only key for this point");
    kiv_set_int(main_panel, "Key", 1);
    return;
  }
  if (on)
    add_point_key(current_point, f, MP_eval(current_point, float(f), "x"), MP_eval(current_point, float(f), "y"));
  else
    remove_point_key(current_point, key);
  refresh_panels();
  post_image_redisplay();
  save_undo(UNDO_CHANGED);
  dirty_count++;
}

void reference_frame_cb(kiv_widget *w, void *) {
  if (!current_point) {
    warn_no_current_point();
    return;
  }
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
  kiv_deactivate(main_panel, "Undo");
}

void undo_button_hook(int available) {
  if (!main_panel) return;
  if (available)
    kiv_activate(main_panel, "Undo");
  else
    kiv_deactivate(main_panel, "Undo");
}
