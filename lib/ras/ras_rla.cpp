// RLA images (read only): the header test, the whole and region readers, the window probe.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ras_format.h"
#include "ras_internal.h"
#include "util.h"

namespace {

using util::File;

// The RLA header test. Reading takes a header whose window lies in 0..4095 with one or three
// colour planes and at most one matte; the window probe is looser (any origin, sizes up to
// 4097, up to three colour planes, possibly none at all).
bool rla_header_ok(const RAS_raster *h, bool loose) {
  const int x0 = h->window_left, x1 = h->window_right, y0 = h->window_bottom, y1 = h->window_top;
  bool window = x0 <= x1 && y0 <= y1 &&
                (loose ? x1 - x0 <= 4096 && y1 - y0 <= 4096
                       : x0 >= 0 && y0 >= 0 && x1 <= 4095 && y1 <= 4095);
  bool active = h->active_window_left >= x0 && h->active_window_bottom >= y0 &&
                h->active_window_right <= x1 && h->active_window_top <= y1 &&
                h->active_window_left <= h->active_window_right &&
                h->active_window_bottom <= h->active_window_top;
  bool counts = loose ? h->num_chan >= 0 && h->num_chan <= 3 && h->num_matte >= 0 &&
                            h->num_matte <= 1
                      : (h->num_chan == 0 || h->num_chan == 3) && uint16_t(h->num_matte) <= 1 &&
                            h->num_chan + h->num_matte > 0;
  return window && active && counts;
}

// The header of the file at path, its reference slots cleared (they are only bytes of the
// file); null, after the same line as RAS_read's, when the file cannot be opened.
RAS_raster *open_header(const char *path, File &file) {
  file.reset(util::open_read(path));
  if (file.get() < 0) {
    fprintf(stderr, "RAS_read ERROR: cannot open %s%s\n", path, util::reason(errno).c_str());
    return nullptr;
  }
  auto *rec = static_cast<RAS_raster *>(ras_detail::zeroed(sizeof(RAS_raster)));
  util::read_at(file.get(), rec, RAS_HEADER_SIZE, 0);
  memset(rec->plane8_slot, 0, sizeof rec->plane8_slot);
  memset(rec->plane16_slot, 0, sizeof rec->plane16_slot);
  return rec;
}

// RLA files written elsewhere carry no floating-point window of ours.
void own_win(RAS_raster *r) {
  if (r->magic == RAS_MAGIC) return;
  ras_detail::default_win(r);
  r->magic = RAS_MAGIC;
}

// The planes an RLA header names, in the order of their blocks in a scanline record; false,
// after a line naming path and with no plane left made, when memory runs out. They come from
// where RAS_free puts them (ras_detail::plane_block), so that a frame loop reuses them.
bool rla_planes(RAS_raster *r, const char *path, std::vector<uint8_t *> *planes) {
  size_t n = size_t(r->chan_size);
  std::vector<int> chans;
  if (r->num_chan > 0) chans.push_back(RAS_CHAN_R);
  if (r->num_chan > 2) {
    chans.push_back(RAS_CHAN_G);
    chans.push_back(RAS_CHAN_B);
  }
  if (r->num_matte > 0) chans.push_back(RAS_CHAN_MATTE);
  for (int chan : chans) {
    r->plane8[chan] = static_cast<uint8_t *>(ras_detail::plane_block(n, true));
    if (!r->plane8[chan]) {
      ras_detail::no_memory("RAS_read", path, r);
      for (int c : chans) {
        ras_detail::plane_free(r->plane8[c]);
        r->plane8[c] = nullptr;
      }
      return false;
    }
    planes->push_back(r->plane8[chan]);
  }
  return true;
}

// fromrla_decode without zeroing the rest of the row, for rows of a fresh (zero) plane: a
// row the file leaves empty is then never touched.
int rla_decode_made(const char *code, int n, char *out, int width) {
  int i = 0, done = 0;
  while (done < width && i < n) {
    int c = static_cast<signed char>(code[i++]);
    if (c < 0) {
      int run = -c;
      if (run > width - done || run > n - i) break;
      memcpy(out + done, code + i, size_t(run));
      i += run;
      done += run;
    } else {
      int run = c + 1;
      if (run > width - done || i >= n) break;
      memset(out + done, code[i++], size_t(run));
      done += run;
    }
  }
  return done;
}

// The row offset table; false, after a line naming path, when the file ends inside it.
bool rla_offsets(int fd, const char *path, int rows, std::vector<int32_t> *table) {
  if (util::file_size(fd) < RAS_HEADER_SIZE + 4 * int64_t(rows)) {
    fprintf(stderr, "RAS_read ERROR: the row table of %s passes the end of the file\n", path);
    return false;
  }
  table->resize(size_t(rows));
  util::read_at(fd, table->data(), int64_t(rows) * 4, RAS_HEADER_SIZE);
  return true;
}

// One channel block of a scanline record: an int16 byte count and that many code bytes; *cut
// is set when the file ends inside it.
int read_block(util::Cursor &in, std::vector<char> &code, bool *cut) {
  int16_t n = 0;
  if (in.read(&n, 2) < 2) {
    *cut = true;
    return 0;
  }
  if (n <= 0) return 0;
  int got = int(in.read(code.data(), n));
  if (got < n) *cut = true;
  return got;
}

RAS_raster *read_rla(int fd, RAS_raster *r, const char *path, int *damaged) {
  ras_detail::set_window(r, r->window_left, r->window_bottom, r->window_right, r->window_top);
  std::vector<int32_t> table;
  if (!rla_offsets(fd, path, r->height, &table)) return nullptr;
  r->bytes_per_sample = RAS_SAMPLES_8;
  std::vector<uint8_t *> planes;
  if (!rla_planes(r, path, &planes)) return nullptr;
  own_win(r);
  util::Cursor in(fd);
  std::vector<char> code(32768);
  ras_detail::BadRow bad;
  for (int row = 0; row < r->height; row++) {
    // A row whose record cannot be sought stays zero: decoding on from where the cursor stands
    // would fill it with another row's samples.
    if (!in.seek(table[size_t(row)])) {
      fromrla_seek_error();
      bad.note(row, false);
      continue;
    }
    for (uint8_t *plane : planes) {
      bool cut = false;
      int n = read_block(in, code, &cut);
      if (rla_decode_made(code.data(), n, reinterpret_cast<char *>(plane) + size_t(row) * r->width,
                          r->width) < r->width)
        bad.note(row, cut);
    }
  }
  bad.report(damaged, "RAS_read", path, r->height);
  return r;
}

RAS_raster *read_rla_region(int fd, RAS_raster *r, const char *path, int x0, int y0, int x1,
                            int y1, int *damaged) {
  int X0 = r->window_left, Y0 = r->window_bottom, X1 = r->window_right, Y1 = r->window_top;
  if (!ras_clip_region(path, &x0, &y0, &x1, &y1, X0, Y0, X1, Y1)) return nullptr;
  int width = X1 - X0 + 1;
  std::vector<int32_t> table;
  if (!rla_offsets(fd, path, Y1 - Y0 + 1, &table)) return nullptr;
  ras_detail::set_window(r, x0, y0, x1, y1);
  r->bytes_per_sample = RAS_SAMPLES_8;
  std::vector<uint8_t *> planes;
  if (!rla_planes(r, path, &planes)) return nullptr;
  own_win(r);
  util::Cursor in(fd);
  std::vector<char> code(32768), row(static_cast<size_t>(width));
  ras_detail::BadRow bad;
  for (int y = Y0; y <= Y1; y++) {
    bool sought = in.seek(table[size_t(y - Y0)]);
    if (!sought) {
      printf("seeking to line %d, offset = %d\n", y, y - Y0);
      fromrla_seek_error();
    }
    if (y < y0 || y > y1) continue;
    // As in the whole read: the row stays zero rather than take another row's samples.
    if (!sought) {
      bad.note(y - Y0, false);
      continue;
    }
    for (uint8_t *plane : planes) {
      bool cut = false;
      int n = read_block(in, code, &cut);
      if (fromrla_decode(code.data(), n, row.data(), width) < width) bad.note(y - Y0, cut);
      memcpy(plane + size_t(y - y0) * r->width, row.data() + (x0 - X0), size_t(r->width));
    }
  }
  bad.report(damaged, "RAS_read", path, Y1 - Y0 + 1);
  return r;
}

}  // namespace

bool ras_rla_recognise(const ras_probe &probe) {
  RAS_raster h;
  memcpy(&h, probe.head, RAS_HEADER_SIZE);
  if (probe.walk != RAS_WALK_WINDOW) return rla_header_ok(&h, false);
  return h.magic == RAS_MAGIC || rla_header_ok(&h, true);
}

RAS_raster *ras_read_rla(const char *path, int *damaged) {
  File file;
  ras_detail::Raster rec(open_header(path, file));
  if (!rec || !read_rla(file.get(), rec.get(), path, damaged)) return nullptr;
  return rec.release();
}

RAS_raster *ras_read_rla_subviewport(const char *path, int x0, int y0, int x1, int y1,
                                     int *damaged) {
  File file;
  ras_detail::Raster rec(open_header(path, file));
  if (!rec || !read_rla_region(file.get(), rec.get(), path, x0, y0, x1, y1, damaged)) return nullptr;
  return rec.release();
}

int ras_rla_window(const ras_probe &probe, MX_box_i *out) {
  RAS_raster h;
  memcpy(&h, probe.head, RAS_HEADER_SIZE);
  *out = {h.window_left, h.window_bottom, h.window_right, h.window_top};
  return 1;
}

int fromrla_decode(const char *code, int n, char *out, int width) {
  int done = rla_decode_made(code, n, out, width);
  if (done < width) memset(out + done, 0, size_t(width - done));
  return done;
}

int fromrla_seek_error() {
  fprintf(stderr, "fromrla: seek error\n");
  return 0;
}
