// The one copy of the front end's state, and its small helpers.
#include "brannow_ui_state.h"

#include <GL/freeglut.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "kiv.h"

// reset_front_end_state nulls each of these panel pointers by name, so a panel added here must
// also be added to its list.
kiv_panel *main_panel = nullptr;
kiv_panel *generate_panel = nullptr;
kiv_panel *are_you_sure_panel = nullptr;
kiv_panel *correlate_panel = nullptr;
kiv_panel *preview_panel = nullptr;
kiv_panel *write_panel = nullptr;
kiv_panel *preferences_panel = nullptr;
kiv_panel *source_panel = nullptr;
kiv_panel *track3_panel = nullptr;
kiv_panel *object_panel = nullptr;
kiv_panel *subviewport_panel = nullptr;
kiv_panel *reset_sure_panel = nullptr;
kiv_panel *graph_panel = nullptr;
kiv_panel *smooth_panel = nullptr;
kiv_panel *survey_panel = nullptr;
kiv_panel *delete_panel = nullptr;
kiv_panel *focal_panel = nullptr;
kiv_panel *contrast_panel = nullptr;

VIEW2 *image_view = nullptr;
int valid_window = 0;
graph *camera_graph = nullptr;
graph *object_graph = nullptr;
graph *motion_graph = nullptr;

int new_point_state = 0;
int point_dragging = 0;
int texture_loaded = 0;
char *texture_file_name = nullptr;

namespace {

// The registered run: idle_step is non-null exactly while a run is registered, and idle_run_active
// tests only that.
void (*idle_step)(void) = nullptr;
void (*idle_end)(void) = nullptr;

}  // namespace

// A panel counts as shown only while it exists and its window id is positive.
bool panel_shown(const kiv_panel *panel) { return panel && panel->win > 0; }

void close_panel(kiv_panel *panel) {
  if (panel_shown(panel)) kiv_close(panel);
}

void set_active(kiv_panel *panel, const char *name, bool on) {
  if (on)
    kiv_activate(panel, name);
  else
    kiv_deactivate(panel, name);
}

void show_run_buttons(kiv_panel *panel, bool running) {
  if (!panel) return;
  set_active(panel, "Abort", running);
  set_active(panel, "Close", !running);
}

int min_frame(void) { return frame_info ? frame_info->minframe : 0; }
int max_frame(void) { return frame_info ? frame_info->maxframe : 0; }

// Before the main panel exists this falls back to the first frame of the range.
int current_frame(void) { return main_panel ? kiv_get_int(main_panel, "Frame") : min_frame(); }

// For example, with minframe 10 and maxframe 110, frame 60 gives 0.5. An empty or reversed range
// returns 0 rather than dividing by zero or a negative span. Frames outside the range give values
// outside 0..1.
float frame_slider_position(int frame) {
  double lo = min_frame(), hi = max_frame();
  if (hi <= lo) return 0.0f;
  return float((frame - lo) / (hi - lo));
}

void show_frame(int frame) {
  if (!main_panel) return;
  kiv_set_int(main_panel, "Frame", frame);
  kiv_set_float(main_panel, "Frame slider", frame_slider_position(frame));
}

void warn_no_current_point(void) {
  if (main_panel) kiv_warning(main_panel, "No current point selected");
}

void ring_bell(void) { kiv_beep(); }

bool finite_field(kiv_panel *panel, const char *name, float *value) {
  // A null text reads as 0, so it is accepted; *value is written only on success.
  const char *text = kiv_get_string(panel, name);
  const float v = text ? float(std::strtod(text, nullptr)) : 0.0f;
  if (!std::isfinite(v)) {
    ring_bell();
    std::fprintf(stderr, "brannow ERROR: %s %s is not a finite number; the value is kept\n", name, text);
    return false;
  }
  *value = v;
  return true;
}

bool track_file_ready(void) { return track_head && track_file_name && *track_file_name; }

void start_idle_run(void (*step)(void), void (*end)(void)) {
  // The earlier run's end function runs before the new step is installed.
  end_idle_run();
  idle_step = step;
  idle_end = end;
  glutIdleFunc(step);
}

void end_idle_run(void) {
  if (!idle_step) return;
  // The state is cleared before the end function is called. An end function that calls
  // end_idle_run or start_idle_run then finds no run registered, so it neither recurses nor runs
  // twice.
  void (*end)(void) = idle_end;
  idle_step = nullptr;
  idle_end = nullptr;
  glutIdleFunc(nullptr);
  if (end) end();
}

bool idle_run_active(void) { return idle_step != nullptr; }

void reset_front_end_state(void) {
  for (kiv_panel **p : {&main_panel, &generate_panel, &are_you_sure_panel, &correlate_panel, &preview_panel,
                        &write_panel, &preferences_panel, &source_panel, &track3_panel, &object_panel,
                        &subviewport_panel, &reset_sure_panel, &graph_panel, &smooth_panel, &survey_panel,
                        &delete_panel, &focal_panel, &contrast_panel})
    *p = nullptr;
  image_view = nullptr;
  valid_window = 0;
  camera_graph = object_graph = motion_graph = nullptr;
  new_point_state = point_dragging = texture_loaded = 0;
  // The name is freed before it is forgotten.
  std::free(texture_file_name);
  texture_file_name = nullptr;
  // The idle callback is removed, but idle_end is dropped without being called.
  if (idle_step) glutIdleFunc(nullptr);
  idle_step = idle_end = nullptr;
}
