/*
 * Finds a dark or bright blob near a point in one frame and returns its offset from that point.
 * marker_track reads only a window around the point, turns it into one grey channel held in R,
 * builds a cumulative histogram, picks a threshold and writes a 0/1 mask into G. flood_marker
 * labels the mask's four-connected components, stepping each pixel from value to value+1 and
 * setting B to 255. The largest closed component is flooded again alone so that B marks just it,
 * and its pixels give the centroid, weighted by how far they pass the threshold.
 */
#include "brannow_marker.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "brannow_frames.h"
#include "brannow_state.h"

namespace {

// Excludes NaN, infinity and magnitudes of 1e8 or more before they reach the int window bounds.
bool usable(double v) { return std::isfinite(v) && std::fabs(v) < 1e8; }

// The frame read over the rectangle alone, with frame_info's viewport as it was afterwards.
RAS_raster *read_window(int frame, int x0, int y0, int x1, int y1) {
  // frame_info's viewport is borrowed for this one read and restored afterwards, so later reads
  // see it unchanged.
  if (!frame_info) return nullptr;
  int32_t saved[4];
  std::memcpy(saved, frame_info->viewport, sizeof saved);
  int32_t saved_set = frame_info->viewport_set;
  const int32_t rect[4] = {x0, y0, x1, y1};
  std::memcpy(frame_info->viewport, rect, sizeof rect);
  frame_info->viewport_set = 1;
  RAS_raster *r = read_frame_image(frame);
  std::memcpy(frame_info->viewport, saved, sizeof saved);
  frame_info->viewport_set = saved_set;
  return r;
}

// Dark: the smallest value above the fraction f of the pixels; bright: the largest below it.
int threshold(const int hist[257], int n, bool dark) {
  // hist is cumulative here: hist[v] counts the pixels at or below v, and hist[256] is n.
  if (dark) {
    int t = 257;
    for (double f : {0.10, 0.05, 0.025, 0.01}) {
      t = 257;
      for (int v = 0; v <= 256; v++)
        if (hist[v] > f * n) {
          t = v;
          break;
        }
      if (t <= 255) break;
    }
    return t;
  }
  int t = -1;
  for (double f : {0.90, 0.95, 0.975, 0.99}) {
    if (hist[255] < f * n) {
      t = 255;
    } else {
      t = -1;
      // With n = 100, hist[200] = 85 and hist[201] = 92, f = 0.90 gives t = 200, and pixels at or
      // above 200 count as bright.
      for (int v = 254; v >= 0; v--)
        if (hist[v] < f * n) {
          t = v;
          break;
        }
    }
    if (t > 0) break;
  }
  return t;
}

}  // namespace

// Returns -1 for a start outside the raster, 0 when the start is not labelled value, -1 when the
// region touches the raster's edge, else its pixel count.
int flood_marker(RAS_raster *ras, int col, int row, int value) {
  const int w = ras->width, h = ras->height;
  if (col < 0 || col >= w || row < 0 || row >= h) return -1;
  uint8_t *mask = ras->plane8[RAS_CHAN_G], *mark = ras->plane8[RAS_CHAN_B];
  if (mask[row * w + col] != value) return 0;
  std::vector<std::pair<int, int>> pending{{col, row}};
  // Each pixel is relabelled before it is pushed, so none is pushed twice.
  mask[row * w + col] = uint8_t(value + 1);
  mark[row * w + col] = 255;
  int count = 0;
  bool border = false;
  while (!pending.empty()) {
    auto [c, r] = pending.back();
    pending.pop_back();
    count++;
    const int next[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
    for (const auto &p : next) {
      if (p[0] < 0 || p[0] >= w || p[1] < 0 || p[1] >= h) {
        border = true;
        continue;
      }
      size_t at = size_t(p[1]) * size_t(w) + size_t(p[0]);
      if (mask[at] != value) continue;
      mask[at] = uint8_t(value + 1);
      mark[at] = 255;
      pending.push_back({p[0], p[1]});
    }
  }
  // An edge-touching region returns -1 so it never beats a closed one.
  return border ? -1 : count;
}

double marker_track(int frame, double x, double y, int type, double *dx, double *dy, int channels,
                    const int window[4]) {
  *dx = *dy = 0;
  if (!usable(x) || !usable(y)) return MARKER_NOT_FOUND;
  // Corners far off any image are brought in; the read clips the window to the image.
  auto bounded = [](double v) { return int(std::fmax(-1e9, std::fmin(1e9, v))); };
  const int x0 = bounded(std::floor(x + window[0])), y0 = bounded(std::floor(y + window[1]));
  const int x1 = bounded(std::ceil(x + window[2])), y1 = bounded(std::ceil(y + window[3]));
  if (x0 > x1 || y0 > y1) return MARKER_NOT_FOUND;
  RAS_raster *ras = read_window(frame, x0, y0, x1, y1);
  if (!ras) return MARKER_NOT_FOUND;
  uint8_t *R = ras->plane8[RAS_CHAN_R], *G = ras->plane8[RAS_CHAN_G], *B = ras->plane8[RAS_CHAN_B];
  // Only 8-bit rasters with all three planes are searched.
  if (ras->bytes_per_sample != RAS_SAMPLES_8 || !R || !G || !B) {
    RAS_free(ras);
    return MARKER_NOT_FOUND;
  }
  const bool dark = type == 1;
  const int n = ras->chan_size;

  int hist[257] = {0};
  for (int i = 0; i < n; i++) {
    int v;
    switch (channels) {
      // Grey weights are (3, 4, 1)/8: R=G=B=200 stays 200, pure red 255 gives 95.
      case CHANNELS_RGB: v = (3 * R[i] + 4 * G[i] + B[i]) >> 3; break;
      case CHANNELS_RED: v = R[i]; break;
      case CHANNELS_GREEN: v = G[i]; break;
      default: v = B[i]; break;
    }
    // The grey level replaces R, which the mask and the weights read later.
    R[i] = uint8_t(v);
    hist[v]++;
  }
  for (int v = 1; v <= 256; v++) hist[v] += hist[v - 1];
  const int t = threshold(hist, n, dark);

  for (int i = 0; i < n; i++) {
    G[i] = (dark ? R[i] <= t : R[i] >= t) ? 1 : 0;
    B[i] = 0;
  }
  int best = -1, best_col = 0, best_row = 0;
  // Flooding turns a component's 1s into 2s, so each component is measured once, from its first
  // pixel in row order.
  for (int r = 0; r < ras->height; r++)
    for (int c = 0; c < ras->width; c++)
      if (G[r * ras->width + c] == 1) {
        int size = flood_marker(ras, c, r, 1);
        if (size > best) best = size, best_col = c, best_row = r;
      }
  // At least five pixels in a closed blob are needed.
  if (best <= 4) {
    RAS_free(ras);
    return MARKER_NOT_FOUND;
  }
  // B is cleared so the second flood, from 2 to 3, marks only the winning blob.
  std::memset(B, 0, size_t(n));
  flood_marker(ras, best_col, best_row, 2);
  double sx = 0, sy = 0, s = 0;
  for (int r = 0; r < ras->height; r++)
    for (int c = 0; c < ras->width; c++) {
      int i = r * ras->width + c;
      if (!B[i]) continue;
      // A pixel exactly at the threshold weighs 1; dark with t = 30 and grey 10 weighs 21. Every
      // weight is at least 1, so s is positive below.
      double weight = dark ? t - R[i] + 1 : R[i] - t + 1;
      // window_left and window_bottom put the column and row back into frame coordinates.
      sx += double(ras->window_left + c) * weight;
      sy += double(ras->window_bottom + r) * weight;
      s += weight;
    }
  RAS_free(ras);
  *dx = sx / s - x;
  *dy = sy / s - y;
  return 0;
}
