// Helpers shared by the libraries: byte order, zero-filled memory, file descriptors, a file
// cursor that knows how much is left, buffered output, and writing a file through a
// replacement so that a failed write never destroys the file it replaces.
#ifndef UTIL_UTIL_H
#define UTIL_UTIL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace util {

// ---- byte order ----

inline bool host_little_endian() { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__; }

inline uint16_t load_be16(const void *p) {
  auto *b = static_cast<const uint8_t *>(p);
  return uint16_t(b[0] << 8 | b[1]);
}

inline uint32_t load_be32(const void *p) {
  auto *b = static_cast<const uint8_t *>(p);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

inline void store_be16(void *p, uint16_t v) {
  auto *b = static_cast<uint8_t *>(p);
  b[0] = uint8_t(v >> 8);
  b[1] = uint8_t(v);
}

inline void store_be32(void *p, uint32_t v) {
  auto *b = static_cast<uint8_t *>(p);
  b[0] = uint8_t(v >> 24);
  b[1] = uint8_t(v >> 16);
  b[2] = uint8_t(v >> 8);
  b[3] = uint8_t(v);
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

// Between big-endian file order and host order, in place.
inline void big16(uint16_t *samples, size_t n) {
  if (!host_little_endian()) return;
  for (size_t i = 0; i < n; i++) samples[i] = uint16_t(samples[i] << 8 | samples[i] >> 8);
}

// ---- memory ----

// n zero bytes from calloc (so free releases them; never null, also for n = 0). Running out
// of memory is out_of_memory(n, tag).
void *zeroed(size_t n, const char *tag);
// Memory that must be had and cannot: prints "<tag> ERROR: out of memory allocating <n> bytes"
// and ends the program with status 1 (end_for_want_of_memory); on a thread inside a
// RecoverableMemory scope it throws OutOfMemory after the line instead.
[[noreturn]] void out_of_memory(size_t n, const char *tag);
// The std::bad_alloc out_of_memory throws: its line is out already.
struct OutOfMemory : std::bad_alloc {
  const char *what() const noexcept override { return "out of memory"; }
};
// While alive on a thread, running out of memory there (out_of_memory) fails the thread's
// piece of work with std::bad_alloc instead of ending the program: for a worker whose work
// can be dropped and done again, while other threads go on.
class RecoverableMemory {
 public:
  RecoverableMemory();
  RecoverableMemory(const RecoverableMemory &) = delete;
  RecoverableMemory &operator=(const RecoverableMemory &) = delete;
  ~RecoverableMemory();

 private:
  bool outer_;
};
// The same without the abort: null when there is not that much memory (never for n = 0).
// Memory from calloc is not touched before it is used, so a large plane that a file leaves
// mostly empty costs only the pages written.
void *try_zeroed(size_t n);

// ---- cgroups ----

// The directories of the cgroup whose membership `cgroup_file` lists (as /proc/self/cgroup)
// and of its ancestors up to the root of the mounted hierarchy (as /proc/self/mountinfo
// says), innermost first: in the v2 hierarchy, and in the v1 hierarchy that holds
// `controller`. Empty where that hierarchy is not mounted or does not hold the process.
struct CgroupDirs {
  std::vector<std::string> v2, v1;
};
CgroupDirs cgroup_dirs(const char *controller, const char *cgroup_file, const char *mountinfo_file);
// The first number of a cgroup file (and, with rest, its second word); -1 for "max", a file
// that is not there or a word that is no number.
long long cgroup_number(const std::string &file, std::string *rest = nullptr);
// The CPU quota of the cgroup whose membership `cgroup_file` lists (as /proc/self/cgroup),
// with the hierarchies mounted as `mountinfo_file` says (as /proc/self/mountinfo): the
// smallest quota of the cgroup and its ancestors (cgroup v2 cpu.max; cgroup v1
// cpu.cfs_quota_us over cpu.cfs_period_us) in processors, rounded up; 0 when there is none.
int cgroup_cpu_quota(const char *cgroup_file, const char *mountinfo_file);

// ---- the memory policy (util_memory.cpp) ----

// What the process may still take before one of its limits stops it, in bytes; SIZE_MAX where
// there is no such limit. The address-space limit (RLIMIT_AS, a render farm's "ulimit -v") and
// the data-size limit (RLIMIT_DATA) less what is mapped of each make an allocation fail; the
// room of the memory cgroup (a batch scheduler's limit: its limit less what it uses, the least
// of the cgroup and its ancestors) is resident memory, and going past it is no failed
// allocation but the kernel's out-of-memory killer.
struct MemoryRoom {
  size_t address_space = SIZE_MAX, data = SIZE_MAX, cgroup = SIZE_MAX;
  size_t least() const;
};
MemoryRoom memory_room();
// A field of /proc/self/status in bytes ("VmSize", "VmData": what the address-space and the
// data-size limit count), 0 when it cannot be read.
size_t status_bytes(const char *field);
// The room of the memory cgroup whose membership `cgroup_file` lists (as /proc/self/cgroup),
// with the hierarchies mounted as `mountinfo_file` says (as /proc/self/mountinfo): the least,
// over the cgroup and its ancestors, of each limit less the usage it counts (cgroup v2
// memory.max and memory.high against memory.current; v1 memory.limit_in_bytes against
// memory.usage_in_bytes and memory.memsw.limit_in_bytes against memory.memsw.usage_in_bytes),
// the usage less the inactive file cache of memory.stat (v2 inactive_file, v1
// total_inactive_file), which the kernel takes back when the cgroup needs room; SIZE_MAX
// without a limit.
size_t cgroup_memory_room(const char *cgroup_file, const char *mountinfo_file);

// The shares of that room.
//
// Allocator settings for a program that reads large files or frame after frame: memory it
// frees stays with the process for its next allocations (frame-sized blocks from the heap),
// the heap grows in modest steps and asks for huge pages where the kernel offers them. Under a
// limit every setting is a small share of the room left, and the number of malloc arenas is
// capped. Call once at the start of main. Only the C library's own malloc is tuned: a
// sanitizer's, Electric Fence's or a preloaded one is left as it is.
void tune_allocator();
// Whether malloc is the C library's own, which tune_allocator tunes.
bool allocator_tunable();
// What a cache of freed frame-sized blocks may hold (the raster library's planes): an eighth
// of the tightest limit, the memory cgroup's room as the process found it at its start, and
// never more than 512 MiB.
size_t kept_memory_most();
// How many pieces of work fit side by side, each taking `each` bytes and a thread's `stack`,
// the first of them under way and still to take `first_rest`: at least 1, INT_MAX without a
// limit. In a memory cgroup the cache of freed blocks (kept_memory_most) is reckoned full.
int pieces_that_fit(size_t each, size_t stack, size_t first_rest);

// For an interactive program: an allocation that fails where nothing catches it (inside a
// callback of the windowing toolkit) prints "<program> ERROR: out of memory" and ends the
// program with status 1 instead of an abort. Writers abandon their own files before that.
void end_on_out_of_memory(const char *program);

// ---- files ----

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
// ": " and the system's text for an errno value, to follow a message that names the file it
// failed on ("cannot create raster file a/b.tif: No such file or directory"); empty for 0.
std::string reason(int err);
int64_t file_size(int fd);  // -1 when unknown
// Reads up to n bytes at offset (the whole count unless the file ends first); the bytes not
// read are zeroed. Returns the count read.
int64_t read_at(int fd, void *buffer, int64_t n, int64_t offset);
bool write_all(int fd, const void *data, size_t n);
bool write_at(int fd, const void *data, size_t n, int64_t offset);

// ---- the file cursor ----

// Reads a file from a position that moves with every read, through a window of the file, so
// that records that follow one another cost one system call per window. It knows the file's
// size, so every count and length read from the file can be checked against what is left
// before it drives an allocation or a read.
class Cursor {
 public:
  // Over an open file; the descriptor stays the caller's.
  explicit Cursor(int fd, size_t window = 1 << 18);
  // Over bytes already in memory, such as a stream taken in whole.
  explicit Cursor(std::vector<uint8_t> bytes);

  int64_t size() const { return size_; }  // -1 when unknown
  int64_t tell() const { return pos_; }
  // Bytes from the position to the end of the file; 0 after a read that came up short.
  int64_t left() const { return failed_ || size_ < pos_ ? 0 : size_ - pos_; }
  // Whether a read of bytes the file should have held came up short (a read error).
  bool failed() const { return failed_; }
  bool seek(int64_t offset);  // false for a negative offset

  // Copies up to n bytes from the position and moves past them; the rest of out is zeroed.
  // Returns the count copied.
  int64_t read(void *out, int64_t n);
  // Exactly n bytes, or false when the file holds fewer (what out then holds is undefined).
  bool get(void *out, size_t n) {
    if (!failed_ && pos_ >= start_ && int64_t(n) <= start_ + len_ - pos_ &&
        int64_t(n) <= size_ - pos_) {
      std::memcpy(out, buffer_.data() + (pos_ - start_), n);
      pos_ += int64_t(n);
      return true;
    }
    return get_slow(out, n);
  }

 private:
  bool get_slow(void *out, size_t n);

  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  int64_t size_ = 0, pos_ = 0, start_ = 0, len_ = 0;
  bool failed_ = false;
};

// ---- buffered output ----

// Block-buffered output on a file descriptor that checks every write.
class Writer {
 public:
  explicit Writer(int fd, size_t block = 1 << 16) : fd_(fd), buf_(block) {}
  // The common case, a record that fits in the buffer, stays inline.
  void put(const void *data, size_t n) {
    if (n > buf_.size() - used_) return put_slow(data, n);
    std::memcpy(buf_.data() + used_, data, n);
    used_ += n;
  }
  void put_be32(uint32_t v) {
    if (buf_.size() - used_ < 4) flush();
    store_be32(buf_.data() + used_, v);
    used_ += 4;
  }
  void put_be32_floats(const float *v, size_t n) {
    if (n > (buf_.size() - used_) / 4) return put_be32_floats_slow(v, n);
    uint8_t *out = buf_.data() + used_;
    for (size_t k = 0; k < n; k++) store_be32(out + 4 * k, float_bits(v[k]));
    used_ += 4 * n;
  }
  // Records a fault found by the caller; finish() reports the first one.
  void fail(int err) {
    if (!err_) err_ = err;
  }
  // Writes what is buffered; 0 when everything reached the file, else the first errno seen.
  int finish() {
    flush();
    return err_;
  }

 private:
  void put_slow(const void *data, size_t n);
  void put_be32_floats_slow(const float *v, size_t n);
  void flush();
  void drain(const uint8_t *s, size_t n);

  int fd_;
  int err_ = 0;
  std::vector<uint8_t> buf_;
  size_t used_ = 0;
};

// ---- writing through a replacement ----

// Writes a file so that a failed write never destroys the file it replaces. The one policy for
// every file the system writes:
//  - a new name, or a regular file with one link in a directory we may write, is written to
//    an exclusive temporary beside it (symbolic links followed, also dangling ones, so that
//    writing through a link creates its target); the temporary takes the old file's owner and
//    permissions and is renamed over it only when every byte has been written;
//  - anything else is written in place: a device, FIFO or socket, a hard-linked file (a
//    rename would cut the other names off), a writable file in a directory we may not write,
//    and every name reached through /proc (/dev/stdout, /dev/fd/N, /proc/PID/fd/N). A
//    descriptor of our own named that way is shared as it is, keeping its offset and append
//    mode, so "prog out=/dev/stdout >> log" appends to log and a pipe gets the bytes.
// A failed write is reported either way. A regular file written in place (a hard link, a
// file in a directory we may not write) gets the new content whole in a scratch file in
// $TMPDIR first, then room for it is
// reserved in the target, and only then is the target overwritten and cut to length: a full
// disk leaves it as it was (where the file system can reserve room at all). After an
// interrupt (note_interrupt) the target is not touched. Devices, pipes and sockets are written as the
// bytes come; a write that fails there (or a read error while a target is overwritten) may
// leave part of the new content.
//
// A writer that goes back to offsets in its file (a header or a table written last) opens it
// Positioned: where offsets would not reach the target as the writer means them (a pipe, a
// device, a socket, a descriptor shared as it is, which may append or stand past earlier
// output), it writes to a scratch file that finish copies to the target in one pass.
//
//   util::Replacement file;
//   if (!file.open(path)) { report "cannot open <path> for writing"; return failure; }
//   ... write to file.fd() (or file.stream()), remembering the first errno ...
//   if (int err = file.finish(first_errno)) { report strerror(err); return failure; }
class HeldReplacements;
// A temporary's place among those a program ending at once removes (util_replace.cpp): the slot
// its name went into and that name, so that giving it up empties only a slot that still holds it.
class LiveSlot;
struct LiveTemporary {
  LiveSlot *slot = nullptr;
  char *name = nullptr;
};

class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement &) = delete;
  Replacement &operator=(const Replacement &) = delete;
  ~Replacement();  // an unfinished write is abandoned: its temporary is removed

  enum Access { Sequential, Positioned };
  // Opens the file to write; false, with errno set, when the name cannot be written (a link
  // loop, a directory, a file without write permission, a missing directory, a directory
  // that does not take new files).
  bool open(const char *name, Access access = Sequential);
  int fd() const { return fd_; }
  // A stdio stream on the file, for writers built on one; made on the first call (null when
  // it cannot be made) and closed by finish. Use either the stream or fd(), not both.
  FILE *stream();
  // Whether the file is written in place (no temporary, no rename; possibly not seekable
  // unless opened Positioned).
  bool in_place() const { return in_place_; }
  // Whether a write that failed with err failed for want of room in the scratch file the
  // writer's bytes go to until finish copies them to the target (its disk full): finish then
  // tells it (ScratchFaults), and the writer adds no line of its own.
  bool scratch_full(int err) const { return spooled_ >= 0 && (err == ENOSPC || err == EDQUOT); }
  // Closes the file and, when err is 0 and everything reached it, puts it in place. Returns 0
  // or the errno of the first failure; after a failure the temporary is removed and the
  // earlier file, if any, is as it was. After an interrupt (note_interrupt) a temporary is
  // never put in place: it is removed and the result is EINTR. While the calling thread holds
  // its replacements (HeldReplacements::Scope), a whole temporary waits beside its target.
  int finish(int err);

  // Whether open(name) would write through a temporary beside the file, put in place whole
  // (and so can be held, HeldReplacements), rather than in place.
  static bool through_temporary(const char *name);
  // Whether open(name) would overwrite a regular file in place (a hard-linked file, a file in
  // a directory that takes no new files), reached without /proc: a file that only this
  // write changes, at the moment it is finished.
  static bool overwritten_in_place(const char *name);

 private:
  bool spool();
  bool overwrite_later();
  int reserve(int64_t size);
  int copy_spool();

  std::string target_, tmp_;
  LiveTemporary live_;  // tmp_'s place among the temporaries not yet in place
  int fd_ = -1;
  int spooled_ = -1;  // the target while fd_ is a scratch file copied to it by finish
  FILE *stream_ = nullptr;
  bool in_place_ = false;
  bool overwrite_ = false;  // a regular target kept whole until its new content has room
};

// The scratch faults of the calling thread's replacements while it is alive: a scratch file in
// $TMPDIR that could not be made or written (the directory missing, read-only or full) is
// told by the replacement itself, in one line naming the directory and the reason. The output
// it was for is not at fault and is as it was, so a caller that sees the write fail adds no
// line of its own about it.
class ScratchFaults {
 public:
  ScratchFaults();
  // The last such line told since this was made, without its "ERROR: " ("cannot make a scratch
  // file in <dir>: <reason>", or "cannot write ..."); null when none was.
  const char *told() const;

 private:
  unsigned start_;
};

// The lines telling that memory ran out, told on the calling thread while it is alive: a reader
// or writer that failed for want of memory has said so in its one line, which names the file
// where it matters, and the file is not at fault, so a caller that sees the read or write fail
// adds no line of its own about it.
class MemoryFaults {
 public:
  MemoryFaults();
  bool told() const;

 private:
  unsigned start_;
};
// Counts a line just told that says memory ran out (MemoryFaults). Takes no memory.
void memory_fault_told();

// The renames that finish replacements, put off: while a Scope is alive on a thread, every
// replacement that thread finishes whole leaves its temporary beside the target and records
// it here instead of renaming it. commit() then puts them in place in the order they were
// finished; abandon(), or the destructor, removes them. So work done ahead on another thread
// can be published in order, or dropped without a trace when an earlier piece of work fails.
// Files written in place (devices, pipes, hard-linked files) cannot be held: they are written
// as they go (a regular one can wait for its turn instead, InPlaceTurn).
class HeldReplacements {
 public:
  HeldReplacements() = default;
  HeldReplacements(const HeldReplacements &) = delete;
  HeldReplacements &operator=(const HeldReplacements &) = delete;
  ~HeldReplacements() { abandon(); }

  class Scope {
   public:
    explicit Scope(HeldReplacements &held);
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    ~Scope();

   private:
    HeldReplacements *outer_;
  };

  // 0, or the errno of the first rename that failed; the temporaries from there on are
  // removed. After an interrupt nothing is put in place (EINTR).
  int commit();
  void abandon();

 private:
  friend class Replacement;
  struct File {
    std::string temporary, target;
    LiveTemporary live;
  };
  std::vector<File> files_;
};

// The turn of a file written in place, for work done side by side that must change such files
// in order: while alive on a thread, a regular file that the thread's replacements overwrite in
// place (a hard-linked file, a file in a directory that takes no new files) has its new
// content made whole in its scratch file as ever, and then finish waits for `turn` before the
// old content is touched. Only putting the content in place waits; the writing before it goes
// on beside other threads' work. A turn that returns false (the work is being dropped) leaves
// the file as it was: finish fails with EINTR after an interrupt (note_interrupt), ECANCELED
// otherwise. A null turn waits for nothing.
class InPlaceTurn {
 public:
  explicit InPlaceTurn(bool (*turn)());
  InPlaceTurn(const InPlaceTurn &) = delete;
  InPlaceTurn &operator=(const InPlaceTurn &) = delete;
  ~InPlaceTurn();

 private:
  bool (*outer_)();
};

// ---- interrupts and limits ----

// A write past the file-size limit ("ulimit -f", as farm queues set it) fails with EFBIG like
// any other failed write, reported by its writer with its temporary removed, instead of the
// signal that would end the program there and leave its temporaries behind. Call once at the
// start of main.
void fail_writes_past_the_size_limit();

// A program that catches its terminating signals records them here, from the handler (it is
// safe there): from then on no replacement is put in place, so the program can end with no
// temporary left and no file half replaced. The first signal recorded stays.
void note_interrupt(int sig);
// The signal recorded, or 0.
int interrupt_signal();

// Removes every temporary of this process's replacements that is not in place yet: for a
// program that must end at once (memory that cannot be had) and leave no hidden file behind.
void remove_temporaries();
// Ends the program for want of memory: `line` (its caller's line, when the caller has not
// printed it) on standard error, standard output flushed, the temporaries removed, status 1,
// and no exit handlers (other threads may still be running). It takes no memory and no lock,
// and may be called on any thread, also while it runs: the first call ends the program, with
// its line alone, and a call on another thread meanwhile waits for the end.
[[noreturn]] void end_for_want_of_memory(const char *line = nullptr);
// Runs `put_out` on the ending thread first, for lines it holds back that must still go out
// (the line that tells of the memory among them); null for none. It may not allocate.
void before_ending_for_want_of_memory(void (*put_out)());

}  // namespace util

#endif
