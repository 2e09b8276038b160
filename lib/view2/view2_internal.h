// The parts of the image view that need no display (the region walk, the grid spacing, the
// float-to-int rule), and the view's GLUT callbacks; shared by the view's own files, its
// tests and its benchmark.
#ifndef VIEW2_VIEW2_INTERNAL_H
#define VIEW2_VIEW2_INTERNAL_H

#include <cstdint>

#include "view2.h"

// A window position from floating-point arithmetic, truncated toward zero; NaN gives 0 and
// values beyond +-2^30 are held there, so that zooming without end never converts an
// out-of-range float.
int view2_to_int(double v);

// Window pixels x0..x1, y0..y1 (inclusive) that a drawing covers.
struct view2_span {
  int x0, y0, x1, y1;
};

// The window pixels a raster rectangle covers at the view's zoom and offset, clipped to the
// window: columns ceil(zoom * x0 + offset[0]) .. floor(zoom * x1 + offset[0]), rows alike with
// the vertical zoom. False when nothing of it is inside the window.
bool view2_region_span(const VIEW2 *view, int x0, int y0, int x1, int y1, view2_span *out);

// Fills the span's RGBA pixels (alpha 0, rows bottom first, span width per row) from the
// raster's red, green and blue planes, through the view's lookup tables when lut_on is set.
// Window column X of row Y shows raster pixel (floor((X - offset[0]) / zoom),
// floor((Y - offset[1]) / VIEW2_VZOOM)). Every byte of the block is written: rows and columns
// that map outside the raster, and everything of a raster without a red plane, are 0.
void view2_fill_region(const VIEW2 *view, const RAS_raster *ras, const view2_span &span,
                       uint8_t *pixels);

// Grid spacing at a zoom: lines every g raster units, major lines (and labels) where the
// value is a multiple of f, middle lines where it is m modulo f (m < 0: none).
struct view2_grid_step {
  float g;
  int f;
  int m;
};
view2_grid_step view2_grid_spacing(float zoom);

// The GLUT callbacks every view window gets; each works on the view of the current window.
void view2_display_cb();
void view2_motion_cb(int x, int y);
void view2_passive_cb(int x, int y);
void view2_mouse_cb(int button, int state, int x, int y);
void view2_keyboard_cb(unsigned char key, int x, int y);
void view2_reshape_cb(int w, int h);
void view2_special_cb(int key, int x, int y);
void view2_visibility_cb(int state);

#endif
