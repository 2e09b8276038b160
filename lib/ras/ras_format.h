// The table of image formats behind RAS_read, RAS_read_subviewport, RAS_read_window and
// RAS_write (ras_formats.cpp), and the parts of its entries that live with their formats.
// Not part of the library's interface.
//
// A format is one file of its own, lib/ras/ras_<format>.cpp, holding its readers and writer,
// and one entry of the table saying how a file of it is recognised and what reads and writes
// it. Adding a format is that file and that entry.
#ifndef RAS_RAS_FORMAT_H
#define RAS_RAS_FORMAT_H

#include <cstdint>

#include "ras.h"

// The three searches of the table; each tries the formats in an order of its own.
enum ras_walk {
  RAS_WALK_READ,  // RAS_read
  RAS_WALK_REGION,  // RAS_read_subviewport
  RAS_WALK_WINDOW,  // RAS_read_window
};

// What recognition is shown of a file: its path and its first RAS_HEADER_SIZE bytes (zero
// past the end of a shorter file).
struct ras_probe {
  const char *path;
  const uint8_t *head;
  ras_walk walk;
};

struct ras_format {
  const char *name;
  // Where the format is tried in each walk, the smallest first; 0: not tried in that walk.
  int read_rank, region_rank, window_rank;
  // Whether the file is one of this format, from its first bytes or its name.
  bool (*recognise)(const ras_probe &probe);
  // The whole image, and the part inside a rectangle; the path goes into the result's name
  // afterwards unless the reader names it itself. A reader whose file is damaged (the data ran
  // out, or a row, strip or tile could not be decoded) sets *damaged to 1 after its one line
  // and returns what it could read; it never clears the flag.
  RAS_raster *(*read)(const char *path, int *damaged);
  RAS_raster *(*read_region)(const char *path, int x0, int y0, int x1, int y1, int *damaged);
  bool names_itself;
  // Printed on standard error before a whole read.
  const char *read_notice;
  // The image's window from the probe: 1 with out set.
  int (*window)(const ras_probe &probe, MX_box_i *out);
  // The writer (0 on success) of the output names ending in one of the extensions (the text
  // from the last '.', exactly); the one with writes_any_name takes every other name.
  int (*write)(RAS_raster *ras, const char *path);
  const char *extensions[4];
  bool writes_any_name;
};

// Every format, in the order RAS_read tries them.
extern const ras_format ras_formats[];
extern const int ras_format_count;

// The first format of the probe's walk that recognises the file, or null.
const ras_format *ras_format_of(const ras_probe &probe);
// The format whose writer an output name goes to.
const ras_format *ras_format_for_output(const char *path);

// ---- entry parts that live with their formats ----

// RLA (ras_rla.cpp). Recognised by a plausibility test of the header; the window probe's test
// is looser and also takes any header that carries RAS_MAGIC.
bool ras_rla_recognise(const ras_probe &probe);
RAS_raster *ras_read_rla(const char *path, int *damaged);
RAS_raster *ras_read_rla_subviewport(const char *path, int x0, int y0, int x1, int y1,
                                     int *damaged);
int ras_rla_window(const ras_probe &probe, MX_box_i *out);
// Decodes one RLA run-length block of n bytes into at most width samples; returns the number
// of samples produced. A run that would pass the row's end or the block's end stops the row.
int fromrla_decode(const char *code, int n, char *out, int width);
int fromrla_seek_error();

// SGI (ras_sgi.cpp).
// The whole image in a new record; null after a message.
RAS_raster *ras_read_sgi_file(const char *path, int *damaged);
RAS_raster *ras_read_sgi_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                             int *damaged);
int ras_sgi_window(const ras_probe &probe, MX_box_i *out);
// RAS_write_sgi after widening to 16 bits (".rgb16") or narrowing to 8 (".rgb8") a copy of
// a raster of the other sample size.
int ras_write_sgi_named(RAS_raster *ras, const char *path);

// Cineon, TIFF, JPEG and BMP: the public readers and writers of ras.h (ras_cineon.cpp,
// ras_tiff.cpp, ras_jpeg.cpp, ras_bmp.cpp), and their readers that report damage.
RAS_raster *ras_read_cineon_checked(const char *path, int *damaged);
RAS_raster *ras_read_cineon_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                                int *damaged);
RAS_raster *ras_read_tiff_checked(const char *path, int *damaged);
RAS_raster *ras_read_tiff_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                              int *damaged);
RAS_raster *ras_read_jpeg_checked(const char *path, int *damaged);
RAS_raster *ras_read_jpeg_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                              int *damaged);
RAS_raster *ras_read_bmp_checked(const char *path, int *damaged);
RAS_raster *ras_read_bmp_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                             int *damaged);

// Targa (ras_targa.cpp): its own test of the header decides, as the format has no signature.
int RAS_is_targa(const char *path);
RAS_raster *fromtarga(const char *path);
RAS_raster *fromtarga_subviewport(const char *path, int x0, int y0, int x1, int y1);
RAS_raster *ras_read_targa_checked(const char *path, int *damaged);
RAS_raster *ras_read_targa_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                               int *damaged);
// Alias (ras_alias.cpp), read whole only: stores the path in the raster's name itself. A file
// that ends early is refused, so it never reports damage.
RAS_raster *ras_read_alias(const char *path);
RAS_raster *ras_read_alias_checked(const char *path, int *damaged);

#endif
