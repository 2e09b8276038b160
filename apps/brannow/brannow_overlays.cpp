// The overlays of the image window. The frame is drawn first (image_display_cb); everything
// here goes on top of it in raster coordinates.
#include "brannow_overlays.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include "brannow_ui_state.h"
#include "view2.h"

void draw_overlays(void) {
  if (!image_view) return;
  glutSetWindow(image_view->win);
  view2_raster_ortho(image_view);
  // The points, the correlation window, the 3D projections, the models, the paths and the
  // sub-viewport outline come here, in that order.
  glFlush();
}
