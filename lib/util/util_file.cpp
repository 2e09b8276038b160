// Memory, file descriptors, the file cursor and buffered output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util.h"

namespace util {

namespace {
// Whether running out of memory on this thread throws rather than ends the program; only
// RecoverableMemory changes it.
thread_local bool recoverable = false;
// The lines that told memory ran out on this thread (MemoryFaults).
thread_local unsigned memory_faults = 0;
}  // namespace

void memory_fault_told() { memory_faults++; }

// Counts from the thread's tally at construction, so told() is true once any line has been told on
// this thread since.
MemoryFaults::MemoryFaults() : start_(memory_faults) {}

bool MemoryFaults::told() const { return memory_faults != start_; }

void out_of_memory(size_t n, const char *tag) {
  // One line and a failure status rather than an abort: render farms run jobs under memory
  // limits and read the status.
  char line[256];
  snprintf(line, sizeof line, "%s ERROR: out of memory allocating %zu bytes\n", tag, n);
  // The line goes to stderr here itself and is counted before the throw, so the work fails with
  // its message already shown.
  if (recoverable) {
    fputs(line, stderr);
    memory_fault_told();
    throw OutOfMemory();
  }
  // Printed by the ending, which prints one thread's line only.
  end_for_want_of_memory(line);
}

// Saves the enclosing value, so nested scopes put back the outer setting in reverse order rather
// than clearing it.
RecoverableMemory::RecoverableMemory() : outer_(recoverable) { recoverable = true; }

RecoverableMemory::~RecoverableMemory() { recoverable = outer_; }

void *zeroed(size_t n, const char *tag) {
  // Zero bytes are asked as one, so a null result can only mean failure: zeroed(0, tag) gets a
  // one-byte block.
  void *p = calloc(n ? n : 1, 1);
  if (!p) out_of_memory(n, tag);
  return p;
}

void *try_zeroed(size_t n) { return calloc(n ? n : 1, 1); }

// Closes the descriptor held, if any, and takes the new one; a negative fd leaves none.
void File::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int open_read(const char *path) { return open(path, O_RDONLY | O_CLOEXEC); }

int64_t file_size(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// Retries EINTR and short reads, stops at end of file or error, and zero-fills the rest: asking
// 100 bytes where 40 remain returns 40 with bytes 40..99 zero.
int64_t read_at(int fd, void *buffer, int64_t n, int64_t offset) {
  auto *p = static_cast<uint8_t *>(buffer);
  int64_t done = 0;
  while (done < n && offset >= 0) {
    ssize_t got = pread(fd, p + done, size_t(n - done), off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  if (done < n) memset(p + done, 0, size_t(n - done));
  return done;
}

std::string reason(int err) { return err ? std::string(": ") + std::strerror(err) : std::string(); }

bool write_all(int fd, const void *data, size_t n) {
  auto *p = static_cast<const uint8_t *>(data);
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin forever.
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

// The window has at least one byte, so the refill in read always makes progress; size_ is -1 when
// fstat fails.
Cursor::Cursor(int fd, size_t window) : fd_(fd), buffer_(std::max<size_t>(window, 1)) {
  size_ = file_size(fd);
}

Cursor::Cursor(std::vector<uint8_t> bytes) : buffer_(std::move(bytes)) {
  size_ = len_ = int64_t(buffer_.size());
}

bool Cursor::seek(int64_t offset) {
  if (offset < 0) return false;
  pos_ = offset;
  return true;
}

// Serves bytes from the window while pos_ lies in it, otherwise reloads the window at pos_: with a
// 4096-byte window, reading 10 bytes at 0 loads bytes 0..4095 and copies 10.
int64_t Cursor::read(void *out, int64_t n) {
  auto *o = static_cast<uint8_t *>(out);
  int64_t done = 0;
  while (done < n) {
    if (pos_ >= start_ && pos_ < start_ + len_) {
      int64_t take = std::min(start_ + len_ - pos_, n - done);
      memcpy(o + done, buffer_.data() + (pos_ - start_), size_t(take));
      done += take;
      pos_ += take;
      continue;
    }
    if (fd_ < 0) break;
    if (n - done >= int64_t(buffer_.size())) {  // large reads skip the window
      int64_t got = read_at(fd_, o + done, n - done, pos_);
      pos_ += got;
      return done + got;
    }
    start_ = pos_;
    len_ = read_at(fd_, buffer_.data(), int64_t(buffer_.size()), pos_);
    // Nothing read at pos_ (end of file or error) ends the loop, and the rest is zero-filled.
    if (len_ == 0) break;
  }
  if (done < n) memset(o + done, 0, size_t(n - done));
  return done;
}

bool Cursor::get_slow(void *out, size_t n) {
  // Too few bytes left fails without reading; a short read of bytes that should be there marks the
  // cursor failed.
  if (uint64_t(left()) < n) return false;
  if (read(out, int64_t(n)) != int64_t(n)) {
    failed_ = true;
    return false;
  }
  return true;
}

void Writer::put_slow(const void *data, size_t n) {
  if (n > buf_.size() - used_) flush();
  // After the flush, a block at least the buffer's size is written directly, after the buffered
  // bytes, so order holds.
  if (n >= buf_.size()) {
    drain(static_cast<const uint8_t *>(data), n);
    return;
  }
  memcpy(buf_.data() + used_, data, n);
  used_ += n;
}

void Writer::put_be32_floats_slow(const float *v, size_t n) {
  for (size_t i = 0; i < n;) {
    // Only whole 4-byte values go in: with 6 bytes free, one float fits and the next flushes
    // first.
    if (buf_.size() - used_ < 4) flush();
    size_t room = std::min((buf_.size() - used_) / 4, n - i);
    uint8_t *out = buf_.data() + used_;
    for (size_t k = 0; k < room; k++) store_be32(out + 4 * k, float_bits(v[i + k]));
    used_ += room * 4;
    i += room;
  }
}

void Writer::flush() {
  drain(buf_.data(), used_);
  used_ = 0;
}

void Writer::drain(const uint8_t *s, size_t n) {
  // Once err_ is set, no further writes are attempted; a zero-byte write is recorded as EIO.
  while (n > 0 && !err_) {
    ssize_t w = ::write(fd_, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      err_ = errno;
    } else if (w == 0) {
      err_ = EIO;
    } else {
      s += w;
      n -= size_t(w);
    }
  }
}

}  // namespace util
