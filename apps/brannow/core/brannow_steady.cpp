// Steadied frames: steady matrices, the names of a run, one steadied frame, and the
// interactive run, one frame per step (the batch road is brannow_batch.cpp).
#include "brannow_steady.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "brannow_estimate.h"
#include "brannow_frame_pool.h"
#include "brannow_frames.h"
#include "brannow_state.h"
#include "ras.h"
#include "util.h"

namespace {

steady_run run;
steady_frame_size run_size;  // the interactive run's

// One line on standard error; the same text for a dialog, without its line break and without
// the "brannow ERROR: " that tells the line apart on the terminal (the dialog says "Error:").
void report(std::string *error, const char *format, ...) __attribute__((format(printf, 2, 3)));
void report(std::string *error, const char *format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line(n > 0 ? size_t(n) + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(&line[0], line.size(), format, again);
  va_end(again);
  line.resize(n > 0 ? size_t(n) : 0);
  std::fprintf(stderr, "%s\n", line.c_str());
  const char tag[] = "brannow ERROR: ";
  if (error) *error = line.rfind(tag, 0) == 0 ? line.substr(sizeof tag - 1) : line;
}

// A frame that could not be written: the line, and for the dialog the name with the system's
// reason, as a failed Write of the track file says it.
void report_not_created(std::string *error, const std::string &output, int err) {
  report(error, "brannow ERROR: cannot create output file %s", output.c_str());
  if (error) *error = "cannot create " + output + util::reason(err);
}

// A frame whose reader or writer has told its fault in its own line: memory that ran out, or a
// damaged file. One fault, one line: only the dialog gets the text.
void told(std::string *error, const std::string &text) {
  if (error) *error = text;
}

// Writers report their own faults; the ones that return a status have it checked here too.
template <class R>
int write_with(R (*writer)(RAS_raster *, const char *), RAS_raster *r, const char *name) {
  if constexpr (std::is_void_v<R>) {
    writer(r, name);
    return 0;
  } else {
    return writer(r, name) == 0 ? 0 : -1;
  }
}

int write_frame(RAS_raster *r, const char *name, int kind) {
  switch (kind) {
    case STEADY_WRITE_SGI: return write_with(RAS_write_sgi, r, name);
    case STEADY_WRITE_CINEON: return write_with(RAS_write_cineon, r, name);
    case STEADY_WRITE_TIFF: return write_with(RAS_write_tiff, r, name);
    default: return write_with(RAS_write, r, name);
  }
}

void resample(RAS_raster *r, MX_matrix *m, int fast, int wrap) {
  if (fast)
    (wrap ? RAS_transform_bilinear_wrap : RAS_transform_bilinear)(r, m);
  else
    (wrap ? RAS_transform_wrap : RAS_transform)(r, m);
}

// A file by device and inode, for names that differ but reach the same file.
struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

bool file_id(const std::string &name, FileId *id) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

// Whether name is `other` (a file of the run that no output may replace): the same name or
// the same file.
bool is_file(const std::string &name, const bool have_id, const FileId &id, const char *other) {
  if (!other || !*other) return false;
  if (name == other) return true;
  FileId o;
  return have_id && file_id(other, &o) && !(o < id) && !(id < o);
}

}  // namespace

double constant_or(const MP_path *p, const char *name, double fallback) {
  return p && MP_get_constant_index(p, name) >= 0 ? MP_constant_read(p, name) : fallback;
}

int first_key_frame(const MP_path *motion) { return MP_value_read_int(motion, 0, "t"); }
int last_key_frame(const MP_path *motion) { return MP_value_read_int(motion, MP_num_points(motion) - 1, "t"); }

void steady_values_at(const MP_path *motion, float frame, steady_values *v) {
  double p[6];
  motion_values_at(motion, frame, p);
  v->translate_x = p[0];
  v->translate_y = p[1];
  v->rotate = p[2];
  v->scale = p[3];
  v->scale_x = p[4];
  v->scale_y = p[5];
  v->center_x = constant_or(motion, "center_x", 0);
  v->center_y = constant_or(motion, "center_y", 0);
  v->global_scale = constant_or(motion, "global_scale", 1);
}

void round_steady_values(steady_values *v) {
  v->translate_x = std::floor(v->translate_x + 0.5);
  v->translate_y = std::floor(v->translate_y + 0.5);
  v->rotate = 0;
  v->scale = v->scale_x = v->scale_y = 1;
}

void build_steady_matrix(const steady_values *v, int ana, MX_matrix *m) {
  MX_matrix motion;
  build_motion_matrix(v->translate_x, v->translate_y, v->rotate, v->scale, v->scale_x, v->scale_y, v->center_x,
                      v->center_y, ana, &motion);
  // The global scale acts last: T(c) S(g) T(-c) on the left of the motion transform.
  MX_matrix global;
  MX_identity(&global);
  MX_translate(&global, float(v->center_x), float(v->center_y), 0);
  const float g = float(v->global_scale);
  MX_scale(&global, g, g, g);
  MX_translate(&global, float(-v->center_x), float(-v->center_y), 0);
  MX_multiply(&motion, &global, m);
}

int batch_frame_matrix(const MP_path *motion, const MP_path *match, int frame, int integer, int inverse, int ana,
                       MX_matrix *m) {
  steady_values own;
  steady_values_at(motion, float(frame), &own);
  if (integer) round_steady_values(&own);
  build_steady_matrix(&own, ana, m);
  if (match) {
    steady_values other;
    steady_values_at(match, float(frame), &other);
    if (integer) round_steady_values(&other);
    MX_matrix theirs, undo, both;
    build_steady_matrix(&other, ana, &theirs);
    if (!steady_matrix_usable(&theirs) || MX_invert(&theirs, &undo) == 0) return -1;
    // Row vectors: the own matrix acts first, then the match's inverse.
    MX_multiply(m, &undo, &both);
    std::memcpy(m, &both, sizeof both);
  }
  if (inverse) {
    MX_matrix inv;
    if (!steady_matrix_usable(m) || MX_invert(m, &inv) == 0) return -1;
    std::memcpy(m, &inv, sizeof inv);
  }
  return 0;
}

int steady_matrix_usable(const MX_matrix *m) { return RAS_matrix_usable(m); }

int key_times_finite(const MP_path *motion) {
  if (!motion || MP_get_track_index(motion, "t") < 0) return -1;
  for (int i = 0; i < MP_num_points(motion); i++)
    if (!std::isfinite(MP_value_read(motion, i, "t"))) return i;
  return -1;
}

int steady_output_kind(int pattern, int batch) {
  if (pattern == 4 || pattern == 5) return STEADY_WRITE_CINEON;
  if (pattern == 8 || pattern == 9) return STEADY_WRITE_TIFF;
  return batch ? STEADY_WRITE_BY_EXTENSION : STEADY_WRITE_SGI;
}

int steady_run_names(int min, int max, int step, const char *output_prefix, const char *track_file,
                     const char *match_file, std::vector<steady_frame_names> *names, std::string *error) {
  names->clear();
  if (step < 1) step = 1;
  const char *prefix = image_prefix ? image_prefix : "";
  // Every input of the run, by name and by file, with the index of its frame.
  std::map<std::string, size_t> input_names;
  std::map<FileId, size_t> input_files;
  for (long long f = min; f <= max; f += step) {
    steady_frame_names n;
    n.frame = int(f);
    n.pattern = find_frame_file(prefix, n.frame, STEADY_FRAME_PATTERNS, &n.input);
    if (n.pattern >= 0) {
      n.output = frame_file_name(output_prefix, n.pattern, n.frame);
      input_names.emplace(n.input, names->size());
      FileId id;
      if (file_id(n.input, &id)) input_files.emplace(id, names->size());
    }
    const bool missing = n.pattern < 0;
    names->push_back(std::move(n));
    if (missing) break;  // the run stops there: no later frame is reached
  }
  for (const steady_frame_names &n : *names) {
    if (n.pattern < 0) continue;
    FileId id{};
    const bool have_id = file_id(n.output, &id);
    auto by_name = input_names.find(n.output);
    auto by_file = have_id ? input_files.find(id) : input_files.end();
    if (by_name != input_names.end() || by_file != input_files.end()) {
      const steady_frame_names &in = (*names)[by_name != input_names.end() ? by_name->second : by_file->second];
      report(error, "brannow ERROR: output file %s is the input file %s (output of frame %d, input of frame %d)",
             n.output.c_str(), in.input.c_str(), n.frame, in.frame);
      return -1;
    }
    if (is_file(n.output, have_id, id, track_file)) {
      report(error, "brannow ERROR: output file %s is the track file %s (output of frame %d)", n.output.c_str(),
             track_file, n.frame);
      return -1;
    }
    if (is_file(n.output, have_id, id, match_file)) {
      report(error, "brannow ERROR: output file %s is the match file %s (output of frame %d)", n.output.c_str(),
             match_file, n.frame);
      return -1;
    }
  }
  return 0;
}

void steady_frame_size::first(const steady_frame_names &n, const RAS_raster *image) {
  // The name only words a later frame's refusal: without the memory for it the size is told all
  // the same, since frames on other threads wait for it.
  std::string name;
  try {
    if (image) name = n.input;
  } catch (const std::bad_alloc &) {
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    state_ = image ? 1 : -1;
    if (image) {
      width_ = image->width;
      height_ = image->height;
      name_.swap(name);
    }
  }
  known_.notify_all();
  if (image && on_first) on_first(image);
}

bool steady_frame_size::matches(const RAS_raster *image, std::string *why) {
  std::unique_lock<std::mutex> hold(lock_);
  known_.wait(hold, [this] { return state_ != 0; });
  if (state_ < 0 || (image->width == width_ && image->height == height_)) return true;
  *why = "is " + std::to_string(image->width) + " x " + std::to_string(image->height) + " pixels, not " +
         std::to_string(width_) + " x " + std::to_string(height_) + " like the run's first frame " + name_;
  return false;
}

int steady_frame_work(const steady_frame_names &n, const MX_matrix *m, int fast, int wrap, int batch,
                      steady_frame_size *sizes, bool first, std::string *error) {
  // The frames after the first learn its size whatever becomes of it.
  struct Unread {
    steady_frame_size *sizes;
    const steady_frame_names &n;
    ~Unread() {
      if (sizes) sizes->first(n, nullptr);
    }
  } unread{first ? sizes : nullptr, n};
  if (!steady_matrix_usable(m)) {
    report(error, "brannow ERROR: bad transform at frame %d", n.frame);
    return -1;
  }
  if (n.pattern < 0) {
    const char *prefix = image_prefix ? image_prefix : "";
    std::string name;
    if (const int err = unreadable_frame_file(prefix, n.frame, STEADY_FRAME_PATTERNS, &name))
      report(error, "brannow ERROR: cannot read %s%s", name.c_str(), util::reason(err).c_str());
    else
      report(error, "brannow ERROR: cannot open %s%d (tried %s)", prefix, n.frame,
             frame_names_tried(prefix, n.frame, STEADY_FRAME_PATTERNS).c_str());
    return -1;
  }
  std::printf("Doing %s...", n.input.c_str());
  std::fflush(stdout);
  // What the frame prints (the reader's, the resampler's and the writer's lines) continues the
  // "Doing" line of a frame that is steadied, as it always has; when the frame fails, it comes
  // after that line has ended, and the run's line after it, unless the reader's or writer's
  // line told the fault (memory that ran out, a damaged file).
  frame_output_hold held;
  int damaged = 0;
  util::MemoryFaults memory;
  // Freed also when running out of memory fails the frame on a worker thread.
  std::unique_ptr<RAS_raster, void (*)(RAS_raster *)> image(read_frame_file(n.input.c_str(), nullptr, &damaged),
                                                            RAS_free);
  if (!image) {
    held.put_out(true);
    if (util::interrupt_signal()) return STEADY_INTERRUPTED;
    if (memory.told())
      told(error, "cannot read " + n.input + util::reason(ENOMEM));
    else if (damaged)
      told(error, "cannot read " + n.input + FRAME_DAMAGED);
    else
      report(error, "brannow ERROR: cannot read %s", n.input.c_str());
    return -1;
  }
  std::string other_size;
  if (first) {
    unread.sizes = nullptr;
    sizes->first(n, image.get());
  } else if (sizes && !sizes->matches(image.get(), &other_size)) {
    held.put_out(true);
    report(error, "brannow ERROR: %s %s", n.input.c_str(), other_size.c_str());
    return -1;
  }
  MX_matrix matrix;
  std::memcpy(&matrix, m, sizeof matrix);
  resample(image.get(), &matrix, fast, wrap);
  int written, write_errno;
  util::ScratchFaults scratch;
  util::MemoryFaults write_memory;
  {
    // The frame is written beside the others into its scratch file; only putting it in place
    // waits for the frames before it.
    util::InPlaceTurn turn(n.in_turn ? frame_pool_turn : nullptr);
    written = write_frame(image.get(), n.output.c_str(), steady_output_kind(n.pattern, batch));
    write_errno = errno;  // the writer's reason, before anything else may change it
  }
  image.reset();
  if (written != 0) {
    held.put_out(true);
    if (util::interrupt_signal()) return STEADY_INTERRUPTED;
    // A scratch file that could not be had was told in its own line: the output is not at fault.
    if (const char *line = scratch.told()) {
      told(error, line);
      return -1;
    }
    if (write_memory.told()) {
      told(error, "cannot create " + n.output + util::reason(ENOMEM));
      return -1;
    }
    report_not_created(error, n.output, write_errno);
    return -1;
  }
  held.put_out(false);
  std::printf("\n");
  return 0;
}

int steady_output_check(const steady_frame_names &n, int put_in_place, std::string *error) {
  if (put_in_place == 0 && access(n.output.c_str(), W_OK) == 0) return 0;
  report_not_created(error, n.output, put_in_place ? put_in_place : errno);
  return -1;
}

// ---- the interactive run ----

int start_steady_generation(int min, int max, int step, const char *prefix, int fast, int wrap,
                            const char **message) {
  const char *refusal = nullptr;
  if (!motion_path) {
    std::fprintf(stderr, "ERROR: motion path undefined\n");
    refusal = "motion path undefined";
  } else if (step < 1) {
    std::fprintf(stderr, "ERROR: frame step %d is below 1\n", step);
    refusal = "frame step below 1";
  } else if (!prefix || !*prefix) {
    refusal = "no output prefix";
  } else if (MP_num_points(motion_path) == 0) {
    refusal = "no keys in motion path";
  } else if (key_times_finite(motion_path) >= 0) {
    refusal = "a key time of the motion path is not a number";
  } else if (min < first_key_frame(motion_path)) {
    refusal = "min less than first frame in motion path";
  } else if (max > last_key_frame(motion_path)) {
    refusal = "max greater than last frame in motion path";
  }
  if (message) *message = refusal;
  if (refusal) return -1;
  std::vector<steady_frame_names> names;
  std::string error;
  if (steady_run_names(min, max, step, prefix, track_file_name, nullptr, &names, &error) != 0) {
    run.error = error;
    if (message) *message = run.error.c_str();
    return -1;
  }
  run = steady_run{};
  run.running = 1;
  run.steady_frame = min;
  run.steady_end = max;
  run.steady_increment = step;
  run.steady_prefix = prefix;
  run.steady_fast = fast;
  run.steady_wrap = wrap;
  run.names = std::move(names);
  return 0;
}

int steady_generation_step(double global_scale) {
  if (!run.running) return 0;
  if (!motion_path || run.next >= run.names.size()) {
    end_steady_generation();
    return 0;
  }
  const steady_frame_names &n = run.names[run.next];
  steady_values v;
  steady_values_at(motion_path, float(n.frame), &v);
  v.global_scale = global_scale;
  MX_matrix m;
  build_steady_matrix(&v, anamorphic, &m);
  if (steady_frame_work(n, &m, run.steady_fast, run.steady_wrap, 0, &run_size, run.next == 0, &run.error) != 0 ||
      steady_output_check(n, 0, &run.error) != 0) {
    end_steady_generation();
    return -1;
  }
  run.next++;
  if (run.next >= run.names.size()) {
    end_steady_generation();
    return 0;
  }
  run.steady_frame = run.names[run.next].frame;
  return 1;
}

void end_steady_generation(void) { run.running = 0; }

const steady_run *steady_generation(void) { return &run; }
