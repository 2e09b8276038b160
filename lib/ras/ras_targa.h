// The Targa header as the reader and the writers of this folder use it (not installed).
#ifndef RAS_RAS_TARGA_H
#define RAS_RAS_TARGA_H

#include <cstdint>

struct targa_header {
  uint8_t id_length;
  uint8_t colour_map_type;
  uint8_t image_type;  // 2 true colour, 3 grey, 10 and 11 the same run-length coded
  uint16_t map_first;
  uint16_t map_length;
  uint8_t map_entry_size;
  int16_t x_origin;
  int16_t y_origin;
  uint16_t width;
  uint16_t height;
  uint8_t pixel_depth;
  uint8_t descriptor;  // bit 5: rows stored top row first
};

// Reads the 18 header bytes, little-endian, field by field; 0 when the file ends first.
int targa_read_header(targa_header *header, int fd);
// Reverses the two bytes of *v.
void targa_swap16(int16_t *v);

#endif
