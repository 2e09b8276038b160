// The smoothing panel.
#include "brannow_smooth_panel.h"

#include <GL/freeglut.h>

#include <string>

#include "brannow_refresh.h"
#include "brannow_smooth.h"
#include "brannow_ui_state.h"
#include "kiv.h"

// The widget names here (path, track, Number of points, Do it, Undo, Close) are the names
// smooth_cb binds and the callbacks read.
const char smooth_panel_description[] =
    "250 230\n"
    "Bold_label;;Smoothing;8;208\n"
    "Bold_label;;Path;32;184\n"
    "Bold_label;;Track;172;184\n"
    "Radio_button;path;2D tracking|Object|Camera;14;126\n"
    "Radio_button;track;FOV|Z rotation|Y rotation|X rotation|Z position|Y position|X position;154;46\n"
    "Label;;Number of;10;76\n"
    "Label;;keys points;10;58\n"
    "Text_input;Number of points;5;86;52;143\n"
    "Button;Do it;Do it;10;8;85\n"
    "Button;Undo;Undo;90;8;165\n"
    "Button;Close;Close;170;8;245\n"
    "Help\n"
    "Smoothing\n"
    "Replaces one computed curve by a smooth one: the spline that fits its keys best, in the\n"
    "least-squares sense, with the given number of control points.  1 point gives the average\n"
    "of the curve, 2 points a straight line, 3 or more a curve that follows the keys more\n"
    "closely the more points it has.\n"
    "\n"
    "path\n"
    "The path whose curve is smoothed: the 2D transform of the motion path, the object or the\n"
    "camera.\n"
    "\n"
    "track\n"
    "The curve of that path to smooth.\n"
    "\n"
    "Number of points\n"
    "The number of control points of the fitted spline.  Large numbers of points may take a\n"
    "few seconds; the dots on the terminal show the progress.\n"
    "\n"
    "Do it\n"
    "Smooths the chosen curve.\n"
    "\n"
    "Undo\n"
    "Puts back the values the curve had before the last Do it.  There is one level of undo; it\n"
    "is lost when the panel is opened again or the track file is read again.\n"
    "\n"
    "Close\n"
    "Closes the panel.\n";

namespace {

// After the smoothed track changed: the curve windows, the panels and the overlays follow.
void show_changed_track(void) {
  // The curve windows redraw first, then the panels at the current frame, then the image window
  // with its overlays.
  redraw_curve_windows();
  refresh_panels();
  post_image_redisplay();
}

void set_undo_button(void) {
  if (!smooth_panel) return;
  // Undo is active only while smooth_can_undo reports values to put back.
  set_active(smooth_panel, "Undo", smooth_can_undo() != 0);
}

}  // namespace

void smooth_cb(kiv_widget *, void *) {
  // Without a motion path no track file is loaded, and the panel is neither made nor opened.
  if (!motion_path) return;
  if (smooth_panel) {
    kiv_open(smooth_panel);
  } else {
    smooth_panel = kiv_create(smooth_panel_description, "brannow_smooth");
    if (!smooth_panel) return;
    kiv_set_callback(smooth_panel, "path", smooth_path_cb, nullptr);
    kiv_set_callback(smooth_panel, "Do it", smooth_do_it_cb, nullptr);
    kiv_set_callback(smooth_panel, "Undo", smooth_undo_cb, nullptr);
    kiv_set_callback(smooth_panel, "Close", smooth_close_cb, nullptr);
    // On first creation the camera path is selected and the track radio is filled from it, as if
    // the user had chosen it.
    kiv_set_int(smooth_panel, "path", SMOOTH_CAMERA);
    smooth_path_cb(nullptr, nullptr);
    // Only forget is set: the panel has nothing to refresh, reload or store, but its undo must go
    // when other track data replace the present ones.
    set_refresh_row(REFRESH_SMOOTH_PANEL, {nullptr, nullptr, nullptr, forget_smoothing});
  }
  // Every opening, first or later, drops the undo of the last smoothing and greys Undo.
  smooth_forget_undo();
  kiv_deactivate(smooth_panel, "Undo");
}

void smooth_path_cb(kiv_widget *, void *) {
  if (!smooth_panel) return;
  int choice = 0;
  // smooth_track_choices gives the radio labels of the chosen path and sets choice to its default.
  // A null result leaves the track radio as it was.
  const char *choices = smooth_track_choices(kiv_get_int(smooth_panel, "path"), &choice);
  if (!choices) return;
  kiv_set_string(smooth_panel, "track", choices);
  kiv_set_int(smooth_panel, "track", choice);
  // The radio's labels changed, so the panel's GLUT window is redrawn when it exists (win > 0).
  if (smooth_panel->win > 0) {
    glutSetWindow(smooth_panel->win);
    glutPostRedisplay();
  }
}

void smooth_do_it_cb(kiv_widget *, void *) {
  if (!smooth_panel) return;
  std::string refusal;
  // The path, track and point count go to smooth_do_it as read from the widgets; any refusal comes
  // back with its reason in refusal.
  const int result = smooth_do_it(kiv_get_int(smooth_panel, "path"), kiv_get_int(smooth_panel, "track"),
                                  kiv_get_int(smooth_panel, "Number of points"), &refusal);
  // Undo follows whatever the attempt left behind, whether it was done or refused.
  set_undo_button();
  if (result == SMOOTH_DONE)
    show_changed_track();
  else if (main_panel)
    kiv_error(main_panel, refusal.c_str());
}

void smooth_undo_cb(kiv_widget *, void *) {
  // smooth_undo_values returns how many values it wrote back. Undo greys after any attempt, but
  // the windows redraw only when at least one value was written.
  const int written = smooth_undo_values();
  if (smooth_panel) kiv_deactivate(smooth_panel, "Undo");
  if (written > 0) show_changed_track();
}

void smooth_close_cb(kiv_widget *, void *) {
  if (panel_shown(smooth_panel)) kiv_close(smooth_panel);
}

// The refresh table's forget function, run by forget_track_data_in_panels before other track data
// are loaded.
void forget_smoothing(void) {
  smooth_forget_undo();
  if (smooth_panel) kiv_deactivate(smooth_panel, "Undo");
}
