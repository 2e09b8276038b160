// Per-frame 2D transform estimation over the tracked points.
#include "brannow_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "brannow_points.h"
#include "brannow_state.h"

namespace {

motion_parameters params = {0, 0, 0, 1, 1, 1, 0, 0};

constexpr double kPi = 3.14159265358979323846;
constexpr int kParameters = 6;
const char *const kParameterNames[kParameters] = {"translate_x", "translate_y", "rotate",
                                                  "scale",       "scale_x",     "scale_y"};
const double kStartValues[kParameters] = {0, 0, 0, 1, 1, 1};

double *parameter(motion_parameters &p, int i) {
  double *slots[kParameters] = {&p.translate_x, &p.translate_y, &p.rotate, &p.scale, &p.scale_x, &p.scale_y};
  return slots[i];
}

// The motion transform as x' = a x + b y + e, y' = c x + d y + f. The fits evaluate it in
// double precision: the finite differences of the Gauss-Newton steps divide residual changes
// by 0.1, and single-precision positions of a 2K frame would leave too little of them.
struct affine {
  double a, b, c, d, e, f;
};

affine motion_affine(const motion_parameters &p, int ana) {
  const double k = ana ? 2.0 : 1.0;
  const double r = p.rotate * kPi / 180.0;
  const double cs = std::cos(r), sn = std::sin(r);
  const double gx = p.scale * p.scale_x, gy = p.scale * p.scale_y;
  affine m;
  m.a = gx * cs;
  m.b = -gx * sn / k;
  m.c = gy * k * sn;
  m.d = gy * cs;
  m.e = p.center_x + p.translate_x - (m.a * p.center_x + m.b * p.center_y);
  m.f = p.center_y + p.translate_y - (m.c * p.center_x + m.d * p.center_y);
  return m;
}

void residual(const affine &m, const track_pair &q, double *rx, double *ry) {
  const double x = q.current[0], y = q.current[1];
  *rx = m.a * x + m.b * y + m.e - q.target[0];
  *ry = m.c * x + m.d * y + m.f - q.target[1];
}

double error_of(const affine &m, int count, const track_pair *pairs) {
  double sum = 0;
  for (int k = 0; k < count; k++) {
    double rx, ry;
    residual(m, pairs[k], &rx, &ry);
    sum += pairs[k].weight * (rx * rx + ry * ry);
  }
  return sum;
}

double current_error(int count, const track_pair *pairs) {
  return error_of(motion_affine(params, anamorphic), count, pairs);
}

// ---- track data helpers ----

bool has_track(const MP_path *p, const char *name) { return MP_get_track_index(p, name) >= 0; }
bool has_constant(const MP_path *p, const char *name) { return MP_get_constant_index(p, name) >= 0; }

bool excluded(const MP_path *p) {
  int i = MP_get_constant_index(p, "screen_x");
  return i >= 0 && p->constant_values[i] == SCREEN_EXCLUDED;
}

// Points of files written before the exclusion marker existed gain it when first marked; false
// after a line when memory runs out for it.
bool add_screen_constants(MP_path *p) {
  for (const char *name : {"screen_x", "screen_y"})
    if (!has_constant(p, name) && MP_constant_add(p, 1, &name) != 1) {
      std::fprintf(stderr, "brannow ERROR: out of memory for the screen position of %s\n", p->name);
      return false;
    }
  return true;
}

void mark_excluded(MP_path *p) {
  if (add_screen_constants(p)) MP_constant_write(p, "screen_x", SCREEN_EXCLUDED);
}

void set_screen(MP_path *p, float x, float y) {
  if (!add_screen_constants(p)) return;
  MP_constant_write(p, "screen_x", x);
  MP_constant_write(p, "screen_y", y);
}

float eval_at(const MP_path *p, int frame, const char *track) { return MP_eval(p, float(frame), track); }


// Step 1 of a fit: the centre from the motion path and the anamorphic flag from the
// preferences.
void take_centre_and_aspect() {
  if (motion_path) {
    params.center_x = has_constant(motion_path, "center_x") ? MP_constant_read(motion_path, "center_x") : 0;
    params.center_y = has_constant(motion_path, "center_y") ? MP_constant_read(motion_path, "center_y") : 0;
  }
  if (preferences_path && has_constant(preferences_path, "anamorphic"))
    anamorphic = truncate_to_int(MP_constant_read(preferences_path, "anamorphic"));
}

track_pair make_pair(float cx, float cy, float tx, float ty, float weight) {
  return track_pair{{cx, cy, 0, 1}, {tx, ty, 0, 1}, weight};
}

void steady_pairs(int frame, std::vector<track_pair> *pairs) {
  const int ref = preferences_path ? truncate_to_int(MP_constant_read(preferences_path, "ref_frame")) : 0;
  for (MP_path *p = track_head->paths; p; p = p->next) {
    if (!is_point_path(p)) continue;
    if (!point_valid_at(p, frame)) mark_excluded(p);
  }
  for (MP_path *p = track_head->paths; p; p = p->next) {
    std::printf("%s, 0x%x, %d\n", p->name, unsigned(uintptr_t(p->next)), int(pairs->size()));
    if (!is_point_path(p) || !point_valid_at(p, frame) || excluded(p)) continue;
    float tx, ty;
    if (point_valid_at(p, ref)) {
      tx = eval_at(p, ref, "x");
      ty = eval_at(p, ref, "y");
    } else {
      steady_target(p, frame, &tx, &ty);
    }
    std::printf("i = %d\n", int(pairs->size()));
    pairs->push_back(make_pair(eval_at(p, frame, "x"), eval_at(p, frame, "y"), tx, ty, 1));
  }
}

// Sums of i, i^2, v and i v over the frames of a window, i counted from its first frame.
struct line_sums {
  double count = 0, si = 0, sii = 0, sv = 0, siv = 0;

  void add(double i, double v) {
    count += 1, si += i, sii += i * i, sv += v, siv += i * v;
  }
  // The value v at every i of i0..i1, in closed form.
  void add_constant(double i0, double i1, double v) {
    if (i1 < i0) return;
    auto squares = [](double k) { return k * (k + 1) * (2 * k + 1) / 6; };
    const double n = i1 - i0 + 1, s = (i0 + i1) * n / 2;
    count += n, si += s, sii += squares(i1) - squares(i0 - 1), sv += v * n, siv += v * s;
  }
  void line(double *slope, double *intercept) const {
    // One frame has no slope: the line is flat through its value.
    if (count <= 1) {
      *slope = 0;
      *intercept = count == 1 ? sv : 0;
      return;
    }
    const double den = si * si - count * sii;
    *slope = (si * sv - count * siv) / den;
    *intercept = (si * siv - sii * sv) / den;
  }
};

// How far a point's valid frames reach from frame (valid there) within w frames, towards
// dir (-1 or 1), asked of the point's walk (one pass over its keys for both ends, where
// point_valid_at would scan them for every frame of the window). Before its first key and after
// its last a point's validity no longer changes, so the walk crosses those stretches in one
// step, however wide the window.
long long window_end(point_validity *walk, int frame, long long w, int dir, int first, int last) {
  const long long limit = std::clamp((long long)frame + dir * w, (long long)INT32_MIN, (long long)INT32_MAX);
  long long at = frame;
  while (at != limit) {
    const long long next = at + dir;
    if (!point_valid_next(walk, int(next))) return at;
    if (next < first)
      at = dir < 0 ? limit : std::min(limit, (long long)first - 1);
    else if (next > last)
      at = dir > 0 ? limit : std::max(limit, (long long)last + 1);
    else
      at = next;
  }
  return at;
}

// The least-squares line of a track over the window lo..hi (i = frame - lo). Frames before
// the first key and after the last hold the end keys' values, summed in closed form.
void window_line(const MP_path *p, const char *track, long long lo, long long hi, int first, int last,
                 double *slope, double *intercept) {
  line_sums sums;
  const int n = MP_num_points(p);
  sums.add_constant(0, double(std::min(hi, (long long)first - 1) - lo), MP_value_read(p, 0, track));
  for (long long f = std::max(lo, (long long)first); f <= std::min(hi, (long long)last); f++)
    sums.add(double(f - lo), MP_eval(p, float(f), track));
  sums.add_constant(double(std::max(lo, (long long)last + 1) - lo), double(hi - lo), MP_value_read(p, n - 1, track));
  sums.line(slope, intercept);
}

void smooth_pairs(int frame, int window, std::vector<track_pair> *pairs) {
  // A negative window means no neighbours at all, as 0 does.
  const long long w = window > 0 ? window : 0;
  for (MP_path *p = track_head->paths; p; p = p->next) {
    if (!has_track(p, "x")) continue;
    point_validity walk;
    point_validity_start(&walk, p);
    if (!point_valid_next(&walk, frame)) continue;
    const int first = point_key_frame(p, 0), last = point_key_frame(p, MP_num_points(p) - 1);
    const long long lo = window_end(&walk, frame, w, -1, first, last);
    const long long hi = window_end(&walk, frame, w, 1, first, last);
    double sx, ix, sy, iy;
    window_line(p, "x", lo, hi, first, last, &sx, &ix);
    window_line(p, "y", lo, hi, first, last, &sy, &iy);
    const double at = double(frame - lo);
    const double share = double(frame - lo + 1) * double(hi - frame + 1) / (double(w + 1) * double(w + 1));
    pairs->push_back(make_pair(eval_at(p, frame, "x"), eval_at(p, frame, "y"), float(sx * at + ix),
                               float(sy * at + iy), float(share * share)));
  }
}

// True when J J^T (J: rows x cols, one row per active parameter) cannot be inverted: a row
// without effect, or rows that depend on each other (all points at one spot, scales with
// every point on the centre). Judged on J J^T scaled to a unit diagonal, so parameters of
// different units compare fairly; single precision cannot resolve what is flat below 1e-7.
bool normal_matrix_singular(int rows, int cols, const std::vector<double> &j) {
  std::array<double, kParameters * kParameters> g{};
  for (int r = 0; r < rows; r++)
    for (int s = r; s < rows; s++) {
      double dot = 0;
      for (int k = 0; k < cols; k++) dot += j[size_t(r) * cols + k] * j[size_t(s) * cols + k];
      g[r * rows + s] = g[s * rows + r] = dot;
    }
  std::array<double, kParameters> scale{};
  for (int r = 0; r < rows; r++) {
    const double d = g[r * rows + r];
    if (!(d > 0) || !std::isfinite(d)) return true;
    scale[r] = 1 / std::sqrt(d);
  }
  for (int r = 0; r < rows; r++)
    for (int s = 0; s < rows; s++) g[r * rows + s] *= scale[r] * scale[s];
  for (int c = 0; c < rows; c++) {
    int best = c;
    for (int r = c + 1; r < rows; r++)
      if (std::fabs(g[r * rows + c]) > std::fabs(g[best * rows + c])) best = r;
    if (!(std::fabs(g[best * rows + c]) > 1e-7)) return true;
    if (best != c)
      for (int k = 0; k < rows; k++) std::swap(g[c * rows + k], g[best * rows + k]);
    for (int r = c + 1; r < rows; r++) {
      const double f = g[r * rows + c] / g[c * rows + c];
      for (int k = c; k < rows; k++) g[r * rows + k] -= f * g[c * rows + k];
    }
  }
  return false;
}

double gauss_newton(int frame, const bool active[kParameters], int count, const track_pair *pairs) {
  int which[kParameters], n = 0;
  for (int i = 0; i < kParameters; i++)
    if (active[i]) which[n++] = i;
  if (n == 0) return current_error(count, pairs);
  const int cols = 2 * count;
  // One set of matrices per fit.
  const size_t entries = size_t(n) * size_t(cols);
  std::vector<double> jd(entries), base(static_cast<size_t>(cols));
  std::vector<float> j(entries), pinv(entries), r(static_cast<size_t>(cols)), delta(static_cast<size_t>(n));
  for (int iteration = 0; iteration < 10; iteration++) {
    const affine m = motion_affine(params, anamorphic);
    for (int k = 0; k < count; k++) residual(m, pairs[k], &base[2 * k], &base[2 * k + 1]);
    for (int q = 0; q < n; q++) {
      double *v = parameter(params, which[q]);
      const double saved = *v, d = which[q] < 3 ? 0.1 : 0.01;
      *v += d;
      const affine moved = motion_affine(params, anamorphic);
      *v = saved;
      double *row = &jd[size_t(q) * cols];
      for (int k = 0; k < count; k++) {
        double rx, ry;
        residual(moved, pairs[k], &rx, &ry);
        row[2 * k] = (rx - base[2 * k]) / d;
        row[2 * k + 1] = (ry - base[2 * k + 1]) / d;
      }
    }
    if (normal_matrix_singular(n, cols, jd)) {
      std::fprintf(stderr, "ERROR: singular normal matrix at frame %d, step skipped\n", frame);
      break;
    }
    for (size_t i = 0; i < jd.size(); i++) j[i] = float(jd[i]);
    for (int i = 0; i < cols; i++) r[size_t(i)] = float(base[size_t(i)]);
    MXN_pseudo_inverse(n, cols, j.data(), pinv.data());
    MXN_multiply(1, cols, r.data(), cols, n, pinv.data(), delta.data());
    for (int q = 0; q < n; q++) *parameter(params, which[q]) -= delta[size_t(q)];
  }
  return current_error(count, pairs);
}

double coordinate_descent(const bool active[kParameters], int count, const track_pair *pairs) {
  double step = 5;
  double best = current_error(count, pairs);
  while (step > 1e-6) {
    best = current_error(count, pairs);
    int best_parameter = -1;
    double best_move = 0;
    for (int i = 0; i < kParameters; i++) {
      if (!active[i]) continue;
      double *v = parameter(params, i);
      const double saved = *v, move = i >= 3 ? step * 0.1 : step;
      for (double sign : {1.0, -1.0}) {
        *v = saved + sign * move;
        const double e = current_error(count, pairs);
        if (e < best) {
          best = e;
          best_parameter = i;
          best_move = sign * move;
        }
        *v = saved;
      }
    }
    if (best_parameter < 0)
      step *= 0.5;
    else
      *parameter(params, best_parameter) += best_move;
  }
  return best;
}

// Points valid at frame but left out of the fit get the position the fitted transform gives
// them, which lets them back into the fits of the following frames.
void carry_excluded_points(int frame) {
  MX_matrix m;
  build_motion_matrix(params.translate_x, params.translate_y, params.rotate, params.scale, params.scale_x,
                      params.scale_y, params.center_x, params.center_y, anamorphic, &m);
  for (MP_path *p = track_head->paths; p; p = p->next) {
    if (!is_point_path(p) || !point_valid_at(p, frame) || !excluded(p)) continue;
    const float at[3] = {eval_at(p, frame, "x"), eval_at(p, frame, "y"), 0};
    float moved[3];
    MX_xform_point(at, &m, moved);
    set_screen(p, moved[0], moved[1]);
    std::printf("Found %s to be at %10.5f %10.5f\n", p->name, moved[0], moved[1]);
  }
}

}  // namespace

motion_parameters *transform_parameters(void) { return &params; }

void build_motion_matrix(double translate_x, double translate_y, double rotate, double scale, double scale_x,
                         double scale_y, double center_x, double center_y, int ana, MX_matrix *m) {
  MX_identity(m);
  MX_translate(m, float(translate_x), float(translate_y), 0);
  MX_translate(m, float(center_x), float(center_y), 0);
  MX_scale(m, float(scale * scale_x), float(scale * scale_y), 1);
  if (ana) MX_scale(m, 1, 2, 1);
  MX_rotate_deg(m, 'z', float(rotate));
  if (ana) MX_scale(m, 1, 0.5f, 1);
  MX_translate(m, float(-center_x), float(-center_y), 0);
}

void motion_values_at(const MP_path *motion, float frame, double values[6]) {
  for (int i = 0; i < kParameters; i++) {
    const bool keyed = motion && MP_num_points(motion) > 0 && has_track(motion, kParameterNames[i]);
    values[i] = keyed ? MP_eval(motion, frame, kParameterNames[i]) : kStartValues[i];
  }
}

double transform_error(int count, const track_pair *pairs) { return current_error(count, pairs); }

void pair_residual(int count, const track_pair *pairs, int index, double *rx, double *ry) {
  if (index < 0 || index >= count) {
    *rx = *ry = 0;
    return;
  }
  residual(motion_affine(params, anamorphic), pairs[index], rx, ry);
}

void fit_line(int count, const double *values, double *slope, double *intercept) {
  line_sums sums;
  for (int i = 0; i < count; i++) sums.add(i, values[i]);
  sums.line(slope, intercept);
}

void steady_target(MP_path *point, int frame, float *x, float *y) {
  *x = MP_value_read(point, 0, "x");
  *y = MP_value_read(point, 0, "y");
  const int first = truncate_to_int(MP_value_read(point, 0, "t"));
  if (first > frame) {
    std::fprintf(stderr, "ERROR: cannot find position for path %s for frame %d\n", point->name, frame);
    return;
  }
  const int row = motion_path ? MP_get_key_index(motion_path, first) : -1;
  if (row < 0) {
    std::fprintf(stderr, "ERROR: cannot find motion key for frame %d\n", first);
    return;
  }
  double v[kParameters];
  for (int i = 0; i < kParameters; i++)
    v[i] = has_track(motion_path, kParameterNames[i]) ? MP_value_read(motion_path, row, kParameterNames[i])
                                                     : kStartValues[i];
  MX_matrix m;
  build_motion_matrix(v[0], v[1], v[2], v[3], v[4], v[5], params.center_x, params.center_y, anamorphic, &m);
  const float p[3] = {*x, *y, 0};
  float out[3];
  MX_xform_point(p, &m, out);
  *x = out[0];
  *y = out[1];
  if (MP_num_points(point) > 1 && point_key_frame(point, 1) == frame)
    std::printf("Found position of %s to be %10.5f %10.5f\n", point->name, *x, *y);
}

int collect_track_pairs(const transform_settings *s, int frame, std::vector<track_pair> *pairs) {
  pairs->clear();
  take_centre_and_aspect();
  if (!track_head) return 0;
  if (s->steady_state == 1)
    steady_pairs(frame, pairs);
  else
    smooth_pairs(frame, s->smoothing_window, pairs);
  return int(pairs->size());
}

double estimate_transform(const transform_settings *s, int frame, double *translate_x, double *translate_y,
                          double *rotate, double *scale, double *scale_x, double *scale_y) {
  double *out[kParameters] = {translate_x, translate_y, rotate, scale, scale_x, scale_y};
  std::vector<track_pair> pairs;
  const int n = collect_track_pairs(s, frame, &pairs);
  for (int i = 0; i < kParameters; i++) *parameter(params, i) = kStartValues[i];
  if (n == 0) {
    std::fprintf(stderr, "ERROR: no valid data points\n");
    for (int i = 0; i < kParameters; i++) *out[i] = kStartValues[i];
    // Points that were all left out must still be let back in, or no later frame would
    // have any.
    if (track_head) carry_excluded_points(frame);
    return NO_POINTS_APE;
  }

  bool active[kParameters] = {s->translate_x_active != 0, s->translate_y_active != 0, s->rotate_active != 0,
                              s->scale_active != 0,       s->scale_x_active != 0,     s->scale_y_active != 0};
  if (n <= 1) active[2] = active[3] = false;
  if (n <= 2) active[4] = active[5] = false;

  if (active[0] && active[1] && active[3]) {
    double mcx = 0, mcy = 0, mtx = 0, mty = 0;
    for (const track_pair &q : pairs) {
      mcx += q.current[0];
      mcy += q.current[1];
      mtx += q.target[0];
      mty += q.target[1];
    }
    mcx /= n, mcy /= n, mtx /= n, mty /= n;
    float d1 = 0, d2 = 0;
    for (const track_pair &q : pairs) {
      d1 += float(std::hypot(q.current[0] - mcx, q.current[1] - mcy));
      d2 += float(std::hypot(q.target[0] - mtx, q.target[1] - mty));
    }
    // Points that all sit on one spot give no scale; it stays at its start value.
    if (d1 > 0 && std::isfinite(d2 / d1)) params.scale = d2 / d1;
    params.translate_x = mtx - (params.center_x + params.scale * (mcx - params.center_x));
    params.translate_y = mty - (params.center_y + params.scale * (mcy - params.center_y));
    if (active[2]) {
      double best = transform_error(n, pairs.data());
      int best_angle = 0;
      for (int angle = 5; angle < 360; angle += 5) {
        params.rotate = angle;
        const double e = transform_error(n, pairs.data());
        if (e < best) {
          best = e;
          best_angle = angle;
        }
      }
      params.rotate = best_angle;
    }
  }

  if (!s->default_disabled) {
    double now[kParameters];
    motion_values_at(motion_path, float(frame), now);
    for (int i = 0; i < kParameters; i++)
      if (!active[i]) *parameter(params, i) = now[i];
  }

  const double error = s->old_style ? coordinate_descent(active, n, pairs.data())
                                    : gauss_newton(frame, active, n, pairs.data());

  // The scan and the steps may leave the angle anywhere; keyed values near 0 keep the motion
  // curve continuous for shots that are steady already, so that interpolating or smoothing
  // it never passes through half a turn between 359 and 1 degree.
  if (active[2]) params.rotate = std::remainder(params.rotate, 360.0);
  for (int i = 0; i < kParameters; i++) *out[i] = *parameter(params, i);
  carry_excluded_points(frame);
  return std::sqrt(error / n);
}

void load_screen_positions(void) {
  if (!track_head) return;
  const int ref = preferences_path ? truncate_to_int(MP_constant_read(preferences_path, "ref_frame")) : 0;
  for (MP_path *p = track_head->paths; p; p = p->next) {
    if (!is_point_path(p)) continue;
    add_screen_constants(p);
    if (point_valid_at(p, ref)) {
      const float x = eval_at(p, ref, "x"), y = eval_at(p, ref, "y");
      set_screen(p, x, y);
      std::printf("loaded %s to be at %10.5f %10.5f\n", p->name, x, y);
    } else {
      set_screen(p, SCREEN_EXCLUDED, 0);
    }
  }
}
