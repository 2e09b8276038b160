// Text inputs: one-line editable fields. A click starts editing at the clicked character;
// Enter, Return, Tab, a click into another input, leaving the panel or closing it end the
// editing with the input's callback. The text scrolls sideways to keep the cursor in view.
#include "kiv.h"
#include "kiv_canvas.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Typing stops at this length; setters take texts of any length.
constexpr size_t typing_limit = 523;

// The toolkit's codes of the arrow keys, and the range it uses to report presses of the
// Shift, Control and Alt keys themselves.
constexpr int key_left = 100, key_right = 102;
constexpr int modifier_first = 112, modifier_last = 117;

kiv_text_state *state_of(const kiv_widget *w) { return static_cast<kiv_text_state *>(w->state); }

int char_width(char c) {
  const char one[2] = {c, '\0'};
  return kiv_string_width(&kiv_font_medium, one);
}

// Width of the characters from..to - 1 of a text.
int width_of(const char *text, int from, int to) {
  int width = 0;
  for (int i = from; i < to; ++i) width += char_width(text[i]);
  return width;
}

// The longest run of characters from `from` whose width stays below `limit` (at most
// `limit` when `inclusive`): its end. Glyph widths are never negative, so one pass does.
int run_end(const char *text, int from, int length, int limit, bool inclusive) {
  int width = 0, end = from;
  while (end < length) {
    width += char_width(text[end]);
    if (inclusive ? width > limit : width >= limit) break;
    ++end;
  }
  return end;
}

int length_of(const kiv_widget *w) { return static_cast<int>(strlen(w->text)); }

void keep_cursor_visible(kiv_widget *w) {
  kiv_text_state *s = state_of(w);
  if (s->cursor < s->first) {
    s->first = s->cursor <= 3 ? 0 : s->cursor - 4;
  } else if (s->cursor - s->first >= 3) {
    int limit = w->x1 - w->x0 - 18;
    int width = width_of(w->text, s->first, s->cursor);
    while (s->first < s->cursor && width > limit) width -= char_width(w->text[s->first++]);
  }
}

void text_draw(kiv_widget *w) {
  if (!kiv_drawable(w)) return;
  kiv_text_state *s = state_of(w);
  int W = w->x1 - w->x0 + 1;
  kiv_canvas image(W, 27);
  for (int e = 0; e < 27; ++e) {
    for (int c = 0; c < W; ++c) {
      if (c == 0 || e == 26) image.grey(c, e, 115);
      else if (e == 0 || c == W - 1) image.grey(c, e, 193);
      else if (c == 1 || e == 1 || e == 25 || c == W - 2) image.grey(c, e, 47);
      else if (e == 2 || c == W - 3) image.rgb(c, e, 136, 106, 106);
      else if (w->active) image.rgb(c, e, 185, 142, 142);
      else image.grey(c, e, 189);
    }
  }
  image.draw(w->x0, w->y0);

  kiv_grey(s->editing ? 0 : 193);
  kiv_fill(w->x0 - 2, w->y0 - 1, w->x1 + 2, w->y0 - 1);
  kiv_fill(w->x0 - 2, w->y1 + 2, w->x1 + 2, w->y1 + 2);
  kiv_fill(w->x0 - 2, w->y0 - 1, w->x0 - 2, w->y1 + 2);
  kiv_fill(w->x1 + 2, w->y0 - 1, w->x1 + 2, w->y1 + 2);

  int length = length_of(w);
  int first = s->first < length ? s->first : length;
  int end = run_end(w->text, first, length, w->x1 - w->x0 - 7, true);
  std::string shown(w->text + first, w->text + end);
  kiv_grey(w->active ? 0 : 64);
  kiv_draw_string(&kiv_font_medium, w->x0 + 5, w->y0 + 8, shown.c_str());

  if (s->editing) {
    int cursor = s->cursor < first ? first : (s->cursor > length ? length : s->cursor);
    kiv_rgb(0, 0, 255);
    kiv_draw_string(&kiv_font_medium, w->x0 + width_of(w->text, first, cursor) + 2, w->y0 - 2,
                    "^");
  }
}

// Ends the editing as Enter does: the callback reads the finished text.
void finish(kiv_widget *w) {
  state_of(w)->editing = 0;
  if (w->callback) w->callback(w, w->user_data);
  kiv_redraw_widget(w);
}

int text_button(kiv_widget *w, int x, int y, int) {
  if (!kiv_inside(w, x, y) || x < w->x0 + 2) return 0;
  kiv_text_state *s = state_of(w);
  int length = length_of(w);
  int first = s->first < length ? s->first : length;
  int b = x - w->x0 - 5;
  if (b < 1) b = 1;
  // After the characters from first that are narrower than the click, or at the end.
  s->cursor = run_end(w->text, first, length, b, false);
  if (!s->editing) {
    s->editing = 1;
    kiv_panel *panel = w->panel;
    for (int i = 0; i < panel->count; ++i) {
      kiv_widget *other = panel->widgets[i];
      if (other != w && other->kind == KIV_TEXT_INPUT && state_of(other)->editing) finish(other);
    }
  }
  kiv_redraw_widget(w);
  return 1;
}

// The input Tab goes to: the next one below, or to the right on the same row, else the
// topmost one (leftmost among equals).
kiv_widget *next_input(kiv_widget *w) {
  kiv_widget *next = nullptr, *topmost = nullptr;
  kiv_panel *panel = w->panel;
  auto before = [](const kiv_widget *a, const kiv_widget *b) {
    return a->y0 > b->y0 || (a->y0 == b->y0 && a->x0 < b->x0);
  };
  for (int i = 0; i < panel->count; ++i) {
    kiv_widget *other = panel->widgets[i];
    if (other == w || other->kind != KIV_TEXT_INPUT) continue;
    if (!topmost || before(other, topmost)) topmost = other;
    bool follows = other->y0 < w->y0 || (other->y0 == w->y0 && other->x0 >= w->x0);
    if (follows && (!next || before(other, next))) next = other;
  }
  return next ? next : topmost;
}

int text_key(kiv_widget *w, int key) {
  kiv_text_state *s = state_of(w);
  if (!s->editing) return 0;
  std::string text = w->text;
  if (s->cursor > static_cast<int>(text.size())) s->cursor = static_cast<int>(text.size());
  if (s->cursor < 0) s->cursor = 0;
  if (key >= 32 && key <= 126) {
    if (text.size() >= typing_limit) return 1;
    text.insert(static_cast<size_t>(s->cursor), 1, static_cast<char>(key));
    kiv_replace(&w->text, text.c_str());
    s->cursor++;
    keep_cursor_visible(w);
    kiv_redraw_widget(w);
  } else if (key == 8) {
    if (s->cursor > 0) {
      text.erase(static_cast<size_t>(s->cursor - 1), 1);
      kiv_replace(&w->text, text.c_str());
      s->cursor--;
      keep_cursor_visible(w);
      kiv_redraw_widget(w);
    }
  } else if (key == 10 || key == 13) {
    finish(w);
  } else if (key == 9) {
    int window = w->panel->win;
    finish(w);
    // The callback may have closed the panel: then nothing goes on editing in it.
    if (window < 0 || w->panel->win > 0) {
      if (kiv_widget *next = next_input(w)) {
        kiv_text_state *n = state_of(next);
        n->editing = 1;
        n->cursor = 0;
        kiv_redraw_widget(next);
      }
    }
  } else if (key == 1) {
    s->cursor = 0;
    keep_cursor_visible(w);
    kiv_redraw_widget(w);
  } else if (key == 11) {
    text.erase(static_cast<size_t>(s->cursor));
    kiv_replace(&w->text, text.c_str());
    kiv_redraw_widget(w);
  }
  return 1;
}

int text_special(kiv_widget *w, int key) {
  kiv_text_state *s = state_of(w);
  if (!s->editing) return 0;
  // A press of Shift, Control or Alt alone is no key for the text.
  if (key >= modifier_first && key <= modifier_last) return 0;
  int length = length_of(w);
  if (key == key_left && s->cursor > 0) s->cursor--;
  else if (key == key_right && s->cursor < length) s->cursor++;
  else return 1;
  keep_cursor_visible(w);
  kiv_redraw_widget(w);
  return 1;
}

void text_set_string(kiv_widget *w, const char *text) {
  kiv_replace(&w->text, text);
  kiv_text_state *s = state_of(w);
  s->first = 0;
  int length = length_of(w);
  if (s->cursor > length) s->cursor = length;
  kiv_redraw_widget(w);
}

void text_init(kiv_widget *w) {
  w->y1 = w->y0 + 26;
  w->state = kiv_new_state<kiv_text_state>();
  if (!w->text) w->text = kiv_strdup("");
  w->draw = text_draw;
  w->hover_fn = [](kiv_widget *, int, int) {};
  w->button_fn = text_button;
}

int text_editing(const kiv_widget *w) { return w->state && state_of(w)->editing; }

void text_stop_editing(kiv_widget *w) {
  if (w->state) state_of(w)->editing = 0;
}

}  // namespace

void kiv_text_stop_editing(kiv_widget *w) {
  if (w && w->kind == KIV_TEXT_INPUT) text_stop_editing(w);
}

const kiv_kind_ops kiv_text_input_ops = {"Text_input", 3, text_init, kiv_set_int_as_text,
                                         kiv_set_float_as_text, text_set_string, text_key,
                                         text_special, text_editing, text_stop_editing};
