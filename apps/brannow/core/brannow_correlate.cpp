// Correlation tracking of one point at one frame.
//
// The search is exact: every candidate displacement is judged by its full sum of squared
// differences, with ties going to the earlier candidate of the search order (larger y, then
// larger x displacement). It is fast because the candidates near the predicted displacement
// are tried first and every other one is dropped as soon as its partial sum shows that it
// cannot win (the sums only grow), because the means come from running sums instead of
// being added up per candidate, and because the inner loops run on SIMD kernels
// (brannow_correlate_kernels.h).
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
// Positions and displacements beyond this are not positions in any image.
constexpr double kFar = 1e8;

bool usable(double v) { return std::isfinite(v) && std::fabs(v) < kFar; }

// The mean floor(sum / n + 0.5) of n samples for a fixed n, as the exact quotient
// (2 sum + n) / 2n of integers: by a multiplication with a 64-bit reciprocal while both fit in
// 32 bits (windows below 8 million pixels), else through the double reciprocal corrected by one.
struct MeanOf {
  int64_t n2;
  double inverse;
  uint64_t magic;  // floor(2^64 / n2) + 1
  explicit MeanOf(int64_t n) : n2(2 * n), inverse(1.0 / double(2 * n)), magic(0) {
#ifdef __SIZEOF_INT128__
    if (n2 < (int64_t(1) << 32) / 256) magic = uint64_t(~uint64_t(0) / uint64_t(n2)) + 1;
#endif
  }
  int operator()(int64_t sum) const {
    const int64_t t = 2 * sum + n2 / 2;
#ifdef __SIZEOF_INT128__
    if (magic) return int((unsigned __int128)uint64_t(t) * magic >> 64);
#endif
    int64_t q = int64_t(double(t) * inverse);
    if (q * n2 > t)
      q--;
    else if ((q + 1) * n2 <= t)
      q++;
    return int(q);
  }
};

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
    const size_t stride = size_t(w + 1);
    s.resize(stride * size_t(h + 1));
    std::fill(s.begin(), s.begin() + ptrdiff_t(stride), 0);
    const uint8_t *plane = r->plane8[chan];
    for (int y = 0; y < h; y++) {
      const uint8_t *row = plane + (by0 + y - r->window_bottom) * r->width + (bx0 - r->window_left);
      int64_t *above = &s[size_t(y + 1) * stride], *below = &s[size_t(y) * stride];
      int64_t run = 0;
      above[0] = 0;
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

  void build(const RAS_raster *r, const int *chans, int k, int64_t bx0, int64_t by0, int bw, int bh) {
    x0 = bx0, y0 = by0, w = bw, h = bh;
    const size_t n = plane() * size_t(k);
    v.resize(n + KERNEL_SLACK);
    std::fill(v.begin() + ptrdiff_t(n), v.end(), 0);
    for (int c = 0; c < k; c++)
      for (int y = 0; y < h; y++)
        kernels().widen(r->plane8[chans[c]] + (by0 + y - r->window_bottom) * r->width + (bx0 - r->window_left),
                        &v[size_t(c) * plane() + size_t(y) * size_t(w)], w);
  }
  size_t plane() const { return size_t(w) * size_t(h); }
  const int16_t *at(int64_t x, int64_t y) const { return &v[size_t(y - y0) * size_t(w) + size_t(x - x0)]; }
};

// One search: the window (clipped to the reference), the two images and what is derived from
// them once per call.
struct Search {
  const RAS_raster *ref, *cur;
  const correlation_settings *s;
  int chans[3], k;        // compared channels
  int shown[3], nshown;   // channels whose means are computed (all three for Debug)
  int64_t X0, Y0, X1, Y1;   // window
  int64_t w, h, N;
  int64_t CX0, CY0, CX1, CY1;  // current image
  MeanOf mean{1};
  int ref_mean[3];
  Planes16 ref16, cur16;
  Integral cur_sum[3];
  bool region;  // cur16 and cur_sum hold the part of the current image the search can touch

  // The part of the window that candidate (ex, ey) puts on the current image.
  struct Overlap {
    int64_t xa, ya, xb, yb, rows, cols;
  };
  Overlap overlap(int64_t ex, int64_t ey) const {
    Overlap o;
    o.ya = std::max(Y0, CY0 - ey), o.yb = std::min(Y1, CY1 - ey);
    o.xa = std::max(X0, CX0 - ex), o.xb = std::min(X1, CX1 - ex);
    o.rows = std::max<int64_t>(0, o.yb - o.ya + 1), o.cols = std::max<int64_t>(0, o.xb - o.xa + 1);
    if (o.rows == 0) o.cols = 0;
    return o;
  }

  // The means of the current image under candidate (ex, ey) and their differences from the
  // reference's, for the channels shown.
  void means(int64_t ex, int64_t ey, const Overlap &o, int cur_mean[3], int diff[3]) const {
    for (int i = 0; i < nshown; i++) {
      const int c = shown[i];
      cur_mean[c] = o.rows > 0 && o.cols > 0 ? mean(cur_sum[c].box(o.xa + ex, o.ya + ey, o.xb + ex, o.yb + ey)) : 0;
      diff[c] = ref_mean[c] - cur_mean[c];
    }
  }

  // The sum of candidate (ex, ey), or -1 when it exceeds limit (found out as early as
  // possible), the current image's samples raised by `offset` in each compared channel (the
  // reference's means less the current image's under the candidate, when means are subtracted).
  int64_t candidate(int64_t ex, int64_t ey, int64_t limit, const int16_t offset[3]) const {
    const Overlap o = overlap(ex, ey);
    const int64_t xa = o.xa, ya = o.ya, rows_in = o.rows, cols_in = o.cols, n_in = rows_in * cols_in;
    const int64_t fixed = (h - rows_in) * kRowOutside * w + rows_in * (w - cols_in) * kPixelOutside;
    if (fixed > limit) return -1;
    if (n_in == 0) return fixed;
    int64_t sum = kernels().ssd16(ref16.at(xa, ya), ref16.w, ptrdiff_t(ref16.plane()), cur16.at(xa + ex, ya + ey),
                                  cur16.w, ptrdiff_t(cur16.plane()), int(cols_in), int(rows_in), k, offset,
                                  limit - fixed);
    return sum < 0 ? -1 : fixed + sum;
  }
};

// Visits the cells of an nx x ny grid in rings of growing distance around (cx, cy).
template <class F>
void by_rings(size_t nx, size_t ny, size_t cx, size_t cy, F &&visit) {
  const int64_t X = int64_t(nx), Y = int64_t(ny), x0 = int64_t(cx), y0 = int64_t(cy);
  const int64_t rings = std::max({x0, X - 1 - x0, y0, Y - 1 - y0});
  visit(cx, cy);
  for (int64_t k = 1; k <= rings; k++) {
    const int64_t xa = std::max<int64_t>(0, x0 - k), xb = std::min(X - 1, x0 + k);
    const int64_t ya = std::max<int64_t>(0, y0 - k + 1), yb = std::min(Y - 1, y0 + k - 1);
    for (int64_t y : {y0 - k, y0 + k})
      if (y >= 0 && y < Y)
        for (int64_t x = xa; x <= xb; x++) visit(size_t(x), size_t(y));
    for (int64_t x : {x0 - k, x0 + k})
      if (x >= 0 && x < X)
        for (int64_t y = ya; y <= yb; y++) visit(size_t(x), size_t(y));
  }
}

size_t nearest(const std::vector<int64_t> &v, int64_t to) {
  size_t best = 0;
  for (size_t i = 1; i < v.size(); i++)
    if (std::llabs(v[i] - to) < std::llabs(v[best] - to)) best = i;
  return best;
}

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

void print_extract(const char *title, const uint8_t *e, int64_t w, int64_t h) {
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
  // A run asks at every frame, and the reference may lie many keys away: the column is looked up
  // once.
  point_validity keys;
  point_validity_start(&keys, p);
  int i;
  if (forward) {
    if (row == 0) return 0;
    for (i = row - 1; i > 0; i--)
      if (point_walk_key_valid(&keys, i) & REFERENCE_KEY) break;
  } else {
    if (row == n - 1) return 0;
    for (i = row + 1; i < n - 1; i++)
      if (point_walk_key_valid(&keys, i) & REFERENCE_KEY) break;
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

namespace {

// What one search keeps for the next: a run searches every frame.
struct Buffers {
  Search q;
  std::vector<uint8_t> E, V, S, block;  // the extract, its blends, the reference block
  std::vector<int16_t> offsets;         // every candidate's offsets of the means
};

// The search's images and settings, the channels it compares (and shows, all three for Debug),
// and its window on the reference, clipped to it. False when the window is empty or one line
// thick: it matches nothing.
bool window_on_reference(Search &q, const RAS_raster *ref, int x0, int y0, int x1, int y1, const RAS_raster *cur,
                         const correlation_settings *settings, const std::vector<int> &chans,
                         const std::vector<int> &shown) {
  q.ref = ref;
  q.region = false;
  q.cur = cur;
  q.s = settings;
  q.k = int(chans.size());
  std::copy(chans.begin(), chans.end(), q.chans);
  q.nshown = int(shown.size());
  std::copy(shown.begin(), shown.end(), q.shown);
  q.X0 = std::max<int64_t>(x0, ref->window_left);
  q.X1 = std::min<int64_t>(x1, ref->window_right);
  q.Y0 = std::max<int64_t>(y0, ref->window_bottom);
  q.Y1 = std::min<int64_t>(y1, ref->window_top);
  if (q.X1 - q.X0 < 1 || q.Y1 - q.Y0 < 1) return false;
  q.w = q.X1 - q.X0 + 1, q.h = q.Y1 - q.Y0 + 1, q.N = q.w * q.h;
  q.CX0 = cur->window_left, q.CX1 = cur->window_right, q.CY0 = cur->window_bottom, q.CY1 = cur->window_top;
  return true;
}

// The reference's mean under the window in each channel shown.
void reference_means(Search &q) {
  const RAS_raster *ref = q.ref;
  q.mean = MeanOf(q.N);
  std::fill(q.ref_mean, q.ref_mean + 3, 0);
  for (int i = 0; i < q.nshown; i++) {
    const int c = q.shown[i];
    int64_t sum = 0;
    for (int64_t y = q.Y0; y <= q.Y1; y++) {
      const uint8_t *row = ref->plane8[c] + (y - ref->window_bottom) * ref->width + (q.X0 - ref->window_left);
      for (int64_t x = 0; x < q.w; x++) sum += row[x];
    }
    q.ref_mean[c] = q.mean(sum);
  }
}

// The samples the whole-pixel search compares: the part of the current image that candidates
// within SX, SY of the prediction (I, H) with the window partly on it can touch, as 16-bit planes
// with running sums for the means, and the reference's window.
void load_samples(Search &q, int64_t I, int64_t H, int64_t SX, int64_t SY) {
  const int64_t ex_lo = std::max(I - SX, q.CX0 - q.X1), ex_hi = std::min(I + SX, q.CX1 - q.X0);
  const int64_t ey_lo = std::max(H - SY, q.CY0 - q.Y1), ey_hi = std::min(H + SY, q.CY1 - q.Y0);
  if (ex_lo <= ex_hi && ey_lo <= ey_hi) {
    const int64_t rx0 = std::max(q.CX0, q.X0 + ex_lo), rx1 = std::min(q.CX1, q.X1 + ex_hi);
    const int64_t ry0 = std::max(q.CY0, q.Y0 + ey_lo), ry1 = std::min(q.CY1, q.Y1 + ey_hi);
    const int rw = int(rx1 - rx0 + 1), rh = int(ry1 - ry0 + 1);
    q.cur16.build(q.cur, q.chans, q.k, rx0, ry0, rw, rh);
    if (q.s->subtract_average)
      for (int i = 0; i < q.nshown; i++) q.cur_sum[q.shown[i]].build(q.cur, q.shown[i], rx0, ry0, rw, rh);
    q.region = true;
  }
  q.ref16.build(q.ref, q.chans, q.k, q.X0, q.Y0, int(q.w), int(q.h));
}

// Every candidate's offsets (the reference's means less the current image's under it), worked
// out in one pass: together they cost less than one by one.
void candidate_offsets(const Search &q, const std::vector<int64_t> &xs, const std::vector<int64_t> &ys, int64_t I,
                       std::vector<int16_t> &offsets) {
  const size_t nx = xs.size();
  offsets.resize(nx * ys.size() * size_t(q.k));
  for (size_t iy = 0; iy < ys.size(); iy++) {
    const int64_t ey = ys[iy];
    int16_t *out = &offsets[iy * nx * size_t(q.k)];
    // Rows on the image (the running sums cover them whenever some candidate is partly on it).
    const Search::Overlap rows = q.overlap(I, ey);
    const bool on_rows = rows.rows > 0 && q.region;
    for (int i = 0; i < q.k; i++) {
      const Integral &in = q.cur_sum[q.chans[i]];
      const size_t stride = size_t(in.w + 1);
      const int64_t *top = on_rows ? &in.s[size_t(rows.yb + ey - in.y0 + 1) * stride] : nullptr;
      const int64_t *bottom = on_rows ? &in.s[size_t(rows.ya + ey - in.y0) * stride] : nullptr;
      const int ref_mean = q.ref_mean[q.chans[i]];
      for (size_t ix = 0; ix < nx; ix++) {
        const int64_t ex = xs[ix];
        int m;
        if (on_rows && ex >= q.CX0 - q.X0 && ex <= q.CX1 - q.X1) {
          // The whole width on the image, the common case.
          const size_t c0 = size_t(q.X0 + ex - in.x0), c1 = size_t(q.X1 + ex - in.x0 + 1);
          m = q.mean(top[c1] - bottom[c1] - top[c0] + bottom[c0]);
        } else {
          int cur_mean[3], diff[3];
          q.means(ex, ey, q.overlap(ex, ey), cur_mean, diff);
          m = cur_mean[q.chans[i]];
        }
        out[ix * size_t(q.k) + size_t(i)] = int16_t(ref_mean - m);
      }
    }
  }
}

// The whole-pixel result: the candidate of least sum, the earliest in search order of equals,
// its displacement in *DX, *DY. Debug tries every candidate in search order and prints each one's
// root mean difference per sample, row by row; otherwise the candidates around the predicted
// displacement (I, H) go first: the best is usually near it, and once it is known most other
// candidates are given up after a few rows.
int64_t whole_pixel_best(const Search &q, const std::vector<int64_t> &xs, const std::vector<int64_t> &ys, int64_t I,
                         int64_t H, int64_t measure, std::vector<int16_t> &offsets, int64_t *DX, int64_t *DY) {
  int64_t best = INT64_MAX;
  if (q.s->debug) {
    for (size_t iy = 0; iy < ys.size(); iy++) {
      for (size_t ix = 0; ix < xs.size(); ix++) {
        int16_t offset[3] = {0, 0, 0};
        if (q.s->subtract_average) {
          int cur_mean[3] = {0, 0, 0}, diff[3] = {0, 0, 0};
          q.means(xs[ix], ys[iy], q.overlap(xs[ix], ys[iy]), cur_mean, diff);
          for (int i = 0; i < q.k; i++) offset[i] = int16_t(diff[q.chans[i]]);
          std::printf("curr avg = %3d %3d %3d\n", cur_mean[0], cur_mean[1], cur_mean[2]);
          std::printf("diffs    = %3d %3d %3d\n", diff[0], diff[1], diff[2]);
        }
        const int64_t sum = q.candidate(xs[ix], ys[iy], INT64_MAX, offset);
        std::printf("%3d ", clamp_int(isqrt(sum / measure)));
        if (sum < best) best = sum, *DX = xs[ix], *DY = ys[iy];
      }
      std::printf("\n");
    }
    return best;
  }
  const size_t nx = xs.size();
  const bool subtract = q.s->subtract_average != 0;
  static const int16_t kNoOffsets[3] = {0, 0, 0};
  if (subtract) candidate_offsets(q, xs, ys, I, offsets);
  size_t best_index = SIZE_MAX;
  by_rings(nx, ys.size(), nearest(xs, I), nearest(ys, H), [&](size_t ix, size_t iy) {
    const size_t index = iy * nx + ix;
    // An equal sum wins only for a candidate earlier in the search order.
    const int64_t limit = index < best_index ? best : best - 1;
    const int64_t sum = q.candidate(xs[ix], ys[iy], limit, subtract ? &offsets[index * size_t(q.k)] : kNoOffsets);
    if (sum >= 0) {
      best = sum;
      best_index = index;
    }
  });
  *DX = xs[best_index % nx];
  *DY = ys[best_index / nx];
  return best;
}

// The extract: the current image around the whole-pixel result (DX, DY), a pixel wider than the
// window on each side, a plane for each channel built; off the image, each channel's outside
// value.
void extract_around(const Search &q, int64_t DX, int64_t DY, const std::vector<int> &built, std::vector<uint8_t> &E) {
  const RAS_raster *cur = q.cur;
  const int64_t ew = q.w + 2, eh = q.h + 2;
  const size_t eplane = size_t(ew * eh);
  for (size_t i = 0; i < built.size(); i++) {
    const int c = built[i];
    const uint8_t *plane = cur->plane8[c];
    uint8_t *e = &E[i * eplane];
    for (int64_t r = 0; r < eh; r++) {
      const int64_t Y = q.Y0 + DY - 1 + r;
      for (int64_t col = 0; col < ew; col++) {
        const int64_t X = q.X0 + DX - 1 + col;
        const bool inside = X >= q.CX0 && X <= q.CX1 && Y >= q.CY0 && Y <= q.CY1;
        e[r * ew + col] = inside ? plane[(Y - q.CY0) * cur->width + (X - q.CX0)] : kOutsideValue[c];
      }
    }
  }
}

// Where the sub-pixel search ended: the least sum and the displacement it found.
struct SubPixel {
  int64_t sum = INT64_MAX;
  double x = 0, y = 0;
};

// The sub-pixel search around the whole-pixel result (DX, DY): the extract blended with its
// previous row and column by the resolution's fractions, each blend compared at the four whole
// positions around it, with the block of the reference the window less its first row and last
// column. Its mean is taken over that same block, so that an exact match costs nothing. Only a
// sum below the best replaces it. Debug prints each comparison's means.
SubPixel sub_pixel(Buffers &b, int64_t DX, int64_t DY, const std::vector<int> &built, size_t first) {
  const Search &q = b.q;
  const RAS_raster *ref = q.ref;
  const correlation_settings *settings = q.s;
  const bool debug = settings->debug != 0;
  const int k = q.k;
  const int64_t w = q.w, h = q.h, ew = w + 2, eh = h + 2;
  const size_t eplane = size_t(ew * eh);
  const int64_t bw = w - 1, bh = h - 1, nb = bw * bh;
  b.block.resize(size_t(nb) * built.size() + KERNEL_SLACK);
  int block_mean[3] = {0, 0, 0};
  const MeanOf block_mean_of(nb);
  for (size_t i = 0; i < built.size(); i++) {
    const int c = built[i];
    const uint8_t *plane = ref->plane8[c];
    for (int64_t y = 0; y < bh; y++)
      std::memcpy(&b.block[i * size_t(nb) + size_t(y * bw)],
                  plane + (q.Y0 + 1 + y - ref->window_bottom) * ref->width + (q.X0 - ref->window_left), size_t(bw));
    block_mean[c] = block_mean_of(kernels().sum8(&b.block[i * size_t(nb)], bw, int(bw), int(bh)));
  }

  double step, limit;
  resolution_steps(settings->resolution, &step, &limit);
  SubPixel best;
  for (double fy = 0; fy < limit; fy += step) {
    for (size_t i = 0; i < built.size(); i++)
      blend_previous_row(&b.E[i * eplane], &b.V[i * eplane], fy, int(ew), int(eh));
    for (double fx = 0; fx < limit; fx += step) {
      for (size_t i = 0; i < built.size(); i++)
        blend_previous_column(&b.V[i * eplane], &b.S[i * eplane], fx, int(ew), int(eh));
      for (int ky = 1; ky >= 0; ky--)
        for (int kx = 1; kx >= 0; kx--) {
          const size_t origin = size_t((2 + ky) * ew + 1 + kx);
          int16_t offset[3] = {0, 0, 0};
          if (settings->subtract_average) {
            int cur_mean[3] = {0, 0, 0}, diff[3] = {0, 0, 0};
            for (size_t i = 0; i < built.size(); i++) {
              const int c = built[i];
              cur_mean[c] = block_mean_of(kernels().sum8(&b.S[i * eplane + origin], ew, int(bw), int(bh)));
              diff[c] = block_mean[c] - cur_mean[c];
            }
            for (int i = 0; i < k; i++) offset[i] = int16_t(diff[q.chans[i]]);
            if (debug) {
              std::printf("curr avg = %3d %3d %3d\n", cur_mean[0], cur_mean[1], cur_mean[2]);
              std::printf("diffs    = %3d %3d %3d\n", diff[0], diff[1], diff[2]);
            }
          }
          const int64_t sum = kernels().ssd8(&b.block[first * size_t(nb)], bw, nb, &b.S[first * eplane + origin], ew,
                                             ptrdiff_t(eplane), int(bw), int(bh), k, offset, best.sum - 1);
          if (sum >= 0) {
            best.sum = sum;
            best.x = double(DX + kx) - fx;
            best.y = double(DY + ky) - fy;
          }
        }
    }
    if (debug) std::printf("\n");
  }
  return best;
}

// A search over much of a frame leaves large buffers; they are not kept for the next one.
void trim(Search &q) {
  constexpr size_t kKeep = size_t(8) << 20;
  if (q.cur16.v.capacity() * sizeof(int16_t) > kKeep) q.cur16.v = {};
  for (Integral &in : q.cur_sum)
    if (in.s.capacity() * sizeof(int64_t) > kKeep) in.s = {};
}

}  // namespace

double ssd_search(RAS_raster *ref_raster, int x0, int y0, int x1, int y1, int search_x, int search_y, double *dx,
                  double *dy, const RAS_raster *cur, const correlation_settings *settings) {
  const RAS_raster *ref = ref_raster;
  if (!has_colour(ref) || !has_colour(cur) || !settings) return CORRELATION_NO_MATCH;
  static thread_local Buffers b;
  Search &q = b.q;
  const bool debug = settings->debug != 0;
  const std::vector<int> chans = channels_of(settings->channels);
  const std::vector<int> shown = debug ? std::vector<int>{0, 1, 2} : chans;
  if (!window_on_reference(q, ref, x0, y0, x1, y1, cur, settings, chans, shown)) return CORRELATION_NO_MATCH;
  const int64_t I = int64_t(usable(*dx) ? std::trunc(*dx) : 0), H = int64_t(usable(*dy) ? std::trunc(*dy) : 0);
  const int64_t SX = std::max(0, search_x), SY = std::max(0, search_y);
  reference_means(q);
  if (debug) {
    std::printf("x_offset = %d, y_offset = %d\n", clamp_int(I), clamp_int(H));
    std::printf("Window size = %10.5f\n", double(q.N));
    if (settings->subtract_average)
      std::printf("ref avg = %3d %3d %3d\n", q.ref_mean[0], q.ref_mean[1], q.ref_mean[2]);
  }

  // ---- whole pixels ----
  const std::vector<int64_t> xs = axis_candidates(I, SX, q.CX0 - q.X1, q.CX1 - q.X0);
  const std::vector<int64_t> ys = axis_candidates(H, SY, q.CY0 - q.Y1, q.CY1 - q.Y0);
  load_samples(q, I, H, SX, SY);
  int64_t DX = 0, DY = 0;
  const int64_t measure = 3 * (2 * SX + 1) * (2 * SY + 1);
  const int64_t best = whole_pixel_best(q, xs, ys, I, H, measure, b.offsets, &DX, &DY);
  if (debug)
    std::printf("min_x = %d, min_y = %d, min_error = %d\n", clamp_int(-DX), clamp_int(-DY),
                clamp_int(isqrt(best / measure)));

  // ---- the extract around the whole-pixel result ----
  // Planes of the channels built (all three for Debug), one after the other; the compared
  // channels are a run of them starting at plane `first`.
  const std::vector<int> &built = shown;
  const size_t first = size_t(std::find(built.begin(), built.end(), chans[0]) - built.begin());
  const size_t eplane = size_t((q.w + 2) * (q.h + 2));
  b.E.resize(eplane * built.size() + KERNEL_SLACK);
  b.V.resize(b.E.size());
  b.S.resize(b.E.size());
  extract_around(q, DX, DY, built, b.E);
  if (debug) {
    print_extract("red", &b.E[0], q.w, q.h);
    print_extract("grn", &b.E[eplane], q.w, q.h);
  }

  // ---- sub-pixel ----
  const SubPixel found = sub_pixel(b, DX, DY, built, first);
  trim(q);
  *dx = found.x;
  *dy = found.y;
  return std::sqrt(double(found.sum) / double(3 * (q.w - 1) * (q.h - 1)));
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
