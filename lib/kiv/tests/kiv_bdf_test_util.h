// The source bitmaps of the built-in fonts, read from Debian's xfonts-100dpi files through
// pcf2bdf, for comparison with the committed tables.
#ifndef KIV_TESTS_KIV_BDF_TEST_UTIL_H
#define KIV_TESTS_KIV_BDF_TEST_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kivtest {

struct BdfGlyph {
  int advance = 0;
  int width = 0, height = 0, xoff = 0, yoff = 0;
  std::vector<std::vector<bool>> rows;  // top row first, as the file has them
};

// Glyphs by code of a font file of /usr/share/fonts/X11/100dpi; empty when unreadable.
inline std::map<int, BdfGlyph> read_bdf(const std::string &file) {
  std::map<int, BdfGlyph> glyphs;
  std::string command = "pcf2bdf /usr/share/fonts/X11/100dpi/" + file;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return glyphs;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  if (pclose(pipe) != 0) return {};
  std::istringstream in(text);
  std::string line;
  BdfGlyph glyph;
  int code = -1;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "ENCODING") {
      words >> code;
    } else if (word == "DWIDTH") {
      words >> glyph.advance;
    } else if (word == "BBX") {
      words >> glyph.width >> glyph.height >> glyph.xoff >> glyph.yoff;
    } else if (word == "BITMAP") {
      glyph.rows.clear();
      while (std::getline(in, line) && line != "ENDCHAR") {
        std::vector<bool> row;
        for (int x = 0; x < glyph.width; ++x) {
          int nibble = std::stoi(line.substr(x / 4, 1), nullptr, 16);
          row.push_back((nibble >> (3 - x % 4)) & 1);
        }
        glyph.rows.push_back(row);
      }
      glyphs[code] = glyph;
      glyph = BdfGlyph();
    }
  }
  return glyphs;
}

}  // namespace kivtest

#endif
