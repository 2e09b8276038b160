// Frames worked on by several threads and published in frame order (see the header).
#include "brannow_frame_pool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util.h"

namespace {

// What the worker threads print, caught per thread: its own descriptor table, in which
// descriptors 1 and 2 are files in memory. Nothing else changes for the thread's code.
class Capture {
 public:
  bool open() {
    if (unshare(CLONE_FILES) != 0) return false;
    for (int fd : {1, 2}) {
      const int file = memfd_create("brannow frame output", MFD_CLOEXEC);
      if (file < 0) return false;
      const bool moved = dup2(file, fd) == fd;
      close(file);
      if (!moved) return false;
    }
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
    // A file in memory can always be cut back; the next frame's text then starts at 0.
    if (ftruncate(fd, 0) == 0) lseek(fd, 0, SEEK_SET);
    return text;
  }
};

struct Slot {
  bool done = false;
  int status = 0;
  std::string out, err;
  util::HeldReplacements held;  // the frame's files until it is published
};

struct Pool {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Slot> slots;
  const std::function<int(int)> *work = nullptr;
  int window = 0;     // frames handed out beyond the last published one
  int next = 0;       // the next frame to hand out
  int limit = 0;      // no frame from here on is needed (a frame before it failed)
  int published = 0;
  int ready = 0, failed = 0, running = 0;
  bool go = false, stop = false;
};

void worker(Pool *p) {
  Capture capture;
  const bool ok = capture.open();
  std::unique_lock<std::mutex> hold(p->lock);
  (ok ? p->ready : p->failed)++;
  p->changed.notify_all();
  p->changed.wait(hold, [p] { return p->go || p->stop; });
  while (ok && !p->stop) {
    if (p->next >= p->limit) break;
    if (p->next >= p->published + p->window) {
      p->changed.wait(hold);
      continue;
    }
    const int i = p->next++;
    Slot &slot = p->slots[size_t(i)];
    hold.unlock();
    int status;
    {
      util::HeldReplacements::Scope held(slot.held);
      status = (*p->work)(i);
    }
    std::string out = Capture::take(1), err = Capture::take(2);
    hold.lock();
    slot.status = status;
    slot.out.swap(out);
    slot.err.swap(err);
    slot.done = true;
    if (status != 0 && i + 1 < p->limit) p->limit = i + 1;
    p->changed.notify_all();
  }
  p->running--;
  p->changed.notify_all();
}

// Wakes a worker out of a blocking call with the signal that interrupted the run, when the
// program handles that signal (a default action would end the process instead).
void wake(std::thread &t, int sig) {
  struct sigaction now;
  if (sigaction(sig, nullptr, &now) != 0) return;
  if (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN) return;
  pthread_kill(t.native_handle(), sig);
}

void put(FILE *stream, const std::string &text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int usable_processors(void) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 1;
}

int run_frames_in_order(int count, int threads, const std::function<int(int)> &work,
                        const std::function<int(int, int)> &publish, frame_pool_result *result) {
  *result = frame_pool_result{};
  if (count <= 0) return 0;
  if (threads < 1) threads = 1;
  if (threads > count) threads = count;
  Pool p;
  p.slots = std::vector<Slot>(size_t(count));
  p.work = &work;
  p.limit = count;
  p.window = 2 * threads;
  p.running = threads;
  // What the workers print must reach their own descriptors at once, never the shared buffer.
  std::fflush(stdout);
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  std::vector<std::thread> pool;
  pool.reserve(size_t(threads));
  for (int t = 0; t < threads; t++) pool.emplace_back(worker, &p);
  auto end_workers = [&](int sig) {
    std::unique_lock<std::mutex> hold(p.lock);
    p.stop = true;
    p.changed.notify_all();
    while (p.running > 0) {
      if (sig) {
        hold.unlock();
        for (std::thread &t : pool) wake(t, sig);
        hold.lock();
      }
      p.changed.wait_for(hold, std::chrono::milliseconds(20));
    }
    hold.unlock();
    for (std::thread &t : pool) t.join();
  };
  {
    std::unique_lock<std::mutex> hold(p.lock);
    p.changed.wait(hold, [&] { return p.ready + p.failed == threads; });
    if (p.failed > 0) {
      hold.unlock();
      end_workers(0);
      return -1;
    }
    p.go = true;
    p.changed.notify_all();
  }

  for (int i = 0; i < count; i++) {
    Slot &slot = p.slots[size_t(i)];
    {
      std::unique_lock<std::mutex> hold(p.lock);
      while (!slot.done && !util::interrupt_signal()) p.changed.wait_for(hold, std::chrono::milliseconds(20));
    }
    if (util::interrupt_signal()) break;
    put(stdout, slot.out);
    put(stderr, slot.err);
    if (slot.status != 0) {
      result->status = slot.status;
      break;
    }
    const int err = slot.held.commit();
    if (util::interrupt_signal()) break;
    const int status = publish(i, err);
    if (status != 0) {
      result->status = status;
      break;
    }
    std::lock_guard<std::mutex> hold(p.lock);
    p.published = ++result->published;
    p.changed.notify_all();
  }
  result->interrupted = util::interrupt_signal();
  end_workers(result->interrupted);
  for (Slot &slot : p.slots) slot.held.abandon();
  return 0;
}
