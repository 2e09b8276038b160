// Choice and value kinds: radio buttons, popups, horizontal and vertical sliders.
#include "kiv.h"
#include "kiv_canvas.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Implements radio buttons, popups and two slider orientations as kiv widgets. Each init sets a
// fixed size, allocates any per-widget state and installs draw, hover and button handlers. Radio
// buttons and popups split w->text at '|' into entries and keep w->value as the chosen index.
// Their state holds hover_line, the entry under the pointer, and a release inside copies it to
// w->value and runs the callback. Popups widen their rectangle around the current item while
// pressed and restore it on release. Sliders keep their position in w->fvalue from 0 to 1, and
// while dragging they use w->value as the pointer's offset into the thumb.
enum { NORMAL, LIT, PRESSED, LOOKS };

int entry_count(const char *text) {
  // Null or empty text counts as one entry, and a trailing bar adds an empty one: "a|b|" gives 3.
  int n = 1;
  for (const char *c = text; c && *c; ++c) n += *c == '|';
  return n;
}

std::vector<std::string> entries_of(const char *text) {
  // Starts with one empty entry, so the split always has entry_count(text) elements.
  std::vector<std::string> entries(1);
  for (const char *c = text; c && *c; ++c) {
    if (*c == '|') entries.emplace_back();
    else entries.back() += *c;
  }
  return entries;
}

// ---- Radio_button ----

struct radio_state {
  // Frozen while pressed, so the release chooses the entry the press began on.
  int hover_line;
  int n;  // entries, counted when the text is set
};

radio_state *radio_of(const kiv_widget *w) { return static_cast<radio_state *>(w->state); }

// A 16 x 16 diamond: bevelled edges (light on the upper left, dark on the lower right, the
// other way round when pressed) around a grey face; when on, a blue wedge inside.
std::vector<uint8_t> diamond(bool on, int look) {
  // Pixels outside the diamond keep index 7.
  std::vector<uint8_t> image(16 * 16, 7);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      // d adds the row and column distances from the centre, so d = 8 is the outline. At r = 0, c
      // = 7 it is 7.5 + 0.5 = 8, which gives index 6 on the upper-left half.
      double d = std::abs(c - 7.5) + std::abs(r - 7.5);
      if (d > 8) continue;
      bool upper_left = r + c < 15;
      if (look == PRESSED) upper_left = !upper_left;
      uint8_t index;
      if (d > 7) index = upper_left ? 6 : 1;
      else if (d > 6) index = upper_left ? 5 : 3;
      else index = look == NORMAL ? 4 : 5;
      // The dot has a ring for d above 3 and up to 4, split along the diagonal, and an inside
      // split at row 8.
      if (on && d <= 4) index = d > 3 ? (r + c < 15 ? 10 : 12) : (r < 8 ? 11 : 9);
      image[r * 16 + c] = index;
    }
  }
  return image;
}

const kiv_image &radio_icon(bool on, int look) {
  static kiv_image images[2][LOOKS];
  static bool made = false;
  if (!made) {
    made = true;
    for (int state = 0; state < 2; ++state)
      for (int l = 0; l < LOOKS; ++l)
        kiv_image_decode(&images[state][l], 16, 16, diamond(state != 0, l).data());
  }
  return images[on ? 1 : 0][look];
}

void radio_count(kiv_widget *w) {
  radio_state *s = radio_of(w);
  s->n = entry_count(w->text);
  // A one-entry text only warns; the widget keeps that count.
  if (s->n <= 1) fprintf(stderr, "ERROR: radio button with only one entry\n");
}

void radio_draw(kiv_widget *w) {
  if (!kiv_drawable(w)) return;
  radio_state *s = radio_of(w);
  std::vector<std::string> entries = entries_of(w->text);
  // Bounded by both the cached count and the split, in case the text changed since counting.
  for (int i = 0; i < s->n && i < static_cast<int>(entries.size()); ++i) {
    int look = NORMAL;
    // Only hover_line changes look. It is PRESSED while the pointer is over the pressed entry, and
    // LIT when hovering or when pressed with the pointer moved away.
    if (i == s->hover_line && (w->hover || w->pressed)) look = w->hover && w->pressed ? PRESSED : LIT;
    // Entries sit 20 pixels apart from y0: a 16-pixel icon and a 4-pixel gap.
    int y = w->y0 + 20 * i;
    kiv_image_draw(&radio_icon(i == w->value, look), w->x0, y);
    kiv_grey(w->active ? 0 : 150);
    kiv_draw_string(&kiv_font_medium, w->x0 + 20, y + 2, entries[i].c_str());
  }
}

// The entry under a point of the rectangle, or -1 in the gaps between entries.
int radio_line(const kiv_widget *w, int y) {
  int offset = y - w->y0;
  return offset % 20 > 15 ? -1 : offset / 20;
}

void radio_hover(kiv_widget *w, int x, int y) {
  radio_state *s = radio_of(w);
  int inside = kiv_inside(w, x, y);
  int line = inside ? (y - w->y0) / 20 : 0;
  // A point in a gap, or on another entry than the pressed one, counts as outside. This changes
  // only the look, since the release reads kiv_inside and hover_line.
  if (inside && (radio_line(w, y) < 0 || (w->pressed && line != s->hover_line))) inside = 0;
  if (inside == w->hover) return;
  w->hover = inside;
  if (!w->pressed) s->hover_line = line;
  kiv_redraw_widget(w);
}

int radio_button(kiv_widget *w, int x, int y, int down) {
  radio_state *s = radio_of(w);
  int inside = kiv_inside(w, x, y);
  if (down && inside && !w->pressed) {
    // A press in a gap chooses nothing. The entry under the press is the one the release
    // chooses, also when no motion reported the pointer over it.
    int line = radio_line(w, y);
    if (line < 0) return inside;
    w->pressed = 1;
    w->hover = 1;
    s->hover_line = line;
  } else if (!down && w->pressed) {
    w->pressed = 0;
    if (inside) {
      // Any release inside the rectangle chooses the pressed entry, even over another entry or a
      // gap.
      w->value = s->hover_line;
      if (w->callback) w->callback(w, w->user_data);
    }
  } else {
    return inside;
  }
  kiv_redraw_widget(w);
  return inside;
}

void radio_set_int(kiv_widget *w, int value) {
  // Clamped to 0 through n - 1; entry_count is at least 1, so the range is never empty.
  w->value = std::min(std::max(value, 0), radio_of(w)->n - 1);
  kiv_redraw_widget(w);
}

// New entries show at the next redisplay; the value and the rectangle stay.
void radio_set_string(kiv_widget *w, const char *text) {
  // Reset so hover_line stays within the new count.
  radio_of(w)->hover_line = 0;
  kiv_replace(&w->text, text);
  radio_count(w);
}

void radio_init(kiv_widget *w) {
  radio_icon(false, NORMAL);
  w->state = kiv_new_state<radio_state>();
  radio_count(w);
  w->x1 = w->x0 + 15;
  // The rectangle ends at the last icon's sixteenth row: for n = 3, y1 = y0 + 40 + 15.
  w->y1 = w->y0 + 20 * radio_of(w)->n - 5;
  w->draw = radio_draw;
  w->hover_fn = radio_hover;
  w->button_fn = radio_button;
}

// ---- Popup ----

struct popup_state {
  int hover_line;
  int closed_y0;  // the closed rectangle's bottom, restored when the list closes
};

popup_state *popup_of(const kiv_widget *w) { return static_cast<popup_state *>(w->state); }

void popup_draw(kiv_widget *w) {
  if (!kiv_drawable(w)) return;
  popup_state *s = popup_of(w);
  int x0 = w->x0, y0 = w->y0, x1 = w->x1;
  kiv_button_frame(w, w->y1 - 4);
  // Look 2 is PRESSED, meaning the list is open; the band marks hover_line at 20 pixels per entry
  // from y0 + 3.
  if (w->active && kiv_look(w) == 2) {
    int band = y0 + 3 + 20 * s->hover_line;
    kiv_grey(236);
    kiv_fill(x0 + 3, band, x1 - 3, band + 19);
  }
  // While open, the marker sits level with the current value, which popup_button keeps at the
  // closed position.
  int b = w->pressed ? y0 + 20 * w->value : y0;
  kiv_grey(0);
  kiv_fill(x1 - 24, b + 10, x1 - 14, b + 14);
  kiv_grey(76);
  kiv_fill(x1 - 25, b + 11, x1 - 15, b + 15);
  kiv_grey(w->active ? 0 : 150);
  std::vector<std::string> items = entries_of(w->text);
  if (w->pressed) {
    // When open, entry i is drawn at y0 + 20 i + 9. When closed, only the chosen entry is drawn,
    // skipped if w->value is outside the list.
    for (size_t i = 0; i < items.size(); ++i)
      kiv_draw_string(&kiv_font_bold_oblique, x0 + 13, y0 + 20 * static_cast<int>(i) + 9,
                      items[i].c_str());
  } else if (w->value >= 0 && w->value < static_cast<int>(items.size())) {
    kiv_draw_string(&kiv_font_bold_oblique, x0 + 13, y0 + 9, items[w->value].c_str());
  }
}

void popup_hover(kiv_widget *w, int x, int y) {
  popup_state *s = popup_of(w);
  int inside = kiv_inside(w, x, y);
  if (inside != w->hover) {
    w->hover = inside;
    kiv_redraw_widget(w);
  }
  // Lines are tracked only while the list is open.
  if (!inside || !w->pressed) return;
  int line = std::min((y - w->y0 - 2) / 20, entry_count(w->text) - 1);
  if (line != s->hover_line) {
    s->hover_line = line;
    kiv_redraw_widget(w);
  }
}

int popup_button(kiv_widget *w, int x, int y, int down) {
  popup_state *s = popup_of(w);
  int inside = kiv_inside(w, x, y);
  if (down && inside && !w->pressed) {
    // Opens around the current item, which stays where the closed popup shows it.
    s->closed_y0 = w->y0;
    w->pressed = 1;
    long long n = entry_count(w->text), value = w->value;
    // Entry value lands at the closed y0. With closed_y0 = 100, value 1 and 3 entries, y0 = 80 and
    // y1 = 100 + 40 + 5 = 145, so entry 1 starts at 100.
    w->y0 = kiv_trunc(static_cast<double>(s->closed_y0 - 20 * value));
    w->y1 = kiv_trunc(static_cast<double>(s->closed_y0 + 20 * (n - value) + 5));
    kiv_redraw_widget(w);
  } else if (!down && w->pressed) {
    // The open extent is kept so the area the list covered can be cleared after the rectangle
    // shrinks.
    int open_y0 = w->y0, open_y1 = w->y1;
    w->y0 = s->closed_y0;
    w->y1 = w->y0 + 25;
    if (inside) {
      // The choice is the last hover_line popup_hover recorded inside the open list.
      w->value = s->hover_line;
      // The callback sees the closed rectangle but pressed still 1.
      if (w->callback) w->callback(w, w->user_data);
    }
    w->pressed = 0;
    kiv_redraw_widget(w);
    // The redraw covers only the closed rectangle, so the strips below and above it that the open
    // list used are filled with grey 193 in the panel's window and flushed.
    if (kiv_drawable(w)) {
      glutSetWindow(w->panel->win);
      kiv_grey(193);
      kiv_fill(w->x0, open_y0, w->x1, w->y0 - 1);
      kiv_fill(w->x0, w->y1 + 1, w->x1, open_y1);
      glFlush();
    }
  }
  return inside;
}

void popup_set_int(kiv_widget *w, int value) {
  // Only the upper end is bounded, by the last entry.
  w->value = std::min(value, entry_count(w->text) - 1);
  kiv_redraw_widget(w);
}

void popup_set_string(kiv_widget *w, const char *text) {
  kiv_replace(&w->text, text);
  // Neither the value nor the display is updated here.
  if (entry_count(w->text) <= 1) fprintf(stderr, "ERROR: popup button with only one entry\n");
}

void popup_init(kiv_widget *w) {
  // Closed height is 26 rows.
  w->y1 = w->y0 + 25;
  w->state = kiv_new_state<popup_state>();
  popup_of(w)->closed_y0 = w->y0;
  w->draw = popup_draw;
  w->hover_fn = popup_hover;
  w->button_fn = popup_button;
}

// ---- sliders ----
// Positions along the slider: x for the horizontal one, y for the vertical one.

bool vertical(const kiv_widget *w) { return w->kind == KIV_SLIDER_VERTICAL; }
int lo(const kiv_widget *w) { return vertical(w) ? w->y0 : w->x0; }
int hi(const kiv_widget *w) { return vertical(w) ? w->y1 : w->x1; }
int along(const kiv_widget *w, int x, int y) { return vertical(w) ? y : x; }

// The thumb's start from the slider's low end.
int thumb_start(const kiv_widget *w) {
  // Travel is the length less 34: with length 134 and fvalue 0.5, the thumb starts at 100 * 0.5 +
  // 2 = 52, and it is 30 long.
  return kiv_trunc((hi(w) - lo(w) + 1 - 34) * static_cast<double>(w->fvalue) + 2);
}

// Grey level of pixel c along (from the low end) and e across (from the bottom or the left).
int slider_level(bool vert, int L, int t, int c, int e, bool lit) {
  // Checks run in order, so frame rings win over the thumb where they meet. The thumb runs from t
  // to t + 30 with black ends and a black groove at t + 15.
  bool thumb = c > t && c < t + 30;
  if (!vert) {
    if (c == 0 || e == 21) return 153;
    if (e == 0 || c == L - 1) return 225;
    if (c == 1 || e == 20) return 76;
    if (e == 1 || c == L - 2) return 193;
    if (c == 2 || c == L - 3 || e == 2 || e == 19) return 47;
    if (c == t || c == t + 30) return 0;
    if (!thumb) {
      if (c == 3 || e == 18) return 225;
      if (e == 3 || c == L - 4) return 115;
      return 153;
    }
    if (e == 18 || c == t + 1 || c == t + 14) return 225;
    if (c == t + 15) return 0;
    if (c == t + 29 || e == 3) return 115;
    if (e == 17 || c == t + 2) return 204;
    if (c == t + 28 || e == 4) return 115;
    // Only the thumb face brightens when hovered.
    return lit ? 204 : 153;
  }
  // The vertical bar mirrors the horizontal shading, so the light and dark edges trade sides.
  if (e == 0 || c == L - 1) return 153;
  if (c == 0 || e == 21) return 225;
  if (e == 1 || c == L - 2) return 76;
  if (c == 1 || e == 20) return 193;
  if (e == 2 || e == 19 || c == 2 || c == L - 3) return 47;
  if (c == t || c == t + 30) return 0;
  if (!thumb) {
    if (e == 3 || c == L - 4) return 225;
    if (c == 3 || e == 18) return 115;
    return 153;
  }
  if (e == 3 || c == t + 29 || c == t + 16) return 225;
  if (c == t + 15) return 0;
  if (c == t + 1 || e == 18) return 115;
  if (e == 4 || c == t + 28) return 204;
  if (c == t + 2 || e == 17) return 115;
  return lit ? 204 : 153;
}

void slider_draw(kiv_widget *w) {
  if (!kiv_drawable(w)) return;
  bool vert = vertical(w);
  int L = hi(w) - lo(w) + 1, t = thumb_start(w);
  // The canvas is L long and 22 across; the vertical one stores pixel c along as row c.
  kiv_canvas image(vert ? 22 : L, vert ? L : 22);
  for (int c = 0; c < L; ++c) {
    for (int e = 0; e < 22; ++e) {
      int level = slider_level(vert, L, t, c, e, w->hover != 0);
      if (vert) image.grey(e, c, level);
      else image.grey(c, e, level);
    }
  }
  image.draw(w->x0, w->y0);
}

void slider_hover(kiv_widget *w, int x, int y) {
  int p = along(w, x, y), a = lo(w), b = hi(w);
  if (w->pressed) {
    // The grab is adjusted at the ends, so that dragging back moves the thumb only once
    // the pointer has reached it again.
    int room = b - a - 33;
    // While dragging, w->value is the grab offset, so the thumb start p - w->value is turned back
    // into fvalue by inverting thumb_start over room = L - 34.
    double f = room > 0 ? static_cast<double>(p - w->value - a - 2) / room : 0.0;
    if (f < 0) {
      f = 0;
      // At the low end the grab becomes the pointer's distance past the thumb start at 0, floored
      // at 0. With a = 0, the pointer at 10 and a grab of 15, f is negative, so f = 0 and the grab
      // becomes 8.
      w->value = p > a + 2 ? p - (a + 2) : 0;
    } else if (f > 1) {
      f = 1;
      // s is the thumb start at fvalue 1, which is L - 32 from the low end; the grab is capped at
      // the thumb's 30.
      int s = b - 31;
      w->value = p < s + 30 ? p - s : 30;
    }
    w->fvalue = static_cast<float>(f);
    // The callback runs on every drag motion.
    if (w->callback) w->callback(w, w->user_data);
    kiv_redraw_widget(w);
    return;
  }
  int across = vertical(w) ? x : y, across_lo = vertical(w) ? w->x0 : w->y0,
      across_hi = vertical(w) ? w->x1 : w->y1;
  int s = a + thumb_start(w);
  // Hover is set only over the thumb, not over the whole bar.
  int on = across_lo <= across && across <= across_hi && s <= p && p <= s + 30;
  if (on != w->hover) {
    w->hover = on;
    kiv_redraw_widget(w);
  }
}

int slider_button(kiv_widget *w, int x, int y, int down) {
  int p = along(w, x, y), a = lo(w), b = hi(w);
  // A press on the thumb keeps fvalue and only records where the thumb was grabbed, with no
  // callback or redraw.
  if (down && w->hover && !w->pressed) {
    w->value = p - (a + thumb_start(w));
    w->pressed = 1;
    return 1;
  }
  if (down && !w->pressed && kiv_inside(w, x, y)) {
    int room = b - a - 34;
    // A press elsewhere aims the thumb's middle, 17 past the low end at fvalue 0, at the pointer.
    // With a = 0, b = 134 and p = 67, room is 100 and f is 0.5.
    double f = room > 0 ? static_cast<double>(p - a - 17) / room : 0.0;
    w->fvalue = static_cast<float>(std::min(std::max(f, 0.0), 1.0));
    // The grab is taken from the new thumb position, so a following drag moves from there.
    w->value = p - (a + thumb_start(w));
    w->pressed = 1;
    if (w->callback) w->callback(w, w->user_data);
    kiv_redraw_widget(w);
    return 1;
  }
  // Any button event while dragging, up or down, ends the drag and reports the final value.
  if (w->pressed) {
    w->pressed = 0;
    if (w->callback) w->callback(w, w->user_data);
    kiv_redraw_widget(w);
    // Reports the event as used only when a callback is set.
    return w->callback ? 1 : 0;
  }
  return 0;
}

void slider_set_float(kiv_widget *w, float value) {
  w->fvalue = value;
  kiv_redraw_widget(w);
}

void slider_install(kiv_widget *w) {
  // Clears the callback, so one must be set after init to receive reports.
  w->callback = nullptr;
  w->draw = slider_draw;
  w->hover_fn = slider_hover;
  w->button_fn = slider_button;
}

void slider_horizontal_init(kiv_widget *w) {
  // Thickness is fixed at 22.
  w->y1 = w->y0 + 21;
  slider_install(w);
}

// The description's x2 is read and ignored: the width is fixed.
void slider_vertical_init(kiv_widget *w) {
  w->x1 = w->x0 + 21;
  slider_install(w);
}

// An edge of one range lies within the other's.
bool ranges_meet(int a0, int a1, int b0, int b1) {
  auto within = [](int v, int lo, int hi) { return lo <= v && v <= hi; };
  // Edges are inclusive, so [0, 10] and [10, 20] meet; a range lying inside the other is caught by
  // the last two tests.
  return within(a0, b0, b1) || within(a1, b0, b1) || within(b0, a0, a1) || within(b1, a0, a1);
}

}  // namespace

int kiv_rect_overlap(int ax0, int ay0, int ax1, int ay1, int bx0, int by0, int bx1, int by1) {
  // Rectangles overlap when both their x ranges and their y ranges meet.
  return ranges_meet(ax0, ax1, bx0, bx1) && ranges_meet(ay0, ay1, by0, by1);
}

// Radio buttons take an int through radio_set_int and new entries through radio_set_string.
const kiv_kind_ops kiv_radio_button_ops = {"Radio_button", 2, radio_init, radio_set_int,
                                           nullptr, radio_set_string, nullptr, nullptr,
                                           nullptr, nullptr};
const kiv_kind_ops kiv_popup_ops = {"Popup", 3, popup_init, popup_set_int, nullptr,
                                    popup_set_string, nullptr, nullptr, nullptr, nullptr};
const kiv_kind_ops kiv_slider_horizontal_ops = {"Slider_horizontal", 3, slider_horizontal_init,
                                                nullptr, slider_set_float, nullptr, nullptr,
                                                nullptr, nullptr, nullptr};
// Sliders take only a float, through slider_set_float.
const kiv_kind_ops kiv_slider_vertical_ops = {"Slider_vertical", 4, slider_vertical_init,
                                              nullptr, slider_set_float, nullptr, nullptr,
                                              nullptr, nullptr, nullptr};
