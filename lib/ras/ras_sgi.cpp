// SGI images: the image handle, run-length row codes, the readers and the writers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ras_format.h"
#include "ras_internal.h"
#include "ras_sgi.h"
#include "util.h"

namespace {

using util::File;

constexpr int64_t kChunk = 262144;  // the sorted reader's read size
constexpr int64_t kFlush = 1 << 20;  // the writer's output buffer

using ras_detail::Raster;
using ras_detail::zeroed;

void swap_header(sgi_header *h) {
  if (!util::host_little_endian()) return;
  for (uint16_t *s : {&h->magic, &h->type, &h->dimension, &h->xsize, &h->ysize, &h->zsize})
    MX_swap_short(s);
  for (uint32_t *w : {&h->pixmin, &h->pixmax, &h->origin, &h->colormap}) MX_swap_int(w);
}

int storage_of(const sgi_header &h) { return h.type >> 8; }
int bpc_of(const sgi_header &h) { return h.type & 0xFF; }
int64_t table_entries(const sgi_header &h) { return int64_t(h.zsize) * h.ysize; }

void free_handle(sgi_image *h) {
  if (h->output)
    delete h->output;  // discards an unfinished file
  else if (h->fd >= 0)
    close(h->fd);
  free(h->row_buffer);
  free(h->start_table);
  free(h->length_table);
  free(h->path);
  free(h);
}

// A handle freed with everything it holds (a file being written is abandoned) unless it is
// handed on: so that a handle whose making or use runs out of memory leaves nothing behind.
struct FreeHandle {
  void operator()(sgi_image *h) const { free_handle(h); }
};
using Handle = std::unique_ptr<sgi_image, FreeHandle>;

// A handle without a file yet: the caller gives it its descriptor once the handle is whole.
Handle new_handle(const char *path, int xsize) {
  Handle h(static_cast<sgi_image *>(zeroed(sizeof(sgi_image))));
  h->fd = -1;
  h->path = strdup(path);
  if (!h->path) util::out_of_memory(strlen(path) + 1, "RAS");
  h->row_buffer = static_cast<uint8_t *>(zeroed(size_t(4 * xsize + 100)));
  return h;
}

void alloc_tables(sgi_image *h) {
  size_t n = size_t(table_entries(h->header));
  h->start_table = static_cast<uint32_t *>(zeroed(n * 4));
  h->length_table = static_cast<uint32_t *>(zeroed(n * 4));
}

enum class Fault { none, open, bad };

// iopen, telling an open failure apart from a malformed file.
Handle open_image(const char *path, Fault *fault) {
  File file(util::open_read(path));
  if (file.get() < 0) {
    fprintf(stderr, "iopen: ERROR opening %s\n", path);
    *fault = Fault::open;
    return nullptr;
  }
  sgi_header hd;
  util::read_at(file.get(), &hd, sizeof hd, 0);
  swap_header(&hd);
  int64_t size = util::file_size(file.get());
  if (storage_of(hd) == 1 && SGI_HEADER_SIZE + 8 * table_entries(hd) > size) {
    fprintf(stderr, "iopen: ERROR: the row tables of %s pass the end of the file\n", path);
    *fault = Fault::bad;
    return nullptr;
  }
  Handle h = new_handle(path, hd.xsize);
  h->fd = file.release();
  h->header = hd;
  h->file_size = size;
  lseek(h->fd, SGI_HEADER_SIZE, SEEK_SET);
  if (storage_of(hd) == 1) {
    alloc_tables(h.get());
    int64_t n = table_entries(hd);
    std::vector<uint8_t> raw(size_t(8 * n));
    util::read_at(h->fd, raw.data(), 8 * n, SGI_HEADER_SIZE);
    for (int64_t i = 0; i < n; i++) {
      h->start_table[i] = util::load_be32(&raw[size_t(4 * i)]);
      h->length_table[i] = util::load_be32(&raw[size_t(4 * (n + i))]);
    }
  }
  *fault = Fault::none;
  return h;
}

// The file window; false, after one line, for a header that no raster can hold.
bool check_header(const sgi_image *h, const char *path, int *x0, int *y0) {
  const sgi_header &hd = h->header;
  if (storage_of(hd) > 1) {
    fprintf(stderr, "ras_read_sgi ERROR: %s has the unknown storage type %d\n", path,
            storage_of(hd));
    return false;
  }
  if (bpc_of(hd) != 1 && bpc_of(hd) != 2) {
    fprintf(stderr, "ras_read_sgi ERROR: %s has %d bytes per sample, not 1 or 2\n", path,
            bpc_of(hd));
    return false;
  }
  if (hd.xsize < 1 || hd.xsize > 32767 || hd.ysize < 1 || hd.ysize > 32767) {
    fprintf(stderr, "ras_read_sgi ERROR: %s is %d x %d pixels, outside 1 to 32767\n", path,
            hd.xsize, hd.ysize);
    return false;
  }
  if (hd.zsize == 0) {
    fprintf(stderr, "ras_read_sgi ERROR: %s has no channels\n", path);
    return false;
  }
  sgi_origin_decode(hd.origin, x0, y0);
  if (*x0 + hd.xsize - 1 > 32767 || *y0 + hd.ysize - 1 > 32767) {
    fprintf(stderr, "ras_read_sgi ERROR: the window of %s, %d %d %d %d, leaves the 16-bit range\n",
            path, *x0, *y0, *x0 + hd.xsize - 1, *y0 + hd.ysize - 1);
    return false;
  }
  int64_t need = SGI_HEADER_SIZE + int64_t(hd.xsize) * hd.ysize * hd.zsize * bpc_of(hd);
  if (storage_of(hd) == 0 && h->file_size < need) {
    fprintf(stderr, "ras_read_sgi ERROR: %s has %lld bytes, too short for its %lld\n", path,
            (long long)h->file_size, (long long)need);
    return false;
  }
  return true;
}

// The raster channel that file channel z fills, or -1 when it is not read.
int chan_of(int zsize, int z) {
  static const int map[7][6] = {
      {-1, -1, -1, -1, -1, -1},
      {RAS_CHAN_MATTE, -1, -1, -1, -1, -1},
      {-1, -1, -1, -1, -1, -1},
      {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B, -1, -1, -1},
      {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B, RAS_CHAN_MATTE, -1, -1},
      {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B, -1, -1, -1},
      {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B, RAS_CHAN_MATTE, RAS_CHAN_MATTE1, RAS_CHAN_MATTE2},
  };
  return zsize >= 1 && zsize <= 6 && z < 6 ? map[zsize][z] : -1;
}

// Sets the window and makes zero planes for the channels the file's zsize names; false, after
// a line naming path, when there is not memory enough for them (and no plane is left made).
bool make_planes(RAS_raster *r, const char *tag, const char *path, int zsize, int bpc, int x0,
                 int y0, int x1, int y1) {
  ras_detail::set_window(r, x0, y0, x1, y1);
  r->bytes_per_sample = bpc;
  r->num_chan = zsize >= 3 && zsize <= 6 ? 3 : 0;
  r->num_matte = zsize == 1 || zsize == 4 ? 1 : zsize == 6 ? 3 : 0;
  size_t bytes = size_t(r->chan_size) * size_t(bpc);
  for (int z = 0; z < 6; z++) {
    int c = chan_of(zsize, z);
    if (c < 0) continue;
    void *p = ras_detail::plane_block(bytes, true);
    if (!p) {
      ras_detail::no_memory(tag, path, r);
      for (int k = 0; k < 6; k++) {
        free(r->plane8[k]);
        free(r->plane16[k]);
        r->plane8[k] = nullptr;
        r->plane16[k] = nullptr;
      }
      return false;
    }
    if (bpc == 2)
      r->plane16[c] = static_cast<uint16_t *>(p);
    else
      r->plane8[c] = static_cast<uint8_t *>(p);
  }
  return true;
}

// Decodes an 8-bit row code of len bytes into at most n samples and returns the count made;
// the samples after them are left as they are (zero in a fresh plane).
int unpack8_made(int n, uint8_t *out, const uint8_t *code, int64_t code_len) {
  int64_t i = 0;
  int done = 0;
  while (done < n && i < code_len) {
    int c = code[i++];
    int count = c & 0x7F;
    if (count == 0 || count > n - done) break;
    if (c & 0x80) {
      if (count > code_len - i) break;
      memcpy(out + done, code + i, size_t(count));
      i += count;
    } else {
      if (i >= code_len) break;
      memset(out + done, code[i++], size_t(count));
    }
    done += count;
  }
  return done;
}

// Decodes a 16-bit row code of len bytes into at most n host-order samples and returns the
// count made; the samples after them are zeroed when zero_rest is set and otherwise left as
// they are (zero in a fresh plane, which a row left empty then never touches).
int unpack16(int n, uint16_t *out, const uint8_t *code, int64_t len, bool zero_rest = true) {
  int done = 0;
  int64_t i = 0;
  while (done < n && i + 2 <= len) {
    unsigned w = util::load_be16(code + i);
    i += 2;
    int count = w & 0x7F;
    if (count == 0 || count > n - done) break;
    if (w & 0x80) {
      if (len - i < 2 * count) break;
      memcpy(out + done, code + i, size_t(2 * count));
      util::big16(out + done, size_t(count));
      i += 2 * count;
    } else {
      if (len - i < 2) break;
      uint16_t v = util::load_be16(code + i);
      i += 2;
      std::fill(out + done, out + done + count, v);
    }
    done += count;
  }
  if (zero_rest) std::fill(out + done, out + n, uint16_t(0));
  return done;
}

// Codes n samples with the 16-bit row code; returns the byte count.
int pack16(const uint16_t *s, int n, uint8_t *out) {
  uint8_t *o = out;
  int x = 0;
  while (x < n) {
    if (x < n - 2 && s[x] == s[x + 1] && s[x] == s[x + 2]) {
      int run = 3;
      while (run < 127 && x + run < n && s[x + run] == s[x]) run++;
      util::store_be16(o, uint16_t(run));
      util::store_be16(o + 2, s[x]);
      o += 4;
      x += run;
      continue;
    }
    int f = 0;
    while (f < 127 && x + f < n - 2 &&
           !(s[x + f] == s[x + f + 1] && s[x + f] == s[x + f + 2]))
      f++;
    if (x + f >= n - 2 && f <= 125) f = n - x;
    util::store_be16(o, uint16_t(f | 0x80));
    o += 2;
    for (int k = 0; k < f; k++, o += 2) util::store_be16(o, s[x + k]);
    x += f;
  }
  util::store_be16(o, 0);
  return int(o + 2 - out);
}

// Codes n samples with the 8-bit row code; returns the byte count including the closing 0.
int pack8(const uint8_t *s, int n, uint8_t *out) {
  uint8_t *o = out;
  int p = 0, lit = 0;
  auto literals = [&]() {
    *o++ = uint8_t(lit | 0x80);
    memcpy(o, s + p, size_t(lit));
    o += lit;
    p += lit;
    lit = 0;
  };
  while (p + lit < n) {
    int q = p + lit;
    if (q + 2 < n && s[q + 1] == s[q] && s[q + 2] == s[q]) {  // a run of 3 or more
      int run = 3;
      while (run < 127 && q + run < n && s[q + run] == s[q]) run++;
      if (lit > 0) literals();
      *o++ = uint8_t(run);
      *o++ = s[q];
      p = q + run;
    } else if (++lit == 127 || p + lit == n) {
      literals();
    }
  }
  *o++ = 0;
  return int(o - out);
}

// One row record of a run-length file and the plane row it fills (chan -1: none); cut when
// the file ends inside it.
struct Entry {
  uint32_t offset, length;
  int chan, row;
  bool cut;
};

// Reads the records in file order, many per system call, and hands each one with a target
// to decode(entry, code, length). Records are cut at the end of the file.
template <typename Decode>
void read_sorted(int fd, int64_t file_size, std::vector<Entry> &entries, Decode decode) {
  for (Entry &e : entries) {
    int64_t there = std::max<int64_t>(0, std::min<int64_t>(e.length, file_size - e.offset));
    e.cut = there < e.length;
    e.length = uint32_t(there);
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return a.offset < b.offset; });
  std::vector<uint8_t> chunk(kChunk), big;
  size_t i = 0, n = entries.size();
  while (i < n) {
    if (entries[i].chan < 0) {
      i++;
      continue;
    }
    int64_t start = entries[i].offset, end = start + entries[i].length;
    size_t j = i + 1;
    if (entries[i].length < kChunk) {
      while (j < n && int64_t(entries[j].offset) + entries[j].length < start + kChunk) {
        end = std::max(end, int64_t(entries[j].offset) + entries[j].length);
        j++;
      }
    }
    uint8_t *buffer = chunk.data();
    if (end - start > kChunk) {  // one record larger than the chunk: read on its own
      big.resize(size_t(end - start));
      buffer = big.data();
    }
    util::read_at(fd, buffer, end - start, start);
    for (size_t k = i; k < j; k++)
      if (entries[k].chan >= 0)
        decode(entries[k], buffer + (entries[k].offset - start), int64_t(entries[k].length));
    i = j;
  }
}

// Row records of every plane channel; rows outside first..last get no target.
std::vector<Entry> row_entries(const sgi_image *h, int first, int last) {
  std::vector<Entry> e;
  int ys = h->header.ysize, zs = h->header.zsize;
  for (int z = 0; z < zs && z < 6; z++) {
    int c = chan_of(zs, z);
    if (c < 0) continue;
    for (int y = 0; y < ys; y++) {
      size_t k = size_t(z) * ys + y;
      bool in = y >= first && y <= last;
      e.push_back({h->start_table[k], h->length_table[k], in ? c : -1, y - first, false});
    }
  }
  return e;
}

// The plane that file channel z of a raster goes to when writing, or null for a zero channel.
const void *write_plane(const RAS_raster *r, int z) {
  bool red = r->plane8[RAS_CHAN_R] || r->plane16[RAS_CHAN_R];
  static const int with_red[6] = {RAS_CHAN_R,     RAS_CHAN_G,      RAS_CHAN_B,
                                  RAS_CHAN_MATTE, RAS_CHAN_MATTE1, RAS_CHAN_MATTE2};
  static const int mattes[3] = {RAS_CHAN_MATTE, RAS_CHAN_MATTE1, RAS_CHAN_MATTE2};
  int c = red ? with_red[z] : z < 3 ? mattes[z] : -1;
  if (c < 0) return nullptr;
  return r->bytes_per_sample == RAS_SAMPLES_16 ? static_cast<const void *>(r->plane16[c])
                                               : static_cast<const void *>(r->plane8[c]);
}

int write_zsize(const RAS_raster *r) {
  auto has = [&](int c) { return r->plane8[c] || r->plane16[c]; };
  return (has(RAS_CHAN_R) ? 3 : 0) + (has(RAS_CHAN_MATTE) ? 1 : 0) +
         (has(RAS_CHAN_MATTE1) ? 2 : 0);
}

// Keeps the first fault of a write for sgi_close's report.
void fail(sgi_image *h, int err) {
  if (!h->failed) h->failed = err;
}

sgi_image *create_for(RAS_raster *r, const char *path, int type) {
  sgi_image *h = nullptr;
  util::ScratchFaults scratch;
  if (ras_can_create(path) == 0)
    h = icreat(path, "w", type, 3, r->width, r->height, write_zsize(r));
  if (!h) {
    const int err = ras_detail::failure();
    if (!ras_detail::interrupted(err) && !scratch.told())
      fprintf(stderr, "ERROR: cannot create raster file %s%s\n", path, util::reason(err).c_str());
    return nullptr;
  }
  h->header.origin = sgi_origin_word(r->window_left, r->window_bottom);
  h->header.pixmin = 0;
  h->header.pixmax = 255;
  return h;
}

}  // namespace

uint32_t sgi_origin_word(int x0, int y0) {
  return 0x80004000u | uint32_t(x0 & 0x3FFF) << 16 | uint32_t(y0 & 0x3FFF);
}

void sgi_origin_decode(uint32_t word, int *x0, int *y0) {
  *x0 = *y0 = 0;
  if ((word & 0xC000C000u) != 0x80004000u) return;
  *x0 = int(word >> 16 & 0x3FFF);
  *y0 = int(word & 0x3FFF);
  if (*x0 > 8192) *x0 -= 16384;
  if (*y0 > 8192) *y0 -= 16384;
}

sgi_image *iopen(const char *path, const char *) {
  Fault fault;
  return open_image(path, &fault).release();
}

sgi_image *icreat(const char *path, const char *, int type, int dimension, int xsize, int ysize,
                  int zsize) {
  // The header and the row tables are written last, at the front of the file.
  auto output = std::make_unique<util::Replacement>();
  util::ScratchFaults scratch;
  if (!output->open(path, util::Replacement::Positioned)) {
    const int err = ras_detail::failure();
    if (!ras_detail::interrupted(err) && !scratch.told()) fprintf(stderr, "icreat ERROR: cannot create %s%s\n", path, util::reason(err).c_str());
    errno = err;  // for the caller's own line
    return nullptr;
  }
  const int fd = output->fd();
  Handle h = new_handle(path, xsize);
  h->fd = fd;
  h->output = output.release();
  h->writing = 1;
  sgi_header &hd = h->header;
  hd.magic = SGI_MAGIC;
  hd.type = uint16_t(type);
  hd.dimension = uint16_t(dimension);
  hd.xsize = uint16_t(xsize);
  hd.ysize = uint16_t(ysize);
  hd.zsize = uint16_t(zsize);
  hd.pixmin = 0;
  hd.pixmax = 255;
  ras_strncpy(hd.name, path, 79);
  hd.colormap = 0;
  h->next_offset = SGI_HEADER_SIZE;
  if (storage_of(hd) == 1) {
    h->next_offset += 8 * table_entries(hd);
    alloc_tables(h.get());
  }
  lseek(fd, off_t(h->next_offset), SEEK_SET);
  return h.release();
}

void putrow(sgi_image *h, const uint16_t *samples, int y, int z) {
  const sgi_header &hd = h->header;
  if (hd.type != 0x0102) {
    fprintf(stderr, "putrow, shouldn't happen %d %d\n", storage_of(hd) == 1, bpc_of(hd));
    return;
  }
  if (y < 0 || y >= hd.ysize || z < 0 || z >= hd.zsize) return;
  int len = pack16(samples, hd.xsize, h->row_buffer);
  if (!util::write_all(h->fd, h->row_buffer, size_t(len))) fail(h, ras_detail::failure());
  size_t k = size_t(z) * hd.ysize + y;
  h->start_table[k] = uint32_t(h->next_offset);
  h->length_table[k] = uint32_t(len);
  h->next_offset += len;
  if (h->next_offset > 0xFFFFFFFFll) fail(h, EFBIG);
}

int sgi_read_row16(sgi_image *h, uint16_t *out, int y, int z) {
  const sgi_header &hd = h->header;
  if (bpc_of(hd) != 2) {
    printf("This shouldn't happen\n");
    return 0;
  }
  if (y < 0 || y >= hd.ysize || z < 0 || z >= hd.zsize) return 0;
  if (storage_of(hd) != 1) {
    int64_t offset = SGI_HEADER_SIZE + 2ll * hd.xsize * (y + int64_t(z) * hd.ysize);
    printf("seeking to %lld\n", (long long)offset);
    util::read_at(h->fd, out, 2ll * hd.xsize, offset);
    util::big16(out, hd.xsize);
    return 1;
  }
  size_t k = size_t(z) * hd.ysize + y;
  // No meaningful 16-bit row code is longer than the row buffer.
  int64_t len = std::min<int64_t>(h->length_table[k], 4 * hd.xsize + 100);
  util::read_at(h->fd, h->row_buffer, len, h->start_table[k]);
  unpack16(hd.xsize, out, h->row_buffer, len);
  return 1;
}

int sgi_close(sgi_image *image) {
  if (!image) return 0;
  Handle h(image);
  if (h->writing) {
    uint8_t block[SGI_HEADER_SIZE] = {};
    sgi_header hd = h->header;
    swap_header(&hd);
    memcpy(block, &hd, sizeof hd);
    if (!util::write_at(h->fd, block, sizeof block, 0)) fail(h.get(), ras_detail::failure());
    if (storage_of(h->header) == 1) {
      int64_t n = table_entries(h->header);
      std::vector<uint8_t> raw(size_t(8 * n));
      for (int64_t i = 0; i < n; i++)
        for (int b = 0; b < 4; b++) {
          raw[size_t(4 * i + b)] = uint8_t(h->start_table[i] >> (24 - 8 * b));
          raw[size_t(4 * (n + i) + b)] = uint8_t(h->length_table[i] >> (24 - 8 * b));
        }
      if (!util::write_at(h->fd, raw.data(), raw.size(), SGI_HEADER_SIZE)) fail(h.get(), ras_detail::failure());
    }
    // The file replaces the old one only when every byte reached it.
    util::ScratchFaults scratch;
    if (int err = h->output->finish(h->failed)) h->failed = err;
    h->fd = -1;
    if (h->failed && !ras_detail::interrupted(h->failed) && !scratch.told())
      ras_detail::write_failed(h->path, h->failed);
  }
  return h->failed ? -1 : 0;
}

int sgi_unpack8(int n, uint8_t *out, const uint8_t *code, int code_len) {
  int done = unpack8_made(n, out, code, code_len);
  if (done < n) memset(out + done, 0, size_t(n - done));
  return done;
}

int sgi_pack_row8(const uint8_t *samples, int n, int fd, uint8_t *buffer) {
  int len = pack8(samples, n, buffer);
  return util::write_all(fd, buffer, size_t(len)) ? len : -1;
}

namespace {

// The whole-file SGI reader, setting *damaged when a row record is cut or decodes short.
int read_sgi(RAS_raster *r, const char *path, int *damaged) {
  struct stat st;
  if (stat(path, &st) != 0) {
    fprintf(stderr, "ras_read_sgi ERROR: cannot open sgi file %s\n", path);
    return 0;
  }
  memset(r, 0, sizeof *r);
  Fault fault;
  Handle h = open_image(path, &fault);
  if (!h) {
    if (fault == Fault::open) fprintf(stderr, "ERROR: cannot open %s\n", path);
    return 0;
  }
  int x0, y0;
  if (!check_header(h.get(), path, &x0, &y0)) return 0;
  const sgi_header &hd = h->header;
  int bpc = bpc_of(hd), zs = hd.zsize;
  if (!make_planes(r, "ras_read_sgi", path, zs, bpc, x0, y0, x0 + hd.xsize - 1,
                   y0 + hd.ysize - 1))
    return 0;
  // The planes go back if the read cannot finish.
  struct Unfinished {
    RAS_raster *r;
    ~Unfinished() {
      if (r) ras_detail::free_planes(r);
    }
  } unfinished{r};
  size_t plane_bytes = size_t(r->chan_size) * size_t(bpc);
  ras_detail::BadRow bad;
  if (storage_of(hd) == 0) {
    int w = r->width;
    for (int z = 0; z < zs && z < 6; z++) {
      int c = chan_of(zs, z);
      if (c < 0) continue;
      void *p = bpc == 2 ? static_cast<void *>(r->plane16[c]) : static_cast<void *>(r->plane8[c]);
      int64_t got =
          util::read_at(h->fd, p, int64_t(plane_bytes), SGI_HEADER_SIZE + int64_t(z) * plane_bytes);
      // The size was checked before, but a file cut since (still being written, or replaced)
      // comes up short here.
      if (got < int64_t(plane_bytes)) bad.note(int(got / (int64_t(w) * bpc)), true);
      if (bpc == 2) util::big16(r->plane16[c], size_t(r->chan_size));
    }
  } else {
    // Each plane row is decoded once, and only the samples its record makes are written:
    // rows a file leaves empty cost no memory beyond the zero-filled planes.
    std::vector<Entry> entries = row_entries(h.get(), 0, hd.ysize - 1);
    int64_t max = 0;
    for (const Entry &e : entries) max = std::max(max, int64_t(e.offset) + e.length);
    int w = r->width;
    // Every row the file holds is still read; the named line follows this one.
    if (max > h->file_size)
      fprintf(stderr, "ERROR: image is incomplete,max = %lld, statbuf.st_size = %lld\n",
              (long long)max, (long long)h->file_size);
    // A cut record is damage even when the samples before the cut make the whole row: its
    // closing code is gone.
    if (bpc == 1) {
      read_sorted(h->fd, h->file_size, entries,
                  [&](const Entry &e, const uint8_t *code, int64_t len) {
                    if (unpack8_made(w, r->plane8[e.chan] + size_t(e.row) * w, code, len) < w ||
                        e.cut)
                      bad.note(e.row, e.cut);
                  });
    } else {
      // The rows sgi_read_row16 would give, read in file order.
      read_sorted(h->fd, h->file_size, entries,
                  [&](const Entry &e, const uint8_t *code, int64_t len) {
                    if (unpack16(w, r->plane16[e.chan] + size_t(e.row) * w, code,
                                 std::min<int64_t>(len, 4 * w + 100), false) < w ||
                        e.cut)
                      bad.note(e.row, e.cut);
                  });
    }
  }
  bad.report(damaged, "ras_read_sgi", path, hd.ysize);
  unfinished.r = nullptr;
  return 1;
}

}  // namespace

int ras_read_sgi(RAS_raster *record, const char *path) {
  return ras_detail::guarded(path, 0, [&] {
    // Filled in a record of its own: a read that fails leaves the caller's as it was given.
    RAS_raster r;
    int damaged = 0;
    if (!read_sgi(&r, path, &damaged)) return 0;
    *record = r;
    return 1;
  });
}

RAS_raster *ras_read_sgi_subviewport(const char *path, int x0, int y0, int x1, int y1) {
  return ras_detail::guarded<RAS_raster *>(path, nullptr, [&]() -> RAS_raster * {
    int damaged = 0;
    RAS_raster *r = ras_read_sgi_subviewport_checked(path, x0, y0, x1, y1, &damaged);
    if (r) ras_set_name(r, path);
    return r;
  });
}

RAS_raster *ras_read_sgi_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                             int *damaged) {
  Fault fault;
  Handle h = open_image(path, &fault);
  if (!h) return nullptr;
  int X0, Y0;
  if (!check_header(h.get(), path, &X0, &Y0)) return nullptr;
  const sgi_header &hd = h->header;
  int X1 = X0 + hd.xsize - 1, Y1 = Y0 + hd.ysize - 1;
  if (x0 == X0 && y0 == Y0 && x1 == X1 && y1 == Y1) {
    h.reset();
    return ras_read_sgi_file(path, damaged);
  }
  if (!ras_clip_region(path, &x0, &y0, &x1, &y1, X0, Y0, X1, Y1)) return nullptr;
  Raster r(static_cast<RAS_raster *>(zeroed(sizeof(RAS_raster))));
  int bpc = bpc_of(hd), zs = hd.zsize, xs = hd.xsize, sw = x1 - x0 + 1;
  if (!make_planes(r.get(), "RAS_read_subviewport", path, zs, bpc, x0, y0, x1, y1)) return nullptr;
  // Rows of run-length files are decoded whole: a row is damaged when its record does not make
  // all of it.
  ras_detail::BadRow bad;
  if (storage_of(hd) == 0) {
    int rows = y1 - y0 + 1;
    std::vector<uint8_t> block(size_t(rows) * xs * bpc);
    for (int z = 0; z < zs && z < 6; z++) {
      int c = chan_of(zs, z);
      if (c < 0) continue;
      int64_t at = SGI_HEADER_SIZE + (int64_t(z) * hd.ysize + (y0 - Y0)) * xs * bpc;
      int64_t got = util::read_at(h->fd, block.data(), int64_t(block.size()), at);
      // As in the whole read: a file cut after its size was checked.
      if (got < int64_t(block.size())) bad.note(y0 - Y0 + int(got / (int64_t(xs) * bpc)), true);
      auto *dst = bpc == 2 ? reinterpret_cast<uint8_t *>(r->plane16[c]) : r->plane8[c];
      for (int k = 0; k < rows; k++)
        memcpy(dst + size_t(k) * sw * bpc, &block[(size_t(k) * xs + (x0 - X0)) * bpc],
               size_t(sw) * bpc);
      if (bpc == 2) util::big16(r->plane16[c], size_t(r->chan_size));
    }
  } else if (bpc == 1) {
    std::vector<Entry> entries = row_entries(h.get(), y0 - Y0, y1 - Y0);
    std::vector<uint8_t> row(static_cast<size_t>(xs));
    read_sorted(h->fd, h->file_size, entries, [&](const Entry &e, const uint8_t *code, int64_t len) {
      if (sgi_unpack8(xs, row.data(), code, int(len)) < xs) bad.note(e.row + y0 - Y0, e.cut);
      memcpy(r->plane8[e.chan] + size_t(e.row) * sw, row.data() + (x0 - X0), size_t(sw));
    });
  } else {
    std::vector<Entry> entries = row_entries(h.get(), y0 - Y0, y1 - Y0);
    std::vector<uint16_t> row(static_cast<size_t>(xs));
    read_sorted(h->fd, h->file_size, entries, [&](const Entry &e, const uint8_t *code, int64_t len) {
      if (unpack16(xs, row.data(), code, std::min<int64_t>(len, 4 * xs + 100)) < xs)
        bad.note(e.row + y0 - Y0, e.cut);
      memcpy(r->plane16[e.chan] + size_t(e.row) * sw, row.data() + (x0 - X0), size_t(sw) * 2);
    });
  }
  bad.report(damaged, "ras_read_sgi", path, hd.ysize);
  return r.release();
}

namespace {

int write_sgi(RAS_raster *ras, const char *path) {
  bool wide = ras->bytes_per_sample == RAS_SAMPLES_16;
  Handle h(create_for(ras, path, wide ? 0x0102 : 0x0101));
  if (!h) return -1;
  int w = ras->width, zs = h->header.zsize;
  std::vector<uint8_t> out, code(size_t(4 * w + 100));
  std::vector<uint8_t> zeros(size_t(w) * 2);
  out.reserve(size_t(kFlush + 4 * w + 100));
  auto flush = [&]() {
    if (!util::write_all(h->fd, out.data(), out.size())) fail(h.get(), ras_detail::failure());
    out.clear();
  };
  for (int y = 0; y < ras->height; y++)
    for (int z = 0; z < zs; z++) {
      const void *plane = write_plane(ras, z);
      int len;
      if (wide) {
        auto *row = plane ? static_cast<const uint16_t *>(plane) + size_t(y) * w
                          : reinterpret_cast<const uint16_t *>(zeros.data());
        len = pack16(row, w, code.data());
      } else {
        auto *row = plane ? static_cast<const uint8_t *>(plane) + size_t(y) * w : zeros.data();
        len = pack8(row, w, code.data());
      }
      out.insert(out.end(), code.begin(), code.begin() + len);
      size_t k = size_t(z) * ras->height + y;
      h->start_table[k] = uint32_t(h->next_offset);
      h->length_table[k] = uint32_t(len);
      h->next_offset += len;
      if (h->next_offset > 0xFFFFFFFFll) fail(h.get(), EFBIG);
      if (int64_t(out.size()) >= kFlush) flush();
    }
  flush();
  return sgi_close(h.release());
}

}  // namespace

int RAS_write_sgi(RAS_raster *ras, const char *path) {
  return ras_detail::guarded(path, -1, [&] { return write_sgi(ras, path); });
}

namespace {

int write_sgi_verbatim(RAS_raster *ras, const char *path) {
  int bpc = ras->bytes_per_sample == RAS_SAMPLES_16 ? 2 : 1;
  Handle h(create_for(ras, path, bpc));
  if (!h) return -1;
  size_t n = size_t(ras->chan_size);
  std::vector<uint8_t> data(n * bpc);
  for (int z = 0; z < h->header.zsize; z++) {
    const void *plane = write_plane(ras, z);
    if (plane)
      memcpy(data.data(), plane, data.size());
    else
      std::fill(data.begin(), data.end(), uint8_t(0));
    if (bpc == 2) util::big16(reinterpret_cast<uint16_t *>(data.data()), n);
    if (!util::write_all(h->fd, data.data(), data.size())) fail(h.get(), ras_detail::failure());
  }
  return sgi_close(h.release());
}

}  // namespace

int RAS_write_sgi_verbatim(RAS_raster *ras, const char *path) {
  return ras_detail::guarded(path, -1, [&] { return write_sgi_verbatim(ras, path); });
}

RAS_raster *ras_read_sgi_file(const char *path, int *damaged) {
  Raster r(static_cast<RAS_raster *>(zeroed(sizeof(RAS_raster))));
  return read_sgi(r.get(), path, damaged) ? r.release() : nullptr;
}

// The file's size from the header, with the origin at (0, 0) whatever the header says.
int ras_sgi_window(const ras_probe &probe, MX_box_i *out) {
  *out = {0, 0, util::load_be16(probe.head + 6) - 1, util::load_be16(probe.head + 8) - 1};
  return 1;
}

int ras_write_sgi_named(RAS_raster *ras, const char *path) {
  const char *dot = strrchr(path, '.');
  bool to16 = dot && strcmp(dot, ".rgb16") == 0 && ras->bytes_per_sample != RAS_SAMPLES_16;
  bool to8 = dot && strcmp(dot, ".rgb8") == 0 && ras->bytes_per_sample == RAS_SAMPLES_16;
  if (!to16 && !to8) return RAS_write_sgi(ras, path);
  // The raster given is never changed: a copy changes size.
  Raster copy(RAS_copy(ras));
  if (to16)
    RAS_to_16bit(copy.get());
  else
    RAS_to_8bit(copy.get());
  return RAS_write_sgi(copy.get(), path);
}
