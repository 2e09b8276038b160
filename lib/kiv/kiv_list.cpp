// Scrolling lists: lines of text in a sunken box, one line selectable, with a scroll bar
// that shows only when the lines do not fit; and the editing of a list line by line.
#include "kiv.h"
#include "kiv_canvas.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int line_height = 17;

kiv_list_state *state_of(const kiv_widget *w) {
  return static_cast<kiv_list_state *>(w->state);
}

int needs_bar(const kiv_widget *w, int lines) {
  return static_cast<long long>(w->y1) - w->y0 < static_cast<long long>(line_height) * lines + 5;
}

// The count of a text set as a whole: a final line break ends the last line rather than
// starting an empty one.
int count_lines(const char *text) {
  int lines = (text[0] && text[strlen(text) - 1] == '\n') ? 0 : 1;
  for (const char *c = text; *c; ++c) lines += *c == '\n';
  return lines;
}

// The first line shown follows the scroll position, and never lies past the list.
void follow_scroll(kiv_widget *w) {
  kiv_list_state *s = state_of(w);
  int spare = s->lines - kiv_list_geometry_of(w).visible;
  s->first = spare > 0 ? std::min(std::max(kiv_trunc(spare * static_cast<double>(w->fvalue) + 0.5), 0), spare) : 0;
}

void scroll_by(kiv_widget *w, double step) {
  double f = w->fvalue + step;
  w->fvalue = static_cast<float>(std::min(std::max(f, 0.0), 1.0));
  follow_scroll(w);
  kiv_redraw_widget(w);
}

// One line, or a page of v - 1 lines, of the lines that do not fit; nothing when all fit
// (a list just too short for its bar has nothing to scroll).
double scroll_step(const kiv_widget *w, int lines_per_step) {
  int spare = state_of(w)->lines - kiv_list_geometry_of(w).visible;
  return spare > 0 ? static_cast<double>(lines_per_step) / spare : 0.0;
}

// Where each line of a text starts and ends (the end of the text ends the last line even
// without a line break); an empty text has no line.
struct line_span {
  size_t start, length;
  bool newline;
};

std::vector<line_span> spans_of(const char *text) {
  std::vector<line_span> spans;
  size_t n = strlen(text), start = 0;
  while (start < n) {
    const char *nl = static_cast<const char *>(memchr(text + start, '\n', n - start));
    size_t end = nl ? static_cast<size_t>(nl - text) : n;
    spans.push_back({start, end - start, nl != nullptr});
    start = nl ? end + 1 : n;
  }
  return spans;
}

// ---- drawing ----

void paint_arrow_box(kiv_canvas &image, int column, int row, bool up, bool lit) {
  for (int g = 0; g <= 18; ++g) {
    for (int e = 0; e <= 18; ++e) {
      int level;
      if (e == 0 || g == 18) level = 225;
      else if (e == 18 || g == 0) level = 76;
      else if (e == 1 || g == 17) level = 204;
      else if (e == 17 || g == 1) level = 115;
      else if (up ? (g >= 5 && g <= 14 && 2 * e + g < 32 && 2 * e - g > 4)
                  : (g >= 4 && g <= 13 && 2 * e + g > 22 && 2 * e - g <= 13))
        level = 76;
      else level = lit ? 204 : 153;
      image.grey(column + e, row + g, level);
    }
  }
}

void paint_bar(const kiv_widget *w, const kiv_list_geometry &g, kiv_canvas &image) {
  int column = g.width - 21, H = g.height;
  for (int e = 0; e <= 18; ++e) {
    image.grey(column + e, 22, 76);
    image.grey(column + e, H - 22, 76);
  }
  paint_arrow_box(image, column, 3, false, w->hover == 1 || w->pressed == 1);
  paint_arrow_box(image, column, H - 21, true, w->hover == 3 || w->pressed == 3);
  bool lit = w->hover == 2 || w->pressed == 2;
  int top = g.top, bottom = g.bottom, h = (bottom + top) / 2;
  // The thumb is painted only where the trough is.
  for (int row = std::max(bottom, 23); row <= std::min(top, H - 23); ++row) {
    for (int e = 0; e <= 18; ++e) {
      int level;
      if (row == bottom || row == top) level = 0;
      else if (e == 0 || row == top - 1) level = 225;
      else if (row == bottom + 1 || e == 18) level = 115;
      else if (e == 1 || row == top - 2) level = 204;
      else if (row == h + 1 || row == h + 5 || row == h - 3) level = 225;
      else if (row == h || row == h + 4 || row == h - 4) level = 0;
      else if (row == bottom + 2 || e == 17) level = 115;
      else level = lit ? 204 : 153;
      image.grey(column + e, row, level);
    }
  }
}

// The scroll bar's column lies this far in from the list's right edge, and the text area ends
// there; lines are drawn this far into it.
constexpr int kBarColumn = 22, kTextLeft = 5;

void list_draw(kiv_widget *w) {
  if (!kiv_drawable(w)) return;
  kiv_list_state *s = state_of(w);
  kiv_list_geometry g = kiv_list_geometry_of(w);
  int W = g.width, H = g.height;
  if (W < 0 || H < 0) return;
  kiv_canvas image(W + 1, H + 1);
  for (int r = 0; r <= H; ++r) {
    for (int c = 0; c <= W; ++c) {
      int level;
      if (c == 0 || r == H) level = 145;
      else if (r == 0 || c == W) level = 225;
      else if (c == 1 || r == H - 1) level = 115;
      else if (r == 1 || c == W - 1) level = 193;
      else if (c == W - kBarColumn) level = 0;
      else if (c == 2 || r == H - 2 || c == W - 2 || r == 2) level = 47;
      else level = 153;
      image.grey(c, r, level);
    }
  }
  s->bar_needed = needs_bar(w, s->lines);
  if (s->bar_needed) paint_bar(w, g, image);
  image.draw(w->x0, w->y0);
  follow_scroll(w);

  int area_w = W - kBarColumn, area_h = H - 2;
  if (area_w <= 0 || area_h <= 0) return;
  kiv_pixel_view(w->x0, w->y0 + 3, area_w, area_h);
  glEnable(GL_SCISSOR_TEST);
  std::vector<line_span> spans = spans_of(w->text);
  for (int k = 0; k <= g.visible; ++k) {
    int index = s->first + k;
    if (index >= s->lines || index >= static_cast<int>(spans.size())) break;
    const line_span &span = spans[index];
    std::string line(w->text + span.start, span.length);
    if (index == w->value) {
      kiv_grey(0);
      kiv_fill(1, H + 1 - 23 - line_height * k, W + 1 - 25, H + 1 - 6 - line_height * k);
      kiv_grey(153);
    } else {
      kiv_grey(0);
    }
    kiv_draw_string(&kiv_font_medium, kTextLeft, H + 1 - 20 - line_height * k, line.c_str());
  }
  kiv_pixel_view(0, 0, w->panel->width, w->panel->height);
}

// ---- pointer ----

void list_hover(kiv_widget *w, int x, int y) {
  kiv_list_state *s = state_of(w);
  int code;
  if (w->pressed == 2) {
    kiv_list_geometry g = kiv_list_geometry_of(w);
    int px = x - w->x0, py = y - w->y0;
    // A thumb that fills the whole trough cannot move.
    int room = g.travel - g.thumb;
    if (room > 0) {
      double f = static_cast<double>(g.travel + 20 - py - s->grab) / room;
      if (f < 0) {
        f = 0;
        s->grab = py < g.travel + 20 ? g.travel + 20 - py : 0;
      } else if (f > 1) {
        f = 1;
        s->grab = py > 20 ? g.thumb + 20 - py : g.thumb;
      }
      w->fvalue = static_cast<float>(f);
      follow_scroll(w);
    }
    kiv_redraw_widget(w);
    code = (g.bottom < py && py < g.top && g.width - kBarColumn < px && px < g.width) ? 2 : 0;
  } else {
    int r = kiv_list_region(w, x, y);
    code = (r >= 1 && r <= 3) ? r : 0;
  }
  if (code != w->hover) {
    w->hover = code;
    kiv_redraw_widget(w);
  }
}

int list_button(kiv_widget *w, int x, int y, int down) {
  kiv_list_state *s = state_of(w);
  int r = kiv_list_region(w, x, y);
  if (down) {
    kiv_list_geometry g = kiv_list_geometry_of(w);
    int py = y - w->y0;
    if (r == 4) {
      scroll_by(w, scroll_step(w, g.visible - 1));
    } else if (r == 5) {
      scroll_by(w, -scroll_step(w, g.visible - 1));
    } else if (r == 6) {
      int line = (g.height - py - 2) / line_height + s->first;
      if (line >= 0 && s->lines > 0) {
        w->value = std::min(line, s->lines - 1);
        kiv_redraw_widget(w);
        if (w->callback) w->callback(w, w->user_data);
      }
    } else if (r >= 1 && r <= 3 && r == w->hover && !w->pressed) {
      w->pressed = r;
      if (r == 2) s->grab = g.top - py;
      kiv_redraw_widget(w);
    }
  } else if (w->pressed) {
    // The step is that of the arrow under the pointer at the release.
    if (r == 1) scroll_by(w, scroll_step(w, 1));
    if (r == 3) scroll_by(w, -scroll_step(w, 1));
    w->pressed = 0;
    kiv_redraw_widget(w);
  }
  return r != 0;
}

// ---- setters ----

void list_set_int(kiv_widget *w, int index) {
  kiv_list_state *s = state_of(w);
  index = std::min(std::max(index, -1), s->lines - 1);
  if (index == w->value) return;
  int v = kiv_list_geometry_of(w).visible;
  if (index != -1 && index < s->first && s->lines > v) {
    // Becomes the first visible line.
    w->fvalue = static_cast<float>(static_cast<double>(index) / (s->lines - v));
    follow_scroll(w);
  } else if (index != -1 && index > s->first + v - 1) {
    // Brought to the middle of the visible lines.
    int h = v / 2;
    w->fvalue = static_cast<float>(static_cast<double>(index - h + 1) / (s->lines - h));
    follow_scroll(w);
  }
  w->value = index;
  kiv_redraw_widget(w);
}

void list_set_string(kiv_widget *w, const char *text) {
  std::string copy = text;
  std::replace(copy.begin(), copy.end(), '\t', ' ');
  kiv_replace(&w->text, copy.c_str());
  kiv_list_state *s = state_of(w);
  w->value = -1;
  w->fvalue = 0;
  s->lines = count_lines(w->text);
  s->first = 0;
  s->bar_needed = needs_bar(w, s->lines);
  kiv_redraw_widget(w);
}

void list_init(kiv_widget *w) {
  kiv_list_state *s = kiv_new_state<kiv_list_state>();
  w->state = s;
  s->lines = 1;
  for (char *c = w->text; *c; ++c) {
    if (*c == '|') *c = '\n';
    else if (*c == '\t') *c = ' ';
    s->lines += *c == '\n';
  }
  w->value = -1;
  w->fvalue = 0;
  s->first = 0;
  s->bar_needed = needs_bar(w, s->lines);
  w->draw = list_draw;
  w->hover_fn = list_hover;
  w->button_fn = list_button;
}

// The list widget of a name, or null (after the lookup's message) for an absent name or
// quietly for a widget of another kind.
kiv_widget *find_list(kiv_panel *panel, const char *name) {
  kiv_widget *w = kiv_find(panel, name);
  return w && w->kind == KIV_SCROLLING_LIST ? w : nullptr;
}

// A line as it is put into a list: with a line break unless it has one.
std::string stored_line(const char *line) {
  std::string s = line;
  if (!strchr(line, '\n')) s += '\n';
  return s;
}

}  // namespace

int kiv_list_text_width(const kiv_widget *w) { return (w->x1 - w->x0) - kBarColumn - kTextLeft; }

kiv_list_geometry kiv_list_geometry_of(const kiv_widget *w) {
  kiv_list_geometry g;
  g.width = w->x1 - w->x0;
  g.height = w->y1 - w->y0;
  g.visible = (g.height - 4) / line_height;
  g.travel = g.height - 43;
  long long total = static_cast<long long>(line_height) * state_of(w)->lines + 5;
  long long thumb = static_cast<long long>(g.travel) * (g.height + 1) / total;
  g.thumb = thumb < 30 ? 30 : static_cast<int>(thumb);
  g.top = kiv_trunc(g.height - 23 - static_cast<double>(g.travel - g.thumb) * w->fvalue);
  g.bottom = g.top - g.thumb + 1;
  return g;
}

int kiv_list_region(const kiv_widget *w, int x, int y) {
  kiv_list_geometry g = kiv_list_geometry_of(w);
  int px = x - w->x0, py = y - w->y0, W = g.width, H = g.height;
  if (0 < px && px < W - 20 && 0 < py && py < H + 1) return 6;
  if (!state_of(w)->bar_needed || px <= W - 20 || px > W) return 0;
  if (4 <= py && py <= 20) return 1;
  if (H - 21 < py && py < H - 2) return 3;
  if (g.bottom < py && py < g.top) return 2;
  if (21 < py && py < g.bottom) return 4;
  if (g.top < py && py < H - 21) return 5;
  return 0;
}

std::vector<std::string> kiv_list_lines(const kiv_widget *w) {
  std::vector<std::string> lines;
  if (w->text)
    for (const line_span &span : spans_of(w->text)) lines.emplace_back(w->text + span.start, span.length);
  return lines;
}

std::string kiv_list_line(const kiv_widget *w, int index) {
  std::vector<std::string> lines = kiv_list_lines(w);
  return index >= 0 && index < static_cast<int>(lines.size()) ? lines[index] : std::string();
}

void kiv_list_append(kiv_panel *panel, const char *name, const char *line) {
  kiv_widget *w = find_list(panel, name);
  if (!w || !line) return;
  std::string text = w->text;
  // An empty list has no last line to end.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += stored_line(line);
  kiv_replace(&w->text, text.c_str());
  // The selection and the scroll position stay; the count and the bar follow the text.
  kiv_list_state *s = state_of(w);
  s->lines = count_lines(w->text);
  s->bar_needed = needs_bar(w, s->lines);
  follow_scroll(w);
  kiv_redraw_widget(w);
}

void kiv_list_insert(kiv_panel *panel, const char *name, const char *line) {
  kiv_widget *w = find_list(panel, name);
  if (!w || !line) return;
  std::string text = w->text;
  size_t at = std::string::npos;
  for (const line_span &span : spans_of(w->text)) {
    std::string with_break = text.substr(span.start, span.length) + '\n';
    if (strncmp(with_break.c_str(), line, with_break.size()) > 0) {
      at = span.start;
      break;
    }
  }
  if (at == std::string::npos) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    at = text.size();
  }
  text.insert(at, stored_line(line));
  list_set_string(w, text.c_str());
}

void kiv_list_delete(kiv_panel *panel, const char *name, const char *word) {
  kiv_widget *w = find_list(panel, name);
  if (!w || !word) return;
  for (const line_span &span : spans_of(w->text)) {
    if (span.length == strlen(word) && strncmp(w->text + span.start, word, span.length) == 0) {
      std::string text = w->text;
      text.erase(span.start, span.length + span.newline);
      list_set_string(w, text.c_str());
      return;
    }
  }
  fprintf(stderr, "Error: didn't find word %s to delete\n", word);
}

void kiv_list_replace(kiv_panel *panel, const char *name, const char *old,
                      const char *new_line) {
  kiv_widget *w = find_list(panel, name);
  if (!w || !old || !new_line) return;
  for (const line_span &span : spans_of(w->text)) {
    if (span.length == strlen(old) && strncmp(w->text + span.start, old, span.length) == 0) {
      std::string text = w->text;
      text.replace(span.start, span.length + span.newline, stored_line(new_line));
      list_set_string(w, text.c_str());
      return;
    }
  }
}

void kiv_list_change(kiv_panel *panel, const char *name, const char *old,
                     const char *new_line) {
  kiv_list_delete(panel, name, old);
  kiv_list_insert(panel, name, new_line);
}

int kiv_list_count(kiv_panel *panel, const char *name) {
  kiv_widget *w = find_list(panel, name);
  if (!w) return 0;
  int n = 0;
  for (const char *c = w->text; *c; ++c) n += *c == '\n';
  return n;
}

const kiv_kind_ops kiv_scrolling_list_ops = {"Scrolling_list", 4, list_init, list_set_int,
                                             nullptr, list_set_string, nullptr, nullptr,
                                             nullptr, nullptr};
