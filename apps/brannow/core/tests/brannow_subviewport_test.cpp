// The rectangle Accept of the sub-viewport panel reads, and its set word.
#include <algorithm>

#include "brannow_core_test_util.h"
#include "brannow_subviewport.h"

namespace {

// Corners are put in order and clamped to the full image. Set is 0 only when the typed corners,
// once ordered and before clamping, equal the full image: {-5,0,639,479} clamps to the whole image
// but still returns 1.
TEST(SubviewportRectangle, OrderedClampedAndCountedAgainstTheFullImage) {
  const int full[4] = {0, 0, 639, 479};
  struct Case {
    const char *what;
    int typed[4];
    int expected[4];
    int set;
  } cases[] = {
      {"the full image reads whole", {0, 0, 639, 479}, {0, 0, 639, 479}, 0},
      {"a rectangle inside", {10, 20, 300, 200}, {10, 20, 300, 200}, 1},
      {"left of the image clamps but still counts", {-5, 0, 639, 479}, {0, 0, 639, 479}, 1},
      {"past the top right clamps", {100, 100, 900, 700}, {100, 100, 639, 479}, 1},
      {"inverted corners are put in order", {300, 200, 10, 20}, {10, 20, 300, 200}, 1},
      {"the full image typed inverted reads whole", {639, 479, 0, 0}, {0, 0, 639, 479}, 0},
      {"wholly right of the image becomes its edge", {700, 10, 800, 50}, {639, 10, 639, 50}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int out[4];
    EXPECT_EQ(subviewport_rectangle(c.typed, full, out), c.set);
    EXPECT_TRUE(std::equal(out, out + 4, c.expected)) << out[0] << " " << out[1] << " " << out[2] << " " << out[3];
  }
}

class Subviewport : public brannow_test::Tracker {};

// Typed {30,25,5,-3} is ordered to {5,-3,30,25} and clamped against full_viewport to {5,0,30,25},
// which marks viewport_set. Typing the full rectangle afterwards clears it.
TEST_F(Subviewport, SetsTheViewportOfTheFrameRange) {
  const int full[4] = {0, 0, 39, 29};
  std::copy(full, full + 4, full_viewport);
  const int typed[4] = {30, 25, 5, -3};
  set_subviewport(typed);
  EXPECT_EQ(frame_info->viewport_set, 1);
  const int expected[4] = {5, 0, 30, 25};
  EXPECT_TRUE(std::equal(expected, expected + 4, frame_info->viewport));
  set_subviewport(full);
  EXPECT_EQ(frame_info->viewport_set, 0);
  EXPECT_TRUE(std::equal(full, full + 4, frame_info->viewport));
}

}  // namespace
