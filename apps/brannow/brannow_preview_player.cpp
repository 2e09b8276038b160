// The preview's player and its drawing.
#include "brannow_preview_player.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "brannow_image_edit.h"
#include "brannow_overlay_geometry.h"
#include "brannow_overlays.h"
#include "brannow_points.h"
#include "brannow_ui_state.h"
#include "kiv.h"
#include "view2.h"

namespace {

// playing is 1 from Play until Stop or close. next_frame is drawn at the next tick. shown_frame is
// the frame whose marks are on screen (-1 for none), kept so they can be drawn over in black.
// chain goes out as each timer's value. pending counts timers armed but not yet fired.
struct playback {
  int playing = 0;
  preview_range range{0, 0, 1};
  int next_frame = 0, shown_frame = -1;
  // The chain of timer ticks: a tick armed for another chain does nothing.
  int chain = 0;
  bool chain_running = false;
  int pending = 0;
} player;

// Without the panel the speed falls back to 24. Reading "fps" at each arming lets the arrows
// change a running playback's speed.
int panel_speed() { return preview_clamp_speed(preview_panel ? kiv_get_int(preview_panel, "fps") : 24); }

void arm_tick() {
  player.pending++;
  glutTimerFunc(unsigned(preview_timer_ms(panel_speed())), preview_timer_cb, player.chain);
}

// The crop centred in the window: its middle pixel on the raster point under the window's
// centre. The view's block drawing keeps the raster position inside the window when the crop
// reaches past its corner and puts the unpack settings back; the window's record of the raster
// drawn last stays that of the frame.
void draw_crop(const uint32_t *crop) {
  int centre[2] = {image_view->width / 2, image_view->height / 2};
  float r[2];
  view2_pixel_to_raster(image_view, centre, r);
  const int x0 = truncate_to_int(r[0]) - PREVIEW_CROP_HALF, y0 = truncate_to_int(r[1]) - PREVIEW_CROP_HALF;
  const int32_t drawn[4] = {image_view->rx0, image_view->ry0, image_view->rx1, image_view->ry1};
  view2_draw_pixels(image_view, x0, y0, x0 + PREVIEW_CROP_SIZE - 1, y0 + PREVIEW_CROP_SIZE - 1,
                    reinterpret_cast<const uint8_t *>(crop));
  image_view->rx0 = drawn[0];
  image_view->ry0 = drawn[1];
  image_view->rx1 = drawn[2];
  image_view->ry1 = drawn[3];
}

void draw_marks(const std::vector<preview_mark> &marks) {
  for (const preview_mark &m : marks) {
    glRasterPos2f(m.x, m.y);
    draw_cross_glyph();
  }
}

// A panel not yet created counts as all boxes off.
int setting(kiv_panel *panel, const char *name) { return panel ? kiv_get_int(panel, name) : 0; }

}  // namespace

void show_preview_stop(bool active) {
  if (!preview_panel) return;
  set_active(preview_panel, "stop", active);
}

void start_preview_playback(const preview_range &range) {
  player.range = range;
  player.playing = 1;
  glutSetWindow(image_view->win);
  // Play starts from a black window, so the marks of the last frame shown do not stay behind.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  player.next_frame = range.first;
  player.shown_frame = -1;
  // Play while playing starts over from the first frame on the chain that runs.
  if (player.chain_running) return;
  player.chain++;
  player.chain_running = true;
  arm_tick();
}

void preview_timer_cb(int value) {
  // pending falls on every tick, including stale ones that return at once.
  player.pending--;
  if (value != player.chain || !player.chain_running) return;
  if (!image_view) {
    player.playing = 0;
    player.chain_running = false;
    return;
  }
  glutSetWindow(image_view->win);
  // The previous frame's marks are drawn again in black (draw 0) before the new frame is drawn,
  // erasing them without clearing the window.
  if (player.shown_frame != -1) draw_preview_frame(player.shown_frame, 0);
  draw_preview_frame(player.next_frame, 1);
  glFlush();
  player.shown_frame = player.next_frame;
  player.next_frame = preview_next_frame(player.range, player.next_frame);
  // After Stop, the tick already armed still draws one frame and then lets the chain end. No new
  // timer is armed.
  if (player.playing == 1)
    arm_tick();
  else
    player.chain_running = false;
}

void stop_preview_playback(void) { player.playing = 0; }

// Unlike stop_preview_playback, the chain number is moved on, so a tick already armed is ignored
// at its value check and draws nothing after close.
void end_preview_playback(void) {
  player.playing = 0;
  if (player.chain_running) {
    player.chain++;
    player.chain_running = false;
  }
  show_preview_stop(false);
}

bool preview_playing(void) { return player.playing != 0; }

int preview_ticks_pending(void) { return player.pending; }

// draw 1 draws in the marks' colours. draw 0 draws the same marks in black to erase them.
void draw_preview_frame(int frame, int draw) {
  if (!image_view) return;
  const int anamorphic_pixels = preferences_path ? truncate_to_int(MP_constant_read(preferences_path, "anamorphic")) : 0;
  glutSetWindow(image_view->win);
  const bool crops = preview_crop_count() > 0;
  float p[2];
  // Once crops exist, the view is recentred on the current point at this frame, so its crop lands
  // in the middle. A frame without a crop gets no image, only marks.
  if (crops && point_at(current_point, frame, p)) view2_center_on(image_view, p);
  if (const uint32_t *crop = preview_crop_at(frame)) draw_crop(crop);
  // The projection is set to raster coordinates so the glRasterPos2f calls below place marks on
  // frame pixels.
  view2_raster_ortho(image_view);

  const int track = setting(preview_panel, "Preview track points");
  int steady = setting(preview_panel, "Preview steady points");
  // Steady marks need the motion path. Without it the box is cleared, so it does not stay set
  // while drawing nothing.
  if (!motion_path && steady) {
    steady = 0;
    kiv_set_int(preview_panel, "Preview steady points", 0);
  }
  MX_matrix s;
  if (steady) preview_steady_matrix(frame, anamorphic_pixels, &s);
  for (MP_path *p = next_point_path(nullptr); p; p = next_point_path(p)) {
    if (!point_valid_at(p, frame)) continue;
    const float x = MP_eval(p, float(frame), "x"), y = MP_eval(p, float(frame), "y");
    if (track) {
      if (draw)
        use_point_colour(p == current_point);
      else
        glColor3ub(0, 0, 0);
      glRasterPos2f(x, y);
      // A point with a key at this frame gets the keyframe glyph; any other valid point gets the
      // plus.
      if (point_key_at(p, frame) >= 0)
        draw_keyframe_glyph();
      else
        draw_plus_glyph();
    }
    if (steady) {
      float sx, sy;
      preview_steady_point(&s, x, y, &sx, &sy);
      // Steady marks are yellow (255, 255, 0) when drawing and black when erasing.
      glColor3ub(draw ? 255 : 0, draw ? 255 : 0, 0);
      glRasterPos2f(sx, sy);
      draw_plus_glyph();
    }
  }

  // Camera and object marks follow the check boxes of their own panels. They are drawn only when a
  // camera matrix exists for the frame, and object marks also need the object's matrix.
  const bool camera_marks = setting(track3_panel, "Show camera tracking") != 0;
  const bool object_marks = setting(object_panel, "Show object tracking") != 0;
  MX_matrix camera, object;
  if ((camera_marks || object_marks) && preview_camera_matrix(frame, &camera)) {
    std::vector<preview_mark> marks;
    glColor3ub(draw ? 255 : 0, draw ? 255 : 0, 0);
    if (camera_marks) {
      preview_print_camera(&camera);
      preview_projected_points(frame, &camera, nullptr, &marks);
      draw_marks(marks);
    }
    if (object_marks && overlay_object_matrix(frame, &object)) {
      preview_projected_points(frame, &camera, &object, &marks);
      draw_marks(marks);
    }
  }
  // glFinish waits until drawing is done before the buffers are swapped.
  glFinish();
  glutSwapBuffers();
}
