// SGI images inside the library: the image handle and its run-length row codes. Not part of
// the library's interface.
#ifndef RAS_RAS_SGI_H
#define RAS_RAS_SGI_H

#include <cstdint>

#include "ras.h"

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

namespace util {
class Replacement;
}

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
  int failed;  // the errno of the first write that went wrong (0: none); sgi_close reports it
  char *path;
  util::Replacement *output;  // a file being written: put in place by sgi_close
};

sgi_image *iopen(const char *path, const char *mode);
sgi_image *icreat(const char *path, const char *mode, int type, int dimension, int xsize,
                  int ysize, int zsize);
void putrow(sgi_image *image, const uint16_t *samples, int y, int z);
int sgi_read_row16(sgi_image *image, uint16_t *out, int y, int z);
// Writes what is pending of a handle open for writing, puts the file in place of any earlier
// one and frees the handle; 0 when everything reached the file (and for a handle open for
// reading), -1 after a line naming it, the earlier file then left as it was.
int sgi_close(sgi_image *image);
// Decodes an 8-bit row code of code_len bytes into n samples; returns the samples produced.
int sgi_unpack8(int n, uint8_t *out, const uint8_t *code, int code_len);
int sgi_pack_row8(const uint8_t *samples, int n, int fd, uint8_t *buffer);
// Origin word of the header at offset 20 for a window starting at (x0, y0), and back.
uint32_t sgi_origin_word(int x0, int y0);
void sgi_origin_decode(uint32_t word, int *x0, int *y0);

#endif
