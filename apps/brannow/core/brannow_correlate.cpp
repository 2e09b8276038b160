// Correlation tracking of one point at one frame.
//
// The search is exact: every candidate displacement is judged by its full sum of squared
// differences, with ties going to the earlier candidate of the search order (larger y, then
// larger x displacement). It is fast because a candidate is dropped as soon as its partial
// sum shows that it cannot win (the sums only grow), because the mean correction is added in
// closed form from box sums instead of per pixel, and because the inner loops run on SIMD
// kernels (brannow_correlate_kernels.h).
#include "brannow_correlate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "brannow_correlate_kernels.h"
#include "brannow_frames.h"
#include "brannow_marker.h"
#include "brannow_points.h"
#include "brannow_state.h"

RAS_raster *reference_image = nullptr;
int reference_frame = -1;

using correlate_kernels::KERNEL_SLACK;
using correlate_kernels::kernels;

namespace {

// A column of the window on a row that lies off the current image costs three channels of
// 255^2; a pixel off the image on a row that lies on it costs three times 255.
constexpr int64_t kRowOutside = 195075;
constexpr int64_t kPixelOutside = 765;
// Values of the extract where it lies off the current image, by channel.
constexpr uint8_t kOutsideValue[3] = {255, 0, 128};
// Rows summed between two checks of a candidate against the best so far.
constexpr int kBand = 4;
// Positions and displacements beyond this are not positions in any image.
constexpr double kFar = 1e8;

bool usable(double v) { return std::isfinite(v) && std::fabs(v) < kFar; }

int mean_of(int64_t sum, int64_t n) { return int(std::floor(double(sum) / double(n) + 0.5)); }

int64_t isqrt(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = int64_t(std::sqrt(double(v)));
  while (r > 0 && r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return r;
}

int clamp_int(int64_t v) { return int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, v))); }

// The channels a "Channels" value compares: all three for RGB and any unknown value.
std::vector<int> channels_of(int channels) {
  switch (channels) {
    case CHANNELS_BLUE: return {RAS_CHAN_B};
    case CHANNELS_GREEN: return {RAS_CHAN_G};
    case CHANNELS_RED: return {RAS_CHAN_R};
    default: return {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B};
  }
}

bool has_colour(const RAS_raster *r) {
  return r && r->bytes_per_sample == RAS_SAMPLES_8 && r->plane8[RAS_CHAN_R] && r->plane8[RAS_CHAN_G] &&
         r->plane8[RAS_CHAN_B] && r->width > 0 && r->height > 0;
}

// Sums of a rectangle of one plane, from a table of (w + 1) x (h + 1) running sums.
struct Integral {
  int64_t x0 = 0, y0 = 0;
  int w = 0, h = 0;
  std::vector<int64_t> s;

  void build(const RAS_raster *r, int chan, int64_t bx0, int64_t by0, int bw, int bh) {
    x0 = bx0, y0 = by0, w = bw, h = bh;
    s.assign(size_t(w + 1) * size_t(h + 1), 0);
    const uint8_t *plane = r->plane8[chan];
    for (int y = 0; y < h; y++) {
      const uint8_t *row = plane + (by0 + y - r->window_bottom) * r->width + (bx0 - r->window_left);
      int64_t *above = &s[size_t(y + 1) * size_t(w + 1)], *below = &s[size_t(y) * size_t(w + 1)];
      int64_t run = 0;
      for (int x = 0; x < w; x++) {
        run += row[x];
        above[x + 1] = below[x + 1] + run;
      }
    }
  }
  // Sum over xa..xb, ya..yb (inclusive, inside the table's rectangle).
  int64_t box(int64_t xa, int64_t ya, int64_t xb, int64_t yb) const {
    size_t stride = size_t(w + 1);
    size_t c0 = size_t(xa - x0), c1 = size_t(xb - x0 + 1), r0 = size_t(ya - y0), r1 = size_t(yb - y0 + 1);
    return s[r1 * stride + c1] - s[r0 * stride + c1] - s[r1 * stride + c0] + s[r0 * stride + c0];
  }
};

// Samples of a rectangle of some channels of a raster as 16-bit planes, one after the other.
struct Planes16 {
  int64_t x0 = 0, y0 = 0;
  int w = 0, h = 0;
  std::vector<int16_t> v;

  void build(const RAS_raster *r, const std::vector<int> &chans, int64_t bx0, int64_t by0, int bw, int bh) {
    x0 = bx0, y0 = by0, w = bw, h = bh;
    v.assign(plane() * chans.size() + KERNEL_SLACK, 0);
    for (size_t c = 0; c < chans.size(); c++)
      for (int y = 0; y < h; y++)
        kernels().widen(r->plane8[chans[c]] + (by0 + y - r->window_bottom) * r->width + (bx0 - r->window_left),
                        &v[c * plane() + size_t(y) * size_t(w)], w);
  }
  size_t plane() const { return size_t(w) * size_t(h); }
  const int16_t *at(int64_t x, int64_t y) const { return &v[size_t(y - y0) * size_t(w) + size_t(x - x0)]; }
};

// One search: the window (clipped to the reference), the two images and what is derived from
// them once per call.
struct Search {
  const RAS_raster *ref, *cur;
  const correlation_settings *s;
  std::vector<int> chans;   // compared channels
  std::vector<int> shown;   // channels whose means are computed (all three for Debug)
  int64_t X0, Y0, X1, Y1;   // window
  int64_t w, h, N;
  int64_t CX0, CY0, CX1, CY1;  // current image
  int ref_mean[3] = {0, 0, 0};
  Planes16 ref16, cur16;
  Integral ref_sum[3], cur_sum[3];
  bool have_region = false;

  // The sum of candidate (ex, ey), or -1 as soon as a partial sum exceeds limit. Debug prints
  // the candidate's means.
  int64_t candidate(int64_t ex, int64_t ey, int64_t limit, bool debug) const {
    int64_t ya = std::max(Y0, CY0 - ey), yb = std::min(Y1, CY1 - ey);
    int64_t xa = std::max(X0, CX0 - ex), xb = std::min(X1, CX1 - ex);
    int64_t rows_in = std::max<int64_t>(0, yb - ya + 1), cols_in = std::max<int64_t>(0, xb - xa + 1);
    if (rows_in == 0) cols_in = 0;
    int64_t n_in = rows_in * cols_in;

    int64_t corr = 0;
    if (s->subtract_average) {
      int cur_mean[3] = {0, 0, 0}, diff[3] = {0, 0, 0};
      for (int c : shown) {
        int64_t C = n_in ? cur_sum[c].box(xa + ex, ya + ey, xb + ex, yb + ey) : 0;
        cur_mean[c] = mean_of(C, N);
        diff[c] = ref_mean[c] - cur_mean[c];
        if (n_in && std::find(chans.begin(), chans.end(), c) != chans.end()) {
          int64_t d = diff[c], R = ref_sum[c].box(xa, ya, xb, yb);
          corr += n_in * d * d - 2 * d * (R - C);
        }
      }
      if (debug) {
        std::printf("curr avg = %3d %3d %3d\n", cur_mean[0], cur_mean[1], cur_mean[2]);
        std::printf("diffs    = %3d %3d %3d\n", diff[0], diff[1], diff[2]);
      }
    }
    int64_t sum = (h - rows_in) * kRowOutside * w + rows_in * (w - cols_in) * kPixelOutside + corr;
    if (n_in == 0) return sum;
    const int16_t *a = ref16.at(xa, ya), *b = cur16.at(xa + ex, ya + ey);
    const auto ssd16 = kernels().ssd16;
    for (int64_t y = 0; y < rows_in; y += kBand) {
      int rows = int(std::min<int64_t>(kBand, rows_in - y));
      sum += ssd16(a + y * ref16.w, ref16.w, ptrdiff_t(ref16.plane()), b + y * cur16.w, cur16.w,
                   ptrdiff_t(cur16.plane()), int(cols_in), rows, int(chans.size()));
      if (sum > limit) return -1;
    }
    return sum;
  }
};

// Displacements of one axis in search order (descending) that can differ: those with part of
// the window on the image, and before and after them the first displacement of the run that
// puts the window wholly off the image on that side (all of such a run cost the same, and
// ties go to the first).
std::vector<int64_t> axis_candidates(int64_t centre, int64_t half, int64_t lo_edge, int64_t hi_edge) {
  // lo_edge..hi_edge: displacements that keep part of the window on the image.
  std::vector<int64_t> v;
  int64_t hi = centre + half, lo = centre - half;
  if (hi > hi_edge) v.push_back(hi);
  for (int64_t d = std::min(hi, hi_edge); d >= std::max(lo, lo_edge); d--) v.push_back(d);
  if (lo < lo_edge) v.push_back(std::min(hi, lo_edge - 1));
  return v;
}

void print_extract(const char *title, const std::vector<uint8_t> &e, int64_t w, int64_t h) {
  std::printf("%s\n", title);
  for (int64_t r = 0; r < h + 2; r++) {
    for (int64_t c = 0; c < w + 2; c++) std::printf("%3d ", e[size_t(r * (w + 2) + c)]);
    std::printf("\n");
  }
}

// Sub-pixel step and limit of each "Resolution".
void resolution_steps(int resolution, double *step, double *limit) {
  static const double steps[4] = {1, 0.5, 0.2, 0.1}, limits[4] = {0.1, 0.51, 0.81, 0.91};
  if (resolution < 0 || resolution > 3) {
    *step = *limit = 0;
    return;
  }
  *step = steps[resolution];
  *limit = limits[resolution];
}

// The reference frame of a region-tracking call: the neighbouring frame when relative, else
// the nearest earlier (later) key marked as a reference, or the first (last) key. A new key
// at the very start of a forward call (end of a backward call) has none: frame 0.
int reference_frame_of(const MP_path *p, int row, int n, int forward, int frame, int relative) {
  int step = frame_info ? frame_info->step : 1;
  if (relative) return forward ? frame - step : frame + step;
  int i;
  if (forward) {
    if (row == 0) return 0;
    for (i = row - 1; i > 0; i--)
      if (point_key_valid(p, i) & REFERENCE_KEY) break;
  } else {
    if (row == n - 1) return 0;
    for (i = row + 1; i < n - 1; i++)
      if (point_key_valid(p, i) & REFERENCE_KEY) break;
  }
  return truncate_to_int(MP_value_read(p, i, "t"));
}

// Valid bits of a key just inserted at row, and the facing bits of its neighbours cleared: the
// frames between them and the new key are now tracked.
void mark_new_key(MP_path *p, int row) {
  int n = MP_num_points(p);
  int bits = 0;
  if (n == 1)
    bits = NEW_POINT_VALID;
  else if (row == 0)
    bits = point_key_valid(p, 1) & INVALID_BEFORE;
  else if (row == n - 1)
    bits = point_key_valid(p, n - 2) & INVALID_AFTER;
  MP_value_write(p, row, "valid", float(bits));
  if (row > 0) MP_value_write(p, row - 1, "valid", float(point_key_valid(p, row - 1) & ~INVALID_AFTER));
  if (row < n - 1) MP_value_write(p, row + 1, "valid", float(point_key_valid(p, row + 1) & ~INVALID_BEFORE));
}

// reference_image := the image of frame r, read unless it is cached.
const RAS_raster *reference_for(int r) {
  if (reference_image && reference_frame == r) return reference_image;
  forget_reference();
  reference_image = read_frame_image(r);
  if (reference_image) reference_frame = r;
  return reference_image;
}

}  // namespace

void correlation_settings_defaults(correlation_settings *s) {
  *s = correlation_settings{};
  s->tracking_type = TRACKING_REGION;
  s->search_area_x = s->search_area_y = 10;
  s->subtract_average = 1;
  s->channels = CHANNELS_RGB;
  s->resolution = RESOLUTION_0_2;
  s->maximum_average_difference = 20;
  s->minimum_viewport = 1;
}

void correlation_settings_of_point(const MP_path *point, correlation_settings *s) {
  if (!point) return;
  s->maximum_average_difference = MP_constant_read(point, "MAD");
  s->tracking_type = MP_constant_read_int(point, "Tracking_type");
}

void forget_reference(void) {
  if (reference_image && reference_image != current_image) RAS_free(reference_image);
  reference_image = nullptr;
  reference_frame = -1;
}

void blend_previous_row(const uint8_t *in, uint8_t *out, double f, int width, int height) {
  if (width <= 0 || height <= 0) return;
  std::memset(out, 0, size_t(width));
  for (int r = 1; r < height; r++) {
    const uint8_t *row = in + size_t(r) * size_t(width);
    if (f == 0)
      std::memcpy(out + size_t(r) * size_t(width), row, size_t(width));
    else
      kernels().blend(row, row - width, out + size_t(r) * size_t(width), f, width);
  }
}

void blend_previous_column(const uint8_t *in, uint8_t *out, double f, int width, int height) {
  if (width <= 1 || height <= 0) return;
  for (int r = 0; r < height; r++) {
    const uint8_t *row = in + size_t(r) * size_t(width);
    uint8_t *dst = out + size_t(r) * size_t(width);
    if (f == 0)
      std::memcpy(dst + 1, row + 1, size_t(width - 1));
    else
      kernels().blend(row + 1, row, dst + 1, f, width - 1);
  }
}

double ssd_search(RAS_raster *ref_raster, int x0, int y0, int x1, int y1, int search_x, int search_y, double *dx,
                  double *dy, const RAS_raster *cur, const correlation_settings *settings) {
  const RAS_raster *ref = ref_raster;
  if (!has_colour(ref) || !has_colour(cur) || !settings) return CORRELATION_NO_MATCH;
  Search q{};
  q.ref = ref;
  q.cur = cur;
  q.s = settings;
  const bool debug = settings->debug != 0;
  q.chans = channels_of(settings->channels);
  q.shown = debug ? std::vector<int>{0, 1, 2} : q.chans;

  // The window on the reference image; an empty or one-line window matches nothing.
  q.X0 = std::max<int64_t>(x0, ref->window_left);
  q.X1 = std::min<int64_t>(x1, ref->window_right);
  q.Y0 = std::max<int64_t>(y0, ref->window_bottom);
  q.Y1 = std::min<int64_t>(y1, ref->window_top);
  if (q.X1 - q.X0 < 1 || q.Y1 - q.Y0 < 1) return CORRELATION_NO_MATCH;
  const int64_t w = q.w = q.X1 - q.X0 + 1, h = q.h = q.Y1 - q.Y0 + 1, N = q.N = w * h;
  q.CX0 = cur->window_left, q.CX1 = cur->window_right, q.CY0 = cur->window_bottom, q.CY1 = cur->window_top;

  const int64_t I = int64_t(usable(*dx) ? std::trunc(*dx) : 0), H = int64_t(usable(*dy) ? std::trunc(*dy) : 0);
  const int64_t SX = std::max(0, search_x), SY = std::max(0, search_y);

  for (int c : q.shown) q.ref_sum[c].build(ref, c, q.X0, q.Y0, int(w), int(h));
  for (int c : q.shown) q.ref_mean[c] = mean_of(q.ref_sum[c].box(q.X0, q.Y0, q.X1, q.Y1), N);

  if (debug) {
    std::printf("x_offset = %d, y_offset = %d\n", clamp_int(I), clamp_int(H));
    std::printf("Window size = %10.5f\n", double(N));
    if (settings->subtract_average)
      std::printf("ref avg = %3d %3d %3d\n", q.ref_mean[0], q.ref_mean[1], q.ref_mean[2]);
  }

  // ---- whole pixels ----
  const std::vector<int64_t> xs = axis_candidates(I, SX, q.CX0 - q.X1, q.CX1 - q.X0);
  const std::vector<int64_t> ys = axis_candidates(H, SY, q.CY0 - q.Y1, q.CY1 - q.Y0);
  {
    // The part of the current image that candidates with the window partly on it can touch.
    int64_t ex_lo = std::max(I - SX, q.CX0 - q.X1), ex_hi = std::min(I + SX, q.CX1 - q.X0);
    int64_t ey_lo = std::max(H - SY, q.CY0 - q.Y1), ey_hi = std::min(H + SY, q.CY1 - q.Y0);
    if (ex_lo <= ex_hi && ey_lo <= ey_hi) {
      int64_t rx0 = std::max(q.CX0, q.X0 + ex_lo), rx1 = std::min(q.CX1, q.X1 + ex_hi);
      int64_t ry0 = std::max(q.CY0, q.Y0 + ey_lo), ry1 = std::min(q.CY1, q.Y1 + ey_hi);
      int rw = int(rx1 - rx0 + 1), rh = int(ry1 - ry0 + 1);
      q.cur16.build(cur, q.chans, rx0, ry0, rw, rh);
      if (settings->subtract_average)
        for (int c : q.shown) q.cur_sum[c].build(cur, c, rx0, ry0, rw, rh);
      q.have_region = true;
    }
    q.ref16.build(ref, q.chans, q.X0, q.Y0, int(w), int(h));
  }

  int64_t best = INT64_MAX, DX = 0, DY = 0;
  size_t best_index = SIZE_MAX;
  const int64_t measure = 3 * (2 * SX + 1) * (2 * SY + 1);
  if (debug) {
    for (size_t iy = 0; iy < ys.size(); iy++) {
      for (size_t ix = 0; ix < xs.size(); ix++) {
        int64_t sum = q.candidate(xs[ix], ys[iy], INT64_MAX, true);
        std::printf("%3d ", clamp_int(isqrt(sum / measure)));
        if (sum < best) best = sum, DX = xs[ix], DY = ys[iy];
      }
      std::printf("\n");
    }
  } else {
    // The predicted displacement first: usually close to the best, it lets most other
    // candidates stop after a few rows.
    size_t first = SIZE_MAX;
    {
      auto fx = std::find(xs.begin(), xs.end(), I), fy = std::find(ys.begin(), ys.end(), H);
      if (fx != xs.end() && fy != ys.end()) first = size_t(fy - ys.begin()) * xs.size() + size_t(fx - xs.begin());
    }
    auto consider = [&](size_t index) {
      // An equal sum wins only for a candidate earlier in the search order.
      int64_t limit = index < best_index ? best : best - 1;
      int64_t sum = q.candidate(xs[index % xs.size()], ys[index / xs.size()], limit, false);
      if (sum >= 0 && (sum < best || (sum == best && index < best_index))) {
        best = sum;
        best_index = index;
      }
    };
    if (first != SIZE_MAX) consider(first);
    for (size_t index = 0; index < xs.size() * ys.size(); index++)
      if (index != first) consider(index);
    if (best_index != SIZE_MAX) DX = xs[best_index % xs.size()], DY = ys[best_index / xs.size()];
  }
  if (debug) std::printf("min_x = %d, min_y = %d, min_error = %d\n", clamp_int(-DX), clamp_int(-DY),
                         clamp_int(isqrt(best / measure)));

  // ---- the extract around the whole-pixel result ----
  const int64_t ew = w + 2, eh = h + 2;
  const size_t esize = size_t(ew * eh) + KERNEL_SLACK;
  std::vector<uint8_t> E[3], V[3], S[3];
  std::vector<int> built = debug ? std::vector<int>{0, 1, 2} : q.chans;
  for (int c : built) {
    E[c].assign(esize, 0);
    const uint8_t *plane = cur->plane8[c];
    for (int64_t r = 0; r < eh; r++) {
      int64_t Y = q.Y0 + DY - 1 + r;
      for (int64_t col = 0; col < ew; col++) {
        int64_t X = q.X0 + DX - 1 + col;
        bool inside = X >= q.CX0 && X <= q.CX1 && Y >= q.CY0 && Y <= q.CY1;
        E[c][size_t(r * ew + col)] =
            inside ? plane[(Y - q.CY0) * cur->width + (X - q.CX0)] : kOutsideValue[c];
      }
    }
    V[c].assign(esize, 0);
    S[c].assign(esize, 0);
  }
  if (debug) {
    print_extract("red", E[RAS_CHAN_R], w, h);
    print_extract("grn", E[RAS_CHAN_G], w, h);
  }

  // ---- sub-pixel ----
  // The block compared is the window less its first row and last column; the reference mean
  // is taken over that same block, so that an exact match costs nothing.
  const int64_t bw = w - 1, bh = h - 1, nb = bw * bh;
  std::vector<uint8_t> block[3];
  int64_t block_sum[3] = {0, 0, 0};
  int block_mean[3] = {0, 0, 0};
  for (int c : built) {
    block[c].assign(size_t(nb) + KERNEL_SLACK, 0);
    const uint8_t *plane = ref->plane8[c];
    for (int64_t y = 0; y < bh; y++)
      std::memcpy(&block[c][size_t(y * bw)], plane + (q.Y0 + 1 + y - ref->window_bottom) * ref->width + (q.X0 - ref->window_left),
                  size_t(bw));
    block_sum[c] = kernels().sum8(block[c].data(), bw, int(bw), int(bh));
    block_mean[c] = mean_of(block_sum[c], nb);
  }

  double step, limit;
  resolution_steps(settings->resolution, &step, &limit);
  int64_t sub_best = INT64_MAX;
  double rx = 0, ry = 0;
  for (double fy = 0; fy < limit; fy += step) {
    for (int c : built) blend_previous_row(E[c].data(), V[c].data(), fy, int(ew), int(eh));
    for (double fx = 0; fx < limit; fx += step) {
      for (int c : built) blend_previous_column(V[c].data(), S[c].data(), fx, int(ew), int(eh));
      for (int ky = 1; ky >= 0; ky--)
        for (int kx = 1; kx >= 0; kx--) {
          const size_t origin = size_t((2 + ky) * ew + 1 + kx);
          int64_t sum = 0;
          if (settings->subtract_average) {
            int cur_mean[3] = {0, 0, 0}, diff[3] = {0, 0, 0};
            int64_t cur_block[3] = {0, 0, 0};
            for (int c : built) {
              cur_block[c] = kernels().sum8(S[c].data() + origin, ew, int(bw), int(bh));
              cur_mean[c] = mean_of(cur_block[c], nb);
              diff[c] = block_mean[c] - cur_mean[c];
            }
            for (int c : q.chans) {
              int64_t d = diff[c];
              sum += nb * d * d - 2 * d * (block_sum[c] - cur_block[c]);
            }
            if (debug) {
              std::printf("curr avg = %3d %3d %3d\n", cur_mean[0], cur_mean[1], cur_mean[2]);
              std::printf("diffs    = %3d %3d %3d\n", diff[0], diff[1], diff[2]);
            }
          }
          bool dropped = false;
          for (int c : q.chans) {
            for (int64_t y = 0; y < bh && !dropped; y += kBand) {
              int rows = int(std::min<int64_t>(kBand, bh - y));
              sum += kernels().ssd8(block[c].data() + y * bw, bw, S[c].data() + origin + size_t(y * ew), ew,
                                    int(bw), rows);
              dropped = !debug && sum >= sub_best;
            }
            if (dropped) break;
          }
          if (!dropped && sum < sub_best) {
            sub_best = sum;
            rx = double(DX + kx) - fx;
            ry = double(DY + ky) - fy;
          }
        }
    }
    if (debug) std::printf("\n");
  }
  *dx = rx;
  *dy = ry;
  return std::sqrt(double(sub_best) / double(3 * nb));
}

int correlate_point(int forward, int frame, const correlation_settings *settings) {
  MP_path *p = current_point;
  if (!p || !settings) return 0;
  const int g = frame;
  const bool has_keys = MP_num_points(p) > 0;
  const double xg = has_keys ? MP_eval(p, float(g), "x") : 0, yg = has_keys ? MP_eval(p, float(g), "y") : 0;
  if (!usable(xg) || !usable(yg)) return 0;

  int row = MP_get_key_index(p, g);
  const int region = settings->tracking_type != TRACKING_BRIGHT_MARKER &&
                     settings->tracking_type != TRACKING_DARK_MARKER;
  if (row < 0) {
    row = MP_insert_key(p, g);
    if (row < 0) return 0;
    MP_value_write(p, row, "x", float(xg));
    MP_value_write(p, row, "y", float(yg));
    mark_new_key(p, row);
  } else if (region) {
    int n = MP_num_points(p);
    if ((forward && row == 0) || (!forward && row == n - 1) || (point_key_valid(p, row) & REFERENCE_KEY)) {
      MP_value_write(p, row, "error", 0);
      return 1;
    }
  }
  const int n = MP_num_points(p);

  double dx = 0, dy = 0, base_x = xg, base_y = yg, error = CORRELATION_NO_MATCH;
  const int corners[4] = {MP_constant_read_int(p, "x0"), MP_constant_read_int(p, "y0"), MP_constant_read_int(p, "x1"),
                          MP_constant_read_int(p, "y1")};
  if (!region) {
    error = marker_track(g, xg, yg, settings->tracking_type, &dx, &dy, settings->channels, corners);
  } else {
    int r = reference_frame_of(p, row, n, forward, g, settings->correlate_relative);
    const RAS_raster *ref = reference_for(r);
    double xr = MP_eval(p, float(r), "x"), yr = MP_eval(p, float(r), "y");
    if (ref && current_image && usable(xr) && usable(yr)) {
      base_x = xr;
      base_y = yr;
      int64_t cx = int64_t(std::floor(xr + 0.5)), cy = int64_t(std::floor(yr + 0.5));
      // Clamped far outside any image, where the window is clipped away all the same.
      auto at = [](int64_t v) { return int(std::max<int64_t>(-(1 << 30), std::min<int64_t>(1 << 30, v))); };
      dx = std::floor(xg - xr + 0.5);
      dy = std::floor(yg - yr + 0.5);
      error = ssd_search(reference_image, at(cx + corners[0]), at(cy + corners[1]), at(cx + corners[2]),
                         at(cy + corners[3]), settings->search_area_x, settings->search_area_y, &dx, &dy,
                         current_image, settings);
    }
  }
  MP_value_write(p, row, "error", float(error));
  if (!(error <= settings->maximum_average_difference)) return 0;
  MP_value_write(p, row, "x", float(base_x + dx));
  MP_value_write(p, row, "y", float(base_y + dy));
  dirty_count++;
  return 1;
}
