// The shared commands: frames, the current point and the point list, and the write.
#include "brannow_actions.h"

#include <climits>
#include <cstdio>
#include <string>

#include "brannow_frames.h"
#include "brannow_image_edit.h"
#include "brannow_point_edit.h"
#include "brannow_points.h"
#include "brannow_preview_player.h"
#include "brannow_refresh.h"
#include "brannow_track_file.h"
#include "brannow_ui_state.h"
#include "kiv.h"

namespace {

// f + by, clamped to the range (a large "Step" must not overflow).
int frame_plus(int f, long long by) {
  // The sum is done in long long so a huge step cannot wrap; with a range of 1..100, f 10 and by
  // -20 give -10, clamped to 1.
  long long g = f + by;
  if (g < min_frame()) return min_frame();
  if (g > max_frame()) return max_frame();
  return int(g);
}

void show_now(int frame) {
  // Panels are refreshed after loading and drawing so they read the new frame's data.
  load_frame(frame);
  draw_image_now();
  refresh_panels();
}

std::string text_of(const char *widget) {
  // An empty string stands for both a missing main panel and a widget without text.
  const char *t = main_panel ? kiv_get_string(main_panel, widget) : nullptr;
  return t ? t : "";
}

}  // namespace

// ---- frames ----

void go_to_frame(int frame) {
  if (!image_view) return;
  if (frame < min_frame()) frame = min_frame();
  if (frame > max_frame()) frame = max_frame();
  show_frame(frame);
  // With the preview panel open the frame goes to the preview only; the image window is not loaded
  // or drawn.
  if (panel_shown(preview_panel)) {
    draw_preview_frame(frame, 1);
    return;
  }
  show_now(frame);
}

void go_to_key(int direction) {
  if (!image_view) return;
  if (!current_point) {
    warn_no_current_point();
    return;
  }
  int f = current_frame();
  int n = MP_num_points(current_point);
  int i = 0;
  while (i < n && point_key_frame(current_point, i) <= f) i++;
  int target;
  // Any direction other than 1 goes backward.
  if (direction == 1) {
    if (i == n) return;
    target = i;
  } else {
    if (i == 0) return;
    if (i > 1 && point_key_frame(current_point, i - 1) >= f) i--;
    target = i - 1;
  }
  int g = point_key_frame(current_point, target);
  // Unlike go_to_frame this draws in the image window even while the preview panel is open.
  show_frame(g);
  show_now(g);
}

void move_frame(int direction) {
  if (!image_view) return;
  int f = current_frame();
  if (direction > 0) {
    // The move happens only if the whole step fits: with a step of 5 and a range ending at 100,
    // frame 98 stays put.
    if ((long long)f + frame_step() <= max_frame()) go_to_frame(f + frame_step());
  } else {
    if ((long long)f - frame_step() >= min_frame()) go_to_frame(f - frame_step());
  }
}

void move_by_step(int direction) {
  if (!image_view) return;
  int f = current_frame();
  // Unlike move_frame, a step that overshoots is clamped: with "Step" 10 and a range ending at
  // 100, frame 95 goes to 100.
  const long long step = kiv_get_int(main_panel, "Step");
  if (direction > 0) {
    if (f != max_frame()) go_to_frame(frame_plus(f, step));
  } else {
    if (f != min_frame()) go_to_frame(frame_plus(f, -step));
  }
}

// ---- runs that show frames without reading them ----

namespace {

// INT_MIN marks that nothing is held, so return_to_user_frame moves at most once per hold, and
// release_user_frame drops the hold without moving.
int held_frame = INT_MIN;  // the user's frame while such a run goes, INT_MIN otherwise

}  // namespace

void hold_user_frame(void) { held_frame = current_frame(); }

void return_to_user_frame(void) {
  if (held_frame == INT_MIN) return;
  const int frame = held_frame;
  // The hold is cleared before moving, so nothing go_to_frame calls can find it still set.
  held_frame = INT_MIN;
  go_to_frame(frame);
}

void release_user_frame(void) { held_frame = INT_MIN; }

// ---- the current point and the "Point list" ----

void select_point_in_list(const char *name) {
  if (main_panel && name) kiv_select_item(main_panel, "Point list", name);
}

std::vector<std::string> point_list_names(void) {
  std::vector<std::string> names;
  const char *text = main_panel ? kiv_get_string(main_panel, "Point list") : nullptr;
  std::string all = text ? text : "";
  size_t at = 0;
  // "a\nb" splits into "a" and "b"; a trailing newline adds no empty name because the loop stops
  // at the end, but two newlines in a row give an empty one.
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    names.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

void show_loaded_track_data(int reread) {
  if (!main_panel || !track_head) return;
  // The list is rebuilt from scratch; paths with fixed names never appear in it.
  kiv_set_string(main_panel, "Point list", "");
  for (MP_path *p = track_head->paths; p; p = p->next)
    if (!is_fixed_path_name(p->name)) kiv_list_insert(main_panel, "Point list", p->name);
  if (current_point) select_point_in_list(current_point->name);
  // A reread keeps the frame the user is on; only a fresh load goes to the first frame.
  if (!reread) {
    show_frame(min_frame());
    redraw_image();
  }
}

void choose_listed_point(void) {
  const std::string name = kiv_get_item_text(main_panel, "Point list");
  MP_path *point = track_head ? MP_path_find(track_head, name.c_str()) : nullptr;
  // A listed name with no matching path leaves the current point unchanged and only prints an
  // error.
  if (!point) {
    std::fprintf(stderr, "ERROR: cannot find path %s???\n", name.c_str());
    return;
  }
  current_point = point;
  refresh_panels();
  if (kiv_get_int(main_panel, "Center"))
    draw_image_now();
  else
    post_image_redisplay();
  kiv_set_string(main_panel, "Point name", name.c_str());
  // The Delete panel and Undo belong to the previous point, so they are closed and switched off.
  close_panel(delete_panel);
  kiv_deactivate(main_panel, "Undo");
}

void create_point_at(const float pos[2]) {
  std::string name = text_of("Point name");
  MP_path *point = nullptr;
  // An empty name skips creation; a null from create_point_path also ends in the bell, with
  // nothing inserted in the list.
  if (!name.empty()) point = create_point_path(name.c_str(), current_frame(), pos);
  if (!point) {
    ring_bell();
    return;
  }
  kiv_list_insert(main_panel, "Point list", name.c_str());
  select_point_in_list(name.c_str());
  current_point = point;
  // Every change to the track data raises dirty_count.
  dirty_count++;
  refresh_panels();
  post_image_redisplay();
  save_undo(UNDO_CREATED);
}

void set_key_here(int on) {
  if (!current_point) {
    warn_no_current_point();
    // The "Key" box is turned back off, since no key can exist without a point.
    kiv_set_int(main_panel, "Key", 0);
    return;
  }
  int f = current_frame();
  int key = point_key_at(current_point, f);
  // A request that matches the key's existing state prints an error and changes nothing.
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
    // The box goes back on because the only key stays.
    kiv_set_int(main_panel, "Key", 1);
    return;
  }
  float p[2];
  // The new key takes the position point_at gives for this frame, so adding a key does not move
  // the point.
  point_at(current_point, f, p);
  if (on)
    add_point_key(current_point, f, p[0], p[1]);
  else
    remove_point_key(current_point, key);
  refresh_panels();
  post_image_redisplay();
  save_undo(UNDO_CHANGED);
  dirty_count++;
}

// ---- writing ----

bool take_track_file_name(const char *typed) {
  if (!typed || !*typed) {
    ring_bell();
    return false;
  }
  set_text(&track_file_name, typed);
  return true;
}

int write_track_file(void) {
  if (!track_file_ready()) {
    ring_bell();
    return -1;
  }
  if (write_panel) {
    kiv_widget *filename = kiv_find(write_panel, "Filename");
    // A name typed without Return counts as given; the editing ends here so that closing the
    // panel does not run the field's callback, which would write a second time.
    if (filename && kiv_widget_editing(filename)) {
      // Stopping the edit first keeps the field's own callback from running again when the panel
      // closes.
      kiv_text_stop_editing(filename);
      if (!take_track_file_name(kiv_get_string(write_panel, "Filename"))) return -1;
    }
  }
  // Values still in the panels go into the data before it is written.
  store_panel_values();
  // The object translations go to the file as x, y, z whatever form the panels show.
  std::string error;
  int status = write_track_data(polar_mode == 1, &error);
  if (status == 0) close_panel(write_panel);
  // A write the user asked for that did not happen is said where the program's errors are.
  kiv_panel *owner = main_panel ? main_panel : write_panel;
  if (status != 0 && owner) kiv_error(owner, error.c_str());
  return status;
}
