// ras_write_probe IN OUT [WRITER]: reads an image and writes it to OUT, as a program would, so
// that tests can hand every writer every kind of output name (pipes, redirects, devices,
// links) in a process of its own. WRITER (sgi, sgi_verbatim, cineon, tiff, jpeg, targa,
// targa_rle) picks the writer that a name like /dev/stdout would never choose; without it
// RAS_write chooses by OUT's name. Exits 0 when the write succeeded, 1 otherwise; nothing but
// the image goes to standard output.
#include <cstdio>
#include <cstring>

#include "ras.h"

namespace {

int write(RAS_raster *r, const char *path, const char *writer) {
  if (!writer) return RAS_write(r, path);
  if (!strcmp(writer, "sgi")) return RAS_write_sgi(r, path);
  if (!strcmp(writer, "sgi_verbatim")) return RAS_write_sgi_verbatim(r, path);
  if (!strcmp(writer, "cineon")) return RAS_write_cineon(r, path);
  if (!strcmp(writer, "tiff")) return RAS_write_tiff(r, path);
  if (!strcmp(writer, "jpeg")) return RAS_write_jpeg(r, path, 0.98f);
  if (!strcmp(writer, "targa")) return RAS_write_targa(r, path);
  if (!strcmp(writer, "targa_rle")) return RAS_write_targa_rle(r, path);
  std::fprintf(stderr, "ras_write_probe: no writer %s\n", writer);
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: ras_write_probe IN OUT [WRITER]\n");
    return 2;
  }
  RAS_raster *r = RAS_read(argv[1]);
  if (!r) return 1;
  int status = write(r, argv[2], argc == 4 ? argv[3] : nullptr) == 0 ? 0 : 1;
  RAS_free(r);
  return status;
}
