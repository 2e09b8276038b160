#include "brannow_correlation_run.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brannow_frames.h"
#include "brannow_points.h"
#include "brannow_state.h"

namespace {

// One point of a run over all points: its list row and the frames it is tracked over.
struct RunPoint {
  std::string name;
  int index;
  int first, last;  // inclusive, first <= last
};

correlation_run run = {};
std::vector<RunPoint> run_points;  // runs over all points, in list order
std::string home_point;            // the point current when such a run started

int key_frame(const MP_path *p, int i) { return truncate_to_int(MP_value_read(p, i, "t")); }

void save_viewport() {
  if (!frame_info) return;
  std::memcpy(run.saved_viewport, frame_info->viewport, sizeof run.saved_viewport);
  run.saved_viewport_set = frame_info->viewport_set;
}

void restore_viewport() {
  if (!frame_info) return;
  std::memcpy(frame_info->viewport, run.saved_viewport, sizeof run.saved_viewport);
  frame_info->viewport_set = run.saved_viewport_set;
}

// The rectangle the search of point p at frame can touch, clamped to the whole image; false
// when the point has no usable position there.
bool needed_rect(const MP_path *p, int frame, const correlation_settings *s, int64_t r[4]) {
  if (!p || MP_num_points(p) == 0) return false;
  const double x = MP_eval(p, float(frame), "x"), y = MP_eval(p, float(frame), "y");
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  const int64_t px = truncate_to_int(x), py = truncate_to_int(y);
  const int64_t sx = std::max(0, s->search_area_x), sy = std::max(0, s->search_area_y);
  r[0] = std::max<int64_t>(full_viewport[0], px + MP_constant_read_int(p, "x0") - sx - 4);
  r[1] = std::max<int64_t>(full_viewport[1], py + MP_constant_read_int(p, "y0") - sy - 4);
  r[2] = std::min<int64_t>(full_viewport[2], px + MP_constant_read_int(p, "x1") + sx + 4);
  r[3] = std::min<int64_t>(full_viewport[3], py + MP_constant_read_int(p, "y1") + sy + 4);
  return true;
}

// A run cannot start at a frame where the point is valid but its search touches no pixel of
// the frame: there is nothing to read there, nor to compare. One line says so.
bool cannot_start_at(const MP_path *p, int frame, const correlation_settings *s) {
  int64_t r[4];
  if (!point_valid_at(p, frame) || !needed_rect(p, frame, s, r) || (r[0] <= r[2] && r[1] <= r[3])) return false;
  std::fprintf(stderr, "correlation of %s cannot start at frame %d: its window lies outside the frame\n", p->name,
               frame);
  return true;
}

void set_viewport(const int64_t r[4]) {
  for (int i = 0; i < 4; i++) frame_info->viewport[i] = int32_t(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, r[i])));
  frame_info->viewport_set = 1;
}

// current_image := img, the previous image freed.
void replace_current(RAS_raster *img) {
  if (current_image && current_image != reference_image) RAS_free(current_image);
  current_image = img;
}

// A run stops at a frame: the cached reference goes; an image handed over as the reference
// stays shown when no other is there.
void stop_run(correlation_step_report *report) {
  if (!current_image && reference_image) {
    current_image = reference_image;
    reference_image = nullptr;
  }
  forget_reference();
  run.running = 0;
  run.stopped = 1;
  report->stopped = 1;
}

// The one line that says why a run stopped at a rejected frame (the bell alone does not):
// the point, the frame, the error of its key there and the maximum it had to stay within.
void report_rejection(const MP_path *p, int frame, double maximum) {
  const int row = MP_get_key_index(p, frame);
  const double error = row >= 0 ? MP_value_read(p, row, "error") : CORRELATION_NO_MATCH;
  if (error >= CORRELATION_NO_MATCH)
    std::fprintf(stderr, "correlation of %s stopped at frame %d: no match (maximum average difference %.2f)\n",
                 p->name, frame, maximum);
  else
    std::fprintf(stderr,
                 "correlation of %s stopped at frame %d: average difference %.2f above the maximum %.2f\n",
                 p->name, frame, error, maximum);
}

// The points to correlate at frame f, in order: current_point alone, or every point of an
// all-points run whose range holds f and that is valid there. False when a point's path is
// gone (the run stops).
bool points_at(int f, std::vector<std::pair<MP_path *, int>> *out) {
  out->clear();
  if (!run.all_points) {
    if (current_point && point_valid_at(current_point, f)) out->push_back({current_point, -1});
    return true;
  }
  for (const RunPoint &rp : run_points) {
    if (f < rp.first || f > rp.last) continue;
    MP_path *p = MP_path_find(track_head, rp.name.c_str());
    if (!p) {
      std::fprintf(stderr, "ERROR: cannot find path %s???\n", rp.name.c_str());
      return false;
    }
    if (point_valid_at(p, f)) out->push_back({p, rp.index});
  }
  return true;
}

}  // namespace

const correlation_run *correlation_run_state(void) { return &run; }

int start_correlation_run(int forward, int from_current, int frame, const correlation_settings *settings) {
  save_viewport();
  run.correlation_forward = forward;
  MP_path *p = current_point;
  if (!p || MP_num_points(p) == 0) return RUN_NO_POINT;
  forget_reference();
  const int n = MP_num_points(p), step = frame_step();
  int start = forward ? key_frame(p, 0) : key_frame(p, n - 1);
  const int end = forward ? key_frame(p, n - 1) : key_frame(p, 0);
  if (from_current) {
    start = frame;
    if ((forward && start > end) || (!forward && start < end)) return RUN_PAST_END;
  }
  if (cannot_start_at(p, start, settings)) return RUN_OUTSIDE;
  run.correlation_frame = start;
  run.correlation_step = forward ? step : -step;
  run.correlation_end = end;
  run.running = 1;
  run.stopped = 0;
  run.all_points = 0;
  run.shown_frame = frame;
  run_points.clear();
  correlate_abort = 0;
  std::printf("Tried to set abort to active\n");
  return RUN_STARTED;
}

int for_all_points(int operation, int forward, int from_current, int frame, const char *const *names, int count,
                   const correlation_settings *settings) {
  if (operation == CORRELATE_THIS_FRAME) {
    int rejected = 0;
    for (int i = 0; i < count; i++) {
      MP_path *p = MP_path_find(track_head, names[i]);
      if (!p) {
        std::fprintf(stderr, "ERROR: cannot find path %s???\n", names[i]);
        return RUN_NO_PATH;
      }
      current_point = p;
      correlation_settings s = *settings;
      correlation_settings_of_point(p, &s);
      if (!correlate_point(forward, frame, &s)) rejected++;
    }
    return rejected;
  }

  save_viewport();
  run.correlation_forward = forward;
  std::vector<RunPoint> points;
  int start = 0, end = 0;
  for (int i = 0; i < count; i++) {
    MP_path *p = MP_path_find(track_head, names[i]);
    if (!p) {
      std::fprintf(stderr, "ERROR: cannot find path %s???\n", names[i]);
      return RUN_NO_PATH;
    }
    const int n = MP_num_points(p);
    if (n == 0) continue;
    RunPoint rp{names[i], i, key_frame(p, 0), key_frame(p, n - 1)};
    if (from_current) {
      if (forward) rp.first = frame;
      else rp.last = frame;
    }
    if (rp.first > rp.last) continue;
    const int a = forward ? rp.first : rp.last, b = forward ? rp.last : rp.first;
    if (cannot_start_at(p, a, settings)) return RUN_OUTSIDE;
    if (points.empty()) start = a, end = b;
    start = forward ? std::min(start, a) : std::max(start, a);
    end = forward ? std::max(end, b) : std::min(end, b);
    points.push_back(rp);
  }
  if (points.empty()) return from_current ? RUN_PAST_END : RUN_NO_POINT;
  forget_reference();
  run_points = points;
  home_point = current_point ? current_point->name : "";
  run.correlation_frame = start;
  run.correlation_step = forward ? frame_step() : -frame_step();
  run.correlation_end = end;
  run.running = 1;
  run.stopped = 0;
  run.all_points = 1;
  run.shown_frame = frame;
  correlate_abort = 0;
  std::printf("Tried to set abort to active\n");
  return RUN_STARTED;
}

int correlate_step(const correlation_settings *settings, correlation_step_report *report) {
  *report = correlation_step_report{};
  report->frame = run.correlation_frame;
  report->point_index = -1;
  if (!run.running) return 0;
  if (correlate_abort) {
    end_correlation_run(run.shown_frame, settings);
    report->ended = 1;
    return 0;
  }
  const int f = run.correlation_frame;
  std::vector<std::pair<MP_path *, int>> points;
  if (!points_at(f, &points)) {
    stop_run(report);
    return 0;
  }
  if (!points.empty()) {
    report->visited = 1;
    run.shown_frame = f;
    if (settings->minimum_viewport && frame_info) {
      // One read for all the points: the rectangle that holds what each of them needs.
      int64_t all[4] = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN}, r[4];
      for (const auto &pt : points)
        if (needed_rect(pt.first, f, settings, r))
          for (int i = 0; i < 4; i++) all[i] = i < 2 ? std::min(all[i], r[i]) : std::max(all[i], r[i]);
      if (all[0] != INT64_MAX) set_viewport(all);
    }
    RAS_raster *img = read_frame_image(f);
    restore_viewport();
    if (!img) {
      stop_run(report);
      return 0;
    }
    replace_current(img);
    for (const auto &pt : points) {
      current_point = pt.first;
      correlation_settings s = *settings;
      if (run.all_points) correlation_settings_of_point(pt.first, &s);
      if (!correlate_point(run.correlation_forward, f, &s)) {
        report_rejection(pt.first, f, s.maximum_average_difference);
        report->point_index = pt.second;
        stop_run(report);
        if (settings->minimum_viewport)
          if (RAS_raster *whole = read_frame_image(f)) replace_current(whole);
        return 0;
      }
    }
    report->accepted = 1;
    if (run.all_points) {
      // The point the user had chosen stays current while every point goes well.
      MP_path *home = MP_path_find(track_head, home_point.c_str());
      current_point = home ? home : points.back().first;
      for (const RunPoint &rp : run_points)
        if (rp.name == current_point->name) report->point_index = rp.index;
    }
  }
  const int next = f + run.correlation_step;
  const bool last = f == run.correlation_end ||
                    (run.correlation_step > 0 ? next > run.correlation_end : next < run.correlation_end);
  if (last) {
    end_correlation_run(run.shown_frame, settings);
    report->ended = 1;
    return 0;
  }
  if (report->visited && settings->correlate_relative && run.correlation_step > 0) {
    // The next frame of a forward relative run is compared with this one: hand the image over
    // instead of reading it again.
    forget_reference();
    reference_image = current_image;
    reference_frame = f;
    current_image = nullptr;
  }
  run.correlation_frame = next;
  return 1;
}

void end_correlation_run(int frame, const correlation_settings *settings) {
  const bool had_run = run.running || run.stopped;
  forget_reference();
  if (settings && settings->minimum_viewport && had_run) restore_viewport();
  if ((settings && settings->minimum_viewport) || !current_image)
    if (RAS_raster *img = read_frame_image(frame)) replace_current(img);
  run.running = 0;
  run.stopped = 0;
}

void set_minimum_viewport(int frame, const correlation_settings *settings) {
  int64_t r[4];
  if (frame_info && needed_rect(current_point, frame, settings, r)) set_viewport(r);
}

void correlation_reset(void) {
  forget_reference();
  run = correlation_run{};
  run_points.clear();
  home_point.clear();
}
