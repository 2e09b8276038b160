// The image window and its display.
#include "brannow_image_window.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "brannow_correlate.h"
#include "brannow_frames.h"
#include "brannow_image_edit.h"
#include "brannow_image_input.h"
#include "brannow_overlays.h"
#include "brannow_quit_panel.h"
#include "brannow_ui_state.h"
#include "kiv.h"
#include "view2.h"

namespace {

// What the view was last centred for: it is centred again only when one of these changes, so
// a view the user panned stays where it is.
struct centring {
  int dirty = -1;
  const MP_path *point = nullptr;
  float zoom = 0.0f;
  int frame = -1;
} centred;

void recentre(VIEW2 *view) {
  if (!main_panel || !current_point || point_dragging || !kiv_get_int(main_panel, "Center")) return;
  int f = current_frame();
  if (centred.dirty == dirty_count && centred.point == current_point && centred.zoom == view->zoom &&
      centred.frame == f)
    return;
  float p[2];
  // A point without keys has nowhere to be centred on.
  if (!point_at(current_point, f, p)) return;
  view2_center_on(view, p);
  centred.dirty = dirty_count;
  centred.point = current_point;
  centred.zoom = view->zoom;
  centred.frame = f;
}

// The image of the frame shown. Between two frames of a forward relative correlation run
// there is no current image: the frame just read waits as the next frame's reference.
RAS_raster *shown_image(void) {
  if (current_image) return current_image;
  if (reference_image && reference_frame == current_frame()) return reference_image;
  return nullptr;
}

// The frame in colour, or the channel the correlation panel shows as grey.
void draw_frame_image(VIEW2 *view, RAS_raster *image) {
  int choice = panel_shown(correlate_panel) ? kiv_get_int(correlate_panel, "Channels") : 0;
  if (choice >= 1 && choice <= 3)
    view2_draw_channel(view, image, 3 - choice);
  else
    view2_draw_raster(view, image);
}

// One 8-bit plane of the texture's colour, or the plane that stands in for it.
const uint8_t *texture_plane(const RAS_raster *img, int chan) {
  if (const uint8_t *p = RAS_chan8(img, chan)) return p;
  if (const uint8_t *red = RAS_chan8(img, RAS_CHAN_R)) return red;
  return RAS_chan8(img, RAS_CHAN_MATTE);
}

}  // namespace

void open_image_window(void) {
  if (!first_image || !current_image) return;
  set_full_frame();
  if (image_view) {
    view2_set_title(image_view, image_prefix);
    view2_redisplay(image_view);
    return;
  }
  image_view = view2_create(first_image->width, first_image->height, image_prefix, image_display_cb, 0, 1);
  if (!image_view) return;
  // Raster point (x0, y0) of the first frame at the window's lower left corner.
  view2_set_offset(image_view, int(-first_image->window_left * image_view->zoom),
                   int(-first_image->window_bottom * VIEW2_VZOOM(image_view)));
  view2_set_mouse_func(image_view, image_mouse_cb);
  view2_set_keyboard_func(image_view, image_keyboard_cb);
  view2_set_special_func(image_view, image_special_cb);
  view2_set_motion_func(image_view, image_motion_cb);
  glutSetWindow(image_view->win);
  kiv_window_close_func(image_window_close_cb);
  if (texture_file_name) load_texture();
}

void image_display_cb(VIEW2 *view) {
  if (!view) return;
  recentre(view);
  point_dragging = 0;
  glutSetWindow(view->win);
  RAS_raster *image = shown_image();
  glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (image) {
    view2_draw_surround(view, image->window_left, image->window_bottom, image->window_right, image->window_top);
    draw_frame_image(view, image);
  }
  draw_overlays();
  float transparency = main_panel ? kiv_get_float(main_panel, "transparency") : 0.0f;
  if (transparency > 0 && image) {
    glutSetWindow(view->win);
    glEnable(GL_BLEND);
    glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
    glBlendColor(0, 0, 0, transparency);
    draw_frame_image(view, image);
    glDisable(GL_BLEND);
  }
  glutSetWindow(view->win);
  glutSwapBuffers();
}

void load_texture(void) {
  if (!image_view || !texture_file_name) return;
  RAS_raster *img = RAS_read(texture_file_name);
  if (!img) {
    std::fprintf(stderr, "ERROR: cannot open texture %s\n", texture_file_name);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::exit(-1);
  }
  if (img->bytes_per_sample == RAS_SAMPLES_16) RAS_to_8bit(img);
  const int w = img->width, h = img->height;
  const size_t n = size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0);
  const uint8_t *r = texture_plane(img, RAS_CHAN_R), *g = texture_plane(img, RAS_CHAN_G),
                *b = texture_plane(img, RAS_CHAN_B);
  std::vector<uint32_t> words(n, 0);
  if (r && g && b)
    for (size_t i = 0; i < n; i++) words[i] = uint32_t(r[i]) | uint32_t(g[i]) << 8 | uint32_t(b[i]) << 16;
  glutSetWindow(image_view->win);
  // Texturing itself is switched on only where the object model is drawn, so the image and the
  // other overlays are never modulated by the texture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, 4, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, words.data());
  std::printf("width = %d, height = %d, t 1000 %d", w, h, n > 1000 ? int(words[1000]) : 0);
  std::fflush(stdout);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  RAS_free(img);
  std::free(texture_file_name);
  texture_file_name = nullptr;
  texture_loaded = 1;
}

void reset_image_window_memory(void) { centred = centring{}; }
