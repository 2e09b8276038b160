// The one place that knows which panels show track data.
#include "brannow_refresh.h"

#include <GL/freeglut.h>

#include "brannow_correlate_panel.h"
#include "brannow_correlation_calls.h"
#include "brannow_generate_panel.h"
#include "brannow_graph_panel.h"
#include "brannow_image_window.h"
#include "brannow_main_panel.h"
#include "brannow_object_panel.h"
#include "brannow_smooth_panel.h"
#include "brannow_survey_panel.h"
#include "brannow_track3_panel.h"
#include "brannow_ui_state.h"
#include "brannow_valid_window.h"
#include "view2.h"

namespace {

struct panel_hooks {
  void (*refresh)(int frame);  // after a change of frame, point or data
  void (*reload)(void);        // after Reread
  void (*store)(void);         // before a write
  void (*forget)(void);        // before other track data replace the present ones
};

// In the order the panels are brought up to date.
const panel_hooks panels[] = {
    {refresh_correlate_panel, nullptr, nullptr, forget_correlation},
    {refresh_main_panel, nullptr, nullptr, nullptr},
    {refresh_generate_panel, reload_generate_panel, store_generate_panel, forget_generate_panel},
    {refresh_valid_window, nullptr, nullptr, nullptr},
    {refresh_track3_panel, reload_track3_panel, nullptr, nullptr},
    {refresh_object_panel, reload_object_panel, nullptr, nullptr},
    {refresh_survey_panel, nullptr, nullptr, nullptr},
    {refresh_curve_windows, nullptr, nullptr, forget_curve_windows},
    {nullptr, nullptr, nullptr, forget_smoothing},
};

}  // namespace

void refresh_panels(void) {
  int frame = current_frame();
  for (const panel_hooks &p : panels)
    if (p.refresh) p.refresh(frame);
}

void reload_panels_after_reread(void) {
  for (const panel_hooks &p : panels)
    if (p.reload) p.reload();
}

void store_panel_values(void) {
  for (const panel_hooks &p : panels)
    if (p.store) p.store();
}

void forget_track_data_in_panels(void) {
  end_idle_run();
  for (const panel_hooks &p : panels)
    if (p.forget) p.forget();
}

void redraw_image(void) {
  if (preferences_path) post_image_redisplay();
}

void post_image_redisplay(void) {
  if (image_view) view2_redisplay(image_view);
}

void draw_image_now(void) {
  if (image_view) image_display_cb(image_view);
}

void redraw_valid_window(void) {
  if (valid_window <= 0) return;
  int old = glutGetWindow();
  glutSetWindow(valid_window);
  glutPostRedisplay();
  if (old > 0) glutSetWindow(old);
}
