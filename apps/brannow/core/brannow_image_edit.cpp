/*
 * Finds and edits tracked points where the pointer is, in image space. point_at evaluates a path's
 * x and y at a frame; nearest_point, choose_drag_target and nearest_window_corner_point compare
 * those positions, or the four window corners (the x0, y0, x1, y1 constants taken as offsets from
 * the point), with the pointer. set_window_corner, move_point_key and nudge_point_key then write
 * the chosen corner or key. The picks read the shared current_point and track_head, and the
 * current point is favoured and takes part even where it is not valid.
 */
#include "brannow_image_edit.h"

#include <cmath>

#include "brannow_point_edit.h"
#include "brannow_points.h"
#include "brannow_state.h"

namespace {

// The window constants of a point: x0, y0, x1, y1.
struct window {
  // Offsets from the point's evaluated position, not image coordinates; set_window_corner keeps
  // x0, y0 at or below 0 and x1, y1 at or above 0.
  float x0, y0, x1, y1;
};

window window_of(const MP_path *p) {
  return {MP_constant_read(p, "x0"), MP_constant_read(p, "y0"), MP_constant_read(p, "x1"),
          MP_constant_read(p, "y1")};
}

// The four corners in the order the pointer tries them, with the target each stands for.
struct corner {
  float x, y;
  int target;
};

// Listed x0y0, x1y0, x0y1, x1y1; with the strict comparisons of the callers an equal distance
// keeps the earlier corner.
void corners_of(const MP_path *p, int frame, corner out[4]) {
  float c[2];
  point_at(p, frame, c);
  window w = window_of(p);
  out[0] = {c[0] + w.x0, c[1] + w.y0, CORNER_X0_Y0};
  out[1] = {c[0] + w.x1, c[1] + w.y0, CORNER_X1_Y0};
  out[2] = {c[0] + w.x0, c[1] + w.y1, CORNER_X0_Y1};
  out[3] = {c[0] + w.x1, c[1] + w.y1, CORNER_X1_Y1};
}

// City-block distance: (3, 4) from (0, 0) is 7.
float manhattan(float ax, float ay, const float pos[2]) { return std::fabs(ax - pos[0]) + std::fabs(ay - pos[1]); }

// A path without keys has no position to reach.
bool takes_part(const MP_path *p, int frame, int show_invalid) {
  // The current point takes part even where it is invalid at frame, provided it has keys.
  return MP_num_points(p) > 0 && (p == current_point || show_invalid || point_valid_at(p, frame));
}

// floor(v + 0.5) as an int that cannot overflow.
int round_to_int(double v) { return truncate_to_int(std::floor(v + 0.5)); }

}  // namespace

// Without keys the position is (0, 0) and false comes back.
bool point_at(const MP_path *point, int frame, float pos[2]) {
  if (!point || MP_num_points(point) == 0) {
    pos[0] = pos[1] = 0.0f;
    return false;
  }
  pos[0] = MP_eval(point, float(frame), "x");
  pos[1] = MP_eval(point, float(frame), "y");
  return true;
}

MP_path *nearest_point(const float pos[2], int frame, int show_invalid) {
  MP_path *best = nullptr;
  double best_distance = 19.9999;
  for (MP_path *p = next_point_path(nullptr); p; p = next_point_path(p)) {
    if (!takes_part(p, frame, show_invalid)) continue;
    float c[2];
    point_at(p, frame, c);
    double d = std::hypot(double(c[0]) - pos[0], double(c[1]) - pos[1]);
    // The first path within 19.9999 is taken at any distance up to it; later ones must be strictly
    // nearer, so a tie keeps the earlier path.
    if (d <= best_distance && (!best || d < best_distance)) {
      best = p;
      best_distance = d;
    }
  }
  return best;
}

// A point wins only when strictly nearer than PICK_REACH; with none in reach the candidate stays
// null and the target TARGET_KEY.
drag_choice choose_drag_target(const float pos[2], int frame, int show_invalid, int corners) {
  drag_choice choice = {nullptr, float(PICK_REACH), TARGET_KEY};
  int best = PICK_REACH;
  for (MP_path *p = track_head ? track_head->paths : nullptr; p; p = p->next) {
    // Only paths with an x track are candidates.
    if (MP_get_track_index(p, "x") < 0 || !takes_part(p, frame, show_invalid)) continue;
    float c[2];
    point_at(p, frame, c);
    // Each axis is truncated before summing in long long, so a point (3.9, 2.9) away counts as 5.
    long long d = (long long)truncate_to_int(std::fabs(double(c[0]) - pos[0])) +
                  truncate_to_int(std::fabs(double(c[1]) - pos[1]));
    // Other points carry OTHER_POINT_HANDICAP so the current point keeps the drag near a tie.
    if (current_point && p != current_point) d += OTHER_POINT_HANDICAP;
    if (d < best) {
      best = int(d);
      choice.candidate = p;
    }
  }
  choice.best = float(best);
  // A corner of the current point replaces the pick only when strictly nearer than the best point,
  // and only where that point is valid at frame.
  if (corners && current_point && point_valid_at(current_point, frame)) {
    corner cs[4];
    corners_of(current_point, frame, cs);
    for (const corner &k : cs) {
      float d = manhattan(k.x, k.y, pos);
      if (d < choice.best) {
        choice.best = d;
        choice.target = k.target;
        choice.candidate = current_point;
      }
    }
  }
  return choice;
}

MP_path *nearest_window_corner_point(const float pos[2], int frame) {
  MP_path *best = nullptr;
  float best_distance = float(PICK_REACH);
  for (MP_path *p = next_point_path(nullptr); p; p = next_point_path(p)) {
    // Unlike the other picks, validity at frame is not checked; only keyless paths are skipped.
    if (MP_num_points(p) == 0) continue;
    corner cs[4];
    corners_of(p, frame, cs);
    for (const corner &k : cs) {
      float d = manhattan(k.x, k.y, pos);
      if (d < best_distance) {
        best_distance = d;
        best = p;
      }
    }
  }
  return best;
}

void set_window_corner(MP_path *point, const float pos[2], int frame, int corner) {
  if (!point) return;
  float c[2];
  point_at(point, frame, c);
  // For a point at (100.4, 50) and the pointer at (90.2, 61.7), u = -10 and v = 12.
  int u = round_to_int(double(pos[0]) - c[0]), v = round_to_int(double(pos[1]) - c[1]);
  int x0 = MP_constant_read_int(point, "x0"), y0 = MP_constant_read_int(point, "y0");
  int x1 = MP_constant_read_int(point, "x1"), y1 = MP_constant_read_int(point, "y1");
  switch (corner) {
    case CORNER_X0_Y0: x0 = u, y0 = v; break;
    case CORNER_X0_Y1: x0 = u, y1 = v; break;
    case CORNER_X1_Y0: x1 = u, y0 = v; break;
    case CORNER_X1_Y1: x1 = u, y1 = v; break;
    // An unknown corner writes nothing.
    default: return;
  }
  // The window never leaves the point outside.
  MP_constant_write(point, "x0", float(x0 < 0 ? x0 : 0));
  // Continuing the example for CORNER_X0_Y0: y0 = 12 is written as 0.
  MP_constant_write(point, "y0", float(y0 < 0 ? y0 : 0));
  MP_constant_write(point, "x1", float(x1 > 0 ? x1 : 0));
  MP_constant_write(point, "y1", float(y1 > 0 ? y1 : 0));
}

// Returns the key index or -1; *inserted is 1 only when a new key was made.
int move_point_key(MP_path *point, const float pos[2], int frame, int *inserted) {
  *inserted = 0;
  if (!point) return -1;
  int i = point_key_at(point, frame);
  if (i < 0) {
    int n = MP_num_points(point);
    i = 0;
    while (i < n && point_key_frame(point, i) <= frame) i++;
    MP_insert_point(point, i);
    // An insert that did not add exactly one point counts as failure, with *inserted left 0.
    if (MP_num_points(point) != n + 1) return -1;
    MP_value_write(point, i, "t", float(frame));
    *inserted = 1;
  }
  MP_value_write(point, i, "x", pos[0]);
  MP_value_write(point, i, "y", pos[1]);
  MP_type_write(point, i, MP_PBLEND);
  // Validity is set only for a new key; an existing key keeps its own.
  if (*inserted) set_inserted_key_validity(point, i);
  return i;
}

int nudge_point_key(MP_path *point, int frame, float dx, float dy, int *inserted) {
  *inserted = 0;
  if (!point) return -1;
  float c[2];
  // The shift starts from the interpolated position, so with no key at frame the new key sits dx,
  // dy off the curve; a keyless path starts from (0, 0).
  point_at(point, frame, c);
  c[0] += dx;
  c[1] += dy;
  int i = point_key_at(point, frame);
  if (i < 0) {
    i = add_point_key(point, frame, c[0], c[1]);
    *inserted = i >= 0;
    return i;
  }
  MP_value_write(point, i, "x", c[0]);
  MP_value_write(point, i, "y", c[1]);
  return i;
}
