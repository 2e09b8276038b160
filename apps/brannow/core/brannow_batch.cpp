// The batch road of steadied frames ("brannow track.mp -o OUT"): every frame of the range,
// steadied side by side on the threads the process may use and its memory holds, and published
// in frame order (brannow_frame_pool.h), so that the run's lines, files and status are those of
// the same run on one processor.
#include "brannow_batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brannow_frame_pool.h"
#include "brannow_state.h"
#include "brannow_steady.h"
#include "brannow_track_file.h"
#include "ras.h"
#include "util.h"

namespace {

// The frames of a batch run one after another, in this thread, from frame index `from` up to
// `to`.
int steady_frames_here(const std::vector<steady_frame_names> &names, const std::vector<MX_matrix> &matrices,
                       int fast, int wrap, steady_frame_size *sizes, size_t from, size_t to) {
  for (size_t i = from; i < to; i++) {
    if (util::interrupt_signal()) return STEADY_INTERRUPTED;
    const int status = steady_frame_work(names[i], &matrices[i], fast, wrap, 1, sizes, i == 0, nullptr);
    if (status != 0) return status;
    if (util::interrupt_signal()) return STEADY_INTERRUPTED;
    if (steady_output_check(names[i], 0, nullptr) != 0) return -1;
  }
  return 0;
}

// Whether every output can be written on another thread: replaced through a temporary beside
// it, which waits until its frame is published (frames that share a name, a prefix naming one
// file, are put in place in frame order like the others, so the last one stays), or a regular
// file written in place (a hard link, a file in a directory that takes no new files), which
// its frame writes only once the frames before it are out (marked in_turn). An output that is
// no regular file (a device, a pipe, a name in /proc, which may be our own standard output)
// has every frame done in turn on this thread.
bool outputs_can_wait(std::vector<steady_frame_names> &names) {
  for (steady_frame_names &n : names) {
    if (n.pattern < 0 || util::Replacement::through_temporary(n.output.c_str())) continue;
    if (!util::Replacement::overwritten_in_place(n.output.c_str())) return false;
    n.in_turn = true;
  }
  return true;
}

// Whether every input is a regular file, which frames worked on ahead may read in any order
// (a device the prefix names is read frame after frame).
bool inputs_can_wait(const std::vector<steady_frame_names> &names) {
  for (const steady_frame_names &n : names) {
    struct stat st;
    if (n.pattern >= 0 && (stat(n.input.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) return false;
  }
  return true;
}

// How many frames fit side by side in the memory the process's limits leave it
// (util::pieces_that_fit), the first frame being under way with `image` read: a frame takes
// its planes about twice over (the resampled planes beside the read ones; half as much again
// bilinearly), a few megabytes of buffers and a worker's stack. A frame that finds no room all
// the same is done again on its own (run_frames_in_order).
int frames_that_fit(const RAS_raster *image, int fast) {
  size_t planes = 0;
  for (int c = 0; c < RAS_NUM_CHAN; c++)
    if (image->plane8[c] || image->plane16[c]) planes += size_t(image->chan_size) * size_t(image->bytes_per_sample);
  const size_t frame = planes * (fast ? 5 : 4) / 2 + (size_t(4) << 20);
  return util::pieces_that_fit(frame, FRAME_POOL_STACK, frame - planes);
}

// The same frames on the threads this process may use, published in frame order; alone in
// this thread when only one may be used, and from the frame where the workers stopped.
int steady_frames(std::vector<steady_frame_names> &names, const std::vector<MX_matrix> &matrices, int fast,
                  int wrap) {
  // Every line goes out as it is printed, so that a frame's output and error lines are merged
  // in the order they were printed, on one thread as on several.
  std::fflush(stdout);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  steady_frame_size sizes;
  const int threads = int(std::min<size_t>(size_t(usable_processors()), names.size()));
  if (threads < 2 || !outputs_can_wait(names) || !inputs_can_wait(names))
    return steady_frames_here(names, matrices, fast, wrap, &sizes, 0, names.size());
  // Under a memory limit the first frame is done on this thread, as on one processor: once it
  // is read, its size tells how many frames fit beside each other, and workers begin on the
  // frames after it; where only one fits, no thread is started at all.
  const bool limited = util::memory_room().least() != SIZE_MAX;
  sizes.on_first = [&](const RAS_raster *image) { frame_pool_allow(frames_that_fit(image, fast)); };
  const std::function<int()> first = [&] { return steady_frames_here(names, matrices, fast, wrap, &sizes, 0, 1); };
  frame_pool_result result;
  run_frames_in_order(
      int(names.size()), threads, limited ? 1 : threads, limited ? &first : nullptr,
      [&](int i) {
        return steady_frame_work(names[size_t(i)], &matrices[size_t(i)], fast, wrap, 1, &sizes, i == 0, nullptr);
      },
      [&](int i, int err) { return steady_output_check(names[size_t(i)], err, nullptr); }, &result);
  if (result.interrupted) return STEADY_INTERRUPTED;
  if (result.status != 0) return result.status;
  return steady_frames_here(names, matrices, fast, wrap, &sizes, size_t(result.published), names.size());
}

}  // namespace

int batch_steady_frames(const char *track_file, const char *match_file, const char *output_prefix, int inverse,
                        int integer, int fast, int wrap) {
  if (!output_prefix || !*output_prefix) {
    std::fprintf(stderr, "brannow ERROR: no output prefix\n");
    return 1;
  }
  if (preferences_path) anamorphic = truncate_to_int(constant_or(preferences_path, "anamorphic", anamorphic));

  MP_head *match_head = nullptr;
  MP_path *match = nullptr;
  auto finish = [&](int status) {
    if (match_head) MP_destroy(match_head);
    if (int sig = util::interrupt_signal()) return 128 + sig;
    return status;
  };
  // A file that cannot be used is no fault of the command line: its line is enough, without
  // the usage text.
  if (match_file) {
    match_head = read_track_data(match_file);
    if (!match_head) {
      // Memory that ran out is told by the library's line, which names the file.
      if (errno != ENOMEM) std::fprintf(stderr, "brannow ERROR: cannot open other track file %s\n", match_file);
      return finish(1);
    }
    match = MP_path_find(match_head, MOTION_PATH_NAME);
    if (!match) {
      std::fprintf(stderr, "brannow ERROR: cannot find path motion in %s\n", match_file);
      return finish(1);
    }
  }

  if (!track_file) {
    std::fprintf(stderr, "brannow ERROR: no -mp flag specified\n");
    const int status = finish(1);
    return status == 1 ? BATCH_NO_TRACK_FILE : status;
  }
  // A batch run steadies by keys the track file holds: a name that is not there is no new
  // track file here, only a file that cannot be opened.
  struct stat st;
  if (stat(track_file, &st) != 0) {
    if (MP_head *h = read_track_data(track_file)) MP_destroy(h);  // the library's own line
    std::fprintf(stderr, "brannow ERROR: cannot open mp file %s\n", track_file);
    return finish(1);
  }
  // main has loaded and upgraded the track file already; read it only when it has not.
  if (!track_head || !track_file_name || std::strcmp(track_file_name, track_file) != 0) {
    if (load_track_file(track_file, 0) != TRACK_OK) return finish(1);
    if (preferences_path) anamorphic = truncate_to_int(constant_or(preferences_path, "anamorphic", anamorphic));
  }
  if (!motion_path) {
    std::fprintf(stderr, "brannow ERROR: cannot file 'motion' path in %s\n", track_file);
    return finish(1);
  }
  if (!frame_info) return finish(1);
  const int min = frame_info->minframe, max = frame_info->maxframe, step = frame_info->step;
  if (MP_num_points(motion_path) == 0) {
    std::fprintf(stderr, "brannow ERROR: no keys in motion path of %s\n", track_file);
    return finish(1);
  }
  const struct {
    const MP_path *motion;
    const char *file;
  } motions[] = {{motion_path, track_file}, {match, match_file}};
  for (const auto &m : motions) {
    const int key = m.motion ? key_times_finite(m.motion) : -1;
    if (key >= 0) {
      std::fprintf(stderr, "brannow ERROR: the time of key %d of the motion path in %s is not a number\n", key,
                   m.file);
      return finish(1);
    }
  }
  if (min < first_key_frame(motion_path)) {
    std::fprintf(stderr, "minframe %d less than first frame in motion path\n", min);
    return finish(1);
  }
  if (last_key_frame(motion_path) < max) {
    std::fprintf(stderr, "maxframe %d greater than last frame in motion path\n", max);
    return finish(1);
  }
  if (step < 1) {
    std::fprintf(stderr, "brannow ERROR: frame step %d is below 1\n", step);
    return finish(1);
  }
  if (integer) {
    if (constant_or(motion_path, "rotate_active", 0) != 0)
      std::printf("brannow Warning: -integer implies rotate set to 0\n");
    if (constant_or(motion_path, "scale_active", 0) != 0) std::printf("brannow Warning: -integer implies scale set to 1\n");
  }

  std::vector<steady_frame_names> names;
  if (steady_run_names(min, max, step, output_prefix, track_file, match_file, &names, nullptr) != 0) return finish(1);
  // A matrix that cannot be had stays non-finite, and its frame is refused in its turn.
  std::vector<MX_matrix> matrices(names.size());
  for (size_t i = 0; i < names.size(); i++)
    if (batch_frame_matrix(motion_path, match, names[i].frame, integer, inverse, anamorphic, &matrices[i]) != 0)
      for (auto &row : matrices[i])
        for (float &v : row) v = NAN;

  return finish(steady_frames(names, matrices, fast, wrap) == 0 ? 0 : 1);
}
