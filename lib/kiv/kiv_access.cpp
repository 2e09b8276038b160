// Widgets by name: lookup, typed getters and setters dispatched by kind, callbacks and
// hooks, and the panel operations (format, help text, open, close, hide, activation).
#include "kiv.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

kiv_global_key_func global_key = nullptr;
// The panel whose close is running its inputs' callbacks: a callback that closes it again
// finds the close under way.
kiv_panel *closing = nullptr;

// strtol reads the leading decimal number and stops at the first other character, so "12abc" gives
// 12 and "" or "abc" gives 0; a value beyond int is clamped, so "3000000000" gives INT_MAX.
int text_int(const char *text) {
  if (!text) return 0;
  errno = 0;
  long v = strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Kinds whose value is their text, read as a number by the getters.
bool is_label_like(kiv_kind kind) {
  return kind == KIV_LABEL || kind == KIV_BOLD_LABEL || kind == KIV_TEXT_INPUT;
}

// Kinds whose value is an index or state held in value rather than in text.
bool is_choice(kiv_kind kind) {
  return kind == KIV_SCROLLING_LIST || kind == KIV_CHECK_BOX || kind == KIV_RADIO_BUTTON ||
         kind == KIV_POPUP;
}

bool is_slider(kiv_kind kind) {
  return kind == KIV_SLIDER_HORIZONTAL || kind == KIV_SLIDER_VERTICAL;
}

// The separator of a widget's entries, or 0 for kinds without entries.
char entry_separator(kiv_kind kind) {
  if (kind == KIV_SCROLLING_LIST) return '\n';
  if (kind == KIV_RADIO_BUTTON || kind == KIV_POPUP) return '|';
  return 0;
}

// Entry `index` of text: where it starts and its length; false when there is none.
bool entry_span(const char *text, char separator, int index, const char **start, size_t *length) {
  if (!text || index < 0) return false;
  const char *at = text;
  for (int i = 0; i < index; ++i) {
    at = strchr(at, separator);
    if (!at) return false;
    ++at;
  }
  // With separator '\0', strchr finds the terminator, so index 0 spans the whole text; item_span
  // relies on this for kinds without entries.
  const char *end = strchr(at, separator);
  *start = at;
  *length = end ? static_cast<size_t>(end - at) : strlen(at);
  return true;
}

// The entry that kiv_get_item takes: for lists the selected line (the first without a
// selection), for radio buttons and popups the chosen item, for other kinds the whole text.
bool item_span(kiv_widget *w, const char **start, size_t *length) {
  if (!w || !w->text) return false;
  char separator = entry_separator(w->kind);
  if (!separator) return entry_span(w->text, '\0', 0, start, length);
  int index = w->value;
  if (w->kind == KIV_SCROLLING_LIST && index < 0) index = 0;
  return entry_span(w->text, separator, index, start, length);
}

// Closes or hides an open panel. Editing ends and the panel is marked closed before any
// input's callback runs, so a callback may close, hide or reopen the panel itself.
void shut(kiv_panel *panel, bool close) {
  // The editing widgets are only collected here, and their callbacks run at the end, once the
  // panel is already hidden and marked closed.
  std::vector<kiv_widget *> ended;
  for (int i = 0; i < panel->count; ++i) {
    kiv_widget *w = panel->widgets[i];
    if (!kiv_widget_editing(w)) continue;
    kiv_kind_ops_of(w->kind)->stop_editing(w);
    ended.push_back(w);
  }
  kiv_hide_window(panel->win);
  if (kiv_get_modal() == panel) kiv_set_modal(nullptr);
  // A negative win is how kiv_close, kiv_hide, kiv_open and kiv_redraw_widget tell a closed panel;
  // kiv_open negates it back to the same id.
  panel->win = -panel->win;
  // Only a real close resets moves; a hidden panel keeps its count.
  if (close) panel->moves = 0;
  // The outer value is saved and restored, so a callback that closes a second panel does not lose
  // track of the first.
  kiv_panel *outer = closing;
  closing = panel;
  for (kiv_widget *w : ended)
    if (w->callback) w->callback(w, w->user_data);
  closing = outer;
}

}  // namespace

// The first widget with the name wins; a null panel or name, or a miss, is reported on stderr and
// gives null, which every getter and setter below turns into a no-op or a zero.
kiv_widget *kiv_find(kiv_panel *panel, const char *name) {
  if (panel && name) {
    for (int i = 0; i < panel->count; ++i) {
      kiv_widget *w = panel->widgets[i];
      if (w->name && strcmp(w->name, name) == 0) return w;
    }
  }
  fprintf(stderr, "kiv ERROR: cannot find widget named '%s'\n", name ? name : "(null)");
  return nullptr;
}

float kiv_widget_get_float(kiv_widget *w) {
  if (!w) return 0;
  // atof gives 0 for text that does not start with a number.
  if (is_label_like(w->kind)) return w->text ? static_cast<float>(atof(w->text)) : 0.0f;
  if (is_choice(w->kind)) return static_cast<float>(w->value);
  if (is_slider(w->kind)) return w->fvalue;
  return 0;
}

int kiv_widget_get_int(kiv_widget *w) {
  if (!w) return 0;
  if (is_label_like(w->kind)) return text_int(w->text);
  if (is_choice(w->kind)) return w->value;
  if (is_slider(w->kind)) {
    // floor rounds toward minus infinity, so -2.5 gives -3 and 2.9 gives 2; values beyond int are
    // clamped.
    double v = floor(static_cast<double>(w->fvalue));
    if (!(v >= INT_MIN)) return INT_MIN;  // also NaN
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
  }
  return 0;
}

char *kiv_widget_get_string(kiv_widget *w) { return w ? w->text : nullptr; }

float kiv_get_float(kiv_panel *panel, const char *name) {
  return kiv_widget_get_float(kiv_find(panel, name));
}

int kiv_get_int(kiv_panel *panel, const char *name) {
  return kiv_widget_get_int(kiv_find(panel, name));
}

char *kiv_get_string(kiv_panel *panel, const char *name) {
  return kiv_widget_get_string(kiv_find(panel, name));
}

// destination must hold at least 511 bytes: an entry is cut to 510 characters plus the terminator,
// and a missing widget or entry leaves it empty.
void kiv_get_item(kiv_panel *panel, const char *name, char *destination) {
  destination[0] = '\0';
  const char *start;
  size_t n;
  if (!item_span(kiv_find(panel, name), &start, &n)) return;
  if (n > 510) n = 510;
  memcpy(destination, start, n);
  destination[n] = '\0';
}

std::string kiv_get_item_text(kiv_panel *panel, const char *name) {
  const char *start;
  size_t n;
  return item_span(kiv_find(panel, name), &start, &n) ? std::string(start, n) : std::string();
}

void kiv_select_item(kiv_panel *panel, const char *name, const char *text) {
  kiv_widget *w = kiv_find(panel, name);
  if (!w || !text) return;
  char separator = entry_separator(w->kind);
  if (!separator) return;
  // Entries are compared whole, however long.
  const size_t length = strlen(text);
  const char *start;
  size_t n;
  for (int i = 0; entry_span(w->text, separator, i, &start, &n); ++i) {
    // Comparing lengths first keeps "ab" from matching the entry "abc"; when no entry matches, the
    // selection is left as it was.
    if (n == length && memcmp(start, text, n) == 0) {
      kiv_widget_set_int(w, i);
      return;
    }
  }
}

void kiv_widget_set_float(kiv_widget *w, float value) {
  // The kind's operations table decides what a set means; a kind without the operation ignores the
  // call.
  const kiv_kind_ops *ops = w ? kiv_kind_ops_of(w->kind) : nullptr;
  if (ops && ops->set_float) ops->set_float(w, value);
}

void kiv_widget_set_int(kiv_widget *w, int value) {
  const kiv_kind_ops *ops = w ? kiv_kind_ops_of(w->kind) : nullptr;
  if (ops && ops->set_int) ops->set_int(w, value);
}

void kiv_widget_set_string(kiv_widget *w, const char *text) {
  const kiv_kind_ops *ops = w ? kiv_kind_ops_of(w->kind) : nullptr;
  // A null text is set as the empty string, so the kind operations never see null.
  if (ops && ops->set_string) ops->set_string(w, text ? text : "");
}

void kiv_set_float(kiv_panel *panel, const char *name, float value) {
  kiv_widget_set_float(kiv_find(panel, name), value);
}

void kiv_set_int(kiv_panel *panel, const char *name, int value) {
  kiv_widget_set_int(kiv_find(panel, name), value);
}

void kiv_set_string(kiv_panel *panel, const char *name, const char *text) {
  kiv_widget_set_string(kiv_find(panel, name), text);
}

// Both the function and its user_data are replaced together; a name that is not found leaves every
// widget unchanged.
void kiv_set_callback(kiv_panel *panel, const char *name, kiv_callback fn, void *user_data) {
  kiv_widget *w = kiv_find(panel, name);
  if (!w) return;
  w->callback = fn;
  w->user_data = user_data;
}

void kiv_set_close_func(kiv_panel *panel, kiv_panel_func fn) { panel->close_func = fn; }
void kiv_set_display_func(kiv_panel *panel, kiv_panel_func fn) { panel->display_func = fn; }
void kiv_set_mouse_func(kiv_panel *panel, kiv_mouse_func fn) { panel->mouse_func = fn; }
void kiv_set_motion_func(kiv_panel *panel, kiv_motion_func fn) { panel->motion_func = fn; }
void kiv_set_keyboard_func(kiv_panel *panel, kiv_key_func fn) { panel->keyboard_func = fn; }
void kiv_set_special_func(kiv_panel *panel, kiv_key_func fn) { panel->special_func = fn; }
void kiv_set_global_keyboard_func(kiv_global_key_func fn) { global_key = fn; }
kiv_global_key_func kiv_global_keyboard_func() { return global_key; }

void kiv_set_format(kiv_panel *panel, const char *format) { kiv_replace(&panel->format, format); }
void kiv_set_help(kiv_panel *panel, const char *text) { kiv_replace(&panel->help, text); }
void kiv_flag_set(kiv_panel *panel) { panel->flag = 1; }
void kiv_flag_clear(kiv_panel *panel) { panel->flag = 0; }

void kiv_close(kiv_panel *panel) {
  if (panel->win < 0) {
    // A callback run by this panel's own close may close it again; only other repeated closes are
    // reported.
    if (panel != closing)
      fprintf(stderr, "ERROR: trying to close window that is already closed!\n");
    return;
  }
  shut(panel, true);
}

void kiv_hide(kiv_panel *panel) {
  if (panel->win > 0) shut(panel, false);
}

void kiv_open(kiv_panel *panel) {
  if (panel->win < 0) {
    panel->win = -panel->win;
    kiv_show_window(panel->win);
    // Shown again where it was, brought onto the screen it opens on.
    if (panel->x != -1) kiv_window_place(panel->win, &panel->x, &panel->y);
  }
  // Reached for an open panel as well, so kiv_open also raises a panel that is already shown.
  glutSetWindow(panel->win);
  glutPopWindow();
}

int kiv_is_active(kiv_panel *panel, const char *name) {
  kiv_widget *w = kiv_find(panel, name);
  return w ? w->active : 0;
}

static void set_active(kiv_panel *panel, const char *name, int active) {
  kiv_widget *w = kiv_find(panel, name);
  // No redraw is posted when the state does not change.
  if (!w || w->active == active) return;
  w->active = active;
  kiv_redraw_widget(w);
}

void kiv_activate(kiv_panel *panel, const char *name) { set_active(panel, name, 1); }
void kiv_deactivate(kiv_panel *panel, const char *name) { set_active(panel, name, 0); }

void kiv_redraw_widget(kiv_widget *w) {
  // A closed panel (negative win) or one without a window gets no redraw.
  if (!w || !w->panel || w->panel->win <= 0) return;
  glutSetWindow(w->panel->win);
  glutPostRedisplay();
}
