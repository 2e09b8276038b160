// Multipath records: creation, destruction, and the big-endian file format.
#include "mp.h"
#include "mp_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using mp_detail::copy_name;

namespace {

const size_t kPathRecord = 44;
const size_t kPointRecord = 8;
const size_t kReadBlock = 1 << 20;
const size_t kWriteBlock = 1 << 16;

inline uint32_t load_be32(const unsigned char *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

inline uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

inline float bits_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Block-buffered reader that knows how many bytes the file still holds, so that every
// count and length can be checked before it drives an allocation or a read.
class Reader {
 public:
  // Regular files are read in blocks; anything else (a pipe, a device) is taken in whole
  // first, so its size is known too.
  bool open(const char *name) {
    f_ = std::fopen(name, "rb");
    if (!f_) return false;
    struct stat st;
    if (fstat(fileno(f_), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (S_ISREG(st.st_mode)) {
      left_ = st.st_size;
      buf_.resize(std::max<size_t>(1, std::min<uint64_t>(kReadBlock, uint64_t(st.st_size))));
      return true;
    }
    // Stop early on a stream that does not start like a multipath (such as /dev/zero).
    unsigned char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f_)) > 0) {
      buf_.insert(buf_.end(), chunk, chunk + n);
      if (buf_.size() >= 4 && load_be32(buf_.data()) != MP_MAGIC) break;
    }
    end_ = buf_.size();
    left_ = static_cast<int64_t>(buf_.size());
    return true;
  }

  ~Reader() {
    if (f_) std::fclose(f_);
  }

  int64_t left() const { return left_; }

  // Copies exactly n bytes, or reports false when the file ends (or fails) first.
  bool get(void *dst, size_t n) {
    if (static_cast<uint64_t>(left_) < n) return false;
    auto *out = static_cast<unsigned char *>(dst);
    while (n > 0) {
      if (pos_ == end_) {
        // Large reads bypass the buffer.
        if (f_ && n >= buf_.size()) {
          size_t got = std::fread(out, 1, n, f_);
          left_ -= static_cast<int64_t>(got);
          if (got != n) return fail();
          return true;
        }
        if (!refill()) return fail();
      }
      size_t take = std::min(n, end_ - pos_);
      std::memcpy(out, buf_.data() + pos_, take);
      pos_ += take;
      out += take;
      n -= take;
      left_ -= static_cast<int64_t>(take);
    }
    return true;
  }

 private:
  bool refill() {
    if (!f_ || buf_.empty() || std::feof(f_) || std::ferror(f_)) return false;
    pos_ = 0;
    end_ = std::fread(buf_.data(), 1, buf_.size(), f_);
    return end_ > 0;
  }
  bool fail() {
    left_ = 0;
    return false;
  }

  FILE *f_ = nullptr;
  std::vector<unsigned char> buf_;
  size_t pos_ = 0, end_ = 0;
  int64_t left_ = 0;
};

// Reads a length-prefixed text; the length must fit in what the file still holds.
char *read_text(Reader &in) {
  unsigned char w[4];
  if (!in.get(w, 4)) return nullptr;
  uint32_t n = load_be32(w);
  if (n > static_cast<uint64_t>(in.left())) return nullptr;
  auto *s = static_cast<char *>(std::malloc(size_t(n) + 1));
  if (!s) return nullptr;
  if (!in.get(s, n)) {
    std::free(s);
    return nullptr;
  }
  s[n] = '\0';
  return s;
}

bool read_floats(Reader &in, float *dst, int32_t n) {
  if (n <= 0) return true;
  if (!in.get(dst, size_t(n) * 4)) return false;
  for (int32_t i = 0; i < n; i++) {
    unsigned char b[4];
    std::memcpy(b, &dst[i], 4);
    dst[i] = bits_float(load_be32(b));
  }
  return true;
}

// Fills a path whose record has been read; false when the file cannot complete it.
bool read_path_body(Reader &in, MP_path *p, int32_t nc, int32_t nt, int32_t np) {
  // Smallest size the rest of this path can have: the name's length word, one length word
  // per name, the constant values, and each point's record and values.
  int64_t fixed = 4 + int64_t(nc) * 8 + int64_t(nt) * 4;
  if (fixed > in.left()) return false;
  int64_t per_point = int64_t(kPointRecord) + int64_t(nt) * 4;
  if (np > (in.left() - fixed) / per_point) return false;

  if (!(p->name = read_text(in))) return false;
  if (nc > 0) {
    p->constant_names = static_cast<char **>(std::calloc(nc, sizeof(char *)));
    p->constant_values = static_cast<float *>(std::calloc(nc, sizeof(float)));
    if (!p->constant_names || !p->constant_values) return false;
    p->num_constants = nc;
    for (int32_t i = 0; i < nc; i++)
      if (!(p->constant_names[i] = read_text(in))) return false;
  }
  if (nt > 0) {
    p->track_names = static_cast<char **>(std::calloc(nt, sizeof(char *)));
    if (!p->track_names) return false;
    p->num_tracks = nt;
    for (int32_t i = 0; i < nt; i++)
      if (!(p->track_names[i] = read_text(in))) return false;
  }
  if (!read_floats(in, p->constant_values, nc)) return false;
  if (np > 0) {
    p->points = static_cast<MP_point *>(std::calloc(np, sizeof(MP_point)));
    if (!p->points) return false;
    p->max_points = np;
    for (int32_t i = 0; i < np; i++) {
      unsigned char rec[kPointRecord];
      if (!in.get(rec, kPointRecord)) return false;
      // Filled from the file at once, so no zeroing; never null, even without tracks.
      auto *values = static_cast<float *>(std::malloc(sizeof(float) * size_t(nt > 0 ? nt : 1)));
      if (!values) return false;
      if (!read_floats(in, values, nt)) {
        std::free(values);
        return false;
      }
      MP_point &pt = p->points[i];
      pt.brk = static_cast<int8_t>(rec[0]);
      pt.type = static_cast<int8_t>(rec[1]);
      pt.values = values;
      p->num_points = i + 1;
    }
  }
  return true;
}

// Block-buffered writer on a file descriptor that checks every write.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd), buf_(kWriteBlock) {}

  void put(const void *src, size_t n) {
    if (n > buf_.size() - used_) flush();
    if (n >= buf_.size()) {
      drain(static_cast<const unsigned char *>(src), n);
      return;
    }
    std::memcpy(buf_.data() + used_, src, n);
    used_ += n;
  }
  void put_be32(uint32_t v) {
    if (buf_.size() - used_ < 4) flush();
    store_be32(buf_.data() + used_, v);
    used_ += 4;
  }
  void put_text(const char *s) {
    size_t n = std::strlen(s);
    if (n > UINT32_MAX) {
      if (!err_) err_ = ENAMETOOLONG;
      return;
    }
    put_be32(static_cast<uint32_t>(n));
    put(s, n);
  }
  void put_floats(const float *v, int32_t n) {
    for (int32_t i = 0; i < n;) {
      if (buf_.size() - used_ < 4) flush();
      int32_t room = static_cast<int32_t>(std::min<size_t>((buf_.size() - used_) / 4, size_t(n - i)));
      unsigned char *out = buf_.data() + used_;
      for (int32_t k = 0; k < room; k++) store_be32(out + 4 * k, float_bits(v[i + k]));
      used_ += size_t(room) * 4;
      i += room;
    }
  }
  // 0 when everything reached the file, else the first errno seen.
  int finish() {
    flush();
    return err_;
  }

 private:
  void flush() {
    drain(buf_.data(), used_);
    used_ = 0;
  }
  void drain(const unsigned char *s, size_t n) {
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

  int fd_;
  int err_ = 0;
  std::vector<unsigned char> buf_;
  size_t used_ = 0;
};

void write_path(Writer &out, const MP_path *p) {
  unsigned char rec[kPathRecord] = {};
  rec[4] = static_cast<unsigned char>(p->closed);
  rec[5] = p->spare;
  store_be32(rec + 12, static_cast<uint32_t>(p->num_constants));
  store_be32(rec + 16, static_cast<uint32_t>(p->num_tracks));
  store_be32(rec + 20, static_cast<uint32_t>(p->num_points));
  // The capacity word has always been stored in the writer's own byte order.
  std::memcpy(rec + 24, &p->max_points, 4);
  out.put(rec, sizeof rec);
  out.put_text(p->name);
  for (int i = 0; i < p->num_constants; i++) out.put_text(p->constant_names[i]);
  for (int i = 0; i < p->num_tracks; i++) out.put_text(p->track_names[i]);
  out.put_floats(p->constant_values, p->num_constants);
  for (int i = 0; i < p->num_points; i++) {
    const MP_point &pt = p->points[i];
    unsigned char prec[kPointRecord] = {};
    prec[0] = static_cast<unsigned char>(pt.brk);
    prec[1] = static_cast<unsigned char>(pt.type);
    out.put(prec, sizeof prec);
    out.put_floats(pt.values, p->num_tracks);
  }
}

std::string dir_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a name finally refers to, following symbolic links (also dangling ones, so
// that writing through a link creates its target); empty on a link loop.
std::string resolve_links(const char *name) {
  std::string p = name;
  for (int depth = 0; depth < 40; depth++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> link(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n < 0 || size_t(n) >= link.size()) return std::string();
    std::string target(link.data(), size_t(n));
    p = target[0] == '/' ? target : dir_of(p) + "/" + target;
  }
  return std::string();
}

// A new, exclusive temporary file beside the target; created like fopen's "w" would
// create the target (0666 less the umask) unless the caller sets the mode afterwards.
int make_temp(const std::string &target, std::string &tmp) {
  std::string dir = dir_of(target);
  size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static unsigned counter;
  for (int attempt = 0; attempt < 100; attempt++) {
    char tag[32];
    std::snprintf(tag, sizeof tag, ".%ld.%u", static_cast<long>(getpid()), counter++);
    tmp = dir + "/." + base + tag + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

MP_head *MP_create(void) {
  auto *head = static_cast<MP_head *>(std::calloc(1, sizeof(MP_head)));
  head->magic = MP_MAGIC;
  head->paths = nullptr;
  return head;
}

MP_head *MP_read(const char *filename) {
  if (!filename) {
    std::fprintf(stderr, "mp ERROR: MP_read called with NULL file name\n");
    return nullptr;
  }
  Reader in;
  if (!in.open(filename)) {
    std::fprintf(stderr, "mp ERROR: cannot open path file %s\n", filename);
    return nullptr;
  }
  unsigned char header[8] = {};
  bool whole = in.get(header, 4) && in.get(header + 4, 4);
  uint32_t magic = load_be32(header);
  if (!whole || magic != MP_MAGIC) {
    std::fprintf(stderr, "mp ERROR: %s is not a Velmorra mp file [0x%x]\n", filename, magic);
    return nullptr;
  }

  MP_head *head = MP_create();
  MP_path **tail = &head->paths;
  for (int number = 1; in.left() >= int64_t(kPathRecord); number++) {
    unsigned char rec[kPathRecord];
    if (!in.get(rec, kPathRecord)) break;
    auto nc = static_cast<int32_t>(load_be32(rec + 12));
    auto nt = static_cast<int32_t>(load_be32(rec + 16));
    auto np = static_cast<int32_t>(load_be32(rec + 20));
    auto *p = static_cast<MP_path *>(std::calloc(1, sizeof(MP_path)));
    p->closed = static_cast<int8_t>(rec[4]);
    p->spare = rec[5];
    if (nc < 0 || nt < 0 || np < 0 || !read_path_body(in, p, nc, nt, np)) {
      if (!p->name) p->name = copy_name("");
      MP_path_destroy(p);
      std::fprintf(stderr,
                   "mp ERROR: %s: path %d is truncated or has impossible counts; "
                   "reading stopped there\n",
                   filename, number);
      break;
    }
    *tail = p;
    tail = &p->next;
  }
  return head;
}

int MP_write(const MP_head *head, const char *filename) {
  if (!head) {
    std::fprintf(stderr, "mp ERROR: MP_write called with NULL MP_head\n");
    return 1;
  }
  if (!filename) {
    std::fprintf(stderr, "mp ERROR: MP_write called with NULL file name\n");
    return 1;
  }
  std::string target = resolve_links(filename);
  struct stat st;
  bool exists = !target.empty() && stat(target.c_str(), &st) == 0;
  // Devices and pipes are written in place; regular files are replaced whole through a
  // temporary beside them, so a failed write leaves the old file as it was.
  bool in_place = exists && !S_ISREG(st.st_mode);
  std::string tmp;
  int fd = -1;
  if (!target.empty()) {
    if (in_place)
      fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    else if (!exists || access(target.c_str(), W_OK) == 0)
      fd = make_temp(target, tmp);
  }
  if (fd < 0) {
    std::fprintf(stderr, "mp ERROR: cannot open file %s for writing\n", filename);
    return 1;
  }
  if (exists && !in_place) {
    // Keep the replaced file's owner and permissions.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Only root may give the file away; otherwise it stays ours.
    }
    if (fchmod(fd, st.st_mode & 07777) != 0) {
      // The file still gets written; it keeps the mode it was created with.
    }
  }

  Writer out(fd);
  unsigned char header[8] = {0x00, 0x00, 0xBA, 0xFF, 0, 0, 0, 0};
  out.put(header, sizeof header);
  for (const MP_path *p = head->paths; p; p = p->next) write_path(out, p);
  int err = out.finish();
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && !in_place && rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    if (!in_place) unlink(tmp.c_str());
    std::fprintf(stderr, "mp ERROR: cannot write file %s: %s\n", filename, std::strerror(err));
    return 1;
  }
  return 0;
}

void MP_destroy(MP_head *head) {
  if (!head) {
    std::fprintf(stderr, "mp ERROR: MP_destroy called on NULL MP_head\n");
    return;
  }
  // Last path first, as deleting them one by one from the tail would.
  std::vector<MP_path *> paths;
  for (MP_path *p = head->paths; p; p = p->next) paths.push_back(p);
  head->paths = nullptr;
  for (size_t i = paths.size(); i-- > 0;) {
    paths[i]->next = nullptr;
    MP_path_destroy(paths[i]);
  }
  std::free(head);
}

MP_path *MP_path_create(const char *name, int num_constants, const char *const *constant_names,
                        int num_tracks, const char *const *track_names) {
  auto *p = static_cast<MP_path *>(std::calloc(1, sizeof(MP_path)));
  p->name = copy_name(name);
  if (num_constants > 0) {
    p->num_constants = num_constants;
    p->constant_names = static_cast<char **>(std::calloc(num_constants, sizeof(char *)));
    p->constant_values = static_cast<float *>(std::calloc(num_constants, sizeof(float)));
    for (int i = 0; i < num_constants; i++)
      p->constant_names[i] = copy_name(constant_names ? constant_names[i] : nullptr);
  }
  if (num_tracks > 0) {
    p->num_tracks = num_tracks;
    p->track_names = static_cast<char **>(std::calloc(num_tracks, sizeof(char *)));
    for (int i = 0; i < num_tracks; i++)
      p->track_names[i] = copy_name(track_names ? track_names[i] : nullptr);
  }
  return p;
}

void MP_path_destroy(MP_path *path) {
  if (!path) {
    std::fprintf(stderr, "mp ERROR: MP_path_destroy called on NULL MP_path\n");
    return;
  }
  if (path->points) mp_detail::free_point_values(path->points, 0, path->num_points);
  std::free(path->points);
  for (int i = 0; path->track_names && i < path->num_tracks; i++) std::free(path->track_names[i]);
  std::free(path->track_names);
  for (int i = 0; path->constant_names && i < path->num_constants; i++)
    std::free(path->constant_names[i]);
  std::free(path->constant_names);
  std::free(path->constant_values);
  std::free(path->name);
  std::free(path);
}
