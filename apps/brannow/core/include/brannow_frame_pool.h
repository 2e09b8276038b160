// The frames of a batch run worked on several threads at once and published as if they had
// been done one after another: what each frame prints appears in frame order, its files are
// put in place in frame order, and the first frame that fails ends the run with nothing of the
// frames after it left behind.
//
// Each worker thread has a descriptor table of its own (unshare(CLONE_FILES)) whose standard
// output and error are files in memory, so everything a frame prints, the raster library's
// lines and those of the libraries under it included, is caught per frame without changing
// any of them; standard output is unbuffered while the run lasts, so that nothing a worker
// prints waits in the shared stdio buffer. The files a frame writes through util::Replacement
// wait as temporaries (util::HeldReplacements) until the frame is published.
#ifndef BRANNOW_FRAME_POOL_H
#define BRANNOW_FRAME_POOL_H

#include <functional>

// The number of processors this process may run on (its affinity, so taskset, cpusets and
// farm slots count), at least 1.
int usable_processors(void);

struct frame_pool_result {
  int published;    // frames published, from the first on
  int status;       // the status of the frame that stopped the run, 0 when none did
  int interrupted;  // the signal that stopped the run (util::note_interrupt), or 0
};

// Runs work(i) for i from 0 to count - 1 on `threads` worker threads, never more than two
// frames per thread ahead of the last one published. In the calling thread and in frame order,
// each frame is then published: what it printed goes to standard output and error; when its
// work returned 0 its held files are put in place and publish(i, err) runs with the errno of
// that (0 when all went in), returning 0 to go on. A non-zero status from work or publish stops
// the run: the frames after it are dropped, their held files removed. An interrupt stops it
// the same way once the frames being worked on are over (a worker blocked in a read is woken by
// the signal). -1 when the workers cannot be set up, before any frame was worked on; the caller
// then does the frames itself.
int run_frames_in_order(int count, int threads, const std::function<int(int)> &work,
                        const std::function<int(int, int)> &publish, frame_pool_result *result);

#endif
