// Targa images: the probe that stands in for a signature, the readers (raw and run-length,
// whole and by region) and the two writers. All values are little-endian.
#include "ras_targa.h"

#include <fcntl.h>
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

constexpr int kHeader = 18;
constexpr int64_t kChunk = 1 << 20;  // bytes of rows read or written per system call

int map_entry_bytes(int size) {
  switch (size) {
    case 0: return 0;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return -1;
  }
}

// What the header promises, checked once for every reader.
struct Layout {
  targa_header h;
  int bpp;  // bytes per pixel in the file
  bool colour, matte, rle, top_first;
  int64_t data;  // offset of the first pixel byte
  int64_t file_size;
};

bool layout_of(int fd, const char *path, Layout *L) {
  targa_header &h = L->h;
  if (!targa_read_header(&h, fd)) {
    fprintf(stderr, "fromtarga ERROR: %s ends inside its header\n", path);
    return false;
  }
  int entry = map_entry_bytes(h.map_entry_size);
  if (entry < 0) {
    fprintf(stderr, "fromtarga: bad map entry size %d\n", h.map_entry_size);
    return false;
  }
  int type = h.image_type;
  bool grey_type = type == 3 || type == 11;
  if (type != 2 && type != 3 && type != 10 && type != 11) {
    fprintf(stderr, "fromtarga ERROR: %s has image type %d, not 2, 3, 10 or 11\n", path, type);
    return false;
  }
  // One byte is grey, kept in the matte plane; this also reads the files whose type says
  // true colour over one byte per pixel, which hold a matte.
  int depth = h.pixel_depth;
  if (depth != 8 && (grey_type || (depth != 24 && depth != 32))) {
    fprintf(stderr, "fromtarga ERROR: %s: image type %d with %d bits per pixel cannot be read\n",
            path, type, depth);
    return false;
  }
  L->bpp = depth / 8;
  L->colour = depth != 8;
  L->matte = depth != 24;
  L->rle = type >= 10;
  L->top_first = (h.descriptor & 0x20) != 0;
  if (h.width < 1 || h.width > 32767 || h.height < 1 || h.height > 32767) {
    fprintf(stderr, "fromtarga ERROR: %s is %d x %d pixels, outside 1 to 32767\n", path, h.width,
            h.height);
    return false;
  }
  if (h.x_origin + h.width - 1 > 32767 || h.y_origin + h.height - 1 > 32767) {
    fprintf(stderr, "fromtarga ERROR: the window of %s, %d %d %d %d, leaves the 16-bit range\n",
            path, h.x_origin, h.y_origin, h.x_origin + h.width - 1, h.y_origin + h.height - 1);
    return false;
  }
  L->data = kHeader + h.id_length + int64_t(h.map_length) * entry;
  L->file_size = util::file_size(fd);
  // Run-length data needs at least one run packet, a count and a pixel, for every 128 pixels:
  // a file with less cannot hold its image, however large its header says it is.
  int64_t pixels = int64_t(h.width) * h.height;
  int64_t need = L->data + (L->rle ? (pixels + 127) / 128 * (1 + L->bpp) : pixels * L->bpp);
  if (L->file_size < need) {
    fprintf(stderr, "fromtarga ERROR: %s has %lld bytes, too short for its %lld\n", path,
            (long long)L->file_size, (long long)need);
    return false;
  }
  return true;
}

RAS_raster *create(const Layout &L, const char *path, int x0, int y0, int x1, int y1) {
  return ras_detail::try_create("fromtarga", path, x0, y0, x1, y1, L.colour ? 3 : 0,
                                L.matte ? 1 : 0, RAS_SAMPLES_8);
}

// n pixels of the file (blue, green, red, then matte; or one grey byte) into the planes from
// sample `at` on.
void put_pixels(RAS_raster *r, size_t at, const uint8_t *p, int n, int bpp) {
  if (bpp == 1) {
    memcpy(r->plane8[RAS_CHAN_MATTE] + at, p, size_t(n));
    return;
  }
  uint8_t *planes[4] = {r->plane8[RAS_CHAN_B] + at, r->plane8[RAS_CHAN_G] + at,
                        r->plane8[RAS_CHAN_R] + at, bpp == 4 ? r->plane8[RAS_CHAN_MATTE] + at : nullptr};
  ras_unpack8(p, size_t(n), bpp, planes);
}

// Raw rows: raster rows first..last (counted from the image's bottom row), columns
// col..col + r->width - 1, into r from its row 0 on. Rows the file no longer holds (it was
// cut after its size was checked) are noted in bad.
void read_raw(int fd, const Layout &L, RAS_raster *r, int first, int last, int col,
              ras_detail::BadRow *bad) {
  int w = L.h.width, h = L.h.height, bpp = L.bpp;
  int64_t row_bytes = int64_t(w) * bpp;
  // The file rows needed are one block in either row order.
  int f0 = L.top_first ? h - 1 - last : first, f1 = L.top_first ? h - 1 - first : last;
  int per_chunk = int(std::max<int64_t>(1, kChunk / row_bytes));
  std::vector<uint8_t> buf(size_t(std::min<int64_t>(per_chunk, f1 - f0 + 1) * row_bytes));
  for (int f = f0; f <= f1; f += per_chunk) {
    int rows = std::min(per_chunk, f1 - f + 1);
    int64_t got = util::read_at(fd, buf.data(), rows * row_bytes, L.data + f * row_bytes);
    if (got < rows * row_bytes) bad->note(f + int(got / row_bytes), true);
    for (int k = 0; k < rows; k++) {
      int y = L.top_first ? h - 1 - (f + k) : f + k;
      put_pixels(r, size_t(y - first) * r->width, buf.data() + k * row_bytes + int64_t(col) * bpp,
                 r->width, bpp);
    }
  }
}

// Run-length packets over the whole image; they run on across rows and are cut at the last
// pixel and at the end of the data. Rows are decoded through one row buffer, so a file that
// ends early leaves the remaining rows untouched zeros, and the first of them is noted in bad.
// False, after a line naming path, when there is not memory for the packets.
bool read_rle(int fd, const Layout &L, RAS_raster *r, const char *path, ras_detail::BadRow *bad) {
  int w = L.h.width, h = L.h.height, bpp = L.bpp;
  // No image needs more than a one-pixel packet for every pixel.
  int64_t n = std::min<int64_t>(std::max<int64_t>(0, L.file_size - L.data),
                                int64_t(w) * h * (1 + bpp));
  std::unique_ptr<uint8_t, decltype(&free)> packets(
      static_cast<uint8_t *>(util::try_zeroed(size_t(n))), free);
  if (!packets) {
    ras_detail::no_memory("fromtarga", path, r);
    return false;
  }
  const uint8_t *code = packets.get();
  std::vector<uint8_t> row(static_cast<size_t>(w) * bpp);
  n = util::read_at(fd, packets.get(), n, L.data);
  int64_t i = 0;
  int filled = 0, file_row = 0;
  auto flush = [&]() {
    int y = L.top_first ? h - 1 - file_row : file_row;
    put_pixels(r, size_t(y) * w, row.data(), filled, bpp);
    filled = 0;
    file_row++;
  };
  while (file_row < h && i < n) {
    int c = code[size_t(i++)];
    int count = (c & 0x7F) + 1;
    bool repeat = (c & 0x80) != 0;
    if (repeat && i + bpp > n) break;
    const uint8_t *pixel = code + i;
    if (repeat) i += bpp;
    while (count > 0 && file_row < h) {
      int take = std::min(count, w - filled);
      uint8_t *out = row.data() + size_t(filled) * bpp;
      if (repeat) {
        for (int k = 0; k < take; k++) memcpy(out + k * bpp, pixel, size_t(bpp));
      } else {
        take = int(std::min<int64_t>(take, (n - i) / bpp));
        if (take == 0) break;
        memcpy(out, code + i, size_t(take) * bpp);
        i += int64_t(take) * bpp;
      }
      filled += take;
      count -= take;
      if (filled == w) flush();
    }
    if (!repeat && count > 0) break;  // the data ended inside a raw packet
  }
  if (file_row < h) bad->note(file_row, true);
  if (filled > 0 && file_row < h) flush();
  return true;
}

RAS_raster *read_targa(const char *path, bool region, int x0, int y0, int x1, int y1,
                       int *damaged) {
  File file;
  if (access(path, R_OK) == 0) file.reset(util::open_read(path));
  if (file.get() < 0) return nullptr;
  Layout L;
  if (!layout_of(file.get(), path, &L)) return nullptr;
  int X0 = L.h.x_origin, Y0 = L.h.y_origin;
  int X1 = X0 + L.h.width - 1, Y1 = Y0 + L.h.height - 1;
  if (!region) {
    x0 = X0, y0 = Y0, x1 = X1, y1 = Y1;
  } else if (!ras_clip_region(path, &x0, &y0, &x1, &y1, X0, Y0, X1, Y1)) {
    return nullptr;
  }
  ras_detail::BadRow bad;
  if (!L.rle) {
    ras_detail::Raster r(create(L, path, x0, y0, x1, y1));
    if (r) read_raw(file.get(), L, r.get(), y0 - Y0, y1 - Y0, x0 - X0, &bad);
    bad.report(damaged, "fromtarga", path, L.h.height);
    return r.release();
  }
  ras_detail::Raster whole(create(L, path, X0, Y0, X1, Y1));
  if (!whole) return nullptr;
  if (!read_rle(file.get(), L, whole.get(), path, &bad)) return nullptr;
  // The packets run through the rows in the file's order, so every row from the first one they
  // did not complete on is missing; a region wholly among the earlier rows is whole.
  int last_whole = bad.any() ? bad.row() - 1 : L.h.height - 1;  // file rows 0..last_whole
  bool reached = L.top_first ? L.h.height - 1 - (y0 - Y0) > last_whole : y1 - Y0 > last_whole;
  if (reached) bad.report(damaged, "fromtarga", path, L.h.height);
  if (!region || (x0 == X0 && y0 == Y0 && x1 == X1 && y1 == Y1)) return whole.release();
  RAS_raster *part = create(L, path, x0, y0, x1, y1);
  if (part) subimg(part, whole.get(), x0, y0, x1, y1);
  return part;
}

void put16(uint8_t *p, unsigned v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The raster as the writers store it: 8-bit (a 16-bit raster through a narrowed copy), and
// how each pixel is laid out.
struct Source {
  RAS_raster *narrow = nullptr;
  const RAS_raster *r = nullptr;
  bool colour = false, matte = false;
  int bpp = 0;
  ~Source() { RAS_free(narrow); }
  explicit Source(RAS_raster *ras) {
    r = ras;
    if (ras->bytes_per_sample == RAS_SAMPLES_16) r = narrow = RAS_to_8bit(RAS_copy(ras));
    colour = r->plane8[RAS_CHAN_R] != nullptr;
    matte = r->plane8[RAS_CHAN_MATTE] != nullptr;
    if (!colour && !matte) colour = true;  // nothing to store: black
    bpp = colour ? (matte ? 4 : 3) : 1;
  }
  // n pixels from plane sample `at` on, interleaved as the file holds them.
  void pixels(size_t at, int n, uint8_t *out) const {
    auto plane = [&](int c) -> const uint8_t * { return r->plane8[c] ? r->plane8[c] + at : nullptr; };
    if (!colour) {
      memcpy(out, plane(RAS_CHAN_MATTE), size_t(n));
      return;
    }
    const uint8_t *ch[4] = {plane(RAS_CHAN_B), plane(RAS_CHAN_G), plane(RAS_CHAN_R),
                            plane(RAS_CHAN_MATTE)};
    for (int k = 0; k < bpp; k++) {
      if (!ch[k]) {
        for (int i = 0; i < n; i++) out[i * bpp + k] = 0;
        continue;
      }
      for (int i = 0; i < n; i++) out[i * bpp + k] = ch[k][i];
    }
  }
  void header(uint8_t *b, int type) const {
    memset(b, 0, kHeader);
    b[2] = uint8_t(colour ? type : type + 1);
    put16(b + 8, uint16_t(r->window_left));
    put16(b + 10, uint16_t(r->window_bottom));
    put16(b + 12, uint16_t(r->width));
    put16(b + 14, uint16_t(r->height));
    b[16] = uint8_t(8 * bpp);
  }
};

}  // namespace

int targa_read_header(targa_header *h, int fd) {
  uint8_t b[kHeader];
  if (util::read_at(fd, b, kHeader, 0) != kHeader) {
    memset(h, 0, sizeof *h);
    return 0;
  }
  auto le16 = [&](int at) { return uint16_t(b[at] | b[at + 1] << 8); };
  h->id_length = b[0];
  h->colour_map_type = b[1];
  h->image_type = b[2];
  h->map_first = le16(3);
  h->map_length = le16(5);
  h->map_entry_size = b[7];
  h->x_origin = int16_t(le16(8));
  h->y_origin = int16_t(le16(10));
  h->width = le16(12);
  h->height = le16(14);
  h->pixel_depth = b[16];
  h->descriptor = b[17];
  return 1;
}

void targa_swap16(int16_t *v) {
  uint16_t u = uint16_t(*v);
  *v = int16_t(uint16_t(u << 8 | u >> 8));
}

int RAS_is_targa(const char *path) {
  if (access(path, R_OK) != 0) return 0;
  File file(util::open_read(path));
  targa_header h;
  if (file.get() < 0 || !targa_read_header(&h, file.get())) return 0;
  int t = h.image_type;
  if (t != 2 && t != 3 && t != 10 && t != 11) return 0;
  if (h.colour_map_type == 0) {
    if (h.map_first || h.map_length || h.map_entry_size) return 0;
  } else if (map_entry_bytes(h.map_entry_size) <= 0) {
    return 0;
  }
  return h.width <= 4096 && h.height <= 4096 && h.x_origin >= -4096 && h.x_origin <= 4096 &&
         h.y_origin >= -4096 && h.y_origin <= 4096 &&
         (h.pixel_depth == 8 || h.pixel_depth == 24 || h.pixel_depth == 32);
}

RAS_raster *ras_read_targa_checked(const char *path, int *damaged) {
  return read_targa(path, false, 0, 0, 0, 0, damaged);
}

RAS_raster *ras_read_targa_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                               int *damaged) {
  return read_targa(path, true, x0, y0, x1, y1, damaged);
}

RAS_raster *fromtarga(const char *path) {
  return ras_detail::guarded<RAS_raster *>(path, nullptr, [&]() -> RAS_raster * {
    int damaged = 0;
    return read_targa(path, false, 0, 0, 0, 0, &damaged);
  });
}

RAS_raster *fromtarga_subviewport(const char *path, int x0, int y0, int x1, int y1) {
  return ras_detail::guarded<RAS_raster *>(path, nullptr, [&]() -> RAS_raster * {
    int damaged = 0;
    return read_targa(path, true, x0, y0, x1, y1, &damaged);
  });
}

namespace {

int write_targa(RAS_raster *ras, const char *path) {
  util::Replacement out;
  if (!ras_detail::open_write(out, path)) return -1;
  Source s(ras);
  uint8_t head[kHeader];
  s.header(head, 2);
  int err = util::write_all(out.fd(), head, kHeader) ? 0 : ras_detail::failure();
  int w = s.r->width, h = s.r->height;
  int per_chunk = int(std::max<int64_t>(1, kChunk / (int64_t(w) * s.bpp)));
  std::vector<uint8_t> buf(size_t(std::min(per_chunk, h)) * w * s.bpp);
  for (int y = 0; y < h && !err; y += per_chunk) {
    int rows = std::min(per_chunk, h - y);
    s.pixels(size_t(y) * w, rows * w, buf.data());
    if (!util::write_all(out.fd(), buf.data(), size_t(rows) * w * s.bpp)) err = ras_detail::failure();
  }
  return ras_detail::finish_write(out, err, path);
}

}  // namespace

int RAS_write_targa(RAS_raster *ras, const char *path) {
  return ras_detail::guarded(path, -1, [&] { return write_targa(ras, path); });
}

namespace {

int write_targa_rle(RAS_raster *ras, const char *path) {
  util::Replacement out;
  if (!ras_detail::open_write(out, path)) return -1;
  Source s(ras);
  int bpp = s.bpp;
  int64_t total = s.r->chan_size;
  std::vector<uint8_t> px(size_t(total) * bpp), code(kHeader);
  s.pixels(0, int(total), px.data());
  s.header(code.data(), 10);
  auto same = [&](int64_t a, int64_t b) {
    return memcmp(&px[size_t(a) * bpp], &px[size_t(b) * bpp], size_t(bpp)) == 0;
  };
  auto raw = [&](int64_t from, int64_t n) {
    code.push_back(uint8_t(n - 1));
    code.insert(code.end(), px.begin() + from * bpp, px.begin() + (from + n) * bpp);
  };
  int64_t i = 0;
  while (i < total) {
    // The first place before i + 127 where four equal pixels start.
    int64_t j = i;
    for (; j < i + 127 && j + 3 < total; j++)
      if (same(j, j + 1) && same(j, j + 2) && same(j, j + 3)) break;
    if (j < i + 127 && j + 3 < total) {
      if (j > i) raw(i, j - i);
      int64_t n = 1;
      while (n < 127 && j + n < total && same(j, j + n)) n++;
      code.push_back(uint8_t(0x80 | (n - 1)));
      code.insert(code.end(), px.begin() + j * bpp, px.begin() + (j + 1) * bpp);
      i = j + n;
    } else {
      int64_t n = std::min<int64_t>(127, total - i);
      raw(i, n);
      i += n;
    }
  }
  const int err = util::write_all(out.fd(), code.data(), code.size()) ? 0 : ras_detail::failure();
  return ras_detail::finish_write(out, err, path);
}

}  // namespace

int RAS_write_targa_rle(RAS_raster *ras, const char *path) {
  return ras_detail::guarded(path, -1, [&] { return write_targa_rle(ras, path); });
}
