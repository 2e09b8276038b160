// Marker tracking on frames with painted spots: the smallest spot found, spots at the window's
// edge, ties, the channels, flat windows, a spot filling most of a 200 x 200 window, the
// weighted centroid, and correlate_point with the marker types.
#include "brannow_correlate_test_util.h"
#include "brannow_marker.h"

namespace {

using namespace brannow_test;

class Marker : public FrameTracker {
 protected:
  // Frame 1: grey 150 with the pixels `spot` set to `value` (all channels).
  void paint(const std::vector<std::pair<int, int>> &spot, int value, int size = 60) {
    Raster r = make_image(0, 0, size - 1, size - 1, [](int, double, double) { return 150; });
    for (auto [x, y] : spot)
      for (int c = 0; c < 3; c++) px(r.get(), c, x, y) = uint8_t(value);
    write_frame(r.get(), 1);
  }
  double track(double x, double y, int type, const std::vector<int> &window, int channels = CHANNELS_RGB) {
    double result = 0;
    capture([&] { result = marker_track(1, x, y, type, &dx, &dy, channels, window.data()); });
    return result;
  }
  static std::vector<std::pair<int, int>> square(int x0, int y0, int w, int h) {
    std::vector<std::pair<int, int>> v;
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++) v.push_back({x, y});
    return v;
  }
  double dx = 0, dy = 0;
};

TEST_F(Marker, FivePixelsMakeASpotFourDoNot) {
  paint(square(20, 20, 2, 2), 20);
  EXPECT_EQ(track(20, 20, 1, {-2, -2, 2, 2}), MARKER_NOT_FOUND);
  EXPECT_EQ(dx, 0);
  paint({{20, 20}, {19, 20}, {21, 20}, {20, 19}, {20, 21}}, 20);
  EXPECT_EQ(track(20.25, 19.5, 1, {-2, -2, 2, 2}), 0);
  EXPECT_DOUBLE_EQ(dx, 20 - 20.25);
  EXPECT_DOUBLE_EQ(dy, 20 - 19.5);
}

TEST_F(Marker, ASpotAtTheWindowEdgeIsNeverFound) {
  // Ten of the 49 pixels of the window, the spot reaching its left edge.
  paint(square(17, 19, 5, 2), 10);
  EXPECT_EQ(track(20, 20, 1, {-3, -3, 3, 3}), MARKER_NOT_FOUND);
  EXPECT_EQ(track(20, 20, 1, {-4, -3, 3, 3}), 0);
  EXPECT_DOUBLE_EQ(dx, -1);
  EXPECT_DOUBLE_EQ(dy, -0.5);
}

TEST_F(Marker, OfTwoEqualSpotsTheFirstInRowOrderWins) {
  // Two 3 x 3 bright spots; the lower one comes first although it lies further right.
  std::vector<std::pair<int, int>> spots = square(21, 16, 3, 3), upper = square(16, 21, 3, 3);
  spots.insert(spots.end(), upper.begin(), upper.end());
  paint(spots, 250);
  EXPECT_EQ(track(20, 20, 0, {-5, -5, 5, 5}), 0);
  EXPECT_DOUBLE_EQ(dx, 22 - 20);
  EXPECT_DOUBLE_EQ(dy, 17 - 20);
}

TEST_F(Marker, TheChannelDecidesWhatIsBright) {
  // A red marker on grey: bright in red, darker than the grey in the mix.
  Raster r = make_image(0, 0, 59, 59, [](int, double, double) { return 128; });
  for (auto [x, y] : square(28, 28, 4, 4)) {
    px(r.get(), RAS_CHAN_R, x, y) = 255;
    px(r.get(), RAS_CHAN_G, x, y) = 0;
    px(r.get(), RAS_CHAN_B, x, y) = 0;
  }
  write_frame(r.get(), 1);
  EXPECT_EQ(track(30, 30, 0, {-5, -5, 5, 5}, CHANNELS_RGB), MARKER_NOT_FOUND);
  EXPECT_EQ(track(30, 30, 0, {-5, -5, 5, 5}, CHANNELS_RED), 0);
  EXPECT_DOUBLE_EQ(dx, -0.5);
  EXPECT_DOUBLE_EQ(dy, -0.5);
  EXPECT_EQ(track(30, 30, 1, {-5, -5, 5, 5}, CHANNELS_GREEN), 0);  // dark in green
}

TEST_F(Marker, AFlatWindowHasNoSpot) {
  paint({}, 150);
  EXPECT_EQ(track(20, 20, 1, {-5, -5, 5, 5}), MARKER_NOT_FOUND);
  EXPECT_EQ(track(20, 20, 0, {-5, -5, 5, 5}), MARKER_NOT_FOUND);
}

TEST_F(Marker, ALargeSpotFillsA200x200Window) {
  // 150 x 150 bright pixels in a 201 x 201 window: a spot of 22500 pixels, found without any
  // deep recursion.
  paint(square(40, 30, 150, 150), 240, 260);
  EXPECT_EQ(track(120, 110, 0, {-100, -100, 100, 100}), 0);
  EXPECT_DOUBLE_EQ(dx, 114.5 - 120);
  EXPECT_DOUBLE_EQ(dy, 104.5 - 110);
}

TEST_F(Marker, TheCentroidIsWeightedByBrightness) {
  // A bright spot of 200 with a column of 240, over 50.
  Raster r = make_image(0, 0, 59, 59, [](int, double, double) { return 50; });
  const int vals[5][2] = {{29, 200}, {30, 200}, {31, 200}, {32, 240}, {33, 200}};
  for (int y = 29; y <= 31; y++)
    for (auto v : vals)
      for (int c = 0; c < 3; c++) px(r.get(), c, v[0], y) = uint8_t(v[1]);
  write_frame(r.get(), 1);
  EXPECT_EQ(track(31, 30, 0, {-3, -3, 3, 3}), 0);
  // The threshold lands at 199: weights 2, 2, 2, 42, 2 along each row.
  EXPECT_DOUBLE_EQ(dx, ((29 + 30 + 31 + 33) * 2 + 42 * 32) / 50.0 - 31);
  EXPECT_DOUBLE_EQ(dy, 0);
}

TEST_F(Marker, AFrameThatCannotBeReadFindsNothing) {
  EXPECT_EQ(track(10, 10, 0, {-3, -3, 3, 3}), MARKER_NOT_FOUND);
  paint({}, 150);
  EXPECT_EQ(track(500, 500, 0, {-3, -3, 3, 3}), MARKER_NOT_FOUND);  // off the image
  EXPECT_EQ(track(std::nan(""), 10, 0, {-3, -3, 3, 3}), MARKER_NOT_FOUND);
}

TEST_F(Marker, FloodMarkerMeasuresSpots) {
  Raster r(RAS_create(0, 0, 5, 4, 3, 0));
  const char *rows[] = {"110000", "110011", "000011", "011100", "000000"};  // row 0 first
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 6; x++) px(r.get(), RAS_CHAN_G, x, y) = uint8_t(rows[y][x] - '0');
  EXPECT_EQ(flood_marker(r.get(), 2, 3, 1), 3);   // wholly inside
  EXPECT_EQ(flood_marker(r.get(), 2, 3, 1), 0);   // already visited
  EXPECT_EQ(flood_marker(r.get(), 0, 0, 1), -1);  // reaches the border
  EXPECT_EQ(flood_marker(r.get(), 4, 1, 1), -1);
  EXPECT_EQ(flood_marker(r.get(), 6, 0, 1), -1);  // off the raster
  EXPECT_EQ(px(r.get(), RAS_CHAN_G, 1, 1), 2);
  EXPECT_EQ(px(r.get(), RAS_CHAN_B, 3, 3), 255);
  EXPECT_EQ(px(r.get(), RAS_CHAN_B, 3, 4), 0);
}

TEST_F(Marker, CorrelatePointHandsMarkerTypesOver) {
  paint(square(20, 18, 3, 3), 20);
  current_point = add_point("m", {0, 2}, {21, 21}, {19, 19}, {0, 0}, 3);
  correlation_settings s = default_settings();
  s.tracking_type = TRACKING_DARK_MARKER;
  MP_value_write(current_point, 0, "x", 22.5f);  // the marker at frame 1 is expected here
  int ok = 0;
  capture([&] { ok = correlate_point(1, 1, &s); });
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(MP_value_read(current_point, 1, "x"), 21);
  EXPECT_EQ(MP_value_read(current_point, 1, "y"), 19);
  EXPECT_EQ(MP_value_read(current_point, 1, "error"), 0);
  // Not found: rejected with the marker's error.
  s.tracking_type = TRACKING_BRIGHT_MARKER;
  capture([&] { ok = correlate_point(1, 1, &s); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(MP_value_read(current_point, 1, "error"), MARKER_NOT_FOUND);
}

}  // namespace
