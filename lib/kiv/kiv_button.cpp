// The clickable kinds: push buttons, arrow and double-arrow buttons, check boxes.
#include "kiv.h"
#include "kiv_internal.h"

#include <GL/gl.h>

#include <cstring>
#include <vector>

namespace {

// Builds the icon images for the clickable kinds in code, as palette indices, and decodes each set
// once into kiv_image objects that every widget of its kind shares. Each kind's init sets the
// rectangle and installs the draw, hover and button handlers. Hover and press go through
// follow_pointer and press_release, which keep w->hover and w->pressed and ask for a redraw on
// each change. Draw then picks a NORMAL, LIT or PRESSED image or frame shade through kiv_look.
// Check boxes use their own press handler so the value flips before the callback runs. The
// kiv_kind_ops tables at the end register each kind by keyword.
enum { NORMAL, LIT, PRESSED, LOOKS };
enum direction { UP, DOWN, LEFT, RIGHT };

// ---- icon images (palette indices, top row first) ----

// A raised square: dark outer edge, light bevel top and left, dark bevel bottom and right
// (the other way round when pressed), grey face.
std::vector<uint8_t> raised(int width, int height, int look) {
  std::vector<uint8_t> image(static_cast<size_t>(width) * height);
  const int light[2] = {6, 5}, dark[2] = {3, 2};
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      // ring is a pixel's distance from the nearest edge: 0 is the outline, 1 and 2 are the bevel
      // rings, and 3 and up is the face. With width 20, at r = 1, c = 1 ring is 1 and the top-left
      // test holds, so the pixel gets index 6, or 3 when pressed.
      int ring = std::min(std::min(r, c), std::min(height - 1 - r, width - 1 - c));
      uint8_t index;
      if (ring == 0) {
        // The outline's bottom row and right column take index 1 and its top and left take 2,
        // whatever the look.
        index = (r == height - 1 || c == width - 1) ? 1 : 2;
      } else if (ring <= 2) {
        bool top_left = (r == ring && c < width - 1 - ring) || (c == ring && r < height - 1 - ring);
        if (look == PRESSED) top_left = !top_left;
        index = top_left ? light[ring - 1] : dark[ring - 1];
      } else {
        // LIT and PRESSED share face index 5; only NORMAL uses 4.
        index = look == NORMAL ? 4 : 5;
      }
      image[static_cast<size_t>(r) * width + c] = index;
    }
  }
  return image;
}

// Stepped triangles of grey 76 pointing one way, one after the other along that way.
void arrows(std::vector<uint8_t> &image, int width, int height, direction d, int count) {
  static const int widths[9] = {2, 2, 4, 4, 6, 6, 8, 8, 10};
  bool vertical = d == UP || d == DOWN;
  int along = vertical ? height : width, across = vertical ? width : height;
  // Each triangle takes 9 rows along the pointing axis and the set is centred. A single arrow in
  // 20 pixels starts at (20 - 9) / 2 = 5; a double arrow in 24 starts at (24 - 18) / 2 = 3.
  int start = (along - 9 * count) / 2;
  for (int t = 0; t < count; ++t) {
    for (int i = 0; i < 9; ++i) {
      int a = start + 9 * t + i;
      // Mirroring for DOWN and RIGHT moves the narrow rows to the far end, so the tip leads in
      // every direction.
      if (d == DOWN || d == RIGHT) a = along - 1 - a;
      // Each row is centred across: the widest row, 10 pixels in a 20-pixel image, starts at
      // column 5.
      int from = (across - widths[i]) / 2;
      for (int b = from; b < from + widths[i]; ++b) {
        int r = vertical ? a : b, c = vertical ? b : a;
        image[static_cast<size_t>(r) * width + c] = 2;
      }
    }
  }
}

// A red tick with a black shadow across the face of a 16 x 16 box.
void tick(std::vector<uint8_t> &image) {
  static const int stroke[][2] = {{7, 4}, {8, 5}, {9, 6}, {10, 7}, {9, 8},
                                  {8, 9}, {7, 10}, {6, 11}, {5, 12}};
  // Pass 0 draws the stroke shifted one row and one column in index 0 as the shadow; pass 1 draws
  // it in place in index 8 on top.
  for (int pass = 0; pass < 2; ++pass) {
    int shift = pass == 0 ? 1 : 0;
    for (const auto &p : stroke) {
      for (int thick = 0; thick < 2; ++thick) {
        int r = p[0] + thick + shift, c = p[1] + shift;
        // Rows and columns 3 to 12 are the face of a 16 x 16 raised box, so the clip keeps the
        // tick off the bevel.
        if (r >= 3 && r <= 12 && c >= 3 && c <= 12) image[r * 16 + c] = pass == 0 ? 0 : 8;
      }
    }
  }
}

struct icon_set {
  kiv_image look[LOOKS];
};

// Decoded on the first init of a widget of the kind, shared by all widgets of the kind.
const icon_set &arrow_icons(kiv_kind kind) {
  // made is set before decoding and never cleared, so each kind's images are built once per
  // process.
  static icon_set sets[KIV_KIND_COUNT];
  static bool made[KIV_KIND_COUNT];
  if (!made[kind]) {
    made[kind] = true;
    bool twice = kind >= KIV_DOUBLE_ARROW_UP;
    // The cast relies on both arrow kind groups being ordered up, down, left, right, the same
    // order as the direction enum.
    direction d = static_cast<direction>(twice ? kind - KIV_DOUBLE_ARROW_UP : kind - KIV_ARROW_UP);
    int width = 20, height = 20;
    // Two triangles need 18 rows, so double arrows grow to 24 along the axis they point.
    if (twice && (d == UP || d == DOWN)) height = 24;
    if (twice && (d == LEFT || d == RIGHT)) width = 24;
    for (int look = 0; look < LOOKS; ++look) {
      std::vector<uint8_t> image = raised(width, height, look);
      arrows(image, width, height, d, twice ? 2 : 1);
      kiv_image_decode(&sets[kind].look[look], width, height, image.data());
    }
  }
  return sets[kind];
}

const icon_set &check_icons(int on) {
  static icon_set sets[2];
  static bool made = false;
  if (!made) {
    made = true;
    for (int state = 0; state < 2; ++state) {
      for (int look = 0; look < LOOKS; ++look) {
        std::vector<uint8_t> image = raised(16, 16, look);
        if (state) tick(image);
        kiv_image_decode(&sets[state].look[look], 16, 16, image.data());
      }
    }
  }
  // Any nonzero value picks the ticked set.
  return sets[on ? 1 : 0];
}

// ---- the press-and-release rule of buttons and arrows ----

void follow_pointer(kiv_widget *w, int x, int y) {
  int inside = kiv_inside(w, x, y);
  // Redraws only when the pointer crosses the edge, not on every motion.
  if (inside == w->hover) return;
  w->hover = inside;
  kiv_redraw_widget(w);
}

int press_release(kiv_widget *w, int x, int y, int down) {
  bool inside = kiv_inside(w, x, y);
  // A press arms the widget only if it starts inside. A release anywhere disarms it, but the
  // callback runs only when the release is inside, and it runs while pressed is still 1.
  if (down && inside && !w->pressed) {
    w->pressed = 1;
    kiv_redraw_widget(w);
  } else if (!down && w->pressed) {
    if (inside && w->callback) w->callback(w, w->user_data);
    w->pressed = 0;
    kiv_redraw_widget(w);
  }
  // Returns whether the point is inside, whatever the event did.
  return inside;
}

// ---- Button ----

void button_draw(kiv_widget *w) {
  if (!kiv_drawable(w)) return;
  kiv_button_frame(w, w->y1 - 3);
  // The label is black when active and grey 64 when not.
  kiv_grey(w->active ? 0 : 64);
  kiv_draw_string(&kiv_font_medium, w->x0 + 13, w->y0 + 8, w->text);
}

void button_init(kiv_widget *w) {
  // Height is fixed at 26 rows; x1 is left as it was.
  w->y1 = w->y0 + 25;
  w->draw = button_draw;
  w->hover_fn = follow_pointer;
  w->button_fn = press_release;
}

void set_label(kiv_widget *w, const char *text) {
  kiv_replace(&w->text, text);
  kiv_redraw_widget(w);
}

// ---- arrows ----

void arrow_draw(kiv_widget *w) {
  if (!kiv_drawable(w)) return;
  kiv_image_draw(&arrow_icons(w->kind).look[kiv_look(w)], w->x0, w->y0);
}

void arrow_init(kiv_widget *w) {
  const kiv_image &image = arrow_icons(w->kind).look[NORMAL];
  // Edges are inclusive, so a 20-pixel icon gives x1 = x0 + 19.
  w->x1 = w->x0 + image.width - 1;
  w->y1 = w->y0 + image.height - 1;
  w->draw = arrow_draw;
  w->hover_fn = follow_pointer;
  w->button_fn = press_release;
}

// ---- Check_box ----

void check_draw(kiv_widget *w) {
  if (!kiv_drawable(w)) return;
  kiv_image_draw(&check_icons(w->value).look[kiv_look(w)], w->x0, w->y0);
  kiv_grey(w->active ? 0 : 150);
  kiv_draw_string(&kiv_font_medium, w->x0 + 20, w->y0 + 2, w->text);
}

// Same arming rule as press_release, but events that change nothing return before the redraw.
int check_button(kiv_widget *w, int x, int y, int down) {
  bool inside = kiv_inside(w, x, y);
  if (down && inside && !w->pressed) {
    w->pressed = 1;
  } else if (!down && w->pressed) {
    w->pressed = 0;
    if (inside) {
      // The state flips first, so the callback reads the new one.
      w->value = w->value ? 0 : 1;
      if (w->callback) w->callback(w, w->user_data);
    }
  } else {
    return inside;
  }
  kiv_redraw_widget(w);
  return inside;
}

void check_set_int(kiv_widget *w, int value) {
  // Setting the current value again requests no redraw.
  if (value == w->value) return;
  w->value = value;
  kiv_redraw_widget(w);
}

void check_init(kiv_widget *w) {
  // Builds both icon sets at init, before the first draw.
  check_icons(0);
  // The rectangle covers only the 16 x 16 box; the label drawn at x0 + 20 lies outside it.
  w->x1 = w->x0 + 15;
  w->y1 = w->y0 + 15;
  w->draw = check_draw;
  w->hover_fn = follow_pointer;
  w->button_fn = check_button;
}

}  // namespace

void kiv_button_frame(const kiv_widget *w, int face_top) {
  int x0 = w->x0, y0 = w->y0, x1 = w->x1, y1 = w->y1;
  if (w->active) {
    // Rows are the six bevel strips and then the face; columns are the looks. Ring 0 is grey 76
    // when normal or lit and 37 when pressed.
    static const int grey[7][3] = {{76, 76, 37},   {37, 37, 225}, {225, 225, 76}, {76, 76, 225},
                                   {204, 225, 153}, {115, 115, 0}, {153, 204, 204}};
    int look = kiv_look(w);
    // Each strip is three points forming an L. Even rows run up the left side and along y1; odd
    // rows run along y0 and up the right side. Each pair sits one pixel further in.
    const int rings[6][6] = {
        {x0, y0, x0, y1, x1 + 1, y1},
        {x0 + 1, y0, x1, y0, x1, y1},
        {x0 + 1, y0 + 1, x0 + 1, y1 - 1, x1, y1 - 1},
        {x0 + 2, y0 + 1, x1 - 1, y0 + 1, x1 - 1, y1 - 1},
        {x0 + 2, y0 + 2, x0 + 2, y1 - 2, x1 - 1, y1 - 2},
        {x0 + 3, y0 + 2, x1 - 2, y0 + 2, x1 - 2, y1 - 2},
    };
    for (int i = 0; i < 6; ++i) {
      kiv_grey(grey[i][look]);
      kiv_strip(rings[i], 3);
    }
    kiv_grey(grey[6][look]);
    // The face starts three pixels in and stops at face_top, so callers choose how close to y1 it
    // reaches.
    kiv_fill(x0 + 3, y0 + 3, x1 - 3, face_top);
  } else {
    // Inactive widgets get a flat black one-pixel outline with a grey 189 face and no bevel.
    kiv_grey(0);
    kiv_fill(x0, y0, x1, y0);
    kiv_fill(x0, y1, x1, y1);
    kiv_fill(x0, y0, x0, y1);
    kiv_fill(x1, y0, x1, y1);
    kiv_grey(189);
    kiv_fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1);
  }
}

// Button fills only the string setter slot, with set_label.
const kiv_kind_ops kiv_button_ops = {"Button", 3, button_init, nullptr, nullptr, set_label,
                                     nullptr, nullptr, nullptr, nullptr};
// Check_box takes an int value through check_set_int and a label through set_label.
const kiv_kind_ops kiv_check_box_ops = {"Check_box", 2, check_init, check_set_int, nullptr,
                                        set_label, nullptr, nullptr, nullptr, nullptr};

// All eight arrow kinds share arrow_init, which reads direction and single or double from w->kind.
#define KIV_ARROW(ops, keyword) \
  const kiv_kind_ops ops = {keyword, 2, arrow_init, nullptr, nullptr, nullptr, \
                            nullptr, nullptr, nullptr, nullptr}
KIV_ARROW(kiv_arrow_up_ops, "Arrow_up");
KIV_ARROW(kiv_arrow_down_ops, "Arrow_down");
KIV_ARROW(kiv_arrow_left_ops, "Arrow_left");
KIV_ARROW(kiv_arrow_right_ops, "Arrow_right");
KIV_ARROW(kiv_double_arrow_up_ops, "Double_arrow_up");
KIV_ARROW(kiv_double_arrow_down_ops, "Double_arrow_down");
KIV_ARROW(kiv_double_arrow_left_ops, "Double_arrow_left");
KIV_ARROW(kiv_double_arrow_right_ops, "Double_arrow_right");
#undef KIV_ARROW
