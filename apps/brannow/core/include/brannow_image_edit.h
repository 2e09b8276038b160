// What the image window's mouse and keys do to the track data: where a point is at a frame
// (which the panels show as well), which point or correlation-window corner the pointer
// reaches, and the edits of a point's key and window that follow.
//
// Positions are raster coordinates of the frame (the front end converts the pointer with the
// view's zoom, offset and vertical zoom); distances are raster pixels. The front end keeps the
// mouse state, the widgets and the redraws.
#ifndef BRANNOW_IMAGE_EDIT_H
#define BRANNOW_IMAGE_EDIT_H

#include "mp.h"

// The pointer reaches a point or a corner closer than this.
#define PICK_REACH 20
// A middle press favours the current point: every other point counts this much farther.
#define OTHER_POINT_HANDICAP 12

// Correlation-window corners as the drag targets name them, and the point's key itself.
#define CORNER_X0_Y0 0
#define CORNER_X0_Y1 1
#define CORNER_X1_Y0 2
#define CORNER_X1_Y1 3
#define TARGET_KEY 4

// The point's position at frame: its "x" and "y" evaluated there. A point without keys has no
// position: false, with the origin in pos.
bool point_at(const MP_path *point, int frame, float pos[2]);

// The point a left press picks: among the point paths that are current_point, or valid at
// frame, or any with show_invalid, the one nearest pos (straight-line distance) within
// 19.9999; the first in file order on a tie. Null when none is that near.
MP_path *nearest_point(const float pos[2], int frame, int show_invalid);

// What a middle press takes hold of.
struct drag_choice {
  MP_path *candidate;  // the point to make current, or null
  float best;          // its distance (PICK_REACH when nothing is in reach)
  int target;          // a CORNER_... of the current point's window, or TARGET_KEY
};
// Paths with a track "x" that are current_point, valid at frame, or any with show_invalid
// compete by |dx| + |dy| (each term truncated), the others behind the current point by the
// handicap. With corners set (the correlation panel is shown) and the current point valid at
// frame, its window corners compete too, in the order x0 y0, x1 y0, x0 y1, x1 y1; a corner
// nearer than the best point wins, the earlier corner on a tie.
drag_choice choose_drag_target(const float pos[2], int frame, int show_invalid, int corners);

// The point whose correlation-window corner at frame lies nearest pos by |dx| + |dy|, closer
// than PICK_REACH; every point path takes part. Null when none does.
MP_path *nearest_window_corner_point(const float pos[2], int frame);

// Moves one corner of the point's correlation window to pos: the offsets from the point at
// frame, rounded, replace the corner's two constants; the window always keeps the point
// inside (x0, y0 at most 0, x1, y1 at least 0).
void set_window_corner(MP_path *point, const float pos[2], int frame, int corner);

// The point's key at frame := pos with interpolation type MP_PBLEND; a key is inserted in
// order when there is none, with the validity of an inserted key. Returns the key's index and
// sets *inserted.
int move_point_key(MP_path *point, const float pos[2], int frame, int *inserted);

// The point's position at frame moved by (dx, dy): written into its key there, inserted
// (error 0, validity of an inserted key) when there is none. Returns the key's index and
// sets *inserted.
int nudge_point_key(MP_path *point, int frame, float dx, float dy, int *inserted);

#endif
