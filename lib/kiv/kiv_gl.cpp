// GL support: bitmap text in the built-in fonts, the window table, pixel drawing, the bell.
#include "kiv.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstdio>

// Objects bound to toolkit windows, indexed by window id; only ids 1 to KIV_WINDOW_MAX - 1 are
// stored or read, so slot 0 stays empty.
void *kiv_window_table[KIV_WINDOW_MAX];

namespace {

const kiv_glyph *glyph_of(const kiv_font *font, unsigned char code) {
  // Index of a code in the font's glyph array: with first 32, the code of 'A' (65) gives 33; codes
  // below first or at num_chars and beyond give null, which both drawing and measuring skip.
  int index = code - font->first;
  if (index < 0 || index >= font->num_chars) return nullptr;
  return font->glyphs[index];
}

void draw_glyphs(const kiv_font *font, const char *text) {
  if (!text) return;
  // Read as unsigned so that codes above 127 index the font instead of going negative.
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; ++c) {
    const kiv_glyph *g = glyph_of(font, *c);
    if (!g) continue;
    // Glyph rows are tight byte rows.
    kiv_draw_bitmap(g->width, g->height, g->xorig, g->yorig, g->advance, 0, g->bitmap, 1);
  }
}

bool valid_id(int id) {
  if (id >= 1 && id < KIV_WINDOW_MAX) return true;
  // An id of 0, such as glutGetWindow gives when no window is current, also lands here and prints
  // the message.
  fprintf(stderr, "ERROR: glut window id to high, %d\n", id);
  return false;
}

}  // namespace

void kiv_draw_string(const kiv_font *font, float x, float y, const char *text) {
  glRasterPos2f(x, y);
  draw_glyphs(font, text);
}

void kiv_draw_string3(const kiv_font *font, float x, float y, float z, const char *text) {
  glRasterPos3f(x, y, z);
  draw_glyphs(font, text);
}

void kiv_draw_bitmap(int width, int height, float xorig, float yorig, float xmove, float ymove,
                     const unsigned char *bitmap, int alignment) {
  // The unpack settings are the caller's.
  GLint swap, lsb, row_length, skip_rows, skip_pixels, old_alignment;
  // The caller's unpack state is saved, set to tight unswapped rows for glBitmap, and restored
  // afterwards, so text drawing leaves pixel uploads elsewhere unchanged.
  glGetIntegerv(GL_UNPACK_SWAP_BYTES, &swap);
  glGetIntegerv(GL_UNPACK_LSB_FIRST, &lsb);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
  glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skip_rows);
  glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skip_pixels);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_alignment);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBitmap(width, height, xorig, yorig, xmove, ymove, bitmap);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, swap);
  glPixelStorei(GL_UNPACK_LSB_FIRST, lsb);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, old_alignment);
}

int kiv_string_width(const kiv_font *font, const char *text) {
  // Sums the same glyph advances that drawing moves the raster position by, skipping characters
  // the font lacks; null text measures 0.
  int width = 0;
  if (!text) return 0;
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; ++c)
    if (const kiv_glyph *g = glyph_of(font, *c)) width += static_cast<int>(g->advance);
  return width;
}

void kiv_beep() {
  // The terminal bell character, flushed so that it sounds at once instead of waiting in the
  // buffer.
  printf("\a");
  fflush(stdout);
}

void kiv_window_set(int id, void *object) {
  if (valid_id(id)) kiv_window_table[id] = object;
}

void *kiv_window_get(int id) { return valid_id(id) ? kiv_window_table[id] : nullptr; }

void kiv_window_set_current(void *object) {
  int id = glutGetWindow();
  kiv_window_set(id, object);
  // An id of 0 is refused by kiv_window_set with a message, and the window-manager hook runs only
  // for a real window.
  if (id > 0) kiv_wm_watch_current();
}

void *kiv_window_get_current() { return kiv_window_get(glutGetWindow()); }

void kiv_draw_pixels(int x0, int y0, int x1, int y1, const uint8_t *rgba) {
  // Every capability that could blend, test, fog, light, texture or dither the pixels is turned
  // off and pixel transfer is reset to an identity map, so the RGBA bytes reach the window as they
  // are.
  static const GLenum off[] = {GL_ALPHA_TEST, GL_BLEND,     GL_DEPTH_TEST,   GL_DITHER,
                               GL_FOG,        GL_LIGHTING,  GL_COLOR_LOGIC_OP, GL_STENCIL_TEST,
                               GL_TEXTURE_1D, GL_TEXTURE_2D};
  for (GLenum cap : off) glDisable(cap);
  glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
  glPixelTransferf(GL_RED_SCALE, 1);
  glPixelTransferf(GL_GREEN_SCALE, 1);
  glPixelTransferf(GL_BLUE_SCALE, 1);
  glPixelTransferf(GL_ALPHA_SCALE, 1);
  glPixelTransferf(GL_RED_BIAS, 0);
  glPixelTransferf(GL_GREEN_BIAS, 0);
  glPixelTransferf(GL_BLUE_BIAS, 0);
  glPixelTransferf(GL_ALPHA_BIAS, 0);
  glLoadIdentity();
  glRasterPos2i(x0, y0);
  // Bounds are inclusive: x0 10 and x1 87 draw 78 columns, so rgba must hold (x1 - x0 + 1) * (y1 -
  // y0 + 1) pixels, bottom row first.
  glDrawPixels(x1 - x0 + 1, y1 - y0 + 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void kiv_glut_init() {
  // glutInit runs only once, however many panels ask for it.
  static bool done = false;
  if (done) return;
  done = true;
  // The toolkit gets a command line of its own, so no program option is ever taken for a
  // toolkit option such as -display or -geometry.
  static char program[] = "kiv";
  static char *argv[] = {program, nullptr};
  int argc = 1;
  glutInit(&argc, argv);
}
