// Alias pix images, read only, chosen by a name ending ".als": a little-endian header of five
// int16 values and then run records (red, green, blue, count), rows top first.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ras_format.h"
#include "ras_internal.h"

// Decodes the whole file into a raster with three 8-bit planes. On any failure it reports on
// stderr, frees the raster if one was made, and returns nullptr.
RAS_raster *ras_read_alias(const char *path) {
  util::File file(util::open_read(path));
  int64_t size = file.get() < 0 ? -1 : util::file_size(file.get());
  if (size < 0) {
    fprintf(stderr, "ras_read_alias ERROR: cannot open alias file %s\n", path);
    return nullptr;
  }
  uint8_t head[10];
  util::read_at(file.get(), head, sizeof head, 0);
  // Header value k read as a signed little-endian 16-bit number; for example, bytes 0x00 0x02 give
  // 512.
  auto value = [&](int k) { return int(int16_t(head[2 * k] | head[2 * k + 1] << 8)); };
  int w = value(0), h = value(1), xoff = value(2), yoff = value(3);
  if (w < 1 || w > 6144 || h < 1 || h > 6144) {
    fprintf(stderr, "ras_read_alias ERROR: illegal size %dx%d\n", w, h);
    return nullptr;
  }
  int64_t pixels = int64_t(w) * h;
  // Rejects a file length that cannot fit w*h pixels; for a 100x100 image, 88 to 50010 bytes pass.
  if (size < pixels / 128 + 10 || size > pixels * 5 + 10) {
    fprintf(stderr, "ras_read_alias ERROR: size of file indicates bad alias file\n");
    return nullptr;
  }
  // The window runs from xoff to xoff+w-1 across and from yoff-h+1 up to yoff, with yoff as the
  // top row; both far ends must stay within int16.
  if (xoff + w - 1 > 32767 || yoff - h + 1 < -32768) {
    fprintf(stderr, "ras_read_alias ERROR: the window of %s, %d %d %d %d, leaves the 16-bit range\n",
            path, xoff, yoff - h + 1, xoff + w - 1, yoff);
    return nullptr;
  }
  RAS_raster *r = ras_detail::try_create("ras_read_alias", path, xoff, yoff - h + 1, xoff + w - 1,
                                         yoff, 3, 0, RAS_SAMPLES_8);
  if (!r) return nullptr;
  std::unique_ptr<uint8_t, decltype(&free)> records(
      static_cast<uint8_t *>(util::try_zeroed(size_t(size - 10))), free);
  if (!records) {
    ras_detail::no_memory("ras_read_alias", path, r);
    RAS_free(r);
    return nullptr;
  }
  const uint8_t *code = records.get();
  // n is the number of bytes actually read, and every record access below is checked against it.
  int64_t n = util::read_at(file.get(), records.get(), size - 10, 10);
  uint8_t *red = r->plane8[RAS_CHAN_R], *green = r->plane8[RAS_CHAN_G];
  uint8_t *blue = r->plane8[RAS_CHAN_B];
  int64_t i = 0;
  for (int k = 0; k < h; k++) {
    // File row k lands at plane row h-1-k, so the first row read fills the top of the window.
    size_t row = size_t(h - 1 - k) * w;
    for (int x = 0; x < w;) {
      if (i + 4 > n) {
        fprintf(stderr, "ras_read_alias ERROR: %s ends inside row %d\n", path, k);
        RAS_free(r);
        return nullptr;
      }
      const uint8_t *rec = code + i;
      i += 4;
      int count = rec[3];
      // A row's run counts must add up to exactly w; a run that passes the row's end is rejected.
      if (count > w - x) {
        fprintf(stderr, "ras_read_alias ERROR: scanline overflow\n");
        RAS_free(r);
        return nullptr;
      }
      std::fill_n(red + row + x, count, rec[0]);
      std::fill_n(green + row + x, count, rec[1]);
      std::fill_n(blue + row + x, count, rec[2]);
      x += count;
    }
  }
  ras_set_name(r, path);
  return r;
}

// The second argument is ignored.
RAS_raster *ras_read_alias_checked(const char *path, int *) { return ras_read_alias(path); }
