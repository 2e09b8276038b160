/*
 * Maps between the validity window's pixels and its frames or rows, keeps a chosen frame and row
 * in view, and draws the window's scroll bar and hatch pattern. Column and row sizes come from the
 * VALID_ constants. Frame steps below 1 are treated as 1 throughout. Results outside the int range
 * are saturated by clamp_int rather than wrapped.
 */
#include "brannow_validity.h"

#include <climits>
#include <cmath>

namespace {

int positive_step(int step) { return step < 1 ? 1 : step; }

int clamp_int(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }

// Where the bar stands: 0 with first at minframe, 1 with the last columns shown.
double bar_position(int first, int minframe, int step, int frame_count, int columns) {
  int hidden = frame_count - columns;
  if (hidden <= 0) return 0.0;
  // Counts whole steps past minframe and divides by the hidden column count: first 20, minframe 0,
  // step 2, 15 frames and 5 columns give 10 / 10 = 1.
  return double((static_cast<long long>(first) - minframe) / positive_step(step)) / hidden;
}

}  // namespace

int valid_columns(int width) { return (width - VALID_NAME_WIDTH) / VALID_COLUMN_WIDTH; }

int valid_rows(int height) { return height / VALID_ROW_HEIGHT - 2; }

valid_frames valid_shown_frames(int first, int width, int minframe, int maxframe, int step) {
  step = positive_step(step);
  long long columns = valid_columns(width);
  // last is the frame under the final column; long long keeps (columns - 1) * step from
  // overflowing.
  long long f = first, last = f + (columns - 1) * step;
  // Past the end, the window is shifted back so its last column lands on maxframe. When that would
  // start before minframe, the start is held at minframe and fewer columns are counted. Example:
  // step 2, 5 columns, maxframe 14, minframe 8: f becomes 6, then 8, and columns (14 - 8) / 2 + 1
  // = 4.
  if (last > maxframe) {
    f = maxframe - (columns - 1) * step;
    if (f < minframe) f = minframe;
    last = maxframe;
    columns = (maxframe - f) / step + 1;
  }
  return {clamp_int(f), clamp_int(last), clamp_int(columns)};
}

int valid_frame_at(int first, int x, int step) {
  return clamp_int(first + static_cast<long long>((x - VALID_NAME_WIDTH) / VALID_COLUMN_WIDTH) * positive_step(step));
}

int valid_row_at(int first_row, int y) { return clamp_int(static_cast<long long>(first_row) + (y - 19) / VALID_ROW_HEIGHT); }

int valid_scroll_first(int x, int width, int frame_count, int minframe, int step) {
  // s is x's fraction along the bar, inset 12 pixels at each end; !(s > 0) also turns a NaN into
  // 0.
  double s = width > 24 ? double(x - 12) / (width - 24) : 0.0;
  if (!(s > 0)) s = 0;
  if (s > 1) s = 1;
  // A window with room for every frame has nothing to scroll.
  long long hidden = static_cast<long long>(frame_count) - valid_columns(width);
  if (hidden < 0) hidden = 0;
  // Rounds to the nearest whole step: hidden 10 and s 0.46 give trunc(5.1) = 5, so the first frame
  // is minframe + 5 * step.
  long long index = static_cast<long long>(std::trunc(s * double(hidden) + 0.5));
  return clamp_int(index * positive_step(step) + minframe);
}

void valid_follow(int frame, int row, int width, int height, int step, int *first, int *first_row) {
  // span is the frame distance from the first column to the last. The frame is brought inside
  // [first, first + span] by the least move, and the row likewise inside rows_after rows below
  // first_row.
  long long span = static_cast<long long>(positive_step(step)) * (valid_columns(width) - 1);
  if (frame < *first)
    *first = frame;
  else if (frame > *first + span)
    *first = clamp_int(frame - span);
  if (row < 0) row = 0;
  int rows_after = height / VALID_ROW_HEIGHT - 3;
  if (row < *first_row)
    *first_row = row;
  else if (static_cast<long long>(row) > static_cast<long long>(*first_row) + rows_after)
    *first_row = clamp_int(static_cast<long long>(row) - rows_after);
}

int valid_thumb_left(int width, int first, int minframe, int step, int frame_count, int columns) {
  double s = bar_position(first, minframe, step, frame_count, columns);
  // The thumb's left edge runs from 2 at the start to width - 32 at the end, leaving room for the
  // 30 pixels up to R.
  return clamp_int(static_cast<long long>(std::trunc(s * (width - 34) + 2)));
}

std::vector<uint8_t> valid_scroll_bar(int width, int first, int minframe, int step, int frame_count, int columns) {
  if (width <= 0) return {};
  const int w = width, L = valid_thumb_left(width, first, minframe, step, frame_count, columns);
  const long long R = L + 30LL, M = L + 15LL;
  // RGBA, row by row, zero-filled; only red, green and blue get the grey level, so alpha stays 0.
  std::vector<uint8_t> pixels(size_t(w) * VALID_SCROLL_HEIGHT * 4, 0);
  for (int i = 0; i < VALID_SCROLL_HEIGHT; i++) {
    for (int j = 0; j < w; j++) {
      int level;
      // The bar's bevelled frame first, then the thumb's edges, then the trough or the thumb.
      if (j == 0 || i == 19)
        level = 153;
      else if (i == 0 || j == w - 1)
        level = 224;
      else if (j == 1 || i == 18)
        level = 80;
      else if (i == 1 || j == w - 2)
        level = 193;
      else if (j == 2 || j == w - 3 || i == 2 || i == 17)
        level = 71;
      else if (j == L || j == R)
        level = 0;
      else if (j < L || j > R) {
        // The trough outside the thumb, with its own inner bevel.
        if (j == 3 || i == 16)
          level = 224;
        else if (i == 3 || j == w - 4)
          level = 112;
        else
          level = 153;
      } else if (i == 16 || j == L + 1 || j == M - 1)
        level = 224;
      else if (j == M)
        level = 0;
      else if (j == R - 1 || i == 3)
        level = 112;
      else if (i == 15 || j == L + 2)
        level = 193;
      else if (j == R - 2 || i == 4)
        level = 112;
      else
        level = 153;
      uint8_t *p = &pixels[(size_t(i) * size_t(w) + size_t(j)) * 4];
      p[0] = p[1] = p[2] = uint8_t(level);
    }
  }
  return pixels;
}

const uint8_t *valid_hatch_stipple(void) {
  // 32 rows of 4 bytes, filled on the first call only; each row repeats the row four above it.
  static uint8_t pattern[128];
  static bool built = false;
  if (!built) {
    static const uint8_t rows[4] = {0x99, 0xCC, 0x66, 0x33};
    for (int r = 0; r < 32; r++)
      for (int b = 0; b < 4; b++) pattern[r * 4 + b] = rows[r % 4];
    built = true;
  }
  return pattern;
}
