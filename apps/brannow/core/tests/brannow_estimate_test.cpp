// Transform estimation on synthetic tracks with closed-form answers.
#include "brannow_estimate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "brannow_core_test_util.h"
#include "brannow_points.h"
#include "brannow_state.h"
#include "brannow_track_file.h"

namespace {

using brannow_test::capture;
using brannow_test::count_of;

constexpr double kPi = 3.14159265358979323846;
// Every transform turns and scales about this centre, and SetUp writes it into the motion path.
constexpr float kCx = 100, kCy = 80;

using Position = std::function<std::array<float, 2>(int)>;

struct Fit {
  // v holds translate_x, translate_y, rotate, scale, scale_x and scale_y, in the order
  // estimate_transform writes them.
  double v[6];
  // ape is the value estimate_transform returns. It is 99999 when there are no points.
  double ape;
  brannow_test::Output output;
};

// active lists the six parameters in the order of Fit::v. By default only the two translations are
// fitted, in steady state, with a smoothing window of 10.
transform_settings settings(std::array<int, 6> active = {1, 1, 0, 0, 0, 0}, int steady = 1, int window = 10) {
  transform_settings s{};
  s.steady_state = steady;
  s.smoothing_window = window;
  s.translate_x_active = active[0];
  s.translate_y_active = active[1];
  s.rotate_active = active[2];
  s.scale_active = active[3];
  s.scale_x_active = active[4];
  s.scale_y_active = active[5];
  // When default_disabled is 1, parameters left unfitted take identity values; when it is 0, they
  // take the motion key's values, as FewPointsFitFewParameters shows.
  s.default_disabled = 1;
  return s;
}

class Estimate : public brannow_test::Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    range({"-a", "1", "-z", "30"});
    ASSERT_EQ(load_track_file("t.mp", 0), TRACK_OK);
    MP_constant_write(motion_path, "center_x", kCx);
    MP_constant_write(motion_path, "center_y", kCy);
  }

  // A point keyed at every frame of first..last, invalid outside them.
  MP_path *point(const char *name, int first, int last, const Position &at) {
    // The path is created at first with its position there, and then every frame first..last gets
    // a key. A point spanning one frame gets both invalid flags.
    std::array<float, 2> p0 = at(first);
    MP_path *p = create_point_path(name, first, p0.data());
    for (int f = first; f <= last; f++) {
      const int row = MP_insert_key(p, f);
      std::array<float, 2> q = at(f);
      MP_value_write(p, row, "x", q[0]);
      MP_value_write(p, row, "y", q[1]);
      MP_value_write(p, row, "valid", float((f == first ? INVALID_BEFORE : 0) | (f == last ? INVALID_AFTER : 0)));
    }
    return p;
  }

  Fit fit(const transform_settings &s, int frame) {
    Fit f;
    // The fit's messages are captured so that tests can match them.
    f.output = capture([&] { f.ape = estimate_transform(&s, frame, &f.v[0], &f.v[1], &f.v[2], &f.v[3], &f.v[4], &f.v[5]); });
    return f;
  }
};

// Where M(tx, ty, r, s, sx, sy) about (kCx, kCy) takes p.
std::array<float, 2> moved(const std::array<double, 6> &v, int ana, std::array<float, 2> p) {
  MX_matrix m;
  build_motion_matrix(v[0], v[1], v[2], v[3], v[4], v[5], kCx, kCy, ana, &m);
  // The point is moved with z = 0.
  const float in[3] = {p[0], p[1], 0};
  float out[3];
  MX_xform_point(in, &m, out);
  return {out[0], out[1]};
}

TEST_F(Estimate, MotionTransformFollowsItsFormula) {
  struct Case {
    std::array<double, 6> v;
    int ana;
    std::array<float, 2> from, to;
  } cases[] = {
      {{0, 0, 90, 1, 1, 1}, 1, {kCx + 10, kCy}, {kCx, kCy + 20}},  // rotation in the space with y halved
      {{0, 0, 90, 1, 1, 1}, 0, {kCx + 10, kCy}, {kCx, kCy + 10}},
      {{0, 0, 0, 2, 1, 1}, 0, {kCx + 1, kCy + 1}, {kCx + 2, kCy + 2}},
      {{0, 0, 0, 2, 3, 0.5}, 0, {kCx + 1, kCy + 1}, {kCx + 6, kCy + 1}},
      {{5, -2, 0, 1, 1, 1}, 0, {0, 0}, {5, -2}},
      {{5, -2, 90, 2, 1, 1}, 0, {kCx + 1, kCy}, {kCx + 5, kCy}},  // translation acts last
  };
  // In the last case, turning by 90 and scaling by 2 take (cx + 1, cy) to (cx, cy + 2), and the
  // translation then moves it to (cx + 5, cy). The anamorphic case doubles the y offset that the
  // plain case gives.
  for (const Case &c : cases) {
    std::array<float, 2> got = moved(c.v, c.ana, c.from);
    EXPECT_NEAR(got[0], c.to[0], 1e-4);
    EXPECT_NEAR(got[1], c.to[1], 1e-4);
  }

  // The fits' error is the same transform: pairs made with the MX matrix have none.
  motion_parameters *p = transform_parameters();
  for (int ana : {0, 1}) {
    // The global is set to the ana value the pairs were built with.
    anamorphic = ana;
    const std::array<double, 6> v = {3.5, -1.25, 17, 1.1, 0.9, 1.2};
    std::vector<track_pair> pairs;
    for (std::array<float, 2> q : {std::array<float, 2>{10, 20}, {150, 30}, {90, 140}}) {
      std::array<float, 2> t = moved(v, ana, q);
      // Each pair joins a point with where the transform takes it, at weight 1.
      pairs.push_back({{q[0], q[1], 0, 1}, {t[0], t[1], 0, 1}, 1});
    }
    *p = {v[0], v[1], v[2], v[3], v[4], v[5], kCx, kCy};
    // With matching parameters the error is zero.
    EXPECT_LT(transform_error(3, pairs.data()), 1e-8);
    double rx, ry;
    // Moving translate_x by one pixel shifts every transformed point by (1, 0). Pair 2 is then off
    // by (1, 0), and the three pairs together give an error of 3.
    p->translate_x += 1;
    pair_residual(3, pairs.data(), 2, &rx, &ry);
    EXPECT_NEAR(rx, 1, 1e-4);
    EXPECT_NEAR(ry, 0, 1e-4);
    EXPECT_NEAR(transform_error(3, pairs.data()), 3, 1e-3);
  }
}

// fit_line fits the values against indices 0..n-1. For {1, 3, 2} the mean index is 1 and the mean
// value is 2, so the slope is ((-1)(-1) + 0 + 1·0) / 2 = 0.5 and the intercept is 2 - 0.5 = 1.5.
TEST_F(Estimate, FitLine) {
  struct Case {
    std::vector<double> values;
    double slope, intercept;
  } cases[] = {
      {{3, 5, 7, 9, 11}, 2, 3},
      {{1, 3, 2}, 0.5, 1.5},
      {{4, 4}, 0, 4},
      {{7}, 0, 7},  // one frame: the flat line through it
      {{}, 0, 0},
  };
  for (const Case &c : cases) {
    // The outputs are preset to -1 so that the empty and one-value cases show both outputs get
    // written.
    double slope = -1, intercept = -1;
    fit_line(int(c.values.size()), c.values.data(), &slope, &intercept);
    EXPECT_NEAR(slope, c.slope, 1e-12);
    EXPECT_NEAR(intercept, c.intercept, 1e-12);
  }
}

TEST_F(Estimate, NoPointsGiveTheIdentity) {
  for (int steady : {0, 1}) {
    Fit f = fit(settings({1, 1, 1, 1, 0, 0}, steady), 5);
    // Either steady setting gives 99999 and the identity.
    EXPECT_EQ(f.ape, 99999.0);
    EXPECT_EQ(std::vector<double>(f.v, f.v + 6), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(f.output.err, "ERROR: no valid data points\n");
  }
}

TEST_F(Estimate, TranslationIsTheMeanShift) {
  const float shift[3][2] = {{1, 2}, {3, -1}, {2, 2}};
  for (int i = 0; i < 3; i++) {
    const std::string name = "p" + std::to_string(i);
    // Each point stays still except at frame 5, where it is moved by its shift.
    point(name.c_str(), 1, 10, [&, i](int f) {
      std::array<float, 2> base{20.0f + 40 * i, 30.0f + 15 * i};
      if (f == 5) base = {base[0] + shift[i][0], base[1] + shift[i][1]};
      return base;
    });
  }
  Fit f = fit(settings(), 5);
  // The mean shift is ((1 + 3 + 2) / 3, (2 - 1 + 2) / 3) = (2, 1), which the fit undoes. The
  // residuals (-1, 1), (1, -2) and (0, 1) square to 2, 5 and 1.
  EXPECT_NEAR(f.v[0], -2, 1e-5);
  EXPECT_NEAR(f.v[1], -1, 1e-5);
  // Rotation and the scales are inactive and stay at identity.
  EXPECT_EQ(std::vector<double>(f.v + 2, f.v + 6), (std::vector<double>{0, 1, 1, 1}));
  // Left over: each shift's distance from the mean.
  EXPECT_NEAR(f.ape, std::sqrt((2 + 5 + 1) / 3.0), 1e-5);
  // One line per path visited and one per pair.
  EXPECT_EQ(count_of(f.output.out, ", 0x"), 7);
  EXPECT_NE(f.output.out.find("p0, 0x"), std::string::npos);
  EXPECT_NE(f.output.out.find("p2, 0x0, 2\ni = 2\n"), std::string::npos) << f.output.out;
}

// The least-squares similarity about the centre, solved directly: x' = a (x - cx) - b (y - cy)
// + cx + tx, y' = b (x - cx) + a (y - cy) + cy + ty is linear in a, b, tx, ty.
std::array<double, 4> similarity(const std::vector<std::array<double, 4>> &pairs) {
  // n is the 4 × 5 augmented normal system for (a, b, tx, ty). Each pair adds two rows r as r rᵀ,
  // with the target minus the centre as the right-hand side.
  double n[4][5] = {};
  for (const auto &q : pairs) {
    const double px = q[0] - kCx, py = q[1] - kCy;
    const double rows[2][5] = {{px, -py, 1, 0, q[2] - kCx}, {py, px, 0, 1, q[3] - kCy}};
    for (const auto &r : rows)
      for (int i = 0; i < 4; i++)
        for (int j = 0; j < 5; j++) n[i][j] += r[i] * r[j];
  }
  // Eliminates forward without pivoting, then solves by back substitution.
  for (int c = 0; c < 4; c++)
    for (int r = c + 1; r < 4; r++) {
      const double f = n[r][c] / n[c][c];
      for (int k = c; k < 5; k++) n[r][k] -= f * n[c][k];
    }
  double u[4];
  for (int r = 3; r >= 0; r--) {
    double s = n[r][4];
    for (int k = r + 1; k < 4; k++) s -= n[r][k] * u[k];
    u[r] = s / n[r][r];
  }
  // Since a = s cos θ and b = s sin θ, the angle is atan2(b, a) in degrees and the scale is
  // hypot(a, b).
  return {u[2], u[3], std::atan2(u[1], u[0]) * 180 / kPi, std::hypot(u[0], u[1])};
}

TEST_F(Estimate, SimilarityIsTheLeastSquaresFit) {
  // Six points at frame 4 are the reference positions turned by 12 degrees, scaled by 1.07
  // and moved, plus a little noise that no similarity removes.
  const float base[6][2] = {{20, 15}, {180, 25}, {160, 150}, {35, 140}, {100, 90}, {70, 40}};
  const float noise[6][2] = {{0.3f, -0.2f}, {-0.1f, 0.4f}, {0.2f, 0.1f}, {-0.4f, -0.1f}, {0.1f, -0.3f}, {0, 0.2f}};
  std::vector<std::array<double, 4>> truth;
  for (int i = 0; i < 6; i++) {
    const std::array<float, 2> at4 = moved({-6, 4.5, 12, 1.07, 1, 1}, 0, {base[i][0], base[i][1]});
    const std::array<float, 2> cur = {at4[0] + noise[i][0], at4[1] + noise[i][1]};
    // truth maps each frame-4 position back to its reference position, which is the direction the
    // fit solves for.
    truth.push_back({cur[0], cur[1], base[i][0], base[i][1]});
    const std::string name = "s" + std::to_string(i);
    // Each point sits at its reference position in every frame except frame 4.
    point(name.c_str(), 1, 8, [&, i, cur](int f) { return f == 4 ? cur : std::array<float, 2>{base[i][0], base[i][1]}; });
  }
  const std::array<double, 4> want = similarity(truth);
  // Both solvers must reach the same direct solution.
  for (int old_style : {0, 1}) {
    SCOPED_TRACE(old_style ? "coordinate descent" : "Gauss-Newton");
    transform_settings s = settings({1, 1, 1, 1, 0, 0});
    s.old_style = old_style;
    Fit f = fit(s, 4);
    EXPECT_NEAR(f.v[0], want[0], 1e-3);
    EXPECT_NEAR(f.v[1], want[1], 1e-3);
    EXPECT_NEAR(f.v[2], want[2], 1e-4);
    EXPECT_NEAR(f.v[3], want[3], 1e-5);
    // scale_x and scale_y are inactive and stay exactly 1.
    EXPECT_EQ(f.v[4], 1);
    EXPECT_EQ(f.v[5], 1);
    // The added noise stays within ±0.4 on each axis.
    EXPECT_LT(f.ape, 0.4);
    EXPECT_EQ(f.output.err, "");
  }
}

TEST_F(Estimate, AnamorphicRotationOfNinetyDegrees) {
  // The fit takes anamorphic from the preferences path, not from the global left by earlier code.
  MP_constant_write(preferences_path, "anamorphic", 1);
  const float base[4][2] = {{kCx + 10, kCy}, {kCx - 10, kCy + 3}, {kCx + 2, kCy + 5}, {kCx - 4, kCy - 6}};
  for (int i = 0; i < 4; i++) {
    // At frame 2 each point sits where the anamorphic turn of -90 degrees puts it, so the fit
    // turns it back by 90.
    const std::array<float, 2> turned = moved({0, 0, -90, 1, 1, 1}, 1, {base[i][0], base[i][1]});
    const std::string name = "a" + std::to_string(i);
    point(name.c_str(), 1, 3, [&, i, turned](int f) { return f == 2 ? turned : std::array<float, 2>{base[i][0], base[i][1]}; });
  }
  Fit f = fit(settings({1, 1, 1, 1, 0, 0}), 2);
  EXPECT_EQ(anamorphic, 1) << "taken from the preferences";
  EXPECT_NEAR(f.v[2], 90, 1e-3);
  EXPECT_NEAR(f.v[3], 1, 1e-5);
  EXPECT_NEAR(f.v[0], 0, 1e-3);
  EXPECT_NEAR(f.v[1], 0, 1e-3);
  EXPECT_LT(f.ape, 1e-3);
}

TEST_F(Estimate, FewPointsFitFewParameters) {
  // Motion keys hold values for the parameters that are not fitted.
  const int row = MP_insert_key(motion_path, 5);
  const float motion[6] = {9, 9, 3, 1.5f, 0.8f, 1.25f};
  const char *names[6] = {"translate_x", "translate_y", "rotate", "scale", "scale_x", "scale_y"};
  for (int i = 0; i < 6; i++) MP_value_write(motion_path, row, names[i], motion[i]);

  // "one" is at (40, 60) in every frame except 5, where it is at (47, 58).
  point("one", 1, 10, [](int f) { return std::array<float, 2>{40.0f + (f == 5 ? 7 : 0), 60.0f - (f == 5 ? 2 : 0)}; });
  for (int disabled_default : {1, 0}) {
    SCOPED_TRACE(disabled_default);
    transform_settings s = settings({1, 1, 1, 1, 0, 0});
    s.default_disabled = disabled_default;
    Fit f = fit(s, 5);
    // One point fixes only a translation, so rotate and scale stay unfitted even though they are
    // active. They take 0 and 1 when default_disabled is 1, and the key's 3 and 1.5 when it is 0.
    const double r = disabled_default ? 0 : 3, sc = disabled_default ? 1 : 1.5;
    EXPECT_EQ(f.v[2], r);
    EXPECT_EQ(f.v[3], disabled_default ? 1 : 1.5f);
    // The one point lands exactly on its target.
    const std::array<float, 2> landed = moved({f.v[0], f.v[1], r, sc, f.v[4], f.v[5]}, 0, {47, 58});
    EXPECT_NEAR(landed[0], 40, 1e-4);
    EXPECT_NEAR(landed[1], 60, 1e-4);
    EXPECT_LT(f.ape, 1e-4);
  }

  // Two points: rotation and scale are fitted, the per-axis scales are not.
  point("two", 1, 10, [](int f) { return std::array<float, 2>{140.0f + (f == 5 ? 7 : 0), 60.0f - (f == 5 ? 2 : 0)}; });
  // Scale is off here while scale_x and scale_y are on. With two points they still stay at 1, and
  // the common shift (7, -2) is undone with no rotation.
  Fit f = fit(settings({1, 1, 1, 0, 1, 1}), 5);
  EXPECT_NEAR(f.v[0], -7, 1e-4);
  EXPECT_NEAR(f.v[1], 2, 1e-4);
  EXPECT_NEAR(f.v[2], 0, 1e-4);
  EXPECT_EQ(f.v[4], 1);
  EXPECT_EQ(f.v[5], 1);
}

TEST_F(Estimate, TranslationWithoutScaleStartsFromZero) {
  // Both points move 250 pixels in x at frame 3 only.
  point("far", 1, 4, [](int f) { return std::array<float, 2>{30.0f + (f == 3 ? 250 : 0), 30.0f}; });
  point("near", 1, 4, [](int f) { return std::array<float, 2>{60.0f + (f == 3 ? 250 : 0), 50.0f}; });
  // Ten Gauss-Newton steps from translate 0 reach a shift of 250 pixels: it is linear.
  Fit f = fit(settings({1, 1, 1, 0, 0, 0}), 3);
  EXPECT_NEAR(f.v[0], -250, 1e-3);
  // Two points moved alike give no rotation.
  EXPECT_NEAR(f.v[2], 0, 1e-3);
}

TEST_F(Estimate, SmoothTargetsFollowTheLineAndWeighTheWindow) {
  // "full" moves on a line with jitter at every frame; "late" starts at frame 12.
  auto jitter = [](int f) { return float((f * 7919) % 5) * 0.3f - 0.6f; };
  point("full", 1, 30, [&](int f) { return std::array<float, 2>{10.0f + 2 * f + jitter(f), 50.0f - f}; });
  point("late", 12, 30, [&](int f) { return std::array<float, 2>{90.0f + f, 20.0f + jitter(f)}; });
  // "gone" ends at frame 5, so it gives no pair at frame 15.
  point("gone", 1, 5, [](int) { return std::array<float, 2>{1, 1}; });

  struct Case {
    int window;
    float weight_full, weight_late;
    int lo_full, hi_full, lo_late, hi_late;
  } cases[] = {
      {10, 1, float((4.0 * 11 / 121) * (4.0 * 11 / 121)), 5, 25, 12, 25},
      {0, 1, 1, 15, 15, 15, 15},  // one frame: each point targets itself
      {-3, 1, 1, 15, 15, 15, 15},
      {700, float(std::pow(15.0 * 16 / (701.0 * 701), 2)), float(std::pow(4.0 * 16 / (701.0 * 701), 2)), 1, 30, 12, 30},
  };
  // Each weight is (b · a / (window + 1)²)², where b counts the valid frames from the window's
  // start to 15 and a those from 15 to its end, both inclusive. For "late" at window 10, b = 4
  // (12..15) and a = 11 (15..25); "full" has 11 and 11, giving weight 1.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.window);
    std::vector<track_pair> pairs;
    const transform_settings s = settings({1, 1, 0, 0, 0, 0}, 0, c.window);
    // There are two pairs because "gone" is left out.
    ASSERT_EQ(collect_track_pairs(&s, 15, &pairs), 2);
    const struct {
      const MP_path *p;
      int lo, hi;
      float weight;
    } want[2] = {{MP_path_find(track_head, "full"), c.lo_full, c.hi_full, c.weight_full},
                 {MP_path_find(track_head, "late"), c.lo_late, c.hi_late, c.weight_late}};
    for (int k = 0; k < 2; k++) {
      std::vector<double> xs, ys;
      for (int f = want[k].lo; f <= want[k].hi; f++) {
        xs.push_back(MP_eval(want[k].p, float(f), "x"));
        ys.push_back(MP_eval(want[k].p, float(f), "y"));
      }
      double sx, ix, sy, iy;
      fit_line(int(xs.size()), xs.data(), &sx, &ix);
      fit_line(int(ys.size()), ys.data(), &sy, &iy);
      // The target is the line fitted over lo..hi, evaluated at frame 15, which is index 15 - lo.
      EXPECT_NEAR(pairs[k].target[0], sx * (15 - want[k].lo) + ix, 1e-4);
      EXPECT_NEAR(pairs[k].target[1], sy * (15 - want[k].lo) + iy, 1e-4);
      // current is the path's own position at frame 15.
      EXPECT_EQ(pairs[k].current[0], MP_eval(want[k].p, 15, "x"));
      EXPECT_FLOAT_EQ(pairs[k].weight, want[k].weight);
    }
  }
  // A point moving on a straight line is on its own target.
  std::vector<track_pair> pairs;
  const transform_settings s = settings({1, 1, 0, 0, 0, 0}, 0, 10);
  collect_track_pairs(&s, 15, &pairs);
  // The y of "full" is 50 - f with no jitter, so its target at 15 is exactly 35.
  EXPECT_NEAR(pairs[0].target[1], 35, 1e-4);
}

TEST_F(Estimate, SmoothWindowsReachingPastTheKeys) {
  // Valid before, between and after its two keys: the window runs into the held end values.
  MP_path *p = point("open", 10, 20, [](int f) { return std::array<float, 2>{f == 20 ? 30.0f : 10.0f + (f - 10) % 3, 5}; });
  // Writing valid 0 on the first and last rows removes the INVALID_BEFORE and INVALID_AFTER that
  // point() set.
  MP_value_write(p, 0, "valid", 0);
  MP_value_write(p, MP_num_points(p) - 1, "valid", 0);
  for (int window : {15, 40, 2000000000}) {
    SCOPED_TRACE(window);
    std::vector<track_pair> pairs;
    const transform_settings s = settings({1, 1, 0, 0, 0, 0}, 0, window);
    // Window 15 at frame 12 spans -3..27, past both keys, where MP_eval holds the end values.
    ASSERT_EQ(collect_track_pairs(&s, 12, &pairs), 1);
    EXPECT_FLOAT_EQ(pairs[0].weight, 1) << "valid all through the window";
    // The widest window is only checked for its weight, because its line fit would need 4000000001
    // values.
    if (window > 40) continue;
    std::vector<double> xs;
    for (int f = 12 - window; f <= 12 + window; f++) xs.push_back(MP_eval(p, float(f), "x"));
    double slope, intercept;
    fit_line(int(xs.size()), xs.data(), &slope, &intercept);
    EXPECT_NEAR(pairs[0].target[0], slope * window + intercept, 1e-4);
  }
  // Before its first key only: frames there hold the first key's value.
  MP_path *q = point("start", 40, 40, [](int) { return std::array<float, 2>{7, 8}; });
  // With only INVALID_AFTER, the point is valid up to frame 40.
  MP_value_write(q, 0, "valid", INVALID_AFTER);
  std::vector<track_pair> pairs;
  const transform_settings s = settings({1, 1, 0, 0, 0, 0}, 0, 2000000000);
  ASSERT_EQ(collect_track_pairs(&s, 12, &pairs), 2);
  // At frame 12 the point holds its only key's x of 7.
  EXPECT_FLOAT_EQ(pairs[1].target[0], 7);
  // By the same weight rule, b = 2000000001 frames from 12 - 2000000000 to 12, and a = 29 frames
  // from 12 to 40.
  EXPECT_FLOAT_EQ(pairs[1].weight, float(std::pow((2000000001.0 * 29) / (2000000001.0 * 2000000001.0), 2)));
}

TEST_F(Estimate, PointInvalidAtAFrameRejoinsAfterItsPositionIsCarried) {
  point("a", 1, 9, [](int f) { return std::array<float, 2>{20.0f + f, 20}; });
  point("b", 1, 9, [](int f) { return std::array<float, 2>{150.0f + f, 120}; });
  // "c" is missing at frame 4.
  MP_path *c = point("c", 1, 3, [](int f) { return std::array<float, 2>{80.0f + f, 60}; });
  for (int f = 5; f <= 9; f++) {
    // Keys 5..9 are added separately, so c has no key at frame 4.
    const int row = MP_insert_key(c, f);
    MP_value_write(c, row, "x", 80.0f + f);
    MP_value_write(c, row, "y", 60);
    MP_value_write(c, row, "valid", float((f == 5 ? INVALID_BEFORE : 0) | (f == 9 ? INVALID_AFTER : 0)));
  }
  const transform_settings s = settings();
  std::vector<track_pair> pairs;
  capture([&] { collect_track_pairs(&s, 4, &pairs); });
  // At frame 4 only a and b form pairs, and c is marked SCREEN_EXCLUDED.
  EXPECT_EQ(pairs.size(), 2u);
  EXPECT_EQ(MP_constant_read(c, "screen_x"), SCREEN_EXCLUDED);

  // Valid again at 5 but still out of the fit; its carried position is written.
  Fit f = fit(s, 5);
  // a and b have moved 4 pixels in x since frame 1 (21 to 25), which the fit undoes with -4.
  EXPECT_NEAR(f.v[0], -4, 1e-4);
  // c's position of 85 at frame 5, carried through the fit, gives a screen_x of 81.
  EXPECT_NEAR(MP_constant_read(c, "screen_x"), 85 - 4, 1e-4);
  EXPECT_NEAR(MP_constant_read(c, "screen_y"), 60, 1e-4);
  EXPECT_NE(f.output.out.find("Found c to be at   81.00000   60.00000\n"), std::string::npos) << f.output.out;
  // c still forms no pair at frame 5, so only a and b are listed.
  EXPECT_EQ(count_of(f.output.out, "i = "), 2);

  capture([&] { collect_track_pairs(&s, 6, &pairs); });
  // At frame 6, c joins as a third pair.
  EXPECT_EQ(pairs.size(), 3u);
}

TEST_F(Estimate, TargetOfAPointThatStartsAfterTheReference) {
  // The reference frame is 1; "late" starts at 5, where the motion key holds a shift.
  const int row = MP_insert_key(motion_path, 5);
  MP_value_write(motion_path, row, "translate_x", 3);
  MP_value_write(motion_path, row, "translate_y", 4);
  MP_value_write(motion_path, row, "scale", 1);
  MP_value_write(motion_path, row, "scale_x", 1);
  MP_value_write(motion_path, row, "scale_y", 1);
  MP_path *late = point("late", 5, 9, [](int f) { return std::array<float, 2>{50.0f + f, 70}; });
  float x, y;
  // At frame 6 the target is late's first position (55, 70) moved by the shift (3, 4) in the key
  // at frame 5.
  auto o = capture([&] { steady_target(late, 6, &x, &y); });
  EXPECT_FLOAT_EQ(x, 55 + 3);
  EXPECT_FLOAT_EQ(y, 74);
  EXPECT_EQ(o.out, "Found position of late to be   58.00000   74.00000\n");
  EXPECT_EQ(o.err, "");

  o = capture([&] { steady_target(late, 3, &x, &y); });
  // Frame 3 comes before the point starts, so an error is printed and x falls back to the first
  // key's 55.
  EXPECT_EQ(o.err, "ERROR: cannot find position for path late for frame 3\n");
  EXPECT_FLOAT_EQ(x, 55);

  // Without the motion key at frame 5, the first position comes back unmoved.
  MP_delete_point(motion_path, row);
  o = capture([&] { steady_target(late, 7, &x, &y); });
  EXPECT_EQ(o.err, "ERROR: cannot find motion key for frame 5\n");
  EXPECT_FLOAT_EQ(x, 55);
  EXPECT_FLOAT_EQ(y, 70);
}

TEST_F(Estimate, SingularNormalMatrixSkipsTheStep) {
  // Two points on one spot say nothing about a rotation about the centre.
  for (const char *name : {"u", "v"})
    point(name, 1, 4, [](int f) { return std::array<float, 2>{30.0f + f, 40.0f}; });
  Fit f = fit(settings({1, 1, 1, 0, 0, 0}), 3);
  EXPECT_EQ(f.output.err, "ERROR: singular normal matrix at frame 3, step skipped\n");
  // The skipped step still leaves every value finite.
  for (double v : f.v) EXPECT_TRUE(std::isfinite(v));
  EXPECT_TRUE(std::isfinite(f.ape));
}

TEST_F(Estimate, ScreenPositionsFromTheReferenceFrame) {
  // Screen positions are read at reference frame 3.
  MP_constant_write(preferences_path, "ref_frame", 3);
  point("here", 1, 5, [](int f) { return std::array<float, 2>{10.0f * f, 7}; });
  MP_path *later = point("later", 4, 6, [](int) { return std::array<float, 2>{1, 2}; });
  // A point from an older file, without the two constants.
  MP_path *old = MP_path_create("old", 1, &point_constant_names[0], POINT_TRACKS, point_track_names);
  MP_append_point(old);
  MP_value_write(old, 0, "t", 3);
  MP_value_write(old, 0, "x", 5);
  MP_path_add(track_head, old);
  auto o = capture(load_screen_positions);
  EXPECT_EQ(o.out,
            "loaded here to be at   30.00000    7.00000\n"
            "Adding constant screen_x\nAdding constant screen_y\n"
            "loaded old to be at    5.00000    0.00000\n");
  // "later" starts at frame 4, after the reference frame 3, so it is excluded.
  EXPECT_EQ(MP_constant_read(later, "screen_x"), SCREEN_EXCLUDED);
  EXPECT_EQ(MP_constant_read(old, "screen_x"), 5);
}

}  // namespace
