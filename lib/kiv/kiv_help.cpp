// The help window and the message dialog of a panel: toolkit panels of their own, made on
// first use, one of each per owning panel, and reused afterwards.
#include "kiv.h"
#include "kiv_internal.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Widget lines follow one another directly, since kiv_create reports every line it cannot
// read, an empty one too; the help text keeps its empty lines, which the help window shows.
const char help_description[] =
    "500 400\n"
    "Label;;Help;6;380\n"
    "Scrolling_list;help_list;Test;4;37;496;376\n"
    "Button;search;Search;6;6;72\n"
    "Text_input;string;;76;5;200\n"
    "Button;close;Close;420;6;494\n"
    "Help\n"
    "\n"
    "Help displays the help file for this interface.\n"
    "\n\n\n"
    "Close\n"
    "\n"
    "Closes the help box.  If it is opened again later, it reappears in\n"
    "\n"
    "the same place.\n"
    "\n\n\n"
    "Search\n"
    "\n"
    "If there is an word or phrase to search for, the next instance of\n"
    "\n"
    "it in the file is found, and the window is scrolled to there.\n"
    "\n\n\n"
    "string\n"
    "\n"
    "This is the string to search for.  Type in anything, hit search, and\n"
    "\n"
    "if it is in the file, it will be displayed.\n"
    "\n";

const char dialog_description[] =
    "390 537 890 587\n"
    "Error_icon;;;12;10\n"
    "Bold_label;Error;Error:;46;16\n"
    "Button;Ok;Ok;438;12;485\n"
    "Label;Error message;Error message;112;16";

int advance(const kiv_font *font, char c) {
  const char one[2] = {c, '\0'};
  return kiv_string_width(font, one);
}

// One line of kiv_wrap_text, appended to out.
void wrap_line(const kiv_font *font, const std::string &line, int width, std::string *out) {
  std::string indent = line.substr(0, std::min(line.find_first_not_of(' '), line.size()));
  if (2 * kiv_string_width(font, indent.c_str()) > width) indent.clear();
  std::string rest = line;
  while (kiv_string_width(font, rest.c_str()) > width) {
    const size_t lead = rest.find_first_not_of(' ');
    if (lead == std::string::npos) {
      rest.clear();  // only blanks, and too many of them
      break;
    }
    size_t fit = 0;
    for (int w = 0; fit < rest.size() && (w += advance(font, rest[fit])) <= width;) ++fit;
    size_t cut = rest.rfind(' ', fit), skip = 1;
    if (cut == std::string::npos || cut <= lead) {
      cut = std::max(fit, lead + 1);  // a word wider than the line: broken where it fills it
      skip = 0;
    }
    size_t end = rest.find_last_not_of(' ', cut - 1);
    *out += rest.substr(0, end == std::string::npos ? 0 : end + 1) + "\n";
    size_t next = rest.find_first_not_of(' ', cut + skip);
    if (next == std::string::npos) {
      rest.clear();
      break;
    }
    rest = indent + rest.substr(next);
  }
  *out += rest;
}

// The dialog's message, as many lines as it takes to stay left of the Ok button, centred on
// the one line a short message takes; when the dialog's height holds fewer, the last line
// shown ends in "...". The label keeps the whole message as its text.
void dialog_message_draw(kiv_widget *w) {
  if (!kiv_drawable(w) || !w->text || !w->text[0]) return;
  const kiv_font *font = &kiv_font_medium;
  int right = w->panel->width - 6;
  for (int i = 0; i < w->panel->count; ++i)
    if (w->panel->widgets[i]->kind == KIV_BUTTON) right = std::min(right, w->panel->widgets[i]->x0 - 6);
  const int left = w->x0 + 2, room = right - left;
  std::vector<std::string> lines;
  std::istringstream text(kiv_wrap_text(font, w->text, room));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // Lines 14 pixels apart; a line's glyphs reach 3 below its baseline and 11 above it.
  constexpr int spacing = 14, below = 3, above = 11, frame = 3;
  const int most = std::max(1, (w->panel->height - 2 * frame) / spacing);
  if (static_cast<int>(lines.size()) > most) {
    lines.resize(most);
    std::string &last = lines.back();
    while (!last.empty() && kiv_string_width(font, (last + "...").c_str()) > room) last.pop_back();
    last += "...";
  }
  const int n = static_cast<int>(lines.size());
  // Centred on where a one-line label's baseline lies.
  int top = w->y0 + 2 + (spacing * (n - 1)) / 2;
  top = std::min(top, w->panel->height - 1 - frame - above);
  top = std::max(top, frame + below + spacing * (n - 1));
  kiv_grey(0);
  for (int i = 0; i < n; ++i) kiv_draw_string(font, left, top - spacing * i, lines[i].c_str());
}

void show_dialog(kiv_panel *panel, const char *name, const char *title, const char *message) {
  if (!panel->dialog) {
    panel->dialog = kiv_create(dialog_description, name);
    kiv_set_callback(panel->dialog, "Ok", kiv_dialog_ok_cb, nullptr);
    if (kiv_widget *label = kiv_find(panel->dialog, "Error message")) label->draw = dialog_message_draw;
  } else if (panel->dialog->win < 0) {
    kiv_open(panel->dialog);
  }
  kiv_set_string(panel->dialog, "Error", title);
  kiv_set_string(panel->dialog, "Error message", message);
}

}  // namespace

std::string kiv_wrap_text(const kiv_font *font, const std::string &text, int width) {
  std::string out;
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    wrap_line(font, text.substr(start, end == std::string::npos ? std::string::npos : end - start), width, &out);
    if (end == std::string::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

void kiv_help(kiv_panel *panel, kiv_widget *widget) {
  const char *key = nullptr;
  if (widget) key = widget->kind == KIV_BUTTON || widget->kind == KIV_CHECK_BOX ? widget->text
                                                                              : widget->name;
  if (!panel->help) return;
  if (!panel->help_panel) {
    panel->help_panel = kiv_create(help_description, "KIV help");
    kiv_set_callback(panel->help_panel, "close", kiv_help_close_cb, nullptr);
    kiv_set_callback(panel->help_panel, "search", kiv_help_search, nullptr);
    kiv_set_callback(panel->help_panel, "string", kiv_help_search, nullptr);
    // Lines wider than the list are broken to fit it: the window cuts text off at the
    // scroll bar. Keys and searches then see the broken lines.
    if (kiv_widget *list = kiv_find(panel->help_panel, "help_list"))
      kiv_widget_set_string(list, kiv_wrap_text(&kiv_font_medium, panel->help, kiv_list_text_width(list)).c_str());
  } else if (panel->help_panel->win < 0) {
    kiv_open(panel->help_panel);
  }
  kiv_widget *list = kiv_find(panel->help_panel, "help_list");
  if (!list) return;
  std::vector<std::string> lines = kiv_list_lines(list);
  auto equal = std::find(lines.begin(), lines.end(), key ? key : "");
  kiv_widget_set_int(list, key && equal != lines.end() ? static_cast<int>(equal - lines.begin()) : 0);
}

void kiv_help_close_cb(kiv_widget *widget, void *) { kiv_close(widget->panel); }

void kiv_help_search(kiv_widget *widget, void *) {
  kiv_panel *help = widget->panel;
  const char *text = kiv_get_string(help, "string");
  kiv_widget *list = kiv_find(help, "help_list");
  if (!text || !text[0] || !list) return;
  std::vector<std::string> lines = kiv_list_lines(list);
  int n = static_cast<int>(lines.size()), found = -1;
  for (int i = list->value + 1; i < n && found < 0; ++i)
    if (lines[i].find(text) != std::string::npos) found = i;
  // Wraps to the first occurrence, which may be the selected line itself.
  for (int i = 0; i < n && found < 0; ++i)
    if (lines[i].find(text) != std::string::npos) found = i;
  if (found >= 0) kiv_widget_set_int(list, found);
}

void kiv_error(kiv_panel *panel, const char *message) {
  show_dialog(panel, "KIV error", "Error:", message);
}

void kiv_warning(kiv_panel *panel, const char *message) {
  show_dialog(panel, "KIV warning", "Warning:", message);
}

void kiv_dialog_ok_cb(kiv_widget *widget, void *) { kiv_close(widget->panel); }
