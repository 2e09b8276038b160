// Writing a file through a temporary that replaces it only when it is whole, or in place where
// a replacement would do harm.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "util.h"

namespace util {

// A place for the name of a temporary not yet in place: null while it is free, and `taken` once
// a program ending at once has removed the temporary it named (never free again, so that the
// name's owner, which may still give it up, cannot empty the place of a name put there later).
class LiveSlot {
 public:
  std::atomic<char *> name;
};

namespace {

// Set from signal handlers and read by every thread: a lock-free atomic is safe for both.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "an atomic a signal handler may set");

// The holder of the calling thread's finished replacements, when it holds them.
thread_local HeldReplacements *holding = nullptr;
// What the calling thread's files overwritten in place wait for (InPlaceTurn), or null.
thread_local bool (*in_place_turn)() = nullptr;

// Every temporary of this process not yet put in place or removed, so that a program ended at
// once (memory that cannot be had) leaves none behind. The program may end on any thread,
// also one that is registering a temporary at that moment, and after memory ran out for good:
// so the registry takes no lock, and emptying it takes no memory. Each name is a copy in a slot
// of a block of slots; the blocks are chained as they are needed, made before a name goes in,
// and never freed (a thread may still finish a write while another ends the program).
struct LiveBlock {
  static constexpr int kSlots = 64;
  LiveSlot slots[kSlots];
  std::atomic<LiveBlock *> next;
};
LiveBlock first_live;  // zeroed before any code runs

// What a slot holds once its temporary was removed by a program ending at once.
char taken_mark;
char *const taken = &taken_mark;

// Set by a program ending for want of memory before it empties the registry; `making` counts
// the threads between registering a temporary and creating it, so that the ending waits for a
// file that is about to appear, and a thread that comes later makes none.
std::atomic<bool> ending{false};
std::atomic<int> making{0};

// A thread with nothing left to do while another ends the program.
[[noreturn]] void wait_for_the_end() {
  for (;;) pause();
}

// The copy of the name and, where every slot is taken, the next block are made before the
// name goes in; std::bad_alloc when either cannot be had.
LiveTemporary track(const std::string &tmp) {
  char *name = strdup(tmp.c_str());
  if (!name) throw std::bad_alloc();
  for (LiveBlock *block = &first_live;;) {
    for (LiveSlot &slot : block->slots) {
      char *none = nullptr;
      if (!slot.name.load(std::memory_order_relaxed) && slot.name.compare_exchange_strong(none, name))
        return {&slot, name};
    }
    LiveBlock *next = block->next.load();
    if (!next) {
      auto *made = new (std::nothrow) LiveBlock();
      if (!made) {
        std::free(name);
        throw std::bad_alloc();
      }
      if (block->next.compare_exchange_strong(next, made))
        next = made;
      else
        delete made;  // another thread chained one first: next is that one
    }
    block = next;
  }
}

// The temporary is gone, renamed or removed. Its slot is free for another name when it still
// holds this one; a program ending meanwhile has taken the name itself (and keeps it).
void untrack(LiveTemporary &live) {
  if (!live.slot) return;
  char *own = live.name;
  if (live.slot->name.compare_exchange_strong(own, nullptr)) std::free(live.name);
  live = {};
}

void remove_temp(const std::string &tmp, LiveTemporary &live) {
  unlink(tmp.c_str());
  untrack(live);
}

// Removes every temporary registered and marks its slot taken; the names are freed only where
// `release` says so (a program ending for want of memory leaves them to the end of the process).
// An owner that gives its temporary up later finds the mark, not its name, and leaves the slot.
void remove_live(bool release) {
  for (LiveBlock *block = &first_live; block; block = block->next.load())
    for (LiveSlot &slot : block->slots) {
      char *name = slot.name.load();
      if (!name || name == taken || !slot.name.compare_exchange_strong(name, taken)) continue;
      unlink(name);
      if (release) std::free(name);
    }
}

std::string dir_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The canonical form of a directory, or empty when it cannot be had.
std::string real_dir(const std::string &dir) {
  char buf[PATH_MAX];
  return realpath(dir.c_str(), buf) ? std::string(buf) : std::string();
}

// Whether a name lives in /proc, where /dev/stdout, /dev/fd/N and /proc/PID/fd/N lead: such a
// name stands for a descriptor someone opened (a pipe, a terminal, a file opened for
// appending), which a rename would never reach and could only harm.
bool in_proc(const std::string &path) {
  std::string dir = real_dir(dir_of(path));
  return dir == "/proc" || dir.compare(0, 6, "/proc/") == 0;
}

// A descriptor of our own that a /proc name stands for (/dev/stdout is /proc/self/fd/1), or -1.
int own_descriptor(const std::string &path) {
  std::string own = "/proc/" + std::to_string(getpid()) + "/fd";
  if (real_dir(dir_of(path)) != own) return -1;
  std::string number = base_of(path);
  if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::atoi(number.c_str());
}

// A new, exclusive temporary file beside the target, registered as `live`; created like
// fopen's "w" would create the target (0666 less the umask) unless the caller sets the mode
// afterwards.
int make_temp(const std::string &target, std::string &tmp, LiveTemporary &live) {
  std::string dir = dir_of(target), base = base_of(target);
  // Threads of one process write side by side: each name is taken once.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; attempt++) {
    char tag[32];
    std::snprintf(tag, sizeof tag, ".%ld.%u", static_cast<long>(getpid()), counter++);
    tmp = dir + "/." + base + tag + ".tmp";
    // Known before it exists, so that no file is ever made that an ending could miss.
    live = track(tmp);
    making++;
    if (ending) {
      // The program is ending: the file is not made, and the thread waits for the end.
      untrack(live);
      making--;
      wait_for_the_end();
    }
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int err = errno;
    making--;
    if (fd >= 0) return fd;
    untrack(live);
    errno = err;
    if (err != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

namespace {

// The file a name finally refers to, past its symbolic links (also a dangling link, so that
// writing through it creates its target), stopping at a name in /proc (proc then true). False,
// with errno ELOOP, for a loop.
bool resolve(const char *name, std::string &p, bool &proc) {
  p = name;
  proc = false;
  for (int depth = 0;; depth++) {
    if (depth == 40) {
      errno = ELOOP;
      return false;
    }
    if ((proc = in_proc(p))) return true;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> link(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) {
      errno = ELOOP;
      return false;
    }
    std::string target(link.data(), size_t(n));
    p = target[0] == '/' ? target : dir_of(p) + "/" + target;
  }
}

// Whether an existing file is written in place: a replacement would cut a hard link off
// from the new content, and cannot be made in a directory we may not write; devices, pipes
// and sockets are written, never replaced.
bool written_in_place(const std::string &p, const struct stat &st) {
  return !S_ISREG(st.st_mode) || st.st_nlink > 1 || ::access(dir_of(p).c_str(), W_OK) != 0;
}

}  // namespace

bool Replacement::through_temporary(const char *name) {
  std::string p;
  bool proc;
  if (!name || !resolve(name, p, proc) || proc) return false;
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return errno == ENOENT;
  return !S_ISDIR(st.st_mode) && !written_in_place(p, st);
}

bool Replacement::overwritten_in_place(const char *name) {
  std::string p;
  bool proc;
  if (!name || !resolve(name, p, proc) || proc) return false;
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && written_in_place(p, st);
}

bool Replacement::open(const char *name, Access access) {
  if (fd_ >= 0 || !name) return false;
  in_place_ = true;
  overwrite_ = false;
  target_.clear();
  tmp_.clear();
  std::string p;
  bool proc;
  if (!resolve(name, p, proc)) return false;
  target_ = p;

  if (proc) {
    // A descriptor of ours is shared, not reopened: its offset and append mode stay, so
    // "> file" and ">> file" come out as they would for output written to it directly.
    int own = own_descriptor(p);
    int flags = own >= 0 ? fcntl(own, F_GETFL) : -1;
    bool shared = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY, regular = false;
    if (shared) {
      fd_ = fcntl(own, F_DUPFD_CLOEXEC, 3);
    } else {
      struct stat st;
      regular = stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      fd_ = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (fd_ < 0) return false;
    if (regular) return overwrite_later();
    return access == Sequential || spool();
  }

  struct stat st;
  if (stat(p.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    in_place_ = false;  // a new file appears whole or not at all
    fd_ = make_temp(p, tmp_, live_);
    return fd_ >= 0;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (written_in_place(p, st)) {
    fd_ = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    if (S_ISREG(st.st_mode)) return overwrite_later();
    return access == Sequential || spool();
  }
  // A file we may not write stays as it is, even where its directory would let us replace it.
  if (::access(p.c_str(), W_OK) != 0) return false;
  in_place_ = false;
  fd_ = make_temp(p, tmp_, live_);
  if (fd_ < 0) return false;
  // Keep the replaced file's owner and permissions.
  if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
    // Only root may give the file away; otherwise it stays ours.
  }
  if (fchmod(fd_, st.st_mode & 07777) != 0) {
    // The file still gets written; it keeps the mode it was created with.
  }
  return true;
}

namespace {

// The directory of scratch files: $TMPDIR, not beside the target, since a file written in place
// keeps its old content while the new one is made, and its own disk then needs room for both.
const char *scratch_dir() {
  const char *env = std::getenv("TMPDIR");
  return env && *env ? env : "/tmp";
}

// The scratch faults told on the calling thread, and the last one's line (ScratchFaults); kept
// without allocating.
thread_local unsigned scratch_faults = 0;
thread_local char scratch_line[PATH_MAX + 128] = "";

// Tells, in one line naming the scratch directory, that a scratch file could not be made or
// written there: the output it was for is not at fault. An interrupt is no fault to tell.
void tell_scratch_fault(const char *what, int err) {
  if (err == EINTR) return;
  std::snprintf(scratch_line, sizeof scratch_line, "cannot %s a scratch file in %s: %s", what, scratch_dir(),
                std::strerror(err));
  std::fprintf(stderr, "ERROR: %s\n", scratch_line);
  scratch_faults++;
}

}  // namespace

ScratchFaults::ScratchFaults() : start_(scratch_faults) {}

const char *ScratchFaults::told() const { return scratch_faults != start_ ? scratch_line : nullptr; }

// Puts a scratch file between the writer and the target fd_ opened in place; false, with the
// target closed, when no scratch file can be made (told by tell_scratch_fault).
bool Replacement::spool() {
  std::string dir = scratch_dir();
  int scratch = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (scratch < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = dir + "/.replacement.XXXXXX";
    scratch = mkostemp(&name[0], O_CLOEXEC);
    if (scratch >= 0) unlink(name.c_str());
  }
  if (scratch < 0) {
    int err = errno;
    tell_scratch_fault("make", err);
    ::close(fd_);
    fd_ = -1;
    errno = err;
    return false;
  }
  spooled_ = fd_;
  fd_ = scratch;
  return true;
}

// A regular file written in place (fd_, opened without truncating) keeps its old content
// until the new one is whole in a scratch file and room for it is reserved: on a full disk
// the old file, and every link to it, stays as it was. False, with the target closed, when
// no scratch file can be made.
bool Replacement::overwrite_later() {
  overwrite_ = true;
  return spool();
}

// Reserves room for size bytes of the target before its old content is touched; 0 or the
// errno of the failure, after which the target is as it was.
int Replacement::reserve(int64_t size) {
  struct stat st;
  if (fstat(spooled_, &st) != 0) return errno;
  // fallocate itself, not its portable form: where the file system cannot reserve room, that
  // form would write over the target through a descriptor opened for writing only, and fail.
  // There the old content is overwritten without a reservation, as on any such system.
  int err;
  while ((err = fallocate(spooled_, 0, 0, off_t(size)) == 0 ? 0 : errno) == EINTR) {
  }
  if (err == EOPNOTSUPP || err == ENOSYS) return 0;
  // A reservation that failed part way may have lengthened the file.
  if (err && ftruncate(spooled_, st.st_size) != 0) {
    // The length stays as the file system left it; the old bytes are there all the same.
  }
  return err;
}

// Copies the scratch file to the target from its start; 0 or the errno of the failure.
// Everything that can fail for want of memory or room is had before the target is touched: a
// copy that cannot begin leaves it (and every link to it) byte for byte as it was. No write in
// place survives a kill whole (SIGKILL, the kernel's out-of-memory killer): from the reservation
// on, which lengthens the target, until the copy's last block, a kill leaves it partly new and
// the rest zeros or old bytes. So that window opens only once the new content is whole in the
// scratch file and the buffer is had, and nothing but the copy runs in it.
int Replacement::copy_spool() {
  const off_t size = lseek(fd_, 0, SEEK_END);
  if (size < 0) return errno;
  // From malloc, so that running out of memory is a failure like any other.
  const size_t block = size_t(1) << 20;
  std::unique_ptr<uint8_t, decltype(&std::free)> buf(static_cast<uint8_t *>(std::malloc(block)), std::free);
  if (!buf) return ENOMEM;
  if (overwrite_ && size > 0) {
    if (int err = reserve(size)) return err;
  }
  for (off_t at = 0;;) {
    ssize_t n = pread(fd_, buf.get(), block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    errno = 0;
    bool ok = overwrite_ ? write_at(spooled_, buf.get(), size_t(n), at)
                         : write_all(spooled_, buf.get(), size_t(n));
    if (!ok) return errno ? errno : EIO;
    at += n;
  }
  return overwrite_ && ftruncate(spooled_, size) != 0 ? errno : 0;
}

FILE *Replacement::stream() {
  if (!stream_ && fd_ >= 0) stream_ = fdopen(fd_, "w");
  return stream_;
}

int Replacement::finish(int err) {
  if (fd_ < 0) return err ? err : EBADF;
  if (stream_) {
    if (std::fflush(stream_) != 0 && !err) err = errno ? errno : EIO;
    if (std::ferror(stream_) && !err) err = EIO;
  }
  if (spooled_ >= 0) {
    // Until now every byte went to the scratch file: a disk that took no more was its disk.
    if (scratch_full(err)) tell_scratch_fault("write", err);
    if (!err && overwrite_ && in_place_turn && !in_place_turn()) err = interrupted ? EINTR : ECANCELED;
    // After an interrupt the old content stays: the new one is whole only in the scratch file.
    if (!err && overwrite_ && interrupted) err = EINTR;
    if (!err) err = copy_spool();
    if (::close(spooled_) != 0 && !err) err = errno;
    spooled_ = -1;
  }
  if (stream_) {
    if (std::fclose(stream_) != 0 && !err) err = errno ? errno : EIO;
    stream_ = nullptr;
  } else if (::close(fd_) != 0 && !err) {
    err = errno;
  }
  fd_ = -1;
  if (!err && !in_place_ && interrupted) err = EINTR;
  if (!err && !in_place_ && holding) {
    try {
      holding->files_.push_back({tmp_, target_, live_});
      live_ = {};
    } catch (const std::bad_alloc &) {
      err = ENOMEM;
      remove_temp(tmp_, live_);
    }
  } else {
    if (!err && !in_place_ && rename(tmp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err && !in_place_) unlink(tmp_.c_str());
    if (!in_place_) untrack(live_);
  }
  tmp_.clear();
  return err;
}

Replacement::~Replacement() {
  if (spooled_ >= 0) ::close(spooled_);
  if (fd_ < 0) return;
  if (stream_)
    std::fclose(stream_);
  else
    ::close(fd_);
  if (!in_place_) remove_temp(tmp_, live_);
}

HeldReplacements::Scope::Scope(HeldReplacements &held) : outer_(holding) { holding = &held; }

HeldReplacements::Scope::~Scope() { holding = outer_; }

InPlaceTurn::InPlaceTurn(bool (*turn)()) : outer_(in_place_turn) { in_place_turn = turn; }

InPlaceTurn::~InPlaceTurn() { in_place_turn = outer_; }

int HeldReplacements::commit() {
  int err = 0;
  for (File &f : files_) {
    if (!err && interrupted) err = EINTR;
    if (!err && rename(f.temporary.c_str(), f.target.c_str()) != 0) err = errno;
    if (err) unlink(f.temporary.c_str());
    untrack(f.live);
  }
  files_.clear();
  return err;
}

void HeldReplacements::abandon() {
  for (File &f : files_) remove_temp(f.temporary, f.live);
  files_.clear();
}

void note_interrupt(int sig) {
  int none = 0;
  interrupted.compare_exchange_strong(none, sig);
}

int interrupt_signal() { return interrupted.load(); }

void fail_writes_past_the_size_limit() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace {
std::atomic<void (*)()> ending_put_out{nullptr};
}  // namespace

void before_ending_for_want_of_memory(void (*put_out)()) { ending_put_out.store(put_out); }

namespace {
// The thread ending the program for want of memory (its kernel thread id), 0 before one does.
std::atomic<pid_t> ender{0};

// What the ending does once its line is out and the lines held back with it: standard output
// flushed, no temporary made from here on and one about to be made waited for (a few calls; the
// wait is bounded all the same), every temporary removed, status 1. It takes no memory.
[[noreturn]] void finish_ending() {
  std::fflush(stdout);
  std::fflush(stderr);
  ending = true;
  for (int i = 0; i < 1000 && making > 0; i++) {
    const timespec pause_for = {0, 1000000};
    nanosleep(&pause_for, nullptr);
  }
  remove_live(false);
  _exit(1);
}

}  // namespace

void end_for_want_of_memory(const char *line) {
  // The first thread to end the program ends it; any other waits for the end, so that the
  // line comes once. The ending takes no memory and no lock of its own, so it runs again on
  // this thread only where the lines held back with it ran out after all: it then does the
  // rest of what the first pass would have done, without its line and those lines.
  const pid_t self = gettid();
  pid_t none = 0;
  if (!ender.compare_exchange_strong(none, self)) {
    if (none != self) wait_for_the_end();
    finish_ending();
  }
  if (line) std::fputs(line, stderr);
  if (void (*put_out)() = ending_put_out.load()) put_out();
  finish_ending();
}

void remove_temporaries() { remove_live(true); }

}  // namespace util
