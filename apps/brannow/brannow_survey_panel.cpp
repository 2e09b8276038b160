// The survey panel.
#include "brannow_survey_panel.h"

#include <string>
#include <vector>

#include "brannow_actions.h"
#include "brannow_overlays.h"
#include "brannow_refresh.h"
#include "brannow_survey.h"
#include "brannow_ui_state.h"
#include "kiv.h"

// The widget names here are the ones survey_cb binds and the callbacks read or write. Label 1,
// Label 2 and Point name are relabelled at run time.
const char survey_panel_description[] =
    "428 214\n"
    "Bold_label;Title;Survey;6;196\n"
    "Label;;Min;297;196\n"
    "Label;;Max;340;196\n"
    "Label;;Step;390;196\n"
    "Text_input;min;0;278;165;322\n"
    "Text_input;max;0;328;165;372\n"
    "Text_input;step;0;378;165;422\n"
    "Label;;Range of frames to;136;182\n"
    "Radio_button;Constraint;Constrain to Plane|Constrain to Line|Unconstrained|Known;10;96\n"
    "Text_input;X position;0;188;102;263\n"
    "Text_input;Y position;0;268;102;343\n"
    "Text_input;Z position;0;348;102;423\n"
    "Text_input;X1;0;188;64;263\n"
    "Text_input;Y1;0;268;64;343\n"
    "Text_input;Z1;0;348;64;423\n"
    "Text_input;X2;0;188;34;263\n"
    "Text_input;Y2;0;268;34;343\n"
    "Text_input;Z2;0;348;34;423\n"
    "Button;Close;Close;348;4;421\n"
    "Label;;Position of point;190;138\n"
    "Label;Label 1;Position;122;70\n"
    "Label;Label 2;Normal;122;40\n"
    "Button;Survey;Survey;8;64;91\n"
    "Button;Survey all;Survey all;8;34;91\n"
    "Label;;get survey information;136;168\n"
    "Label;;Path:;6;178\n"
    "Label;Point name;foo;40;178\n"
    "Help\n"
    "Survey of 3D points\n"
    "Finds the 3D position of a tracked point from where it is tracked in frames whose\n"
    "camera (and, for a point of the object, whose object) is solved.\n"
    "\n"
    "min\n"
    "The range of frames to get survey information from: every frame from min to max, by\n"
    "step, where the point is valid is used.  The range stays within the 3D panel's min and\n"
    "max.\n"
    "\n"
    "Constraint\n"
    "Constrain to Plane: the point lies on the plane through Position with the Normal.\n"
    "Constrain to Line: the point lies on the line through Point 1 and Point 2.\n"
    "Unconstrained: the point may lie anywhere.\n"
    "Known: the position is known and the survey leaves it alone.\n"
    "\n"
    "X position\n"
    "The point's 3D position: where the survey starts, and its result.\n"
    "\n"
    "X1\n"
    "The first vector of the constraint: a point of the plane or of the line.\n"
    "\n"
    "X2\n"
    "The second vector of the constraint: the plane's normal, or a second point of the line.\n"
    "\n"
    "Survey\n"
    "Surveys the current point and puts the result into the position fields.\n"
    "\n"
    "Survey all\n"
    "Surveys every point in the list, one after another; known points are left alone.\n"
    "\n"
    "Close\n"
    "Closes the panel.\n";

namespace {

// The twelve number fields the user types into, and where each goes.
const struct {
  const char *name;
  // A pointer to member: v.*value names that field of any survey_panel_values v, so one loop reads
  // all twelve fields.
  float survey_panel_values::*value;
} number_fields[] = {
    {"X position", &survey_panel_values::x_position},
    {"Y position", &survey_panel_values::y_position},
    {"Z position", &survey_panel_values::z_position},
    {"X1", &survey_panel_values::x1},
    {"Y1", &survey_panel_values::y1},
    {"Z1", &survey_panel_values::z1},
    {"X2", &survey_panel_values::x2},
    {"Y2", &survey_panel_values::y2},
    {"Z2", &survey_panel_values::z2},
    {"min", &survey_panel_values::min},
    {"max", &survey_panel_values::max},
    {"step", &survey_panel_values::step},
};
const char *const vector_fields[6] = {"X1", "Y1", "Z1", "X2", "Y2", "Z2"};
// The index pairs them: vector_fields[i] shows the point constant vector_constants[i].
const char *const vector_constants[6] = {"p_x1", "p_y1", "p_z1", "p_x2", "p_y2", "p_z2"};
// These are made active or greyed together by the constraint's layout: the frame range and the
// single-point Survey button.
const char *const range_widgets[4] = {"min", "max", "step", "Survey"};

// The 3D tracking panel's "compute min" and "compute max" bound every survey.
survey_settings settings() {
  // Without a 3D tracking panel the whole frame range bounds the survey.
  if (!track3_panel) return {min_frame(), max_frame()};
  return {kiv_get_int(track3_panel, "compute min"), kiv_get_int(track3_panel, "compute max")};
}

// Survey all follows each point as it comes: list entry, panels, overlays, name.
void follow_point(int i, MP_path *point, void *) {
  // The list entry is set before the null check, so a null point still moves the list's selection.
  if (main_panel) kiv_set_int(main_panel, "Point list", i);
  if (!point) return;
  refresh_panels();
  draw_overlays();
  if (main_panel) kiv_set_string(main_panel, "Point name", point->name);
}

}  // namespace

void survey_cb(kiv_widget *, void *) {
  // Nothing opens until a camera or an object path exists.
  if (!camera_path && !object_path) return;
  if (survey_panel) {
    kiv_open(survey_panel);
  } else {
    survey_panel = kiv_create(survey_panel_description, "brannow_survey");
    if (!survey_panel) return;
    for (const auto &f : number_fields) kiv_set_callback(survey_panel, f.name, survey_value_cb, nullptr);
    kiv_set_callback(survey_panel, "Constraint", survey_constraint_cb, nullptr);
    kiv_set_callback(survey_panel, "Survey", survey_one_cb, nullptr);
    kiv_set_callback(survey_panel, "Survey all", survey_all_cb, nullptr);
    kiv_set_callback(survey_panel, "Close", survey_close_cb, nullptr);
    // The panel's float fields are shown with %.3f, so 1.5 shows as 1.500.
    kiv_set_format(survey_panel, "%.3f");
    // Only refresh is set, so the panel follows the current point after every change of frame,
    // point or data.
    set_refresh_row(REFRESH_SURVEY_PANEL, {refresh_survey_panel, nullptr, nullptr, nullptr});
  }
  // Fills the panel from the current point at once, whether it is new or reopened.
  refresh_panels();
}

void survey_value_cb(kiv_widget *, void *) {
  // Without a current point there is nowhere to put the values.
  if (!current_point || !survey_panel) return;
  survey_panel_values v;
  for (const auto &f : number_fields) {
    // All twelve fields must pass finite_field. A single field it rejects leaves the point
    // unchanged, and refresh_panels puts the stored values back into the fields.
    if (!finite_field(survey_panel, f.name, &(v.*f.value))) {
      refresh_panels();
      return;
    }
  }
  survey_value_edit(v);
  refresh_panels();
  post_image_redisplay();
}

void survey_constraint_cb(kiv_widget *w, void *) {
  if (!panel_shown(survey_panel) || !current_point) return;
  // w->value is the chosen radio entry. It goes into the point before the layout follows it.
  survey_constraint_edit(w->value);
  survey_panel_update();
}

void survey_panel_update(void) {
  if (!panel_shown(survey_panel) || !current_point) return;
  // The layout for the radio's constraint gives the two vector labels and which widgets are
  // active.
  const survey_panel_layout layout = survey_layout(kiv_get_int(survey_panel, "Constraint"));
  kiv_set_string(survey_panel, "Label 1", layout.label1);
  kiv_set_string(survey_panel, "Label 2", layout.label2);
  for (const char *name : range_widgets) set_active(survey_panel, name, layout.range_active != 0);
  for (int i = 0; i < 6; i++) {
    if (layout.vectors_active) {
      kiv_activate(survey_panel, vector_fields[i]);
      // Active vector fields show the point's stored constants. Inactive ones are emptied rather
      // than zeroed, so they show no value.
      kiv_set_float(survey_panel, vector_fields[i], MP_constant_read(current_point, vector_constants[i]));
    } else {
      kiv_deactivate(survey_panel, vector_fields[i]);
      kiv_set_string(survey_panel, vector_fields[i], "");
    }
  }
}

void survey_one_cb(kiv_widget *, void *) {
  // The frame range is read from the 3D panel at the moment of the survey.
  survey_one(settings());
  refresh_panels();
  post_image_redisplay();
}

void survey_all_cb(kiv_widget *, void *) {
  // names owns the strings and list holds pointers into them; both live until survey_all has
  // returned.
  const std::vector<std::string> names = point_list_names();
  std::vector<const char *> list;
  for (const std::string &n : names) list.push_back(n.c_str());
  // survey_all calls follow_point for each point as it goes, with null user data.
  survey_all(list.data(), int(list.size()), settings(), follow_point, nullptr);
  // After the last point the panels and overlays are updated once more.
  refresh_panels();
  draw_overlays();
}

void survey_close_cb(kiv_widget *, void *) {
  if (panel_shown(survey_panel)) kiv_close(survey_panel);
}

void refresh_survey_panel(int) {
  if (!panel_shown(survey_panel)) return;
  // With no current point, the fields that described the last one are emptied. min, max, step and
  // the vector fields keep what they had.
  if (!current_point) {
    // What described the point that was current goes with it.
    for (const char *field : {"Point name", "X position", "Y position", "Z position"})
      kiv_set_string(survey_panel, field, "");
    return;
  }
  static const struct {
    const char *field, *constant;
  } fields[] = {{"X position", "x position"}, {"Y position", "y position"}, {"Z position", "z position"},
                {"min", "survey_min"},        {"max", "survey_max"},        {"step", "survey_step"}};
  // The position and the range come from the point's named constants, and the constraint is read
  // as the integer choice of the radio.
  for (const auto &f : fields) kiv_set_float(survey_panel, f.field, MP_constant_read(current_point, f.constant));
  kiv_set_int(survey_panel, "Constraint", MP_constant_read_int(current_point, "constraint"));
  kiv_set_string(survey_panel, "Point name", current_point->name);
  // The layout is updated last, because it depends on the Constraint value just set.
  survey_panel_update();
}
