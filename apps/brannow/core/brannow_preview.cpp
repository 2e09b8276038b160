/*
 * Supports a preview that plays back the neighbourhood of a tracked point. It provides a ladder of
 * playback speeds, a frame range walked by a step, and a store of square crops, one per frame in
 * the range. preview_make_crops allocates the store, and preview_fill_crop then reads each frame's
 * square around the point. It shifts the square by the sub-pixel remainder of the point's position
 * and packs it into 32-bit words. The remaining functions build the steady, camera and object
 * matrices and the projected marks drawn over the preview.
 */
#include "brannow_preview.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "brannow_camera.h"
#include "brannow_estimate.h"
#include "brannow_frames.h"
#include "brannow_points.h"
#include "brannow_state.h"
#include "brannow_steady.h"

// Frames per second, ascending. Speed up and down step to the neighbouring entry.
const int preview_speeds[PREVIEW_SPEED_STEPS] = {1, 2, 3, 4, 6, 8, 12, 18, 24, 36, 72};

namespace {

// The crops and the range they were made for; a crop outlives any change of the panel's range.
struct crop_store {
  // Crop index for a frame is (frame - first) / step.
  int first = 0, step = 1;
  std::vector<std::unique_ptr<uint32_t[]>> crops;
} store;

// Each of n samples from p on moves toward the one `next` samples further on by f of the way,
// truncated: v := v + f * (w - v). In increasing order, so each w is still as it was read.
template <typename T>
void blend_toward_next(T *p, size_t n, size_t next, float f) {
  // With f 0.25, p[i] 100 and p[i+next] 200, the result is 125. int() truncates toward zero.
  // Callers pass n so that i + next stays inside the plane.
  for (size_t i = 0; i < n; i++) p[i] = T(int(float(p[i]) + f * float(int(p[i + next]) - int(p[i]))));
}

// The colour planes of ras, each resampled f of a pixel further along x or y; the last column
// (row) has no neighbour there and keeps its value.
template <typename T>
void slide_planes(RAS_raster *ras, T *const *planes, float f, bool along_x) {
  const size_t w = size_t(ras->width), h = size_t(ras->height);
  if (w == 0 || h == 0) return;
  for (int c = 0; c < 3; c++) {
    T *p = planes[c];
    if (!p) continue;
    if (along_x) {
      // Each row blends w-1 samples toward its right neighbour. Along y the plane is treated as
      // one run, and each of the first h-1 rows blends toward the row one width further on.
      for (size_t row = 0; row < h; row++) blend_toward_next(p + row * w, w - 1, 1, f);
    } else {
      blend_toward_next(p, (h - 1) * w, w, f);
    }
  }
}

void slide(RAS_raster *ras, float f, bool along_x) {
  // f outside (0, 1), NaN included, or an empty raster leaves it unchanged.
  if (!ras || !(f > 0.0f) || !(f < 1.0f) || ras->width <= 0 || ras->height <= 0) return;
  if (ras->bytes_per_sample == RAS_SAMPLES_16)
    slide_planes(ras, ras->plane16, f, along_x);
  else
    slide_planes(ras, ras->plane8, f, along_x);
}

// Channel c goes into bits 8c..8c+7. 16-bit samples keep their high byte (0xABCD gives 0xAB), and
// a missing channel gives 0.
uint32_t colour_word(const RAS_raster *ras, size_t i) {
  uint32_t word = 0;
  for (int c = 0; c < 3; c++) {
    uint32_t v = 0;
    if (ras->bytes_per_sample == RAS_SAMPLES_16) {
      if (const uint16_t *p = RAS_chan16(ras, c)) v = p[i] >> 8;
    } else if (const uint8_t *p = RAS_chan8(ras, c)) {
      v = p[i];
    }
    word |= v << (8 * c);
  }
  return word;
}

}  // namespace

// ---- speed ----

int preview_speed_up(int fps) {
  // A speed not in the list comes back unchanged; at the fastest entry it stays there.
  for (int i = 0; i < PREVIEW_SPEED_STEPS; i++)
    if (preview_speeds[i] == fps) return preview_speeds[i + 1 < PREVIEW_SPEED_STEPS ? i + 1 : i];
  return fps;
}

int preview_speed_down(int fps) {
  for (int i = 0; i < PREVIEW_SPEED_STEPS; i++)
    if (preview_speeds[i] == fps) return preview_speeds[i > 0 ? i - 1 : 0];
  return fps;
}

int preview_clamp_speed(int fps) {
  const int slowest = preview_speeds[0], fastest = preview_speeds[PREVIEW_SPEED_STEPS - 1];
  return fps < slowest ? slowest : fps > fastest ? fastest : fps;
}

// 24 fps gives 41 ms by integer division; 100 clamps to 72 and gives 13.
int preview_timer_ms(int fps) { return 1000 / preview_clamp_speed(fps); }

// ---- range ----

bool preview_range_usable(const preview_range &r) { return r.step >= 1 && r.last >= r.first; }

int preview_next_frame(const preview_range &r, int frame) {
  // Done in long long so a frame near INT_MAX cannot overflow. A step below 1 counts as 1, and
  // going past last wraps to first so playback loops.
  const long long next = static_cast<long long>(frame) + (r.step >= 1 ? r.step : 1);
  return next > r.last ? r.first : int(next);
}

// Only narrows the range, to the point's first and last key frames; a point without keys leaves it
// as it is.
void preview_narrow_to_point(const MP_path *point, preview_range *r) {
  const int n = point ? MP_num_points(point) : 0;
  if (n == 0) return;
  const int first_key = point_key_frame(point, 0), last_key = point_key_frame(point, n - 1);
  if (first_key > r->first) r->first = first_key;
  if (last_key < r->last) r->last = last_key;
}

int preview_slider_frame(const preview_range &r, float position) {
  if (!preview_range_usable(r)) return r.first;
  // n+1 frames are reachable. With first 10, last 30 and step 4, n is 5, so position 0.5 gives
  // index 2 (frame 18) and position 1 gives frame 30.
  const long long n = (static_cast<long long>(r.last) - r.first) / r.step;
  double index = std::isfinite(position) ? std::trunc(double(position) * double(n)) : 0.0;
  // Within the range: index 0 is min, n the last frame not past max.
  index = std::fmin(std::fmax(index, 0.0), double(n));
  return int(r.first + r.step * static_cast<long long>(index));
}

// ---- crops ----

long long preview_crop_count_for(const preview_range &r) {
  // An unusable range gives 0, which preview_make_crops reports as an error.
  if (!preview_range_usable(r)) return 0;
  return (static_cast<long long>(r.step) + r.last - r.first - 1) / r.step + 1;
}

int preview_make_crops(const preview_range &r) {
  // The old crops go first, so a failed call leaves the store empty.
  preview_free_crops();
  const long long count = preview_crop_count_for(r);
  if (count <= 0) {
    std::fprintf(stderr, "ERROR: no preview frames from %d to %d by %d\n", r.first, r.last, r.step);
    return -1;
  }
  std::vector<std::unique_ptr<uint32_t[]>> crops;
  // More than INT_MAX crops, or any failed allocation, fails the whole call. The () zero-fills
  // each crop.
  bool ok = count <= INT_MAX;
  if (ok) {
    try {
      crops.resize(size_t(count));
    } catch (const std::bad_alloc &) {
      ok = false;
    }
  }
  for (size_t i = 0; ok && i < crops.size(); i++) {
    crops[i].reset(new (std::nothrow) uint32_t[PREVIEW_CROP_WORDS]());
    ok = crops[i] != nullptr;
  }
  if (!ok) {
    std::fprintf(stderr, "ERROR: not enough memory for %lld preview crops\n", count);
    return -1;
  }
  // The store changes only once every crop has been allocated.
  store.first = r.first;
  store.step = r.step;
  store.crops = std::move(crops);
  return int(count);
}

void preview_free_crops(void) {
  store.crops.clear();
  store.crops.shrink_to_fit();
  store.first = 0;
  store.step = 1;
}

int preview_crop_count(void) { return int(store.crops.size()); }
int preview_crop_first(void) { return store.first; }
int preview_crop_step(void) { return store.step; }

const uint32_t *preview_crop(int index) {
  if (index < 0 || size_t(index) >= store.crops.size()) return nullptr;
  return store.crops[size_t(index)].get();
}

// With first 10 and step 4, frame 21 maps to index 2, the crop made for frame 18. Frames below
// first or past the last crop give null.
const uint32_t *preview_crop_at(int frame) {
  if (store.crops.empty() || frame < store.first) return nullptr;
  const long long index = (static_cast<long long>(frame) - store.first) / store.step;
  return index < static_cast<long long>(store.crops.size()) ? preview_crop(int(index)) : nullptr;
}

// x 100.75 gives ix 100 and fx 0.75, and x0 is 100 - PREVIEW_CROP_HALF. For negatives floor still
// leaves fx in [0, 1): -2.25 gives -3 and 0.75.
int preview_square_at(float x, float y, preview_square *s) {
  // Far enough inside the int range that the square's corners stay there too.
  const double limit = 1e9;
  if (!(std::fabs(x) < limit) || !(std::fabs(y) < limit)) return 0;
  const double ix = std::floor(double(x)), iy = std::floor(double(y));
  s->x0 = int(ix) - PREVIEW_CROP_HALF;
  s->y0 = int(iy) - PREVIEW_CROP_HALF;
  s->fx = float(double(x) - ix);
  s->fy = float(double(y) - iy);
  return 1;
}

void preview_slide_x(RAS_raster *ras, float f) { slide(ras, f, true); }

void preview_slide_y(RAS_raster *ras, float f) { slide(ras, f, false); }

// window_left and window_bottom place the raster in frame coordinates. Pixels outside the square
// are skipped, and crop words the raster does not cover keep their contents.
void preview_store_crop(int index, const RAS_raster *ras, int x0, int y0) {
  if (index < 0 || size_t(index) >= store.crops.size() || !ras) return;
  uint32_t *crop = store.crops[size_t(index)].get();
  const int w = ras->width, h = ras->height;
  for (int row = 0; row < h; row++) {
    const long long cy = static_cast<long long>(ras->window_bottom) + row - y0;
    if (cy < 0 || cy >= PREVIEW_CROP_SIZE) continue;
    for (int col = 0; col < w; col++) {
      const long long cx = static_cast<long long>(ras->window_left) + col - x0;
      if (cx < 0 || cx >= PREVIEW_CROP_SIZE) continue;
      crop[cy * PREVIEW_CROP_SIZE + cx] = colour_word(ras, size_t(row) * size_t(w) + size_t(col));
    }
  }
}

int preview_fill_crop(const MP_path *point, int index) {
  if (!point || !frame_info || !preview_crop(index) || MP_num_points(point) == 0) return 0;
  // The crop's frame is first + index * step, as preview_crop_at maps it.
  const long long frame = store.first + static_cast<long long>(index) * store.step;
  if (frame > INT_MAX) return 0;
  preview_square s;
  if (!preview_square_at(MP_eval(point, float(frame), "x"), MP_eval(point, float(frame), "y"), &s)) return 0;
  // The frame reader reads only the viewport: for this frame, the point's square.
  int32_t saved[4];
  std::memcpy(saved, frame_info->viewport, sizeof saved);
  const int32_t saved_set = frame_info->viewport_set;
  const int32_t square[4] = {s.x0, s.y0, s.x0 + PREVIEW_CROP_SIZE - 1, s.y0 + PREVIEW_CROP_SIZE - 1};
  std::memcpy(frame_info->viewport, square, sizeof square);
  frame_info->viewport_set = 1;
  RAS_raster *ras = read_frame_image(int(frame));
  std::memcpy(frame_info->viewport, saved, sizeof saved);
  frame_info->viewport_set = saved_set;
  if (!ras) return 0;
  // The sub-pixel shift centres the crop on the point's fractional position.
  if (s.fx > 0) preview_slide_x(ras, s.fx);
  if (s.fy > 0) preview_slide_y(ras, s.fy);
  preview_store_crop(index, ras, s.x0, s.y0);
  RAS_free(ras);
  return 1;
}

// ---- marks ----

void preview_steady_matrix(int frame, int anamorphic, MX_matrix *m) {
  if (!motion_path) {
    MX_identity(m);
    return;
  }
  steady_values v;
  steady_values_at(motion_path, float(frame), &v);
  build_motion_matrix(v.translate_x, v.translate_y, v.rotate, v.scale, v.scale_x, v.scale_y, v.center_x, v.center_y,
                      anamorphic, m);
}

// Row-vector convention: rows 0 and 1 take x and y, and row 3 is the translation. z and the
// perspective column are ignored.
void preview_steady_point(const MX_matrix *m, float x, float y, float *out_x, float *out_y) {
  const MX_matrix &s = *m;
  *out_x = x * s[0][0] + y * s[1][0] + s[3][0];
  *out_y = x * s[0][1] + y * s[1][1] + s[3][1];
}

int preview_camera_matrix(int frame, MX_matrix *m) {
  // Without a key there is no camera to look through.
  if (!camera_path || MP_num_points(camera_path) == 0) return 0;
  solver_camera c;
  camera_values_at(float(frame), &c);
  const float position[3] = {c.cx, c.cy, c.cz};
  camera_matrix(m, position, c.rx, c.ry, c.rz, c.fov, c.order, PREVIEW_FAR);
  return 1;
}

void preview_print_camera(const MX_matrix *m) {
  MX_matrix inverse;
  MX_identity(&inverse);
  MX_invert(m, &inverse);
  MX_print(stdout, "camera matrix", m);
  MX_print(stdout, "Inverse camera matrix", &inverse);
}

void preview_projected_points(int frame, const MX_matrix *camera, const MX_matrix *object,
                              std::vector<preview_mark> *marks) {
  marks->clear();
  const bool object_points = object != nullptr;
  for (MP_path *p = next_point_path(nullptr); p; p = next_point_path(p)) {
    // With an object matrix only points flagged "object" are taken and moved by it; without one,
    // only points not so flagged. Points invalid at this frame are skipped.
    if ((MP_constant_read_int(p, "object") != 0) != object_points || !point_valid_at(p, frame)) continue;
    float position[3] = {MP_constant_read(p, "x position"), MP_constant_read(p, "y position"),
                         MP_constant_read(p, "z position")};
    if (object) {
      float moved[3];
      MX_xform_point(position, object, moved);
      std::memcpy(position, moved, sizeof position);
    }
    float pixel[2];
    // Only points for which project_point returns 0 get a mark.
    if (project_point(camera, position, pixel) == 0) marks->push_back({pixel[0], pixel[1]});
  }
}
