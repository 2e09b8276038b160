// The main panel: its description, frame navigation, the display switches and the refresh of
// its fields.
#include "brannow_main_panel.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "brannow_actions.h"
#include "brannow_contrast_panel.h"
#include "brannow_correlate_panel.h"
#include "brannow_delete_panel.h"
#include "brannow_frames.h"
#include "brannow_generate_panel.h"
#include "brannow_graph_panel.h"
#include "brannow_image_edit.h"
#include "brannow_point_callbacks.h"
#include "brannow_points.h"
#include "brannow_polar.h"
#include "brannow_preferences_panel.h"
#include "brannow_preview_panel.h"
#include "brannow_quit_panel.h"
#include "brannow_refresh.h"
#include "brannow_start.h"
#include "brannow_subviewport_panel.h"
#include "brannow_track3_panel.h"
#include "brannow_track_file.h"
#include "brannow_ui_state.h"
#include "brannow_valid_window.h"
#include "brannow_write_panel.h"
#include "kiv.h"
#include "view2.h"

namespace {

// The widgets and the help up to the usage text, which the help shows without its last three
// lines; then the help of the widgets.
const char description_head[] =
    "266 555\n"
    "Bold_label;title;brannow;6;532\n"
    "Logo;Logo;;184;494\n"
    "Label;;Delta X:;6;506\n"
    "Label;Delta X;0.000;58;506\n"
    "Label;;Y:;110;506\n"
    "Label;Delta Y;0.000;126;506\n"
    "Label;RMSerror;;166;506\n"
    "Text_input;Step;10;48;206;100\n"
    "Label;translate_y;;170;506\n"
    "Label;rotate;;174;506\n"
    "Label;scale;;178;506\n"
    "Button;Write;Write...;6;4;86\n"
    "Button;Reread;Reread;92;4;172\n"
    "Button;Quit;Quit;178;4;258\n"
    "Button;Preview;Preview...;6;33;96\n"
    "Button;Generate;Generate...;102;33;196\n"
    "Label;;Point name;6;472\n"
    "Text_input;Point name;;84;464;258\n"
    "Scrolling_list;Point list;;6;348;166;458\n"
    "Label;Current active interval;0 -> 100;86;330\n"
    "Label;;Frame:;6;268\n"
    "Label;Frame;33;52;268\n"
    "Arrow_left;Frame down;;96;264\n"
    "Arrow_right;Frame up;;118;264\n"
    "Slider_horizontal;Frame slider;;6;238;258\n"
    "Double_arrow_left;Step down;;108;209\n"
    "Double_arrow_right;Step up;;134;209\n"
    "Check_box;Center;Center around point;6;184\n"
    "Check_box;Key;Key;6;290\n"
    "Check_box;Show whole path;Show whole path;6;166\n"
    "Button;Help;Help...;86;526;166\n"
    "Button;Preferences;Preferences...;6;91;122\n"
    "Double_arrow_left;Previous key;;184;264\n"
    "Double_arrow_right;Next key;;210;264\n"
    "Bold_label;Step Down;Key:;150;268\n"
    "Bold_label;Step;Step:;6;214\n"
    "Label;;Point range:;6;330\n"
    "Button;New point;New;172;432;258\n"
    "Button;Delete point;Delete...;172;404;258\n"
    "Button;Correlate;Correlate...;6;62;104\n"
    "Button;Active;Valid...;110;62;180\n"
    "Button;Subviewport;Subview...;172;348;258\n"
    "Label;;X:;6;312\n"
    "Label;;Y:;90;312\n"
    "Label;X position;100;22;312\n"
    "Label;Y position;100;106;312\n"
    "Check_box;debug;Debug;160;130\n"
    "Check_box;Reference frame;Reference frame;60;290\n"
    "Button;3D;3D...;202;33;258\n"
    "Check_box;Show invalid paths;Show invalid paths;6;130\n"
    "Button;Graph;Graph...;186;62;258\n"
    "Check_box;All paths;All paths;160;166\n"
    "Check_box;All points;All points in path;6;148\n"
    "Button;Undo;Undo;172;376;258\n"
    "Button;Contrast;Contrast...;128;91;222\n"
    "Slider_vertical;transparency;;238;122;0;200\n"
    "Help\n"
    "brannow\n"
    "Steadies and tracks image sequences.  Features of the images are tracked from frame to\n"
    "frame by correlating a small window around each point with a reference frame; from the\n"
    "tracked points the translation, rotation and scale of every frame are computed, which\n"
    "steady the frames to a reference frame or smooth their motion.  The transformation can\n"
    "also be inverted, to put the motion of one shot onto another.\n";

// The help of the widgets: each entry is a widget's name on one line, then its text, with a blank
// line before every entry. The leading newline makes the blank line that separates the Logo entry
// from the usage text.
const char description_help[] =
    "\n"
    "Logo\n"
    "brannow, the tracker and steadier.\n"
    "\n"
    "Write...\n"
    "Opens the Write panel, which writes the track data and the preferences to the track\n"
    "file, or under a new name that is the track file's name from then on.  Key: w in the\n"
    "image window.\n"
    "\n"
    "Reread\n"
    "Reads the track file again, dropping every change since it was last written.  The\n"
    "data in memory are saved to .brannow_backup first.\n"
    "\n"
    "Quit\n"
    "Ends the program.  When the data changed since the last write it asks first.\n"
    "\n"
    "Preview...\n"
    "Opens the preview panel, which plays the tracked points over the frames.\n"
    "\n"
    "Generate...\n"
    "Opens the panel that computes the translation, rotation and scale of every frame from\n"
    "the tracked points, and writes steadied frames.\n"
    "\n"
    "Point name\n"
    "The name of the current point.  Type a new name and press Return to rename it.\n"
    "\n"
    "Point list\n"
    "All tracked points.  Select one to make it the current point.  Shift with the up and\n"
    "down arrow keys selects the point above or below.\n"
    "\n"
    "New\n"
    "Makes a new point: the next click with the left button in the image window places it.\n"
    "\n"
    "Delete...\n"
    "Opens the Delete panel, which deletes the current point or a range of its keys.  DEL\n"
    "in the image window deletes the point whose correlation window is nearest the pointer.\n"
    "\n"
    "Correlate...\n"
    "Opens the correlation panel, which tracks the current point by correlation or as a\n"
    "bright or dark marker.\n"
    "\n"
    "Valid...\n"
    "Opens the validity window: which point is valid at which frame.\n"
    "\n"
    "Subview...\n"
    "Opens the panel that limits the frames read to a rectangle of the image.\n"
    "\n"
    "X position\n"
    "The current point's position at this frame, in pixels.  The arrow keys in the image\n"
    "window move it by one screen pixel and set a key.\n"
    "\n"
    "Y position\n"
    "The current point's position at this frame, in pixels.\n"
    "\n"
    "Delta X\n"
    "The current point's position at this frame minus its position at the reference frame.\n"
    "\n"
    "Delta Y\n"
    "The same for y.\n"
    "\n"
    "Show whole path\n"
    "Draws the whole path of the current point over the image.\n"
    "\n"
    "All paths\n"
    "Draws the paths of all points valid at this frame.\n"
    "\n"
    "All points in path\n"
    "Marks every key along the drawn paths.\n"
    "\n"
    "Center around point\n"
    "Keeps the current point in the middle of the image window.\n"
    "\n"
    "Key\n"
    "On when the current point has a key at this frame.  Turn it on to add a key here, off\n"
    "to remove it.  Key: k in the image window.\n"
    "\n"
    "Reference frame\n"
    "Makes the current point's key at this frame a reference for correlation.\n"
    "\n"
    "Show invalid paths\n"
    "Also shows points at frames where they are not valid, and lets them be picked.\n"
    "\n"
    "3D...\n"
    "Opens the 3D tracking panel: camera solving and survey.\n"
    "\n"
    "Graph...\n"
    "Opens the panel that shows the computed curves.\n"
    "\n"
    "Undo\n"
    "Undoes the last change of a point.\n"
    "\n"
    "Contrast...\n"
    "Opens the contrast panel of the image window.\n"
    "\n"
    "Frame slider\n"
    "Drag it to move through the frames; the frame is read when the slider is let go.\n"
    "\n"
    "Frame down\n"
    "Goes back one step.  Key: b in the image window; s goes to the first frame.\n"
    "\n"
    "Frame up\n"
    "Goes forward one step.  Key: f in the image window; e goes to the last frame.\n"
    "\n"
    "Previous key\n"
    "Goes to the current point's previous key.  Key: Shift with the left arrow.\n"
    "\n"
    "Next key\n"
    "Goes to the current point's next key.  Key: Shift with the right arrow.\n"
    "\n"
    "Step down\n"
    "Goes back by the number of frames in Step.  Key: Ctrl with the left arrow.\n"
    "\n"
    "Step up\n"
    "Goes forward by the number of frames in Step.  Key: Ctrl with the right arrow.\n"
    "\n"
    "Step\n"
    "The number of frames Step up and Step down move.\n"
    "\n"
    "Help...\n"
    "Shows this help.  The right mouse button over any button or field shows its entry.\n"
    "\n"
    "Preferences...\n"
    "Opens the preferences panel: the colours of the current and the other points.\n"
    "\n"
    "transparency\n"
    "Lays the image over the drawn points and paths: at the top they vanish.\n";

}  // namespace

std::string main_panel_description(void) {
  std::string usage = brannow_usage;
  // Each erase removes the last '\n' and everything after it. For example, "u\nv\nw\n" becomes
  // "u". brannow_usage needs at least three newlines, because rfind would otherwise give npos, and
  // erase(npos) throws std::out_of_range.
  for (int i = 0; i < 3; i++) usage.erase(usage.rfind('\n'));
  // The trimmed usage has no trailing newline. The added "\n" and the help's leading "\n"
  // therefore leave one blank line after it, the same separator the help entries use.
  return std::string(description_head) + "\n" + usage + "\n" + description_help;
}

void create_main_panel(void) {
  // When the description cannot be made into a panel, nothing below runs and main_panel stays
  // null.
  main_panel = kiv_create(main_panel_description().c_str(), "brannow_main_panel");
  if (!main_panel) return;
  static const struct {
    const char *widget;
    kiv_callback fn;
  } callbacks[] = {
      {"Quit", main_panel_quit_cb},
      {"Write", main_panel_write_cb},
      {"Preview", preview_cb},
      {"Generate", generate_cb},
      {"Point name", point_name_cb},
      {"New point", main_panel_new_point_cb},
      {"Delete point", main_panel_delete_point_cb},
      {"Correlate", correlate_cb},
      {"Active", valid_cb},
      {"Center", center_cb},
      {"Frame slider", frame_slider_cb},
      {"Frame down", frame_down_cb},
      {"Frame up", frame_up_cb},
      {"Previous key", previous_key_cb},
      {"Next key", next_key_cb},
      {"Step down", step_down_cb},
      {"Step up", step_up_cb},
      {"Point list", point_list_cb},
      {"Help", help_cb},
      {"Preferences", preferences_cb},
      {"Key", key_cb},
      {"Show whole path", redisplay_cb},
      {"All paths", redisplay_cb},
      {"All points", redisplay_cb},
      {"Show invalid paths", redisplay_cb},
      {"Reference frame", reference_frame_cb},
      {"3D", track3d_cb},
      {"Subviewport", subviewport_cb},
      {"Reread", reread_cb},
      {"Graph", graph_cb},
      {"Undo", undo_cb},
      {"Contrast", contrast_cb},
      {"transparency", transparency_cb},
  };
  // Every widget is bound with null data; "Show whole path", "All paths", "All points" and "Show
  // invalid paths" share redisplay_cb.
  for (const auto &c : callbacks) kiv_set_callback(main_panel, c.widget, c.fn, nullptr);
  // The format used to show the panel's float fields, such as the positions and deltas.
  kiv_set_format(main_panel, "%.1f");
  kiv_set_int(main_panel, "Frame", min_frame());
  // Undo starts off, because no snapshot exists until a point is changed.
  kiv_deactivate(main_panel, "Undo");
  // Special keys typed in the main panel go to the image window through main_panel_key_cb.
  kiv_set_special_func(main_panel, main_panel_key_cb);
  set_refresh_row(REFRESH_MAIN_PANEL, {refresh_main_panel, nullptr, nullptr, nullptr});
  // The validity window keeps the current point in view from the start, before it is first
  // opened: its scroll position is remembered for then.
  set_refresh_row(REFRESH_VALID_WINDOW, {refresh_valid_window, nullptr, nullptr, nullptr});
  kiv_set_close_func(main_panel, main_panel_close_cb);
  // The core calls this hook when an undo snapshot becomes available, so the button can follow it.
  undo_available_hook = undo_button_hook;
  // State 2 means no new point waits for a click; the image window's left click acts on state 1.
  new_point_state = 2;
}

// ---- frame navigation ----

void frame_up_cb(kiv_widget *, void *) { move_frame(1); }

void frame_down_cb(kiv_widget *, void *) { move_frame(-1); }

void step_up_cb(kiv_widget *, void *) { move_by_step(1); }

void step_down_cb(kiv_widget *, void *) { move_by_step(-1); }

// go_to_key(0) is the previous key and go_to_key(1) the next, the same keys as Shift with the left
// and right arrows.
void previous_key_cb(kiv_widget *, void *) { go_to_key(0); }

void next_key_cb(kiv_widget *, void *) { go_to_key(1); }

void frame_slider_cb(kiv_widget *w, void *) {
  if (!image_view) return;
  // Dragging moves only the overlays through the frames; the image is read on release.
  long long index = std::isfinite(w->fvalue) ? (long long)(double(w->fvalue) * frame_count) : 0;
  // The index is counted in steps from the first frame, then clamped. For example, value 0.5, 50
  // frames, step 2 and first frame 10 give 10 + 25·2 = 60, which the clamp lowers when it is past
  // the last frame.
  long long g = index * frame_step() + min_frame();
  if (g < min_frame()) g = min_frame();
  if (g > max_frame()) g = max_frame();
  int frame = int(g);
  // While the slider is held, only the "Frame" label changes, and nothing happens if the frame has
  // not moved. The frame is read only on release.
  if (w->pressed) {
    if (frame == current_frame()) return;
    kiv_set_int(main_panel, "Frame", frame);
  } else {
    kiv_set_int(main_panel, "Frame", frame);
    go_to_frame(frame);
  }
  post_image_redisplay();
  refresh_panels();
}

// ---- display switches and buttons ----

void center_cb(kiv_widget *, void *) { draw_image_now(); }

// Drawn at once rather than posted, so the path switches show straight away.
void redisplay_cb(kiv_widget *, void *) { draw_image_now(); }

void transparency_cb(kiv_widget *, void *) { post_image_redisplay(); }

void help_cb(kiv_widget *, void *) { kiv_help(main_panel, nullptr); }

void reread_cb(kiv_widget *, void *) {
  // Without a track file to read, the bell sounds and nothing changes.
  if (!track_file_ready()) {
    ring_bell();
    return;
  }
  bool polar = polar_mode == 1;
  const bool had_point = current_point != nullptr;
  // Polar data are turned cartesian before the backup and the reread. They are turned back
  // afterwards whether or not the reread succeeded.
  if (polar) polar_to_cartesian();
  // The backups are written before the data in memory are dropped.
  write_backups();
  // The old data go: nothing may keep pointing into them.
  forget_track_data_in_panels();
  // The panels are loaded from the file only when it was read without error.
  if (reread_track_file() == TRACK_OK) {
    show_loaded_track_data(1);
    reload_panels_after_reread();
  }
  if (polar) cartesian_to_polar();
  // Any undo snapshot belongs to the data that were dropped, so Undo goes off.
  kiv_deactivate(main_panel, "Undo");
  // A current point the file no longer holds is gone, and its name with it.
  if (had_point && !current_point) kiv_set_string(main_panel, "Point name", "");
  refresh_panels();
  post_image_redisplay();
}

int main_panel_key_cb(int key, int x, int y) {
  // What the image window does with the key (its special-key callback).
  if (image_view && image_view->special_func) image_view->special_func(image_view, key, x, y);
  return 0;
}

// ---- refresh ----

void refresh_main_panel(int frame) {
  if (!main_panel) return;
  // Without a current point, or without a position for it, the fields that describe one are
  // empty rather than left from a point that is gone.
  float pos[2], reference_pos[2];
  // point_at fails when the point has no position at this frame, and the fields are then cleared.
  if (current_point && point_at(current_point, frame, pos)) {
    // Delta is measured from the preferences' "ref_frame", or from frame -1 when there are no
    // preferences.
    const int reference = preferences_path ? MP_constant_read_int(preferences_path, "ref_frame") : -1;
    point_at(current_point, reference, reference_pos);
    kiv_set_float(main_panel, "X position", pos[0]);
    kiv_set_float(main_panel, "Y position", pos[1]);
    kiv_set_float(main_panel, "Delta X", pos[0] - reference_pos[0]);
    kiv_set_float(main_panel, "Delta Y", pos[1] - reference_pos[1]);
  } else {
    for (const char *field : {"X position", "Y position", "Delta X", "Delta Y"}) kiv_set_string(main_panel, field, "");
  }
  // point_key_at gives the index of the key at this frame, or a negative value when there is none.
  const int key = current_point ? point_key_at(current_point, frame) : -1;
  kiv_set_int(main_panel, "Key", key >= 0);
  if (key >= 0) {
    kiv_activate(main_panel, "Reference frame");
    // The box shows whether the key's validity carries the REFERENCE_KEY bit.
    kiv_set_int(main_panel, "Reference frame", (point_key_valid(current_point, key) & REFERENCE_KEY) != 0);
  } else {
    // Without a key there is nothing to mark as a reference.
    kiv_set_int(main_panel, "Reference frame", 0);
    kiv_deactivate(main_panel, "Reference frame");
  }
  const int n = current_point ? MP_num_points(current_point) : 0;
  char interval[64] = "";
  // The interval runs from the first key's frame to the last's: keys at frames 12 through 87 show
  // as "12 87". It stays empty when the point has no keys.
  if (n > 0)
    std::snprintf(interval, sizeof interval, "%d %d", point_key_frame(current_point, 0),
                  point_key_frame(current_point, n - 1));
  kiv_set_string(main_panel, "Current active interval", interval);
}
