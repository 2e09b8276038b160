// TIFF images through libtiff: 8- and 16-bit, one, three or four samples per pixel, strips or
// tiles, rows stored top first or bottom first; whole or by region (decoding only the strips
// or tiles the region needs). Written LZW-coded, one row per strip, top row first; LZW strips
// coded the regular way are decoded here too (ras_lzw.h), the rest by libtiff.
//
// What a file declares is proven before it drives an allocation: every strip or tile a read
// needs must lie inside the file and hold enough bytes to make its rows under its compression.
// libtiff reports to handlers of each open file, never to shared state, so reads and writes
// can run on several threads at once.
//
// Running out of memory inside libtiff abandons the file there and then: libtiff's own ways out
// of a failed allocation are not to be trusted (the fields array lost while its count stays,
// the LZW codec installed over a predictor left unset), and a later call on the file, its
// close included, may crash or write a damaged file. Each call runs with a way back out of the
// error handler (tiff_call), which libtiff calls while errno still tells of the allocation;
// what libtiff held of the file is then never touched again (nor freed: a little memory lost each
// time), and the descriptor it read through, which is ours, goes back as usual.
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ras_format.h"
#include "ras_internal.h"
#include "ras_lzw.h"
#include "ras_unpack.h"

namespace {

// Strips larger than this are decoded row by row, so that a file whose header promises an
// enormous strip costs only one row of memory; tiles larger than the cap are refused.
constexpr int64_t kBigStrip = 64 << 20;
constexpr int64_t kBigTile = 256 << 20;

struct Info {
  uint32_t width = 0, height = 0, tile_width = 0, tile_length = 0;
  uint16_t bps = 0, photometric = 0, orientation = 1, spp = 0, planar = 0, compression = 1;
  bool tiled = false;
  int bytes = 1;  // per sample
  int64_t row_bytes = 0;  // of one file row
};

struct Free {
  void operator()(void *p) const { free(p); }
};
using Buffer = std::unique_ptr<uint8_t, Free>;

// Where libtiff's messages about one open file go, and the way back out of libtiff. Warnings,
// and errors while a file is written, are printed as libtiff's own handlers print them; while a
// read opens the file or decodes it, the first error is kept instead, for the reader's one line
// about the file, strip or tile, and so is an error that ends a call because memory ran out,
// which the reader's or writer's line tells. Nothing here allocates: it runs inside libtiff,
// also when memory has run out.
struct Log {
  explicit Log(const char *file) : path(file) {}
  const char *path;
  bool keep = false;
  char error[1280] = "";  // the first error kept
  std::jmp_buf out;       // where an armed call goes back to (tiff_call)
  bool armed = false;
  bool abandoned = false;  // memory ran out inside libtiff: the file is never touched again
  // A write's output and the first error of its writes: where they failed for want of room in
  // the output's scratch file, the replacement tells it, and libtiff's lines about it are left out.
  const util::Replacement *output = nullptr;
  const int *write_error = nullptr;
};

void say(Log *log, const char *module, const char *fmt, va_list ap, bool warning, bool keep) {
  char text[1024];
  vsnprintf(text, sizeof text, fmt, ap);
  // The reader's line names the file already.
  const bool named = module && !(keep && strcmp(module, log->path) == 0);
  char line[sizeof log->error];
  snprintf(line, sizeof line, "%s%s%s%s", named ? module : "", named ? ": " : "", warning ? "Warning, " : "", text);
  if (keep) {
    if (!log->error[0]) snprintf(log->error, sizeof log->error, "%s", line);
    return;
  }
  fprintf(stderr, "%s.\n", line);
}

int on_error(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
  const bool memory = errno == ENOMEM;  // before anything here can change it
  auto *log = static_cast<Log *>(user);
  // Running out of memory ends the call, also after a write found the scratch disk full: the
  // file is abandoned, and the reader's or writer's one line tells of the memory.
  if (memory && log->armed) {
    say(log, module, fmt, ap, false, true);
    std::longjmp(log->out, 1);
  }
  if (log->output && log->output->scratch_full(*log->write_error)) return 1;
  say(log, module, fmt, ap, false, log->keep);
  return 1;  // handled: libtiff's shared handlers stay out of it
}

int on_warning(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
  say(static_cast<Log *>(user), module, fmt, ap, true, false);
  return 1;
}

// Runs `call`, one call of libtiff on the file of log (and nothing that must be undone on the
// way out), so that an allocation failing inside it ends it at once: false then, the file
// abandoned (log->abandoned), after libtiff's line. False at once on a file abandoned before.
template <typename Call>
bool tiff_call(Log *log, Call &&call) {
  if (log->abandoned) return false;
  if (setjmp(log->out) != 0) {
    log->armed = false;
    log->abandoned = true;
    return false;
  }
  log->armed = true;
  errno = 0;  // so that only an allocation failing in this call counts
  call();
  log->armed = false;
  return true;
}

// Options that send an open file's messages to log; null when they cannot be made. The open
// file keeps its own copy of the handlers.
TIFFOpenOptions *logged_options(Log *log) {
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, log);
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, log);
  return options;
}

// A file libtiff has open, closed when this goes unless it was abandoned. A file being written
// is closed without libtiff's flush unless the write finished (close(true)): a close after a
// failed write would otherwise write the directory of a file that failed.
class Tiff {
 public:
  explicit Tiff(Log *log) : log_(log) {}
  ~Tiff() { close(false); }
  Tiff(const Tiff &) = delete;
  Tiff &operator=(const Tiff &) = delete;
  TIFF *get() const { return t_; }
  explicit operator bool() const { return t_ != nullptr; }
  // Opens the file through open(options), a libtiff call; false when it cannot be opened,
  // or memory ran out (log->abandoned).
  template <typename Open>
  bool open(Open &&open) {
    TIFFOpenOptions *options = logged_options(log_);
    if (!options) {
      log_->abandoned = true;  // nothing of libtiff's to leave: only the options were not had
      return false;
    }
    TIFF *t = nullptr;
    tiff_call(log_, [&] { t = open(options); });
    TIFFOpenOptionsFree(options);
    t_ = log_->abandoned ? nullptr : t;
    return t_ != nullptr;
  }
  void close(bool finished) {
    if (!t_) return;
    if (!finished) TIFFSetMode(t_, O_RDONLY);  // TIFFClose flushes only what is written
    TIFF *t = t_;
    t_ = nullptr;
    tiff_call(log_, [&] { TIFFClose(t); });
  }

 private:
  Log *log_;
  TIFF *t_ = nullptr;
};

// The file a read takes through libtiff, by procedures of our own: its descriptor is this
// object's, given back when it goes, also after libtiff abandoned the file. libtiff reads it
// with read calls only, never through a mapping: a file cut while it is read (rewritten in place
// by another job, or a copy still arriving) would turn a read of the mapping past its new end
// into a SIGBUS that ends the whole process, where a read call comes back short and fails the
// one read.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  // False, with errno, when the file cannot be opened.
  bool open(const char *path) {
    fd_.reset(::open(path, O_RDONLY | O_CLOEXEC));
    return fd_.get() >= 0;
  }
  int fd() const { return fd_.get(); }
  // Whether a read came up short: the file ends before what libtiff read of it.
  bool ended_early() const { return ended_early_; }
  TIFF *open_tiff(const char *path, TIFFOpenOptions *options) {
    // "m": libtiff must not map the file.
    return TIFFClientOpenExt(path, "rm", this, read, write, seek, close, size, map, unmap, options);
  }

 private:
  static InputFile *of(thandle_t h) { return static_cast<InputFile *>(h); }

  static tmsize_t read(thandle_t h, void *data, tmsize_t n) {
    InputFile *f = of(h);
    if (n < 0) return -1;
    tmsize_t got = 0;
    while (got < n) {
      const ssize_t r = pread(f->fd(), static_cast<char *>(data) + got, size_t(n - got), off_t(f->pos_ + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return got ? got : -1;
      if (r == 0) break;
      got += r;
    }
    f->pos_ += uint64_t(got);
    if (got < n) f->ended_early_ = true;
    return got;
  }
  static tmsize_t write(thandle_t, void *, tmsize_t) {
    errno = EBADF;
    return -1;
  }
  static toff_t seek(thandle_t h, toff_t off, int whence) {
    InputFile *f = of(h);
    const uint64_t base = whence == SEEK_CUR ? f->pos_ : whence == SEEK_END ? size(h) : 0;
    f->pos_ = base + off;
    return f->pos_;
  }
  static int close(thandle_t) { return 0; }  // the descriptor goes with the object
  static toff_t size(thandle_t h) {
    const int64_t n = util::file_size(of(h)->fd());
    return n > 0 ? toff_t(n) : 0;
  }
  static int map(thandle_t, void **, toff_t *) { return 0; }
  static void unmap(thandle_t, void *, toff_t) {}

  util::File fd_;
  uint64_t pos_ = 0;
  bool ended_early_ = false;
};

const char *orientation_name(int o) {
  static const char *names[8] = {nullptr,
                                 "is 1, TOPLEFT in file\n",
                                 "is 2, TOPRIGHT in file\n",
                                 "is 3, BOTRIGHT in file\n",
                                 "is 4, BOTLEFT in file\n",
                                 "is 5, RIGHTTOP in file\n",
                                 "is 6, RIGHTBOT in file\n",
                                 "is 7, LEFTBOT in file\n"};
  return o >= 1 && o <= 7 ? names[o] : nullptr;
}

// libtiff's reason for a file it could not open, from the first error it gave: without the
// file's name, which the reader's line gives.
const char *open_fault(const Log &log) {
  const char *named = strstr(log.error, log.path);
  const size_t n = strlen(log.path);
  return named && named[n] == ':' && named[n + 1] == ' ' ? named + n + 2 : log.error;
}

// Opens the file and checks every field the readers rely on; false after the message. A file
// that ends before what its header and directory point to (cut short, or still arriving) is a
// damaged one (*damaged 1). Whatever libtiff says of a file it cannot open goes into the one line.
bool open_checked(const char *path, InputFile *file, Tiff *tiff, Info *I, Log *log, int *damaged) {
  if (!file->open(path)) {
    fprintf(stderr, "RAS_read_tiff ERROR: can't open %s: %s\n", path, strerror(errno));
    return false;
  }
  log->keep = true;
  const bool opened = tiff->open([&](TIFFOpenOptions *o) { return file->open_tiff(path, o); });
  log->keep = false;
  if (!opened) {
    if (log->abandoned) {
      fprintf(stderr, "RAS_read_tiff ERROR: not enough memory to open %s\n", path);
      util::memory_fault_told();
    } else if (file->ended_early()) {
      fprintf(stderr, "RAS_read_tiff ERROR: can't open %s: the file ends early (%s)\n", path, open_fault(*log));
      if (damaged) *damaged = 1;
    } else if (log->error[0]) {
      fprintf(stderr, "RAS_read_tiff ERROR: can't open %s: %s\n", path, open_fault(*log));
    } else {
      fprintf(stderr, "RAS_read_tiff ERROR: can't open %s\n", path);
    }
    return false;
  }
  // An error libtiff got past while it opened the file is told as it was.
  if (log->error[0]) fprintf(stderr, "%s.\n", log->error);
  log->error[0] = 0;
  TIFF *t = tiff->get();
  I->tiled = TIFFIsTiled(t);
  if (I->tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &I->tile_width);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &I->tile_length);
  }
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &I->width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &I->height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &I->bps);
  if (I->bps != 8 && I->bps != 16) {
    fprintf(stderr, "RAS_read_tiff ERROR: only works for 8 or 16 bit TIFF files, not %d\n", I->bps);
    return false;
  }
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &I->photometric);
  if (I->photometric != PHOTOMETRIC_MINISBLACK && I->photometric != PHOTOMETRIC_RGB) {
    fprintf(stderr, "RAS_read_tiff ERROR: only works for RGB or MINISBLACK TIFF files\n");
    return false;
  }
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &I->orientation);
  if (I->orientation != ORIENTATION_TOPLEFT && I->orientation != ORIENTATION_BOTLEFT) {
    fprintf(stderr, "RAS_read_tiff ERROR: only works for TOPLEFT or BOTLEFT orientation\n");
    if (const char *name = orientation_name(I->orientation))
      fprintf(stderr, "%s", name);
    else
      fprintf(stderr, "is %d, UNKNOWN in file\n", I->orientation);
    printf("Assuming topleft\n");
    I->orientation = ORIENTATION_TOPLEFT;
  }
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &I->spp);
  if (I->spp != 1 && I->spp != 3 && I->spp != 4) {
    fprintf(stderr, "RAS_read_tiff ERROR: only works for 1, 3 or 4 channel images\n");
    return false;
  }
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &I->planar);
  if (I->planar != PLANARCONFIG_CONTIG) {
    fprintf(stderr, "RAS_read_tiff ERROR: only works for CONTIG files\n");
    return false;
  }
  if (I->width < 1 || I->width > 32767 || I->height < 1 || I->height > 32767) {
    fprintf(stderr, "RAS_read_tiff ERROR: %s is %u x %u pixels, outside 1 to 32767\n", path,
            I->width, I->height);
    return false;
  }
  I->bytes = I->bps / 8;
  I->row_bytes = int64_t(I->width) * I->spp * I->bytes;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &I->compression);
  if (I->tiled) {
    int64_t need = int64_t(I->tile_width) * I->tile_length * I->spp * I->bytes;
    if (I->tile_width < 1 || I->tile_length < 1 || need > kBigTile ||
        int64_t(TIFFTileSize(t)) < need) {
      fprintf(stderr, "RAS_read_tiff ERROR: %s has tiles of %u x %u pixels that cannot be read\n",
              path, I->tile_width, I->tile_length);
      return false;
    }
  } else if (int64_t(TIFFStripSize(t)) < I->row_bytes) {
    fprintf(stderr, "RAS_read_tiff ERROR: %s has strips shorter than one row\n", path);
    return false;
  }
  return true;
}

// The most bytes one byte of a strip or tile can decode to under a compression: exact for
// uncompressed data, the coder's own limit where it is known, and a generous bound for the
// others (far above what any image of ours compresses by).
int64_t most_per_byte(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // a two-byte run makes at most 128 bytes
    case COMPRESSION_LZW: return 4096;  // a code of 9 bits or more makes at most 4096 bytes
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: return 1032;  // deflate's own limit
    default: return 1 << 16;
  }
}

// Whether strip or tile k, which must make `need` bytes, can: it lies inside the file and
// holds enough bytes for its compression. False after a line naming path.
bool holds(TIFF *t, const Info &I, const char *path, int64_t file_size, uint32_t k,
           const char *kind, int64_t need) {
  uint64_t at = TIFFGetStrileOffset(t, k), bytes = TIFFGetStrileByteCount(t, k);
  if (at > uint64_t(file_size) || bytes > uint64_t(file_size) - at) {
    fprintf(stderr,
            "RAS_read_tiff ERROR: %s: %s %u (%llu bytes at %llu) passes the end of the file (%lld "
            "bytes)\n",
            path, kind, k, (unsigned long long)bytes, (unsigned long long)at, (long long)file_size);
    return false;
  }
  if (int64_t(bytes) * most_per_byte(I.compression) < need) {
    fprintf(stderr, "RAS_read_tiff ERROR: %s: %s %u holds %llu bytes, too few for its %lld\n",
            path, kind, k, (unsigned long long)bytes, (long long)need);
    return false;
  }
  return true;
}

// The raster a read fills; its planes are zero-filled when `zero`, else the read fills them.
RAS_raster *create(const Info &I, const char *path, int x0, int y0, int x1, int y1, bool zero) {
  int colour = I.spp >= 3 ? 3 : 0, matte = I.spp % 3 == 1 ? 1 : 0;
  return ras_detail::try_create("RAS_read_tiff", path, x0, y0, x1, y1, colour, matte,
                                I.bytes == 2 ? RAS_SAMPLES_16 : RAS_SAMPLES_8, zero);
}

// Zeros raster row y of every plane.
void zero_row(RAS_raster *r, int y) {
  size_t n = size_t(r->width) * size_t(r->bytes_per_sample);
  for (int c = 0; c < RAS_NUM_CHAN; c++) {
    void *p = r->bytes_per_sample == RAS_SAMPLES_16 ? static_cast<void *>(r->plane16[c])
                                                     : static_cast<void *>(r->plane8[c]);
    if (p) memset(static_cast<uint8_t *>(p) + size_t(y) * n, 0, n);
  }
}

// n pixels of interleaved samples into the planes from sample `at` on: red, green and blue,
// then the matte; a single sample is the matte.
void put(const Info &I, RAS_raster *r, size_t at, const uint8_t *bytes, int n) {
  static const int chans[4] = {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B, RAS_CHAN_MATTE};
  if (I.bytes == 1) {
    uint8_t *planes[4];
    for (int c = 0; c < 4; c++) planes[c] = r->plane8[I.spp == 1 ? RAS_CHAN_MATTE : chans[c]];
    if (I.spp == 1)
      memcpy(planes[0] + at, bytes, size_t(n));
    else
      for (int c = 0; c < I.spp; c++) planes[c] += at;
    if (I.spp != 1) ras_unpack8(bytes, size_t(n), I.spp, planes);
  } else {
    uint16_t *planes[4];
    for (int c = 0; c < 4; c++) planes[c] = r->plane16[I.spp == 1 ? RAS_CHAN_MATTE : chans[c]];
    if (I.spp == 1)
      memcpy(planes[0] + at, bytes, size_t(n) * 2);
    else
      for (int c = 0; c < I.spp; c++) planes[c] += at;
    if (I.spp != 1) ras_unpack16(reinterpret_cast<const uint16_t *>(bytes), size_t(n), I.spp, planes);
  }
}

// The region being read: file rows f0..f1 (top first) and columns x0..x1; file row f goes to
// raster row row_of(f), so rows stored top first arrive the right way up without a flip.
struct Region {
  int f0, f1, x0, x1;
  int first_row_y0;  // raster row of file row f0
  int step;  // +1 when file rows rise with raster rows, -1 when they fall
  int row_of(int f) const { return first_row_y0 + step * (f - f0); }
};

// Rows per strip, from the strip size libtiff gives.
int rows_per_strip(TIFF *t, const Info &I) {
  return int(std::min<int64_t>(int64_t(TIFFStripSize(t)) / I.row_bytes, I.height));
}

// Every strip or tile the region needs can make its rows; false after a line naming path.
bool region_held(TIFF *t, int fd, const Info &I, const Region &g, const char *path) {
  int64_t size = util::file_size(fd);
  if (I.tiled) {
    int tw = int(I.tile_width), tl = int(I.tile_length);
    int64_t need = int64_t(TIFFTileSize(t));
    for (int ty = g.f0 - g.f0 % tl; ty <= g.f1; ty += tl)
      for (int tx = g.x0 - g.x0 % tw; tx <= g.x1; tx += tw)
        if (!holds(t, I, path, size, TIFFComputeTile(t, uint32_t(tx), uint32_t(ty), 0, 0), "tile",
                   need))
          return false;
    return true;
  }
  int per_strip = rows_per_strip(t, I);
  for (int s = g.f0 / per_strip; s * per_strip <= g.f1; s++) {
    int rows = std::min(per_strip, int(I.height) - s * per_strip);
    if (!holds(t, I, path, size, uint32_t(s), "strip", rows * I.row_bytes)) return false;
  }
  return true;
}

// The first strip or tile of a read that libtiff could not decode, with libtiff's reason;
// reported once, at the end of the read.
struct Fault {
  const char *kind = nullptr;
  uint32_t index = 0;
  std::string why;
  // Whether the last call, which returned ok, decoded; notes the fault when it did not.
  bool check(Log *log, bool ok, const char *what, uint32_t k) {
    if (ok && !log->error[0]) return true;
    if (!kind) {
      kind = what;
      index = k;
      why = log->error[0] ? log->error : "no data";
    }
    log->error[0] = 0;
    return false;
  }
  void report(int *damaged, const char *path) const {
    if (kind)
      ras_detail::report_damage(damaged, "RAS_read_tiff", path, "%s %u could not be decoded (%s)",
                                kind, index, why.c_str());
  }
};

// LZW strips of a file that asks nothing more of the decoder (bits most significant first, no
// predictor, samples in the machine's byte order) are decoded by ras_lzw_decoder, about twice
// as fast as by libtiff. A strip it does not take, and every other file, is libtiff's to read.
// The coded bytes come from the file in reads of a quarter megabyte, which hold many strips,
// where libtiff's own raw read makes one for each strip.
class PlainLzw {
 public:
  PlainLzw(TIFF *t, int fd, const Info &I) : fd_(fd) {
    uint16_t predictor = PREDICTOR_NONE, fill = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
    if (I.compression == COMPRESSION_LZW) TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
    if (I.compression == COMPRESSION_LZW && predictor == PREDICTOR_NONE &&
        fill == FILLORDER_MSB2LSB && (I.bytes == 1 || !TIFFIsByteSwapped(t)) && fd_ >= 0)
      decoder_.reset(new (std::nothrow) ras_lzw_decoder);
  }
  // Decodes strip s into the want bytes at out (which has the decoder's slack); false when it
  // is left to libtiff.
  bool decode(TIFF *t, uint32_t s, uint8_t *out, size_t want) {
    if (!decoder_) return false;
    // region_held has proven the strip lies inside the file.
    uint64_t at = TIFFGetStrileOffset(t, s), bytes = TIFFGetStrileByteCount(t, s);
    const uint8_t *in = bytes ? coded(at, bytes) : nullptr;
    return in && decoder_->decode(in, size_t(bytes), out, want);
  }

 private:
  static constexpr uint64_t kChunk = 256 << 10;

  // The n bytes of the file at `at`, from the last read when it holds them, else from a new
  // one; null when they cannot be had.
  const uint8_t *coded(uint64_t at, uint64_t n) {
    if (at >= held_at_ && at - held_at_ + n <= held_) return window_.get() + (at - held_at_);
    uint64_t size = std::max(kChunk, n);
    held_ = 0;  // nothing is held from here until the new read, whatever becomes of it
    if (size > room_) {
      window_.reset(static_cast<uint8_t *>(malloc(size_t(size))));
      room_ = window_ ? size : 0;
      if (!window_) return nullptr;
    }
    held_at_ = at;
    while (held_ < n) {
      ssize_t got = pread(fd_, window_.get() + held_, size_t(size - held_), off_t(at + held_));
      if (got <= 0) return nullptr;  // libtiff's own read of the strip says what is wrong
      held_ += uint64_t(got);
    }
    return window_.get();
  }

  int fd_;
  std::unique_ptr<ras_lzw_decoder> decoder_;
  Buffer window_;
  uint64_t room_ = 0, held_at_ = 0, held_ = 0;
};

// The strips of the region, decoded and handed to put_row(file row, its first sample) one
// file row at a time; false when there is not memory for the buffer, or libtiff ran out of it
// (the file then abandoned).
template <typename PutRow>
bool decode_strips(TIFF *t, int fd, const Info &I, const Region &g, Log *log, Fault *fault, PutRow put_row) {
  int64_t strip_size = TIFFStripSize(t);
  int per_strip = rows_per_strip(t, I);
  int pixel = I.spp * I.bytes;
  if (strip_size > kBigStrip) {
    Buffer row(static_cast<uint8_t *>(malloc(size_t(TIFFScanlineSize(t)))));
    if (!row) return false;
    for (int f = g.f0 - g.f0 % per_strip; f <= g.f1; f++) {
      // Compressed strips decode from their start, so the rows before the region are read too.
      int read = -1;
      if (!tiff_call(log, [&] { read = TIFFReadScanline(t, row.get(), uint32_t(f), 0); })) return false;
      if (!fault->check(log, read >= 0, "strip", uint32_t(f / per_strip))) {
        f = (f / per_strip + 1) * per_strip - 1;  // the rest of the strip cannot follow
        continue;
      }
      if (f >= g.f0) put_row(f, row.get() + size_t(g.x0) * pixel);
    }
    return true;
  }
  Buffer buf(static_cast<uint8_t *>(malloc(size_t(strip_size) + ras_lzw_decoder::kSlack)));
  if (!buf) return false;
  PlainLzw lzw(t, fd, I);
  uint32_t strips = TIFFNumberOfStrips(t);
  for (uint32_t s = uint32_t(g.f0 / per_strip); s < strips; s++) {
    int first = int(s) * per_strip;
    if (first > g.f1) break;
    int want = std::min(per_strip, int(I.height) - first);
    tmsize_t got = want * I.row_bytes;
    if (!lzw.decode(t, s, buf.get(), size_t(got)) &&
        !tiff_call(log, [&] { got = TIFFReadEncodedStrip(t, s, buf.get(), tmsize_t(-1)); }))
      return false;
    if (!fault->check(log, got >= want * I.row_bytes, "strip", s)) got = std::max<tmsize_t>(got, 0);
    int rows = int(std::min<int64_t>(got / I.row_bytes, per_strip));
    for (int k = 0; k < rows; k++) {
      int f = first + k;
      if (f < g.f0 || f > g.f1) continue;
      put_row(f, buf.get() + k * I.row_bytes + int64_t(g.x0) * pixel);
    }
  }
  return true;
}

// The strips a read decodes into r, whose planes come unfilled: every row a strip does not make
// (a damaged strip's) is zeroed at the end, so the raster is as if its planes had been zeroed
// first, without writing every sample twice. False when there is not memory for the buffers.
bool read_strips(TIFF *t, int fd, const Info &I, const Region &g, RAS_raster *r, Log *log, Fault *fault) {
  Buffer made(static_cast<uint8_t *>(calloc(size_t(r->height), 1)));
  if (!made) return false;
  auto put_row = [&](int f, const uint8_t *bytes) {
    int y = g.row_of(f);
    put(I, r, size_t(y) * r->width, bytes, r->width);
    made.get()[y] = 1;
  };
  bool ok = decode_strips(t, fd, I, g, log, fault, put_row);
  for (int y = 0; y < r->height; y++)
    if (!made.get()[y]) zero_row(r, y);
  return ok;
}

bool read_tiles(TIFF *t, int, const Info &I, const Region &g, RAS_raster *r, Log *log, Fault *fault) {
  int tw = int(I.tile_width), tl = int(I.tile_length), pixel = I.spp * I.bytes;
  Buffer buf(static_cast<uint8_t *>(malloc(size_t(TIFFTileSize(t)))));
  if (!buf) return false;
  for (int ty = g.f0 - g.f0 % tl; ty <= g.f1; ty += tl) {
    for (int tx = g.x0 - g.x0 % tw; tx <= g.x1; tx += tw) {
      tmsize_t read = -1;
      if (!tiff_call(log, [&] { read = TIFFReadTile(t, buf.get(), uint32_t(tx), uint32_t(ty), 0, 0); }))
        return false;
      if (!fault->check(log, read >= 0, "tile", TIFFComputeTile(t, uint32_t(tx), uint32_t(ty), 0, 0))) continue;
      int c0 = std::max(tx, g.x0), c1 = std::min(tx + tw - 1, g.x1);
      for (int f = std::max(ty, g.f0); f <= std::min(ty + tl - 1, g.f1); f++) {
        const uint8_t *src = buf.get() + (int64_t(f - ty) * tw + (c0 - tx)) * pixel;
        put(I, r, size_t(g.row_of(f)) * r->width + size_t(c0 - g.x0), src, c1 - c0 + 1);
      }
    }
  }
  return true;
}

RAS_raster *read_tiff(const char *path, bool region, int x0, int y0, int x1, int y1,
                      int *damaged) {
  Info I;
  Log log(path);
  InputFile file;
  Tiff t(&log);  // closed before the file goes
  if (!open_checked(path, &file, &t, &I, &log, damaged)) return nullptr;
  int W = int(I.width), H = int(I.height);
  if (!region) {
    x0 = 0, y0 = 0, x1 = W - 1, y1 = H - 1;
  } else if (!ras_clip_region(path, &x0, &y0, &x1, &y1, 0, 0, W - 1, H - 1)) {
    return nullptr;
  }
  Region g;
  g.x0 = x0;
  g.x1 = x1;
  if (I.orientation == ORIENTATION_TOPLEFT) {
    g.f0 = H - 1 - y1;
    g.f1 = H - 1 - y0;
    g.first_row_y0 = y1 - y0;
    g.step = -1;
  } else {
    g.f0 = y0;
    g.f1 = y1;
    g.first_row_y0 = 0;
    g.step = 1;
  }
  if (!region_held(t.get(), file.fd(), I, g, path)) return nullptr;
  ras_detail::Raster r(create(I, path, x0, y0, x1, y1, I.tiled));
  if (!r) return nullptr;
  if (ras_detail::tiff_before_data) ras_detail::tiff_before_data(path);
  log.keep = true;
  Fault fault;
  if (!(I.tiled ? read_tiles : read_strips)(t.get(), file.fd(), I, g, r.get(), &log, &fault)) {
    ras_detail::no_memory("RAS_read_tiff", path, r.get());
    return nullptr;
  }
  fault.report(damaged, path);
  return r.release();
}

// The samples of one file row, interleaved: red, green, blue (zeros for an absent green or
// blue) then the matte. A single sample per pixel is the plane's row itself.
template <typename T>
class RowSource {
 public:
  RowSource(const RAS_raster *r, bool colour, bool matte) : r_(r) {
    if (colour) chans_[spp_++] = RAS_CHAN_R, chans_[spp_++] = RAS_CHAN_G, chans_[spp_++] = RAS_CHAN_B;
    if (matte) chans_[spp_++] = RAS_CHAN_MATTE;
  }
  // False when there is not memory for a row.
  bool ready() {
    if (spp_ == 1 && plane(chans_[0])) return true;
    row_.reset(static_cast<T *>(malloc(size_t(r_->width) * spp_ * sizeof(T))));
    zeros_.reset(static_cast<T *>(calloc(size_t(r_->width), sizeof(T))));
    return row_ && zeros_;
  }
  const T *row(int y) {
    size_t at = size_t(y) * r_->width;
    const T *in[4];
    for (int c = 0; c < spp_; c++) {
      const T *p = plane(chans_[c]);
      in[c] = p ? p + at : zeros_.get();
    }
    if (spp_ == 1) return in[0];
    if (sizeof(T) == 2)
      ras_pack16(reinterpret_cast<const uint16_t *const *>(in), size_t(r_->width), spp_,
                 reinterpret_cast<uint16_t *>(row_.get()));
    else
      ras_pack8(reinterpret_cast<const uint8_t *const *>(in), size_t(r_->width), spp_,
                reinterpret_cast<uint8_t *>(row_.get()));
    return row_.get();
  }

 private:
  const T *plane(int c) const {
    const void *p = sizeof(T) == 2 ? static_cast<const void *>(r_->plane16[c])
                                   : static_cast<const void *>(r_->plane8[c]);
    return static_cast<const T *>(p);
  }
  struct FreeT {
    void operator()(T *p) const { free(p); }
  };
  const RAS_raster *r_;
  int chans_[4] = {}, spp_ = 0;
  std::unique_ptr<T, FreeT> row_, zeros_;
};

}  // namespace

void (*ras_detail::tiff_before_data)(const char *path) = nullptr;

RAS_raster *ras_read_tiff_checked(const char *path, int *damaged) {
  return read_tiff(path, false, 0, 0, 0, 0, damaged);
}

RAS_raster *ras_read_tiff_subviewport_checked(const char *path, int x0, int y0, int x1, int y1,
                                              int *damaged) {
  return read_tiff(path, true, x0, y0, x1, y1, damaged);
}

RAS_raster *RAS_read_tiff(const char *path) {
  int damaged = 0;
  return ras_detail::guarded<RAS_raster *>(path, nullptr, [&] { return read_tiff(path, false, 0, 0, 0, 0, &damaged); });
}

RAS_raster *RAS_read_tiff_subviewport(const char *path, int x0, int y0, int x1, int y1) {
  int damaged = 0;
  return ras_detail::guarded<RAS_raster *>(path, nullptr,
                                           [&] { return read_tiff(path, true, x0, y0, x1, y1, &damaged); });
}

namespace {

// The output under libtiff: it writes each strip with a seek and a write of its own (two system
// calls per row of a one-row-per-strip file); here what it appends gathers in memory and goes
// to the file in runs of 256 KiB, while a write anywhere else (the header's link to the directory,
// written last) first sends what is gathered. The bytes land where libtiff put them, in the
// order it wrote them.
class BufferedOutput {
 public:
  explicit BufferedOutput(int fd) : fd_(fd) {
    const int64_t size = util::file_size(fd);
    end_ = size > 0 ? uint64_t(size) : 0;
  }
  // Has the buffer made; false when there is not memory for it.
  bool ready() {
    if (!buf_) buf_.reset(new (std::nothrow) uint8_t[kRun]);
    return buf_ != nullptr;
  }
  // The first error of a write, a flush or the close; 0 when none.
  int error() const { return err_; }
  const int *error_at() const { return &err_; }

  TIFF *open(const char *path, TIFFOpenOptions *options) {
    return TIFFClientOpenExt(path, "w", this, read, write, seek, close, size, map, unmap, options);
  }

 private:
  static constexpr size_t kRun = size_t(256) << 10;

  bool flush() {
    if (used_ == 0) return err_ == 0;
    errno = 0;
    if (!util::write_at(fd_, buf_.get(), used_, int64_t(start_)) && !err_) err_ = ras_detail::failure();
    used_ = 0;
    return err_ == 0;
  }

  static BufferedOutput *of(thandle_t h) { return static_cast<BufferedOutput *>(h); }

  static tmsize_t write(thandle_t h, void *data, tmsize_t n) {
    BufferedOutput *o = of(h);
    if (n < 0) return -1;
    const size_t count = size_t(n);
    if (o->pos_ != o->start_ + o->used_ || o->used_ + count > kRun) {
      if (!o->flush()) return -1;
      o->start_ = o->pos_;
    }
    if (count > kRun) {
      errno = 0;
      if (!util::write_at(o->fd_, data, count, int64_t(o->pos_))) {
        if (!o->err_) o->err_ = ras_detail::failure();
        return -1;
      }
      o->start_ = o->pos_ + count;
    } else {
      memcpy(o->buf_.get() + o->used_, data, count);
      o->used_ += count;
    }
    o->pos_ += count;
    o->end_ = std::max(o->end_, o->pos_);
    return n;
  }

  static tmsize_t read(thandle_t h, void *data, tmsize_t n) {
    BufferedOutput *o = of(h);
    if (n < 0 || !o->flush()) return -1;
    const ssize_t got = pread(o->fd_, data, size_t(n), off_t(o->pos_));
    if (got > 0) o->pos_ += uint64_t(got);
    return got;
  }

  static toff_t seek(thandle_t h, toff_t off, int whence) {
    BufferedOutput *o = of(h);
    const uint64_t base = whence == SEEK_CUR ? o->pos_ : whence == SEEK_END ? o->end_ : 0;
    o->pos_ = base + off;
    return o->pos_;
  }

  static int close(thandle_t h) {
    BufferedOutput *o = of(h);
    o->flush();
    return o->err_ ? -1 : 0;
  }

  static toff_t size(thandle_t h) { return of(h)->end_; }
  static int map(thandle_t, void **, toff_t *) { return 0; }
  static void unmap(thandle_t, void *, toff_t) {}

  int fd_;
  int err_ = 0;
  std::unique_ptr<uint8_t[]> buf_;
  size_t used_ = 0;
  uint64_t start_ = 0, pos_ = 0, end_ = 0;  // buf_ holds the bytes from start_ on
};

// The file RAS_write_tiff writes. libtiff lays out the file (header, tags, strip offsets and
// counts, directory); the strips are coded here (ras_lzw.h) and handed over whole, or, for
// `reference`, coded by libtiff's own encoder a scanline at a time.
int write_tiff(RAS_raster *ras, const char *path, bool reference) {
  util::Replacement out;
  // libtiff goes back to the header to link the directory it writes last.
  if (!ras_detail::open_write(out, path, util::Replacement::Positioned)) return -1;
  Log log(path);
  BufferedOutput file(out.fd());
  log.output = &out;
  log.write_error = file.error_at();
  if (!file.ready()) return ras_detail::finish_write(out, ENOMEM, path);
  Tiff t(&log);  // closed before the output goes; unfinished, it is not flushed
  if (!t.open([&](TIFFOpenOptions *o) { return file.open(path, o); })) {
    if (log.abandoned) return ras_detail::finish_write(out, ENOMEM, path);
    fprintf(stderr, "Can create file, but TIFFOpen failed on %s\n", path);
    return -1;
  }
  bool wide = ras->bytes_per_sample == RAS_SAMPLES_16;
  bool matte = ras->plane8[RAS_CHAN_MATTE] || ras->plane16[RAS_CHAN_MATTE];
  bool colour = ras->plane8[RAS_CHAN_R] || ras->plane16[RAS_CHAN_R] || !matte;
  int spp = (colour ? 3 : 0) + (matte ? 1 : 0), w = ras->width, h = ras->height;
  int err = 0;
  // A call of libtiff that ran out of memory fails the write with that reason.
  auto call = [&](auto &&f) {
    if (tiff_call(&log, f)) return true;
    err = ENOMEM;
    return false;
  };
  // A field libtiff does not take fails the write: a file whose header lacked one (its
  // compression, when the LZW state could not be had) would describe strips it does not hold.
  auto set = [&](uint32_t tag, auto... value) {
    int done = 0;
    if (!err && call([&] { done = TIFFSetField(t.get(), tag, value...); }) && done != 1) err = ras_detail::failure();
  };
  set(TIFFTAG_IMAGEWIDTH, uint32_t(w));
  set(TIFFTAG_IMAGELENGTH, uint32_t(h));
  set(TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
  set(TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  set(TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  set(TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  set(TIFFTAG_SAMPLESPERPIXEL, spp);
  set(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  set(TIFFTAG_ROWSPERSTRIP, 1);
  if (colour && matte) {
    // Without it readers (libtiff's own) warn that the fourth sample has no meaning.
    uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    set(TIFFTAG_EXTRASAMPLES, 1, &alpha);
  }
  size_t row_bytes = size_t(w) * spp * (wide ? 2 : 1);
  RowSource<uint8_t> rows8(ras, colour, matte);
  RowSource<uint16_t> rows16(ras, colour, matte);
  auto row_of = [&](int y) {
    return wide ? reinterpret_cast<const uint8_t *>(rows16.row(y)) : rows8.row(y);
  };
  // A strip libtiff did not take (or took only part of).
  auto failed = [&] {
    err = ras_detail::failure();
    if (!out.scratch_full(err))
      fprintf(stderr, wide ? "Ras_write_tiff Error: in writing scanline\n"
                           : "RAS_write_tiff Error: in writing scanline\n");
  };
  if (!err && !(wide ? rows16.ready() : rows8.ready())) err = ENOMEM;
  if (reference) {
    // libtiff may swap a scanline's samples in place: it gets a copy, never a plane's row.
    Buffer row(static_cast<uint8_t *>(malloc(row_bytes)));
    if (!row && !err) err = ENOMEM;
    for (int s = 0; s < h && !err; s++) {
      memcpy(row.get(), row_of(h - 1 - s), row_bytes);
      int written = -1;
      if (call([&] { written = TIFFWriteScanline(t.get(), row.get(), uint32_t(s), 0); }) && written < 0) failed();
    }
  } else {
    std::unique_ptr<ras_lzw_encoder> coder(new (std::nothrow) ras_lzw_encoder);
    Buffer coded(static_cast<uint8_t *>(malloc(ras_lzw_encoder::bound(row_bytes))));
    if ((!coder || !coded || !coder->fit(row_bytes)) && !err) err = ENOMEM;
    for (int s = 0; s < h && !err; s++) {
      size_t n = coder->encode(row_of(h - 1 - s), row_bytes, coded.get());
      tmsize_t written = -1;
      if (call([&] { written = TIFFWriteRawStrip(t.get(), uint32_t(s), coded.get(), tmsize_t(n)); }) &&
          written != tmsize_t(n))
        failed();
    }
  }
  int flushed = 0;
  if (!err && call([&] { flushed = TIFFFlush(t.get()); }) && flushed != 1)
    err = file.error() ? file.error() : ras_detail::failure();
  t.close(!err);
  if (!err) err = log.abandoned ? ENOMEM : file.error();
  return ras_detail::finish_write(out, err, path);
}

}  // namespace

int RAS_write_tiff(RAS_raster *ras, const char *path) {
  return ras_detail::guarded(path, -1, [&] { return write_tiff(ras, path, false); });
}

int ras_write_tiff_reference(RAS_raster *ras, const char *path) {
  return write_tiff(ras, path, true);
}
