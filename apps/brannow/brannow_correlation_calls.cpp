// The correlation panel's buttons wired to correlation tracking and its runs.
#include "brannow_correlation_calls.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <string>
#include <vector>

#include "brannow_actions.h"
#include "brannow_correlation_run.h"
#include "brannow_refresh.h"
#include "brannow_track_file.h"
#include "brannow_ui_state.h"
#include "kiv.h"

namespace {

// 1 while a correlation run holds the idle slot (another operation's run may hold it instead).
bool run_in_slot = false;

bool all_points(void) { return correlate_panel && kiv_get_int(correlate_panel, "All points"); }

// for_all_points over the "Point list" as it stands.
int for_listed_points(int operation, int forward, int from_current, int frame, const correlation_settings *s) {
  const std::vector<std::string> names = point_list_names();
  std::vector<const char *> list;
  for (const std::string &n : names) list.push_back(n.c_str());
  return for_all_points(operation, forward, from_current, frame, list.data(), int(list.size()), s);
}

bool run_pending(void) {
  const correlation_run *run = correlation_run_state();
  return run->running || run->stopped;
}

// What every button does first: "Abort" on, "Close" off while it works.
void begin(bool backups) {
  if (backups) write_backups();
  correlate_abort = 0;
  show_run_buttons(correlate_panel, true);
  glFlush();
}

void after_correlating(void) {
  if (main_panel) kiv_deactivate(main_panel, "Undo");
}

// The idle slot's end: after the run's last frame, after "Abort", or when another long
// operation or new track data take the slot over. A stopped run keeps "Abort" on.
void run_closed(void) {
  run_in_slot = false;
  const correlation_run *run = correlation_run_state();
  if (run->stopped) return;
  if (run->running) {
    correlation_settings s;
    correlation_panel_settings(&s);
    end_correlation_run(current_frame(), &s);
  }
  draw_image_now();
  show_run_buttons(correlate_panel, false);
}

// Whether the run started.
bool begin_correlation_run(int forward, int from_current) {
  correlation_settings s;
  correlation_panel_settings(&s);
  const int frame = current_frame();
  int result;
  if (all_points())
    result = for_listed_points(CORRELATE_RUN, forward, from_current, frame, &s);
  else
    result = start_correlation_run(forward, from_current, frame, &s);
  if (result != RUN_STARTED) {
    // Nothing runs, so nothing would give the buttons back later.
    if (result == RUN_PAST_END || result == RUN_NO_POINT || result == RUN_OUTSIDE) ring_bell();
    // Without a point nothing would tell why nothing happened, as the other point commands do.
    if (result == RUN_NO_POINT && !current_point) warn_no_current_point();
    show_run_buttons(correlate_panel, false);
    return false;
  }
  show_run_buttons(correlate_panel, true);
  if (correlate_panel->win > 0) {
    glutSetWindow(correlate_panel->win);
    glutPostRedisplay();
  }
  glFlush();
  run_in_slot = true;
  start_idle_run(correlation_run_idle, run_closed);
  return true;
}

// A run stopped at a rejected or unreadable frame: the clean-up that waited for "Abort".
void close_stopped_run(void) {
  correlation_settings s;
  correlation_panel_settings(&s);
  end_correlation_run(current_frame(), &s);
}

void start_button_run(int forward, int from_current, bool backups) {
  if (!correlate_panel) return;
  // Whatever runs now ends first, with its own clean-up, before this run's state is set up.
  end_idle_run();
  if (correlation_run_state()->stopped) close_stopped_run();
  begin(backups);
  // A change for the button and one for the run's keys; a run that does not start changes
  // nothing, so Quit has nothing to ask about.
  if (begin_correlation_run(forward, from_current)) dirty_count += 2;
  after_correlating();
}

}  // namespace

void correlation_panel_settings(correlation_settings *s) {
  correlation_settings_defaults(s);
  kiv_panel *p = correlate_panel;
  if (!p) return;
  s->tracking_type = kiv_get_int(p, "Tracking type");
  s->correlate_relative = kiv_get_int(p, "Correlate relative");
  s->search_area_x = kiv_get_int(p, "Search area X");
  s->search_area_y = kiv_get_int(p, "Search area Y");
  s->subtract_average = kiv_get_int(p, "Subtract average value");
  s->channels = kiv_get_int(p, "Channels");
  s->resolution = kiv_get_int(p, "Resolution");
  s->maximum_average_difference = kiv_get_float(p, "Maximum average difference");
  s->debug = kiv_get_int(p, "Debug");
  s->minimum_viewport = kiv_get_int(p, "Minimum viewport");
}

void correlate_this_frame(int forward) {
  if (!correlate_panel) return;
  begin(true);
  dirty_count++;
  correlation_settings s;
  correlation_panel_settings(&s);
  const int frame = current_frame();
  if (all_points()) {
    if (for_listed_points(CORRELATE_THIS_FRAME, forward, 0, frame, &s) > 0) ring_bell();
    if (current_point && main_panel) {
      select_point_in_list(current_point->name);
      kiv_set_string(main_panel, "Point name", current_point->name);
    }
  } else if (!correlate_point(forward, frame, &s)) {
    ring_bell();
  }
  refresh_panels();
  draw_image_now();
  show_run_buttons(correlate_panel, run_pending());
  dirty_count++;
  after_correlating();
  post_image_redisplay();
}

void correlate_key_range(int forward) { start_button_run(forward, 0, true); }

void correlate_from_here(int forward) { start_button_run(forward, 1, false); }

void correlate_stop_run(void) {
  correlate_abort = 1;
  if (run_in_slot) {
    end_idle_run();
    return;
  }
  close_stopped_run();
  draw_image_now();
  show_run_buttons(correlate_panel, false);
}

void correlation_run_idle(void) {
  correlation_settings s;
  correlation_panel_settings(&s);
  correlation_step_report report;
  const int more = correlate_step(&s, &report);
  if (report.point_index >= 0 && main_panel) {
    kiv_set_int(main_panel, "Point list", report.point_index);
    if (current_point) kiv_set_string(main_panel, "Point name", current_point->name);
  }
  if (report.visited) {
    // The validity window follows through refresh_panels, with the point the step left current.
    show_frame(report.frame);
    draw_image_now();
    refresh_panels();
  }
  if (report.stopped) ring_bell();
  if (!more && run_in_slot) end_idle_run();
}

void forget_correlation(void) {
  if (run_in_slot) end_idle_run();
  correlation_reset();
  if (correlate_panel) show_run_buttons(correlate_panel, false);
}
