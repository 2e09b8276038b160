// Multipath records: creation, destruction, and the big-endian file format.
#include "mp.h"
#include "mp_internal.h"
#include "util.h"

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

using util::load_be32;

const size_t kPathRecord = 44;
const size_t kPointRecord = 8;
const size_t kReadBlock = 1 << 17;
const size_t kWriteBlock = 1 << 20;

// Memory that runs out while a file is read: the read ends, and the reader says so rather
// than calling the file damaged.
struct OutOfMemory {};

// The multipath file of a name, for reading: regular files through a window of the open file
// (the size known from the start, so every count can be checked against what is left);
// anything else (a pipe, a device) is taken in whole first, so its size is known too.
// Records are parsed where they lie in the window, not copied out first.
class Reader {
 public:
  // False when the file cannot be opened (errno says why); memory the system lacks for it is
  // memory running out, like the reader's own.
  bool open(const char *name) {
    file_.reset(::open(name, O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (file_.get() < 0 || fstat(file_.get(), &st) != 0) {
      if (errno == ENOMEM) throw OutOfMemory();
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (S_ISREG(st.st_mode)) {
      size_ = st.st_size;
      buffer_.resize(std::max<size_t>(1, std::min<uint64_t>(kReadBlock, uint64_t(st.st_size))));
      at_ = end_ = buffer_.data();
      return true;
    }
    // Read straight into the buffer, grown a block at a time (a block on the stack would take
    // all a small stack has; std::bad_alloc when the memory cannot be had, told as memory
    // running out). Stop early on a stream that does not start like a multipath (such as
    // /dev/zero).
    const size_t block = 1 << 16;
    size_t held = 0;
    ssize_t n;
    for (;;) {
      buffer_.resize(held + block);
      n = ::read(file_.get(), buffer_.data() + held, block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      held += size_t(n);
      if (held >= 4 && load_be32(buffer_.data()) != MP_MAGIC) break;
    }
    buffer_.resize(held);
    failed_ = n < 0;
    file_.reset();
    size_ = int64_t(buffer_.size());
    at_ = buffer_.data();
    end_ = at_ + buffer_.size();
    return true;
  }

  // Bytes from the position to the end of the file; 0 after a read that came up short.
  int64_t left() const { return failed_ ? 0 : size_ - pos_; }
  // A read error cut the file short.
  bool failed() const { return failed_; }
  // The next n bytes, moving past them; null when the file ends (or fails) first.
  const uint8_t *take(size_t n) {
    if (n > size_t(end_ - at_) && !fill(n)) return nullptr;
    const uint8_t *p = at_;
    at_ += n;
    pos_ += int64_t(n);
    return p;
  }
  // Copies exactly n bytes, or reports false when the file ends (or fails) first.
  bool get(void *dst, size_t n) {
    const uint8_t *p = take(n);
    if (p && n) std::memcpy(dst, p, n);
    return p != nullptr;
  }

 private:
  // Makes the window hold at least n bytes from the position: what is left of it moves to the
  // front and the file's next bytes follow.
  bool fill(size_t n) {
    if (int64_t(n) > left()) return false;
    const size_t kept = size_t(end_ - at_);
    std::memmove(buffer_.data(), at_, kept);
    if (buffer_.size() < n) buffer_.resize(n);
    const int64_t want = std::min<int64_t>(int64_t(buffer_.size() - kept), size_ - pos_ - int64_t(kept));
    const int64_t got = file_.get() < 0 ? 0 : util::read_at(file_.get(), buffer_.data() + kept, want, pos_ + int64_t(kept));
    at_ = buffer_.data();
    end_ = at_ + kept + size_t(got);
    if (got < want || kept + size_t(got) < n) {
      failed_ = true;
      return false;
    }
    return true;
  }

  util::File file_;
  std::vector<uint8_t> buffer_;
  const uint8_t *at_ = nullptr, *end_ = nullptr;  // the unread bytes of the window
  int64_t size_ = 0, pos_ = 0;
  bool failed_ = false;
};

// Why the thread's last read gave null or a damaged head, for MP_read_failure. Fixed room, so
// that saying memory ran out needs none.
thread_local char read_failure[96];

template <typename... Args>
void note_failure(const char *format, Args... args) {
  std::snprintf(read_failure, sizeof read_failure, format, args...);
}

// A reason with nothing to fill in is copied as it is, never read as a format.
void note_failure(const char *text) { std::snprintf(read_failure, sizeof read_failure, "%s", text); }

template <typename T>
T *take_or_throw(size_t n) {
  T *block = mp_detail::take_array<T>(n);
  if (!block) throw OutOfMemory();
  return block;
}

// Reads a length-prefixed text; the length must fit in what the file still holds.
char *read_text(Reader &in) {
  unsigned char w[4];
  if (!in.get(w, 4)) return nullptr;
  uint32_t n = load_be32(w);
  if (n > static_cast<uint64_t>(in.left())) return nullptr;
  auto *s = take_or_throw<char>(size_t(n) + 1);
  if (!in.get(s, n)) {
    mp_detail::give(s);
    return nullptr;
  }
  s[n] = '\0';
  return s;
}

// Big-endian words from src to host floats.
void copy_floats(float *dst, const unsigned char *src, int32_t n) {
  for (int32_t i = 0; i < n; i++) dst[i] = util::bits_float(load_be32(src + 4 * i));
}

bool read_floats(Reader &in, float *dst, int32_t n) {
  if (n <= 0) return true;
  const uint8_t *src = in.take(size_t(n) * 4);
  if (!src) return false;
  copy_floats(dst, src, n);
  return true;
}

// Fills a path whose record has been read; false when the file cannot complete it, OutOfMemory
// when memory cannot hold it.
bool read_path_body(Reader &in, MP_path *p, int32_t nc, int32_t nt, int32_t np) {
  // Smallest size the rest of this path can have: the name's length word, one length word
  // per name, the constant values, and each point's record and values.
  int64_t fixed = 4 + int64_t(nc) * 8 + int64_t(nt) * 4;
  if (fixed > in.left()) return false;
  int64_t per_point = int64_t(kPointRecord) + int64_t(nt) * 4;
  if (np > (in.left() - fixed) / per_point) return false;

  if (!(p->name = read_text(in))) return false;
  if (nc > 0) {
    p->constant_names = take_or_throw<char *>(size_t(nc));
    p->constant_values = take_or_throw<float>(size_t(nc));
    p->num_constants = nc;
    for (int32_t i = 0; i < nc; i++)
      if (!(p->constant_names[i] = read_text(in))) return false;
  }
  if (nt > 0) {
    p->track_names = take_or_throw<char *>(size_t(nt));
    p->num_tracks = nt;
    for (int32_t i = 0; i < nt; i++)
      if (!(p->track_names[i] = read_text(in))) return false;
  }
  if (!read_floats(in, p->constant_values, nc)) return false;
  if (np > 0) {
    p->points = take_or_throw<MP_point>(size_t(np));
    p->max_points = np;
    const size_t bytes = kPointRecord + 4 * size_t(nt);
    for (int32_t i = 0; i < np; i++) {
      const uint8_t *rec = in.take(bytes);
      if (!rec) return false;
      // Never null, even without tracks.
      auto *values = take_or_throw<float>(size_t(nt > 0 ? nt : 1));
      copy_floats(values, rec + kPointRecord, nt);
      MP_point &pt = p->points[i];
      pt.brk = static_cast<int8_t>(rec[0]);
      pt.type = static_cast<int8_t>(rec[1]);
      pt.values = values;
      p->num_points = i + 1;
    }
  }
  return true;
}

// Output built in blocks that go to the writer whole (it writes one at least its own size
// straight to the file), so that a point costs a few stores rather than calls.
class Blocks {
 public:
  explicit Blocks(util::Writer &out) : out_(out), buffer_(kWriteBlock) {}
  // Room for n bytes, filled by the caller and then kept with commit(n).
  uint8_t *room(size_t n) {
    if (n > buffer_.size() - used_) {
      flush();
      if (n > buffer_.size()) buffer_.resize(n);
    }
    return buffer_.data() + used_;
  }
  void commit(size_t n) { used_ += n; }
  void put(const void *data, size_t n) {
    if (n >= buffer_.size()) {
      flush();
      out_.put(data, n);
      return;
    }
    std::memcpy(room(n), data, n);
    commit(n);
  }
  void put_be32(uint32_t v) {
    util::store_be32(room(4), v);
    commit(4);
  }
  void fail(int err) { out_.fail(err); }
  void flush() {
    out_.put(buffer_.data(), used_);
    used_ = 0;
  }

 private:
  util::Writer &out_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
};

// A length-prefixed text, the way the file stores names.
void put_text(Blocks &out, const char *s) {
  size_t n = std::strlen(s);
  if (n > UINT32_MAX) {
    out.fail(ENAMETOOLONG);
    return;
  }
  out.put_be32(static_cast<uint32_t>(n));
  out.put(s, n);
}

// Big-endian words of n floats.
void put_floats(uint8_t *out, const float *v, int32_t n) {
  for (int32_t k = 0; k < n; k++) util::store_be32(out + 4 * k, util::float_bits(v[k]));
}

void write_path(Blocks &out, const MP_path *p) {
  unsigned char rec[kPathRecord] = {};
  rec[4] = static_cast<unsigned char>(p->closed);
  rec[5] = p->spare;
  util::store_be32(rec + 12, static_cast<uint32_t>(p->num_constants));
  util::store_be32(rec + 16, static_cast<uint32_t>(p->num_tracks));
  util::store_be32(rec + 20, static_cast<uint32_t>(p->num_points));
  // The capacity word has always been stored in the writer's own byte order.
  std::memcpy(rec + 24, &p->max_points, 4);
  out.put(rec, sizeof rec);
  put_text(out, p->name);
  for (int i = 0; i < p->num_constants; i++) put_text(out, p->constant_names[i]);
  for (int i = 0; i < p->num_tracks; i++) put_text(out, p->track_names[i]);
  const int32_t nc = p->num_constants > 0 ? p->num_constants : 0;
  put_floats(out.room(4 * size_t(nc)), p->constant_values, nc);
  out.commit(4 * size_t(nc));
  // Each point: the 8-byte record (the break and type bytes, then zeros) and its values.
  const int32_t nt = p->num_tracks > 0 ? p->num_tracks : 0;
  const size_t bytes = kPointRecord + 4 * size_t(nt);
  for (int i = 0; i < p->num_points; i++) {
    const MP_point &pt = p->points[i];
    uint8_t *o = out.room(bytes);
    util::store_be32(o, uint32_t(uint8_t(pt.brk)) << 24 | uint32_t(uint8_t(pt.type)) << 16);
    util::store_be32(o + 4, 0);
    put_floats(o + kPointRecord, pt.values, nt);
    out.commit(bytes);
  }
}

}  // namespace

MP_head *MP_create(void) {
  auto *head = mp_detail::take_array<MP_head>(1);
  if (!head) {
    std::fprintf(stderr, "mp ERROR: out of memory for a new multipath\n");
    return nullptr;
  }
  head->magic = MP_MAGIC;
  head->paths = nullptr;
  return head;
}

MP_head *MP_read(const char *filename) { return MP_read_checked(filename, nullptr); }

MP_head *MP_read_whole(const char *filename) {
  int damaged = 0;
  MP_head *head = MP_read_checked(filename, &damaged);
  if (head && damaged) {
    MP_destroy(head);
    errno = EINVAL;
    return nullptr;
  }
  return head;
}

namespace {

// The paths of an open multipath file after its header; on a damaged file the paths before
// the damage, with *damaged set. OutOfMemory or std::bad_alloc when memory cannot hold them.
void read_paths(Reader &in, const char *filename, MP_head *head, int *damaged) {
  MP_path **tail = &head->paths;
  auto cut = [&](int number) {
    std::fprintf(stderr,
                 "mp ERROR: %s: path %d is truncated or has impossible counts; "
                 "reading stopped there\n",
                 filename, number);
    note_failure("path %d is truncated or has impossible counts", number);
    *damaged = 1;
  };
  int number = 1;
  for (; in.left() >= int64_t(kPathRecord); number++) {
    unsigned char rec[kPathRecord];
    if (!in.get(rec, kPathRecord)) break;  // a read error, reported below
    auto nc = static_cast<int32_t>(load_be32(rec + 12));
    auto nt = static_cast<int32_t>(load_be32(rec + 16));
    auto np = static_cast<int32_t>(load_be32(rec + 20));
    // Linked at once (as the last path), so that whatever happens it goes with the head.
    MP_path *p = *tail = take_or_throw<MP_path>(1);
    p->closed = static_cast<int8_t>(rec[4]);
    p->spare = rec[5];
    if (nc < 0 || nt < 0 || np < 0 || !read_path_body(in, p, nc, nt, np)) {
      *tail = nullptr;
      MP_path_destroy(p);
      cut(number);
      return;
    }
    tail = &p->next;
  }
  if (in.failed()) {
    std::fprintf(stderr, "mp ERROR: %s: a read failed; reading stopped there\n", filename);
    note_failure("a read failed");
    *damaged = 1;
  } else if (in.left() > 0) {
    // Bytes too few for a path record: a file cut inside the record of a further path, which
    // would otherwise lose that path and every later one without a word.
    cut(number);
  }
}

}  // namespace

MP_head *MP_read_checked(const char *filename, int *damaged) {
  int ignored;
  if (!damaged) damaged = &ignored;
  *damaged = 0;
  read_failure[0] = 0;
  if (!filename) {
    std::fprintf(stderr, "mp ERROR: MP_read called with NULL file name\n");
    note_failure("no file name");
    errno = EINVAL;  // a caller telling memory from other faults by errno sees no stale ENOMEM
    return nullptr;
  }
  MP_head *head = nullptr;
  try {
    Reader in;
    if (!in.open(filename)) {
      const int err = errno;
      note_failure("%s", std::strerror(err));
      std::fprintf(stderr, "mp ERROR: cannot open path file %s: %s\n", filename, read_failure);
      errno = err;
      return nullptr;
    }
    unsigned char header[8] = {};
    bool whole = in.get(header, 4) && in.get(header + 4, 4);
    uint32_t magic = load_be32(header);
    if (!whole || magic != MP_MAGIC) {
      std::fprintf(stderr, "mp ERROR: %s is not a Velmorra mp file [0x%x]\n", filename, magic);
      note_failure("not a multipath file");
      errno = EINVAL;
      return nullptr;
    }
    head = take_or_throw<MP_head>(1);
    head->magic = MP_MAGIC;
    read_paths(in, filename, head, damaged);
    return head;
  } catch (const OutOfMemory &) {
  } catch (const std::bad_alloc &) {
  }
  // Nothing of a file that did not fit is handed out: the paths read so far are not the file.
  if (head) MP_destroy(head);
  std::fprintf(stderr, "mp ERROR: out of memory reading path file %s\n", filename);
  note_failure("out of memory");
  *damaged = 1;
  errno = ENOMEM;
  return nullptr;
}

const char *MP_read_failure(void) { return read_failure; }

int MP_write(const MP_head *head, const char *filename) {
  if (!head) {
    std::fprintf(stderr, "mp ERROR: MP_write called with NULL MP_head\n");
    errno = EINVAL;
    return 1;
  }
  if (!filename) {
    std::fprintf(stderr, "mp ERROR: MP_write called with NULL file name\n");
    errno = EINVAL;
    return 1;
  }
  // A failed write leaves the file it would replace as it was; so does running out of memory,
  // which abandons the replacement.
  int err = 0;
  util::ScratchFaults scratch;
  try {
    util::Replacement file;
    if (!file.open(filename)) {
      const int open_err = errno;
      if (!scratch.told())
        std::fprintf(stderr, "mp ERROR: cannot open file %s for writing%s\n", filename,
                     util::reason(open_err).c_str());
      errno = open_err;
      return 1;
    }
    util::Writer out(file.fd());
    Blocks blocks(out);
    unsigned char header[8] = {0x00, 0x00, 0xBA, 0xFF, 0, 0, 0, 0};
    blocks.put(header, sizeof header);
    for (const MP_path *p = head->paths; p; p = p->next) write_path(blocks, p);
    blocks.flush();
    err = file.finish(out.finish());
  } catch (const std::bad_alloc &) {
    err = ENOMEM;
  }
  if (err) {
    if (!scratch.told()) std::fprintf(stderr, "mp ERROR: cannot write file %s: %s\n", filename, std::strerror(err));
    // The reason stays for the caller's own report (a dialog), past the line above.
    errno = err;
    return 1;
  }
  return 0;
}

void MP_destroy(MP_head *head) {
  if (!head) {
    std::fprintf(stderr, "mp ERROR: MP_destroy called on NULL MP_head\n");
    return;
  }
  // Last path first, as deleting them one by one from the tail would: the list is turned
  // around in place, so that freeing needs no memory.
  MP_path *reversed = nullptr;
  for (MP_path *p = head->paths; p;) {
    MP_path *next = p->next;
    p->next = reversed;
    reversed = p;
    p = next;
  }
  head->paths = nullptr;
  while (reversed) {
    MP_path *p = reversed;
    reversed = p->next;
    p->next = nullptr;
    MP_path_destroy(p);
  }
  mp_detail::give(head);
}

MP_path *MP_path_create(const char *name, int num_constants, const char *const *constant_names,
                        int num_tracks, const char *const *track_names) {
  auto *p = mp_detail::take_array<MP_path>(1);
  if (!p) {
    errno = ENOMEM;
    return nullptr;
  }
  // Each count is set once its arrays are had, so that MP_path_destroy gives back exactly what
  // was made when memory runs out on the way (a name not had is null).
  bool made = (p->name = copy_name(name)) != nullptr;
  if (made && num_constants > 0) {
    p->constant_names = mp_detail::take_array<char *>(size_t(num_constants));
    p->constant_values = mp_detail::take_array<float>(size_t(num_constants));
    made = p->constant_names && p->constant_values;
    if (made) p->num_constants = num_constants;
    for (int i = 0; made && i < num_constants; i++)
      made = (p->constant_names[i] = copy_name(constant_names ? constant_names[i] : nullptr)) != nullptr;
  }
  if (made && num_tracks > 0) {
    p->track_names = mp_detail::take_array<char *>(size_t(num_tracks));
    made = p->track_names != nullptr;
    if (made) p->num_tracks = num_tracks;
    for (int i = 0; made && i < num_tracks; i++)
      made = (p->track_names[i] = copy_name(track_names ? track_names[i] : nullptr)) != nullptr;
  }
  if (!made) {
    MP_path_destroy(p);
    errno = ENOMEM;
    return nullptr;
  }
  return p;
}

void MP_path_destroy(MP_path *path) {
  if (!path) {
    std::fprintf(stderr, "mp ERROR: MP_path_destroy called on NULL MP_path\n");
    return;
  }
  if (path->points) mp_detail::free_point_values(path->points, 0, path->num_points);
  mp_detail::give(path->points);
  for (int i = 0; path->track_names && i < path->num_tracks; i++) mp_detail::give(path->track_names[i]);
  mp_detail::give(path->track_names);
  for (int i = 0; path->constant_names && i < path->num_constants; i++)
    mp_detail::give(path->constant_names[i]);
  mp_detail::give(path->constant_names);
  mp_detail::give(path->constant_values);
  mp_detail::give(path->name);
  mp_detail::give(path);
}
