// The contrast sliders' coupling and the display table they make.
#include <gtest/gtest.h>

#include <cstdint>

#include "brannow_contrast.h"

namespace {

// Each test starts from contrast_previous at {0, 0.5, 1}, because contrast_couple reads that
// shared state and writes it back.
class Contrast : public testing::Test {
 protected:
  void SetUp() override { contrast_previous = {0.0f, 0.5f, 1.0f}; }
};

// Each of the three sliders is compared within 1e-6.
void expect_values(contrast_values got, float min, float mid, float max) {
  EXPECT_NEAR(got.min, min, 1e-6f);
  EXPECT_NEAR(got.mid, mid, 1e-6f);
  EXPECT_NEAR(got.max, max, 1e-6f);
}

TEST_F(Contrast, SlidersKeepTheirOrderAndMidItsPlaceBetweenTheEnds) {
  struct Case {
    const char *what;
    contrast_values previous;
    int moved;
    contrast_values read, expected;
  } cases[] = {
      {"Min up keeps Mid halfway", {0, 0.5f, 1}, CONTRAST_MIN, {0.2f, 0.5f, 1}, {0.2f, 0.6f, 1}},
      {"Min past Max pushes Max", {0, 0.5f, 1}, CONTRAST_MIN, {0.9f, 0.5f, 0.8f}, {0.9f, 0.91f, 0.92f}},
      {"Min stops at 0.98", {0, 0.5f, 1}, CONTRAST_MIN, {1, 0.5f, 1}, {0.98f, 0.99f, 1}},
      {"Mid stops at 0.99 and lifts Max", {0, 0.5f, 0.8f}, CONTRAST_MID, {0, 0.995f, 0.8f}, {0, 0.99f, 1}},
      {"Mid stops at 0.01 and lowers Min", {0.3f, 0.5f, 1}, CONTRAST_MID, {0.3f, 0, 1}, {0, 0.01f, 1}},
      {"Mid leaves the ends alone inside", {0, 0.5f, 1}, CONTRAST_MID, {0, 0.25f, 1}, {0, 0.25f, 1}},
      {"Max down keeps Mid a quarter up", {0, 0.25f, 1}, CONTRAST_MAX, {0, 0.25f, 0.6f}, {0, 0.15f, 0.6f}},
      {"Max stops at 0.02 and pushes Min", {0.1f, 0.3f, 1}, CONTRAST_MAX, {0.1f, 0.3f, 0}, {0, 0.02f * 2 / 9, 0.02f}},
      {"Reset takes the values as read", {0.2f, 0.6f, 1}, CONTRAST_NONE, {0, 0.5f, 1}, {0, 0.5f, 1}},
  };
  // Mid keeps its fraction of the way between the ends: with previous {0, 0.5, 1}, Min moving to
  // 0.2 puts Mid at 0.2 + 0.5 * (1 - 0.2) = 0.6.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets the previous values itself, since the coupling works from them and the last
    // case left its own result there.
    contrast_previous = c.previous;
    contrast_values got = contrast_couple(c.moved, c.read);
    expect_values(got, c.expected.min, c.expected.mid, c.expected.max);
    // The coupled result must also become the new previous state.
    expect_values(contrast_previous, got.min, got.mid, got.max);
  }
}

TEST_F(Contrast, TableIsIdentityAtRestAndBendsThroughMid) {
  uint8_t t[256];
  contrast_table({0, 0.5f, 1}, t);
  // With the sliders at rest, every entry maps to itself.
  for (int j = 0; j < 256; j++) ASSERT_EQ(t[j], j) << j;

  // Mid a quarter up: a square-root curve, half intensity at the quarter.
  contrast_table({0, 0.25f, 1}, t);
  // Input 64 is about a quarter of 255, so it lands at half intensity.
  EXPECT_EQ(t[64], 128);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
  for (int j = 1; j < 256; j++) ASSERT_GE(t[j], t[j - 1]) << j;

  // Black up to Min, white from Max on, half intensity at Mid.
  contrast_table({0.2f, 0.5f, 0.8f}, t);
  // Min 0.2 of 255 is 51 and Max 0.8 is 204, the edges of the black and white bands.
  for (int j = 0; j <= 51; j++) ASSERT_EQ(t[j], 0) << j;
  for (int j = 204; j < 256; j++) ASSERT_EQ(t[j], 255) << j;
  EXPECT_NEAR(t[128], 128, 1);
}

}  // namespace
