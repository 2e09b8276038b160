// The region walk, the grid spacing and the float-to-int rule, without a display: the walk is
// compared pixel for pixel with the plain mapping of window pixels to raster pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "view2.h"
#include "view2_internal.h"

namespace {

struct RasterFree {
  void operator()(RAS_raster *r) const { RAS_free(r); }
};
using Raster = std::unique_ptr<RAS_raster, RasterFree>;

// A raster whose red sample is its column and green its row (both from the window's corner,
// plus 1 so that 0 means "not drawn"), blue 200.
Raster ramp(int x0, int y0, int x1, int y1, bool wide = false) {
  Raster r(wide ? RAS_create16(x0, y0, x1, y1, 3, 0) : RAS_create(x0, y0, x1, y1, 3, 0));
  for (int y = 0; y < r->height; y++)
    for (int x = 0; x < r->width; x++) {
      // Row-major, with row 0 at window_bottom. In a 41-wide raster, pixel (2, 1) is at index 43
      // and holds red 3, green 2.
      size_t i = size_t(y) * r->width + x;
      int v[3] = {x + 1, y + 1, 200};
      for (int c = 0; c < 3; c++) {
        // A 16-bit sample carries the value in its high byte and 0xA5 below it. Column 2 stores
        // 0x03A5, so a walk that read the low byte would show 0xA5 instead of 3.
        if (wide)
          r->plane16[c][i] = uint16_t(v[c] << 8 | 0xA5);
        else
          r->plane8[c][i] = uint8_t(v[c]);
      }
    }
  return r;
}

VIEW2 view_of(int width, int height, float zoom, int ox, int oy, float vscale = 1) {
  // Value-initialised, so lut_on, lut and every field not set here are zero.
  VIEW2 v{};
  v.width = width;
  v.height = height;
  v.zoom = zoom;
  v.vscale = vscale;
  v.offset[0] = ox;
  v.offset[1] = oy;
  return v;
}

struct Drawn {
  // span and pixels mean something only when any is true.
  view2_span span{};
  bool any = false;
  std::vector<uint8_t> pixels;
  // RGBA of window pixel (x, y); {-1} outside the span.
  std::vector<int> at(int x, int y) const {
    if (!any || x < span.x0 || x > span.x1 || y < span.y0 || y > span.y1) return {-1};
    // Four bytes per pixel, in rows as wide as the span. With span x0 = 2, x1 = 5 and y0 = 1,
    // pixel (3, 2) starts at 4 * (1 * 4 + 1) = 20.
    size_t i = 4 * (size_t(y - span.y0) * (span.x1 - span.x0 + 1) + (x - span.x0));
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
  // Gives -1 for a pixel outside the span.
  int red(int x, int y) const { return at(x, y)[0]; }
};

// What view2_draw_region computes before it reaches GL. The buffer starts out filled with a
// marker so that a byte the walk leaves alone shows.
Drawn walk(const VIEW2 &v, const RAS_raster *r) {
  Drawn d;
  // The span comes from the raster's window extent alone; the fill then writes one RGBA block
  // covering it.
  d.any = view2_region_span(&v, r->window_left, r->window_bottom, r->window_right,
                            r->window_top, &d.span);
  if (d.any) {
    // 0xEE is the marker preset into every byte.
    d.pixels.assign(4 * size_t(d.span.x1 - d.span.x0 + 1) * (d.span.y1 - d.span.y0 + 1), 0xEE);
    view2_fill_region(&v, r, d.span, d.pixels.data());
  }
  return d;
}

uint8_t shown(const RAS_raster *r, int chan, size_t i) {
  // A channel above 0 that neither RAS_chan8 nor RAS_chan16 reports falls back to channel 0. This
  // is how a one-channel raster shows grey.
  const int c = (chan > 0 && !RAS_chan8(r, chan) && !RAS_chan16(r, chan)) ? 0 : chan;
  // 16-bit samples show their high byte only.
  return r->bytes_per_sample == 2 ? uint8_t(r->plane16[c][i] >> 8) : r->plane8[c][i];
}

// The plain mapping: every window pixel inside the raster's extent shows raster pixel
// (floor((X - ox) / zoom), floor((Y - oy) / (zoom * vscale))).
void expect_plain_mapping(const VIEW2 &v, const RAS_raster *r, const std::string &what) {
  Drawn d = walk(v, r);
  double vz = double(v.zoom) * v.vscale;
  // The first and last window columns that land in the raster are the ceil of the left edge and
  // the floor of the right. At zoom 2 and offset -5 with columns 0..9, that gives -5 and 13, which
  // are then clipped to 0..width-1.
  int ix0 = int(std::ceil(v.zoom * r->window_left + v.offset[0]));
  int ix1 = int(std::floor(v.zoom * r->window_right + v.offset[0]));
  int iy0 = int(std::ceil(vz * r->window_bottom + v.offset[1]));
  int iy1 = int(std::floor(vz * r->window_top + v.offset[1]));
  int x0 = std::max(ix0, 0), x1 = std::min(ix1, v.width - 1);
  int y0 = std::max(iy0, 0), y1 = std::min(iy1, v.height - 1);
  // The walk must draw something exactly when the clipped rectangle is non-empty.
  ASSERT_EQ(d.any, x0 <= x1 && y0 <= y1) << what;
  if (!d.any) return;
  ASSERT_EQ(d.span.x0, x0) << what;
  ASSERT_EQ(d.span.x1, x1) << what;
  ASSERT_EQ(d.span.y0, y0) << what;
  ASSERT_EQ(d.span.y1, y1) << what;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      // Floor, not truncation: at zoom 2, x - offset = -3 maps to raster column -2, where
      // truncation would give -1.
      int rx = int(std::floor((x - v.offset[0]) / double(v.zoom)));
      int ry = int(std::floor((y - v.offset[1]) / vz));
      ASSERT_TRUE(rx >= r->window_left && rx <= r->window_right && ry >= r->window_bottom &&
                  ry <= r->window_top)
          << what << " window pixel " << x << "," << y;
      size_t i = size_t(ry - r->window_bottom) * r->width + (rx - r->window_left);
      // Alpha is expected to stay 0.
      std::vector<int> want(4, 0);
      for (int c = 0; c < 3; c++) {
        uint8_t b = shown(r, c, i);
        // With lut_on, each channel goes through its own table, indexed by the shown byte.
        want[c] = v.lut_on ? v.lut[c][b] : b;
      }
      ASSERT_EQ(d.at(x, y), want) << what << " window pixel " << x << "," << y;
    }
}

TEST(View2Walk, AgreesWithThePlainMappingAtEveryZoomOffsetAndWindow) {
  // Windows, zooms, vscales, offsets and depths give 4 * 8 * 2 * 6 * 2 = 768 cases against a 37 x
  // 23 view. Some rasters overhang the view, and some, such as the one ending at -3 at zoom 1 and
  // offset 0, miss it.
  const float zooms[] = {0.0625f, 0.125f, 0.25f, 0.5f, 1, 2, 4, 8};
  const int offsets[][2] = {{0, 0}, {-5, 3}, {7, -9}, {-37, -11}, {3, 1}, {-1, 20}};
  // Windows at the origin, away from it and below and left of it.
  const int windows[][4] = {{0, 0, 40, 30}, {5, 2, 23, 17}, {-9, -7, 12, 10}, {-30, -20, -3, -1}};
  for (bool wide : {false, true})
    for (const auto &w : windows) {
      Raster r = ramp(w[0], w[1], w[2], w[3], wide);
      for (float zoom : zooms)
        for (float vscale : {1.0f, 0.5f})
          for (const auto &o : offsets) {
            VIEW2 v = view_of(37, 23, zoom, o[0], o[1], vscale);
            expect_plain_mapping(v, r.get(),
                                 "zoom " + std::to_string(zoom) + " vscale " +
                                     std::to_string(vscale) + " offset " +
                                     std::to_string(o[0]) + "," + std::to_string(o[1]) +
                                     " window " + std::to_string(w[0]) + "," +
                                     std::to_string(w[1]) + (wide ? " 16-bit" : " 8-bit"));
          }
    }
}

TEST(View2Walk, ZoomOneShowsEachPixelOnce) {
  Raster r = ramp(0, 0, 9, 9);
  Drawn d = walk(view_of(20, 20, 1, 0, 0), r.get());
  ASSERT_TRUE(d.any);
  EXPECT_EQ(d.span.x0, 0);
  EXPECT_EQ(d.span.x1, 9);
  EXPECT_EQ(d.span.y1, 9);
  // At zoom 1, window column x shows raster column x, whose red is x + 1.
  for (int x = 0; x < 10; x++) EXPECT_EQ(d.red(x, 4), x + 1);
}

TEST(View2Walk, ZoomTwoStartsWithThePartOfAPixelLeftOfTheEdge) {
  Raster r = ramp(0, 0, 9, 9);
  Drawn d = walk(view_of(40, 40, 2, -5, 0), r.get());
  ASSERT_TRUE(d.any);
  // Column 0 is the second half of raster column 2; then two columns per raster column.
  std::vector<int> reds;
  for (int x = d.span.x0; x <= d.span.x1; x++) reds.push_back(d.red(x, 0));
  // Fourteen window columns, 0 to 13: raster column 2 once, then columns 3 to 9 twice each.
  std::vector<int> want = {3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10};
  EXPECT_EQ(reds, want);
  // The last raster column and the top row show one window pixel wide: 2w - 1 in all.
  EXPECT_EQ(d.span.x1, 2 * 9 - 5);
  // With no y offset, the top row 9 ends at floor(2 * 9) = 18.
  EXPECT_EQ(d.span.y1, 18);
}

TEST(View2Walk, MinifiedShowsEveryStepthColumnAndSqueezedEveryOtherRow) {
  Raster r = ramp(0, 0, 19, 19);
  Drawn half = walk(view_of(40, 40, 0.5f, 0, 0), r.get());
  // At zoom 0.5, window column k shows raster column floor(k / 0.5) = 2k, whose red is 2k + 1.
  for (int k = 0; k < 10; k++) EXPECT_EQ(half.red(k, 0), 2 * k + 1);
  Drawn squeezed = walk(view_of(40, 40, 1, 0, 0, 0.5f), r.get());
  // Squeezed, the vertical scale is 1 * 0.5, so the top row 19 ends at floor(9.5) = 9 and window
  // row k shows raster row 2k.
  EXPECT_EQ(squeezed.span.y1, 9);
  for (int k = 0; k < 10; k++) EXPECT_EQ(squeezed.at(3, k)[1], 2 * k + 1);
}

TEST(View2Walk, SixteenBitShowsTheHighByteThroughTheLookupTables) {
  Raster r(RAS_create16(0, 0, 1, 0, 3, 0));
  r->plane16[0][0] = 0x12FF;
  r->plane16[1][0] = 0x3400;
  r->plane16[2][0] = 0xFFFF;
  VIEW2 v = view_of(4, 1, 1, 0, 0);
  // High bytes only, with no rounding: 0x12FF gives 0x12 and 0x3400 gives 0x34.
  EXPECT_EQ(walk(v, r.get()).at(0, 0), (std::vector<int>{0x12, 0x34, 0xFF, 0}));
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++) v.lut[c][i] = uint8_t(255 - i);
  // Every table inverts except red at 0x12, so red reads 200, green 255 - 0x34 and blue 255 - 0xFF
  // = 0.
  v.lut[0][0x12] = 200;
  v.lut_on = 1;
  EXPECT_EQ(walk(v, r.get()).at(0, 0), (std::vector<int>{200, 255 - 0x34, 0, 0}));
}

TEST(View2Walk, RasterWithoutGreenAndBlueIsGreyAndWithoutRedBlack) {
  Raster red_only(RAS_create(0, 0, 2, 0, 1, 0));
  red_only->plane8[0][1] = 90;
  // Green and blue fall back to red, so pixel 1 is 90, 90, 90.
  EXPECT_EQ(walk(view_of(3, 1, 1, 0, 0), red_only.get()).at(1, 0),
            (std::vector<int>{90, 90, 90, 0}));
  Raster matte_only(RAS_create(0, 0, 2, 0, 0, 1));
  matte_only->plane8[RAS_CHAN_MATTE][1] = 90;
  Drawn d = walk(view_of(3, 1, 1, 0, 0), matte_only.get());
  // With no colour channels, even the pixel whose matte is 90 reads all zeros.
  for (int x = 0; x < 3; x++) EXPECT_EQ(d.at(x, 0), (std::vector<int>{0, 0, 0, 0}));
}

TEST(View2Walk, NothingOutsideTheWindow) {
  Raster r = ramp(0, 0, 9, 9);
  view2_span span;
  const int offsets[][2] = {{20, 0}, {-10, 0}, {0, 15}, {0, -10}};
  for (const auto &o : offsets) {
    VIEW2 v = view_of(20, 15, 1, o[0], o[1]);
    // Each offset moves the 10 x 10 raster wholly off the 20 x 15 view. Offset 20 starts it at
    // column 20, past 19; offset -10 ends it at column -1.
    EXPECT_FALSE(view2_region_span(&v, 0, 0, 9, 9, &span)) << o[0] << "," << o[1];
  }
  // Narrower than one step at zoom 0.5: falls between two window columns.
  VIEW2 v = view_of(20, 15, 0.5f, 0, 0);
  // At zoom 0.5, column 1 covers window x from ceil(0.5) = 1 to floor(0.5) = 0, an empty range.
  EXPECT_FALSE(view2_region_span(&v, 1, 0, 1, 9, &span));
}

TEST(View2Walk, EveryByteOfTheBlockIsWrittenAndMissedRowsAreReported) {
  // A span wider and taller than the raster's mapping must not leave stale memory in the
  // block: columns past the raster and rows that miss it read as black.
  Raster r = ramp(0, 0, 3, 3);
  VIEW2 v = view_of(10, 10, 1, 0, 0);
  // A 7 x 6 span against a 4 x 4 raster at zoom 1.
  view2_span span{0, 0, 6, 5};
  std::vector<uint8_t> pixels(4 * 7 * 6, 0xEE);
  testing::internal::CaptureStderr();
  view2_fill_region(&v, r.get(), span, pixels.data());
  std::string err = testing::internal::GetCapturedStderr();
  // Row 4 is the first window row past the raster's top, and the walk reports it on stderr.
  EXPECT_NE(err.find("internal view2 ERROR: raster_x = 0, raster_y = 4\n"
                     "sx0 = 0, view2->offset[0] = 0, y = 4, view2->offset[1] = 0\n"
                     "view2->zoom =    1.00000, VIEW2_VZOOM =    1.00000\n"),
            std::string::npos)
      << err;
  // Window pixel (0, 0) shows raster pixel (0, 0), whose red is 1.
  EXPECT_EQ(pixels[0], 1);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 7; x++)
      if (x > 3 || y > 3) {
        // Columns 4 to 6 and rows 4 to 5 must be zero in all four bytes, not the 0xEE preset.
        for (int c = 0; c < 4; c++) EXPECT_EQ(pixels[4 * (7 * y + x) + c], 0) << x << "," << y;
      }
}

TEST(View2Grid, SpacingTable) {
  struct Row {
    float zoom;
    float g;
    int f, m;
  };
  // Expected fields of view2_grid_spacing for each power-of-two zoom from 64 down to 1/16.
  const Row rows[] = {{64, 1, 10, 5},     {32, 1, 10, 5},      {16, 2, 10, -1},
                      {8, 2, 10, -1},     {4, 10, 100, 50},    {2, 20, 100, -1},
                      {1, 20, 100, -1},   {0.5f, 100, 1000, 500}, {0.25f, 200, 1000, -1},
                      {0.125f, 200, 1000, -1}, {0.0625f, 200, 1000, -1}};
  for (const Row &row : rows) {
    view2_grid_step s = view2_grid_spacing(row.zoom);
    EXPECT_EQ(s.g, row.g) << "zoom " << row.zoom;
    EXPECT_EQ(s.f, row.f) << "zoom " << row.zoom;
    EXPECT_EQ(s.m, row.m) << "zoom " << row.zoom;
  }
}

TEST(View2Coordinates, FloatToIntTruncatesAndHolds) {
  // Truncates toward zero, so -0.5 gives 0 and -2.9 gives -2.
  EXPECT_EQ(view2_to_int(-0.5), 0);
  EXPECT_EQ(view2_to_int(2.9), 2);
  EXPECT_EQ(view2_to_int(-2.9), -2);
  // Values out of range clamp to plus or minus 2^30, and NaN gives 0.
  EXPECT_EQ(view2_to_int(1e300), 1 << 30);
  EXPECT_EQ(view2_to_int(-INFINITY), -(1 << 30));
  EXPECT_EQ(view2_to_int(NAN), 0);
}

TEST(View2Coordinates, ConversionsFollowTheMapping) {
  VIEW2 v = view_of(200, 300, 1, 0, 0, 0.5f);
  int w[2] = {0, 100};
  float r[2];
  // The vertical scale is 1 * 0.5, so window y 100 maps to raster y 100 / 0.5 = 200.
  view2_window_to_raster(&v, w, r);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 200);
  view2_pixel_to_raster(&v, w, r);
  EXPECT_EQ(r[1], 200);
  // Floor one way, truncation when centring.
  v = view_of(200, 300, 1, 0, 0);
  float p[2] = {-0.5f, 2.5f};
  int out[2];
  // Floors, so -0.5 gives -1 and 2.5 gives 2.
  view2_raster_to_window(&v, p, out);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], 2);
  view2_raster_to_pixel(&v, p, out);
  EXPECT_EQ(out[0], -1);
  float c[2] = {100.5f, 150.5f};
  // Centring a 200 x 300 view: 100 - 100.5 and 150 - 150.5 are both -0.5, which truncates to 0.
  view2_center_on(&v, c);
  EXPECT_EQ(v.offset[0], 0);  // 100 - 100.5 truncated toward zero
  EXPECT_EQ(v.offset[1], 0);
  float far[2] = {-3e9f, 3e9f};
  // 100 + 3e9 and 150 - 3e9 clamp to plus and minus 2^30.
  view2_center_on(&v, far);
  EXPECT_EQ(v.offset[0], 1 << 30);
  EXPECT_EQ(v.offset[1], -(1 << 30));
  int rect[4];
  view2_window_rect(&v, rect);
  // The rectangle ends at width - 1 and height - 1.
  EXPECT_EQ(rect[2], 199);
  EXPECT_EQ(rect[3], 299);
  view2_set_squeeze(&v, 1);
  EXPECT_EQ(v.vscale, 0.5f);
  EXPECT_EQ(view2_is_squeezed(&v), 1);
  view2_set_squeeze(&v, 0);
  EXPECT_EQ(view2_is_squeezed(&v), 0);
}

}  // namespace
