// The image view: a window of its own that shows a raster at a zoom and pan offset, through
// per-channel lookup tables, over a grey background grid in raster coordinates.
//
// Three coordinate systems meet here. GLUT input comes in window coordinates from the
// top-left pixel, y down. Drawing uses window pixels from the bottom-left pixel, y up
// (window y = height - 1 - GLUT y). Rasters use their own window rectangle, y up. Between
// raster and window pixels:
//   window x = raster x * zoom + offset[0]
//   window y = raster y * VIEW2_VZOOM(view) + offset[1]
// so offset is where raster point (0, 0) lands.
//
// The view owns its window's GLUT callbacks: it keeps the window size, zooms with F1 to F4,
// pans with Ctrl + middle button and follows visibility; every other event goes to the
// client's callbacks with the view as first argument. Views are never destroyed.
#ifndef VIEW2_VIEW2_H
#define VIEW2_VIEW2_H

#include <cstdint>

#include "ras.h"

struct VIEW2;

// Draws the whole window; called on every display event.
typedef void (*VIEW2_display_func)(VIEW2 *view);
// Keyboard: key is the character 0..255; special keys: GLUT's code (never F1 to F4).
// x, y are GLUT window coordinates.
typedef void (*VIEW2_key_func)(VIEW2 *view, int key, int x, int y);
typedef void (*VIEW2_mouse_func)(VIEW2 *view, int button, int state, int x, int y);
// Motion and passive motion: GLUT window coordinates; reshape: the new width and height.
typedef void (*VIEW2_motion_func)(VIEW2 *view, int x, int y);

// Clients read width, height, zoom, offset and win directly, and write lut and lut_on.
struct VIEW2 {
  int32_t width, height;  // window size, kept by the reshape callback
  int32_t offset[2];  // window pixel of raster point (0, 0)
  float zoom;  // window pixels per raster pixel, horizontally; a power of two
  float vscale;  // 1.0, or 0.5 while the view is squeezed
  char *title;  // the view's own copy
  VIEW2_display_func display_func;
  int32_t user_value;  // the client's; the view never reads it
  int32_t win;  // GLUT window id
  int32_t rx0, ry0, rx1, ry1;  // window of the raster drawn last, inclusive
  int32_t hidden;  // 1 while GLUT reports the window not visible; drawing is skipped
  int32_t pan_x, pan_y;  // GLUT coordinates of the pointer at the last pan step
  int32_t panning;  // 1 during a Ctrl + middle-button drag
  int32_t lut_on;  // drawing passes every displayed byte through lut
  uint8_t lut[3][256];  // red, green, blue, indexed by the 8-bit value or high byte
  VIEW2_key_func keyboard_func;
  VIEW2_key_func special_func;
  VIEW2_mouse_func mouse_func;
  VIEW2_motion_func motion_func;  // pointer moved with a button held
  VIEW2_motion_func passive_func;
  VIEW2_motion_func reshape_func;
};

// Window pixels per raster pixel, vertically.
#define VIEW2_VZOOM(view) ((view)->zoom * (view)->vscale)

// ---- the window ----

// A view of a w x h raster in a window of its own, opened at zoom 1 or the largest power of
// two below it that keeps the window within 800 x 600.
VIEW2 *view2_create(int w, int h, const char *title, VIEW2_display_func display, int user_value,
                    int double_buffer);
// These three store and post a redisplay of the view's window.
void view2_set_display(VIEW2 *view, VIEW2_display_func display, int user_value);
void view2_set_user_value(VIEW2 *view, int user_value);
void view2_redisplay(VIEW2 *view);
// Posts a redisplay only when the view has a display function.
void view2_refresh(VIEW2 *view);
// Client callbacks; null removes one.
void view2_set_keyboard_func(VIEW2 *view, VIEW2_key_func fn);
void view2_set_special_func(VIEW2 *view, VIEW2_key_func fn);
void view2_set_mouse_func(VIEW2 *view, VIEW2_mouse_func fn);
void view2_set_motion_func(VIEW2 *view, VIEW2_motion_func fn);
void view2_set_passive_func(VIEW2 *view, VIEW2_motion_func fn);
void view2_set_reshape_func(VIEW2 *view, VIEW2_motion_func fn);

// ---- zoom, pan and coordinates ----

// Neither redraws.
void view2_set_offset(VIEW2 *view, int x, int y);
// offset += cur - prev (window pixels), then prev := cur and view2_refresh.
void view2_pan(VIEW2 *view, int cur[2], int prev[2]);
// Puts raster point p at the window centre (truncated toward zero); no redraw.
void view2_center_on(VIEW2 *view, float p[2]);
// Window pixel (y up) to raster coordinates, and back (floored).
void view2_window_to_raster(VIEW2 *view, int w[2], float out[2]);
void view2_pixel_to_raster(VIEW2 *view, int w[2], float out[2]);
void view2_raster_to_window(VIEW2 *view, float r[2], int out[2]);
void view2_raster_to_pixel(VIEW2 *view, float r[2], int out[2]);
// (0, 0, width - 1, height - 1).
void view2_window_rect(VIEW2 *view, int out[4]);
// Replaces the current GL matrix with an orthographic projection in raster coordinates.
void view2_raster_ortho(VIEW2 *view);
// Squeeze halves the vertical zoom; no redraw.
void view2_set_squeeze(VIEW2 *view, int on);
int view2_is_squeezed(VIEW2 *view);
// Keeps a copy of title and shows it with the zoom ("title 2:1", "title 1:4").
void view2_set_title(VIEW2 *view, const char *title);
void view2_retitle(VIEW2 *view);

// ---- drawing ----
//
// Each makes the view's window current first, except view2_put_pixels (the current window)
// and view2_scissor. GL blending stays as the caller set it.

// A raster, or a rectangle of it (raster coordinates, inclusive), at the view's zoom and
// offset. 16-bit samples show their high byte; a raster without green and blue planes shows
// as grey. Nothing is drawn while the view is hidden.
void view2_draw_raster(VIEW2 *view, RAS_raster *ras);
void view2_draw_region(VIEW2 *view, RAS_raster *ras, int x0, int y0, int x1, int y1);
// One colour channel (0 red, 1 green, 2 blue) or the matte as grey; any other channel draws
// the raster in colour. The raster's plane references are restored afterwards.
void view2_draw_channel(VIEW2 *view, RAS_raster *ras, int channel);
void view2_draw_matte(VIEW2 *view, RAS_raster *ras);
// An RGBA block (alpha 0, rows bottom first) of (x1 - x0 + 1) x (y1 - y0 + 1) pixels with its
// bottom-left pixel at window pixel (x0, y0), at the pixel zoom in force.
void view2_put_pixels(VIEW2 *view, int x0, int y0, int x1, int y1, const uint8_t *pixels);
// An RGBA block given at raster resolution for the raster rectangle x0..x1, y0..y1.
void view2_draw_pixels(VIEW2 *view, int x0, int y0, int x1, int y1, const uint8_t *pixels);
// The background grid in the window strips left, right, below and above a raster rectangle.
void view2_draw_surround(VIEW2 *view, int x0, int y0, int x1, int y1);
// The same strips cleared to the current clear colour.
void view2_clear_surround(VIEW2 *view, int x0, int y0, int x1, int y1);
// Clears the current scissor box to the background grey and draws the grid and its labels.
void view2_draw_grid(VIEW2 *view);
// Fills a raster rectangle with the background grey and draws the grid lines inside it.
void view2_draw_grid_rect(VIEW2 *view, int x0, int y0, int x1, int y1);
// glScissor over window pixels x0..x1, y0..y1 (note the argument order).
void view2_scissor(int x0, int x1, int y0, int y1);

#endif
