/*
 * Checks the built-in font tables against glyphs that kivtest::read_bdf reads from the source font
 * files, then checks string widths built from glyph advances and the window table's range checks.
 * The window table test puts back every slot it fills, so the table is empty again when it ends.
 */
#include "kiv.h"
#include "kiv_bdf_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Pairs a built-in table with the source font file it must match and the font name it must carry.
struct FontCase {
  const kiv_font *font;
  const char *file;
  const char *name;
};

const FontCase fonts[] = {
    {&kiv_font_medium, "helvR10-ISO8859-1.pcf.gz",
     "-adobe-helvetica-medium-r-normal--14-100-100-100-p-76-iso8859-1"},
    {&kiv_font_bold, "helvB10-ISO8859-1.pcf.gz",
     "-adobe-helvetica-bold-r-normal--14-100-100-100-p-82-iso8859-1"},
    {&kiv_font_bold_oblique, "helvBO10-ISO8859-1.pcf.gz",
     "-adobe-helvetica-bold-o-normal--14-100-100-100-p-82-iso8859-1"},
};

// Every glyph of the committed tables against the source font: metrics, presence, and each
// bitmap bit (table rows bottom first, source rows top first, padding bits clear).
TEST(KivFont, TablesMatchTheSourceFonts) {
  for (const FontCase &c : fonts) {
    SCOPED_TRACE(c.file);
    std::map<int, kivtest::BdfGlyph> source = kivtest::read_bdf(c.file);
    ASSERT_EQ(source.size(), 192u) << "pcf2bdf and xfonts-100dpi are needed";
    EXPECT_STREQ(c.font->name, c.name);
    ASSERT_EQ(c.font->num_chars, 224);
    ASSERT_EQ(c.font->first, 32);
    for (int code = 32; code < 256; ++code) {
      SCOPED_TRACE(code);
      const kiv_glyph *g = c.font->glyphs[code - 32];
      auto it = source.find(code);
      ASSERT_EQ(g != nullptr, it != source.end());
      // Codes 127 through 159 have no glyph; every other code from 32 to 255 has one.
      EXPECT_EQ(g == nullptr, code >= 127 && code <= 159);
      if (!g) continue;
      const kivtest::BdfGlyph &s = it->second;
      EXPECT_EQ(g->width, s.width);
      EXPECT_EQ(g->height, s.height);
      // The table stores the origin as the BDF offset with its sign flipped.
      EXPECT_EQ(g->xorig, -s.xoff);
      EXPECT_EQ(g->yorig, -s.yoff);
      EXPECT_EQ(g->advance, s.advance);
      // Each row is padded to whole bytes: a glyph 9 pixels wide takes 2 bytes, and its 7 padding
      // bits must be clear.
      int stride = (g->width + 7) / 8;
      for (int row = 0; row < g->height; ++row) {
        for (int x = 0; x < stride * 8; ++x) {
          // Column x lives in byte x/8, with the most significant bit first.
          bool bit = (g->bitmap[row * stride + x / 8] >> (7 - x % 8)) & 1;
          // Table row 0 is the bottom row, so it is compared with source row height-1.
          bool want = x < s.width && s.rows[s.height - 1 - row][x];
          ASSERT_EQ(bit, want) << "row " << row << " column " << x;
        }
      }
    }
  }
}

// Widget geometry is built on these advances.
TEST(KivFont, TellingAdvances) {
  const struct {
    const char *text;
    int medium, bold, bold_oblique;
  } cases[] = {{" ", 4, 4, 4}, {"0", 8, 8, 8}, {"7", 8, 8, 8}, {"A", 9, 10, 9}, {"m", 11, 12, 12}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kiv_string_width(&kiv_font_medium, c.text), c.medium);
    EXPECT_EQ(kiv_string_width(&kiv_font_bold, c.text), c.bold);
    EXPECT_EQ(kiv_string_width(&kiv_font_bold_oblique, c.text), c.bold_oblique);
  }
}

TEST(KivFont, StringWidthTakesBytesAsUnsignedCodes) {
  int latin = static_cast<int>(kiv_font_medium.glyphs[200 - 32]->advance);
  EXPECT_GT(latin, 0);
  EXPECT_EQ(kiv_string_width(&kiv_font_medium, ""), 0);
  EXPECT_EQ(kiv_string_width(&kiv_font_medium, nullptr), 0);
  // 0xC8 must count as code 200 and add that glyph's advance; 9 is the advance of "A".
  EXPECT_EQ(kiv_string_width(&kiv_font_medium, "A\xc8"), 9 + latin);
  EXPECT_EQ(kiv_string_width(&kiv_font_medium, "A\tA"), 18);
  // Tab and the codes 127 through 159 have no glyph and add nothing, so only the two A's count:
  // 9+9=18.
  EXPECT_EQ(kiv_string_width(&kiv_font_medium, "A\x7f\x80\x9f" "A"), 18);
}

TEST(KivWindowTable, OutOfRangeIdsAreReportedAndChangeNothing) {
  int object = 0;
  // Each of these ids is rejected, and both the set and the get print the error, so it appears
  // twice.
  for (int id : {0, 4096, -3}) {
    testing::internal::CaptureStderr();
    kiv_window_set(id, &object);
    EXPECT_EQ(kiv_window_get(id), nullptr);
    std::string expected = "ERROR: glut window id to high, " + std::to_string(id) + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected + expected);
  }
  // The rejected sets left every slot empty.
  for (void *slot : kiv_window_table) EXPECT_EQ(slot, nullptr);

  testing::internal::CaptureStderr();
  // 1 and 4095 are accepted ids and print nothing.
  EXPECT_EQ(kiv_window_get(4095), nullptr);
  kiv_window_set(4095, &object);
  kiv_window_set(1, &object);
  EXPECT_EQ(kiv_window_get(4095), &object);
  EXPECT_EQ(kiv_window_get(1), &object);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Puts the slots back to empty so that later tests find the table as it was.
  kiv_window_set(4095, nullptr);
  kiv_window_set(1, nullptr);
}

}  // namespace
