// Curve smoothing against the exact least-squares fit of the same spline, the mean and the
// ramp, the printed progress, the guards, the undo, and the choices of the panel's radios.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "brannow_core_test_util.h"
#include "brannow_smooth.h"
#include "brannow_track_file.h"

namespace {

using namespace brannow_test;

// A motion-like path with tracks "t" (when timed) and "v": keys at the times given.
MP_path *data_path(const std::vector<double> &times, const std::vector<double> &values, bool timed = true) {
  std::vector<const char *> tracks;
  // The "t" track is left out when untimed, so the smoother then has only "v" to work from.
  if (timed) tracks.push_back("t");
  tracks.push_back("v");
  MP_path *p = MP_path_create("data", 0, nullptr, int(tracks.size()), tracks.data());
  MP_append_points(p, int(values.size()));
  for (size_t i = 0; i < values.size(); i++) {
    if (timed) MP_value_write(p, int(i), "t", float(times[i]));
    MP_value_write(p, int(i), "v", float(values[i]));
  }
  // Only the first key's type is written.
  MP_type_write(p, 0, MP_LINEAR);
  return p;
}

std::vector<float> values_of(const MP_path *p, const char *track = "v") {
  std::vector<float> v;
  for (int i = 0; i < MP_num_points(p); i++) v.push_back(MP_value_read(p, i, track));
  return v;
}

double sse(const std::vector<float> &a, const std::vector<double> &b) {
  double e = 0;
  // Only a's length bounds the sum, so b must hold at least as many values.
  for (size_t i = 0; i < a.size(); i++) e += (a[i] - b[i]) * (a[i] - b[i]);
  return e;
}

// The least squares error of the best spline of m controls through (u_i, d_i): the spline is
// linear in its controls, so its columns come from evaluating unit controls, and the normal
// equations give the optimum.
double optimal_sse(const std::vector<double> &u, const std::vector<double> &d, int m) {
  const char *x = "x";
  MP_path *spline = MP_path_create("basis", 0, nullptr, 1, &x);
  MP_append_points(spline, m);
  const size_t n = u.size();
  std::vector<std::vector<double>> A(n, std::vector<double>(size_t(m)));
  for (int j = 0; j < m; j++) {
    // Column j of A is the spline with control j at 1 and all others at 0, evaluated at each u_i.
    // Because the spline is linear in its controls, any control vector c then gives the fit A * c.
    for (int k = 0; k < m; k++) MP_value_write(spline, k, "x", k == j ? 1.0f : 0.0f);
    for (size_t i = 0; i < n; i++) A[i][size_t(j)] = MP_eval(spline, float(u[i]), "x");
  }
  MP_path_destroy(spline);
  // Normal equations, solved by elimination with partial pivoting.
  std::vector<std::vector<double>> N(size_t(m), std::vector<double>(size_t(m) + 1, 0));
  for (size_t r = 0; r < size_t(m); r++) {
    for (size_t c = 0; c < size_t(m); c++)
      for (size_t i = 0; i < n; i++) N[r][c] += A[i][r] * A[i][c];
    for (size_t i = 0; i < n; i++) N[r][size_t(m)] += A[i][r] * d[i];
  }
  // Elimination picks, for each column, the largest pivot among the rows not yet used, then clears
  // that column from every other row, above and below, so N ends diagonal.
  for (size_t c = 0; c < size_t(m); c++) {
    size_t p = c;
    for (size_t r = c + 1; r < size_t(m); r++)
      if (std::fabs(N[r][c]) > std::fabs(N[p][c])) p = r;
    std::swap(N[c], N[p]);
    for (size_t r = 0; r < size_t(m); r++)
      if (r != c) {
        double f = N[r][c] / N[c][c];
        for (size_t k = c; k <= size_t(m); k++) N[r][k] -= f * N[c][k];
      }
  }
  double e = 0;
  for (size_t i = 0; i < n; i++) {
    double fit = 0;
    // Rows are never scaled to a unit pivot, so control j is N[j][m] / N[j][j].
    for (size_t j = 0; j < size_t(m); j++) fit += A[i][j] * N[j][size_t(m)] / N[j][j];
    e += (fit - d[i]) * (fit - d[i]);
  }
  return e;
}

// The descent written out: every trial evaluates the spline at every key.
std::vector<float> reference_smooth(const std::vector<float> &t, const std::vector<float> &d, int m) {
  const size_t n = d.size();
  std::vector<float> u(n);
  // Each key's parameter is its time scaled to 0..1 between the first and last keys: times 0, 30
  // and 90 give 0, 1/3 and 1.
  for (size_t i = 0; i < n; i++) u[i] = (t[i] - t[0]) / (t[n - 1] - t[0]);
  const char *x = "x";
  MP_path *data = data_path(std::vector<double>(t.begin(), t.end()), std::vector<double>(d.begin(), d.end()));
  MP_path *spline = MP_path_create("foo", 0, nullptr, 1, &x);
  MP_append_points(spline, m);
  // Control j starts at the data's value at the j-th of m evenly spaced times, so m = 4 over 0..90
  // samples the data at 0, 30, 60 and 90.
  for (int j = 0; j < m; j++)
    MP_value_write(spline, j, "x", MP_eval(data, float(t[0] + double(t[n - 1] - t[0]) * j / (m - 1)), "v"));
  auto error = [&] {
    double e = 0;
    for (size_t i = 0; i < n; i++) {
      double r = double(MP_eval(spline, u[i], "x")) - double(d[i]);
      e += r * r;
    }
    return e;
  };
  const float lo = *std::min_element(d.begin(), d.end()), hi = *std::max_element(d.begin(), d.end());
  const float range = hi - lo;
  double E = error();
  // The step starts at 1/100 of the data's range, and the search ends once it is no more than 1e-6
  // of it. A flat track has range 0, so the loop never runs.
  for (float step = range / 100; step > 1e-6 * range;) {
    // A move must cut the error by more than 0.01% to count at all.
    double best = 0.9999 * E;
    int row = -1;
    float sign = 0;
    // Every control is tried one step up and one step down and restored after each trial; only the
    // single best move is kept.
    for (int j = 0; j < m; j++)
      for (float sg : {1.0f, -1.0f}) {
        float keep = MP_value_read(spline, j, "x");
        MP_value_write(spline, j, "x", keep + sg * step);
        double e = error();
        if (e < best) best = e, row = j, sign = sg;
        MP_value_write(spline, j, "x", keep);
      }
    // When no move is good enough the step halves; after a move it stays the same for the next
    // round.
    if (row < 0) {
      step *= 0.5f;
    } else {
      MP_value_write(spline, row, "x", MP_value_read(spline, row, "x") + sign * step);
      E = best;
    }
  }
  std::vector<float> out;
  for (size_t i = 0; i < n; i++) out.push_back(MP_eval(spline, u[i], "x"));
  MP_path_destroy(spline);
  MP_path_destroy(data);
  return out;
}

class Smooth : public Tracker {
 protected:
  void TearDown() override {
    smooth_forget_undo();
    if (path_) MP_path_destroy(path_);
    Tracker::TearDown();
  }
  int smooth(int m, Output *out = nullptr) {
    // The undo buffer is sized to the path's keys and zeroed before each call, so the checks see
    // only what the smoother wrote into it.
    undo_.assign(size_t(MP_num_points(path_)), 0);
    int r = 0;
    Output o = capture([&] { r = smooth_track_values(path_, "v", m, undo_.data()); });
    if (out) *out = o;
    return r;
  }
  MP_path *path_ = nullptr;
  std::vector<float> undo_;
};

TEST_F(Smooth, ReachesTheLeastSquaresOptimumOfTheSameSpline) {
  // Noisy, unevenly spaced data; the fit is judged by its squared error alone.
  std::vector<double> t, d, u;
  uint32_t h = 5;
  for (int i = 0; i < 70; i++) {
    // Times are one apart, shifted by 0, 0.4 or 0.8, so the spacing is uneven.
    t.push_back(10 + i + (i % 3) * 0.4);
    // A linear congruential generator with a fixed seed gives the same noise on every run, from 0
    // up to 255/64 = 3.98 (the top byte over 64).
    h = h * 1664525u + 1013904223u;
    d.push_back(20 * std::sin(t.back() * 0.09) + 3 * std::cos(t.back() * 0.5) + double(h >> 24) / 64.0);
  }
  // u is worked out in float, as the reference descent does.
  for (double ti : t) u.push_back(float((float(ti) - float(t.front())) / (float(t.back()) - float(t.front()))));
  for (int m : {2, 3, 5, 9}) {
    SCOPED_TRACE(m);
    path_ = data_path(t, d);
    ASSERT_EQ(smooth(m), SMOOTH_DONE);
    double best = optimal_sse(u, d, m);
    // The fit may exceed the exact optimum by 0.5%, and may fall below it by only 0.1% for
    // rounding.
    EXPECT_LE(sse(values_of(path_), d), best * 1.005);
    EXPECT_GE(sse(values_of(path_), d), best * 0.999);
    // The undo buffer must receive the original values.
    EXPECT_EQ(undo_, std::vector<float>(d.begin(), d.end()));
    MP_path_destroy(path_);
    path_ = nullptr;
  }
}

TEST_F(Smooth, TakesTheSameStepsAsTheDescentWrittenOut) {
  std::vector<float> t, d;
  for (int i = 0; i < 40; i++) t.push_back(float(3 * i + i % 2)), d.push_back(float(std::sin(i * 0.3) * 10 + (i % 4)));
  for (int m : {2, 4, 7, 12}) {
    path_ = data_path(std::vector<double>(t.begin(), t.end()), std::vector<double>(d.begin(), d.end()));
    smooth(m);
    // The floats must match exactly, so the smoother must try the same moves in the same order as
    // the reference.
    EXPECT_EQ(values_of(path_), reference_smooth(t, d, m)) << m;
    MP_path_destroy(path_);
    path_ = nullptr;
  }
}

TEST_F(Smooth, OneControlGivesTheMean) {
  for (int m : {1, 0, -3}) {
    path_ = data_path({1, 2, 3, 4}, {1, 2, 3, 10});
    ASSERT_EQ(smooth(m), SMOOTH_DONE);
    // With at most one control, every key gets the mean, (1 + 2 + 3 + 10) / 4 = 4.
    EXPECT_EQ(values_of(path_), std::vector<float>(4, 4.0f));
    MP_path_destroy(path_);
    path_ = nullptr;
  }
}

TEST_F(Smooth, TwoControlsReproduceARamp) {
  std::vector<double> t, d;
  for (int i = 0; i < 30; i++) t.push_back(i), d.push_back(5 + 0.5 * i);
  // The ramp must also be reproduced within 0.02 when the path has no "t" track.
  for (bool timed : {true, false}) {
    path_ = data_path(t, d, timed);
    ASSERT_EQ(smooth(2), SMOOTH_DONE);
    std::vector<float> v = values_of(path_);
    for (size_t i = 0; i < v.size(); i++) EXPECT_NEAR(v[i], d[i], 0.02) << i;
    MP_path_destroy(path_);
    path_ = nullptr;
  }
}

TEST_F(Smooth, PrintsItsProgress) {
  path_ = data_path({0, 1, 2, 3, 4, 5}, {0, 3, 1, 4, 1, 5});
  Output o;
  smooth(3, &o);
  // rfind from position 0 returns 0 only when the output starts with these lines and the first
  // progress dot.
  EXPECT_EQ(o.out.rfind("saving undo data\nallocated space\nassigned initial conditions\ncreated new path\n.", 0), 0u)
      << o.out;
  // The step halves from 5/100 until it is 1e-6 of the range: 14 times.
  EXPECT_EQ(count_of(o.out, "delta = "), 14);
  // After the first halving, 0.05 becomes 0.025.
  EXPECT_NE(o.out.find("delta =    0.02500\n"), std::string::npos);
  // A constant track needs no descent: the keys keep their value.
  MP_path_destroy(path_);
  path_ = data_path({0, 1, 2}, {7, 7, 7});
  smooth(3, &o);
  EXPECT_EQ(o.out, "saving undo data\nallocated space\nassigned initial conditions\ncreated new path\n");
  EXPECT_EQ(values_of(path_), std::vector<float>(3, 7.0f));
}

TEST_F(Smooth, KeysThatGiveNoParameterAreLeftAlone) {
  struct Case {
    std::vector<double> t, v;
    const char *line;
  } cases[] = {
      {{4}, {9}, "cannot smooth v of data: fewer than two keys\n"},
      {{}, {}, "cannot smooth v of data: fewer than two keys\n"},
      {{6, 6, 6}, {1, 2, 3}, "cannot smooth v of data: first and last keys at the same time\n"},
  };
  for (const Case &c : cases) {
    path_ = data_path(c.t, c.v);
    Output o;
    // A refusal comes right after the undo line and leaves the keys as they were.
    EXPECT_EQ(smooth(3, &o), SMOOTH_NOT_SMOOTHED);
    EXPECT_EQ(o.out, std::string("saving undo data\n") + c.line);
    EXPECT_EQ(values_of(path_), std::vector<float>(c.v.begin(), c.v.end()));
    MP_path_destroy(path_);
    path_ = nullptr;
  }
}

class SmoothPanel : public Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    ASSERT_EQ(load_track_file(path("track.mp").c_str(), 0), TRACK_OK);
    // Keys 0..19 get a scale_x cycling through 1.00..1.04 and a translate_x of i squared, so both
    // tracks vary.
    for (int i = 0; i < 20; i++) {
      int k = MP_insert_key(motion_path, i);
      MP_value_write(motion_path, k, "scale_x", 1 + 0.01f * float(i % 5));
      MP_value_write(motion_path, k, "translate_x", float(i * i));
    }
  }
  void TearDown() override {
    smooth_forget_undo();
    Tracker::TearDown();
  }
  int do_it(int path_choice, int track_choice, int points) {
    int r = 0;
    capture([&] { r = smooth_do_it(path_choice, track_choice, points); });
    return r;
  }
};

TEST_F(SmoothPanel, DoItSmoothsTheChosenTrackAndUndoRestoresItExactly) {
  const std::vector<float> before = values_of(motion_path, "scale_x"), other = values_of(motion_path, "translate_x");
  const int dirty = dirty_count;
  ASSERT_EQ(do_it(SMOOTH_MOTION, 1, 1), SMOOTH_DONE);  // "2D tracking", "Scale X"
  EXPECT_NE(values_of(motion_path, "scale_x"), before);
  EXPECT_EQ(values_of(motion_path, "translate_x"), other);
  // Smoothing marks the data dirty once, and undo restores the 20 values without marking it again.
  EXPECT_EQ(dirty_count, dirty + 1);
  EXPECT_TRUE(smooth_can_undo());
  EXPECT_EQ(smooth_undo_values(), 20);
  EXPECT_EQ(values_of(motion_path, "scale_x"), before);
  EXPECT_EQ(dirty_count, dirty + 1);
  // A second Undo does nothing.
  MP_value_write(motion_path, 0, "scale_x", 5);
  EXPECT_FALSE(smooth_can_undo());
  EXPECT_EQ(smooth_undo_values(), 0);
  EXPECT_EQ(MP_value_read(motion_path, 0, "scale_x"), 5);
}

TEST_F(SmoothPanel, UndoWritesBackOnlyTheKeysThatAreLeft) {
  const std::vector<float> before = values_of(motion_path, "translate_x");
  ASSERT_EQ(do_it(SMOOTH_MOTION, 5, 3), SMOOTH_DONE);
  // Deleting the last five keys leaves 15, and undo restores only those.
  MP_delete_points(motion_path, 15, 5);
  EXPECT_EQ(smooth_undo_values(), 15);
  EXPECT_EQ(values_of(motion_path, "translate_x"), std::vector<float>(before.begin(), before.begin() + 15));
}

TEST_F(SmoothPanel, LoadingTrackDataDropsTheUndo) {
  ASSERT_EQ(do_it(SMOOTH_MOTION, 5, 3), SMOOTH_DONE);
  // Loading another track file drops the undo.
  ASSERT_EQ(load_track_file(path("other.mp").c_str(), 0), TRACK_OK);
  EXPECT_FALSE(smooth_can_undo());
  EXPECT_EQ(smooth_undo_values(), 0);
}

TEST_F(SmoothPanel, ChoicesOfTheRadios) {
  int def = -1;
  // Each list is indexed from its first entry, and the default is its last entry.
  // smooth_track_name counts the same way: camera 0 is "fov" and 6 is "cx", motion 3 is "rotate",
  // and motion 6 lies past the six entries.
  EXPECT_STREQ(smooth_track_choices(SMOOTH_CAMERA, &def), "FOV|Z rotation|Y rotation|X rotation|Z position|Y position|X position");
  EXPECT_EQ(def, 6);
  EXPECT_STREQ(smooth_track_choices(SMOOTH_OBJECT, &def), "Z rotation|Y rotation|X rotation|Z position|Y position|X position");
  EXPECT_EQ(def, 5);
  EXPECT_STREQ(smooth_track_choices(SMOOTH_MOTION, &def), "Scale Y|Scale X|Scale|Rotation|Translate Y|Translate X");
  EXPECT_EQ(def, 5);
  EXPECT_STREQ(smooth_track_name(SMOOTH_CAMERA, 0), "fov");
  EXPECT_STREQ(smooth_track_name(SMOOTH_CAMERA, 6), "cx");
  EXPECT_STREQ(smooth_track_name(SMOOTH_OBJECT, 3), "tz");
  EXPECT_STREQ(smooth_track_name(SMOOTH_MOTION, 3), "rotate");
  EXPECT_EQ(smooth_track_name(SMOOTH_MOTION, 6), nullptr);
  EXPECT_EQ(smooth_path_of(SMOOTH_CAMERA), camera_path);
  // A path that does not exist changes nothing.
  camera_path = nullptr;
  EXPECT_EQ(do_it(SMOOTH_CAMERA, 0, 5), SMOOTH_NO_PATH);
  EXPECT_FALSE(smooth_can_undo());
}

// A track that cannot be smoothed changes nothing, the undo of the smoothing before included,
// and says why for the dialog.
TEST_F(SmoothPanel, RefusalsKeepTheUndoAndSayWhy) {
  const std::vector<float> before = values_of(motion_path, "translate_x");
  // This first smoothing sets up the undo that the refusals must keep.
  ASSERT_EQ(do_it(SMOOTH_MOTION, 5, 3), SMOOTH_DONE);
  const struct {
    int path, track, result;
    const char *message;
  } cases[] = {
      {SMOOTH_CAMERA, 6, SMOOTH_NOT_SMOOTHED, "cannot smooth cx of camera: fewer than two keys"},
      {SMOOTH_MOTION, 7, SMOOTH_NO_TRACK, "cannot smooth (none): no such track in motion"},
  };
  for (const auto &c : cases) {
    std::string message;
    Output o;
    int r = 0;
    // Each refusal returns its code, puts the message in the out string, and prints the message
    // with a newline to stderr.
    o = capture([&] { r = smooth_do_it(c.path, c.track, 3, &message); });
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(o.err, std::string(c.message) + "\n");
    EXPECT_TRUE(smooth_can_undo());
  }
  // The kept undo still restores all 20 translate_x values from the first smoothing.
  EXPECT_EQ(smooth_undo_values(), 20);
  EXPECT_EQ(values_of(motion_path, "translate_x"), before);
}

}  // namespace
