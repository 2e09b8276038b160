// BMP images, read only: uncompressed files of 1, 4, 8 and 24 bits per pixel, bottom-up or
// top-down, whole or by region. All values are little-endian.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ras_format.h"
#include "ras_internal.h"
#include "ras_unpack.h"

namespace {

using util::File;

constexpr int64_t kChunk = 1 << 20;  // bytes of rows per read

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Layout {
  int width, height;  // height positive; top_first for files stored top row first
  bool top_first;
  int bits;
  int64_t row_bytes, data;
  uint8_t palette[256][4];  // blue, green, red, reserved; zeros past the file's entries
};

bool layout_of(int fd, const char *path, Layout *L) {
  uint8_t b[54];
  int64_t got = util::read_at(fd, b, sizeof b, 0);
  if (got < 2 || b[0] != 'B' || b[1] != 'M') {
    fprintf(stderr, "Impossible...bad BMP file\n");
    return false;
  }
  int info = int(le32(b + 14) & 0xFFFF);
  if (info != 40) {
    fprintf(stderr, "Bad info in BMP file, returning 0(%d)\n", info);
    return false;
  }
  if (le32(b + 30) != 0) {
    fprintf(stderr, "ERROR: cannot read compressed BMP files\n");
    return false;
  }
  int32_t w = int32_t(le32(b + 18)), h = int32_t(le32(b + 22));
  L->bits = b[28] | b[29] << 8;
  if (L->bits != 1 && L->bits != 4 && L->bits != 8 && L->bits != 24) {
    fprintf(stderr, "RAS_read_bmp ERROR: %s has %d bits per pixel; only 1, 4, 8 and 24 are read\n",
            path, L->bits);
    return false;
  }
  // A negative height marks rows stored top row first.
  L->top_first = h < 0;
  int64_t rows = h < 0 ? -int64_t(h) : h;
  if (w < 1 || w > 32767 || rows < 1 || rows > 32767) {
    fprintf(stderr, "RAS_read_bmp ERROR: %s is %d x %lld pixels, outside 1 to 32767\n", path, w,
            (long long)rows);
    return false;
  }
  L->width = w;
  L->height = int(rows);
  // Rows are padded to whole 32-bit words; the header's image size is not trusted for this,
  // other programs write it short or as 0.
  L->row_bytes = (int64_t(w) * L->bits + 31) / 32 * 4;
  L->data = le32(b + 10);
  int64_t need = L->data + L->row_bytes * L->height, size = util::file_size(fd);
  if (size < need) {
    fprintf(stderr, "RAS_read_bmp ERROR: %s has %lld bytes, too short for its %lld\n", path,
            (long long)size, (long long)need);
    return false;
  }
  memset(L->palette, 0, sizeof L->palette);
  if (L->bits <= 8) {
    int64_t count = le32(b + 46);
    if (count == 0) count = (L->data - 54) / 4;
    count = std::max<int64_t>(0, std::min<int64_t>(count, 256));
    util::read_at(fd, L->palette, count * 4, 54);
  }
  return true;
}

// Pixels col..col + n - 1 of one file row into the colour planes from sample `at` on.
void put_row(RAS_raster *r, size_t at, const uint8_t *row, int col, int n, const Layout &L) {
  uint8_t *red = r->plane8[RAS_CHAN_R] + at, *green = r->plane8[RAS_CHAN_G] + at;
  uint8_t *blue = r->plane8[RAS_CHAN_B] + at;
  if (L.bits == 24) {
    uint8_t *planes[3] = {blue, green, red};
    ras_unpack8(row + size_t(col) * 3, size_t(n), 3, planes);
    return;
  }
  for (int i = 0; i < n; i++) {
    int x = col + i, index;
    if (L.bits == 8)
      index = row[x];
    else if (L.bits == 4)
      index = x & 1 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    else
      index = row[x >> 3] >> (7 - (x & 7)) & 1;
    blue[i] = L.palette[index][0];
    green[i] = L.palette[index][1];
    red[i] = L.palette[index][2];
  }
}

RAS_raster *read_bmp(const char *path, bool region, int x0, int y0, int x1, int y1,
                     int *damaged) {
  File file(util::open_read(path));
  if (file.get() < 0) {
    fprintf(stderr, "RAS_read_bmp ERROR: cannot open %s\n", path);
    return nullptr;
  }
  auto L = std::make_unique<Layout>();
  if (!layout_of(file.get(), path, L.get())) return nullptr;
  int W = L->width, H = L->height;
  if (!region) {
    x0 = 0, y0 = 0, x1 = W - 1, y1 = H - 1;
  } else if (!ras_clip_region(path, &x0, &y0, &x1, &y1, 0, 0, W - 1, H - 1)) {
    return nullptr;
  }
  ras_detail::Raster r(ras_detail::try_create("RAS_read_bmp", path, x0, y0, x1, y1, 3, 0, RAS_SAMPLES_8));
  if (!r) return nullptr;
  // The file rows needed are one block in either row order.
  int f0 = L->top_first ? H - 1 - y1 : y0, f1 = L->top_first ? H - 1 - y0 : y1;
  int per_chunk = int(std::max<int64_t>(1, kChunk / L->row_bytes));
  std::vector<uint8_t> buf(size_t(std::min(per_chunk, f1 - f0 + 1) * L->row_bytes));
  // The file's size was checked; it can still be cut while it is read.
  ras_detail::BadRow bad;
  for (int f = f0; f <= f1; f += per_chunk) {
    int rows = std::min(per_chunk, f1 - f + 1);
    int64_t want = rows * L->row_bytes;
    int64_t got = util::read_at(file.get(), buf.data(), want, L->data + f * L->row_bytes);
    if (got < want) bad.note(f + int(got / L->row_bytes), true);
    for (int k = 0; k < rows; k++) {
      int y = L->top_first ? H - 1 - (f + k) : f + k;
      put_row(r.get(), size_t(y - y0) * r->width, buf.data() + k * L->row_bytes, x0, r->width, *L);
    }
  }
  bad.report(damaged, "RAS_read_bmp", path, H);
  return r.release();
}

}  // namespace

RAS_raster *ras_read_bmp_checked(const char *path, int *damaged) {
  return read_bmp(path, false, 0, 0, 0, 0, damaged);
}

RAS_raster *ras_read_bmp_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                             int *damaged) {
  return read_bmp(path, true, x0, y0, x1, y1, damaged);
}

RAS_raster *RAS_read_bmp(const char *path) {
  int damaged = 0;
  return ras_detail::guarded<RAS_raster *>(path, nullptr, [&] { return read_bmp(path, false, 0, 0, 0, 0, &damaged); });
}

RAS_raster *RAS_read_bmp_subviewport(const char *path, int x0, int y0, int x1, int y1) {
  int damaged = 0;
  return ras_detail::guarded<RAS_raster *>(path, nullptr,
                                           [&] { return read_bmp(path, true, x0, y0, x1, y1, &damaged); });
}
