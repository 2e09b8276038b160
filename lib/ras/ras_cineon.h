// The Cineon file layer ("Fido" in its messages): the 2048-byte header, held in host byte
// order, and a handle that reads, skips and writes whole lines of 32-bit words. Internal to
// the raster library.
#ifndef RAS_RAS_CINEON_H
#define RAS_RAS_CINEON_H

#include <cstddef>
#include <cstdint>

struct RAS_raster;

#define FIDO_MAGIC 0x802A5FD7u
#define FIDO_HEADER_SIZE 2048

struct fido_channel {
  uint8_t designator[2];
  uint8_t bits;
  uint8_t reserved;
  uint32_t pixels;  // per line
  uint32_t lines;
  float min_data, min_quantity, max_data, max_quantity;
};

struct fido_header {
  uint32_t magic;
  uint32_t image_offset;
  uint32_t generic_length;
  uint32_t industry_length;
  uint32_t variable_length;
  uint32_t file_size;
  char version[8];
  char file_name[100];
  char date[12];
  char time[12];
  char reserved1[36];
  uint8_t orientation;
  uint8_t channels;
  uint8_t reserved2[2];
  fido_channel channel[8];
  float points[8];  // white point, red, green and blue chromaticity
  char label[200];
  char reserved3[28];
  uint8_t interleave;
  uint8_t packing;
  uint8_t data_signed;
  uint8_t sense;
  uint32_t line_pad;
  uint32_t channel_pad;
  char reserved4[20];
  int32_t x_offset;
  int32_t y_offset;
  char image_name[100];
  char image_date[12];
  char image_time[12];
  char device[64];
  char device_model[32];
  char device_serial[32];
  float x_pitch, y_pitch;
  float gamma;
  char reserved5[40];
  uint8_t film_code, film_type, perf_offset, reserved6;
  int32_t prefix;
  int32_t count;
  char format[32];
  int32_t frame_position;
  float frame_rate;
  char frame_id[32];
  char slate[200];
  char reserved7[740];
};
static_assert(offsetof(fido_header, version) == 24, "Cineon header layout");
static_assert(offsetof(fido_header, orientation) == 192, "Cineon header layout");
static_assert(offsetof(fido_header, channel) == 196, "Cineon header layout");
static_assert(sizeof(fido_channel) == 28, "Cineon header layout");
static_assert(offsetof(fido_header, points) == 420, "Cineon header layout");
static_assert(offsetof(fido_header, label) == 452, "Cineon header layout");
static_assert(offsetof(fido_header, interleave) == 680, "Cineon header layout");
static_assert(offsetof(fido_header, line_pad) == 684, "Cineon header layout");
static_assert(offsetof(fido_header, x_offset) == 712, "Cineon header layout");
static_assert(offsetof(fido_header, image_name) == 720, "Cineon header layout");
static_assert(offsetof(fido_header, device) == 844, "Cineon header layout");
static_assert(offsetof(fido_header, x_pitch) == 972, "Cineon header layout");
static_assert(offsetof(fido_header, film_code) == 1024, "Cineon header layout");
static_assert(offsetof(fido_header, format) == 1036, "Cineon header layout");
static_assert(offsetof(fido_header, frame_position) == 1068, "Cineon header layout");
static_assert(offsetof(fido_header, frame_id) == 1076, "Cineon header layout");
static_assert(offsetof(fido_header, slate) == 1108, "Cineon header layout");
static_assert(sizeof(fido_header) == FIDO_HEADER_SIZE, "Cineon header layout");

namespace util {
class Replacement;
}

// One open Cineon file. Zero-initialise before the first fido_open or fido_create call.
struct fido_image {
  int fd;
  fido_header header;  // host order
  uint32_t *line;  // words_per_line words
  int words_per_line;
  // For the packing: where each of the three 10-bit codes sits in a word, and the shift that
  // takes the masked field straight to a 16-bit sample (positive: right, negative: left).
  int shift[3];
  uint32_t mask[3];
  uint32_t clear[3];
  int sample_shift[3];
  int64_t file_size;  // of a file open for reading
  int failed;  // the errno of the first write that went wrong (0: none)
  char *path;
  util::Replacement *output;  // a file being written: put in place by fido_close
};

// Each returns 1 on success and 0 after a line on standard error.
int fido_open(fido_image *f, const char *path);
int fido_create(fido_image *f, const char *path, int pixels_per_line, int lines);
int fido_create_for_raster(fido_image *f, const char *path, const RAS_raster *ras);
int fido_create_with_variable(fido_image *f, const char *path, int pixels_per_line, int lines,
                              int data_offset);
int fido_create_like(fido_image *f, const char *path, fido_image *source);
int fido_set_packing(fido_image *f, int packing);
int fido_read_variable(fido_image *f, void *buffer);
// The line's words stay in file byte order.
int fido_read_line(fido_image *f);
int fido_skip_lines(fido_image *f, int n);
// Converts the line's words to big-endian in place and writes them.
int fido_write_line(fido_image *f);
// Closes the file; a file being written is put in place only when every write succeeded.
int fido_close(fido_image *f);
void fido_swap_header(fido_image *f);
void fido_print_header(fido_image *f);

#endif
