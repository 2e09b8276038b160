/*
 * Memory and file helpers for the raster readers and writers: allocation that ends the program
 * when it fails, setting a raster's window, and POSIX reads and writes retried after EINTR. Reads
 * never fail outright: read_at and Reader::read return the count read and zero the rest of the
 * buffer, so a short file gives zero samples. Reader serves sequential reads from one buffered
 * window of the file, refilling it at pos_ when a read leaves it.
 */
#include "ras_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ras.h"

namespace ras_io {

void *zeroed(size_t n) {
  // Asking for at least one byte keeps calloc(0), which may return null, from counting as running
  // out.
  void *p = calloc(n ? n : 1, 1);
  if (!p) {
    fprintf(stderr, "RAS ERROR: out of memory allocating %zu bytes\n", n);
    abort();
  }
  return p;
}

void set_window(RAS_raster *r, int x0, int y0, int x1, int y1) {
  r->window_left = r->active_window_left = int16_t(x0);
  r->window_right = r->active_window_right = int16_t(x1);
  r->window_bottom = r->active_window_bottom = int16_t(y0);
  r->window_top = r->active_window_top = int16_t(y1);
  r->width = int16_t(x1 - x0 + 1);
  r->height = int16_t(y1 - y0 + 1);
  // Example: x0 0, x1 639, y0 0, y1 479 gives width 640, height 480, chan_size 307200.
  r->chan_size = int32_t(r->width) * r->height;
}

void default_win(RAS_raster *r) {
  // Example: 640 x 480 gives aspect 0.75, so win is (-1, -0.75, 1, 0.75).
  double aspect = double(r->height) / double(r->width);
  r->win[0] = -1.0f;
  r->win[1] = float(-aspect);
  r->win[2] = 1.0f;
  r->win[3] = float(aspect);
}

void File::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int open_read(const char *path) { return open(path, O_RDONLY | O_CLOEXEC); }

int64_t file_size(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

int64_t read_at(int fd, void *buffer, int64_t n, int64_t offset) {
  auto *p = static_cast<uint8_t *>(buffer);
  int64_t done = 0;
  // A negative offset reads nothing, so the whole buffer is zeroed.
  while (done < n && offset >= 0) {
    ssize_t got = pread(fd, p + done, size_t(n - done), off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // End of file (0) and any other error both stop here; the caller sees only the short count.
    if (got <= 0) break;
    done += got;
  }
  if (done < n) memset(p + done, 0, size_t(n - done));
  return done;
}

bool write_all(int fd, const void *data, size_t n) {
  auto *p = static_cast<const uint8_t *>(data);
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure rather than looping forever.
    if (put <= 0) return false;
    p += put;
    n -= size_t(put);
  }
  return true;
}

bool write_at(int fd, const void *data, size_t n, int64_t offset) {
  auto *p = static_cast<const uint8_t *>(data);
  while (n > 0) {
    ssize_t put = pwrite(fd, p, n, off_t(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    offset += put;
    n -= size_t(put);
  }
  return true;
}

uint16_t load_be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

uint32_t load_be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool Reader::seek(int64_t offset) {
  if (offset < 0) return false;
  pos_ = offset;
  return true;
}

int64_t Reader::read(void *out, int64_t n) {
  auto *o = static_cast<uint8_t *>(out);
  int64_t done = 0;
  while (done < n) {
    if (pos_ >= start_ && pos_ < start_ + len_) {
      int64_t take = start_ + len_ - pos_;
      if (take > n - done) take = n - done;
      memcpy(o + done, buffer_.data() + (pos_ - start_), size_t(take));
      done += take;
      pos_ += take;
      continue;
    }
    if (n - done >= int64_t(buffer_.size())) {  // large reads skip the window
      int64_t got = read_at(fd_, o + done, n - done, pos_);
      pos_ += got;
      return done + got;
    }
    start_ = pos_;
    len_ = read_at(fd_, buffer_.data(), int64_t(buffer_.size()), pos_);
    // Nothing read means end of file; the loop ends and the rest of out is zeroed.
    if (len_ == 0) break;
  }
  if (done < n) memset(o + done, 0, size_t(n - done));
  return done;
}

}  // namespace ras_io
