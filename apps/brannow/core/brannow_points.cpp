#include "brannow_points.h"

#include <cmath>
#include <cstdio>

#include "brannow_state.h"

void (*undo_available_hook)(int) = nullptr;

namespace {

int key_count(const MP_path *point) { return point ? MP_num_points(point) : 0; }

}  // namespace

int point_key_frame(const MP_path *point, int i) {
  return int(std::floor(double(MP_value_read(point, i, "t")) + 0.5));
}

int point_key_valid(const MP_path *point, int i) {
  float v = MP_value_read(point, i, "valid");
  if (!std::isfinite(v) || v < 0 || v > 15) return 0;
  return int(std::floor(v + 0.5f));
}

int point_key_at(const MP_path *point, int frame) {
  int n = key_count(point);
  for (int i = 0; i < n; i++)
    if (point_key_frame(point, i) == frame) return i;
  return -1;
}

int point_valid_at(const MP_path *point, int frame) {
  int n = key_count(point);
  if (n == 0) return 0;
  int i = 0;
  for (; i < n; i++) {
    int t = point_key_frame(point, i);
    if (t == frame) return 1;
    if (t > frame) break;
  }
  if (i == 0) return !(point_key_valid(point, 0) & INVALID_BEFORE);
  bool after = point_key_valid(point, i - 1) & INVALID_AFTER;
  if (i < n) {
    bool before = point_key_valid(point, i) & INVALID_BEFORE;
    if (after != before) std::fprintf(stderr, "Error, at frame %d, valid_L != valid_R\n", frame);
  }
  return !after;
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
