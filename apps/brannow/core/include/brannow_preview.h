// The preview player's computing half: the speed steps and the timer, the frame range of a
// playback, the 150 x 150 crops "Centered point" reads around the current point, and where
// the marks of a preview frame land (tracked, steadied, and through the solved camera and
// object).
//
// The front end (brannow_preview_panel) owns the panel, the playback timer and all drawing:
//   - "play": preview_range_usable on the panel's range, then arm the timer every
//     preview_timer_ms(fps) and step with preview_next_frame;
//   - "Centered point": preview_narrow_to_point, preview_make_crops, then for every crop
//     index i whose frame first + i * step is not past last, preview_fill_crop and a draw;
//   - a preview frame: preview_crop_at(frame) (null: no picture), preview_steady_matrix,
//     preview_camera_matrix and preview_projected_points for the marks.
#ifndef BRANNOW_PREVIEW_H
#define BRANNOW_PREVIEW_H

#include <cstdint>
#include <vector>

#include "mp.h"
#include "mx.h"
#include "ras.h"

// ---- speed ----

// The speeds "fps" steps through, frames per second, slowest first.
#define PREVIEW_SPEED_STEPS 11
extern const int preview_speeds[PREVIEW_SPEED_STEPS];

// The next faster / slower step; the fastest and slowest stay, a value that is not a step
// stays as it is.
int preview_speed_up(int fps);
int preview_speed_down(int fps);
// A speed from the panel or the track file kept within the steps' range (never 0).
int preview_clamp_speed(int fps);
// Milliseconds between ticks: 1000 / fps (integer division) of the clamped speed.
int preview_timer_ms(int fps);

// ---- range ----

// Frames first, first + step, ... not past last.
struct preview_range {
  int first, last, step;
};

// A step of at least 1 and a last frame not before the first.
bool preview_range_usable(const preview_range &range);
// The frame after frame: frame + step, back to first once that passes last.
int preview_next_frame(const preview_range &range, int frame);
// "Centered point" plays only where the point has keys: first moves up to its first key and
// last down to its last key. A point without keys leaves the range alone.
void preview_narrow_to_point(const MP_path *point, preview_range *range);
// The frame "Frame slider" at position (0..1) stands for: min + step * trunc(position * n),
// n = (max - min) / step, within min..max.
int preview_slider_frame(const preview_range &range, float position);

// ---- crops ----

#define PREVIEW_CROP_SIZE 150
#define PREVIEW_CROP_HALF 75
#define PREVIEW_CROP_WORDS (PREVIEW_CROP_SIZE * PREVIEW_CROP_SIZE)

// Crops of a range: (step + last - first - 1) / step + 1, one more than the frames when the
// step does not divide the range (that one stays black). 0 for an unusable range.
long long preview_crop_count_for(const preview_range &range);

// Frees the old crops and makes black ones for the range, which they keep as their own from
// now on (first, step, count), whatever the panel shows later. Returns the count; -1 after one
// line on standard error when the range is unusable or the memory cannot be had (no crops
// then).
int preview_make_crops(const preview_range &range);
// Frees every crop; there are none afterwards.
void preview_free_crops(void);
// The number of crops (0 when there are none), and their first frame and step.
int preview_crop_count(void);
int preview_crop_first(void);
int preview_crop_step(void);

// Crop i as 150 x 150 words R + G * 256 + B * 65536, rows bottom first (GL_RGBA,
// GL_UNSIGNED_BYTE on this host), or null when i is not a crop.
const uint32_t *preview_crop(int index);
// The crop frame shows: index (frame - first) / step. Null for a frame before the first crop
// or past the last one: such a frame draws no picture.
const uint32_t *preview_crop_at(int frame);

// Where the square of a point at (x, y) starts, x0 = floor(x) - 75 (y0 likewise), and the
// fractions fx = x - floor(x), fy. 0 when x or y is not a finite pixel position.
struct preview_square {
  int x0, y0;
  float fx, fy;
};
int preview_square_at(float x, float y, preview_square *square);

// Resamples the colour planes at x + f (preview_slide_x) or y + f (preview_slide_y), 0 < f < 1,
// so that a point at x lands on pixel floor(x): in each row, column by column from the left,
// v := v + f * (right neighbour - v), truncated to an integer; the last column keeps its
// value. Along y the same between each row and the row above it (rows bottom first); the top
// row keeps its values. The window stays; matte planes are left alone.
void preview_slide_x(RAS_raster *ras, float f);
void preview_slide_y(RAS_raster *ras, float f);

// Copies every pixel (px, py) of the raster's window into crop index at (py - y0) * 150 +
// (px - x0); pixels that fall outside the 150 x 150 square are left out, whatever window the
// reader returned. Absent colour planes read as 0.
void preview_store_crop(int index, const RAS_raster *ras, int x0, int y0);

// Reads crop index around the point at its frame: the frame record's viewport becomes the
// point's 150 x 150 square while the frame is read (and is put back afterwards), the
// fractions are slid away and the pixels stored. 1 when the crop was filled; 0 when it stays
// black (no such crop, a point without keys or position there, a frame that cannot be read).
int preview_fill_crop(const MP_path *point, int index);

// ---- marks ----

// The steadying transform of frame from motion_path (its six tracks, its centre constants):
// the identity without a motion path.
void preview_steady_matrix(int frame, int anamorphic, MX_matrix *m);
// (x, y) moved by m.
void preview_steady_point(const MX_matrix *m, float x, float y, float *out_x, float *out_y);

// The preview's camera of frame: the camera path's values with the far plane PREVIEW_FAR.
// 0 (m untouched) without a camera path or without camera keys.
int preview_camera_matrix(int frame, MX_matrix *m);
// m and its inverse on standard output, titled "camera matrix" and "Inverse camera matrix".
void preview_print_camera(const MX_matrix *m);

// Raster pixels of the points of one kind valid at frame: background points (constant
// "object" 0) through camera, or with object not null, object points through object and then
// camera. Points behind the camera are left out.
struct preview_mark {
  float x, y;
};
void preview_projected_points(int frame, const MX_matrix *camera, const MX_matrix *object,
                              std::vector<preview_mark> *marks);

#endif
