// The validity window.
#include "brannow_valid_window.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brannow_actions.h"
#include "brannow_frames.h"
#include "brannow_overlays.h"
#include "brannow_points.h"
#include "brannow_refresh.h"
#include "brannow_ui_state.h"
#include "brannow_validity.h"
#include "kiv.h"

namespace {

// The window's size (its creation size until it is made), the first frame and point-list row
// in view, and whether a press that began in the scroll bar is held.
int width = VALID_WINDOW_WIDTH, height = VALID_WINDOW_HEIGHT;
// first_frame is updated by scrolling, by valid_window_follow and by each display. dragging is 1
// only after a left press in the scroll bar.
int first_frame = 0;
int first_row = 0;
int dragging = 0;

// Frames of the range at whole steps.
int range_frame_count(void) {
  // The subtraction is done in 64 bits and the count clamped to 1..INT_MAX. For example, min 0,
  // max 100 and step 10 give 11 frames.
  long long n = ((long long)max_frame() - min_frame()) / frame_step() + 1;
  return n < 1 ? 1 : n > 2147483647 ? 2147483647 : int(n);
}

bool in_range(int frame) { return frame >= min_frame() && frame <= max_frame(); }

void grey(void) { glColor3ub(183, 183, 183); }
void black(void) { glColor3ub(0, 0, 0); }

void header(const valid_frames &shown, int current) {
  char label[32];
  for (int c = 0; c < shown.columns; c++) {
    // Column c shows frame first + c*step, multiplied in 64 bits; the current frame's column is
    // shaded grey.
    const int f = int(shown.first + (long long)c * frame_step());
    const int x = VALID_NAME_WIDTH + VALID_COLUMN_WIDTH * c;
    if (f == current) {
      grey();
      glRecti(x - 3, 0, x + 26, height - 1);
    }
    black();
    std::snprintf(label, sizeof label, "%d", f);
    kiv_draw_string(&kiv_font_medium, float(x), float(height - 14), label);
  }
}

// Row r from the top: the point's name, its keys and its invalid frames.
void point_row(const MP_path *point, const std::string &name, int r, const valid_frames &shown) {
  const int step = frame_step();
  // Row 0 starts 40 pixels below the top, leaving room for the header; each next row is
  // VALID_ROW_HEIGHT lower.
  const int y0 = height - VALID_ROW_HEIGHT * r - 40;
  if (point == current_point) {
    grey();
    glRecti(0, y0, width, y0 + VALID_ROW_HEIGHT);
  }
  black();
  kiv_draw_string(&kiv_font_medium, 4.0f, float(y0 + 6), name.c_str());
  // The keys and the columns are walked once each for the row, however long the shot.
  point_validity walk;
  point_validity_start(&walk, point);
  for (int i = 0; i < walk.keys; i++) {
    const int t = point_walk_key_frame(&walk, i);
    // Only keys inside the visible frames are drawn.
    if (t < shown.first || t > shown.last) continue;
    // A key that falls between two step frames is drawn in the lower column, because the division
    // truncates.
    const int x = VALID_NAME_WIDTH + VALID_COLUMN_WIDTH * ((t - shown.first) / step);
    // Reference keys get a lock icon 16 pixels higher; other keys get the key icon at the row's
    // base.
    if (point_walk_key_valid(&walk, i) & REFERENCE_KEY) {
      glRasterPos2i(x, y0 + 16);
      draw_lock_icon();
    } else {
      glRasterPos2i(x, y0);
      draw_key_icon();
    }
  }
  glEnable(GL_POLYGON_STIPPLE);
  glPolygonStipple(valid_hatch_stipple());
  glColor3ub(255, 0, 0);
  // The columns are queried in increasing frame order, which matches the single forward pass over
  // the walk.
  for (int c = 0; c < shown.columns; c++) {
    const int f = int(shown.first + (long long)c * step);
    const int x = VALID_NAME_WIDTH - 2 + VALID_COLUMN_WIDTH * c;
    if (!point_valid_next(&walk, f)) glRecti(x, y0, x + VALID_COLUMN_WIDTH, y0 + VALID_ROW_HEIGHT);
  }
  glDisable(GL_POLYGON_STIPPLE);
  black();
}

void scroll_bar(const valid_frames &shown, int frame_count) {
  std::vector<uint8_t> pixels =
      valid_scroll_bar(width, shown.first, min_frame(), frame_step(), frame_count, shown.columns);
  // Nothing is drawn when valid_scroll_bar returns no pixels.
  if (!pixels.empty()) kiv_draw_pixels(0, 0, width - 1, VALID_SCROLL_HEIGHT - 1, pixels.data());
  black();
  // This draws the line that separates the names from the columns and the header from the rows.
  glBegin(GL_LINE_STRIP);
  glVertex2i(VALID_NAME_WIDTH - 2, VALID_SCROLL_HEIGHT);
  glVertex2i(VALID_NAME_WIDTH - 2, height - VALID_ROW_HEIGHT);
  glVertex2i(width, height - VALID_ROW_HEIGHT);
  glEnd();
}

// The row of name in the "Point list" (-1 when it is not there).
int list_row_of(const char *name) {
  // The index is looked up in the current "Point list" names by linear search.
  std::vector<std::string> lines = point_list_names();
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i] == name) return int(i);
  return -1;
}

// A press in a point row selects that point in the main panel, goes to the frame under the press
// and toggles the point's validity at that frame. Presses outside the frame range, or made before
// the main panel exists, are ignored.
void point_row_press(int x, int y) {
  const int f = valid_frame_at(first_frame, x, frame_step());
  if (!in_range(f) || !main_panel) return;
  const int row = valid_row_at(first_row, y);
  std::vector<std::string> lines = point_list_names();
  // Below the last point there is nothing to select or toggle.
  if (row < 0 || row >= int(lines.size())) return;
  kiv_widget *list = kiv_find(main_panel, "Point list");
  kiv_widget_set_int(list, row);
  go_to_frame(f);
  choose_listed_point();
  const std::string name = kiv_get_item_text(main_panel, "Point list");
  // The point is the one named by the list's selected item after choose_listed_point. If it is not
  // found, nothing is toggled, but dirty_count is still increased.
  MP_path *point = track_head ? MP_path_find(track_head, name.c_str()) : nullptr;
  if (point) toggle_valid_at(point, f);
  dirty_count++;
  valid_window_redisplay();
  draw_image_now();
}

void hide_valid_window() {
  kiv_hide_window(valid_window);
  // The id is kept negated, so valid_cb can show the same window again instead of creating a new
  // one.
  valid_window = -valid_window;
}

}  // namespace

// valid_window has three states: a positive id hides the window, 0 creates it and a negative id
// shows it again. Each opening scrolls back to the first frame of the range.
void valid_cb(kiv_widget *, void *) {
  if (valid_window > 0) {
    hide_valid_window();
    return;
  }
  first_frame = min_frame();
  if (valid_window == 0) {
    kiv_glut_init();
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    // Beside the panels and the image window, not over the last panel made.
    valid_window = kiv_create_window("valid", -1, -1, VALID_WINDOW_WIDTH, VALID_WINDOW_HEIGHT);
    kiv_window_close_func(valid_close_cb);
  } else {
    valid_window = -valid_window;
    kiv_show_window(valid_window);
  }
  // The size is read from GLUT before the display and mouse callbacks use it.
  width = glutGet(GLUT_WINDOW_WIDTH);
  height = glutGet(GLUT_WINDOW_HEIGHT);
  valid_window_redisplay();
  glutDisplayFunc(valid_display_cb);
  glutReshapeFunc(valid_reshape_cb);
  glutMouseFunc(valid_mouse_cb);
  glutMotionFunc(valid_motion_cb);
}

void valid_window_redisplay(void) { redraw_valid_window(); }

void valid_window_follow(int frame, int row) {
  // valid_follow moves first_frame and first_row as needed to bring the frame and the row into
  // view.
  valid_follow(frame, row, width, height, frame_step(), &first_frame, &first_row);
  valid_window_redisplay();
}

void refresh_valid_window(int frame) {
  if (current_point)
    valid_window_follow(frame, list_row_of(current_point->name));
  else
    valid_window_redisplay();  // the rows of the points as they are now, none marked current
}

void valid_reshape_cb(int w, int h) {
  width = w;
  height = h;
  // valid_window may be negative, so its absolute value is passed as the window id.
  kiv_window_moved(std::abs(valid_window), glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y), w, h);
}

void valid_display_cb(void) {
  // Before the window exists there is nothing to draw; the absolute value selects it even while it
  // is stored negated.
  if (valid_window == 0) return;
  glutSetWindow(std::abs(valid_window));
  glViewport(0, 0, width, height);
  glScissor(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(0, width, 0, height);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0.8f, 0.8f, 0.8f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  const int frame_count = range_frame_count();
  const valid_frames shown = valid_shown_frames(first_frame, width, min_frame(), max_frame(), frame_step());
  // valid_shown_frames may correct the first frame, and the corrected value is stored so that
  // later presses and scrolls use it.
  first_frame = shown.first;
  black();
  kiv_draw_string(&kiv_font_medium, 5.0f, float(height - 18), "Pathname");
  if (max_frame() >= 0) header(shown, current_frame());

  const int rows = valid_rows(height);
  std::vector<std::string> lines = point_list_names();
  // The loop starts at first_row (never below 0) and stops after the rows that fit. A listed name
  // with no track in track_head leaves its row empty.
  for (int k = first_row < 0 ? 0 : first_row; k < int(lines.size()) && k - first_row < rows; k++) {
    const MP_path *point = track_head ? MP_path_find(track_head, lines[size_t(k)].c_str()) : nullptr;
    if (point) point_row(point, lines[size_t(k)], k - first_row, shown);
  }
  // The scroll bar appears only when the whole range does not fit in the columns.
  if (shown.columns < frame_count) scroll_bar(shown, frame_count);
  glutSwapBuffers();
}

void valid_mouse_cb(int button, int state, int x, int y) {
  if (valid_window == 0) return;
  // Every mouse event clears dragging, so releasing the button ends a scroll-bar drag.
  dragging = 0;
  if (button != GLUT_LEFT_BUTTON || state != GLUT_DOWN) return;
  // GLUT's y counts down from the top; d counts up from the bottom as in drawing. For example,
  // with height 300, y = 299 gives d = 0, inside the scroll bar.
  const int d = height - y - 1;
  if (d < VALID_SCROLL_HEIGHT) {
    dragging = 1;
    return;
  }
  // A press in the header, right of the names, only moves to that frame.
  if (x > VALID_NAME_WIDTH && d > height - VALID_ROW_HEIGHT) {
    const int f = valid_frame_at(first_frame, x, frame_step());
    if (in_range(f)) {
      go_to_frame(f);
      valid_window_redisplay();
    }
    return;
  }
  point_row_press(x, y);
}

void valid_motion_cb(int x, int) {
  if (!dragging) return;
  // Only x matters: the horizontal position maps to the first frame shown.
  first_frame = valid_scroll_first(x, width, range_frame_count(), min_frame(), frame_step());
  valid_window_redisplay();
}

void valid_close_cb(void) {
  // Closing from the window manager hides the window, and its negated id allows it to be shown
  // again.
  if (valid_window > 0) hide_valid_window();
}

int valid_first_frame(void) { return first_frame; }
int valid_first_row(void) { return first_row; }

// Returns the window's size and scroll state to their start values; the window id itself is reset
// by reset_front_end_state.
void reset_valid_window_state(void) {
  width = VALID_WINDOW_WIDTH;
  height = VALID_WINDOW_HEIGHT;
  first_frame = first_row = dragging = 0;
}
