// The refresh table and the redraws every layer above asks for.
#include "brannow_refresh.h"

#include <GL/freeglut.h>

#include <initializer_list>

#include "brannow_ui_state.h"
#include "graph.h"
#include "view2.h"

namespace {

refresh_row rows[REFRESH_SLOTS] = {};

}  // namespace

void set_refresh_row(refresh_slot slot, const refresh_row &row) {
  // A slot outside the table is ignored.
  if (slot >= 0 && slot < REFRESH_SLOTS) rows[slot] = row;
}

void refresh_panels(void) {
  // The frame is read once, so every row refreshes to the same frame.
  int frame = current_frame();
  for (const refresh_row &r : rows)
    if (r.refresh) r.refresh(frame);
}

void reload_panels_after_reread(void) {
  for (const refresh_row &r : rows)
    if (r.reload) r.reload();
}

void store_panel_values(void) {
  for (const refresh_row &r : rows)
    if (r.store) r.store();
}

void forget_track_data_in_panels(void) {
  // The idle run ends first, and only then do the rows' forget functions run.
  end_idle_run();
  for (const refresh_row &r : rows)
    if (r.forget) r.forget();
}

void redraw_image(void) {
  if (preferences_path) post_image_redisplay();
}

void post_image_redisplay(void) {
  if (image_view) view2_redisplay(image_view);
}

void draw_image_now(void) {
  if (image_view && image_view->display_func) image_view->display_func(image_view);
}

void redraw_valid_window(void) {
  if (valid_window <= 0) return;
  // glutPostRedisplay acts on the current GLUT window, so the validity window is made current for
  // the post and the old window put back. glutGetWindow gives 0 when no window is current, hence
  // the check.
  int old = glutGetWindow();
  glutSetWindow(valid_window);
  glutPostRedisplay();
  if (old > 0) glutSetWindow(old);
}

void redraw_curve_windows(void) {
  // A graph that is null or whose win is 0 or less is not shown and is skipped.
  for (graph *g : {camera_graph, object_graph, motion_graph})
    if (g && g->win > 0) graph_draw(g);
}
