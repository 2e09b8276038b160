// The preview panel and its player.
#include "brannow_preview_panel.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "brannow_frames.h"
#include "brannow_image_window.h"
#include "brannow_overlay_geometry.h"
#include "brannow_overlays.h"
#include "brannow_points.h"
#include "brannow_preview.h"
#include "brannow_refresh.h"
#include "brannow_ui_state.h"
#include "kiv.h"
#include "view2.h"

const char preview_panel_description[] =
    "274 194\n"
    "Bold_label;Title;Preview;6;174\n"
    "Label;;Min;119;174\n"
    "Label;;Max;162;174\n"
    "Label;;Step;212;174\n"
    "Label;;Frame Range;6;151\n"
    "Text_input;min;0;100;143;144\n"
    "Text_input;max;0;150;143;194\n"
    "Text_input;step;0;200;143;244\n"
    "Label;;FPS:;6;68\n"
    "Label;fps;24;40;68\n"
    "Arrow_up;fps_up;;70;78\n"
    "Arrow_down;fps_down;;70;58\n"
    "Button;play;Play;96;64;156\n"
    "Button;stop;Stop;162;64;222\n"
    "Label;;Frame:;48;33\n"
    "Label;frame;9999;92;33\n"
    "Arrow_left;Down frame;;78;7\n"
    "Slider_horizontal;Frame slider;;98;6;248\n"
    "Arrow_right;Up frame;;248;7\n"
    "Button;close;Close;6;4;66\n"
    "Check_box;Preview track points;Preview track points;10;124\n"
    "Check_box;Preview steady points;Preview steady points;10;102\n"
    "Button;Centered point;Centered point;136;32;257\n"
    "Help\n"
    "Preview\n"
    "Plays a range of frames in the image window without reading the images: every frame\n"
    "shows the marks of the tracked points, so the tracking can be judged in motion.\n"
    "\n"
    "min\n"
    "The frame range to play: the first frame (min), the last frame (max) and the step\n"
    "between frames.  The step must be at least 1 and max must not be below min.\n"
    "\n"
    "max\n"
    "The last frame to play.\n"
    "\n"
    "step\n"
    "Every how many frames a frame is shown.\n"
    "\n"
    "Play\n"
    "Plays the range from min to max over and over, at the speed shown under FPS.\n"
    "\n"
    "Stop\n"
    "Stops playing.  Active only while playing.\n"
    "\n"
    "fps\n"
    "The speed in frames per second: 72, 36, 24, 18, 12, 8, 6, 4, 3, 2 or 1.  The arrows\n"
    "step through them, also while playing; the speed is kept in the track file.\n"
    "\n"
    "Frame slider\n"
    "Shows any frame of the range.  On a long range the slider skips frames.\n"
    "\n"
    "Down frame\n"
    "Shows the frame one step before this one (not while playing).\n"
    "\n"
    "Up frame\n"
    "Shows the frame one step after this one (not while playing).\n"
    "\n"
    "Preview track points\n"
    "Marks every tracked point where it is tracked.\n"
    "\n"
    "Preview steady points\n"
    "Marks in yellow where the steadying transform moves every tracked point.\n"
    "\n"
    "Centered point\n"
    "Reads, once, a square of 150 x 150 pixels around the current point from every frame\n"
    "of the range (narrowed to the point's keys) and from then on shows it with the point\n"
    "in the middle of the window, so that its tracking jitter shows.\n"
    "\n"
    "Close\n"
    "Stops playing and closes the panel; the image window shows the frame again.\n";

namespace {

struct playback {
  int playing = 0;
  preview_range range{0, 0, 1};
  int next_frame = 0, shown_frame = -1;
  // The chain of timer ticks: a tick armed for another chain does nothing.
  int chain = 0;
  bool chain_running = false;
  int pending = 0;
} player;

preview_range panel_range() {
  return {kiv_get_int(preview_panel, "min"), kiv_get_int(preview_panel, "max"), kiv_get_int(preview_panel, "step")};
}

int panel_speed() { return preview_clamp_speed(preview_panel ? kiv_get_int(preview_panel, "fps") : 24); }

void arm_tick() {
  player.pending++;
  glutTimerFunc(unsigned(preview_timer_ms(panel_speed())), preview_timer_cb, player.chain);
}

void set_stop_active(bool on) {
  if (on)
    kiv_activate(preview_panel, "stop");
  else
    kiv_deactivate(preview_panel, "stop");
}

// "frame" and "Frame slider" := frame of the panel's range.
void show_preview_frame(const preview_range &r, int frame) {
  kiv_set_int(preview_panel, "frame", frame);
  const double span = double(r.last) - r.first;
  kiv_set_float(preview_panel, "Frame slider", span > 0 ? float((double(frame) - r.first) / span) : 0.0f);
}

// The panel's range for the arrows and the slider; a step below 1 or an empty range rings.
bool usable_panel_range(preview_range *r) {
  *r = panel_range();
  if (preview_range_usable(*r)) return true;
  ring_bell();
  return false;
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

int setting(kiv_panel *panel, const char *name) { return panel ? kiv_get_int(panel, name) : 0; }

}  // namespace

void preview_cb(kiv_widget *, void *) {
  if (!motion_path) return;
  if (!preview_panel) {
    preview_panel = kiv_create(preview_panel_description, "brannow_preview");
    if (!preview_panel) return;
    kiv_set_int(preview_panel, "min", min_frame());
    kiv_set_int(preview_panel, "max", max_frame());
    kiv_set_int(preview_panel, "step", frame_step());
    static const struct {
      const char *widget;
      kiv_callback fn;
    } callbacks[] = {
        {"play", preview_play_cb},
        {"stop", preview_stop_cb},
        {"Down frame", preview_down_frame_cb},
        {"Up frame", preview_up_frame_cb},
        {"Frame slider", preview_slider_cb},
        {"fps_up", preview_fps_up_cb},
        {"fps_down", preview_fps_down_cb},
        {"Centered point", preview_centered_point_cb},
        {"close", preview_close_cb},
    };
    for (const auto &c : callbacks) kiv_set_callback(preview_panel, c.widget, c.fn, nullptr);
    if (preferences_path)
      kiv_set_int(preview_panel, "fps",
                  preview_clamp_speed(truncate_to_int(MP_constant_read(preferences_path, "preview_speed"))));
    kiv_set_int(preview_panel, "frame", min_frame());
    kiv_set_int(preview_panel, "Preview track points", 1);
    kiv_set_int(preview_panel, "Preview steady points", 0);
  } else if (!panel_shown(preview_panel)) {
    kiv_open(preview_panel);
  }
  // A playback still running keeps its Stop.
  set_stop_active(player.playing != 0);
  kiv_draw(preview_panel);
}

void preview_play_cb(kiv_widget *, void *) {
  if (!preview_panel || !image_view) return;
  const preview_range r = panel_range();
  if (!preview_range_usable(r)) {
    ring_bell();
    return;
  }
  player.range = r;
  set_stop_active(true);
  kiv_set_int(preview_panel, "frame", r.first);
  player.playing = 1;
  glutSetWindow(image_view->win);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  player.next_frame = r.first;
  player.shown_frame = -1;
  // Play while playing starts over from the first frame on the chain that runs.
  if (player.chain_running) return;
  player.chain++;
  player.chain_running = true;
  arm_tick();
}

void preview_timer_cb(int value) {
  player.pending--;
  if (value != player.chain || !player.chain_running) return;
  if (!image_view) {
    player.playing = 0;
    player.chain_running = false;
    return;
  }
  glutSetWindow(image_view->win);
  if (player.shown_frame != -1) draw_preview_frame(player.shown_frame, 0);
  draw_preview_frame(player.next_frame, 1);
  glFlush();
  player.shown_frame = player.next_frame;
  player.next_frame = preview_next_frame(player.range, player.next_frame);
  if (player.playing == 1)
    arm_tick();
  else
    player.chain_running = false;
}

void preview_stop_cb(kiv_widget *, void *) {
  player.playing = 0;
  if (preview_panel) set_stop_active(false);
}

void end_preview_playback(void) {
  player.playing = 0;
  if (player.chain_running) {
    player.chain++;
    player.chain_running = false;
  }
  if (preview_panel) set_stop_active(false);
}

bool preview_playing(void) { return player.playing != 0; }

int preview_ticks_pending(void) { return player.pending; }

void preview_down_frame_cb(kiv_widget *, void *) {
  preview_range r;
  if (player.playing || !preview_panel || !usable_panel_range(&r)) return;
  const int f = kiv_get_int(preview_panel, "frame");
  if (f <= r.first) return;
  const int g = int(static_cast<long long>(f) - r.step);
  show_preview_frame(r, g);
  draw_preview_frame(g, 1);
}

void preview_up_frame_cb(kiv_widget *, void *) {
  preview_range r;
  if (player.playing || !preview_panel || !usable_panel_range(&r)) return;
  const long long g = static_cast<long long>(kiv_get_int(preview_panel, "frame")) + r.step;
  if (g > r.last) return;
  show_preview_frame(r, int(g));
  draw_preview_frame(int(g), 1);
}

void preview_slider_cb(kiv_widget *w, void *) {
  preview_range r;
  if (!preview_panel || !usable_panel_range(&r)) return;
  const int target = preview_slider_frame(r, w->fvalue);
  if (target == kiv_get_int(preview_panel, "frame")) return;
  kiv_set_int(preview_panel, "frame", target);
  draw_preview_frame(target, 1);
}

void preview_fps_up_cb(kiv_widget *, void *) {
  if (!preview_panel) return;
  const int fps = preview_speed_up(kiv_get_int(preview_panel, "fps"));
  kiv_set_int(preview_panel, "fps", fps);
  if (preferences_path) MP_constant_write(preferences_path, "preview_speed", float(fps));
}

void preview_fps_down_cb(kiv_widget *, void *) {
  if (!preview_panel) return;
  const int fps = preview_speed_down(kiv_get_int(preview_panel, "fps"));
  kiv_set_int(preview_panel, "fps", fps);
  if (preferences_path) MP_constant_write(preferences_path, "preview_speed", float(fps));
}

void preview_centered_point_cb(kiv_widget *, void *) {
  if (!current_point || !preview_panel || !image_view) return;
  preview_range r = panel_range();
  if (preview_range_usable(r)) preview_narrow_to_point(current_point, &r);
  // Keys wholly outside the range leave nothing to read.
  if (!preview_range_usable(r)) {
    ring_bell();
    return;
  }
  kiv_set_int(preview_panel, "min", r.first);
  kiv_set_int(preview_panel, "max", r.last);
  if (preview_make_crops(r) < 0) {
    ring_bell();
    return;
  }
  glutSetWindow(image_view->win);
  int i = 0;
  for (long long frame = r.first; frame <= r.last; frame += r.step, i++) {
    preview_fill_crop(current_point, i);
    // The crops appear as they are made.
    draw_preview_frame(int(frame), 1);
  }
}

void preview_close_cb(kiv_widget *, void *) {
  end_preview_playback();
  preview_free_crops();
  if (panel_shown(preview_panel)) kiv_close(preview_panel);
  if (!image_view) return;
  // Frame changes went to the preview while it was open: the image is still of the frame shown
  // before, the main panel's frame may be another.
  load_frame(current_frame());
  image_display_cb(image_view);
  refresh_panels();
}

void draw_preview_frame(int frame, int draw) {
  if (!image_view) return;
  const int anamorphic_pixels = preferences_path ? truncate_to_int(MP_constant_read(preferences_path, "anamorphic")) : 0;
  glutSetWindow(image_view->win);
  const bool crops = preview_crop_count() > 0;
  if (crops && current_point && MP_num_points(current_point) > 0) {
    float p[2] = {MP_eval(current_point, float(frame), "x"), MP_eval(current_point, float(frame), "y")};
    view2_center_on(image_view, p);
  }
  if (const uint32_t *crop = preview_crop_at(frame)) draw_crop(crop);
  view2_raster_ortho(image_view);

  const int track = setting(preview_panel, "Preview track points");
  int steady = setting(preview_panel, "Preview steady points");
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
      if (point_key_at(p, frame) >= 0)
        draw_keyframe_glyph();
      else
        draw_plus_glyph();
    }
    if (steady) {
      float sx, sy;
      preview_steady_point(&s, x, y, &sx, &sy);
      glColor3ub(draw ? 255 : 0, draw ? 255 : 0, 0);
      glRasterPos2f(sx, sy);
      draw_plus_glyph();
    }
  }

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
  glFinish();
  glutSwapBuffers();
}
