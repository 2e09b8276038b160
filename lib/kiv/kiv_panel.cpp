// Panels built from description texts: parsing, the panel window, the frame, icon decoding.
#include "kiv.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A leading decimal integer after blanks and tabs; what follows it is ignored. Values far
// beyond any screen are pinned, so that the kinds' rectangle arithmetic stays in range.
int leading_int(const char *s) {
  // Values outside the limit include strtol's own overflow result, so "99999999999" reads as
  // 16777216; a field with no leading digits, such as an empty one, reads as 0.
  constexpr long limit = 1L << 24;
  while (*s == ' ' || *s == '\t') ++s;
  long v = strtol(s, nullptr, 10);
  if (v > limit) return limit;
  if (v < -limit) return -limit;
  return static_cast<int>(v);
}

// Up to four blank-separated integers of the geometry line; the count read.
int geometry_numbers(const std::string &line, int numbers[4]) {
  // Unlike leading_int, a value that does not fit in int ends the reading here rather than being
  // pinned.
  const char *s = line.c_str();
  int n = 0;
  while (n < 4) {
    while (*s == ' ' || *s == '\t') ++s;
    char *end;
    errno = 0;
    long v = strtol(s, &end, 10);
    // Reading stops at the first token that is not an integer, so "300 200 title" yields n = 2 and
    // leaves numbers[2] and numbers[3] unset.
    if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX) break;
    numbers[n++] = static_cast<int>(v);
    s = end;
  }
  return n;
}

// Splits the description copy into its lines; a final line break leaves one empty line.
std::vector<std::string> split_lines(const char *text) {
  std::vector<std::string> lines;
  const char *start = text;
  // The terminating '\0' also ends a line, so a text with no break at all still yields exactly one
  // line.
  for (const char *c = text;; ++c) {
    if (*c == '\n' || *c == '\0') {
      lines.emplace_back(start, c);
      if (*c == '\0') break;
      start = c + 1;
    }
  }
  return lines;
}

[[noreturn]] void refuse(const char *message, const char *description) {
  // The message is used as the format, with the description as its only %s argument; exit(-1) ends
  // the process with status 255.
  fprintf(stderr, message, description);
  exit(-1);
}

// GLUT binds these callbacks to the current window, so this runs only after the panel's window has
// been made current.
void register_callbacks() {
  glutDisplayFunc(kiv_display_cb);
  glutKeyboardFunc(kiv_keyboard_cb);
  glutMouseFunc(kiv_mouse_cb);
  glutMotionFunc(kiv_motion_cb);
  glutPassiveMotionFunc(kiv_passive_cb);
  glutEntryFunc(kiv_entry_cb);
  glutVisibilityFunc(kiv_visibility_cb);
  glutReshapeFunc(kiv_reshape_cb);
  // Pure moves reach the toolkit's position callback only; both go the same road.
  glutPositionFunc(kiv_position_cb);
  kiv_window_close_func(kiv_close_cb);
}

}  // namespace

void kiv_bad_widget(const char *line) { fprintf(stderr, "ERROR: unrecognized widget %s\n", line); }

int kiv_kind_match(const char *line, const char *keyword) {
  // A keyword matches only as a whole word: "Scrolling_list;a;..." and "Scrolling_list" match, but
  // "Scrolling_lists;a" does not.
  size_t n = strlen(keyword);
  if (strncmp(line, keyword, n) != 0) return 0;
  char next = line[n];
  return next == '\0' || next == ' ' || next == ';';
}

void kiv_add_widget(kiv_panel *panel, kiv_widget *widget) {
  if (panel->count == panel->capacity) {
    // Capacity grows 0, 10, 20, 40 and so on; on failure the old array is left as it was, but the
    // process exits.
    int capacity = panel->capacity ? panel->capacity * 2 : 10;
    void *grown = realloc(panel->widgets, sizeof(kiv_widget *) * capacity);
    if (!grown) {
      fprintf(stderr, "kiv ERROR: out of memory\n");
      exit(-1);
    }
    panel->widgets = static_cast<kiv_widget **>(grown);
    panel->capacity = capacity;
  }
  panel->widgets[panel->count++] = widget;
}

void kiv_parse_widget(kiv_panel *panel, kiv_kind kind, const char *line,
                      void (*init)(kiv_widget *w)) {
  const kiv_kind_ops *ops = kiv_kind_ops_of(kind);
  int numbers = ops ? ops->numbers : 2;
  // Field k starts after the k-th ';'.
  std::vector<const char *> field;
  for (const char *c = line; *c; ++c)
    if (*c == ';') field.push_back(c + 1);
  // Field 0 is the name, field 1 the text, then the numbers; a scrolling list with four numbers
  // needs at least six ';', as in "Scrolling_list;n;t;0;0;200;100". Extra fields are ignored.
  if (static_cast<int>(field.size()) < 2 + numbers) {
    kiv_bad_widget(line);
    return;
  }
  auto text_of = [&](int k) {
    // Field k runs up to the ';' that opens field k + 1, or to the end of the line for the last
    // field.
    const char *end = k + 1 < static_cast<int>(field.size()) ? field[k + 1] - 1
                                                            : line + strlen(line);
    return std::string(field[k], end);
  };
  kiv_widget *w = static_cast<kiv_widget *>(calloc(1, sizeof(kiv_widget)));
  if (!w) {
    fprintf(stderr, "kiv ERROR: out of memory\n");
    exit(-1);
  }
  w->kind = kind;
  w->panel = panel;
  std::string name = text_of(0);
  // An empty name leaves w->name null, as calloc zeroed it.
  if (!name.empty()) w->name = kiv_strdup(name.c_str());
  w->text = kiv_strdup(text_of(1).c_str());
  w->x0 = leading_int(field[2]);
  w->y0 = leading_int(field[3]);
  // A kind with only two numbers gets an empty rectangle at its point.
  w->x1 = numbers >= 3 ? leading_int(field[4]) : w->x0;
  w->y1 = numbers >= 4 ? leading_int(field[5]) : w->y0;
  if (init) init(w);
  // These are set after init, so any value an init gives them is overwritten.
  w->hover = 0;
  w->pressed = 0;
  w->active = 1;
  kiv_add_widget(panel, w);
}

kiv_panel *kiv_create(const char *description, const char *name) {
  if (!description) return nullptr;
  std::string copy = description;
  if (!kiv_paste_ready()) kiv_paste_init();
  kiv_glut_init();

  kiv_panel *panel = static_cast<kiv_panel *>(calloc(1, sizeof(kiv_panel)));
  if (!panel) {
    fprintf(stderr, "kiv ERROR: out of memory\n");
    exit(-1);
  }
  panel->name = kiv_strdup(name ? name : "");
  if (copy.find('\n') == std::string::npos)
    refuse("ERROR: no \\n in description, desc = %s\n", description);

  std::vector<std::string> lines = split_lines(copy.c_str());
  int g[4];
  int n = geometry_numbers(lines[0], g);
  int width, height, px = -1, py = -1;
  bool stored = false;
  // Four numbers are the corners with y counted from the screen's bottom: "100 200 399 499" gives
  // a 300 by 300 window at x 100 and y = screen height - 499.
  if (n == 4) {
    width = g[2] - g[0] + 1;
    height = g[3] - g[1] + 1;
    px = g[0];
    py = glutGet(GLUT_SCREEN_HEIGHT) - g[3];
  } else if (n >= 2) {
    width = g[0];
    height = g[1];
    int x1, y1;
    // With two numbers only the size is given; the place comes from the position file under the
    // panel's name, or is left to kiv_create_window as -1, -1.
    stored = kiv_position_read(panel->name, &px, &py, &x1, &y1) == 1;
    if (!stored) px = py = -1;
  } else {
    width = height = 0;
  }
  if (width < 1 || height < 1)
    refuse("ERROR: no window size in description, desc = %s\n", description);

  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
  // Without a stored position the panel goes beside the program's other windows.
  panel->win = kiv_create_window("Kiv", px, py, width, height);
  glutPostRedisplay();
  glClearColor(193 / 255.0f, 193 / 255.0f, 193 / 255.0f, 193 / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  panel->width = width;
  panel->height = height;
  panel->y = glutGet(GLUT_WINDOW_Y);
  // -1 marks the panel as not yet drawn, so kiv_draw's first call records the window's place
  // without writing it back to the position file.
  panel->x = -1;
  panel->format = kiv_strdup("%f");
  glutPostRedisplay();
  kiv_window_set_current(panel);
  register_callbacks();

  if (n == 2 && !stored)
    kiv_position_write(panel->name, panel->x, panel->y, width - 2, panel->y + height - 1);

  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    if (line[0] == '#') continue;
    if (line == "Help") {
      size_t start = 0;
      // Each earlier line adds its length plus its line break. With "300 200\nHelp\nText", start
      // is 8, and adding 4 for "Help" and 1 for its break leaves "Text" as the help.
      for (size_t k = 0; k < i; ++k) start += lines[k].size() + 1;
      panel->help = kiv_strdup(copy.c_str() + start + line.size() + (i + 1 < lines.size()));
      break;
    }
    bool known = false;
    // The first kind in kiv_keyword_order whose keyword matches takes the line; later kinds are
    // not tried.
    for (int k = 0; k < kiv_keyword_count && !known; ++k) {
      const kiv_kind_ops *ops = kiv_kind_ops_of(kiv_keyword_order[k]);
      if (ops && kiv_kind_match(line.c_str(), ops->keyword)) {
        kiv_parse_widget(panel, kiv_keyword_order[k], line.c_str(), ops->init);
        known = true;
      }
    }
    if (!known) kiv_bad_widget(line.c_str());
  }

  // glutPostRedisplay applies to the current window, so the panel's window is selected again
  // first.
  glutSetWindow(panel->win);
  glutPostRedisplay();
  return panel;
}

void kiv_draw_widgets(kiv_panel *panel) {
  if (panel->win <= 0) return;
  // An open popup's list lies over the widgets around it, so it is drawn after all of them.
  auto open_popup = [](const kiv_widget *w) { return w->kind == KIV_POPUP && w->pressed; };
  // Pass 0 draws every widget except open popups; pass 1 draws only the open popups, so each
  // widget is drawn exactly once.
  for (int last = 0; last < 2; ++last) {
    for (int i = 0; i < panel->count; ++i) {
      kiv_widget *w = panel->widgets[i];
      if (w->draw && open_popup(w) == (last == 1)) w->draw(w);
    }
  }
  glFlush();
}

void kiv_draw(kiv_panel *panel) {
  if (panel->win < 0 || panel->hidden) return;
  int w = panel->width, h = panel->height;
  glutSetWindow(panel->win);
  glFlush();
  kiv_pixel_view(0, 0, w, h);
  glEnable(GL_SCISSOR_TEST);

  int x = glutGet(GLUT_WINDOW_X), y = glutGet(GLUT_WINDOW_Y);
  // Every change of place counts in panel->moves, including the first draw's, but only later
  // changes are saved.
  if (x != panel->x || y != panel->y) {
    // The first draw finds where the window went; a later change is a move of the user's.
    const bool moved = panel->x != -1;
    panel->x = x;
    panel->y = y;
    kiv_window_moved(panel->win, x, y, w, h);
    if (moved) kiv_position_write(panel->name, x, y, x + w - 1, y + h - 1);
    panel->moves++;
  }

  glClearColor(193 / 255.0f, 193 / 255.0f, 193 / 255.0f, 193 / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  // Each strip holds three x,y points that kiv_strip joins, one corner-shaped line at inset 0, 1
  // or 2 from the window's edge.
  const struct {
    int grey;
    int xy[6];
  } frame[] = {
      {236, {0, 0, 0, h - 1, w - 1, h - 1}},  {236, {1, 1, 1, h - 2, w - 2, h - 2}},
      {145, {2, 2, 2, h - 3, w - 3, h - 3}},  {96, {1, 0, w - 1, 0, w - 1, h - 2}},
      {145, {2, 1, w - 2, 1, w - 2, h - 3}},  {236, {3, 2, w - 3, 2, w - 3, h - 4}},
  };
  for (const auto &strip : frame) {
    kiv_grey(strip.grey);
    kiv_strip(strip.xy, 3);
  }
  kiv_draw_widgets(panel);
}

void kiv_icon_decode(int width, int height, const uint8_t *indices, uint32_t *rgba) {
  static const uint8_t palette[13][3] = {
      {0, 0, 0},       {47, 47, 47},    {76, 76, 76},    {115, 115, 115}, {153, 153, 153},
      {204, 204, 204}, {225, 225, 225}, {193, 193, 193}, {255, 0, 0},     {0, 0, 255},
      {64, 64, 255},   {80, 80, 255},   {0, 0, 221}};
  for (int row = 0; row < height; ++row) {
    const uint8_t *in = indices + static_cast<size_t>(row) * width;
    // Rows are flipped: input row 0 lands in the last output row.
    uint32_t *out = rgba + static_cast<size_t>(height - 1 - row) * width;
    for (int col = 0; col < width; ++col) {
      // An index above 12 has no palette entry and leaves that output pixel as it was.
      if (in[col] > 12) continue;
      // The bytes are written in memory order, so the layout in memory is the same on any host
      // byte order; the fourth byte is always 0.
      uint8_t *bytes = reinterpret_cast<uint8_t *>(out + col);
      bytes[0] = palette[in[col]][0];
      bytes[1] = palette[in[col]][1];
      bytes[2] = palette[in[col]][2];
      bytes[3] = 0;
    }
  }
}
