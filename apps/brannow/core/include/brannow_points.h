// Point keys and their validity, and the one-step undo snapshot of point edits.
//
// A point path has one key per frame where its position was set; the "valid" bits of the keys
// say in which frames between keys the point may be used. Every module that asks whether a
// point may be used at a frame asks point_valid_at, or a walk that answers as it does, so the
// rules live in one place.
#ifndef BRANNOW_POINTS_H
#define BRANNOW_POINTS_H

#include <unordered_map>

#include "mp.h"

// Frame of key i: its "t" read as floor(t + 0.5).
int point_key_frame(const MP_path *point, int i);
// The "valid" bits of key i; a value that is not finite or not in 0..15 reads as 0.
int point_key_valid(const MP_path *point, int i);
// Index of the key at frame, or -1.
int point_key_at(const MP_path *point, int frame);

// 1 when the point may be used at frame: at a key always; between keys when the earlier key
// lacks INVALID_AFTER; before the first key when it lacks INVALID_BEFORE; after the last when
// it lacks INVALID_AFTER. A point without keys is valid nowhere.
int point_valid_at(const MP_path *point, int frame);

// point_valid_at for a walk over a point's frames: the same answer (and the same line when an
// interval's bits disagree) for each frame, with one pass over the keys for frames that rise,
// where point_valid_at scans them from the first for every frame, so that a walk is linear in the
// shot's length. A frame below the last one asked moves the walk back over the keys between them
// (or starts it again when the keys passed are out of order); the point's keys must not change
// during a walk.
struct point_validity {
  const MP_path *point;
  int keys;
  int t_column, valid_column;  // the tracks "t" and "valid", looked up once
  int next;                    // the first key above the last frame asked, of those passed
  int last_frame;
  bool in_order;               // the key frames passed so far never fall
};
void point_validity_start(point_validity *walk, const MP_path *point);
int point_valid_next(point_validity *walk, int frame);
// Key i's frame and valid bits through the walk's columns, as point_key_frame and point_key_valid
// read them by name: for loops over a point's keys, which then read no name per key.
int point_walk_key_frame(const point_validity *walk, int i);
int point_walk_key_valid(const point_validity *walk, int i);

// Walks of many points kept from one call to the next, for work that asks of the same points at
// frames near each other time after time (a Compute all run asks each point at the frame it
// solves and, when fading, at the frames around it), so that a frame costs the same however long
// the shot. A walk starts again whenever its point's keys may have changed since it was last
// asked: other track data, another key count, or a change count (dirty_count, which every edit
// raises, with write_count, since a write sets it back) other than the one last noted.
class point_walks {
 public:
  // The walk of point, started afresh as above.
  point_validity *walk_of(const MP_path *point);
  // Takes dirty_count as it is now for the walks' own: the caller's edits since the last walk
  // (keys it wrote into paths other than points) leave the walks as they are.
  void note_change_count(void);
  // Forgets every walk.
  void clear(void);

 private:
  std::unordered_map<const MP_path *, point_validity> walks_;
  const MP_head *head_ = nullptr;  // the track data they walk
  int change_count_ = 0, write_count_ = 0;
};
// Flips the validity of the interval that holds frame (both facing bits together), after an
// undo snapshot of kind 1. A key frame is always valid: nothing changes there. Returns 1 when
// the bits changed.
int toggle_valid_at(MP_path *point, int frame);

// Undo kinds.
#define UNDO_CREATED 0  // undo removes the point
#define UNDO_CHANGED 1  // undo restores the copy
#define UNDO_DELETED 2  // undo adds the copy back

// Takes the snapshot of current_point (a copy) under kind, dropping the previous one, and
// tells the front end that Undo may be used.
void save_undo(int kind);
// Drops the snapshot (loading other track data, for instance).
void clear_undo(void);
// Set by the front end: called with 1 when a snapshot may be undone, 0 when not.
extern void (*undo_available_hook)(int available);

#endif
