// Shared between the toolkit's own files: the table of widget kinds, drawing helpers and
// the small records the panel code reads from the kinds.
#ifndef KIV_KIV_INTERNAL_H
#define KIV_KIV_INTERNAL_H

#include "kiv.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// What a widget kind brings. Each family of kinds defines its entries in a file of its
// own (kiv_button.cpp, kiv_label.cpp, kiv_list.cpp, kiv_choice.cpp, kiv_text.cpp); the
// panel code reaches them only through kiv_kind_ops_of().
struct kiv_kind_ops {
  const char *keyword;  // the description keyword
  int numbers;          // numbers after the label: 2 (x y), 3 (x y x2) or 4 (x y x2 y2)
  // Runs while the description line is read, with x0, y0 (and x1, y1 from x2, y2) set:
  // completes the rectangle, installs draw, hover_fn and button_fn, creates the state.
  void (*init)(kiv_widget *w);
  // Setters; a null entry ignores the setter.
  void (*set_int)(kiv_widget *w, int value);
  void (*set_float)(kiv_widget *w, float value);
  void (*set_string)(kiv_widget *w, const char *text);
  // Keys offered while the pointer is over the panel; 1 when the widget took the key.
  int (*key)(kiv_widget *w, int key);
  int (*special)(kiv_widget *w, int key);
  // Text editing: whether the widget is being edited, and ending it without a callback.
  int (*editing)(const kiv_widget *w);
  void (*stop_editing)(kiv_widget *w);
};

// The entry of a kind, or null for a code that names no kind.
const kiv_kind_ops *kiv_kind_ops_of(kiv_kind kind);
// Kinds in the order description lines are matched against their keywords.
extern const kiv_kind kiv_keyword_order[];
extern const int kiv_keyword_count;

// The kinds' entries, one per kind, defined in the family files.
extern const kiv_kind_ops kiv_button_ops, kiv_arrow_up_ops, kiv_arrow_down_ops,
    kiv_arrow_left_ops, kiv_arrow_right_ops, kiv_double_arrow_up_ops,
    kiv_double_arrow_down_ops, kiv_double_arrow_left_ops, kiv_double_arrow_right_ops,
    kiv_check_box_ops, kiv_label_ops, kiv_bold_label_ops, kiv_logo_ops, kiv_error_icon_ops,
    kiv_scrolling_list_ops, kiv_radio_button_ops, kiv_popup_ops, kiv_slider_horizontal_ops,
    kiv_slider_vertical_ops, kiv_text_input_ops;

// A zeroed per-kind state record (plain data, released with free); running out of memory
// ends the program as the toolkit's other allocations do.
template <typename T>
T *kiv_new_state() {
  T *state = static_cast<T *>(calloc(1, sizeof(T)));
  if (!state) {
    fprintf(stderr, "kiv ERROR: out of memory\n");
    exit(-1);
  }
  return state;
}

// The state record of a Text_input.
struct kiv_text_state {
  int editing;
  int cursor;
  int first;
};

// The state record of a Scrolling_list.
struct kiv_list_state {
  int lines;       // lines of the text
  int bar_needed;  // 1 when the lines do not fit and the scroll bar shows
  int first;       // first visible line
  int grab;        // while the thumb is dragged: pointer to the thumb's top edge
};

// A list's geometry, rows counted from the widget's y0.
struct kiv_list_geometry {
  int width, height;  // x1 - x0 and y1 - y0
  int visible;        // whole lines the text area shows
  int travel;         // rows the scroll bar's trough offers the thumb
  int thumb;          // thumb length
  int top, bottom;    // thumb's top and bottom rows at the current scroll position
};
kiv_list_geometry kiv_list_geometry_of(const kiv_widget *w);
// What a point of a list is over: 0 nothing, 1 down arrow, 2 thumb, 3 up arrow, 4 page
// forward, 5 page back, 6 text.
int kiv_list_region(const kiv_widget *w, int x, int y);
// The lines of a list's text (each ends at "\n" or at the end of the text), and line
// `index` of it (empty when there is no such line).
std::vector<std::string> kiv_list_lines(const kiv_widget *w);
std::string kiv_list_line(const kiv_widget *w, int index);

// The three rings of a Button by its look and its face up to the row face_top, or the flat
// outline of an inactive Button; Popups share it.
void kiv_button_frame(const kiv_widget *w, int face_top);

// The integer part of a value that drives pixel arithmetic; NaN and values far off any
// screen are pinned so that the conversion is always defined.
inline int kiv_trunc(double v) {
  if (!(v > -1e9)) return v != v ? 0 : -1000000000;
  return v < 1e9 ? static_cast<int>(v) : 1000000000;
}

// ---- drawing helpers (the current window's projection is one unit per pixel) ----

void kiv_grey(int level);
void kiv_rgb(int r, int g, int b);
// Fills the pixels x0..x1, y0..y1, bounds inclusive.
void kiv_fill(int x0, int y0, int x1, int y1);
// A one-pixel line strip through axis-aligned pixel positions, rasterised as OpenGL does a
// line strip through pixel centres: each segment covers its first pixel up to the one
// before its end, and the last point of the strip is not drawn.
void kiv_strip(const int *xy, int points);
// One unit per pixel over the window rectangle (x, y, width, height): projection, identity
// modelview, viewport and scissor.
void kiv_pixel_view(int x, int y, int width, int height);
// True when the widget's panel is open and reported visible: kinds draw only then.
bool kiv_drawable(const kiv_widget *w);
// Draws one widget at once into the current window and asks for a redisplay so that the
// result reaches the screen with the next buffer swap.
void kiv_draw_widget_now(kiv_widget *w);
// Hit test of a widget's rectangle.
bool kiv_inside(const kiv_widget *w, int x, int y);
// The look of clickable kinds: 0 normal, 1 lit, 2 sunken.
int kiv_look(const kiv_widget *w);

// An RGBA image decoded from a palette image (top row first) into rows bottom first.
struct kiv_image {
  int width = 0, height = 0;
  uint32_t *rgba = nullptr;  // width * height words, kept for the life of the program
};
void kiv_image_decode(kiv_image *image, int width, int height, const uint8_t *indices);
void kiv_image_draw(const kiv_image *image, int x0, int y0);

// What a window manager's frame adds around a window on each side; none without a manager.
struct kiv_frame {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Takes the toolkit's display connection under the window-manager close handling; called
// whenever a window is bound in the window table.
void kiv_wm_watch_current();
// Whether a window of the program (made by kiv_create_window) other than `id` is shown.
bool kiv_other_window_shown(int id);
// For the current window, once the window manager has shown it: from now on a place the
// program gives it is where the window itself goes, inside the manager's frame (as the
// toolkit reports places), not where the frame goes. Gives the frame the manager put around
// the window (none without a manager), and false when the display cannot tell.
bool kiv_wm_adopt(kiv_frame *frame);
// The frame around the current window, as kiv_wm_adopt gives it.
bool kiv_wm_frame(kiv_frame *frame);
// Moves the current window, shown and adopted, to (x, y) as the toolkit reports places, when a
// window manager framed it elsewhere, and returns once the manager has answered: true when the
// window is there.
bool kiv_wm_move_now(int x, int y);

// 1 once the selection paste has its display connection.
bool kiv_paste_ready();

// ---- text helpers ----

char *kiv_strdup(const char *text);
// Replaces *slot with a copy of text (null stays null).
void kiv_replace(char **slot, const char *text);
// The text of a float for labels and inputs: whole numbers as integers, others in the
// panel's format.
void kiv_number_text(const kiv_panel *panel, float value, char *out, size_t size);
// The int and float setters of the kinds that show numbers as text: the number's text
// through the kind's string setter.
void kiv_set_int_as_text(kiv_widget *w, int value);
void kiv_set_float_as_text(kiv_widget *w, float value);

// A text whose lines are broken, where they are wider than width pixels in the font, into
// lines that fit: at the last blank that fits (the blank dropped), a word wider than the
// width at a character. Continuation lines take the indentation of the line they come from
// when it leaves room. Lines that fit, empty ones and the line breaks stay as they are.
std::string kiv_wrap_text(const kiv_font *font, const std::string &text, int width);
// The pixels a Scrolling_list's lines have for their text: from where the text starts to
// the scroll bar's column.
int kiv_list_text_width(const kiv_widget *w);

// The widget whose right-button help a release at (x, y) asks for: the first named widget
// whose rectangle holds the point, or null.
kiv_widget *kiv_help_target(kiv_panel *panel, int x, int y);

// The file browser's pieces that need no window: the label of a directory path (a tail
// of at most 40 characters behind "..." when the path is long), the result path of a
// chosen name, and the sorted subdirectories and regular files of a directory (false
// when it cannot be opened).
std::string kiv_browser_label(const std::string &path);
std::string kiv_browser_result(const std::string &start, const std::string &current,
                               const std::string &name);
bool kiv_browser_read(const std::string &path, std::vector<std::string> *directories,
                      std::vector<std::string> *files);

// The program's keyboard hook run after any panel has handled a key, or null.
kiv_global_key_func kiv_global_keyboard_func();

// A window's place on the screen: its top-left corner as the windowing toolkit counts it
// (origin at the top left of the screen) and its size.
struct kiv_place {
  int x, y, width, height;
};
// Where a window of width x height without a stored position goes on a screen_width x
// screen_height screen where the places `taken` are the program's other windows: the first
// spot, top row first and then from the left, at the screen's corner or beside or below a
// taken place (a gap apart), that lies on the screen and overlaps no taken place; when the
// screen has no such spot, the one that overlaps them least. With a frame, the places are those
// of the windows inside their frames, and it is the frames that keep apart and on the screen.
kiv_place kiv_free_place(const std::vector<kiv_place> &taken, int screen_width, int screen_height, int width,
                         int height, const kiv_frame &frame = kiv_frame());

#endif
