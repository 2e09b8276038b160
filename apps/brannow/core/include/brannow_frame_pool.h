// The frames of a batch run worked on several threads at once and published as if they had
// been done one after another: what each frame prints appears in frame order, its files are
// put in place in frame order, and nothing of a frame after the last one published is left.
//
// Each worker thread has a descriptor table of its own (unshare(CLONE_FILES)) whose standard
// output and error are files in memory, so everything a frame prints, the raster library's
// lines and those of the libraries under it included, is caught per frame without changing
// any of them; when both streams are one file (a farm's "> log 2>&1", a terminal) one file
// in memory takes both, so that their lines keep the order they were printed in. The caller
// keeps standard output unbuffered, so that nothing a worker prints waits in the shared stdio
// buffer. The files a frame writes through util::Replacement wait as temporaries
// (util::HeldReplacements) until the frame is published.
#ifndef BRANNOW_FRAME_POOL_H
#define BRANNOW_FRAME_POOL_H

#include <functional>
#include <vector>

// The number of processors this process may run on: those of its affinity (taskset, cpusets
// and farm slots count), no more than its cgroup's CPU quota gives (util::cgroup_cpu_quota);
// at least 1.
int usable_processors(void);

// The stack of each worker thread: frames keep their pixels on the heap, so a small stack
// leaves the address space (a farm's "ulimit -v") to them.
#define FRAME_POOL_STACK (size_t(2) << 20)

struct frame_pool_result {
  int published;    // frames published, from the first on
  int status;       // the status of a lead or a publish that stopped the run after its lines, or 0
  int interrupted;  // the signal that stopped the run (util::note_interrupt), or 0
};

// Runs work(i) for i from 0 to count - 1 on up to `threads` worker threads, each frame's work
// running where running out of memory fails that frame alone (util::RecoverableMemory; a
// std::bad_alloc fails it too). No more than frames_at_once frames are worked on at once
// (frame_pool_allow changes it as the run goes), and no frame more than twice that many ahead
// of the last one published. In the calling thread and in frame order each frame whose work
// returned 0 is then published: what it printed goes to standard output and error, its held
// files are put in place, and publish(i, err) runs with the errno of that (0 when all went in),
// returning 0 to go on; a non-zero status stops the run there (result->status).
//
// With `lead`, frame 0 is lead() on the calling thread instead, as a run on one processor does
// it: its lines go out as they are printed and its files are put in place as they are
// written, while workers take the frames after it as far as frame_pool_allow lets them (no
// worker starts while one frame at a time is allowed). A lead that fails stops the run with
// its status, and nothing of the frames after it is left.
//
// The run stops before publishing the first frame whose work failed, and after a published
// frame when no more than one frame may be worked on at once: the frames after the last one
// published are dropped, their held files removed, the workers ended, and the caller does the
// rest itself, one frame after another, beginning with the one that failed (so that a frame
// that failed for want of what the frames ahead of it held, memory or disk space, is done
// again as a one-core run would do it, and fails only if it fails there). An interrupt stops
// the run the same way once the frames being worked on are over (a worker blocked in a read
// is woken by the signal); the frame it came in, when its work had begun, has its lines
// printed as one processor prints them and keeps no file. Workers that cannot be started are
// done without; with none, nothing is published.
void run_frames_in_order(int count, int threads, int frames_at_once, const std::function<int()> *lead,
                         const std::function<int(int)> &work, const std::function<int(int, int)> &publish,
                         frame_pool_result *result);

// Within lead() or work(i): from now on `frames_at_once` frames may be worked on at once
// (clamped to 1 and the pool's threads), for work that learns what a frame takes only once it
// has begun. Nothing outside a pool.
void frame_pool_allow(int frames_at_once);

// Within work(i): waits until every frame before i is published, for work that must not touch
// what it shares with them before that (a file written in place, which no temporary holds
// back). False when the run stops first (a frame before it failed, an interrupt): the work
// then leaves that undone and returns. True at once outside a pool and in lead().
bool frame_pool_turn(void);

// Everything the calling thread prints from its making on (standard output and error, into
// one file in memory when they are one file) is held until put_out, for a frame whose lines
// are laid out only once it is known how it ended: put_out(true) first ends the line standard
// output was left on, and put_out(false) leaves that line open for what was held to continue
// it. Going out of scope, or the program ending for want of memory, puts out what is still held
// as put_out(true) does. Where the files in memory cannot be had, or they would leave too few
// descriptors for the frame's own files, the lines go out as they are printed.
class frame_output_hold {
 public:
  frame_output_hold();
  ~frame_output_hold();
  frame_output_hold(const frame_output_hold &) = delete;
  frame_output_hold &operator=(const frame_output_hold &) = delete;
  void put_out(bool end_line);
  // Its files while it holds (for workers started meanwhile, whose copy of the descriptor
  // table must not keep them).
  std::vector<int> descriptors() const;

 private:
  void close_files();

  int saved_[2] = {-1, -1};  // standard output and error while held
  int held_[2] = {-1, -1};   // what was printed on each; one file for both when merged
  bool holding_ = false;
  bool put_ = false;  // put out already
  frame_output_hold *outer_ = nullptr;
};

#endif
