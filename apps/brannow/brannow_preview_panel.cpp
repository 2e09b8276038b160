// The preview panel.
#include "brannow_preview_panel.h"

#include <GL/freeglut.h>

#include "brannow_frames.h"
#include "brannow_points.h"
#include "brannow_preview.h"
#include "brannow_preview_player.h"
#include "brannow_refresh.h"
#include "brannow_ui_state.h"
#include "kiv.h"
#include "view2.h"

// The second field of each widget line is the name looked up by the callbacks here and by the
// player: "min", "max", "step", "fps", "frame", "Frame slider", the two check boxes and the
// buttons.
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

// The range is read fresh from the three fields on every call. Typed changes therefore take effect
// at the next Play, arrow, slider move or "Centered point", without a separate Return callback.
preview_range panel_range() {
  return {kiv_get_int(preview_panel, "min"), kiv_get_int(preview_panel, "max"), kiv_get_int(preview_panel, "step")};
}

// "frame" and "Frame slider" := frame of the panel's range.
void show_preview_frame(const preview_range &r, int frame) {
  kiv_set_int(preview_panel, "frame", frame);
  // Doubles keep last minus first from overflowing int. For example, range 100..150 and frame 125
  // give 25/50 = 0.5. An empty span (min equal to max) puts the slider at 0 instead of dividing by
  // zero.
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

}  // namespace

// The first call builds the panel and seeds its range from the clip's first and last frames and
// its frame step. Later calls only reopen a hidden panel, keeping whatever the fields held.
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
    // The stored speed is truncated and clamped to the speeds the player knows, so a stored value
    // outside them still yields a valid "fps".
    if (preferences_path)
      kiv_set_int(preview_panel, "fps",
                  preview_clamp_speed(truncate_to_int(MP_constant_read(preferences_path, "preview_speed"))));
    kiv_set_int(preview_panel, "frame", min_frame());
    // Track marks start on and steady marks off.
    kiv_set_int(preview_panel, "Preview track points", 1);
    kiv_set_int(preview_panel, "Preview steady points", 0);
  } else if (!panel_shown(preview_panel)) {
    kiv_open(preview_panel);
  }
  // A playback still running keeps its Stop.
  show_preview_stop(preview_playing());
  kiv_draw(preview_panel);
}

void preview_play_cb(kiv_widget *, void *) {
  // Playback draws into the image window, so without it Play does nothing.
  if (!preview_panel || !image_view) return;
  const preview_range r = panel_range();
  if (!preview_range_usable(r)) {
    ring_bell();
    return;
  }
  // Stop is made active before the first tick is armed. "frame" starts at the first frame of the
  // range.
  show_preview_stop(true);
  kiv_set_int(preview_panel, "frame", r.first);
  start_preview_playback(r);
}

void preview_stop_cb(kiv_widget *, void *) {
  stop_preview_playback();
  show_preview_stop(false);
}

void preview_down_frame_cb(kiv_widget *, void *) {
  preview_range r;
  // The arrows are ignored while playing, since the player owns the shown frame. An unusable range
  // rings the bell through usable_panel_range.
  if (preview_playing() || !preview_panel || !usable_panel_range(&r)) return;
  const int f = kiv_get_int(preview_panel, "frame");
  // At or before the first frame there is nothing earlier to step to.
  if (f <= r.first) return;
  // The subtraction is done in long long so a large step cannot overflow int. For example, range
  // 100..150 step 5 at frame 105 goes to 100.
  const int g = int(static_cast<long long>(f) - r.step);
  show_preview_frame(r, g);
  draw_preview_frame(g, 1);
}

void preview_up_frame_cb(kiv_widget *, void *) {
  preview_range r;
  if (preview_playing() || !preview_panel || !usable_panel_range(&r)) return;
  // The sum is widened to long long so frame plus step cannot wrap past INT_MAX before being
  // compared with last.
  const long long g = static_cast<long long>(kiv_get_int(preview_panel, "frame")) + r.step;
  if (g > r.last) return;
  show_preview_frame(r, int(g));
  draw_preview_frame(int(g), 1);
}

void preview_slider_cb(kiv_widget *w, void *) {
  preview_range r;
  if (!preview_panel || !usable_panel_range(&r)) return;
  // Unlike the arrows, the slider is not blocked while playing. preview_slider_frame turns the
  // 0..1 position into a frame of the range. When that is already the shown frame, nothing is
  // redrawn.
  const int target = preview_slider_frame(r, w->fvalue);
  if (target == kiv_get_int(preview_panel, "frame")) return;
  kiv_set_int(preview_panel, "frame", target);
  draw_preview_frame(target, 1);
}

void preview_fps_up_cb(kiv_widget *, void *) {
  if (!preview_panel) return;
  // preview_speed_up and preview_speed_down step through the fixed list of speeds. The new speed
  // is also written to the preferences so it lasts with the track file, and a running playback
  // picks it up at its next tick.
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
  // The range is narrowed to the current point's keys only when it is usable to begin with. Either
  // way it is checked again afterwards.
  if (preview_range_usable(r)) preview_narrow_to_point(current_point, &r);
  // Keys wholly outside the range leave nothing to read.
  if (!preview_range_usable(r)) {
    ring_bell();
    return;
  }
  // The fields are set to the narrowed range, so later Play and arrows use the frames that have
  // crops.
  kiv_set_int(preview_panel, "min", r.first);
  kiv_set_int(preview_panel, "max", r.last);
  // A negative result from preview_make_crops means the crops could not be made. The bell rings
  // and nothing is drawn.
  if (preview_make_crops(r) < 0) {
    ring_bell();
    return;
  }
  // The image window is made current once before the loop, because filling and drawing each crop
  // targets it.
  glutSetWindow(image_view->win);
  int i = 0;
  // The frame counter is long long so adding the step past last cannot overflow int. i counts
  // crops in step with the frames, so crop i belongs to frame first + i * step.
  for (long long frame = r.first; frame <= r.last; frame += r.step, i++) {
    preview_fill_crop(current_point, i);
    // The crops appear as they are made.
    draw_preview_frame(int(frame), 1);
  }
}

void preview_close_cb(kiv_widget *, void *) {
  // Ending playback moves the chain on, so a tick already armed does nothing when it fires. The
  // crops are freed so later frames are drawn without them.
  end_preview_playback();
  preview_free_crops();
  if (panel_shown(preview_panel)) kiv_close(preview_panel);
  if (!image_view) return;
  // Frame changes went to the preview while it was open: the image is still of the frame shown
  // before, the main panel's frame may be another.
  load_frame(current_frame());
  draw_image_now();
  refresh_panels();
}
