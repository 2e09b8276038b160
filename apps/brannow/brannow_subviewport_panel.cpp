// The sub-viewport panel.
#include "brannow_subviewport_panel.h"

#include "brannow_frames.h"
#include "brannow_refresh.h"
#include "brannow_subviewport.h"
#include "brannow_ui_state.h"
#include "kiv.h"

// The field names here are the ones in fields below. The default texts only show until
// subviewport_cb fills them from the current image.
const char subviewport_panel_description[] =
    "279 154\n"
    "Bold_label;Title;Specify Sub-viewport;6;134\n"
    "Label;;Drag open a viewport, or click full viewport;6;110\n"
    "Label;;Min X;12;80\n"
    "Label;;Max X;12;48\n"
    "Label;;Min Y;134;80\n"
    "Label;;Max Y;134;48\n"
    "Text_input;Min X;0;60;74;123\n"
    "Text_input;Min Y;0;178;74;241\n"
    "Text_input;Max X;639;60;42;123\n"
    "Text_input;Max Y;479;178;42;241\n"
    "Button;Full viewport;Full viewport;6;6;105\n"
    "Button;Accept;Accept;132;4;199\n"
    "Button;Cancel;Cancel;206;4;273\n"
    "Help\n"
    "Specify Sub-viewport\n"
    "Only this rectangle of every frame is read and shown, which makes reading large frames\n"
    "faster.  Type the corners below, or drag the rectangle open with the left mouse button in\n"
    "the image window, where it is outlined while this panel is open.\n"
    "\n"
    "Min X\n"
    "The left edge, in image pixels.\n"
    "\n"
    "Min Y\n"
    "The bottom edge, in image pixels.\n"
    "\n"
    "Max X\n"
    "The right edge, in image pixels.\n"
    "\n"
    "Max Y\n"
    "The top edge, in image pixels.\n"
    "\n"
    "Full viewport\n"
    "Sets the rectangle to the whole image; Accept then reads in the entire image again.\n"
    "\n"
    "Accept\n"
    "Rereads this part of the image, and reads only this part of every frame from now on.\n"
    "\n"
    "Cancel\n"
    "Closes the panel and keeps the rectangle in use.\n";

namespace {

// The order matches the rectangle arrays: left, bottom, right, top, as built in subviewport_cb and
// read in subviewport_accept_cb.
const char *const fields[4] = {"Min X", "Min Y", "Max X", "Max Y"};

void show_rectangle(const int r[4]) {
  for (int i = 0; i < 4; i++) kiv_set_int(subviewport_panel, fields[i], r[i]);
}

}  // namespace

void subviewport_cb(kiv_widget *, void *) {
  // Without a motion path no track file is loaded, so there is no panel.
  if (!motion_path) return;
  if (subviewport_panel) {
    kiv_open(subviewport_panel);
  } else {
    subviewport_panel = kiv_create(subviewport_panel_description, "brannow_subviewport");
    if (!subviewport_panel) return;
    // Editing any corner field redraws the outline.
    for (const char *f : fields) kiv_set_callback(subviewport_panel, f, subviewport_value_cb, nullptr);
    kiv_set_callback(subviewport_panel, "Full viewport", subviewport_full_cb, nullptr);
    kiv_set_callback(subviewport_panel, "Accept", subviewport_accept_cb, nullptr);
    kiv_set_callback(subviewport_panel, "Cancel", subviewport_cancel_cb, nullptr);
  }
  // Every opening shows the current image's window rectangle, so values left in the fields after a
  // Cancel are replaced. Without a current image the fields keep what they had.
  if (current_image) {
    const int r[4] = {current_image->window_left, current_image->window_bottom, current_image->window_right,
                      current_image->window_top};
    show_rectangle(r);
    post_image_redisplay();
  }
}

// The outline is drawn from the four fields, so a redisplay is all an edit needs.
void subviewport_value_cb(kiv_widget *, void *) { post_image_redisplay(); }

void subviewport_full_cb(kiv_widget *, void *) {
  if (!subviewport_panel) return;
  // full_viewport goes into the fields only; nothing is read again until Accept.
  show_rectangle(full_viewport);
  post_image_redisplay();
}

void subviewport_cancel_cb(kiv_widget *, void *) {
  if (panel_shown(subviewport_panel)) kiv_close(subviewport_panel);
  // The redraw after closing takes away the outline, which shows only while the panel is open.
  post_image_redisplay();
}

void subviewport_accept_cb(kiv_widget *, void *) {
  if (!subviewport_panel) return;
  int typed[4];
  // The fields are read in the order of fields and handed to set_subviewport as the new rectangle.
  for (int i = 0; i < 4; i++) typed[i] = kiv_get_int(subviewport_panel, fields[i]);
  set_subviewport(typed);
  if (panel_shown(subviewport_panel)) kiv_close(subviewport_panel);
  // The current frame is read again through the new rectangle before the panels and the image
  // window redraw.
  load_frame(current_frame());
  refresh_panels();  // the 3D panel names the viewport frames are read as
  post_image_redisplay();
}
