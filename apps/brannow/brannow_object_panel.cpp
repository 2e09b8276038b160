// The object tracking panel.
#include "brannow_object_panel.h"

#include <string>

#include "brannow_3d_widgets.h"
#include "brannow_object.h"
#include "brannow_polar.h"
#include "brannow_refresh.h"
#include "brannow_reset_panel.h"
#include "brannow_solver_panels.h"
#include "brannow_survey_panel.h"
#include "brannow_ui_state.h"
#include "kiv.h"

// Each entry names a widget, and those names are the keys that the callback table in
// create_object_panel and every kiv_get_* and kiv_set_* call below look widgets up by, so renaming
// a widget here means renaming it in those calls too.
const char object_panel_description[] =
    "445 326\n"
    "Bold_label;;Object tracking;4;310\n"
    "Button;Close;Close;340;4;439\n"
    "Check_box;tx flag;X position;80;152\n"
    "Check_box;ty flag;Y position;80;124\n"
    "Check_box;tz flag;Z position;80;96\n"
    "Check_box;rx flag;X rotation;252;152\n"
    "Check_box;ry flag;Y rotation;252;124\n"
    "Check_box;rz flag;Z rotation;252;96\n"
    "Text_input;Object X position;0;6;146;75\n"
    "Text_input;Object Y position;0;6;118;75\n"
    "Text_input;Object Z position;0;6;90;75\n"
    "Text_input;Object X rotation;0;178;146;247\n"
    "Text_input;Object Y rotation;0;178;118;247\n"
    "Text_input;Object Z rotation;0;178;90;247\n"
    "Button;Compute all;Compute all;6;32;109\n"
    "Button;Abort;Abort;118;20;177\n"
    "Text_input;X position;0;222;280;291\n"
    "Text_input;Y position;0;296;280;365\n"
    "Text_input;Z position;0;370;280;439\n"
    "Label;;3D position of current point;220;310\n"
    "Check_box;Edit all points;Edit all points;186;10\n"
    "Text_input;Weight;1.;370;250;439\n"
    "Label;;Weight;318;256\n"
    "Button;Reset all;Reset all;340;34;439\n"
    "Label;Error;Error:;8;268\n"
    "Button;Compute one;Compute one;6;4;109\n"
    "Check_box;Show object tracking;Show object tracking;10;248\n"
    "Check_box;Object;Current path in object;62;286\n"
    "Check_box;Read pictures;Read pictures;186;32\n"
    "Popup;Rotation order;Z Y X|Z X Y|Y Z X|Y X Z|X Z Y|X Y Z;344;102;437\n"
    "Label;;Rotation order;344;134\n"
    "Button;Survey;Survey...;222;250;303\n"
    "Check_box;Show obj;Show obj file;10;228\n"
    "Text_input;Object obj file;;100;190;365\n"
    "Button;Browse;Browse...;370;190;439\n"
    "Label;;Object obj file;10;194\n"
    "Label;;_____________________________________________________;8;188\n"
    "Text_input;compute min;0;12;60;65\n"
    "Text_input;compute max;0;70;60;123\n"
    "Check_box;Fade toggle;Fade out;222;226\n"
    "Text_input;Fade;10;370;220;439\n"
    "Label;;Fade;332;234\n"
    "Label;;Frames;318;222\n"
    "Text_input;Estimate;estimate.mp;318;60;439\n"
    "Text_input;Estimate strength;0;257;61;314\n"
    "Label;;Estimate;195;67\n"
    "Check_box;Polar;Polar;344;159\n"
    "Help\n"
    "Object tracking\n"
    "Solves a rigid object moving in the scene, seen through the solved camera: its position\n"
    "and rotation at each frame, from the points that belong to it.\n"
    "\n"
    "Current path in object\n"
    "The current point belongs to the object, not to the background the camera is solved\n"
    "from.  Its 3D position is then relative to the object's origin.\n"
    "\n"
    "Show object tracking\n"
    "Marks with an x where the solved object and camera put each point of the object, so\n"
    "that it can be compared with the point's tracked position.\n"
    "\n"
    "Show obj file\n"
    "Draws the object model over the image, moved with the solved object.\n"
    "\n"
    "Object obj file\n"
    "The Wavefront OBJ model of the object.  Type its name and press Return, or choose it\n"
    "with Browse.\n"
    "\n"
    "Browse...\n"
    "Chooses the object model in the file browser.\n"
    "\n"
    "Survey...\n"
    "Opens the survey panel, which finds the 3D position of points from their tracks.\n"
    "\n"
    "X position\n"
    "The current point's position relative to the object's origin, x, y and z.  Beside the\n"
    "object values, the check box of this name lets the solve change the object's x position.\n"
    "\n"
    "Weight\n"
    "How much the current point counts in the solve: 1 is normal, 0 leaves it out.\n"
    "\n"
    "Object X position\n"
    "The object's position and rotation (degrees) at this frame; its scale is always 1.\n"
    "Typing a value sets a key here.\n"
    "\n"
    "X rotation\n"
    "Lets the solve change the object's rotation about x; likewise Y rotation and Z\n"
    "rotation.  The checked values are solved; the others stay as they are.\n"
    "\n"
    "Rotation order\n"
    "The order in which the object's three rotations are applied.  The default is Y X Z.\n"
    "\n"
    "Polar\n"
    "Holds the object's position as an angle around the origin, an elevation and a distance\n"
    "instead of x, y and z, so that the solve varies those.  The file always keeps x, y, z.\n"
    "\n"
    "Estimate\n"
    "A multipath file whose path \"object\" gives rotations the solve is pulled towards.\n"
    "\n"
    "Estimate strength\n"
    "How strongly the solved rotations are pulled towards the estimate; 0 for not at all.\n"
    "\n"
    "Fade out\n"
    "Fade out the influence of the current point as it becomes invalid, over the number of\n"
    "frames in Fade.\n"
    "\n"
    "Compute all\n"
    "Solves the object at every frame from min to max, one frame after another.\n"
    "\n"
    "Compute one\n"
    "Solves the object at this frame.\n"
    "\n"
    "Abort\n"
    "Stops Compute all after the frame being solved.\n"
    "\n"
    "Read pictures\n"
    "Reads and shows each frame while Compute all runs.\n"
    "\n"
    "Edit all points\n"
    "A typed object value goes into every key of the object path, not only the key at this\n"
    "frame.\n"
    "\n"
    "Reset all\n"
    "Deletes every object key except the one at this frame, after asking.\n"
    "\n"
    "Close\n"
    "Closes the panel.\n";

namespace {

// These tables run in parallel: index i pairs a field with its track name, and that name is passed
// as the widget's callback user data.
const char *const position_tracks[3] = {"tx", "ty", "tz"};
const char *const rotation_tracks[3] = {"rx", "ry", "rz"};
const char *const position_fields[3] = {"Object X position", "Object Y position", "Object Z position"};
const char *const rotation_fields[3] = {"Object X rotation", "Object Y rotation", "Object Z rotation"};
// flag_boxes and object_tracks share one order (tx, ty, tz, rx, ry, rz), and show_setup fills box
// i from s.flags[i], so the setup's flags must be indexed in that same order.
const char *const flag_boxes[6] = {"tx flag", "ty flag", "tz flag", "rx flag", "ry flag", "rz flag"};
const char *const object_tracks[6] = {"tx", "ty", "tz", "rx", "ry", "rz"};

// Copies the stored object setup into the widgets. It is called when the panel is created and
// again by reload_object_panel after Reread, so a value typed but never stored is overwritten.
void show_setup() {
  const object_panel_setup s = object_setup();
  for (int i = 0; i < 6; i++) kiv_set_int(object_panel, flag_boxes[i], s.flags[i]);
  kiv_set_int(object_panel, "Rotation order", s.order_item);
  kiv_set_int(object_panel, "compute min", s.compute_min);
  kiv_set_int(object_panel, "compute max", s.compute_max);
  kiv_set_format(object_panel, "%.3f");
  kiv_set_float(object_panel, "Estimate strength", s.estimate_strength);
  kiv_set_string(object_panel, "Estimate", s.estimate.c_str());
  kiv_set_int(object_panel, "Fade toggle", s.fade_toggle);
  kiv_set_int(object_panel, "Fade", s.fade);
}

// If kiv_create fails, object_panel stays null and every callback is left unset; object_cb checks
// for this after calling here.
void create_object_panel() {
  object_panel = kiv_create(object_panel_description, "brannow_object");
  if (!object_panel) return;
  static const struct {
    const char *widget;
    kiv_callback fn;
  } callbacks[] = {
      {"Rotation order", object_rotation_order_cb},
      {"Fade", object_fade_cb},
      {"Fade toggle", object_fade_toggle_cb},
      {"X position", object_point3d_cb},
      {"Y position", object_point3d_cb},
      {"Z position", object_point3d_cb},
      {"Weight", object_point3d_cb},
      {"Object", object_member_cb},
      {"Compute one", object_compute_one_cb},
      {"Compute all", object_compute_all_cb},
      {"Abort", object_abort_cb},
      {"Show object tracking", show_object_tracking_cb},
      {"Show obj", object_show_obj_cb},
      {"Object obj file", object_obj_file_cb},
      {"Browse", object_obj_browse_cb},
      {"Estimate strength", estimate_strength_cb},
      {"Estimate", estimate_file_cb},
      {"Polar", object_polar_cb},
      {"Close", object_close_cb},
      {"Survey", survey_cb},
  };
  // Callbacks from the table get no user data; those below get a name that their callback casts
  // back to const char * and only reads, so the const_cast never leads to a write.
  for (const auto &c : callbacks) kiv_set_callback(object_panel, c.widget, c.fn, nullptr);
  for (int i = 0; i < 6; i++)
    kiv_set_callback(object_panel, flag_boxes[i], object_flag_cb, const_cast<char *>(object_tracks[i]));
  for (int i = 0; i < 3; i++) {
    kiv_set_callback(object_panel, position_fields[i], object_value_cb, const_cast<char *>(position_tracks[i]));
    kiv_set_callback(object_panel, rotation_fields[i], object_value_cb, const_cast<char *>(rotation_tracks[i]));
  }
  // The array is static so that the pointer given to reset_all_cb stays valid after this function
  // returns.
  static char object_name[] = "object";
  kiv_set_callback(object_panel, "Reset all", reset_all_cb, object_name);
  // The stored setup is shown first, then the model is loaded and its name shown, and only then is
  // the refresh row registered, so refresh_panels never reaches this panel before its widgets hold
  // values.
  show_setup();
  load_object_obj();
  set_refresh_row(REFRESH_OBJECT_PANEL, {refresh_object_panel, reload_object_panel, nullptr, nullptr});
}

// This is the end callback handed to start_idle_run. It closes the object run, hides Abort, ends
// the shared compute run, and reports the frames whose solve failed.
void object_run_ended() {
  end_object_run();
  show_run_buttons(object_panel, false);
  compute_run_ends(object_panel);
  report_solve_failures(object_panel, object_run_report());
}

}  // namespace

// Does nothing until a motion path exists. It reopens an existing panel or creates it, then
// re-checks because creation can fail. The run buttons follow object_run_active(), because the
// panel can be reopened while Compute all is still running.
void object_cb(kiv_widget *, void *) {
  if (!motion_path) return;
  if (object_panel)
    kiv_open(object_panel);
  else
    create_object_panel();
  if (!object_panel) return;
  refresh_panels();
  show_run_buttons(object_panel, object_run_active());
}

void object_flag_cb(kiv_widget *w, void *data) {
  // Any nonzero check-box value is stored as 1.0 and zero as 0.0.
  object_setting_edit(static_cast<const char *>(data), w->value ? 1.0f : 0.0f);
}

void object_rotation_order_cb(kiv_widget *w, void *) {
  // The popup item index is not the stored order; rotation_order_of_item maps one to the other.
  object_setting_edit("order", float(rotation_order_of_item(w->value)));
}

void object_fade_cb(kiv_widget *w, void *) { object_setting_edit("fade_frames", float(kiv_widget_get_int(w))); }

void object_fade_toggle_cb(kiv_widget *w, void *) { object_setting_edit("fade_flag", float(w->value)); }

// Each of the six object fields lands here with its track name as data. Edit all points decides
// whether only the key at the current frame changes or every key of the path does.
void object_value_cb(kiv_widget *w, void *data) {
  const int edit_all = kiv_get_int(object_panel, "Edit all points");
  float value;
  // When the widget is missing or its text is not a finite number, nothing is stored;
  // refresh_panels puts the stored value back into the field.
  if (!w || !finite_field(object_panel, w->name, &value)) {
    refresh_panels();
    return;
  }
  // When the edit leaves no value at this frame, the field is emptied rather than left showing the
  // typed number.
  if (object_value_edit(static_cast<const char *>(data), current_frame(), value, edit_all) == OBJECT_VALUE_EMPTY)
    kiv_widget_set_string(w, "");
  refresh_panels();
  post_image_redisplay();
  // The hook runs only after a value was stored, never on the rejected-input path above.
  if (object_solved_hook) object_solved_hook();
}

void object_point3d_cb(kiv_widget *, void *) { store_point_fields(object_panel); }

void object_member_cb(kiv_widget *w, void *) {
  // A negative result means the membership did not change, so no refresh or redraw follows.
  if (point_member_edit(w->value ? 1 : 0) < 0) return;
  refresh_panels();
  post_image_redisplay();
}

void object_compute_one_cb(kiv_widget *, void *) {
  // The run state is passed along so that a single-frame solve can take account of a Compute all
  // in progress.
  compute_one_frame(object_panel, "Object solve", object_compute_one, object_run_active());
}

// The idle step and end callbacks are registered first; the object run then starts at the frame in
// "compute min", and Abort is shown.
void object_compute_all_cb(kiv_widget *, void *) {
  if (!object_panel) return;
  start_idle_run(object_compute_step, object_run_ended);
  start_object_run(kiv_get_int(object_panel, "compute min"));
  compute_run_begins();
  show_run_buttons(object_panel, true);
}

void object_compute_step(void) {
  // Each idle call solves one frame. The idle run ends as soon as the object run is no longer
  // active or a step returns false.
  if (!object_run_active() || !compute_run_step(object_panel, object_run_frame(), object_run_step)) end_idle_run();
}

void object_abort_cb(kiv_widget *, void *) {
  // The idle run is ended only if one is active, but the run buttons are reset in every case, so a
  // stale Abort is also hidden.
  if (object_run_active()) end_idle_run();
  show_run_buttons(object_panel, false);
}

void show_object_tracking_cb(kiv_widget *, void *) { draw_image_now(); }

void object_show_obj_cb(kiv_widget *, void *) { post_image_redisplay(); }

void object_obj_file_cb(kiv_widget *w, void *) {
  // A null text is treated as an empty name; the copy keeps the name while the model is renamed
  // and reloaded.
  const std::string file = w->text ? w->text : "";
  name_object_model(file.c_str());
  load_object_obj();
}

void object_obj_browse_cb(kiv_widget *, void *) { kiv_browser(object_obj_chosen); }

// Called by the file browser. A null path becomes an empty name, and the field is written only if
// the panel exists, yet the model is renamed and reloaded either way.
void object_obj_chosen(const char *path) {
  const std::string file = path ? path : "";
  if (object_panel) kiv_set_string(object_panel, "Object obj file", file.c_str());
  name_object_model(file.c_str());
  load_object_obj();
}

void load_object_obj(void) {
  std::string file;
  // load_object_model returns a status and fills in the file name it used; show_model_load shows
  // both in the field.
  const int result = load_object_model(&file);
  show_model_load(object_panel, "Object obj file", result, file);
  post_image_redisplay();
}

void estimate_strength_cb(kiv_widget *, void *) {
  float strength;
  // A non-finite entry is not stored; the field is reset to the stored strength instead.
  if (finite_field(object_panel, "Estimate strength", &strength))
    object_setting_edit("estimate_strength", strength);
  else
    kiv_set_float(object_panel, "Estimate strength", object_setup().estimate_strength);
}

void estimate_file_cb(kiv_widget *w, void *) {
  const std::string file = w->text ? w->text : "";
  const int result = load_estimate_file(file.c_str());
  // On success the field keeps the name. On any failure the name and the shown strength are
  // cleared, and only an unreadable file rings the bell.
  if (result == ESTIMATE_LOADED) return;
  if (result == ESTIMATE_NOT_READABLE) ring_bell();
  kiv_widget_set_string(w, "");
  kiv_set_float(object_panel, "Estimate strength", 0);
}

void object_polar_cb(kiv_widget *w, void *) {
  // A nonzero check box converts to polar form, zero converts back; the refresh then shows the
  // converted values.
  if (w->value)
    cartesian_to_polar();
  else
    polar_to_cartesian();
  refresh_panels();
  post_image_redisplay();
}

void object_close_cb(kiv_widget *, void *) {
  if (panel_shown(object_panel)) kiv_close(object_panel);
}

void refresh_object_panel(int frame) {
  // Nothing is shown while the panel is hidden or there is no object path. The key index can be
  // negative when no key sits at this frame, and show_key_values receives it as is.
  if (!panel_shown(object_panel) || !object_path) return;
  const int key = MP_get_key_index(object_path, frame);
  show_key_values(object_panel, position_fields, position_tracks, 3, object_path, key);
  // With a rotate path, the rotations come from that path using its own key index at this frame;
  // otherwise they come from the object path's key.
  if (rotate_path)
    show_key_values(object_panel, rotation_fields, rotation_tracks, 3, rotate_path,
                    MP_get_key_index(rotate_path, frame));
  else
    show_key_values(object_panel, rotation_fields, rotation_tracks, 3, object_path, key);
  // The error is shown only when a key exists at this frame.
  if (key >= 0) show_key_error(object_panel, object_path, key);
  // The "Object" check box takes the result of show_point_fields, which also fills the current
  // point's fields.
  kiv_set_int(object_panel, "Object", show_point_fields(object_panel, true));
}

void reload_object_panel(void) {
  if (object_panel) show_setup();
}
