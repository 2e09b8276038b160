// Memory and file access shared by the raster code of this folder (not installed).
#ifndef RAS_RAS_IO_H
#define RAS_RAS_IO_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct RAS_raster;

namespace ras_io {

// Zero-filled memory for records and planes; running out of memory ends the program.
void *zeroed(size_t n);
// Sets the window, the active window equal to it, and width, height and chan_size.
void set_window(RAS_raster *r, int x0, int y0, int x1, int y1);
// The default floating-point window (-1, -h/w, 1, h/w) of the raster's width and height.
void default_win(RAS_raster *r);

// A file descriptor closed when it goes out of scope.
class File {
 public:
  explicit File(int fd = -1) : fd_(fd) {}
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  ~File() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_;
};

int open_read(const char *path);
int64_t file_size(int fd);  // -1 when unknown
// Reads up to n bytes at offset (the whole count unless the file ends first); the bytes not
// read are zeroed. Returns the count read.
int64_t read_at(int fd, void *buffer, int64_t n, int64_t offset);
bool write_all(int fd, const void *data, size_t n);
bool write_at(int fd, const void *data, size_t n, int64_t offset);

inline bool host_little_endian() { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__; }
// Between big-endian file order and host order, in place.
inline void big16(uint16_t *samples, size_t n) {
  if (!host_little_endian()) return;
  for (size_t i = 0; i < n; i++) samples[i] = uint16_t(samples[i] << 8 | samples[i] >> 8);
}
uint16_t load_be16(const uint8_t *p);
uint32_t load_be32(const uint8_t *p);

// Sequential reading with seeks, through a window of the file so that rows that follow one
// another cost one system call per window.
class Reader {
 public:
  explicit Reader(int fd, size_t window = 1 << 18) : fd_(fd), buffer_(window) {}
  bool seek(int64_t offset);  // false for a negative offset
  int64_t tell() const { return pos_; }
  // Copies up to n bytes from the current position; the rest of out is zeroed.
  int64_t read(void *out, int64_t n);

 private:
  int fd_;
  std::vector<uint8_t> buffer_;
  int64_t pos_ = 0, start_ = 0, len_ = 0;
};

}  // namespace ras_io

#endif
