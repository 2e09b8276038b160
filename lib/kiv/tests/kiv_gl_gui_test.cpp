// Bitmap text and pixel drawing read back from a real window.
#include "kiv.h"
#include "kiv_bdf_test_util.h"
#include "testkit_gui.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <vector>

namespace {

using testkit::grey;
using testkit::RGB;

class KivGl : public testkit::Gui {
 protected:
  // An empty panel whose frame the drawing does not reach.
  kiv_panel *canvas() {
    kiv_panel *p = panel("", 200, 100);
    EXPECT_TRUE(shown(p));
    return p;
  }
  // Draws on top of the panel's own drawing and reads the result back.
  testkit::Image draw_and_read(kiv_panel *p, const std::function<void()> &draw) {
    kiv_set_display_func(p, nullptr);
    glutSetWindow(p->win);
    kiv_draw(p);
    draw();
    glFinish();
    testkit::Image image;
    image.width = p->width;
    image.height = p->height;
    image.rgb.resize(3 * p->width * p->height);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, p->width, p->height, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
    return image;
  }
};

// Drawn glyphs are the source bitmaps, placed at the raster position less the origin, and
// each advances the next by its width in pixels.
TEST_F(KivGl, GlyphPixelsAreTheSourceBitmaps) {
  const struct {
    const kiv_font *font;
    const char *file;
    const char *text;
  } cases[] = {{&kiv_font_medium, "helvR10-ISO8859-1.pcf.gz", "Ag\xe9"},
               {&kiv_font_bold, "helvB10-ISO8859-1.pcf.gz", "Wj"},
               {&kiv_font_bold_oblique, "helvBO10-ISO8859-1.pcf.gz", "m\xc5"}};
  kiv_panel *p = canvas();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    auto source = kivtest::read_bdf(c.file);
    ASSERT_FALSE(source.empty());
    testkit::Image image = draw_and_read(p, [&] {
      kiv_grey(0);
      kiv_draw_string(c.font, 20, 40, c.text);
    });
    // Expected picture: background with each glyph's set bits black.
    std::vector<bool> ink(p->width * p->height, false);
    int pen = 20;
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(c.text); *s; ++s) {
      const kivtest::BdfGlyph &g = source.at(*s);
      for (int row = 0; row < g.height; ++row)
        for (int x = 0; x < g.width; ++x)
          if (g.rows[row][x]) ink[(40 + g.yoff + g.height - 1 - row) * p->width + pen + g.xoff + x] = true;
      pen += g.advance;
    }
    int wrong = 0;
    for (int y = 10; y < 80; ++y)
      for (int x = 10; x < 150; ++x)
        wrong += image.at(x, y) != (ink[y * p->width + x] ? grey(0) : grey(193));
    EXPECT_EQ(wrong, 0);
  }
}

// Codes without a glyph draw nothing and do not move the pen; the colour is the one
// current when the raster position was set.
TEST_F(KivGl, CodesWithoutGlyphsAndLatchedColour) {
  kiv_panel *p = canvas();
  testkit::Image plain = draw_and_read(p, [] {
    kiv_rgb(255, 0, 0);
    kiv_draw_string(&kiv_font_medium, 20, 40, "AB");
  });
  testkit::Image gaps = draw_and_read(p, [] {
    kiv_rgb(255, 0, 0);
    kiv_draw_string(&kiv_font_medium, 20, 40, "A\x80\x7f\t\x9f" "B");
  });
  testkit::Image latched = draw_and_read(p, [] {
    kiv_rgb(255, 0, 0);
    glRasterPos2f(20, 40);
    kiv_grey(0);
    kiv_draw_string3(&kiv_font_medium, 20, 40, 0, "AB");
  });
  EXPECT_GT(plain.count({255, 0, 0}, 0, 0, 199, 99), 20);
  EXPECT_EQ(plain.rgb, gaps.rgb);
  EXPECT_EQ(latched.count({255, 0, 0}, 0, 0, 199, 99), 0);
  EXPECT_EQ(latched.count(grey(0), 0, 0, 199, 99), plain.count({255, 0, 0}, 0, 0, 199, 99));
}

// The block lands with its lower left pixel at (x0, y0), its bytes unchanged by blending,
// alpha test or pixel transfer state left behind by other drawing.
TEST_F(KivGl, DrawPixelsIsExactWhateverTheState) {
  kiv_panel *p = canvas();
  std::vector<uint8_t> block(10 * 10 * 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      uint8_t *px = &block[4 * (y * 10 + x)];
      px[0] = 20 * x;
      px[1] = 20 * y;
      px[2] = 7;
      px[3] = 0;  // would vanish under blending or an alpha test
    }
  testkit::Image image = draw_and_read(p, [&] {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glPixelTransferf(GL_RED_SCALE, 0.5f);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(33, 17, 0);
    kiv_draw_pixels(10, 20, 19, 29, block.data());
  });
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(image.at(10 + x, 20 + y), (RGB{20 * x, 20 * y, 7})) << x << "," << y;
  EXPECT_EQ(image.at(9, 20), grey(193));
  EXPECT_EQ(image.at(20, 29), grey(193));
  EXPECT_EQ(image.at(10, 30), grey(193));
}

TEST_F(KivGl, WindowTableFollowsTheCurrentWindow) {
  kiv_panel *p = canvas();
  glutSetWindow(p->win);
  EXPECT_EQ(kiv_window_get_current(), p);
  EXPECT_EQ(kiv_window_get(p->win), p);
  int other = 0;
  kiv_window_set_current(&other);
  EXPECT_EQ(kiv_window_get(p->win), &other);
  kiv_window_set_current(p);
}

}  // namespace
