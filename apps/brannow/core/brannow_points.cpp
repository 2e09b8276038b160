#include "brannow_points.h"

#include <cmath>
#include <cstdio>

#include "brannow_state.h"

void (*undo_available_hook)(int) = nullptr;

namespace {

int key_count(const MP_path *point) { return point ? MP_num_points(point) : 0; }

// A key's frame and valid bits from the values of its "t" and "valid" tracks.
int frame_of(float t) { return int(std::floor(double(t) + 0.5)); }

int bits_of(float v) {
  if (!std::isfinite(v) || v < 0 || v > 15) return 0;
  return int(std::floor(v + 0.5f));
}

void report_disagreement(int frame) { std::fprintf(stderr, "Error, at frame %d, valid_L != valid_R\n", frame); }

}  // namespace

int point_key_frame(const MP_path *point, int i) { return frame_of(MP_value_read(point, i, "t")); }

int point_key_valid(const MP_path *point, int i) { return bits_of(MP_value_read(point, i, "valid")); }

void point_validity_start(point_validity *walk, const MP_path *point) {
  walk->point = point;
  walk->keys = key_count(point);
  walk->t_column = walk->keys > 0 ? MP_get_track_index(point, "t") : -1;
  walk->valid_column = walk->keys > 0 ? MP_get_track_index(point, "valid") : -1;
  walk->next = 0;
  walk->last_frame = 0;
  walk->in_order = true;
}

namespace {

// Key i's frame and valid bits through the walk's columns: what point_key_frame and
// point_key_valid read by name (a missing track reads as 0).
float column_value(const point_validity &w, int i, int column) {
  return column >= 0 ? w.point->points[i].values[column] : 0.0f;
}

int frame_at(const point_validity &w, int i) { return frame_of(column_value(w, i, w.t_column)); }

int bits_at(const point_validity &w, int i) { return bits_of(column_value(w, i, w.valid_column)); }

// Validity at frame where i is the first key above it and no key before i lies at it: between
// keys the earlier key's INVALID_AFTER decides (with a line when the later key's INVALID_BEFORE
// says otherwise), before the first key its INVALID_BEFORE.
int valid_before_key(const point_validity &w, int i, int frame) {
  if (i == 0) return !(bits_at(w, 0) & INVALID_BEFORE);
  const bool after = bits_at(w, i - 1) & INVALID_AFTER;
  if (i < w.keys) {
    const bool before = bits_at(w, i) & INVALID_BEFORE;
    if (after != before) report_disagreement(frame);
  }
  return !after;
}

// The plain test: the keys from the first, in the order they are stored.
int scan_valid_at(const point_validity &w, int frame) {
  if (w.keys == 0) return 0;
  int i = 0;
  for (; i < w.keys; i++) {
    const int t = frame_at(w, i);
    if (t == frame) return 1;
    if (t > frame) break;
  }
  return valid_before_key(w, i, frame);
}

}  // namespace

int point_key_at(const MP_path *point, int frame) {
  point_validity w;
  point_validity_start(&w, point);
  for (int i = 0; i < w.keys; i++)
    if (frame_at(w, i) == frame) return i;
  return -1;
}

int point_valid_at(const MP_path *point, int frame) {
  point_validity w;
  point_validity_start(&w, point);
  return scan_valid_at(w, frame);
}

int point_valid_next(point_validity *walk, int frame) {
  point_validity &w = *walk;
  const int n = w.keys;
  if (n == 0) return 0;
  // A frame below the last one moves the walk back over the keys above it; keys out of order
  // start it again, and are left to the plain test, whose first key above the frame need not be
  // the last one below it plus one.
  if (w.next > 0 && frame < w.last_frame) {
    if (w.in_order) {
      while (w.next > 0 && frame_at(w, w.next - 1) > frame) w.next--;
    } else {
      w.next = 0;
      w.in_order = true;
    }
  }
  w.last_frame = frame;
  if (!w.in_order) return scan_valid_at(w, frame);
  // next: the first key whose frame is above this one, as the plain test finds it.
  while (w.next < n) {
    const int t = frame_at(w, w.next);
    if (t > frame) break;
    if (w.next > 0 && t < frame_at(w, w.next - 1)) {
      w.in_order = false;
      return scan_valid_at(w, frame);
    }
    w.next++;
  }
  const int i = w.next;
  // The keys before i rise, so the only one that can lie at this frame is the last of them.
  if (i > 0 && frame_at(w, i - 1) == frame) return 1;
  return valid_before_key(w, i, frame);
}

int point_walk_key_frame(const point_validity *walk, int i) { return frame_at(*walk, i); }

int point_walk_key_valid(const point_validity *walk, int i) { return bits_at(*walk, i); }

point_validity *point_walks::walk_of(const MP_path *point) {
  if (head_ != track_head || change_count_ != dirty_count || write_count_ != write_count) clear();
  point_validity &w = walks_[point];
  if (w.point != point || w.keys != key_count(point)) point_validity_start(&w, point);
  return &w;
}

void point_walks::note_change_count(void) {
  change_count_ = dirty_count;
  write_count_ = write_count;
}

void point_walks::clear(void) {
  walks_.clear();
  head_ = track_head;
  change_count_ = dirty_count;
  write_count_ = write_count;
}

int toggle_valid_at(MP_path *point, int frame) {
  int n = key_count(point);
  int i = 0;
  // Key frames as point_valid_at reads them, so a frame it calls a key frame never flips.
  for (; i < n; i++) {
    int t = point_key_frame(point, i);
    if (t == frame) return 0;
    if (t > frame) break;
  }
  if (n == 0) return 0;
  save_undo(UNDO_CHANGED);
  if (i > 0) MP_value_write(point, i - 1, "valid", float(point_key_valid(point, i - 1) ^ INVALID_AFTER));
  if (i < n) MP_value_write(point, i, "valid", float(point_key_valid(point, i) ^ INVALID_BEFORE));
  return 1;
}

void save_undo(int kind) {
  undo_kind = kind;
  if (undo_path) MP_path_destroy(undo_path);
  undo_path = current_point ? MP_path_copy(current_point) : nullptr;
  if (undo_available_hook) undo_available_hook(undo_path != nullptr);
}

void clear_undo(void) {
  if (undo_path) MP_path_destroy(undo_path);
  undo_path = nullptr;
  if (undo_available_hook) undo_available_hook(0);
}
