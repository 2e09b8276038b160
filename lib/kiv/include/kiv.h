// The panel toolkit: panels built from description texts, their widgets addressed by name,
// and the GL support every window of the programs shares (bitmap text, window table,
// pixel drawing, bell, window-manager closes).
#ifndef KIV_KIV_H
#define KIV_KIV_H

#include <cstddef>
#include <cstdint>
#include <string>

// ---- GL support ----

// One glyph in the layout glBitmap takes: rows bottom first, padded to whole bytes,
// most significant bit leftmost; the origin is the offset of the raster position from
// the bitmap's lower left corner.
struct kiv_glyph {
  int width;
  int height;
  float xorig;
  float yorig;
  float advance;
  const unsigned char *bitmap;
};

struct kiv_font {
  const char *name;                 // the X11 name of the source font
  int num_chars;                    // 224
  int first;                        // 32
  const kiv_glyph *const *glyphs;   // num_chars entries, null where a code has no glyph
};

extern const kiv_font kiv_font_medium;        // widget text
extern const kiv_font kiv_font_bold;          // Bold_label text
extern const kiv_font kiv_font_bold_oblique;  // Popup items

#define KIV_WINDOW_MAX 4096
// Window id -> the record (panel, curve window, image view...) that owns the window.
extern void *kiv_window_table[KIV_WINDOW_MAX];

void kiv_draw_string(const kiv_font *font, float x, float y, const char *text);
void kiv_draw_string3(const kiv_font *font, float x, float y, float z, const char *text);
int kiv_string_width(const kiv_font *font, const char *text);
void kiv_beep();
void kiv_window_set(int id, void *object);
void *kiv_window_get(int id);
void kiv_window_set_current(void *object);
void *kiv_window_get_current();
void kiv_draw_pixels(int x0, int y0, int x1, int y1, const uint8_t *rgba);
// glBitmap of a bitmap whose rows are padded to a multiple of `alignment` bytes, drawn with
// the other unpack settings neutral; the caller's unpack settings are kept.
void kiv_draw_bitmap(int width, int height, float xorig, float yorig, float xmove, float ymove,
                     const unsigned char *bitmap, int alignment);

// Starts the windowing toolkit once, with an argument vector of its own: the programs'
// command lines never reach it. Every window-creating module calls it first.
void kiv_glut_init();

// Registers fn as the window-manager close handler of the current window. A window closed
// by the window manager is never destroyed: with a handler, the handler runs (with the
// window current) and the program goes on. A window without one is hidden and the program
// goes on, unless no other window of the program is shown: then the program ends with
// status 0. Use this in place of glutWMCloseFunc, whose callback the toolkit also runs when
// it destroys its windows at exit.
void kiv_window_close_func(void (*fn)());

// ---- selection paste ----

void kiv_paste_init();
void kiv_paste(char *destination, size_t size);

// ---- panels and widgets ----

typedef int kiv_kind;
enum {
  KIV_BUTTON = 0,
  KIV_ARROW_UP = 1,
  KIV_ARROW_DOWN = 2,
  KIV_ARROW_LEFT = 3,
  KIV_ARROW_RIGHT = 4,
  KIV_LABEL = 5,
  KIV_SCROLLING_LIST = 6,
  KIV_CHECK_BOX = 7,
  KIV_RADIO_BUTTON = 8,
  KIV_TEXT_INPUT = 9,
  KIV_SLIDER_HORIZONTAL = 10,
  KIV_SLIDER_VERTICAL = 11,
  KIV_DOUBLE_ARROW_UP = 12,
  KIV_DOUBLE_ARROW_DOWN = 13,
  KIV_DOUBLE_ARROW_LEFT = 14,
  KIV_DOUBLE_ARROW_RIGHT = 15,
  KIV_BOLD_LABEL = 16,
  KIV_LOGO = 17,
  KIV_POPUP = 19,
  KIV_ERROR_ICON = 20,
  KIV_KIND_COUNT = 21
};

struct kiv_panel;
struct kiv_widget;

typedef void (*kiv_callback)(kiv_widget *widget, void *user_data);
typedef void (*kiv_panel_func)(kiv_panel *panel);
typedef int (*kiv_mouse_func)(int button, int state, int x, int y);
typedef int (*kiv_motion_func)(int x, int y);
typedef int (*kiv_key_func)(int key, int x, int y);
typedef void (*kiv_global_key_func)(int key, int x, int y);

struct kiv_widget {
  kiv_kind kind;
  char *name;         // null for an unnamed widget
  int value;
  char *text;
  float fvalue;
  int x0, y0, x1, y1; // window pixels from the lower left corner, bounds inclusive
  int hover;
  int pressed;
  int active;
  void *state;        // per-kind record, owned
  void *user_data;
  kiv_panel *panel;
  void (*draw)(kiv_widget *w);
  void (*hover_fn)(kiv_widget *w, int x, int y);
  int (*button_fn)(kiv_widget *w, int x, int y, int down);
  kiv_callback callback;
};

struct kiv_panel {
  kiv_widget **widgets;
  int count;
  int capacity;
  int win;            // negated while the panel is closed
  int width, height;
  int x, y;
  int inside;
  char *format;
  char *help;
  kiv_panel *help_panel;
  kiv_panel *dialog;
  int flag;
  int button_flag;
  int hidden;
  int moves;
  kiv_panel_func close_func;
  kiv_panel_func display_func;
  kiv_mouse_func mouse_func;
  kiv_motion_func motion_func;
  kiv_key_func keyboard_func;
  kiv_key_func special_func;
  char *name;
};

// Descriptions and drawing.
kiv_panel *kiv_create(const char *description, const char *name);
void kiv_parse_widget(kiv_panel *panel, kiv_kind kind, const char *line,
                      void (*init)(kiv_widget *w));
void kiv_add_widget(kiv_panel *panel, kiv_widget *widget);
void kiv_bad_widget(const char *line);
int kiv_kind_match(const char *line, const char *keyword);
void kiv_draw(kiv_panel *panel);
void kiv_draw_widgets(kiv_panel *panel);
void kiv_icon_decode(int width, int height, const uint8_t *indices, uint32_t *rgba);

// Access by name.
kiv_widget *kiv_find(kiv_panel *panel, const char *name);
float kiv_widget_get_float(kiv_widget *w);
int kiv_widget_get_int(kiv_widget *w);
char *kiv_widget_get_string(kiv_widget *w);
float kiv_get_float(kiv_panel *panel, const char *name);
int kiv_get_int(kiv_panel *panel, const char *name);
char *kiv_get_string(kiv_panel *panel, const char *name);
void kiv_get_item(kiv_panel *panel, const char *name, char *destination);
// The entry kiv_get_item copies, whole however long it is ("" for an absent widget).
std::string kiv_get_item_text(kiv_panel *panel, const char *name);
void kiv_select_item(kiv_panel *panel, const char *name, const char *text);
void kiv_widget_set_float(kiv_widget *w, float value);
void kiv_widget_set_int(kiv_widget *w, int value);
void kiv_widget_set_string(kiv_widget *w, const char *text);
void kiv_set_float(kiv_panel *panel, const char *name, float value);
void kiv_set_int(kiv_panel *panel, const char *name, int value);
void kiv_set_string(kiv_panel *panel, const char *name, const char *text);
// 1 while a Text_input widget is being edited (its text not yet entered).
int kiv_widget_editing(const kiv_widget *w);

// Callbacks and hooks.
void kiv_set_callback(kiv_panel *panel, const char *name, kiv_callback fn, void *user_data);
void kiv_set_close_func(kiv_panel *panel, kiv_panel_func fn);
void kiv_set_display_func(kiv_panel *panel, kiv_panel_func fn);
void kiv_set_mouse_func(kiv_panel *panel, kiv_mouse_func fn);
void kiv_set_motion_func(kiv_panel *panel, kiv_motion_func fn);
void kiv_set_keyboard_func(kiv_panel *panel, kiv_key_func fn);
void kiv_set_special_func(kiv_panel *panel, kiv_key_func fn);
void kiv_set_global_keyboard_func(kiv_global_key_func fn);

// Panel operations.
void kiv_set_format(kiv_panel *panel, const char *format);
void kiv_set_help(kiv_panel *panel, const char *text);
void kiv_flag_set(kiv_panel *panel);
void kiv_flag_clear(kiv_panel *panel);
void kiv_close(kiv_panel *panel);
void kiv_open(kiv_panel *panel);
void kiv_hide(kiv_panel *panel);
int kiv_is_active(kiv_panel *panel, const char *name);
void kiv_activate(kiv_panel *panel, const char *name);
void kiv_deactivate(kiv_panel *panel, const char *name);
void kiv_redraw_widget(kiv_widget *w);

// Events, modal panel and window positions.
void kiv_set_modal(kiv_panel *panel);
kiv_panel *kiv_get_modal();
int kiv_position_read(const char *name, int *x0, int *y0, int *x1, int *y1);
void kiv_position_write(const char *name, int x0, int y0, int x1, int y1);
// Position and size for a window that keeps its size in the position file: 1 with the
// stored values when the name has a line, else 0 with the defaults. A stored size that is
// not positive or larger than the screen gives the default size.
int kiv_position_window(const char *name, int default_width, int default_height, int *x,
                        int *y, int *width, int *height);
// Creates a top-level window of the program (the caller sets the display mode first) of
// width x height at screen position (x, y), the top-left corner as the windowing toolkit
// counts it. A window without a position (x or y negative) goes beside the windows the
// program has already made rather than over them (without a window manager it would cover
// the first one). Returns the window id.
int kiv_create_window(const char *title, int x, int y, int width, int height);
// Where a window of the program now is (after a move or a resize), so that windows made later
// keep off it; kiv_window_forget when it is destroyed.
void kiv_window_moved(int id, int x, int y, int width, int height);
void kiv_window_forget(int id);
// Hides and shows a window of the program. A hidden window gives its room to the windows made
// while it is hidden; shown again it comes back where it was, unless the program chose that
// place and a window made meanwhile now covers it: then it goes beside the others, where the
// screen has room.
void kiv_hide_window(int id);
void kiv_show_window(int id);
// The screen position a window of the program has, or will be shown at: 1 with it, 0 for a
// window the program does not know.
int kiv_window_place(int id, int *x, int *y);

void kiv_display_cb();
void kiv_reshape_cb(int width, int height);
void kiv_position_cb(int x, int y);
void kiv_mouse_cb(int button, int state, int x, int y);
void kiv_motion_cb(int x, int y);
void kiv_passive_cb(int x, int y);
void kiv_entry_cb(int state);
void kiv_visibility_cb(int state);
void kiv_keyboard_cb(unsigned char key, int x, int y);
void kiv_special_cb(int key, int x, int y);
void kiv_close_cb();

// Scrolling lists edited line by line (lines compared without their line break).
void kiv_list_append(kiv_panel *panel, const char *name, const char *line);
void kiv_list_insert(kiv_panel *panel, const char *name, const char *line);
void kiv_list_delete(kiv_panel *panel, const char *name, const char *word);
void kiv_list_replace(kiv_panel *panel, const char *name, const char *old,
                      const char *new_line);
void kiv_list_change(kiv_panel *panel, const char *name, const char *old,
                     const char *new_line);
int kiv_list_count(kiv_panel *panel, const char *name);

// 1 when the two rectangles (bounds inclusive) overlap in both axes.
int kiv_rect_overlap(int ax0, int ay0, int ax1, int ay1, int bx0, int by0, int bx1, int by1);

// Ends a Text_input's editing without its callback and without a redraw.
void kiv_text_stop_editing(kiv_widget *w);

// Help window: shows the panel's help for the widget (null: the first line).
void kiv_help(kiv_panel *panel, kiv_widget *widget);
void kiv_help_close_cb(kiv_widget *widget, void *user_data);
void kiv_help_search(kiv_widget *widget, void *user_data);

// The panel's message dialog, shared by its errors and warnings.
void kiv_error(kiv_panel *panel, const char *message);
void kiv_warning(kiv_panel *panel, const char *message);
void kiv_dialog_ok_cb(kiv_widget *widget, void *user_data);

// The modal file browser. The result callback is called once per request, on accept, with
// the chosen path (relative to the starting directory when it lies below it); the text
// stays valid until the next accept.
typedef void (*kiv_browser_func)(const char *path);
void kiv_browser(kiv_browser_func fn);
void kiv_browser_load(const char *path);
// The browser's sort order of names: strcmp of the two names, for qsort over const char *.
int kiv_browser_compare(const void *a, const void *b);
void kiv_browser_up_cb(kiv_widget *widget, void *user_data);
void kiv_browser_slash_cb(kiv_widget *widget, void *user_data);
void kiv_browser_original_cb(kiv_widget *widget, void *user_data);
void kiv_browser_file_cb(kiv_widget *widget, void *user_data);
void kiv_browser_directories_cb(kiv_widget *widget, void *user_data);
void kiv_browser_files_cb(kiv_widget *widget, void *user_data);
void kiv_browser_accept_cb(kiv_widget *widget, void *user_data);
void kiv_browser_cancel_cb(kiv_widget *widget, void *user_data);

#endif
