#include "brannow_glyphs.h"

#include <array>
#include <cstddef>
#include <vector>

namespace {

// The pictures as they look on screen, top row first; 'X' is a set pixel.
struct picture {
  int width, height, xorig, yorig;
  std::vector<const char *> rows;
};

// A four-pointed star: one-pixel arms, three pixels wide next to the centre.
const picture plus = {7, 7, 3, 3,
                      {"...X...",
                       "...X...",
                       "..XXX..",
                       "XXXXXXX",
                       "..XXX..",
                       "...X...",
                       "...X..."}};

// A circle nine pixels across with a plus through it.
const picture keyframe = {9, 9, 4, 4,
                          {"...XXX...",
                           ".XX.X.XX.",
                           ".X..X..X.",
                           "X...X...X",
                           "XXXXXXXXX",
                           "X...X...X",
                           ".X..X..X.",
                           ".XX.X.XX.",
                           "...XXX..."}};

const picture cross = {7, 7, 3, 3,
                       {"X.....X",
                        ".X...X.",
                        "..X.X..",
                        "...X...",
                        "..X.X..",
                        ".X...X.",
                        "X.....X"}};

// A rounded shackle over a body of four bars; it sits below and right of the point.
const picture lock = {11, 14, -5, 15,
                      {"...XXXXX...",
                       "..XX...XX..",
                       "..X.....X..",
                       "..X.....X..",
                       "..X.....X..",
                       "..X.....X..",
                       "..X.....X..",
                       "XXXXXXXXXXX",
                       "X.........X",
                       "XXXXXXXXXXX",
                       "X.........X",
                       "XXXXXXXXXXX",
                       "X.........X",
                       "XXXXXXXXXXX"}};

const picture diamond = {5, 5, 2, 2,
                         {"..X..",
                          ".XXX.",
                          "XXXXX",
                          ".XXX.",
                          "..X.."}};

// A ring-shaped bow on the left, the shaft to the right with the bit hanging below it.
const picture key_icon = {16, 8, -4, -4,
                          {".XXXX...........",
                           "X....X..........",
                           "X....X..........",
                           "X....XXXXXXXXXXX",
                           "X....XXXXXXXXXXX",
                           "X....X.....XX.XX",
                           "X....X.....XX.XX",
                           ".XXXX..........."}};

struct decoded {
  std::vector<uint8_t> bits;
  overlay_glyph glyph;
};

void decode(const picture &p, decoded *out) {
  const int stride = glyph_row_bytes(p.width);
  out->bits.assign(std::size_t(stride) * std::size_t(p.height), 0);
  for (int r = 0; r < p.height; r++) {
    // Bottom row first.
    const char *row = p.rows[std::size_t(p.height - 1 - r)];
    for (int x = 0; x < p.width; x++)
      if (row[x] == 'X') out->bits[std::size_t(r * stride + x / 8)] |= uint8_t(0x80 >> (x % 8));
  }
  out->glyph = {p.width, p.height, p.xorig, p.yorig, out->bits.data()};
}

const std::array<decoded, GLYPH_COUNT> &glyphs() {
  // Decoded in place: each glyph points into its own bits.
  static std::array<decoded, GLYPH_COUNT> table;
  static bool built = false;
  if (!built) {
    const picture *pictures[GLYPH_COUNT] = {&plus, &keyframe, &cross, &lock, &diamond, &key_icon};
    for (int i = 0; i < GLYPH_COUNT; i++) decode(*pictures[i], &table[std::size_t(i)]);
    built = true;
  }
  return table;
}

}  // namespace

int glyph_row_bytes(int width) { return (width + 15) / 16 * 2; }

const overlay_glyph &overlay_glyph_of(glyph_id id) {
  int i = id >= 0 && id < GLYPH_COUNT ? id : GLYPH_PLUS;
  return glyphs()[std::size_t(i)].glyph;
}

int glyph_pixel(const overlay_glyph &g, int x, int y) {
  if (x < 0 || y < 0 || x >= g.width || y >= g.height) return 0;
  return (g.bits[std::size_t(y * glyph_row_bytes(g.width) + x / 8)] >> (7 - x % 8)) & 1;
}
