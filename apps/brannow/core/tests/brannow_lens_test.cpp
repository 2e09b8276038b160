// The lens model against its closed forms on a 2048 x 1556 image.
#include <cmath>

#include "brannow_core_test_util.h"
#include "brannow_lens.h"

namespace {

using namespace brannow_test;

// The viewport's far corner at 2047, 1555 sets the image centre at 1023, 777. sz is the distance
// from the centre to a corner, so radius() is 1 at the corner distance.
class Lens : public Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    full_viewport[2] = 2047;
    full_viewport[3] = 1555;
  }
  const float xm = 1023, ym = 777;
  const double sz = std::sqrt(1023.0 * 1023.0 + 777.0 * 777.0);
  double radius(float x, float y) const { return std::hypot(x - xm, y - ym) / sz; }
};

TEST_F(Lens, UndistortionPrintsItsCentreOnce) {
  float x, y;
  // The centre and sz are printed on the first undistortion after the image size is known, and not
  // on later calls.
  Output o = capture([&] { undistort_point(0.0005f, 100, 200, &x, &y); });
  EXPECT_EQ(o.out, "xm = 1023.00000, ym =  777.00000 sz = 1284.62366\n");
  o = capture([&] { undistort_point(0.0005f, 100, 200, &x, &y); });
  EXPECT_EQ(o.out, "");
}

TEST_F(Lens, IdentityBandOfUndistortion) {
  struct Case {
    float k2;
    bool identity;
  } cases[] = {{0.0f, true},      {0.0005f, true},   {-0.00005f, true}, {-0.0002f, false},
               {0.001f, false},   {0.1f, false},     {-0.0001f, true}};
  // A first call takes the one-time centre print, so each case's output below holds only what that
  // call prints.
  capture([] {
    float x, y;
    undistort_point(0, 0, 0, &x, &y);
  });
  for (const Case &c : cases) {
    float x = 0, y = 0;
    // For k2 of 0, 0.0005, -0.00005 and -0.0001 the point comes back unchanged and nothing is
    // printed; -0.0002, 0.001 and 0.1 move it and print.
    Output o = capture([&] { undistort_point(c.k2, 1800, 1200, &x, &y); });
    EXPECT_EQ(x == 1800.0f && y == 1200.0f, c.identity) << c.k2;
    EXPECT_EQ(o.out.empty(), c.identity) << c.k2 << ": " << o.out;
  }
}

TEST_F(Lens, DistortionAndUndistortionInvertEachOther) {
  const float k2 = 0.1f;
  // 0.6 and 0.8 give a unit direction, so the point lies at radius exactly 1.
  float px = float(xm + sz * 0.6), py = float(ym + sz * 0.8);  // radius 1
  float dx, dy, ux, uy;
  distort_point(k2, px, py, &dx, &dy);
  // At radius 1 with k2 = 0.1 the distorted radius is 1.1, as r(1 + k2 r²) gives: 1 × (1 + 0.1) =
  // 1.1.
  EXPECT_NEAR(radius(dx, dy), 1.1, 1e-5);
  EXPECT_NEAR((dy - ym) / (dx - xm), 0.8 / 0.6, 1e-5) << "the direction stays";
  Output o = capture([&] { undistort_point(k2, dx, dy, &ux, &uy); });
  EXPECT_NEAR(ux, px, 1e-2);
  EXPECT_NEAR(uy, py, 1e-2);
  EXPECT_NE(o.out.find("rp =    1.10000\nr =    1.00000\n"), std::string::npos) << o.out;

  // Without a threshold a small k2 still moves points under distortion.
  distort_point(0.0005f, px, py, &dx, &dy);
  EXPECT_NEAR(radius(dx, dy), 1.0005, 1e-5);
}

TEST_F(Lens, TheCentreAndDegenerateCasesStayPut) {
  float x, y;
  distort_point(0.3f, xm, ym, &x, &y);
  EXPECT_EQ(x, xm);
  EXPECT_EQ(y, ym);
  capture([&] { undistort_point(0.3f, xm, ym, &x, &y); });
  EXPECT_EQ(x, xm);
  EXPECT_EQ(y, ym);
  // Strong negative distortion far out: no real root, the turning point instead of NaN.
  capture([&] { undistort_point(-0.5f, float(xm + 2 * sz), ym, &x, &y); });
  EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
  // Instead of NaN, undistortion returns a point at radius 1.
  EXPECT_NEAR(radius(x, y), 1.0, 1e-5);
}

TEST_F(Lens, NothingIsCachedBeforeTheWholeImageIsKnown) {
  // With a zero viewport both functions return the input point unchanged and print nothing.
  full_viewport[2] = full_viewport[3] = 0;
  float x, y;
  Output o = capture([&] {
    undistort_point(0.1f, 10, 20, &x, &y);
    EXPECT_EQ(x, 10);
    distort_point(0.1f, 10, 20, &x, &y);
    EXPECT_EQ(y, 20);
  });
  EXPECT_EQ(o.out, "");
  full_viewport[2] = 2047;
  full_viewport[3] = 1555;
  o = capture([&] { undistort_point(0.0f, 10, 20, &x, &y); });
  EXPECT_EQ(o.out, "xm = 1023.00000, ym =  777.00000 sz = 1284.62366\n");
  // At radius 1, k2 = 0.1 moves the point to 1.1 × sz from the centre along x.
  distort_point(0.1f, float(xm + sz), ym, &x, &y);
  EXPECT_NEAR(x, xm + 1.1 * sz, 1e-2);
}

}  // namespace
