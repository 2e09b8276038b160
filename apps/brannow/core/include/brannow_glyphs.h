// The small bitmaps the image window, the preview and the validity window draw at a raster
// position: the point marks, the padlock of a reference key, the key diamond and the key icon.
//
// Each is kept in the layout glBitmap takes: rows bottom first, 8 pixels a byte with the
// leftmost pixel in the high bit, each row padded to a multiple of 2 bytes (unpack alignment
// 2). The origin is the bitmap pixel that lands on the raster position (glBitmap's xorig and
// yorig); a negative origin puts the glyph right of or above the position.
#ifndef BRANNOW_GLYPHS_H
#define BRANNOW_GLYPHS_H

#include <cstdint>

struct overlay_glyph {
  int width, height;
  int xorig, yorig;
  const uint8_t *bits;  // height rows of glyph_row_bytes(width) bytes
};

enum glyph_id {
  GLYPH_PLUS,      // 7 x 7: a point valid here without a key
  GLYPH_KEYFRAME,  // 9 x 9 circled plus: a point with a key here
  GLYPH_CROSS,     // 7 x 7 diagonal cross: invalid here; points projected in 3D
  GLYPH_LOCK,      // 11 x 14 padlock: the current point's key is a reference key
  GLYPH_DIAMOND,   // 5 x 5: each key along a drawn path
  GLYPH_KEY_ICON,  // 16 x 8: keys in the validity window
  GLYPH_COUNT
};

const overlay_glyph &overlay_glyph_of(glyph_id id);

// Bytes of one bitmap row: whole bytes, rounded up to an even count.
int glyph_row_bytes(int width);
// 1 when pixel (x, y) of the glyph, counted from its lower left corner, is set; 0 outside.
int glyph_pixel(const overlay_glyph &glyph, int x, int y);

#endif
