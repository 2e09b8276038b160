// The 3D tracking panel and the reset question.
#include "brannow_track3_panel.h"

#include <cmath>
#include <cstring>
#include <string>

#include "brannow_3d_widgets.h"
#include "brannow_focal_panel.h"
#include "brannow_fov_link.h"
#include "brannow_object.h"
#include "brannow_object_panel.h"
#include "brannow_refresh.h"
#include "brannow_reset_panel.h"
#include "brannow_solver_panels.h"
#include "brannow_survey_panel.h"
#include "brannow_ui_state.h"
#include "kiv.h"

// Widget names, the second field of each widget line, are the keys that the kiv_set_callback,
// kiv_get_* and kiv_set_* calls below look up, so renaming a widget here needs the same change in
// the code. The text after "Help" gives one entry per title, and each entry ends with a blank
// line.
const char track3_panel_description[] =
    "481 368\n"
    "Bold_label;;3D tracking;8;348\n"
    "Label;Viewport;Viewport: undefined;12;332\n"
    "Label;Window;Window: undefined;17;312\n"
    "Button;Close;Close;374;6;465\n"
    "Check_box;Show camera tracking;Show camera tracking;12;276\n"
    "Check_box;cx flag;X position;80;196\n"
    "Check_box;cy flag;Y position;80;168\n"
    "Check_box;cz flag;Z position;80;140\n"
    "Check_box;rx flag;X rotation;280;196\n"
    "Check_box;ry flag;Y rotation;280;168\n"
    "Check_box;rz flag;Z rotation;280;140\n"
    "Check_box;fov flag;Field of view;280;106\n"
    "Text_input;Camera X position;0;6;190;75\n"
    "Text_input;Camera Y position;0;6;162;75\n"
    "Text_input;Camera Z position;0;6;134;75\n"
    "Text_input;Camera X rotation;0;206;190;275\n"
    "Text_input;Camera Y rotation;0;206;162;275\n"
    "Text_input;Camera Z rotation;0;206;134;275\n"
    "Text_input;Distortion;0;206;68;275\n"
    "Text_input;Field-of-view angle;45;206;100;275\n"
    "Button;Compute all;Compute all;8;60;111\n"
    "Button;Abort;Abort;120;46;193\n"
    "Text_input;X position;0;250;316;319\n"
    "Text_input;Y position;0;324;316;393\n"
    "Text_input;Z position;0;398;316;467\n"
    "Label;;3D position of current point;248;346\n"
    "Check_box;Edit all points;Edit all points;224;12\n"
    "Text_input;Weight;1.;398;286;467\n"
    "Label;;Weight;342;292\n"
    "Button;Reset all;Reset all;374;40;465\n"
    "Label;Error;Error:;34;294\n"
    "Button;Compute one;Compute one;8;32;111\n"
    "Button;Object tracking;Object tracking...;224;40;365\n"
    "Check_box;Read pictures;Read pictures while computing;6;12\n"
    "Check_box;Fade toggle;Fade out;252;260\n"
    "Text_input;Fade;10;398;256;467\n"
    "Label;Fade;Fade;358;268\n"
    "Label;;Frames;344;256\n"
    "Popup;Rotation order;Z Y X|Z X Y|Y Z X|Y X Z|X Z Y|X Y Z;374;122;465\n"
    "Label;;Rotation order;372;148\n"
    "Button;Survey;Survey...;250;282;335\n"
    "Text_input;Scene obj file;;114;226;393\n"
    "Label;;Scene obj file;26;232\n"
    "Label;;__________________________________________________________;6;222\n"
    "Button;Browse;Browse...;398;226;467\n"
    "Check_box;Show obj;Show obj file;12;256\n"
    "Button;Focal calc;Focal calc...;380;80;465\n"
    "Text_input;compute min;0;8;86;61\n"
    "Text_input;compute max;0;66;86;121\n"
    "Label;;Distortion;277;75\n"
    "Label;;min;7;113\n"
    "Label;;max;65;113\n"
    "Help\n"
    "3D tracking\n"
    "Solves the camera: from points whose 3D position is known and whose image position is\n"
    "tracked, the camera's position, rotation and field of view are found at each frame.\n"
    "\n"
    "Show camera tracking\n"
    "Marks with an x where the solved camera puts each point with a 3D position, so that it\n"
    "can be compared with the point's tracked position.\n"
    "\n"
    "Show obj file\n"
    "Draws the scene model over the image through the solved camera.\n"
    "\n"
    "Scene obj file\n"
    "The Wavefront OBJ model of the scene drawn over the image.  Type its name and press\n"
    "Return, or choose it with Browse.\n"
    "\n"
    "Browse...\n"
    "Chooses the scene model in the file browser.\n"
    "\n"
    "Survey...\n"
    "Opens the survey panel, which finds the 3D position of points from their tracks over\n"
    "frames where the camera is solved.\n"
    "\n"
    "X position\n"
    "The current point's 3D position, x, y and z, and its weight.  Beside the camera values,\n"
    "the check box of this name lets the solve change the camera's x position.\n"
    "\n"
    "Y position\n"
    "The current point's 3D y; the check box lets the solve change the camera's y position.\n"
    "\n"
    "Z position\n"
    "The current point's 3D z; the check box lets the solve change the camera's z position.\n"
    "\n"
    "Weight\n"
    "How much the current point counts in the solve: 1 is normal, 0 leaves it out.\n"
    "\n"
    "Fade out\n"
    "Fade out the influence of the current point as it becomes invalid: near the ends of its\n"
    "valid frames a point counts less, over the number of frames in Fade, so that points\n"
    "coming and going do not make the camera jump.\n"
    "\n"
    "Fade\n"
    "The number of frames over which points fade in and out.\n"
    "\n"
    "Camera X position\n"
    "The camera's position and rotation (degrees) at this frame.  Typing a value sets a key\n"
    "here.\n"
    "\n"
    "Field-of-view angle\n"
    "The camera's horizontal field of view in degrees: the full angle across the image when\n"
    "the window runs from -1 to 1.\n"
    "\n"
    "Distortion\n"
    "The lens distortion: how much the image is bent towards its edges.  0 is none.\n"
    "\n"
    "X rotation\n"
    "Lets the solve change the camera's rotation about x; likewise Y rotation and Z rotation.\n"
    "\n"
    "Field of view\n"
    "Lets the solve change the field of view.  The checked values are solved; the others stay\n"
    "as they are.\n"
    "\n"
    "Rotation order\n"
    "The order in which the camera's three rotations are applied.  The default is Y X Z.\n"
    "\n"
    "Compute all\n"
    "Solves the camera at every frame from min to max, one frame after another, while the\n"
    "panels stay live.\n"
    "\n"
    "Compute one\n"
    "Solves the camera at this frame.\n"
    "\n"
    "Abort\n"
    "Stops Compute all after the frame being solved.\n"
    "\n"
    "Read pictures while computing\n"
    "Reads and shows each frame while Compute all runs: slower, but the solve can be watched.\n"
    "\n"
    "Edit all points\n"
    "A typed camera value goes into every key of the camera path, not only the key at this\n"
    "frame.\n"
    "\n"
    "Reset all\n"
    "Deletes every camera key except the one at this frame, after asking.\n"
    "\n"
    "Object tracking...\n"
    "Opens the object tracking panel, which solves an object moving in the scene.\n"
    "\n"
    "Focal calc...\n"
    "Opens the panel that converts between field of view and focal length.\n"
    "\n"
    "compute min\n"
    "The first and last frame Compute all solves.\n"
    "\n"
    "Error\n"
    "What is left after the solve at this frame: the mean distance in pixels between where\n"
    "the points are tracked and where the camera puts them.\n"
    "\n"
    "Close\n"
    "Closes the panel.\n";

namespace {

// These three tables run in parallel in the order cx, cy, cz, rx, ry, rz, fov: entry i names the
// camera track and constant, its text field and its check box. show_setup copies s.flags[i] into
// flag_boxes[i], so the setup's flags must keep this same order.
const char *const camera_tracks[7] = {"cx", "cy", "cz", "rx", "ry", "rz", "fov"};
const char *const camera_fields[7] = {"Camera X position", "Camera Y position", "Camera Z position",
                                      "Camera X rotation", "Camera Y rotation", "Camera Z rotation",
                                      "Field-of-view angle"};
const char *const flag_boxes[7] = {"cx flag", "cy flag", "cz flag", "rx flag", "ry flag", "rz flag", "fov flag"};

// The track file's settings shown by the panel.
void show_setup() {
  // The setup is read as one value, and every widget below is set from it. reload_track3_panel
  // calls this again so that the panel shows the settings of a reread track file.
  const track3_panel_setup s = track3_setup();
  for (int i = 0; i < 7; i++) kiv_set_int(track3_panel, flag_boxes[i], s.flags[i]);
  kiv_set_int(track3_panel, "Rotation order", s.order_item);
  kiv_set_int(track3_panel, "compute min", s.compute_min);
  kiv_set_int(track3_panel, "compute max", s.compute_max);
  kiv_set_int(track3_panel, "Fade toggle", s.fade_toggle);
  kiv_set_int(track3_panel, "Fade", s.fade);
}

// Builds the panel from the description and wires its callbacks. When kiv_create fails,
// track3_panel stays null and nothing else runs, so callers test the pointer after calling this.
void create_track3_panel() {
  track3_panel = kiv_create(track3_panel_description, "brannow_track3");
  if (!track3_panel) return;
  static const struct {
    const char *widget;
    kiv_callback fn;
  } callbacks[] = {
      {"Fade", track3d_fade_cb},
      {"Fade toggle", track3d_fade_toggle_cb},
      {"Rotation order", camera_rotation_order_cb},
      {"Distortion", distortion_cb},
      {"X position", point3d_cb},
      {"Y position", point3d_cb},
      {"Z position", point3d_cb},
      {"Weight", point3d_cb},
      {"Compute one", camera_compute_one_cb},
      {"Compute all", camera_compute_all_cb},
      {"Abort", camera_abort_cb},
      {"Show camera tracking", show_camera_tracking_cb},
      {"Show obj", show_obj_cb},
      {"Scene obj file", scene_obj_file_cb},
      {"Browse", scene_obj_browse_cb},
      {"Close", track3d_close_cb},
      {"Object tracking", object_cb},
      {"Survey", survey_cb},
      {"Focal calc", focal_cb},
  };
  // Each widget in the table gets null user data. "X position", "Y position", "Z position" and
  // "Weight" share point3d_cb, which stores all four fields together.
  for (const auto &c : callbacks) kiv_set_callback(track3_panel, c.widget, c.fn, nullptr);
  for (int i = 0; i < 7; i++) {
    // The callback interface takes void*. camera_flag_cb and camera_value_cb only read this data
    // back as const char*.
    void *track = const_cast<char *>(camera_tracks[i]);
    kiv_set_callback(track3_panel, flag_boxes[i], camera_flag_cb, track);
    kiv_set_callback(track3_panel, camera_fields[i], camera_value_cb, track);
  }
  // The array is static, so the "camera" pointer given to reset_all_cb as user data stays valid
  // after this function returns.
  static char camera_name[] = "camera";
  kiv_set_callback(track3_panel, "Reset all", reset_all_cb, camera_name);
  show_setup();
  // This must come after the panel exists, because load_scene_obj shows the model's name and load
  // result in this panel.
  load_scene_obj();
  kiv_set_format(track3_panel, "%.3f");
  // Registers the panel's row: refresh_track3_panel runs on each refresh and reload_track3_panel
  // runs after a reread.
  set_refresh_row(REFRESH_TRACK3_PANEL, {refresh_track3_panel, reload_track3_panel, nullptr, nullptr});
}

// Compute all's end function. end_idle_run calls it when the run finishes, when Abort is pressed
// and when another idle run starts. It leaves the camera run and restores Abort and Close, then
// reports the frames whose solve failed.
void camera_run_ended() {
  end_camera_run();
  show_run_buttons(track3_panel, false);
  compute_run_ends(track3_panel);
  report_solve_failures(track3_panel, camera_run_report());
}

}  // namespace

// Does nothing without motion_path. The panel is created on first use and only reopened
// afterwards. If creation failed there is nothing to fill, so it returns; otherwise refresh_panels
// fills the fields.
void track3d_cb(kiv_widget *, void *) {
  if (!motion_path) return;
  if (track3_panel)
    kiv_open(track3_panel);
  else
    create_track3_panel();
  if (!track3_panel) return;
  refresh_panels();
  // A Compute all may still be going when the panel is reopened, so the buttons show the run's
  // real state.
  show_run_buttons(track3_panel, camera_run_active());
}

// The fade length goes into the camera settings as a float, like every other camera setting edit.
void track3d_fade_cb(kiv_widget *w, void *) { camera_setting_edit("fade_frames", float(kiv_widget_get_int(w))); }

void track3d_fade_toggle_cb(kiv_widget *w, void *) { camera_setting_edit("fade_flag", float(w->value)); }

// Any nonzero check-box value is stored as 1.0. The data is the constant's name taken from
// camera_tracks.
void camera_flag_cb(kiv_widget *w, void *data) {
  camera_setting_edit(static_cast<const char *>(data), w->value ? 1.0f : 0.0f);
}

void camera_rotation_order_cb(kiv_widget *w, void *) {
  // The popup's item index is not the stored order; rotation_order_of_item maps one to the other.
  camera_setting_edit("order", float(rotation_order_of_item(w->value)));
}

void distortion_cb(kiv_widget *, void *) {
  float k2;
  // A non-finite entry leaves k2 unchanged, and refresh_panels writes the kept value back into the
  // field.
  if (!finite_field(track3_panel, "Distortion", &k2)) {
    refresh_panels();
    return;
  }
  camera_setting_edit("k2", k2);
  // After a valid entry the image is redrawn at once with the new distortion.
  draw_image_now();
}

void camera_value_cb(kiv_widget *w, void *data) { set_camera_value(w, static_cast<const char *>(data)); }

void point3d_cb(kiv_widget *, void *) { store_point_fields(track3_panel); }

void camera_compute_one_cb(kiv_widget *, void *) {
  // Besides the panel and the solver, this passes whether a Compute all run is active.
  compute_one_frame(track3_panel, "Camera solve", camera_compute_one, camera_run_active());
}

void camera_compute_all_cb(kiv_widget *, void *) {
  if (!track3_panel) return;
  // Whatever ran before ends first, with its own clean-up.
  start_idle_run(camera_compute_step, camera_run_ended);
  // The camera run must start after start_idle_run. Ending an earlier camera run calls
  // camera_run_ended and so end_camera_run, which would otherwise end the run that was just
  // started. The run begins at "compute min".
  start_camera_run(kiv_get_int(track3_panel, "compute min"));
  compute_run_begins();
  show_run_buttons(track3_panel, true);
}

void camera_compute_step(void) {
  // The run stops once the camera run is no longer active or a step returns false. end_idle_run
  // then runs camera_run_ended to restore the panel.
  if (!camera_run_active() || !compute_run_step(track3_panel, camera_run_frame(), camera_run_step)) end_idle_run();
}

void camera_abort_cb(kiv_widget *, void *) {
  // A step is never interrupted: the frame being solved is finished already.
  if (camera_run_active()) end_idle_run();
  show_run_buttons(track3_panel, false);
}

void show_camera_tracking_cb(kiv_widget *, void *) { draw_image_now(); }

void show_obj_cb(kiv_widget *, void *) { post_image_redisplay(); }

void scene_obj_file_cb(kiv_widget *w, void *) {
  // A null text counts as an empty model name.
  const std::string file = w->text ? w->text : "";
  name_scene_model(file.c_str());
  load_scene_obj();
}

void scene_obj_browse_cb(kiv_widget *, void *) { kiv_browser(scene_obj_chosen); }

void scene_obj_chosen(const char *path) {
  const std::string file = path ? path : "";
  // The field is updated only when the panel exists, so the chosen name shows the same way as a
  // typed one.
  if (track3_panel) kiv_set_string(track3_panel, "Scene obj file", file.c_str());
  name_scene_model(file.c_str());
  load_scene_obj();
}

// load_scene_model reports the file it used and a result code. show_model_load turns these into
// the field's contents, and the redisplay draws the new model.
void load_scene_obj(void) {
  std::string file;
  const int result = load_scene_model(&file);
  show_model_load(track3_panel, "Scene obj file", result, file);
  post_image_redisplay();
}

void track3d_close_cb(kiv_widget *, void *) {
  if (panel_shown(track3_panel)) kiv_close(track3_panel);
  // The focal panel closes together with this panel.
  if (panel_shown(focal_panel)) kiv_close(focal_panel);
}

void refresh_track3_panel(int frame) {
  // A closed panel is not updated; refresh_panels fills it again when track3d_cb reopens it.
  if (!panel_shown(track3_panel)) return;
  // A sub-viewport chosen while the panel is open changes what frames are read as.
  kiv_set_string(track3_panel, "Viewport", viewport_label(frame_info).c_str());
  kiv_set_string(track3_panel, "Window", window_label(frame_info).c_str());
  // Without a camera path only the viewport and window labels change.
  if (!camera_path) return;
  const int key = MP_get_key_index(camera_path, frame);
  show_key_values(track3_panel, camera_fields, camera_tracks, 7, camera_path, key);
  // A negative key index means no camera key at this frame, so the error and the field-of-view
  // hand-over are skipped.
  if (key >= 0) {
    show_key_error(track3_panel, camera_path, key);
    const float fov = MP_value_read(camera_path, key, "fov");
    // The 0.0001 tolerance keeps float rounding from rewriting the focal panel's field on every
    // refresh.
    if (panel_shown(focal_panel) && std::fabs(kiv_get_float(focal_panel, "Field of view") - fov) > 0.0001f) {
      // The camera's angle only changes the focal length; it is not handed back.
      kiv_set_float(focal_panel, "Field of view", fov);
      focal_follows_fov(false);
    }
  }
  // Distortion is a camera constant, not a keyed track, so it is shown whether or not this frame
  // has a key.
  kiv_set_float(track3_panel, "Distortion", MP_constant_read(camera_path, "k2"));
  show_point_fields(track3_panel, false);
}

void reload_track3_panel(void) {
  // Before the panel is created there are no widgets to reload; creating it calls show_setup
  // itself.
  if (track3_panel) show_setup();
}
