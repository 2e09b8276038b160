// Drawing into an image view, read back with glReadPixels: rasters at several zooms and
// offsets, channels, lookup tables, blending, the background grid and its strips.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "view2.h"
#include "view2_gui.h"

namespace {

using kivtest::grey;
using kivtest::RGB;

struct RasterFree {
  void operator()(RAS_raster *r) const { RAS_free(r); }
};
using Raster = std::unique_ptr<RAS_raster, RasterFree>;

// Red is the column and green the row from the window's corner, plus 1; blue 200.
Raster ramp(int x0, int y0, int x1, int y1) {
  Raster r(RAS_create(x0, y0, x1, y1, 3, 0));
  for (int y = 0; y < r->height; y++)
    for (int x = 0; x < r->width; x++) {
      size_t i = size_t(y) * r->width + x;
      r->plane8[0][i] = uint8_t(x + 1);
      r->plane8[1][i] = uint8_t(y + 1);
      r->plane8[2][i] = 200;
    }
  return r;
}

const RGB background = grey(160), major = {50, 50, 160}, middle = {100, 100, 130},
          other = {120, 120, 140};
const int kMarker = 7;

class View2Draw : public view2test::ViewGui {};

TEST_F(View2Draw, RastersLandWhereTheMappingPutsThem) {
  struct Case {
    float zoom, vscale;
    int ox, oy;
  };
  const Case cases[] = {{1, 1, 0, 0},    {2, 1, -5, 0},  {2, 1, 3, 4},     {0.5f, 1, 0, 0},
                        {0.5f, 1, -9, 6}, {1, 0.5f, 0, 0}, {4, 0.5f, -7, -3}, {0.25f, 1, 2, 1}};
  Raster r = ramp(0, 0, 39, 29);
  VIEW2 *v = view(60, 40);
  ASSERT_TRUE(shown(v));
  for (const Case &c : cases) {
    SCOPED_TRACE("zoom " + std::to_string(c.zoom) + " vscale " + std::to_string(c.vscale) +
                 " offset " + std::to_string(c.ox) + "," + std::to_string(c.oy));
    v->zoom = c.zoom;
    v->vscale = c.vscale;
    view2_set_offset(v, c.ox, c.oy);
    clear(v, kMarker);
    view2_draw_raster(v, r.get());
    kivtest::Image img = read(v);
    double vz = double(c.zoom) * c.vscale;
    int bad = 0;
    for (int y = 0; y < img.height; y++)
      for (int x = 0; x < img.width; x++) {
        bool inside = x >= std::ceil(c.zoom * 0 + c.ox) && x <= std::floor(c.zoom * 39 + c.ox) &&
                      y >= std::ceil(vz * 0 + c.oy) && y <= std::floor(vz * 29 + c.oy);
        RGB want = grey(kMarker);
        if (inside) {
          int rx = int(std::floor((x - c.ox) / double(c.zoom)));
          int ry = int(std::floor((y - c.oy) / vz));
          want = {rx + 1, ry + 1, 200};
        }
        if (img.at(x, y) != want && bad++ < 5)
          ADD_FAILURE() << "window pixel " << x << "," << y << " is " << img.at(x, y)
                        << ", want " << want;
      }
    EXPECT_EQ(bad, 0);
  }
}

TEST_F(View2Draw, ZoomTwoHalfPixelAtTheLeftEdge) {
  Raster r = ramp(0, 0, 9, 9);
  VIEW2 *v = view(40, 40);
  ASSERT_TRUE(shown(v));
  v->zoom = 2;
  view2_set_offset(v, -5, 0);
  clear(v, kMarker);
  view2_draw_raster(v, r.get());
  kivtest::Image img = read(v);
  EXPECT_EQ(img.at(0, 0).r, 3);  // raster column 2, one window column
  EXPECT_EQ(img.at(1, 0).r, 4);
  EXPECT_EQ(img.at(2, 0).r, 4);
  EXPECT_EQ(img.at(13, 0).r, 10);  // the last raster column, one window column
  EXPECT_EQ(img.at(14, 0), grey(kMarker));
  EXPECT_EQ(img.at(0, 18).g, 10);
  EXPECT_EQ(img.at(0, 19), grey(kMarker));
}

TEST_F(View2Draw, RegionClipsToTheRasterAndRemembersItsWholeWindow) {
  Raster r = ramp(10, 20, 29, 39);
  VIEW2 *v = view(60, 60);
  ASSERT_TRUE(shown(v));
  clear(v, kMarker);
  view2_draw_region(v, r.get(), 15, 0, 100, 25);
  kivtest::Image img = read(v);
  EXPECT_EQ(img.at(14, 22), grey(kMarker));
  EXPECT_EQ(img.at(15, 22), (RGB{6, 3, 200}));
  EXPECT_EQ(img.at(29, 25), (RGB{20, 6, 200}));
  EXPECT_EQ(img.at(29, 26), grey(kMarker));
  EXPECT_EQ(v->rx0, 10);
  EXPECT_EQ(v->ry0, 20);
  EXPECT_EQ(v->rx1, 29);
  EXPECT_EQ(v->ry1, 39);
}

TEST_F(View2Draw, SixteenBitThroughLookupTables) {
  Raster r(RAS_create16(0, 0, 3, 3, 3, 0));
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 16; i++) r->plane16[c][i] = uint16_t(0x12FF + 0x1000 * c);
  VIEW2 *v = view(20, 20);
  ASSERT_TRUE(shown(v));
  clear(v, kMarker);
  view2_draw_raster(v, r.get());
  EXPECT_EQ(read(v).at(1, 1), (RGB{0x12, 0x22, 0x32}));
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++) v->lut[c][i] = uint8_t(i);
  v->lut[0][0x12] = 200;
  v->lut[2][0x32] = 1;
  v->lut_on = 1;
  view2_draw_raster(v, r.get());
  EXPECT_EQ(read(v).at(1, 1), (RGB{200, 0x22, 1}));
}

TEST_F(View2Draw, ChannelAndMatteShowAsGreyAndPlanesComeBack) {
  Raster r(RAS_create(0, 0, 3, 3, 3, 1));
  for (int i = 0; i < 16; i++) {
    r->plane8[0][i] = 11;
    r->plane8[1][i] = 77;
    r->plane8[2][i] = 33;
    r->plane8[3][i] = 99;
  }
  uint8_t *planes[4] = {r->plane8[0], r->plane8[1], r->plane8[2], r->plane8[3]};
  VIEW2 *v = view(20, 20);
  ASSERT_TRUE(shown(v));
  view2_draw_channel(v, r.get(), 1);
  EXPECT_EQ(read(v).at(2, 2), grey(77));
  for (int c = 0; c < 4; c++) EXPECT_EQ(r->plane8[c], planes[c]);
  view2_draw_channel(v, r.get(), 2);
  EXPECT_EQ(read(v).at(2, 2), grey(33));
  view2_draw_channel(v, r.get(), 7);
  EXPECT_EQ(read(v).at(2, 2), (RGB{11, 77, 33}));
  view2_draw_matte(v, r.get());
  EXPECT_EQ(read(v).at(2, 2), grey(99));
  for (int c = 0; c < 4; c++) EXPECT_EQ(r->plane8[c], planes[c]);

  // Without a matte: a line, then the colours; without colour planes: a line, nothing drawn.
  RAS_remove_matte(r.get());
  clear(v, kMarker);
  testing::internal::CaptureStderr();
  view2_draw_matte(v, r.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No alpha channel\n");
  EXPECT_EQ(read(v).at(2, 2), (RGB{11, 77, 33}));
  RAS_remove_color(r.get());
  clear(v, kMarker);
  testing::internal::CaptureStderr();
  view2_draw_channel(v, r.get(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No color channels\n");
  EXPECT_EQ(read(v).at(2, 2), grey(kMarker));
}

TEST_F(View2Draw, HiddenViewDrawsNothingAndKeepsItsRasterWindow) {
  Raster r = ramp(5, 5, 9, 9);
  VIEW2 *v = view(20, 20);
  ASSERT_TRUE(shown(v));
  v->hidden = 1;
  clear(v, kMarker);
  view2_draw_raster(v, r.get());
  EXPECT_EQ(read(v).count(grey(kMarker), 0, 0, 19, 19), 400);
  EXPECT_EQ(v->rx0, 0);
  EXPECT_EQ(v->rx1, 19);
  v->hidden = 0;
}

TEST_F(View2Draw, BlendingStaysAsTheCallerSetIt) {
  Raster r(RAS_create(0, 0, 3, 3, 3, 0));
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 16; i++) r->plane8[c][i] = 200;
  VIEW2 *v = view(20, 20);
  ASSERT_TRUE(shown(v));
  clear(v, 0);
  glEnable(GL_BLEND);
  glBlendColor(0.5f, 0.5f, 0.5f, 0.5f);
  glBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
  view2_draw_raster(v, r.get());
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  RGB c = read(v).at(1, 1);
  glDisable(GL_BLEND);
  EXPECT_NEAR(c.r, 100, 1);
}

TEST_F(View2Draw, RasterOrthoDrawsInRasterCoordinates) {
  VIEW2 *v = view(200, 100);
  ASSERT_TRUE(shown(v));
  v->zoom = 2;
  view2_set_offset(v, 10, 20);
  clear(v, kMarker);
  view2_raster_ortho(v);
  glColor3ub(255, 0, 0);
  glRecti(3, 4, 5, 5);
  kivtest::Image img = read(v);
  EXPECT_EQ(img.count({255, 0, 0}, 0, 0, 199, 99), 4 * 2);
  EXPECT_EQ(img.count({255, 0, 0}, 16, 28, 19, 29), 4 * 2);
}

// A block of w x h RGBA pixels whose red is the column + 1 and green the row + 1.
std::vector<uint8_t> block(int w, int h) {
  std::vector<uint8_t> b;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) b.insert(b.end(), {uint8_t(x + 1), uint8_t(y + 1), 9, 0});
  return b;
}

TEST_F(View2Draw, PixelBlocksStartInsideTheWindowAndFollowTheZoom) {
  VIEW2 *v = view(40, 40);
  ASSERT_TRUE(shown(v));
  // Left of and below the window, at zoom 1: the block's first visible column and row land
  // on the window's first.
  std::vector<uint8_t> b = block(5, 4);
  clear(v, kMarker);
  glutSetWindow(v->win);
  view2_put_pixels(v, -3, -2, 1, 1, b.data());
  kivtest::Image img = read(v);
  EXPECT_EQ(img.at(0, 0), (RGB{4, 3, 9}));
  EXPECT_EQ(img.at(1, 1), (RGB{5, 4, 9}));
  EXPECT_EQ(img.at(2, 0), grey(kMarker));
  EXPECT_EQ(img.at(0, 2), grey(kMarker));

  // At raster resolution: magnified by GL's pixel zoom, minified by taking every n-th.
  b = block(3, 2);
  v->zoom = 2;
  view2_set_offset(v, 4, 6);
  clear(v, kMarker);
  view2_draw_pixels(v, 0, 0, 2, 1, b.data());
  img = read(v);
  EXPECT_EQ(img.count(grey(kMarker), 4, 6, 9, 9), 0);
  EXPECT_EQ(img.at(4, 6), (RGB{1, 1, 9}));
  EXPECT_EQ(img.at(9, 9), (RGB{3, 2, 9}));
  EXPECT_EQ(img.at(10, 6), grey(kMarker));
  EXPECT_EQ(v->rx1, 2);
  EXPECT_EQ(v->ry1, 1);
  GLfloat zoom[2];
  glGetFloatv(GL_ZOOM_X, &zoom[0]);
  glGetFloatv(GL_ZOOM_Y, &zoom[1]);
  EXPECT_EQ(zoom[0], 1);
  EXPECT_EQ(zoom[1], 1);

  b = block(4, 4);
  v->zoom = 0.5f;
  clear(v, kMarker);
  view2_draw_pixels(v, 0, 0, 3, 3, b.data());
  img = read(v);
  EXPECT_EQ(img.at(4, 6), (RGB{1, 1, 9}));
  EXPECT_EQ(img.at(5, 7), (RGB{3, 3, 9}));
  EXPECT_EQ(img.count(grey(kMarker), 0, 0, 39, 39), 40 * 40 - 4);
}

// Pixels of the grid colours, or of the label text's colour on its background patch.
bool grid_colour(RGB c) { return c == background || c == major || c == middle || c == other; }

TEST_F(View2Draw, SurroundFillsOnlyTheStripsBesideTheRaster) {
  VIEW2 *v = view(200, 100);
  ASSERT_TRUE(shown(v));
  clear(v, kMarker);
  view2_draw_surround(v, 0, 0, 100, 99);
  kivtest::Image img = read(v);
  EXPECT_EQ(img.count(grey(kMarker), 0, 0, 100, 99), 101 * 100);
  int grid = 0;
  for (int y = 0; y < 100; y++)
    for (int x = 101; x < 200; x++) grid += grid_colour(img.at(x, y));
  EXPECT_EQ(grid, 99 * 100);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

  // A raster covering the window leaves no strip.
  clear(v, kMarker);
  view2_draw_surround(v, 0, 0, 199, 99);
  EXPECT_EQ(read(v).count(grey(kMarker), 0, 0, 199, 99), 200 * 100);

  // Offset into the middle: all four strips, the raster's rectangle untouched.
  clear(v, kMarker);
  view2_set_offset(v, 50, 30);
  view2_draw_surround(v, 0, 0, 9, 9);
  img = read(v);
  EXPECT_EQ(img.count(grey(kMarker), 0, 0, 199, 99), 10 * 10);
  EXPECT_EQ(img.count(grey(kMarker), 50, 30, 59, 39), 10 * 10);
}

TEST_F(View2Draw, ClearSurroundClearsOnlyTheStrips) {
  VIEW2 *v = view(200, 100);
  ASSERT_TRUE(shown(v));
  clear(v, kMarker);
  view2_set_offset(v, 50, 30);
  glClearColor(1, 0, 0, 0);
  view2_clear_surround(v, 0, 0, 9, 9);
  kivtest::Image img = read(v);
  EXPECT_EQ(img.count(grey(kMarker), 0, 0, 199, 99), 10 * 10);
  EXPECT_EQ(img.count({255, 0, 0}, 0, 0, 199, 99), 200 * 100 - 10 * 10);
}

// Pixels of a colour in window columns x0..x1, all rows.
int column_count(const kivtest::Image &img, RGB c, int x0, int x1) {
  return img.count(c, x0, 0, x1, img.height - 1);
}

TEST_F(View2Draw, GridLinesAndLabelsFollowTheZoom) {
  VIEW2 *v = view(600, 300);
  ASSERT_TRUE(shown(v));
  glutSetWindow(v->win);
  glEnable(GL_SCISSOR_TEST);
  view2_scissor(0, 599, 0, 299);

  // Zoom 1: lines every 20, major ones at multiples of 100, no middle lines. A line on a
  // pixel boundary may land on either side of it.
  view2_draw_grid(v);
  kivtest::Image img = read(v);
  EXPECT_GT(column_count(img, other, 19, 20), 250);
  EXPECT_GT(column_count(img, other, 39, 40), 250);
  EXPECT_GT(column_count(img, major, 99, 100), 250);
  EXPECT_EQ(column_count(img, middle, 0, 599), 0);
  // Between two vertical lines only the horizontal ones cross a column.
  EXPECT_LT(column_count(img, other, 30, 30), 30);
  // "100" sits half a spacing above the bottom edge, about 9 pixels per character wide
  // around the line; "200" on the left edge one spacing right of it, beside its line.
  EXPECT_GT(img.count(major, 86, 8, 98, 24), 5);
  EXPECT_GT(img.count(major, 102, 8, 118, 24), 5);
  EXPECT_GT(img.count(major, 20, 197, 48, 208), 10);
  EXPECT_EQ(img.count(major, 150, 8, 180, 24), 0);

  // Zoom 0.5: lines every 100 raster units (50 pixels), middle lines at 500 modulo 1000,
  // major lines and labels at multiples of 1000.
  v->zoom = 0.5f;
  view2_draw_grid(v);
  img = read(v);
  EXPECT_GT(column_count(img, other, 49, 50), 250);
  EXPECT_GT(column_count(img, middle, 249, 250), 250);
  EXPECT_GT(column_count(img, major, 499, 500), 250);
  EXPECT_LT(column_count(img, other, 75, 75), 30);
  glDisable(GL_SCISSOR_TEST);
}

TEST_F(View2Draw, GridRectStaysInsideItsRectangle) {
  VIEW2 *v = view(200, 100);
  ASSERT_TRUE(shown(v));
  clear(v, kMarker);
  view2_raster_ortho(v);
  view2_draw_grid_rect(v, 30, 10, 80, 60);
  kivtest::Image img = read(v);
  int inside = 0;
  for (int y = 10; y <= 60; y++)
    for (int x = 30; x <= 80; x++) inside += grid_colour(img.at(x, y));
  EXPECT_GT(inside, 45 * 45);
  EXPECT_EQ(img.count(grey(kMarker), 0, 0, 199, 99) + inside, 200 * 100);
  EXPECT_GT(img.count(other, 39, 10, 40, 60), 40);
}

}  // namespace
