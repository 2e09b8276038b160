// Cineon images: 10-bit codes packed three to a 32-bit big-endian word, read into 16-bit
// rasters (code << 6, no log/linear conversion) and written from 8- or 16-bit rasters. The
// file layer ("Fido") is below; the raster layer converts between its lines and planes.
#include "ras_cineon.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ras_format.h"
#include "ras_internal.h"

namespace {

// Bounds each batch of lines read or written. A reader takes kChunk divided by the bytes of one
// line, but at least one line: a line of 2048 words (8192 bytes) gives 128 lines per read.
constexpr int64_t kChunk = 1 << 20;  // bytes of lines per read or write

// Big-endian file order and host order, both ways.
uint32_t be(uint32_t w) { return util::host_little_endian() ? __builtin_bswap32(w) : w; }

// Reverses the byte order of any 4-byte field (unsigned, signed or float) through memcpy, so a
// float's bits are moved without being read as an integer. On a big-endian host be returns its
// argument and this does nothing.
template <typename T>
void swap32(T *v) {
  uint32_t u;
  memcpy(&u, v, 4);
  u = be(u);
  memcpy(v, &u, 4);
}

// Copies at most size - 1 characters and always ends the field with a 0, so a long path is cut to
// fit the header's fixed field. size must be at least 1.
void text(char *field, size_t size, const char *value) {
  strncpy(field, value, size - 1);
  field[size - 1] = 0;
}

// The header the writers start from: three 10-bit channels, packing 5, orientation 0.
void default_header(fido_header *h, const char *path, int pixels, int lines, int variable) {
  // Every field not set below stays zero; orientation 0 and interleave 0 come from here.
  memset(h, 0, sizeof *h);
  h->magic = FIDO_MAGIC;
  h->image_offset = uint32_t(FIDO_HEADER_SIZE + variable);
  h->generic_length = 1024;
  h->industry_length = 1024;
  h->variable_length = uint32_t(variable);
  // One 32-bit word per pixel of each line, the three-channel layout. Computed in 64 bits before
  // narrowing: 100 pixels by 50 lines gives 20000 bytes after the header and variable space.
  h->file_size = uint32_t(FIDO_HEADER_SIZE + variable + 4 * int64_t(pixels) * lines);
  text(h->version, sizeof h->version, "V4.5");
  text(h->file_name, sizeof h->file_name, path);
  h->channels = 3;
  h->reserved2[0] = h->reserved2[1] = 255;
  for (int i = 0; i < 3; i++) {
    fido_channel &c = h->channel[i];
    // Channels are numbered 1, 2 and 3 in the second designator byte.
    c.designator[1] = uint8_t(i + 1);
    c.bits = 10;
    c.pixels = uint32_t(pixels);
    c.lines = uint32_t(lines);
    c.max_data = 1023.0f;
    c.max_quantity = 2.0f;
  }
  for (float &v : h->points) v = util::bits_float(0x4EFF0000u);
  // Packing 5 is row 0 of fido_set_packing's tables, with the three codes in bits 31..22, 21..12
  // and 11..2.
  h->packing = 5;
  text(h->image_name, sizeof h->image_name, path);
  text(h->device, sizeof h->device, "Processed image");
  text(h->device_model, sizeof h->device_model, "Pellick's code");
  text(h->device_serial, sizeof h->device_serial, "unique");
  h->x_pitch = h->y_pitch = util::bits_float(0x4326AB85u);
  h->gamma = 1.0f;
  // fido_print_header shows a byte of 255 as UNDEF.
  h->film_code = h->film_type = h->perf_offset = h->reserved6 = 255;
  // fido_print_header shows a 32-bit -1 as UNDEF.
  h->prefix = h->count = -1;
  h->frame_position = 1;
  h->frame_rate = util::bits_float(0x4EFF0000u);
  text(h->frame_id, sizeof h->frame_id, "none");
  text(h->slate, sizeof h->slate, "I'm sick of all these fields");
}

// Keeps the first fault of a write for the writer's report.
void fail(fido_image *f, int err) {
  // A zero err changes nothing, and a later failure never replaces an earlier one, so the writer
  // reports the first cause.
  if (!f->failed) f->failed = err;
}

void release(fido_image *f) {
  // An output's descriptor belongs to its Replacement, so it is deleted rather than closed. Only
  // an input descriptor is closed directly.
  if (f->output) {
    delete f->output;  // discards an unfinished file
    f->output = nullptr;
  } else if (f->fd >= 0) {
    close(f->fd);
  }
  // Resetting fd and both pointers lets a second release, such as the guard's after fido_close, do
  // nothing.
  f->fd = -1;
  free(f->line);
  f->line = nullptr;
  free(f->path);
  f->path = nullptr;
}

// Released on every way out of a reader or writer, running out of memory included: no
// descriptor, block or temporary stays behind (release is a no-op on a closed handle).
struct Released {
  // Set to null once the handle is kept, which disarms the destructor.
  fido_image *f;
  ~Released() {
    if (f) release(f);
  }
};

void alloc_line(fido_image *f) {
  // At least one word, zero-filled, even when words_per_line is 0; each word is 4 bytes.
  f->line = static_cast<uint32_t *>(ras_detail::zeroed(size_t(std::max(f->words_per_line, 1)) * 4));
}

// Opens the output and writes the header (in host order in f) big-endian.
bool start_output(fido_image *f, const char *path) {
  f->output = new util::Replacement;
  f->path = strdup(path);  // kept for the caller; never needed here
  // The image data may start past a space left for variable data.
  util::ScratchFaults scratch;
  // On failure the error is recorded first. The message is printed only when ScratchFaults has not
  // already reported the problem.
  if (!f->output->open(path, util::Replacement::Positioned)) {
    fail(f, ras_detail::failure());  // the reason for the writer's own line
    if (!scratch.told()) fprintf(stderr, "Can't open input file %s.\n", path);
    return false;
  }
  // f->fd is a copy of the Replacement's descriptor, used by every later write.
  f->fd = f->output->fd();
  // The header is swapped in a temporary handle, so f->header stays in host order for later reads
  // of packing and channels.
  fido_header out = f->header;
  fido_image tmp;
  tmp.header = out;
  fido_swap_header(&tmp);
  // A failed header write is recorded in f->failed but does not stop creation; fido_close reports
  // it through finish.
  if (!util::write_all(f->fd, &tmp.header, FIDO_HEADER_SIZE)) fail(f, ras_detail::failure());
  return true;
}

bool create(fido_image *f, const char *path) {
  // The guard releases f on every early return, so a failed open, an unknown packing or a failed
  // allocation leaves nothing open.
  Released unless_made{f};
  if (!start_output(f, path) || !fido_set_packing(f, f->header.packing)) return false;
  alloc_line(f);
  unless_made.f = nullptr;
  return true;
}

// The three 16-bit samples of one host-order word.
template <int PACKING>
inline void samples_of(uint32_t w, uint16_t *a, uint16_t *b, uint16_t *c) {
  // Each shift and 0xFFC0 mask places a 10-bit code in the top of 16 bits (code << 6). For packing
  // 5, w = 0xFFC00000 gives a = 0xFFC0 = 1023 << 6. Packing 6 holds its codes in bits 29..20,
  // 19..10 and 9..0.
  if (PACKING == 5) {
    *a = uint16_t(w >> 16 & 0xFFC0);
    *b = uint16_t(w >> 6 & 0xFFC0);
    *c = uint16_t(w << 4 & 0xFFC0);
  } else {
    *a = uint16_t(w >> 14 & 0xFFC0);
    *b = uint16_t(w >> 4 & 0xFFC0);
    *c = uint16_t(w << 6 & 0xFFC0);
  }
}

// Sample k (0..2) of a host-order word through the handle's mask and shift.
uint16_t sample_of(const fido_image *f, uint32_t w, int k) {
  // Gives the same value as samples_of, but through the handle's tables. A positive shift moves
  // right and a negative one moves left. For packing 5, sample 2 masks 0xFFC and shifts left by 4,
  // so bits 11..2 move to 15..6.
  uint32_t v = w & f->mask[k];
  int s = f->sample_shift[k];
  return uint16_t(s >= 0 ? v >> s : v << -s);
}

// Bytes of pixel data the file's layout needs after its image offset.
int64_t data_bytes(int n, int64_t p, int64_t l) {
  // Four channels: twelve codes of three pixels fill four words (16 bytes), so 10 pixels need 4
  // groups, or 64 bytes. One channel: three pixels per word on every line, so 100 pixels need 34
  // words per line. Otherwise one word per pixel.
  if (n == 4) return 16 * ((p * l + 2) / 3);
  if (n == 1) return 4 * ((p + 2) / 3) * l;
  return 4 * p * l;
}

bool readable_layout(const fido_image *f, const char *path, const char *who) {
  const fido_header &h = f->header;
  int n = h.channels;
  if (n != 1 && n != 3 && n != 4) {
    fprintf(stderr, "%s ERROR: %s has %d channels; only 1, 3 and 4 are read\n", who, path, n);
    return false;
  }
  // Only channel 0's bits, pixels and lines are checked; every reader sizes all channels from
  // channel 0.
  if (h.channel[0].bits != 10) {
    fprintf(stderr, "%s ERROR: %s has %d bits per sample; only 10 are read\n", who, path,
            h.channel[0].bits);
    return false;
  }
  // image_offset is widened to 64 bits, so the sum cannot wrap before the comparison.
  int64_t need = int64_t(h.image_offset) + data_bytes(n, h.channel[0].pixels, h.channel[0].lines);
  if (f->file_size < need) {
    fprintf(stderr, "%s ERROR: %s has %lld bytes, too short for its %lld\n", who, path,
            (long long)f->file_size, (long long)need);
    return false;
  }
  return true;
}

bool window_fits(const char *path, const char *who, int x0, int y0, int w, int h) {
  // Only the top is checked, because the offsets come from int16 casts. With x0 = 32000 and w =
  // 800 the right edge is 32799, so the window is rejected.
  if (x0 + w - 1 <= 32767 && y0 + h - 1 <= 32767) return true;
  fprintf(stderr, "%s ERROR: the window of %s, %d %d %d %d, leaves the 16-bit range\n", who, path,
          x0, y0, x0 + w - 1, y0 + h - 1);
  return false;
}

// The mirrors and transposition that bring a raster read in file order (line 0 in row 0) to
// the image's own orientation.
// False, after a line naming path, when there is not memory to turn lines into columns; the
// raster is then fit only for RAS_free.
bool orient(RAS_raster *r, int o, const char *who, const char *path) {
  // The transposition comes first, so the mirrors act on the turned raster. Orientation 1 (or 6)
  // needs no change. 0 and 4 flip in y, 3 and 7 flip in x, and 2 and 5 flip in both.
  if (o >= 4 && o <= 7 && !ras_detail::try_transpose(r)) {
    ras_detail::no_memory(who, path, r);
    return false;
  }
  if (o == 2 || o == 3 || o == 5 || o == 7) RAS_mirror_x(r);
  if (o == 0 || o == 2 || o == 4 || o == 5) RAS_mirror_y(r);
  return true;
}

// Lines of one- and three-channel files, decoded straight into their rows; for orientations
// 0 to 3 the flips happen here, so no second pass is needed. The file's size was checked
// before; lines it no longer holds (it was cut while being read) are noted in bad.
template <int PACKING>
void decode_lines(const fido_image *f, RAS_raster *r, bool flip_x, bool flip_y,
                  ras_detail::BadRow *bad) {
  // The raster is the file's shape here, with p pixels per line as its width and l lines as its
  // height.
  int p = r->width, l = r->height, wpl = f->words_per_line;
  bool grey = f->header.channels == 1;
  int per_batch = int(std::max<int64_t>(1, kChunk / (4 * int64_t(wpl))));
  std::vector<uint32_t> buf(size_t(std::min(per_batch, l)) * wpl);
  // Holds one grey line to be reversed; three samples per word plus slack.
  std::vector<uint16_t> tmp(size_t(wpl) * 3 + 3);
  for (int first = 0; first < l; first += per_batch) {
    int lines = std::min(per_batch, l - first);
    int64_t want = int64_t(lines) * wpl * 4;
    int64_t got = util::read_at(f->fd, buf.data(), want,
                                f->header.image_offset + int64_t(first) * wpl * 4);
    if (got < want) bad->note(first + int(got / (int64_t(wpl) * 4)), true);
    for (int k = 0; k < lines; k++) {
      const uint32_t *w = buf.data() + size_t(k) * wpl;
      int row = flip_y ? l - 1 - (first + k) : first + k;
      size_t at = size_t(row) * p;
      if (grey) {
        uint16_t *out = flip_x ? tmp.data() : r->plane16[RAS_CHAN_MATTE] + at;
        int j = 0;
        for (int i = 0; i < wpl; i++) {
          uint16_t a, b, c;
          samples_of<PACKING>(be(w[i]), &a, &b, &c);
          // The last word may hold padding fields. With p = 10 there are 4 words; the fourth
          // starts at j = 9, so only its first field is written.
          if (j + 3 <= p) {
            out[j] = a, out[j + 1] = b, out[j + 2] = c;
          } else {  // the padding fields after the line's last pixel are skipped
            if (j < p) out[j] = a;
            if (j + 1 < p) out[j + 1] = b;
          }
          j += 3;
        }
        // Reversing the whole line in one copy is the x mirror for grey files.
        if (flip_x) std::reverse_copy(tmp.data(), tmp.data() + p, r->plane16[RAS_CHAN_MATTE] + at);
      } else {
        uint16_t *red = r->plane16[RAS_CHAN_R] + at, *green = r->plane16[RAS_CHAN_G] + at;
        uint16_t *blue = r->plane16[RAS_CHAN_B] + at;
        // Three-channel lines hold one word per pixel, with red, green and blue in its three
        // fields.
        for (int i = 0; i < p; i++) {
          int x = flip_x ? p - 1 - i : i;
          samples_of<PACKING>(be(w[i]), &red[x], &green[x], &blue[x]);
        }
      }
    }
  }
}

// The four-channel layout: red, green, blue, matte of every pixel in plane order, three
// codes to a word, in groups of four words.
template <int PACKING>
void decode_rgba(const fido_image *f, RAS_raster *r, ras_detail::BadRow *bad) {
  // Four codes per pixel, three per word, rounded up to whole groups of four words. With 5 pixels
  // that is 8 words; the 4 fields beyond the 20 codes are skipped by the code < total test.
  int64_t words = 4 * ((int64_t(r->chan_size) + 2) / 3);
  uint16_t *plane[4] = {r->plane16[RAS_CHAN_R], r->plane16[RAS_CHAN_G], r->plane16[RAS_CHAN_B],
                        r->plane16[RAS_CHAN_MATTE]};
  // At most kChunk / 4 words per read.
  std::vector<uint32_t> buf(size_t(std::min<int64_t>(words, kChunk / 4)));
  int64_t code = 0, total = 4 * int64_t(r->chan_size);
  for (int64_t at = 0; at < words; at += int64_t(buf.size())) {
    int64_t n = std::min<int64_t>(int64_t(buf.size()), words - at);
    int64_t got = util::read_at(f->fd, buf.data(), n * 4, f->header.image_offset + at * 4);
    // Codes read so far (words × 3), divided by 4 for pixels, then divided by width for the
    // damaged row.
    if (got < n * 4) bad->note(int((at + got / 4) * 3 / 4 / r->width), true);
    for (int64_t i = 0; i < n; i++) {
      uint16_t s[3];
      samples_of<PACKING>(be(buf[size_t(i)]), &s[0], &s[1], &s[2]);
      // code & 3 takes red, green, blue and matte in turn, and code >> 2 is the pixel. Code 7 is
      // the matte of pixel 1.
      for (int k = 0; k < 3 && code < total; k++, code++) plane[code & 3][code >> 2] = s[k];
    }
  }
}

// The code of sample i of a plane, or 0 for an absent plane.
inline uint32_t code_of(const RAS_raster *r, int chan, size_t i) {
  // 16-bit samples keep their top 10 bits; 8-bit samples are scaled by 4, so 65535 gives 1023 and
  // 255 gives 1020.
  if (r->bytes_per_sample == RAS_SAMPLES_16) return r->plane16[chan] ? r->plane16[chan][i] >> 6 : 0;
  return r->plane8[chan] ? uint32_t(r->plane8[chan][i]) << 2 : 0;
}

// A plane exists if either its 8-bit or its 16-bit pointer is set.
bool has(const RAS_raster *r, int chan) { return r->plane8[chan] || r->plane16[chan]; }

// Colour with exactly one matte goes to the four-channel layout; everything else to three
// channels (a raster without colour as a grey picture of its matte).
bool writes_rgba(const RAS_raster *r) {
  return has(r, RAS_CHAN_R) && has(r, RAS_CHAN_MATTE) && !has(r, RAS_CHAN_MATTE1);
}

bool write_rgba(fido_image *f, const RAS_raster *r) {
  int w = r->width, h = r->height;
  std::vector<uint32_t> out;
  out.reserve(size_t(kChunk / 4 + 4));
  uint32_t word = 0;
  int field = 0;
  bool ok = true;
  auto put = [&](uint32_t code) {
    // Field 0, 1 or 2 goes to bits 31..22, 21..12 or 11..2, the packing-5 layout. The & 0x3FF
    // keeps a code in its field.
    word |= (code & 0x3FF) << (22 - 10 * field);
    if (++field == 3) {
      out.push_back(be(word));
      word = 0;
      field = 0;
    }
  };
  auto flush = [&]() {
    if (!util::write_all(f->fd, out.data(), out.size() * 4)) {
      fail(f, ras_detail::failure());
      ok = false;
    }
    out.clear();
  };
  // Top row first, as if the raster had been flipped top-bottom.
  for (int y = h - 1; y >= 0; y--) {
    for (int x = 0; x < w; x++) {
      size_t i = size_t(y) * w + x;
      put(code_of(r, RAS_CHAN_R, i));
      put(code_of(r, RAS_CHAN_G, i));
      put(code_of(r, RAS_CHAN_B, i));
      put(code_of(r, RAS_CHAN_MATTE, i));
    }
    // Output is flushed only at the end of a row, once at least kChunk bytes have built up.
    if (out.size() * 4 >= size_t(kChunk)) flush();
  }
  // A last incomplete group of three pixels is filled with zero codes.
  while (field != 0 || out.size() % 4 != 0) put(0);
  flush();
  return ok;
}

}  // namespace

void fido_swap_header(fido_image *f) {
  // Swapping is its own inverse, so the same call converts file order to host order and back. Byte
  // fields such as channels are never swapped, so the loop bound below is valid in either order.
  if (!util::host_little_endian()) return;
  fido_header &h = f->header;
  for (uint32_t *v : {&h.magic, &h.image_offset, &h.generic_length, &h.industry_length,
                      &h.variable_length, &h.file_size, &h.line_pad, &h.channel_pad})
    swap32(v);
  for (int32_t *v : {&h.x_offset, &h.y_offset, &h.prefix, &h.count, &h.frame_position}) swap32(v);
  for (float *v : {&h.x_pitch, &h.y_pitch, &h.gamma, &h.frame_rate}) swap32(v);
  for (float &v : h.points) swap32(&v);
  // At most the eight channel entries the header holds.
  for (int i = 0; i < h.channels && i < 8; i++) {
    fido_channel &c = h.channel[i];
    swap32(&c.pixels);
    swap32(&c.lines);
    for (float *v : {&c.min_data, &c.min_quantity, &c.max_data, &c.max_quantity}) swap32(v);
  }
}

int fido_set_packing(fido_image *f, int packing) {
  // Row 0 is packing 5 and row 1 is packing 6. shift places a code into its field, mask selects
  // the field, clear is its complement for erasing it, and sample is the signed shift sample_of
  // uses.
  static const int shift[2][3] = {{22, 12, 2}, {20, 10, 0}};
  static const uint32_t mask[2][3] = {{0xFFC00000u, 0x3FF000u, 0xFFCu},
                                      {0x3FF00000u, 0xFFC00u, 0x3FFu}};
  static const int sample[2][3] = {{16, 6, -4}, {14, 4, -6}};
  // Any other packing returns 0 and leaves the handle's tables and header unchanged.
  if (packing != 5 && packing != 6) {
    fprintf(stderr, "Don't understand packing value of %d.\n", packing);
    return 0;
  }
  int k = packing - 5;
  for (int i = 0; i < 3; i++) {
    f->shift[i] = shift[k][i];
    f->mask[i] = mask[k][i];
    f->clear[i] = ~mask[k][i];
    f->sample_shift[i] = sample[k][i];
  }
  f->header.packing = uint8_t(packing);
  return 1;
}

int fido_open(fido_image *f, const char *path) {
  f->fd = util::open_read(path);
  if (f->fd < 0) {
    fprintf(stderr, "Can't open input file %s.\n", path);
    return 0;
  }
  f->path = strdup(path);
  f->file_size = util::file_size(f->fd);
  // After the swap, the header is in host order for every later use.
  util::read_at(f->fd, &f->header, FIDO_HEADER_SIZE, 0);
  fido_swap_header(f);
  const fido_header &h = f->header;
  bool ok = true;
  if (h.magic != FIDO_MAGIC) {
    fprintf(stderr, "Input file %s not Fido image format.\n", path);
    ok = false;
  } else if (h.image_offset > f->file_size || lseek(f->fd, off_t(h.image_offset), SEEK_SET) < 0) {
    fprintf(stderr, "Can't fseek to image offset %u in file %s.\n", h.image_offset, path);
    ok = false;
  } else if (h.channel[0].pixels < 1 || h.channel[0].pixels > 32767 || h.channel[0].lines < 1 ||
             h.channel[0].lines > 32767) {
    fprintf(stderr, "Input file %s is %u x %u pixels, outside 1 to 32767.\n", path,
            h.channel[0].pixels, h.channel[0].lines);
    ok = false;
  } else if (!fido_set_packing(f, h.packing)) {
    ok = false;
  } else {
    int p = int(h.channel[0].pixels);
    // Grey lines pack three pixels per word; every other layout uses one word per pixel. With 100
    // grey pixels that is 34 words.
    f->words_per_line = h.channels == 1 ? (p + 2) / 3 : p;
    alloc_line(f);
  }
  if (!ok) release(f);
  return ok;
}

int fido_create(fido_image *f, const char *path, int pixels_per_line, int lines) {
  // The caller fills f->line for each line, calls fido_write_line, and ends with fido_close.
  default_header(&f->header, path, pixels_per_line, lines, 0);
  f->words_per_line = pixels_per_line;
  return create(f, path);
}

int fido_create_for_raster(fido_image *f, const char *path, const RAS_raster *r) {
  default_header(&f->header, path, r->width, r->height, 0);
  if (writes_rgba(r)) {
    f->header.channels = 4;
    // The four-channel size overrides default_header's one-word-per-pixel size; write_rgba then
    // writes directly and does not use f->line.
    f->header.file_size = uint32_t(FIDO_HEADER_SIZE + data_bytes(4, r->width, r->height));
  }
  f->header.x_offset = r->window_left;
  f->header.y_offset = r->window_bottom;
  f->words_per_line = r->width;
  return create(f, path);
}

int fido_create_with_variable(fido_image *f, const char *path, int pixels_per_line, int lines,
                              int data_offset) {
  // data_offset is where the image data is to start. Anything not past the fixed header leaves no
  // variable space.
  default_header(&f->header, path, pixels_per_line, lines,
                 std::max(0, data_offset - FIDO_HEADER_SIZE));
  f->words_per_line = pixels_per_line;
  if (!create(f, path)) return 0;
  // Seeking past the variable space puts the first fido_write_line at image_offset.
  if (lseek(f->fd, off_t(f->header.image_offset), SEEK_SET) < 0) {
    fprintf(stderr, "Can't extend file %s for variable data space.\n", path);
    release(f);
    return 0;
  }
  return 1;
}

int fido_create_like(fido_image *f, const char *path, fido_image *source) {
  f->header = source->header;
  f->words_per_line = source->words_per_line;
  if (!create(f, path)) return 0;
  int64_t n = source->header.variable_length;
  // The copy is limited to the source file's size and comes from the source's current position,
  // which then moves past the bytes read.
  if (source->file_size >= 0) n = std::min<int64_t>(n, source->file_size);
  // At least one byte is allocated, so a zero-length copy still gets a block.
  void *copy = malloc(size_t(std::max<int64_t>(n, 1)));
  if (!copy) {
    fprintf(stderr, "Can't create buffer in %s for variable data copy.\n", path);
    release(f);
    return 0;
  }
  off_t at = lseek(source->fd, 0, SEEK_CUR);
  int64_t got = util::read_at(source->fd, copy, n, at);
  lseek(source->fd, off_t(at + got), SEEK_SET);
  if (!util::write_all(f->fd, copy, size_t(n))) fail(f, ras_detail::failure());
  free(copy);
  return 1;
}

int fido_read_variable(fido_image *f, void *buffer) {
  printf("+++Seeking to %d\n", FIDO_HEADER_SIZE);
  printf("+++Reading %d bytes\n", int(f->header.variable_length));
  // buffer must hold variable_length bytes, the data that follows the fixed header. Afterwards the
  // descriptor returns to image_offset for line reads.
  int64_t n = f->header.variable_length;
  bool whole = util::read_at(f->fd, buffer, n, FIDO_HEADER_SIZE) == n;
  printf("+++Seeking to %d\n", int(f->header.image_offset));
  lseek(f->fd, off_t(f->header.image_offset), SEEK_SET);
  return whole;
}

int fido_read_line(fido_image *f) {
  // Reads one line from the current position. It retries after EINTR and stops at end of file or
  // on another error.
  size_t n = size_t(f->words_per_line) * 4, done = 0;
  auto *p = reinterpret_cast<uint8_t *>(f->line);
  while (done < n) {
    ssize_t got = read(f->fd, p + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  if (done < n) {
    // The unread part is zero-filled, so f->line never keeps words from an earlier line.
    memset(p + done, 0, n - done);
    fprintf(stderr, "Missing data in image file.\n");
    return 0;
  }
  return 1;
}

int fido_skip_lines(fido_image *f, int n) {
  // Moves forward n lines from the current position; n = 0 succeeds without seeking.
  if (n == 0) return 1;
  off_t at = lseek(f->fd, 0, SEEK_CUR);
  int64_t to = int64_t(at) + int64_t(n) * f->words_per_line * 4;
  // A negative n or a target past the file's end is refused before any seek.
  if (at < 0 || n < 0 || to > f->file_size || lseek(f->fd, off_t(to), SEEK_SET) < 0) {
    fprintf(stderr, "Error: invalid seek\n");
    return 0;
  }
  return 1;
}

int fido_write_line(fido_image *f) {
  // The conversion happens in place, so f->line is left in file order and the caller must refill
  // it before the next line.
  for (int i = 0; i < f->words_per_line; i++) f->line[i] = be(f->line[i]);
  if (!util::write_all(f->fd, f->line, size_t(f->words_per_line) * 4)) {
    fail(f, ras_detail::failure());
    // The message is left out when the Replacement reports a full scratch area for this failure.
    if (!f->output || !f->output->scratch_full(f->failed)) fprintf(stderr, "Missing data in image file.\n");
    return 0;
  }
  return 1;
}

int fido_close(fido_image *f) {
  int ok = 1;
  if (f->output) {
    // finish receives the first recorded failure, and any error it returns replaces it. A writer
    // succeeds only when no failure was kept; an input handle always returns 1.
    if (int err = f->output->finish(f->failed)) f->failed = err;
    ok = !f->failed;
    delete f->output;
    f->output = nullptr;
    f->fd = -1;
  }
  release(f);
  return ok;
}

void fido_print_header(fido_image *f) {
  const fido_header &h = f->header;
  if (h.magic != FIDO_MAGIC) {
    printf("Not a Fido file.\n");
    return;
  }
  // num and byte each cycle through four static buffers, so several results can appear in one
  // printf. -1 and 255 print as UNDEF.
  auto num = [](int32_t v) {
    static char buf[4][16];
    static int k;
    char *b = buf[k++ & 3];
    if (v == -1)
      snprintf(b, 16, "UNDEF");
    else
      snprintf(b, 16, "%d", v);
    return b;
  };
  auto byte = [](uint8_t v) {
    static char buf[4][8];
    static int k;
    char *b = buf[k++ & 3];
    if (v == 255)
      snprintf(b, 8, "UNDEF");
    else
      snprintf(b, 8, "%d", v);
    return b;
  };
  printf("File size: %s\n", num(int32_t(h.file_size)));
  if (h.generic_length != 1024) printf("Strange generic size: %s\n", num(int32_t(h.generic_length)));
  if (h.industry_length != 1024)
    printf("Strange specific size: %s\n", num(int32_t(h.industry_length)));
  printf("Variable data size: %s\n", num(int32_t(h.variable_length)));
  printf("Image offset: %s\n", num(int32_t(h.image_offset)));
  // The header's text fields may lack a terminator, so each is copied with a bounded %.Ns.
  char version[9], name[101], date[13], time[13];
  snprintf(version, sizeof version, "%.8s", h.version);
  snprintf(name, sizeof name, "%.100s", h.file_name);
  snprintf(date, sizeof date, "%.12s", h.date);
  snprintf(time, sizeof time, "%.12s", h.time);
  printf("Version %s, name \"%s\", created %s, %s.\n", version, name, date, time);
  printf("Orientation %s, %s channels.\n", byte(h.orientation), byte(h.channels));
  for (int i = 0; i < h.channels && i < 8; i++) {
    const fido_channel &c = h.channel[i];
    printf("Channel %d: %s pixels x %s lines x %s bits.\n", i, num(int32_t(c.pixels)),
           num(int32_t(c.lines)), byte(c.bits));
  }
  static const char *interleave[3] = {"Pixel interleaved ", "Line interleaved ",
                                      "Channel interleaved "};
  printf("%s", h.interleave < 3 ? interleave[h.interleave] : "Strange interleave ");
  static const char *packing[7] = {"tight packed ",        "byte packed left ",
                                   "byte packed right ",   "16 bit packed left ",
                                   "16 bit packed right ", "32 bit packed left ",
                                   "32 bit packed right "};
  // The low seven bits choose the packing name; bit 7 marks several pixels per cell.
  int pk = h.packing & 0x7F;
  printf("%s", pk < 7 ? packing[pk] : "strange packing ");
  printf("%s", h.packing & 0x80 ? "multi pixels per cell\n" : "one pixel per cell\n");
  printf("%d bytes line pad, %d bytes channel pad\n", int(h.line_pad), int(h.channel_pad));
}

RAS_raster *ras_read_cineon_checked(const char *path, int *damaged) {
  // Starting with fd -1 makes the guard harmless when fido_open has already released the handle,
  // and again after fido_close.
  fido_image f = {};
  f.fd = -1;
  Released released{&f};
  if (!fido_open(&f, path)) {
    fprintf(stderr, "ERROR: cannot open cineon file %s\n", path);
    return nullptr;
  }
  const fido_header &h = f.header;
  int n = h.channels, p = int(h.channel[0].pixels), l = int(h.channel[0].lines);
  int o = h.orientation;
  bool across = o >= 4 && o <= 7;  // lines are columns of the image
  // The offsets are read as signed 16-bit values.
  int x0 = int16_t(h.x_offset), y0 = int16_t(h.y_offset);
  ras_detail::Raster r;
  if (readable_layout(&f, path, "RAS_read_cineon") &&
      window_fits(path, "RAS_read_cineon", x0, y0, across ? l : p, across ? p : l))
    r.reset(ras_detail::try_create("RAS_read_cineon", path, 0, 0, p - 1, l - 1, n >= 3 ? 3 : 0,
                                   n % 3 == 1 ? 1 : 0, RAS_SAMPLES_16));
  if (r) {
    // Grey and three-channel files in orientations 0 to 3 are flipped while decoding. Four-channel
    // files and turned images go through orient afterwards.
    bool direct = n != 4 && o <= 3;
    // Matches orient's mirrors: o = 0 flips y, o = 2 flips both, o = 3 flips x.
    bool flip_x = direct && (o == 2 || o == 3), flip_y = direct && (o == 0 || o == 2);
    ras_detail::BadRow bad;
    if (n == 4)
      h.packing == 5 ? decode_rgba<5>(&f, r.get(), &bad) : decode_rgba<6>(&f, r.get(), &bad);
    else
      h.packing == 5 ? decode_lines<5>(&f, r.get(), flip_x, flip_y, &bad)
                     : decode_lines<6>(&f, r.get(), flip_x, flip_y, &bad);
    bad.report(damaged, "RAS_read_cineon", path, l);
    // If orient fails, the raster is dropped; otherwise its window starts at the file's offsets.
    if (!direct && !orient(r.get(), o, "RAS_read_cineon", path)) {
      r.reset();
    } else {
      // Transposed images keep the file's offsets as their origin too.
      ras_detail::set_window(r.get(), x0, y0, x0 + r->width - 1, y0 + r->height - 1);
    }
  }
  fido_close(&f);
  return r.release();
}

RAS_raster *ras_read_cineon_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                                int *damaged) {
  fido_image f = {};
  f.fd = -1;
  Released released{&f};
  if (!fido_open(&f, path)) {
    fprintf(stderr, "ERROR: cannot open cineon file %s\n", path);
    return nullptr;
  }
  const char *who = "RAS_read_cineon_subviewport";
  const fido_header &h = f.header;
  int n = h.channels, p = int(h.channel[0].pixels), l = int(h.channel[0].lines);
  // An orientation above 7 is read as 1, the file's own order.
  int o = h.orientation > 7 ? 1 : h.orientation;
  bool across = o >= 4;
  int X0 = int16_t(h.x_offset), Y0 = int16_t(h.y_offset);
  // X1 and Y1 bound the image in its final orientation; turned images swap pixels and lines.
  int X1 = X0 + (across ? l : p) - 1, Y1 = Y0 + (across ? p : l) - 1;
  ras_detail::Raster r;
  if (n == 4) {
    fprintf(stderr, "ERROR: cannot read subviewport of cineon file with alpha\n");
  } else if (readable_layout(&f, path, who) && window_fits(path, who, X0, Y0, X1 - X0 + 1, Y1 - Y0 + 1) &&
             ras_clip_region(path, &x0, &y0, &x1, &y1, X0, Y0, X1, Y1)) {
    int colour = n == 3 ? 3 : 0, matte = n == 1 ? 1 : 0;
    // A turned raster is created with its axes swapped, because file lines become its rows until
    // orient transposes them.
    r.reset(across ? ras_detail::try_create(who, path, y0, x0, y1, x1, colour, matte, RAS_SAMPLES_16)
                   : ras_detail::try_create(who, path, x0, y0, x1, y1, colour, matte, RAS_SAMPLES_16));
  }
  if (r) {
    // Lines skipped and the first pixel taken from each line, by orientation.
    const int skip[8] = {Y1 - y1, y0 - Y0, Y1 - y1, y0 - Y0, x0 - X0, X1 - x1, x0 - X0, X1 - x1};
    const int first[8] = {x0 - X0, x0 - X0, X1 - x1, X1 - x1, Y1 - y1, Y1 - y1, y0 - Y0, y0 - Y0};
    if (!fido_skip_lines(&f, skip[o])) *damaged = 1;
    int w = r->width, j0 = first[o];
    for (int row = 0; row < r->height; row++) {
      if (!fido_read_line(&f)) {
        // A short line stops reading; the remaining rows keep the values they were created with.
        fprintf(stderr, "- in file %s at line %d\n", path, skip[o] + row);
        *damaged = 1;
        break;
      }
      size_t at = size_t(row) * w;
      for (int x = 0; x < w; x++) {
        int j = j0 + x;  // pixel of the line
        if (n == 1) {
          // Grey pixel j is field j % 3 of word j / 3.
          r->plane16[RAS_CHAN_MATTE][at + x] = sample_of(&f, be(f.line[j / 3]), j % 3);
        } else {
          uint32_t word = be(f.line[j]);
          for (int c = 0; c < 3; c++) r->plane16[c][at + x] = sample_of(&f, word, c);
        }
      }
    }
    if (!orient(r.get(), o, who, path)) r.reset();
  }
  fido_close(&f);
  return r.release();
}

RAS_raster *RAS_read_cineon(const char *path) {
  return ras_detail::guarded<RAS_raster *>(path, nullptr, [&]() -> RAS_raster * {
    // The damage flag is local and discarded; callers who need it use the checked reader.
    int damaged = 0;
    return ras_read_cineon_checked(path, &damaged);
  });
}

RAS_raster *RAS_read_cineon_subviewport(const char *path, int x0, int y0, int x1, int y1) {
  return ras_detail::guarded<RAS_raster *>(path, nullptr, [&]() -> RAS_raster * {
    int damaged = 0;
    return ras_read_cineon_subviewport_checked(path, x0, y0, x1, y1, &damaged);
  });
}

namespace {

// The target is checked first, so a path that cannot be created is reported before any Cineon file
// is started.
int write_cineon(RAS_raster *ras, const char *path) {
  if (ras_can_create(path) != 0) {
    const int err = ras_detail::failure();
    fprintf(stderr, "RAS_write_cineon ERROR: cannot create raster file %s%s\n", path, util::reason(err).c_str());
    return -1;
  }
  fido_image f = {};
  f.fd = -1;
  Released released{&f};
  util::ScratchFaults scratch;
  if (!fido_create_for_raster(&f, path, ras)) {
    if (!ras_detail::interrupted(f.failed) && !scratch.told())
      fprintf(stderr, "ERROR: cannot create cineon file %s%s\n", path, util::reason(f.failed).c_str());
    return -1;
  }
  if (f.header.channels == 4) {
    fprintf(stderr, "Creating non-standard cineon-with-alpha image\n");
    if (!write_rgba(&f, ras)) fail(&f, EIO);
  } else {
    int w = ras->width, h = ras->height;
    bool colour = has(ras, RAS_CHAN_R);
    // With no colour, the matte's code is written to all three fields; with neither colour nor
    // matte, every code is 0.
    int grey = colour ? -1 : has(ras, RAS_CHAN_MATTE) ? RAS_CHAN_MATTE : -1;
    // Stops at the first recorded failure. Line i comes from raster row h - 1 - i, so the top row
    // is written first.
    for (int i = 0; i < h && !f.failed; i++) {
      size_t at = size_t(h - 1 - i) * w;
      for (int x = 0; x < w; x++) {
        uint32_t r, g, b;
        if (colour) {
          r = code_of(ras, RAS_CHAN_R, at + x);
          g = code_of(ras, RAS_CHAN_G, at + x);
          b = code_of(ras, RAS_CHAN_B, at + x);
        } else {
          r = g = b = grey < 0 ? 0 : code_of(ras, grey, at + x);
        }
        // The packing-5 layout that default_header sets.
        f.line[x] = r << 22 | g << 12 | b << 2;
      }
      fido_write_line(&f);
    }
  }
  if (fido_close(&f)) return 0;
  // An interrupted write, or one whose cause ScratchFaults has already reported, adds no further
  // message.
  if (!ras_detail::interrupted(f.failed) && !scratch.told()) ras_detail::write_failed(path, f.failed);
  return -1;
}

}  // namespace

int RAS_write_cineon(RAS_raster *ras, const char *path) {
  return ras_detail::guarded(path, -1, [&] { return write_cineon(ras, path); });
}
