// The geometry of the validity window: one row per point, one column per frame from a first
// frame the user scrolls, a header row of frame numbers on top and a scroll bar at the bottom.
// Window pixels count from the lower left corner, y up, except where a function says it takes
// the toolkit's pointer y (from the top).
//
// The window itself (brannow_valid_window in the front end) keeps the first frame, the first
// row and its size; these functions only compute with them. A frame step below 1 counts as 1.
#ifndef BRANNOW_VALIDITY_H
#define BRANNOW_VALIDITY_H

#include <cstdint>
#include <vector>

// The window's size when it is made, and the size follow assumes before that.
#define VALID_WINDOW_WIDTH 240
#define VALID_WINDOW_HEIGHT 80

#define VALID_NAME_WIDTH 90   // the name column; frame column c starts at 88 + 30 c
#define VALID_COLUMN_WIDTH 30
#define VALID_ROW_HEIGHT 20
#define VALID_SCROLL_HEIGHT 20  // the scroll bar: rows 0 to 19

// Frame columns that fit a window width: (w - 90) / 30.
int valid_columns(int width);
// Point rows that fit a window height: h / 20 - 2.
int valid_rows(int height);

// The frames the display shows: first frame, last frame and column count. A window wider than
// the frames left after first shows the last frames of the range instead (first moves back,
// not below minframe).
struct valid_frames {
  int first, last, columns;
};
valid_frames valid_shown_frames(int first, int width, int minframe, int maxframe, int step);

// The frame under pointer x: first + ((x - 90) / 30) * step, the division truncating toward
// zero (so x from 61 to 119 is the first column).
int valid_frame_at(int first, int x, int step);
// The point-list row under pointer y counted from the top: first_row + (y - 19) / 20.
int valid_row_at(int first_row, int y);

// The first frame a drag in the scroll bar at pointer x asks for: the bar's position 0..1
// ((x - 12) / (w - 24)) over the frames that do not fit, from minframe.
int valid_scroll_first(int x, int width, int frame_count, int minframe, int step);

// Keeps frame and row in view: the columns scroll so that frame is the first or the last
// column, the rows so that row is the first or the last row (a negative row counts as 0).
void valid_follow(int frame, int row, int width, int height, int step, int *first, int *first_row);

// The scroll bar: width x 20 RGBA pixels (alpha 0), bottom row first, with its thumb where
// first lies among the frame_count frames of which columns are shown.
std::vector<uint8_t> valid_scroll_bar(int width, int first, int minframe, int step, int frame_count, int columns);
// The thumb's left edge in that picture.
int valid_thumb_left(int width, int first, int minframe, int step, int frame_count, int columns);

// The hatching of invalid frames: a 32 x 32 polygon stipple of diagonal stripes.
const uint8_t *valid_hatch_stipple(void);

#endif
