// The reset question.
#include "brannow_reset_panel.h"

#include <cstring>

#include "brannow_object.h"
#include "brannow_refresh.h"
#include "brannow_solver_panels.h"
#include "brannow_ui_state.h"
#include "kiv.h"

// The question panel, with the buttons yes and no that reset_all_cb binds.
const char reset_sure_description[] =
    "468 462 813 562\n"
    "Label;;This will delete all camera keys except this frame.;6;80\n"
    "Label;;Are you sure that you want to do that?;6;60\n"
    "Button;yes;Yes;6;6;110\n"
    "Button;no;No;236;6;340\n"
    "Help\n"
    "Quit Anyway\n"
    "Quits without saving: the changes since the last write are lost.\n"
    "\n"
    "Write and Quit\n"
    "Writes out the path data.\n"
    "\n"
    "Don't Quit\n"
    "Aborts this menu without quitting.\n";

// The panel is made on first use and only reopened after that. "no" is bound once, but "yes" is
// bound on every call, so its user data is the path name of the panel that asked.
void reset_all_cb(kiv_widget *, void *data) {
  if (!reset_sure_panel) {
    reset_sure_panel = kiv_create(reset_sure_description, "brannow_reset_sure");
    if (!reset_sure_panel) return;
    kiv_set_callback(reset_sure_panel, "no", reset_no_cb, nullptr);
  } else {
    kiv_open(reset_sure_panel);
  }
  // The question is shared: "Yes" acts on the path of the panel that asked last.
  kiv_set_callback(reset_sure_panel, "yes", reset_yes_cb, data);
}

void reset_yes_cb(kiv_widget *, void *data) {
  // Null data counts as the camera; any name other than "camera" is taken as the object path.
  const char *name = data ? static_cast<const char *>(data) : "camera";
  const bool camera = std::strcmp(name, "camera") == 0;
  // The keys are counted before the reset. With one key or none there was nothing else to delete,
  // so the solved hook and the redraw are skipped; with 5 keys, 4 go and both run.
  const int before = MP_num_points(camera ? camera_path : object_path);
  if (reset_all_keys(name, current_frame()) < 0) {
    // A negative result from reset_all_keys is reported on the main panel with the camera or the
    // object no-key message.
    kiv_error(main_panel, camera ? NO_CAMERA_KEY_MESSAGE : NO_OBJECT_KEY_MESSAGE);
  } else if (before > 1) {
    void (*solved)(void) = camera ? camera_solved_hook : object_solved_hook;
    if (solved) solved();
    post_image_redisplay();
  }
  if (panel_shown(reset_sure_panel)) kiv_close(reset_sure_panel);
  // The panels refresh in every case, error included.
  refresh_panels();
}

void reset_no_cb(kiv_widget *, void *) {
  if (panel_shown(reset_sure_panel)) kiv_close(reset_sure_panel);
}
