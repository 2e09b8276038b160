// The raster library: the one image record of the system, its planes, and the image files.
#ifndef RAS_RAS_H
#define RAS_RAS_H

#include <cstddef>
#include <cstdint>

#include "mx.h"

// ---- the raster record ----

#define RAS_MAGIC 0xFABE

// Channel indices, the slots of plane8 and plane16.
#define RAS_CHAN_R 0
#define RAS_CHAN_G 1
#define RAS_CHAN_B 2
#define RAS_CHAN_MATTE 3
#define RAS_CHAN_MATTE1 4
#define RAS_CHAN_MATTE2 5
#define RAS_NUM_CHAN 6

// Bytes per sample; the 8-bit value v is the 16-bit value v * 256.
#define RAS_SAMPLES_8 1
#define RAS_SAMPLES_16 2

// Size of the header image shared with RLA files and the remote raster reply.
#define RAS_HEADER_SIZE 740

// The first RAS_HEADER_SIZE bytes are the RLA file header, in host byte order, with the
// record's own bookkeeping in the fields RLA leaves free. The header keeps 32-bit slots where
// the plane references sit in the file layout; those slots are only ever read as "present"
// (non-zero) or "absent" and are cleared in memory. The real plane references follow the
// header image: plane8[c] and plane16[c] by channel index, null where absent. Only the planes
// of the current sample size are in use.
//
// Planes are row by row, bottom row first: pixel (x, y) is sample
// (y - window_bottom) * width + (x - window_left). The record and every plane are separate
// malloc blocks owned by the raster; a plane handed to RAS_set_chan8/16 must come from malloc
// (or calloc) and becomes the raster's; RAS_free releases them all.
struct RAS_raster {
  int16_t window_left;  // x0
  int16_t window_right;  // x1, inclusive
  int16_t window_bottom;  // y0
  int16_t window_top;  // y1, inclusive
  int16_t active_window_left;
  int16_t active_window_right;
  int16_t active_window_bottom;
  int16_t active_window_top;
  int16_t frame;
  int16_t storage_type;
  int16_t num_chan;  // 0, 1 (red only) or 3
  int16_t num_matte;  // 0, 1 or 3 (matte, matte1, matte2)
  int16_t num_aux;
  int16_t revision;
  char gamma[16];
  char red_pri[24];
  char green_pri[24];
  char blue_pri[24];
  char white_pt[24];
  int32_t job_num;
  char name[128];  // source path, at most 127 characters
  char desc[128];
  char program[64];
  char machine[32];
  char user[32];
  char date[20];
  float win[4];  // xmin, ymin, xmax, ymax
  char win_pad[8];
  char aspect_ratio[8];
  char chan[32];
  int16_t field;
  char time[12];
  char filter[32];
  int16_t chan_bits;  // informational
  int16_t matte_type;
  int16_t matte_bits;
  int16_t aux_type;
  int16_t aux_bits;
  uint32_t plane16_slot[RAS_NUM_CHAN];  // presence only, never an address
  int32_t bytes_per_sample;  // RAS_SAMPLES_8 or RAS_SAMPLES_16
  int32_t spare;
  uint32_t plane8_slot[RAS_NUM_CHAN];  // presence only, never an address
  int16_t width;
  int16_t height;
  int32_t chan_size;  // width * height
  int32_t magic;  // RAS_MAGIC
  int32_t next;
  // End of the header image.
  uint16_t *plane16[RAS_NUM_CHAN];
  uint8_t *plane8[RAS_NUM_CHAN];
};

static_assert(offsetof(RAS_raster, frame) == 16, "raster header layout");
static_assert(offsetof(RAS_raster, revision) == 26, "raster header layout");
static_assert(offsetof(RAS_raster, gamma) == 28, "raster header layout");
static_assert(offsetof(RAS_raster, red_pri) == 44, "raster header layout");
static_assert(offsetof(RAS_raster, white_pt) == 116, "raster header layout");
static_assert(offsetof(RAS_raster, job_num) == 140, "raster header layout");
static_assert(offsetof(RAS_raster, name) == 144, "raster header layout");
static_assert(offsetof(RAS_raster, desc) == 272, "raster header layout");
static_assert(offsetof(RAS_raster, program) == 400, "raster header layout");
static_assert(offsetof(RAS_raster, machine) == 464, "raster header layout");
static_assert(offsetof(RAS_raster, user) == 496, "raster header layout");
static_assert(offsetof(RAS_raster, date) == 528, "raster header layout");
static_assert(offsetof(RAS_raster, win) == 548, "raster header layout");
static_assert(offsetof(RAS_raster, aspect_ratio) == 572, "raster header layout");
static_assert(offsetof(RAS_raster, chan) == 580, "raster header layout");
static_assert(offsetof(RAS_raster, field) == 612, "raster header layout");
static_assert(offsetof(RAS_raster, time) == 614, "raster header layout");
static_assert(offsetof(RAS_raster, filter) == 626, "raster header layout");
static_assert(offsetof(RAS_raster, chan_bits) == 658, "raster header layout");
static_assert(offsetof(RAS_raster, aux_bits) == 666, "raster header layout");
static_assert(offsetof(RAS_raster, plane16_slot) == 668, "raster header layout");
static_assert(offsetof(RAS_raster, bytes_per_sample) == 692, "raster header layout");
static_assert(offsetof(RAS_raster, spare) == 696, "raster header layout");
static_assert(offsetof(RAS_raster, plane8_slot) == 700, "raster header layout");
static_assert(offsetof(RAS_raster, width) == 724, "raster header layout");
static_assert(offsetof(RAS_raster, height) == 726, "raster header layout");
static_assert(offsetof(RAS_raster, chan_size) == 728, "raster header layout");
static_assert(offsetof(RAS_raster, magic) == 732, "raster header layout");
static_assert(offsetof(RAS_raster, next) + 4 == RAS_HEADER_SIZE, "raster header layout");
static_assert(offsetof(RAS_raster, plane16) >= RAS_HEADER_SIZE, "references follow the header");

// New raster over x0..x1, y0..y1 with zero planes; colour 1 or 3 and matte 1 or 3 choose the
// planes. Null, after a line on standard error, for an empty window or one outside 16 bits.
RAS_raster *RAS_create(int x0, int y0, int x1, int y1, int colour, int matte);
RAS_raster *RAS_create16(int x0, int y0, int x1, int y1, int colour, int matte);
RAS_raster *RAS_create_box_s(const MX_box_s *box, int colour, int matte);
RAS_raster *RAS_create_box_i(const MX_box_i *box, int colour, int matte);
RAS_raster *RAS_create16_box_s(const MX_box_s *box, int colour, int matte);
RAS_raster *RAS_create16_box_i(const MX_box_i *box, int colour, int matte);
void RAS_free(RAS_raster *ras);
RAS_raster *RAS_copy(const RAS_raster *ras);

// ---- planes, fill, mirror, transpose, sample size ----

uint8_t *RAS_chan8(const RAS_raster *ras, int chan);
uint16_t *RAS_chan16(const RAS_raster *ras, int chan);
uint8_t *RAS_set_chan8(RAS_raster *ras, int chan, uint8_t *plane);
uint16_t *RAS_set_chan16(RAS_raster *ras, int chan, uint16_t *plane);
void RAS_add_color(RAS_raster *ras, int n);
void RAS_add_matte(RAS_raster *ras, int n);
void RAS_remove_color(RAS_raster *ras);
void RAS_remove_matte(RAS_raster *ras);
void RAS_fill(RAS_raster *ras, int chan, int value, int x0, int y0, int x1, int y1);
void RAS_mirror_x_at(RAS_raster *ras, float axis);
void RAS_mirror_y_at(RAS_raster *ras, float axis);
void RAS_mirror_x(RAS_raster *ras);
void RAS_mirror_y(RAS_raster *ras);
void RAS_transpose(RAS_raster *ras);
void RAS_transpose_square(RAS_raster *ras);
void RAS_to_16bit(RAS_raster *ras);
RAS_raster *RAS_to_8bit(RAS_raster *ras);

// ---- reading and writing image files ----
//
// Readers take a path and return a new raster that the caller frees with RAS_free, or null
// after one line on standard error; region readers take inclusive bounds, clip them to the
// image and return a raster whose window is the clipped rectangle. Writers return 0 when the
// whole file was written and put in place, or nonzero after reporting the failure on standard
// error; a failed write leaves the file it would have replaced as it was.

// Both know the format by the file's first bytes (RAS_read also Alias files by a name ending
// in ".als").
RAS_raster *RAS_read(const char *path);
RAS_raster *RAS_read_subviewport(const char *path, int x0, int y0, int x1, int y1);
// The same, telling the caller whether the file was damaged: *damaged (when not null) is set
// to 1 when the image data ran out or part of it could not be decoded; the raster is then
// still returned, holding what could be read and zeros elsewhere, and one line naming the file
// and the fault has been printed. Also 1, with a null result after that line, for a file that
// ends before anything of its image can be read (a TIFF cut short before its directory).
// Otherwise 0, also when the result is null (a file refused outright). Callers that must not
// pass a damaged frame off as good refuse such a read.
RAS_raster *RAS_read_checked(const char *path, int *damaged);
RAS_raster *RAS_read_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                         int *damaged);
// Chooses the writer by the text after the last '.' (SGI for any other name; ".rgb16" and
// ".rgb8" force the sample size); the raster is not changed.
int RAS_write(RAS_raster *ras, const char *path);
// The image's window without reading its samples: 1 with out set, 0 when the file cannot be
// opened, -1 when its header cannot be interpreted.
int RAS_read_window(const char *path, MX_box_i *out);

// ---- remote raster read ----
//
// The first directory of an absolute path may name the machine that holds the image: a host
// name followed by one digit 1 to 9 ("/alpha1/shots/a.rgb" lives on alpha). When that host is
// not this machine, the image comes from the raster server on its TCP port 2160, else from
// RAS_read of the absolute path. Relative paths are taken from the current directory. The
// rectangle (inclusive; 0, 0, -1, -1 for the whole image) goes to the server only. Null when
// the server has no image, and after a line on standard error when the path or rectangle do
// not fit the request or the reply does not hold up. A host name that does not resolve, and a
// socket or connection that cannot be made, end the program with status 1.
RAS_raster *RAS_read_remote(const char *path);
RAS_raster *RAS_read_remote_subviewport(const char *path, int x0, int y0, int x1, int y1);

// ---- the formats one by one ----

// ras_read_sgi fills a record the caller gives (one RAS_free can release: RAS_read hands its
// header record here) with the whole image, name aside: 1, or 0 after a line on standard error
// with the record left as it was. A damaged file is reported and read as far as it goes, like
// RAS_read does; so is a region's. The region reader names its raster after the path.
int ras_read_sgi(RAS_raster *record, const char *path);
RAS_raster *ras_read_sgi_subviewport(const char *path, int x0, int y0, int x1, int y1);
int RAS_write_sgi(RAS_raster *ras, const char *path);  // run-length
int RAS_write_sgi_verbatim(RAS_raster *ras, const char *path);
RAS_raster *RAS_read_cineon(const char *path);
RAS_raster *RAS_read_cineon_subviewport(const char *path, int x0, int y0, int x1, int y1);
int RAS_write_cineon(RAS_raster *ras, const char *path);
RAS_raster *RAS_read_tiff(const char *path);
RAS_raster *RAS_read_tiff_subviewport(const char *path, int x0, int y0, int x1, int y1);
int RAS_write_tiff(RAS_raster *ras, const char *path);
RAS_raster *RAS_read_jpeg(const char *path);
RAS_raster *RAS_read_jpeg_subviewport(const char *path, int x0, int y0, int x1, int y1);
int RAS_write_jpeg(RAS_raster *ras, const char *path, float quality);
int RAS_write_targa(RAS_raster *ras, const char *path);
// Run-length coded (types 10 and 11); no program writes these.
int RAS_write_targa_rle(RAS_raster *ras, const char *path);
RAS_raster *RAS_read_bmp(const char *path);
RAS_raster *RAS_read_bmp_subviewport(const char *path, int x0, int y0, int x1, int y1);

// ---- slides and resampling ----
//
// These work in place on every present plane of the raster's sample size, in integer fixed
// point: Lanczos-3 weights 32768 = 1.0, slide taps 16384, bilinear weights 4096, linear slide
// weights 256, 4x4 sinc weights 8192; results are clamped to 0..255 or 0..65535. Kernel
// tables are built on first use and kept. A matrix maps source positions to output positions
// (row vectors: x' = x m00 + y m10 + m30, y' = x m01 + y m11 + m31); one that is not finite,
// whose 2D determinant is below 1e-6 in magnitude or that cannot be inverted is refused with
// a line on standard error and the raster is left as it was.

// Slides move the image right by dx and up by dy, each a fraction of a pixel. A value of 0.99
// or more moves the window one pixel instead; at most 0.01 means no movement. RAS_slide
// (linear) and RAS_slide_wrap (six taps, wrapping around the window, same size) refuse values
// outside 0 <= d < 1 with a line on standard error. RAS_slide and RAS_slide_sinc grow the
// raster by the column and row that the movement uncovers.
void RAS_slide(RAS_raster *ras, float dx, float dy);
void RAS_slide_wrap(RAS_raster *ras, float dx, float dy);
void RAS_slide_sinc(RAS_raster *ras, float dx, float dy);

// The smallest magnitude of the 2D determinant a resampler takes.
#define RAS_MIN_DETERMINANT 1e-6
// 1 when the resamplers take m (every element finite, the 2D determinant at least
// RAS_MIN_DETERMINANT in magnitude, an inverse with finite elements), else 0. Prints nothing:
// for callers that refuse a transform themselves before any raster is touched.
int RAS_matrix_usable(const MX_matrix *m);

// Resamples ras in place through m with a two-pass Lanczos-3 filter; the window stays and
// the area outside it reads as 0.
void RAS_transform(RAS_raster *ras, MX_matrix *m);
// A pure translation shifts with wrap-around (whole pixels rolled, the fraction by
// RAS_slide_wrap); any other matrix prints a warning and "Bad matrix" and goes to
// RAS_transform.
void RAS_transform_wrap(RAS_raster *ras, MX_matrix *m);
// Like RAS_transform, but the window becomes the bounding box of the transformed window.
void RAS_transform_fit(RAS_raster *ras, MX_matrix *m);
// Copies the rectangle x0..x1, y0..y1, clipped to both windows, from src into dst.
void subimg(RAS_raster *dst, const RAS_raster *src, int x0, int y0, int x1, int y1);

// Bilinear resampling (red, green, blue and matte; the extra mattes stay): every output pixel
// samples the source at the inverse image of its position. Outside the window reads as 0,
// or wraps around it.
void RAS_transform_bilinear(RAS_raster *ras, MX_matrix *m);
void RAS_transform_bilinear_wrap(RAS_raster *ras, MX_matrix *m);
// Bilinear resampling into a new window holding the whole transformed raster.
void RAS_transform_bilinear_fit(RAS_raster *ras, MX_matrix *m);
// Nearest-neighbour resampling in place; outside the window reads as 0.
void RAS_transform_nearest(RAS_raster *ras, MX_matrix *m);
// The four sample indices (into a plane) and weights of a bilinear sample at window position
// (sx, sy): non-zero when it lies wholly outside (the wrapping form: only for a window one
// column or one row wide).
int ras_bilinear_weights(const RAS_raster *ras, float sx, float sy, int32_t index[4],
                         int32_t weight[4]);
int ras_bilinear_weights_wrap(const RAS_raster *ras, float sx, float sy, int32_t index[4],
                              int32_t weight[4]);
// Bilinear values at (sx, sy) of red, green, blue and matte; outputs of absent planes and of
// samples wholly outside are 0.
void ras_bilinear_rgba(const RAS_raster *ras, float sx, float sy, int *r, int *g, int *b,
                       int *matte);
void ras_bilinear_rgb(const RAS_raster *ras, float sx, float sy, int *r, int *g, int *b);
void ras_bilinear_matte(const RAS_raster *ras, float sx, float sy, int *matte);
void ras_bilinear_rgba_wrap(const RAS_raster *ras, float sx, float sy, int *r, int *g, int *b,
                            int *matte);
void ras_bilinear_rgb_wrap(const RAS_raster *ras, float sx, float sy, int *r, int *g, int *b);
void ras_bilinear_matte_wrap(const RAS_raster *ras, float sx, float sy, int *matte);
// One 4x4 windowed-sinc sample at window position (x, y); null outputs are skipped.
void ras_sample_sinc4(const RAS_raster *ras, float x, float y, int *r, int *g, int *b,
                      int *matte);

#endif
