/*
 * Checks the validity view's layout arithmetic against fixed numbers: the columns and rows that
 * fit, the frames shown, the frame and row under a press, scrolling, following a frame, the scroll
 * bar's pixels and the hatch pattern. Each function is called directly with explicit sizes, so the
 * tests share no state.
 */
#include "brannow_validity.h"

#include <gtest/gtest.h>

namespace {

TEST(ValidityLayout, ColumnsAndRowsThatFit) {
  EXPECT_EQ(valid_columns(VALID_WINDOW_WIDTH), 5);
  EXPECT_EQ(valid_rows(VALID_WINDOW_HEIGHT), 2);
  // A width of 119 fits no column at all.
  EXPECT_EQ(valid_columns(119), 0);
  EXPECT_EQ(valid_rows(100), 3);
}

TEST(ValidityLayout, TheShownFramesStayInsideTheRange) {
  struct Case {
    int first, width, min, max, step;
    int shown_first, last, columns;
  } cases[] = {
      {1, 240, 1, 3, 1, 1, 3, 3},      // three frames in five columns
      {1, 240, 1, 20, 1, 1, 5, 5},
      {8, 240, 1, 10, 1, 6, 10, 5},    // scrolled too far: the last five frames
      {1, 240, 1, 21, 2, 1, 9, 5},
      {5, 240, 1, 21, 4, 5, 21, 5},
      {5, 240, 1, 9, 0, 5, 9, 5},      // a step below 1 counts as 1
  };
  // From first 8, five columns of step 1 and max 10, first moves back to 10 - 4 = 6; from 5 with
  // step 4 the last column is 5 + 4 * 4 = 21.
  for (const Case &c : cases) {
    valid_frames f = valid_shown_frames(c.first, c.width, c.min, c.max, c.step);
    SCOPED_TRACE(c.first);
    EXPECT_EQ(f.first, c.shown_first);
    EXPECT_EQ(f.last, c.last);
    EXPECT_EQ(f.columns, c.columns);
  }
}

TEST(ValidityLayout, PressesFindTheirFrameAndRow) {
  struct Case {
    int x, frame;
  } frames[] = {{95, 10}, {125, 12}, {61, 10}, {119, 10}, {60, 8}, {150, 14}};
  // With first frame 10 and step 2, x 60 yields 8, so a press can land before the first frame.
  for (const Case &c : frames) EXPECT_EQ(valid_frame_at(10, c.x, 2), c.frame) << c.x;
  // Pointer y from the top: row 0 spans 19..38 below the header.
  EXPECT_EQ(valid_row_at(0, 25), 0);
  EXPECT_EQ(valid_row_at(0, 45), 1);
  EXPECT_EQ(valid_row_at(3, 45), 4);
}

TEST(ValidityLayout, TheScrollBarRunsFromMinframeToTheLastColumns) {
  // 20 frames, five columns of a 240-pixel window.
  struct Case {
    int x, step, first;
  } cases[] = {{0, 1, 1}, {12, 1, 1}, {228, 1, 16}, {400, 1, 16}, {120, 1, 9}, {228, 2, 31}};
  // The third argument counts frames: at the right end, step 2 gives 1 + (20 - 5) * 2 = 31.
  for (const Case &c : cases) EXPECT_EQ(valid_scroll_first(c.x, 240, 20, 1, c.step), c.first) << c.x;
  EXPECT_EQ(valid_scroll_first(228, 240, 3, 1, 1), 1) << "every frame fits: nothing to scroll";
}

TEST(ValidityLayout, FollowKeepsTheFrameAndTheRowInView) {
  struct Case {
    int frame, row, height;
    int first, first_row;  // before
    int want_first, want_row;
  } cases[] = {
      {10, 0, 80, 1, 0, 6, 0},   // beyond the last column: it becomes the last column
      {3, 0, 80, 5, 0, 3, 0},    // before the first: it becomes the first
      {7, 0, 80, 5, 0, 5, 0},    // in view: nothing moves
      {5, 7, 80, 5, 0, 5, 6},    // row 7 in a two-row window
      {5, 3, 80, 5, 5, 5, 3},
      {5, -3, 80, 5, 2, 5, 0},   // a negative row counts as 0
      {5, 7, 140, 5, 0, 5, 3},
  };
  for (const Case &c : cases) {
    int first = c.first, first_row = c.first_row;
    // Frame 10 from first 1 becomes the last of five columns: 10 - 4 = 6. Row 7 gives first row 6
    // at height 80, and 3 at height 140.
    valid_follow(c.frame, c.row, 240, c.height, 1, &first, &first_row);
    EXPECT_EQ(first, c.want_first) << c.frame;
    EXPECT_EQ(first_row, c.want_row) << c.row;
  }
  int first = 1, first_row = 0;
  valid_follow(40, 0, 240, 80, 4, &first, &first_row);
  EXPECT_EQ(first, 24) << "four columns of step 4 before it";
}

TEST(ValidityLayout, TheThumbStandsWhereTheFirstFrameIs) {
  const int w = 240;
  EXPECT_EQ(valid_thumb_left(w, 1, 1, 1, 20, 5), 2);
  EXPECT_EQ(valid_thumb_left(w, 16, 1, 1, 20, 5), w - 32);
  EXPECT_EQ(valid_thumb_left(w, 31, 1, 2, 20, 5), w - 32);
  std::vector<uint8_t> bar = valid_scroll_bar(w, 9, 1, 1, 20, 5);
  ASSERT_EQ(bar.size(), size_t(w) * 20 * 4);
  const int L = valid_thumb_left(w, 9, 1, 1, 20, 5);
  // First 9 is 8 of the 15 steps, so the thumb sits 8/15 of the way between 2 and w - 32.
  ASSERT_EQ(L, int(8.0 / 15 * (w - 34) + 2));
  // The bar is w by 20 RGBA pixels with row 0 at the bottom; level reads the first channel of
  // column j, row i.
  auto level = [&](int j, int i) { return int(bar[(size_t(i) * w + size_t(j)) * 4]); };
  EXPECT_EQ(bar[3], 0) << "alpha 0";
  EXPECT_EQ(level(0, 10), 153);
  EXPECT_EQ(level(10, 0), 224) << "the light edge is the bottom row";
  EXPECT_EQ(level(10, 19), 153);
  EXPECT_EQ(level(w - 1, 10), 224);
  EXPECT_EQ(level(L, 10), 0);
  EXPECT_EQ(level(L + 30, 10), 0);
  EXPECT_EQ(level(L + 15, 10), 0);
  EXPECT_EQ(level(L + 8, 10), 153);
  EXPECT_EQ(level(L + 8, 16), 224);
  EXPECT_EQ(level(L - 10, 10), 153);
  EXPECT_EQ(level(L - 10, 3), 112);
}

TEST(ValidityLayout, HatchingIsDiagonalStripes) {
  const uint8_t *s = valid_hatch_stipple();
  const uint8_t rows[4] = {0x99, 0xCC, 0x66, 0x33};
  // Only the period is checked: 32 rows of four bytes repeat every four rows.
  for (int r = 0; r < 32; r++)
    for (int b = 0; b < 4; b++) ASSERT_EQ(s[r * 4 + b], rows[r % 4]) << r;
}

}  // namespace
