// Frames worked on by several threads and published in frame order (see the header).
#include "brannow_frame_pool.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "util.h"

namespace {

// What the worker threads print, caught per thread: its own descriptor table, in which
// descriptors 1 and 2 are files in memory (one file for both when `merged`). Nothing else
// changes for the thread's code.
class Capture {
 public:
  bool open(bool merged, const std::vector<int> &not_its_own) {
    if (unshare(CLONE_FILES) != 0) return false;
    for (int fd : not_its_own) close(fd);
    const int file = merged ? memfd_create("brannow frame output", MFD_CLOEXEC) : -1;
    if (merged && file < 0) return false;
    for (int fd : {1, 2}) {
      const int into = merged ? file : memfd_create("brannow frame output", MFD_CLOEXEC);
      if (into < 0) return false;
      const bool moved = dup2(into, fd) == fd;
      if (!merged) close(into);
      if (!moved) {
        if (merged) close(file);
        return false;
      }
    }
    if (merged) close(file);
    return true;
  }

  // What was printed on fd since the last take.
  static std::string take(int fd) {
    std::string text;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) return text;
    text.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = pread(fd, &text[got], text.size() - got, off_t(got));
      if (n <= 0) break;
      got += size_t(n);
    }
    text.resize(got);
    clear(fd);
    return text;
  }

  // A file in memory can always be cut back; the next frame's text then starts at 0.
  static void clear(int fd) {
    if (ftruncate(fd, 0) == 0) lseek(fd, 0, SEEK_SET);
  }
};

// Whether standard output and error are one file, whose lines must keep their order.
bool one_output() {
  struct stat out, err;
  return fstat(1, &out) == 0 && fstat(2, &err) == 0 && out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

struct Slot {
  bool done = false;
  int status = 0;
  std::string out, err;  // err is empty when out holds both streams
  util::HeldReplacements held;  // the frame's files until it is published
};

struct Pool;

struct Worker {
  Pool *pool = nullptr;
  pthread_t thread{};
  void *stack = nullptr;
  size_t mapped = 0;
  // The descriptors of the hold the caller's lead had open when the worker was started: the
  // worker's copy of the table does not keep them.
  std::vector<int> not_its_own;
};

// The hold under way on this thread, if any.
thread_local frame_output_hold *current_hold = nullptr;

// A program ending for want of memory puts out what this thread holds: its line among them.
void put_out_current_hold() {
  if (current_hold) current_hold->put_out(true);
}

struct Pool {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Slot> slots;
  std::vector<Worker> workers;  // reserved whole: a worker's record never moves
  const std::function<int(int)> *work = nullptr;
  int threads = 0;
  int allowed = 1;    // frames that may be worked on at once (frame_pool_allow)
  bool merged = false;
  int next = 0;       // the next frame to hand out
  int limit = 0;      // no frame from here on is needed (a frame before it failed)
  int published = 0;
  int working = 0;    // frames being worked on
  int running = 0;    // workers started and not yet over
  bool leading = false;  // the caller's lead is under way, one of the frames worked on
  bool stop = false;
  bool no_more = false;  // a worker could not be started: no more are tried

  // How many frames may be worked on at once now.
  int at_once() const { return std::clamp(allowed, 1, threads); }
};

// The pool and frame of the work running on this thread: a worker's frame, or the caller's
// lead.
struct Context {
  Pool *pool = nullptr;
  int frame = -1;
  bool caller = false;
};
thread_local Context current;

void *worker(void *arg) {
  Worker &self = *static_cast<Worker *>(arg);
  Pool *p = self.pool;
  Capture capture;
  const bool ok = capture.open(p->merged, self.not_its_own);
  std::unique_lock<std::mutex> hold(p->lock);
  if (!ok) p->no_more = true;
  while (ok && !p->stop && p->next < p->limit) {
    const int n = p->at_once();
    if (p->working >= n || p->next >= p->published + 2 * n) {
      p->changed.wait(hold);
      continue;
    }
    const int i = p->next++;
    p->working++;
    Slot &slot = p->slots[size_t(i)];
    hold.unlock();
    int status;
    std::string out, err;
    current = {p, i, false};
    try {
      util::RecoverableMemory recoverable;
      {
        util::HeldReplacements::Scope held(slot.held);
        status = (*p->work)(i);
      }
      out = Capture::take(1);
      if (!p->merged) err = Capture::take(2);
    } catch (const std::bad_alloc &) {
      // The frame is done again by the caller, without the frames ahead of it.
      status = -1;
    }
    current = {};
    Capture::clear(1);
    Capture::clear(2);
    hold.lock();
    p->working--;
    slot.status = status;
    slot.out.swap(out);
    slot.err.swap(err);
    slot.done = true;
    if (status != 0 && i + 1 < p->limit) p->limit = i + 1;
    p->changed.notify_all();
  }
  p->running--;
  p->changed.notify_all();
  return nullptr;
}

// Starts one more worker on a stack of its own, unmapped when the run ends; false when the
// system will not give one. Only the caller's thread starts workers: a thread shares the
// descriptor table of the thread that starts it, and a worker's holds its own files. What can
// fail (the copy of the held descriptors, the stack, the thread) is had before the worker's
// record is made, and nothing after it can fail: every record is of a thread that runs, which
// the run's end joins.
bool start_worker(Pool &p) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  Worker made;
  made.pool = &p;
  try {
    if (current_hold) made.not_its_own = current_hold->descriptors();
  } catch (const std::bad_alloc &) {
    return false;
  }
  made.mapped = FRAME_POOL_STACK + page;
  made.stack = mmap(nullptr, made.mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (made.stack == MAP_FAILED) return false;
  // The record has its place before the thread starts, since the thread is handed it; the
  // workers' room was reserved whole, so that neither the place nor an earlier record moves.
  if (p.workers.size() == p.workers.capacity()) {
    munmap(made.stack, made.mapped);
    return false;
  }
  Worker &w = p.workers.emplace_back(std::move(made));
  pthread_attr_t attr;
  bool started = false;
  // The lowest page guards against running off the stack.
  if (mprotect(w.stack, page, PROT_NONE) == 0 && pthread_attr_init(&attr) == 0) {
    started = pthread_attr_setstack(&attr, static_cast<char *>(w.stack) + page, FRAME_POOL_STACK) == 0 &&
              pthread_create(&w.thread, &attr, worker, &w) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    munmap(w.stack, w.mapped);
    p.workers.pop_back();
    return false;
  }
  p.running++;
  return true;
}

// As many workers as frames may be worked on at once, as far as the system gives them; with
// the pool's lock held, on the caller's thread.
void more_workers(Pool &p) {
  while (int(p.workers.size()) < p.at_once() - (p.leading ? 1 : 0) && !p.no_more && !p.stop)
    if (!start_worker(p)) p.no_more = true;
  p.changed.notify_all();
}

// Wakes workers out of a blocking call once the run is interrupted: a signal of the pool's own
// whose handler does nothing, so that the call returns EINTR. (The interrupting signal itself
// may be SIGPIPE, which some runtimes deliver at once even inside their own code.)
void woken(int) {}

struct WakeSignal {
  const int sig = SIGRTMIN;
  struct sigaction was {};
  bool installed = false;
  WakeSignal() {
    struct sigaction sa = {};
    sa.sa_handler = woken;
    sigemptyset(&sa.sa_mask);
    installed = sigaction(sig, &sa, &was) == 0;
  }
  ~WakeSignal() {
    if (installed) sigaction(sig, &was, nullptr);
  }
  void wake(const Worker &w) const {
    if (installed) pthread_kill(w.thread, sig);
  }
};

// Ends the workers once their frames are over (also on the way out of an exception, so that no
// worker outlives the run), and removes what the frames not published hold.
struct EndWorkers {
  Pool &p;
  WakeSignal waking;
  bool ended = false;

  void now() {
    if (ended) return;
    ended = true;
    std::unique_lock<std::mutex> hold(p.lock);
    p.stop = true;
    p.changed.notify_all();
    while (p.running > 0) {
      if (util::interrupt_signal())
        for (const Worker &w : p.workers) waking.wake(w);
      p.changed.wait_for(hold, std::chrono::milliseconds(20));
    }
    hold.unlock();
    for (Worker &w : p.workers) {
      pthread_join(w.thread, nullptr);
      munmap(w.stack, w.mapped);
    }
  }

  ~EndWorkers() {
    now();
    for (Slot &slot : p.slots) slot.held.abandon();
  }
};

// Copies the file in memory `from` to descriptor `to` from its start, without allocating (the
// frame it holds may have run out of memory); stops at the first failed write.
void copy_out(int from, int to) {
  char chunk[4096];
  off_t at = 0;
  for (ssize_t n; (n = pread(from, chunk, sizeof chunk, at)) > 0; at += n)
    if (!util::write_all(to, chunk, size_t(n))) return;
}

// The most files a frame has open at once: an input being read, or an output and the scratch
// file or temporary it is written through; and one to spare.
constexpr int kFrameFiles = 3;

// Whether the descriptor table still has room for a frame's files beside the hold's (a limit
// of open files, "ulimit -n", leaves only a few): a hold that took the last ones would fail
// the frame it holds the lines of, under a limit where a frame whose lines are not held
// works. Found by taking the descriptors and giving them back.
bool room_beside(int fd) {
  int spare[kFrameFiles];
  int had = 0;
  while (had < kFrameFiles && (spare[had] = fcntl(fd, F_DUPFD_CLOEXEC, 3)) >= 0) had++;
  for (int i = 0; i < had; i++) close(spare[i]);
  return had == kFrameFiles;
}

void put(FILE *stream, const std::string &text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

frame_output_hold::frame_output_hold() {
  std::fflush(stdout);
  std::fflush(stderr);
  const bool merged = one_output();
  for (int i = 0; i < 2; i++) {
    saved_[i] = fcntl(i + 1, F_DUPFD_CLOEXEC, 3);
    held_[i] = i == 1 && merged ? -1 : memfd_create("brannow frame output", MFD_CLOEXEC);
  }
  holding_ = saved_[0] >= 0 && saved_[1] >= 0 && held_[0] >= 0 && (merged || held_[1] >= 0) &&
             room_beside(saved_[0]) && dup2(held_[0], 1) == 1 && dup2(merged ? held_[0] : held_[1], 2) == 2;
  if (!holding_) {
    // What was moved goes back; the lines go out as they are printed.
    for (int i = 0; i < 2; i++)
      if (saved_[i] >= 0) dup2(saved_[i], i + 1);
    close_files();
  }
  outer_ = current_hold;
  current_hold = this;
  util::before_ending_for_want_of_memory(put_out_current_hold);
}

frame_output_hold::~frame_output_hold() {
  put_out(true);
  current_hold = outer_;
}

void frame_output_hold::put_out(bool end_line) {
  if (put_) return;
  put_ = true;
  std::fflush(stdout);
  std::fflush(stderr);
  if (holding_) {
    dup2(saved_[0], 1);
    dup2(saved_[1], 2);
  }
  // Also where nothing was held: a frame that fails ends its line before the run's line.
  if (end_line) util::write_all(1, "\n", 1);
  if (holding_) {
    holding_ = false;
    copy_out(held_[0], 1);
    if (held_[1] >= 0) copy_out(held_[1], 2);
  }
  close_files();
}

std::vector<int> frame_output_hold::descriptors() const {
  std::vector<int> open;
  for (int fd : {saved_[0], saved_[1], held_[0], held_[1]})
    if (fd >= 0) open.push_back(fd);
  return open;
}

void frame_output_hold::close_files() {
  for (int &fd : saved_)
    if (fd >= 0) close(std::exchange(fd, -1));
  for (int &fd : held_)
    if (fd >= 0) close(std::exchange(fd, -1));
}

int usable_processors(void) {
  int n = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    n = online > 0 ? int(std::min<long>(online, INT_MAX)) : 1;
  }
  // A cgroup limited to a share of the processors' time runs more threads no faster, each
  // holding a frame's memory.
  const int quota = util::cgroup_cpu_quota("/proc/self/cgroup", "/proc/self/mountinfo");
  return quota > 0 ? std::min(n, quota) : n;
}

void frame_pool_allow(int frames_at_once) {
  Pool *p = current.pool;
  if (!p) return;
  std::lock_guard<std::mutex> hold(p->lock);
  p->allowed = frames_at_once;
  if (current.caller)
    more_workers(*p);
  else
    p->changed.notify_all();  // the caller starts the workers when it next looks
}

bool frame_pool_turn(void) {
  Pool *p = current.pool;
  if (!p || current.caller) return true;
  const int i = current.frame;
  std::unique_lock<std::mutex> hold(p->lock);
  while (p->published < i && !p->stop && i < p->limit && !util::interrupt_signal())
    p->changed.wait_for(hold, std::chrono::milliseconds(20));
  return p->published >= i && !util::interrupt_signal();
}

void run_frames_in_order(int count, int threads, int frames_at_once, const std::function<int()> *lead,
                         const std::function<int(int)> &work, const std::function<int(int, int)> &publish,
                         frame_pool_result *result) {
  *result = frame_pool_result{};
  if (count <= 0) return;
  Pool p;
  p.threads = std::clamp(threads, 1, count);
  p.allowed = frames_at_once;
  p.slots = std::vector<Slot>(size_t(count));
  p.workers.reserve(size_t(p.threads));
  p.work = &work;
  p.merged = one_output();
  p.limit = count;
  EndWorkers end{p, {}};

  int i = 0;
  if (lead) {
    // The first frame on this thread, as one processor does it; workers start on the frames
    // after it as far as it lets them.
    p.next = 1;
    p.working = 1;
    p.leading = true;
    struct Leading {
      Pool &p;
      const Context outer = current;
      explicit Leading(Pool &pool) : p(pool) { current = {&p, 0, true}; }
      ~Leading() {
        current = outer;
        std::lock_guard<std::mutex> hold(p.lock);
        p.working--;
        p.leading = false;
      }
    };
    int status;
    {
      Leading leading(p);
      status = (*lead)();
    }
    result->interrupted = util::interrupt_signal();
    if (status != 0 || result->interrupted) {
      if (!result->interrupted) result->status = status;
      return;
    }
    std::lock_guard<std::mutex> hold(p.lock);
    p.published = result->published = i = 1;
    p.changed.notify_all();
    if (p.at_once() <= 1) return;
  }

  std::unique_lock<std::mutex> hold(p.lock);
  bool lines_out = false;  // the lines of frame i have gone out
  for (; i < count; i++) {
    lines_out = false;
    Slot &slot = p.slots[size_t(i)];
    for (;;) {
      more_workers(p);
      if (slot.done || util::interrupt_signal() || p.running == 0) break;
      p.changed.wait_for(hold, std::chrono::milliseconds(20));
    }
    if (!slot.done || slot.status != 0 || util::interrupt_signal()) break;
    hold.unlock();
    put(stdout, slot.out);
    put(stderr, slot.err);
    lines_out = true;
    // A reader of the output gone away interrupts the run there: nothing of this frame goes in.
    const int err = slot.held.commit();
    if (!util::interrupt_signal()) result->status = publish(i, err);
    hold.lock();
    if (util::interrupt_signal()) break;
    p.published = ++result->published;
    p.changed.notify_all();
    if (result->status != 0 || p.at_once() <= 1) break;
  }
  const bool started = i < p.next;
  hold.unlock();
  result->interrupted = util::interrupt_signal();
  if (result->interrupted && i < count && !lines_out && started) {
    // A run on one processor prints the lines of the frame the interrupt came in, and keeps
    // none of its files: so does this one, once the frame's work is over.
    end.now();
    Slot &slot = p.slots[size_t(i)];
    put(stdout, slot.out);
    put(stderr, slot.err);
  }
}
