// Edits of point paths that the panels and the image window ask for: keys added and removed
// with their validity kept consistent, ranges of keys deleted, reference keys, the name a new
// point is offered under, and the one-step undo applied to the track data.
//
// The front end owns the widgets: it reads the frame and the fields, calls these functions and
// then brings the point list and the panels up to date from what they return.
#ifndef BRANNOW_POINT_EDIT_H
#define BRANNOW_POINT_EDIT_H

#include <string>

#include "mp.h"

// The validity of a key just inserted at index i: 3 when it is the only key; else, as the
// first key, the next key's INVALID_BEFORE; as the last key, the previous key's INVALID_AFTER;
// else 0. Then both intervals around it become valid (the previous key loses INVALID_AFTER, the
// next key INVALID_BEFORE).
void set_inserted_key_validity(MP_path *point, int i);

// A key at frame holding x, y (error 0) with the validity of an inserted key. Its index, or -1
// when the point has a key there already (nothing changes then).
int add_point_key(MP_path *point, int frame, float x, float y);

// Removes key i. A key whose valid value is not 0 leaves the frames around it invalid: the key
// before it gains INVALID_AFTER and the key after it INVALID_BEFORE.
void remove_point_key(MP_path *point, int i);

// 1 when min..max takes in every key of the point (the Delete panel then deletes the whole
// point).
int range_covers_point(const MP_path *point, int min, int max);

// Deletes every key whose frame lies in min..max and returns how many went; the frames of the
// deleted keys become invalid (the key before them gains INVALID_AFTER, the key after them
// INVALID_BEFORE).
int delete_point_keys(MP_path *point, int min, int max);

// Sets or clears REFERENCE_KEY in key i.
void set_reference_key(MP_path *point, int i, int on);

// The name New point offers: "p" and one more than the largest number of the point paths
// named "p" followed by a digit ("p0" when there is none).
std::string next_point_name(void);

// What undo_point_edit did; the front end mirrors it in the point list.
#define UNDO_REFUSED -1     // the snapshot does not fit the data: nothing changed
#define UNDO_NONE 0         // nothing to undo
#define UNDO_REMOVED 1      // the point created was removed; current_point is null
#define UNDO_RESTORED 2     // current_point holds the keys and constants of the snapshot again
#define UNDO_ADDED 3        // the deleted point is back, at the end of the track data

// Applies the undo snapshot to the track data. A new point is removed only while it is still
// the current point; a changed point is restored only into the current point of the same
// name; a deleted point comes back only when no path has its name now. *name receives the
// name of the point concerned. The snapshot is used up unless the undo was refused.
int undo_point_edit(std::string *name);

#endif
