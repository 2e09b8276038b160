// Readers and writers of the Cineon, TIFF, JPEG, Targa, BMP and Alias formats. Until they are
// built, every one of them refuses the file with one line, so that recognising a file of these
// kinds still ends in a clear message and a null raster.
#include <cstdio>

#include "ras_format.h"

namespace {

RAS_raster *cannot_read(const char *kind, const char *path) {
  fprintf(stderr, "RAS_read ERROR: cannot interpret %s file %s\n", kind, path);
  return nullptr;
}

int cannot_write(const char *kind, const char *path) {
  fprintf(stderr, "RAS_write ERROR: cannot interpret %s file %s\n", kind, path);
  return -1;
}

}  // namespace

RAS_raster *RAS_read_cineon(const char *path) { return cannot_read("Cineon", path); }
RAS_raster *RAS_read_cineon_subviewport(const char *path, int, int, int, int) {
  return cannot_read("Cineon", path);
}
int RAS_write_cineon(RAS_raster *, const char *path) { return cannot_write("Cineon", path); }

RAS_raster *RAS_read_tiff(const char *path) { return cannot_read("TIFF", path); }
RAS_raster *RAS_read_tiff_subviewport(const char *path, int, int, int, int) {
  return cannot_read("TIFF", path);
}
int RAS_write_tiff(RAS_raster *, const char *path) { return cannot_write("TIFF", path); }

RAS_raster *RAS_read_jpeg(const char *path) { return cannot_read("JPEG", path); }
RAS_raster *RAS_read_jpeg_subviewport(const char *path, int, int, int, int) {
  return cannot_read("JPEG", path);
}
int RAS_write_jpeg(RAS_raster *, const char *path, float) { return cannot_write("JPEG", path); }

// No file passes as Targa yet, so the dispatch falls through to its "not a" message.
int RAS_is_targa(const char *) { return 0; }
RAS_raster *fromtarga(const char *path) { return cannot_read("Targa", path); }
RAS_raster *fromtarga_subviewport(const char *path, int, int, int, int) {
  return cannot_read("Targa", path);
}
int RAS_write_targa(RAS_raster *, const char *path) { return cannot_write("Targa", path); }

RAS_raster *RAS_read_bmp(const char *path) { return cannot_read("BMP", path); }
RAS_raster *RAS_read_bmp_subviewport(const char *path, int, int, int, int) {
  return cannot_read("BMP", path);
}

RAS_raster *ras_read_alias(const char *path) { return cannot_read("Alias", path); }
