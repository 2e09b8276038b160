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
void ras_strncpy(char *dst, const char *src, int n);

// ---- read and write dispatch, RLA images ----

// Readers return a new raster that the caller frees with RAS_free, or null after one line on
// standard error. Region readers take inclusive bounds and clip them to the image.
RAS_raster *RAS_read(const char *path);
RAS_raster *RAS_read_subviewport(const char *path, int x0, int y0, int x1, int y1);
// Chooses the writer by the text after the last '.'; the raster is not changed.
void RAS_write(RAS_raster *ras, const char *path);
// 0 when path is writable or can be created in its directory.
int ras_can_create(const char *path);
// The image's window without reading its samples: 1 with out set, 0 when the file cannot be
// opened, -1 when its header cannot be interpreted.
int RAS_read_window(const char *path, MX_box_i *out);
// Clips the rectangle of a region read to the image's window X0..X1, Y0..Y1; false, after a
// line on standard error naming path, when nothing of it is left.
bool ras_clip_region(const char *path, int *x0, int *y0, int *x1, int *y1, int X0, int Y0,
                     int X1, int Y1);
// Stores path as the raster's name: at most 127 characters and a closing 0.
void ras_set_name(RAS_raster *ras, const char *path);
// Decodes one RLA run-length block of n bytes into at most width samples; returns the number
// of samples produced. A run that would pass the row's end or the block's end stops the row.
int fromrla_decode(const char *code, int n, char *out, int width);
int fromrla_seek_error();

// ---- SGI images ----

#define SGI_MAGIC 474
#define SGI_HEADER_SIZE 512

// The 108 leading header bytes; big-endian in the file, host order while a handle holds them.
struct sgi_header {
  uint16_t magic;
  uint16_t type;  // storage (0 verbatim, 1 run-length) << 8 | bytes per channel
  uint16_t dimension;
  uint16_t xsize;
  uint16_t ysize;
  uint16_t zsize;
  uint32_t pixmin;
  uint32_t pixmax;
  uint32_t origin;
  char name[80];
  uint32_t colormap;
};
static_assert(sizeof(sgi_header) == 108, "SGI header layout");

// One open SGI file; iopen/icreat make it, sgi_close writes what is pending and frees it.
struct sgi_image {
  sgi_header header;
  int fd;
  int writing;
  uint8_t *row_buffer;  // 4 * xsize + 100 bytes
  int64_t next_offset;  // where the next coded row goes
  uint32_t *start_table;  // zsize * ysize entries, run-length files only
  uint32_t *length_table;
  int64_t file_size;  // of a file open for reading
  int failed;  // a write went wrong; sgi_close reports it
  char *path;
};

sgi_image *iopen(const char *path, const char *mode);
sgi_image *icreat(const char *path, const char *mode, int type, int dimension, int xsize,
                  int ysize, int zsize);
void putrow(sgi_image *image, const uint16_t *samples, int y, int z);
int sgi_read_row16(sgi_image *image, uint16_t *out, int y, int z);
void sgi_close(sgi_image *image);
// Decodes an 8-bit row code of code_len bytes into n samples; returns the samples produced.
int sgi_unpack8(int n, uint8_t *out, const uint8_t *code, int code_len);
int sgi_pack_row8(const uint8_t *samples, int n, int fd, uint8_t *buffer);
// Origin word of the header at offset 20 for a window starting at (x0, y0), and back.
uint32_t sgi_origin_word(int x0, int y0);
void sgi_origin_decode(uint32_t word, int *x0, int *y0);
// Fills record with the image; 1 on success, 0 after a message.
int ras_read_sgi(RAS_raster *record, const char *path);
RAS_raster *ras_read_sgi_subviewport(const char *path, int x0, int y0, int x1, int y1);
void RAS_write_sgi(RAS_raster *ras, const char *path);
void RAS_write_sgi_verbatim(RAS_raster *ras, const char *path);

// ---- Cineon, TIFF, JPEG, Targa, BMP and Alias images ----

RAS_raster *RAS_read_cineon(const char *path);
RAS_raster *RAS_read_cineon_subviewport(const char *path, int x0, int y0, int x1, int y1);
void RAS_write_cineon(RAS_raster *ras, const char *path);
RAS_raster *RAS_read_tiff(const char *path);
RAS_raster *RAS_read_tiff_subviewport(const char *path, int x0, int y0, int x1, int y1);
void RAS_write_tiff(RAS_raster *ras, const char *path);
RAS_raster *RAS_read_jpeg(const char *path);
RAS_raster *RAS_read_jpeg_subviewport(const char *path, int x0, int y0, int x1, int y1);
void RAS_write_jpeg(RAS_raster *ras, const char *path, float quality);
int RAS_is_targa(const char *path);
RAS_raster *fromtarga(const char *path);
RAS_raster *fromtarga_subviewport(const char *path, int x0, int y0, int x1, int y1);
void RAS_write_targa(RAS_raster *ras, const char *path);
RAS_raster *RAS_read_bmp(const char *path);
RAS_raster *RAS_read_bmp_subviewport(const char *path, int x0, int y0, int x1, int y1);
RAS_raster *ras_read_alias(const char *path);

// ---- slides and resampling ----

#endif
