// The correlation panel.
#include "brannow_correlate_panel.h"

#include <cstring>
#include <initializer_list>

#include "brannow_correlation_calls.h"
#include "brannow_points.h"
#include "brannow_refresh.h"
#include "brannow_ui_state.h"
#include "kiv.h"

const char correlate_panel_description[] =
    "260 380\n"
    "Bold_label;;Correlation;10;358\n"
    "Label;;window size;10;336\n"
    "Label;x0;-5;100;336\n"
    "Label;y0;-5;130;336\n"
    "Label;;.;162;336\n"
    "Label;x1;5;176;336\n"
    "Label;y1;5;206;336\n"
    "Button;All forward;All frames <-;8;306;126\n"
    "Button;All backward;All frames ->;134;306;252\n"
    "Button;Current forward;This frame <-;8;278;126\n"
    "Button;Current backward;This frame ->;134;278;252\n"
    "Button;Here forward;Start here <-;8;250;126\n"
    "Button;Here backward;Start here ->;134;250;252\n"
    "Label;;Average;10;232\n"
    "Label;;difference;10;218\n"
    "Label;Average difference;0.00;100;226\n"
    "Label;;Maximum average difference:;10;200\n"
    "Text_input;Maximum average difference;20;200;194;252\n"
    "Label;;Search area: X;10;172\n"
    "Text_input;Search area X;10;108;166;140\n"
    "Label;;Y;146;172\n"
    "Text_input;Search area Y;10;158;166;190\n"
    "Check_box;Search area show;Show;198;170\n"
    "Popup;Resolution;1.0|0.5|0.2|0.1;10;136;80\n"
    "Label;;resolution;86;144\n"
    "Check_box;Debug;Debug;180;140\n"
    "Check_box;All points;Do all points;10;116\n"
    "Check_box;Correlate relative;Correlate relative;10;98\n"
    "Check_box;Minimum viewport;Minimum viewport;10;80\n"
    "Check_box;Subtract average value;Subtract average value;10;62\n"
    "Radio_button;Tracking type;Bright marker|Dark marker|Region tracking;10;4\n"
    "Label;;Channels;180;122\n"
    "Popup;Channels;RGB|Blue|Green|Red;180;92;252\n"
    "Button;Abort;Abort;150;34;250\n"
    "Button;Close;Close;150;4;250\n"
    "Help\n"
    "Correlation\n"
    "Tracks the current point from frame to frame.  The arrows give the direction: \"<-\"\n"
    "correlates with the previous reference frame, \"->\" with the next one.\n"
    "\n"
    "All frames <-\n"
    "Tracks the point over all frames between its first and its last key.\n"
    "\n"
    "All frames ->\n"
    "The same, correlating with the next reference.\n"
    "\n"
    "This frame <-\n"
    "Correlates the point at this frame only.\n"
    "\n"
    "This frame ->\n"
    "The same, correlating with the next reference.\n"
    "\n"
    "Start here <-\n"
    "Tracks the point from this frame on.\n"
    "\n"
    "Start here ->\n"
    "The same, correlating with the next reference.\n"
    "\n"
    "Tracking type\n"
    "Region tracking correlates the window around the point; Bright marker and Dark marker\n"
    "follow the brightest or darkest spot in the search area.\n"
    "\n"
    "Search area X\n"
    "How far, in pixels, the window is searched for left and right of the point.\n"
    "\n"
    "Search area Y\n"
    "How far the window is searched for up and down.\n"
    "\n"
    "Show\n"
    "Draws the search area box in the image window.\n"
    "\n"
    "Correlate relative\n"
    "Correlates with the previous frame rather than with the reference frame.\n"
    "\n"
    "Minimum viewport\n"
    "Reads only the part of each frame the search needs, which is faster.\n"
    "\n"
    "Subtract average value\n"
    "Compares the windows with their average brightness taken out, so that changes of\n"
    "light do not matter.\n"
    "\n"
    "Average difference\n"
    "The error of the point's key at this frame.\n"
    "\n"
    "Maximum average difference\n"
    "A correlation whose average difference is larger fails.  20 is a good start.\n"
    "\n"
    "x0\n"
    "The corners of the correlation window around the point: x0, y0 and x1, y1.  Drag a\n"
    "corner with the middle button in the image window to change them.\n"
    "\n"
    "Do all points\n"
    "Tracks all points, frame by frame; a point that fails stops the run and becomes the\n"
    "selected point.\n"
    "\n"
    "Resolution\n"
    "The finest step, in pixels, of the position found; 0.2 is a reasonable lower limit.\n"
    "\n"
    "Channels\n"
    "The colour channel shown and correlated.\n"
    "\n"
    "Abort\n"
    "Stops a run after the current frame.\n"
    "\n"
    "Close\n"
    "Closes the panel.\n";

namespace {

// A null widget or a different name gives false, so the backward direction is taken.
bool pressed(const kiv_widget *w, const char *name) { return w && w->name && std::strcmp(w->name, name) == 0; }

}  // namespace

void correlate_cb(kiv_widget *, void *) {
  // Without motion_path the panel does not open.
  if (!motion_path) return;
  if (correlate_panel) {
    kiv_open(correlate_panel);
    // The image is drawn at once so the correlation overlays come back with the panel.
    draw_image_now();
  } else {
    correlate_panel = kiv_create(correlate_panel_description, "brannow_correlate");
    if (!correlate_panel) return;
    // Several widgets share one callback; the button callbacks tell the direction apart by widget
    // name.
    static const struct {
      const char *widget;
      kiv_callback fn;
    } callbacks[] = {
        {"Maximum average difference", correlate_mad_cb},
        {"Search area X", correlate_search_area_cb},
        {"Search area Y", correlate_search_area_cb},
        {"Search area show", correlate_search_area_cb},
        {"Channels", correlate_channels_cb},
        {"Tracking type", correlate_tracking_type_cb},
        {"Current forward", correlate_current_cb},
        {"Current backward", correlate_current_cb},
        {"All forward", correlate_all_cb},
        {"All backward", correlate_all_cb},
        {"Here forward", correlate_here_cb},
        {"Here backward", correlate_here_cb},
        {"Abort", correlate_abort_cb},
        {"Close", correlate_close_cb},
    };
    for (const auto &c : callbacks) kiv_set_callback(correlate_panel, c.widget, c.fn, nullptr);
    // Float fields such as the corners and the differences show two decimals.
    kiv_set_format(correlate_panel, "%.2f");
    // The panel's row of refresh_panels: the refresh below, and forget_correlation in the row's
    // fourth slot.
    set_refresh_row(REFRESH_CORRELATE_PANEL, {refresh_correlate_panel, nullptr, nullptr, forget_correlation});
    // These starting choices are set only when the panel is made; reopening keeps what the user
    // chose.
    kiv_set_int(correlate_panel, "Resolution", 2);
    kiv_set_int(correlate_panel, "Minimum viewport", 1);
    kiv_set_int(correlate_panel, "Subtract average value", 1);
    kiv_set_int(correlate_panel, "Tracking type", 2);
    kiv_set_int(correlate_panel, "Channels", 0);
  }
  // Abort starts inactive each time the panel is opened.
  kiv_deactivate(correlate_panel, "Abort");
  // The refresh fills the fields from the current point.
  refresh_panels();
  post_image_redisplay();
}

void correlate_mad_cb(kiv_widget *, void *) {
  if (!current_point) return;
  float mad;
  // A value that is not a finite number is refused, and the refresh puts the point's stored MAD
  // back in the field.
  if (!finite_field(correlate_panel, "Maximum average difference", &mad)) {
    refresh_panels();
    return;
  }
  // MAD is kept per point as a constant, so choosing another point shows its own value.
  MP_constant_write(current_point, "MAD", mad);
  dirty_count++;
}

void correlate_tracking_type_cb(kiv_widget *, void *) {
  if (!current_point) return;
  // The radio choice is stored as a float constant and read back as an int by
  // refresh_correlate_panel.
  MP_constant_write(current_point, "Tracking_type", float(kiv_get_int(correlate_panel, "Tracking type")));
  dirty_count++;
}

// The search area only affects the overlay, so a redraw is enough.
void correlate_search_area_cb(kiv_widget *, void *) { draw_image_now(); }

void correlate_channels_cb(kiv_widget *, void *) { draw_image_now(); }

// Only the "forward" buttons pass true; the "backward" ones, or a null widget, pass false.
void correlate_current_cb(kiv_widget *w, void *) { correlate_this_frame(pressed(w, "Current forward")); }

void correlate_all_cb(kiv_widget *w, void *) { correlate_key_range(pressed(w, "All forward")); }

void correlate_here_cb(kiv_widget *w, void *) { correlate_from_here(pressed(w, "Here forward")); }

void correlate_abort_cb(kiv_widget *, void *) { correlate_stop_run(); }

// The redisplay runs even when the panel was already closed.
void correlate_close_cb(kiv_widget *, void *) {
  if (panel_shown(correlate_panel)) kiv_close(correlate_panel);
  // The correlation window leaves the overlays.
  post_image_redisplay();
}

void refresh_correlate_panel(int frame) {
  // A hidden panel is left alone; opening it calls refresh_panels again.
  if (!panel_shown(correlate_panel)) return;
  if (!current_point) {
    // What described the point that was current goes with it.
    for (const char *field : {"x0", "y0", "x1", "y1", "Maximum average difference", "Average difference"})
      kiv_set_string(correlate_panel, field, "");
    return;
  }
  for (const char *corner : {"x0", "y0", "x1", "y1"})
    kiv_set_float(correlate_panel, corner, MP_constant_read(current_point, corner));
  kiv_set_float(correlate_panel, "Maximum average difference", MP_constant_read(current_point, "MAD"));
  kiv_set_int(correlate_panel, "Tracking type", MP_constant_read_int(current_point, "Tracking_type"));
  // "Average difference" shows the error stored with the point's key at this frame, and is empty
  // at frames without a key.
  int key = point_key_at(current_point, frame);
  if (key >= 0)
    kiv_set_float(correlate_panel, "Average difference", MP_value_read(current_point, key, "error"));
  else
    kiv_set_string(correlate_panel, "Average difference", "");
}
