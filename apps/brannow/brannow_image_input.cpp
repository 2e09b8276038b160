// Input of the image window; the callbacks are registered with the view by open_image_window.
#include "brannow_image_input.h"

#include <GL/freeglut.h>

#include <algorithm>

#include "brannow_actions.h"
#include "brannow_frames.h"
#include "brannow_image_edit.h"
#include "brannow_point_edit.h"
#include "brannow_points.h"
#include "brannow_preview_player.h"
#include "brannow_refresh.h"
#include "brannow_ui_state.h"
#include "kiv.h"
#include "view2.h"

namespace {

// The default reader behind image_modifiers, which reset_image_input_state puts back.
// glutGetModifiers only answers inside a toolkit input callback, so image_special_cb reads the
// modifiers through the pointer rather than calling it directly.
int toolkit_modifiers(void) { return glutGetModifiers(); }

// The mouse, between a press and its release.
int drag_button = -1;              // -1 none, 0 left, 1 middle
// Set at each press and kept through the drag, so the sub-viewport outline in image_motion_cb runs
// from the press to wherever the pointer is now.
int press_position[2] = {0, 0};    // window pixel of the last press, y up
// Chosen once by choose_drag_target at a middle press, then used by every motion event until the
// release.
int drag_target = TARGET_KEY;      // what a middle drag moves
// Updated at every press and release but not on motion, so a whole middle drag edits the frame it
// started on.
int drag_frame = 0;                // "Frame" at the last mouse event

// Window pixel (y up) of a toolkit position (y down).
void window_point(const VIEW2 *view, int x, int y, int out[2]) {
  out[0] = x;
  // Flips the toolkit's y: in a 480-pixel-high view, toolkit y 0 (the top row) becomes 479 and y
  // 479 becomes 0.
  out[1] = view->height - 1 - y;
}

void to_raster(VIEW2 *view, int x, int y, float pos[2]) {
  int w[2];
  window_point(view, x, y, w);
  view2_window_to_raster(view, w, pos);
}

// Gives 0 when the main panel does not exist, so picking and dragging then skip invalid points.
int show_invalid(void) { return main_panel ? kiv_get_int(main_panel, "Show invalid paths") : 0; }

// Makes a point current as a mouse choice: its name in the fields, selected in the list. A
// snapshot of another point no longer fits, so Undo goes off.
void make_current(MP_path *point) {
  // Undo is turned off only when another point becomes current; picking the current point again
  // keeps its snapshot usable.
  if (point != current_point) kiv_deactivate(main_panel, "Undo");
  current_point = point;
  kiv_set_string(main_panel, "Point name", point->name);
  select_point_in_list(point->name);
}

// DEL: the point whose correlation-window corner is nearest the pointer leaves the track data.
void delete_point_under(VIEW2 *view, int x, int y) {
  if (!main_panel || !track_head) return;
  float pos[2];
  to_raster(view, x, y, pos);
  // Searches the current frame only; when no correlation-window corner is found, DEL does nothing.
  MP_path *point = nearest_window_corner_point(pos, current_frame());
  if (!point) return;
  // A run stepping points would go on into freed data.
  end_idle_run();
  end_preview_playback();
  // Worked out before MP_path_delete, because point must not be read after it.
  const bool was_current = point == current_point;
  // The snapshot is taken only for the current point and before the delete, so Undo can bring the
  // point back.
  if (was_current) save_undo(UNDO_DELETED);
  // The list entry is found by name, so it is removed while point->name can still be read.
  kiv_list_delete(main_panel, "Point list", point->name);
  MP_path_delete(track_head, point, 1);
  if (was_current) {
    // Cleared so that nothing uses the deleted point; the delete panel shows the current point, so
    // it closes as well.
    current_point = nullptr;
    close_panel(delete_panel);
  }
  // Counts as a change; the re-centring in image_display_cb also compares against this count.
  dirty_count++;
  refresh_panels();
  // The whole window: the deleted point's mark must go, not only have the others drawn over.
  draw_image_now();
  redraw_valid_window();
}

int frame_plus(int frame, long long by) {
  // Adds in long long so that a large step cannot overflow int, then clamps to the frame range.
  // For example, frame 95 with by 10 in the range 0..100 gives 100.
  long long g = frame + by;
  return int(std::min<long long>(std::max<long long>(g, min_frame()), max_frame()));
}

void toggle_key(void) {
  kiv_widget *key = main_panel ? kiv_find(main_panel, "Key") : nullptr;
  if (!key) return;
  // Flips the main panel's "Key" box, then adds or removes the key to match its new value.
  kiv_widget_set_int(key, !kiv_widget_get_int(key));
  set_key_here(key->value);
}

}  // namespace

int (*image_modifiers)(void) = toolkit_modifiers;

void image_keyboard_cb(VIEW2 *view, int key, int x, int y) {
  if (!view || !image_view) return;
  // The step is read once, so b and f move by the value in "Step" at the moment the key is
  // pressed.
  const int f = current_frame(), step = frame_step();
  switch (key) {
    case 'b': set_frame(frame_plus(f, -step)); break;
    case 'f': set_frame(frame_plus(f, step)); break;
    case 's': set_frame(min_frame()); break;
    case 'e': set_frame(max_frame()); break;
    case 'w': write_track_file(); break;
    case 'k': toggle_key(); break;
    // 127 is ASCII DEL.
    case 127: delete_point_under(view, x, y); break;
    default: break;
  }
}

void image_special_cb(VIEW2 *, int key, int, int) {
  if (!image_view) return;
  // When there is no reader, no modifier counts as held, so plain arrows nudge the point.
  const int modifiers = image_modifiers ? image_modifiers() : 0;
  const bool shift = modifiers & GLUT_ACTIVE_SHIFT, ctrl = modifiers & GLUT_ACTIVE_CTRL;
  switch (key) {
    case GLUT_KEY_F8:
      view2_set_squeeze(image_view, !view2_is_squeezed(image_view));
      post_image_redisplay();
      break;
    case GLUT_KEY_LEFT:
      // Shift wins over Ctrl. Shift goes to the previous or next key, Ctrl moves by "Step", and a
      // bare arrow nudges.
      if (shift)
        go_to_key(0);
      else if (ctrl)
        move_by_step(-1);
      else
        nudge_point(-1, 0);
      break;
    case GLUT_KEY_RIGHT:
      if (shift)
        go_to_key(1);
      else if (ctrl)
        move_by_step(1);
      else
        nudge_point(1, 0);
      break;
    case GLUT_KEY_UP:
      // The raster's y runs up, so Up nudges by +1 and Down by -1. With Shift, the arrows walk the
      // point list instead.
      if (shift)
        select_neighbour_point(-1);
      else
        nudge_point(0, 1);
      break;
    case GLUT_KEY_DOWN:
      if (shift)
        select_neighbour_point(1);
      else
        nudge_point(0, -1);
      break;
    default: break;
  }
}

void image_mouse_cb(VIEW2 *view, int button, int state, int x, int y) {
  if (!view) return;
  // Recorded before the button filter, so any button's press or release fixes the frame for the
  // next drag.
  drag_frame = current_frame();
  if (button != GLUT_LEFT_BUTTON && button != GLUT_MIDDLE_BUTTON) return;
  if (state == GLUT_UP) {
    drag_button = -1;
    // Only the middle button moves points, so only its release clears point_dragging and redraws.
    if (button == GLUT_MIDDLE_BUTTON) {
      point_dragging = 0;
      post_image_redisplay();
    }
    return;
  }
  if (state != GLUT_DOWN || !main_panel) return;
  window_point(view, x, y, press_position);
  float pos[2];
  view2_window_to_raster(view, press_position, pos);
  if (button == GLUT_LEFT_BUTTON) {
    drag_button = 0;
    // In state 1 this click places a new point instead of picking one, and the state moves to 2,
    // the value create_main_panel starts with.
    if (new_point_state == 1) {
      create_point_at(pos);
      new_point_state = 2;
      return;
    }
    pick_point(pos);
    post_image_redisplay();
    return;
  }
  drag_button = 1;
  // The candidate becomes current only when it lies within PICK_REACH; otherwise the current point
  // is the one dragged.
  drag_choice choice = choose_drag_target(pos, drag_frame, show_invalid(), panel_shown(correlate_panel));
  drag_target = choice.target;
  if (choice.best < PICK_REACH && choice.candidate) make_current(choice.candidate);
  if (!current_point) return;
  // One undo snapshot per press, so Undo reverses the whole drag and not just its last motion.
  save_undo(UNDO_CHANGED);
  if (drag_target == TARGET_KEY)
    move_key_to(pos, drag_frame);
  else
    drag_window_corner(pos, drag_frame, drag_target);
  point_dragging = 1;
  post_image_redisplay();
  refresh_panels();
}

void image_motion_cb(VIEW2 *view, int x, int y) {
  if (!view) return;
  // A left drag with the sub-viewport panel shown edits its rectangle. Taking min and max keeps
  // Min at or below Max in either drag direction: press (100,50) and pointer (40,80) give Min
  // 40,50 and Max 100,80.
  if (drag_button == 0 && panel_shown(subviewport_panel)) {
    float a[2], b[2];
    view2_window_to_raster(view, press_position, a);
    to_raster(view, x, y, b);
    kiv_set_int(subviewport_panel, "Min X", truncate_to_int(std::min(a[0], b[0])));
    kiv_set_int(subviewport_panel, "Min Y", truncate_to_int(std::min(a[1], b[1])));
    kiv_set_int(subviewport_panel, "Max X", truncate_to_int(std::max(a[0], b[0])));
    kiv_set_int(subviewport_panel, "Max Y", truncate_to_int(std::max(a[1], b[1])));
    post_image_redisplay();
    return;
  }
  if (drag_button != 1 || !current_point) return;
  float pos[2];
  to_raster(view, x, y, pos);
  // A key dragged far off stays within one image width or height of the frame.
  if (current_image) {
    const float w = float(current_image->width), h = float(current_image->height);
    // For example, with window_left 0 and width 720, x is held between -720 and window_right +
    // 720.
    pos[0] = std::min(std::max(pos[0], current_image->window_left - w), current_image->window_right + w);
    pos[1] = std::min(std::max(pos[1], current_image->window_bottom - h), current_image->window_top + h);
  }
  if (drag_target == TARGET_KEY)
    move_key_to(pos, drag_frame);
  else
    drag_window_corner(pos, drag_frame, drag_target);
  // Keeps image_display_cb from re-centring during the drag; each display pass clears the flag
  // again.
  point_dragging = 1;
  post_image_redisplay();
}

void set_frame(int frame) {
  if (!image_view) return;
  frame = std::min(std::max(frame, min_frame()), max_frame());
  // The order matters: show the frame, read it, draw it at once, then refresh the panels from the
  // new frame.
  show_frame(frame);
  load_frame(frame);
  draw_image_now();
  refresh_panels();
}

void pick_point(const float pos[2]) {
  // Points that are invalid at this frame can be picked only when "Show invalid paths" is on.
  MP_path *point = nearest_point(pos, current_frame(), show_invalid());
  if (!point) {
    ring_bell();
    return;
  }
  make_current(point);
  refresh_panels();
  post_image_redisplay();
}

void drag_window_corner(const float pos[2], int frame, int corner) {
  if (!current_point) return;
  set_window_corner(current_point, pos, frame, corner);
  // When the correlation panel is shown, its corner fields follow the new window.
  if (panel_shown(correlate_panel))
    for (const char *name : {"x0", "y0", "x1", "y1"})
      kiv_set_int(correlate_panel, name, MP_constant_read_int(current_point, name));
  dirty_count++;
}

void move_key_to(const float pos[2], int frame) {
  if (!current_point) return;
  int inserted = 0;
  move_point_key(current_point, pos, frame, &inserted);
  // The Delta fields measure from the preferences' "ref_frame", or from the first frame when there
  // are no preferences.
  const int reference = preferences_path ? MP_constant_read_int(preferences_path, "ref_frame") : min_frame();
  float p[2], r[2];
  point_at(current_point, frame, p);
  point_at(current_point, reference, r);
  // The fields are written here rather than through refresh_panels, so each motion event only
  // updates these four values.
  if (main_panel) {
    kiv_set_float(main_panel, "X position", p[0]);
    kiv_set_float(main_panel, "Y position", p[1]);
    kiv_set_float(main_panel, "Delta X", p[0] - r[0]);
    kiv_set_float(main_panel, "Delta Y", p[1] - r[1]);
  }
  dirty_count++;
}

void nudge_point(int dx, int dy) {
  if (!current_point || !image_view) return;
  const float zoom = image_view->zoom;
  save_undo(UNDO_CHANGED);
  int inserted = 0;
  // Dividing by the zoom turns one screen pixel into raster pixels: at zoom 2 one arrow press
  // moves the point 0.5.
  nudge_point_key(current_point, current_frame(), float(dx) / zoom, float(dy) / zoom, &inserted);
  dirty_count++;
  // The panels show where the point now is, as after a middle-click move.
  refresh_panels();
  post_image_redisplay();
}

void select_neighbour_point(int direction) {
  if (!main_panel) return;
  const int i = kiv_get_int(main_panel, "Point list");
  if (direction == -1 && i > 0) kiv_set_int(main_panel, "Point list", i - 1);
  // The index moves only inside the list: at either end it stays put, yet choose_listed_point
  // still runs.
  if (direction == 1 && kiv_list_count(main_panel, "Point list") > i + 1) kiv_set_int(main_panel, "Point list", i + 1);
  choose_listed_point();
}

void reset_image_input_state(void) {
  drag_button = -1;
  press_position[0] = press_position[1] = 0;
  drag_target = TARGET_KEY;
  drag_frame = 0;
  image_modifiers = toolkit_modifiers;
}
