// Format recognition for reading, writer choice by name, and RLA images.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ras.h"
#include "ras_io.h"

namespace {

using ras_io::File;

const char *last_dot(const char *path) { return strrchr(path, '.'); }

// Only the text from the last dot is compared, and case counts: "x.als" matches but "x.ALS" and
// "x.als.bak" do not.
bool named_alias(const char *path) {
  const char *dot = last_dot(path);
  return dot && strcmp(dot, ".als") == 0;
}

// A header record fresh from a file: its reference slots are only bytes of the file.
RAS_raster *read_header(int fd) {
  // The record is zeroed first, so any part of it beyond the header bytes that are read starts as
  // zero.
  auto *rec = static_cast<RAS_raster *>(ras_io::zeroed(sizeof(RAS_raster)));
  ras_io::read_at(fd, rec, RAS_HEADER_SIZE, 0);
  // Whatever the file held in these slots is cleared here, so no file bytes stay in the slots the
  // rest of the reader fills.
  memset(rec->plane8_slot, 0, sizeof rec->plane8_slot);
  memset(rec->plane16_slot, 0, sizeof rec->plane16_slot);
  return rec;
}

// The header was never a raster: its slots are not planes, so it goes back as plain memory.
void release_header(RAS_raster *rec) { free(rec); }

// Accepts a header only when both windows lie in 0..4095, the active window sits inside the full
// window, and there are three colour channels or none. The cast lets a single comparison reject a
// negative matte count: -1 becomes 65535, which is more than 1. Without at least one channel or
// matte, the header is left to the other format checks.
bool rla_plausible(const RAS_raster *h) {
  return h->window_left <= h->window_right && h->window_bottom <= h->window_top &&
         h->window_left >= 0 && h->window_bottom >= 0 && h->window_right <= 4095 &&
         h->window_top <= 4095 && h->active_window_left >= h->window_left &&
         h->active_window_bottom >= h->window_bottom &&
         h->active_window_right <= h->window_right && h->active_window_top <= h->window_top &&
         h->active_window_left <= h->active_window_right &&
         h->active_window_bottom <= h->active_window_top &&
         (h->num_chan == 0 || h->num_chan == 3) && uint16_t(h->num_matte) <= 1 &&
         h->num_chan + h->num_matte > 0;
}

bool is_sgi(const uint8_t *b) { return b[0] == 0x01 && b[1] == 0xDA; }
bool is_sgi_other_order(const uint8_t *b) { return b[0] == 0xDA && b[1] == 0x01; }
bool is_cineon(const uint8_t *b) {
  return b[0] == 0x80 && b[1] == 0x2A && b[2] == 0x5F && b[3] == 0xD7;
}
bool is_bmp(const uint8_t *b) { return b[0] == 'B' && b[1] == 'M'; }
bool is_tiff(const uint8_t *b) {
  return (b[2] == 0x2A && b[3] == 0x00) || (b[2] == 0x00 && b[3] == 0x2A);
}
bool is_jpeg(const uint8_t *b) {
  return b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && (b[3] == 0xE0 || b[3] == 0xE1);
}

// RLA files written elsewhere carry no floating-point window of ours.
void own_win(RAS_raster *r) {
  // A header that already carries RAS_MAGIC keeps its window; any other gets the default window
  // and is stamped, so a second call changes nothing.
  if (r->magic == RAS_MAGIC) return;
  ras_io::default_win(r);
  r->magic = RAS_MAGIC;
}

// The planes an RLA header names, in the order of their blocks in a scanline record.
std::vector<uint8_t *> rla_planes(RAS_raster *r) {
  // Each plane holds chan_size bytes, one 8-bit sample per pixel. For example, three channels and
  // one matte give four planes in R, G, B, matte order, while no channels and one matte give the
  // matte alone.
  size_t n = size_t(r->chan_size);
  std::vector<uint8_t *> planes;
  auto add = [&](int chan) {
    r->plane8[chan] = static_cast<uint8_t *>(ras_io::zeroed(n));
    planes.push_back(r->plane8[chan]);
  };
  if (r->num_chan > 0) add(RAS_CHAN_R);
  if (r->num_chan > 2) {
    add(RAS_CHAN_G);
    add(RAS_CHAN_B);
  }
  if (r->num_matte > 0) add(RAS_CHAN_MATTE);
  return planes;
}

// The row offset table; false, after a line naming path, when the file ends inside it.
bool rla_offsets(int fd, const char *path, int rows, std::vector<int32_t> *table) {
  // One 4-byte offset is read per row, so 480 rows need 1920 bytes after the header. The sum is
  // done in 64 bits so a large row count cannot wrap.
  if (ras_io::file_size(fd) < RAS_HEADER_SIZE + 4 * int64_t(rows)) {
    fprintf(stderr, "RAS_read ERROR: the row table of %s passes the end of the file\n", path);
    return false;
  }
  table->resize(size_t(rows));
  ras_io::read_at(fd, table->data(), int64_t(rows) * 4, RAS_HEADER_SIZE);
  return true;
}

// One channel block of a scanline record: an int16 byte count and that many code bytes.
int read_block(ras_io::Reader &in, std::vector<char> &code) {
  int16_t n = 0;
  in.read(&n, 2);
  // An empty or negative count reads no code bytes and returns 0, so the decoder zero-fills that
  // plane's row.
  if (n <= 0) return 0;
  // A positive int16 is at most 32767, so the count always fits the 32768-byte buffer the callers
  // pass. The value returned is what the reader actually delivered.
  return int(in.read(code.data(), n));
}

RAS_raster *read_rla(int fd, RAS_raster *r, const char *path) {
  ras_io::set_window(r, r->window_left, r->window_bottom, r->window_right, r->window_top);
  std::vector<int32_t> table;
  if (!rla_offsets(fd, path, r->height, &table)) return nullptr;
  r->bytes_per_sample = RAS_SAMPLES_8;
  std::vector<uint8_t *> planes = rla_planes(r);
  own_win(r);
  ras_io::Reader in(fd);
  std::vector<char> code(32768);
  // Row r of each plane starts at r * width. Within a row, one block is read per plane, in the
  // order rla_planes returned.
  for (int row = 0; row < r->height; row++) {
    if (!in.seek(table[size_t(row)])) fromrla_seek_error();
    for (uint8_t *plane : planes) {
      int n = read_block(in, code);
      fromrla_decode(code.data(), n, reinterpret_cast<char *>(plane) + size_t(row) * r->width,
                     r->width);
    }
  }
  return r;
}

RAS_raster *read_rla_region(int fd, RAS_raster *r, const char *path, int x0, int y0, int x1,
                            int y1) {
  // These are the file's own bounds, saved before set_window narrows the raster to the request.
  // The row table and row width always describe the whole file.
  int X0 = r->window_left, Y0 = r->window_bottom, X1 = r->window_right, Y1 = r->window_top;
  if (!ras_clip_region(path, &x0, &y0, &x1, &y1, X0, Y0, X1, Y1)) return nullptr;
  int width = X1 - X0 + 1;
  std::vector<int32_t> table;
  if (!rla_offsets(fd, path, Y1 - Y0 + 1, &table)) return nullptr;
  ras_io::set_window(r, x0, y0, x1, y1);
  r->bytes_per_sample = RAS_SAMPLES_8;
  std::vector<uint8_t *> planes = rla_planes(r);
  own_win(r);
  ras_io::Reader in(fd);
  std::vector<char> code(32768), row(static_cast<size_t>(width));
  // Every file row is sought, even rows outside the request, so the reader's position follows the
  // offset table.
  for (int y = Y0; y <= Y1; y++) {
    if (!in.seek(table[size_t(y - Y0)])) {
      printf("seeking to line %d, offset = %d\n", y, y - Y0);
      fromrla_seek_error();
    }
    if (y < y0 || y > y1) continue;
    for (uint8_t *plane : planes) {
      int n = read_block(in, code);
      fromrla_decode(code.data(), n, row.data(), width);
      // Each row is decoded at full file width, then the requested columns are copied out. With a
      // file window from 0 and x0 = 100, the copy starts at byte 100 of the row buffer.
      memcpy(plane + size_t(y - y0) * r->width, row.data() + (x0 - X0), size_t(r->width));
    }
  }
  return r;
}

bool openable(const char *path, File &file) {
  // The open is attempted only when access() grants read permission. Otherwise, or when the open
  // fails, a negative descriptor leads to the error below.
  if (access(path, R_OK) == 0) file.reset(ras_io::open_read(path));
  if (file.get() < 0) {
    fprintf(stderr, "RAS_read ERROR: cannot open %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

// A signed count byte chooses the run type. A negative c copies the next -c bytes as they are, and
// c >= 0 repeats the next byte c + 1 times. For example, FE 'a' 'b' 02 'x' with width 5 gives
// "abxxx".
int fromrla_decode(const char *code, int n, char *out, int width) {
  int i = 0, done = 0;
  while (done < width && i < n) {
    int c = static_cast<signed char>(code[i++]);
    if (c < 0) {
      int run = -c;
      // A run that would pass the end of the output or of the code stops decoding. What was
      // written so far is kept.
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
  // The rest of the row is zero-filled, but the return value counts only the decoded bytes.
  if (done < width) memset(out + done, 0, size_t(width - done));
  return done;
}

int fromrla_seek_error() {
  fprintf(stderr, "fromrla: seek error\n");
  return 0;
}

bool ras_clip_region(const char *path, int *x0, int *y0, int *x1, int *y1, int X0, int Y0,
                     int X1, int Y1) {
  // The region becomes its intersection with the window. For example, 100 100 800 300 clipped to 0
  // 0 639 479 gives 100 100 639 300. When the intersection is empty, the caller's values stay
  // unchanged.
  int a = *x0 > X0 ? *x0 : X0, b = *y0 > Y0 ? *y0 : Y0;
  int c = *x1 < X1 ? *x1 : X1, d = *y1 < Y1 ? *y1 : Y1;
  if (c < a || d < b) {
    fprintf(stderr, "RAS_read_subviewport ERROR: region %d %d %d %d is outside %s (%d %d %d %d)\n",
            *x0, *y0, *x1, *y1, path, X0, Y0, X1, Y1);
    return false;
  }
  *x0 = a;
  *y0 = b;
  *x1 = c;
  *y1 = d;
  return true;
}

void ras_set_name(RAS_raster *ras, const char *path) {
  // Index 127 is set to 0 whatever the copy left there, so the name always ends within 128 bytes.
  ras_strncpy(ras->name, path, 127);
  ras->name[127] = 0;
}

RAS_raster *RAS_read(const char *path) {
  File file;
  // Readability is checked before the alias test, so an unreadable alias path fails here.
  if (!openable(path, file)) return nullptr;
  if (named_alias(path)) return ras_read_alias(path);

  RAS_raster *rec = read_header(file.get());
  RAS_raster *result = nullptr;
  // The header was read from offset 0, so its first bytes are the file's leading bytes used for
  // the signature checks.
  const auto *bytes = reinterpret_cast<const uint8_t *>(rec);
  if (rla_plausible(rec)) {
    result = read_rla(file.get(), rec, path);
    if (!result) release_header(rec);
  } else {
    // The descriptor is closed before the other readers run; each of those readers except the SGI
    // one is given only the path.
    file.reset();
    if (is_sgi(bytes)) {
      if (ras_read_sgi(rec, path)) {
        result = rec;
        // The SGI reader filled rec itself. Clearing rec makes the release below free(nullptr),
        // which does nothing.
        rec = nullptr;
      }
    } else if (is_cineon(bytes)) {
      result = RAS_read_cineon(path);
    } else if (is_bmp(bytes)) {
      fprintf(stderr, "Reading BMP file\n");
      result = RAS_read_bmp(path);
    } else if (is_tiff(bytes)) {
      result = RAS_read_tiff(path);
    } else if (is_jpeg(bytes)) {
      result = RAS_read_jpeg(path);
    } else if (RAS_is_targa(path)) {
      result = fromtarga(path);
    } else {
      fprintf(stderr, "RAS_read ERROR: %s is not a .rla, .rgb, .tiff, .jpg, or Cineon file\n",
              path);
    }
    release_header(rec);
  }
  if (result) ras_set_name(result, path);
  return result;
}

RAS_raster *RAS_read_subviewport(const char *path, int x0, int y0, int x1, int y1) {
  File file;
  if (!openable(path, file)) return nullptr;
  RAS_raster *rec = read_header(file.get());
  RAS_raster *result = nullptr;
  if (rla_plausible(rec)) {
    result = read_rla_region(file.get(), rec, path, x0, y0, x1, y1);
    if (!result) release_header(rec);
  } else {
    // The leading bytes are copied out because the header is freed before the signatures are
    // compared.
    uint8_t bytes[4];
    memcpy(bytes, rec, 4);
    file.reset();
    release_header(rec);
    // Unlike RAS_read, this also accepts the SGI signature with its two bytes in the other order.
    if (is_sgi(bytes) || is_sgi_other_order(bytes)) {
      result = ras_read_sgi_subviewport(path, x0, y0, x1, y1);
    } else if (is_cineon(bytes)) {
      result = RAS_read_cineon_subviewport(path, x0, y0, x1, y1);
    } else if (is_tiff(bytes)) {
      result = RAS_read_tiff_subviewport(path, x0, y0, x1, y1);
    } else if (is_bmp(bytes)) {
      result = RAS_read_bmp_subviewport(path, x0, y0, x1, y1);
    } else if (is_jpeg(bytes)) {
      result = RAS_read_jpeg_subviewport(path, x0, y0, x1, y1);
    } else if (RAS_is_targa(path)) {
      result = fromtarga_subviewport(path, x0, y0, x1, y1);
    } else {
      fprintf(stderr, "RAS_read ERROR: %s is not a rgb, tiff, jpg, or Cineon file\n", path);
    }
  }
  if (result) ras_set_name(result, path);
  return result;
}

int RAS_write(RAS_raster *ras, const char *path) {
  const char *dot = last_dot(path);
  // Any extension not listed below, or a path with no dot at all, goes to the SGI writer.
  std::string ext = dot ? dot : "";
  if (ext == ".tif" || ext == ".tiff") return RAS_write_tiff(ras, path);
  if (ext == ".cineon" || ext == ".cin") return RAS_write_cineon(ras, path);
  if (ext == ".jpg") return RAS_write_jpeg(ras, path, 0.98f);
  if (ext == ".tga") return RAS_write_targa(ras, path);
  // A conversion is needed only when the suffix asks for a different sample size. It is done on a
  // copy, so the caller's raster keeps its own depth.
  if ((ext == ".rgb16" && ras->bytes_per_sample != RAS_SAMPLES_16) ||
      (ext == ".rgb8" && ras->bytes_per_sample == RAS_SAMPLES_16)) {
    RAS_raster *copy = RAS_copy(ras);
    if (ext == ".rgb16")
      RAS_to_16bit(copy);
    else
      RAS_to_8bit(copy);
    int status = RAS_write_sgi(copy, path);
    RAS_free(copy);
    return status;
  }
  return RAS_write_sgi(ras, path);
}

int ras_can_create(const char *path) {
  if (access(path, W_OK) == 0) return 0;
  const char *slash = strrchr(path, '/');
  // The directory is derived from the last slash: "a.rgb" gives ".", "/a.rgb" gives "/", and
  // "/tmp/a.rgb" gives "/tmp". The result is access()'s own, 0 or -1.
  std::string dir = !slash ? "." : slash == path ? "/" : std::string(path, slash);
  return access(dir.c_str(), W_OK);
}

int RAS_read_window(const char *path, MX_box_i *out) {
  File file(ras_io::open_read(path));
  if (file.get() < 0) {
    fprintf(stderr, "RAS_read ERROR: cannot open %s\n", path);
    return 0;
  }
  if (named_alias(path)) {
    int16_t head[4];
    ras_io::read_at(file.get(), head, sizeof head, 0);
    // The alias header is read as four int16 values. For example, {640, 480, 10, 20} gives the
    // window 10 20 649 499.
    out->x0 = head[2];
    out->y0 = head[3];
    out->x1 = head[2] + head[0] - 1;
    out->y1 = head[3] + head[1] - 1;
    return 1;
  }
  RAS_raster h;
  ras_io::read_at(file.get(), &h, RAS_HEADER_SIZE, 0);
  const auto *b = reinterpret_cast<const uint8_t *>(&h);
  // Here the window starts at 0. Two big-endian 16-bit values, at bytes 6 and 8, are read as one
  // past x1 and one past y1.
  if (b[0] == 0x01 && b[1] == 0xDA) {
    *out = {0, 0, ras_io::load_be16(b + 6) - 1, ras_io::load_be16(b + 8) - 1};
    return 1;
  }
  // This is looser than rla_plausible: each span may reach 4096, there is no lower bound of 0, and
  // 0 to 3 channels are allowed.
  bool loose = h.window_left <= h.window_right && h.window_right - h.window_left <= 4096 &&
               h.window_bottom <= h.window_top && h.window_top - h.window_bottom <= 4096 &&
               h.active_window_left >= h.window_left &&
               h.active_window_bottom >= h.window_bottom &&
               h.active_window_right <= h.window_right &&
               h.active_window_top <= h.window_top &&
               h.active_window_left <= h.active_window_right &&
               h.active_window_bottom <= h.active_window_top && h.num_chan >= 0 &&
               h.num_chan <= 3 && h.num_matte >= 0 && h.num_matte <= 1;
  // Returns -1 when the header neither carries RAS_MAGIC nor passes the loose test. A failed open
  // returns 0 and success returns 1.
  if (h.magic != RAS_MAGIC && !loose) {
    fprintf(stderr, "Cannot interpret %s\n", path);
    return -1;
  }
  *out = {h.window_left, h.window_bottom, h.window_right, h.window_top};
  return 1;
}
