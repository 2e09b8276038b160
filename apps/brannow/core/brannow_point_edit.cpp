/*
 * Edits a tracked point's keys while keeping their "valid" bits consistent, so that the span
 * between two keys reads the same from either side. When a key is inserted, removed or a run of
 * frames is deleted, the neighbouring keys gain or lose INVALID_AFTER and INVALID_BEFORE. Removal
 * marks the neighbours before MP_delete_point shifts the indices. next_point_name picks a fresh
 * "p<number>" name, and undo_point_edit applies the one snapshot that save_undo kept in undo_path,
 * according to undo_kind.
 */
#include "brannow_point_edit.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "brannow_points.h"
#include "brannow_state.h"

namespace {

// The bits are stored as a float in the "valid" track, and point_key_valid reads them back as an
// int.
void write_valid(MP_path *point, int i, int bits) { MP_value_write(point, i, "valid", float(bits)); }

// Read-modify-write, so bits other than the given ones are kept.
void add_bits(MP_path *point, int i, int bits) { write_valid(point, i, point_key_valid(point, i) | bits); }

void drop_bits(MP_path *point, int i, int bits) { write_valid(point, i, point_key_valid(point, i) & ~bits); }

}  // namespace

// A lone key gets NEW_POINT_VALID, a first key copies the next key's INVALID_BEFORE, a last key
// copies the previous key's INVALID_AFTER, and a middle key gets 0. For example, with keys at 10
// and 20 where key 1 has INVALID_AFTER, inserting at 30 (i=2, n=3) gives the new key INVALID_AFTER
// and clears it from key 1, so the invalid span now starts past 30.
void set_inserted_key_validity(MP_path *point, int i) {
  int n = MP_num_points(point);
  if (i < 0 || i >= n) return;
  int bits = 0;
  if (n == 1)
    bits = NEW_POINT_VALID;
  else if (i == 0)
    bits = point_key_valid(point, 1) & INVALID_BEFORE;
  else if (i == n - 1)
    bits = point_key_valid(point, i - 1) & INVALID_AFTER;
  write_valid(point, i, bits);
  // The neighbours' sides facing the new key are cleared, so the spans next to it read as valid
  // from their side.
  if (i > 0) drop_bits(point, i - 1, INVALID_AFTER);
  if (i < n - 1) drop_bits(point, i + 1, INVALID_BEFORE);
}

int add_point_key(MP_path *point, int frame, float x, float y) {
  // A null path, or a key already at this frame, gives -1, just as a failed MP_insert_key does.
  if (!point || point_key_at(point, frame) >= 0) return -1;
  int i = MP_insert_key(point, frame);
  if (i < 0) return -1;
  MP_value_write(point, i, "t", float(frame));
  MP_value_write(point, i, "x", x);
  MP_value_write(point, i, "y", y);
  MP_value_write(point, i, "error", 0);
  set_inserted_key_validity(point, i);
  return i;
}

void remove_point_key(MP_path *point, int i) {
  int n = MP_num_points(point);
  if (i < 0 || i >= n) return;
  // Only a key with some bits set marks its neighbours invalid toward the gap; a key with bits 0
  // leaves them as they are.
  if (point_key_valid(point, i) != 0) {
    if (i > 0) add_bits(point, i - 1, INVALID_AFTER);
    if (i < n - 1) add_bits(point, i + 1, INVALID_BEFORE);
  }
  MP_delete_point(point, i);
}

// An empty point is covered by any range. Otherwise only the frames of key 0 and key n-1 are
// compared: keys 5..40 are covered by 0..50 but not by 10..50.
int range_covers_point(const MP_path *point, int min, int max) {
  int n = MP_num_points(point);
  if (n == 0) return 1;
  return min <= point_key_frame(point, 0) && point_key_frame(point, n - 1) <= max;
}

int delete_point_keys(MP_path *point, int min, int max) {
  int n = MP_num_points(point);
  int first = -1, last = -1;
  for (int i = 0; i < n; i++) {
    int t = point_key_frame(point, i);
    if (t < min || t > max) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return 0;
  // Marked before anything moves: the keys on either side of the deleted run.
  if (first > 0) add_bits(point, first - 1, INVALID_AFTER);
  if (last < n - 1) add_bits(point, last + 1, INVALID_BEFORE);
  int deleted = 0;
  // Going downward, each deletion leaves the indices below it unchanged. Keys between first and
  // last whose frames lie outside the range are skipped.
  for (int i = last; i >= first; i--) {
    int t = point_key_frame(point, i);
    if (t < min || t > max) continue;
    MP_delete_point(point, i);
    deleted++;
  }
  return deleted;
}

void set_reference_key(MP_path *point, int i, int on) {
  if (i < 0 || i >= MP_num_points(point)) return;
  if (on)
    add_bits(point, i, REFERENCE_KEY);
  else
    drop_bits(point, i, REFERENCE_KEY);
}

// Returns one more than the largest number among names "p<digit>...", or "p0" when there are none:
// p3 and p12 give "p13". strtoll stops at the first non-digit, so "p7a" counts as 7.
std::string next_point_name(void) {
  long long largest = -1;
  for (MP_path *p = next_point_path(nullptr); p; p = next_point_path(p)) {
    const char *name = p->name;
    if (!name || name[0] != 'p' || !std::isdigit(static_cast<unsigned char>(name[1]))) continue;
    errno = 0;
    long long n = std::strtoll(name + 1, nullptr, 10);
    // LLONG_MAX - 1 keeps largest + 1 inside long long.
    if (errno == ERANGE) n = LLONG_MAX - 1;  // a run of digits beyond any count
    if (n > largest) largest = n;
  }
  return "p" + std::to_string(largest + 1);
}

int undo_point_edit(std::string *name) {
  if (!undo_path) return UNDO_NONE;
  MP_path *snapshot = undo_path;
  *name = snapshot->name;
  switch (undo_kind) {
    case UNDO_CREATED: {
      // Undoing a creation deletes the current point, but only if it is the one the snapshot was
      // taken from.
      if (!current_point || !track_head || std::strcmp(current_point->name, snapshot->name) != 0)
        return UNDO_REFUSED;
      MP_path_delete(track_head, current_point, 1);
      current_point = nullptr;
      clear_undo();
      return UNDO_REMOVED;
    }
    case UNDO_CHANGED: {
      if (!current_point || std::strcmp(current_point->name, snapshot->name) != 0) return UNDO_REFUSED;
      // The keys are emptied, then resized to the snapshot's count before its data is copied over.
      if (MP_num_points(current_point) > 0) MP_delete_points(current_point, 0, MP_num_points(current_point));
      MP_append_points(current_point, MP_num_points(snapshot));
      MP_copy_data(current_point, snapshot);
      clear_undo();
      return UNDO_RESTORED;
    }
    case UNDO_DELETED: {
      // Refused if a path of that name already exists; otherwise the snapshot path itself is put
      // back in the list.
      if (!track_head || MP_path_find(track_head, snapshot->name)) return UNDO_REFUSED;
      if (MP_path_add(track_head, snapshot) <= 0) return UNDO_REFUSED;
      // The snapshot is the point again: it is no longer the undo's to release.
      undo_path = nullptr;
      clear_undo();
      return UNDO_ADDED;
    }
    default:
      return UNDO_REFUSED;
  }
}
