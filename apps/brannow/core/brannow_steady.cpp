// Steadied frames, interactively one frame per step and in batch over the whole range.
#include "brannow_steady.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "brannow_batch.h"
#include "brannow_estimate.h"
#include "brannow_frames.h"
#include "brannow_start.h"
#include "brannow_state.h"
#include "brannow_track_file.h"
#include "ras.h"

namespace {

steady_run run;

double constant_or(const MP_path *p, const char *name, double fallback) {
  return p && MP_get_constant_index(p, name) >= 0 ? MP_constant_read(p, name) : fallback;
}

// One line on standard error; the same text, without its line break, for a dialog.
void report(std::string *error, const char *format, ...) __attribute__((format(printf, 2, 3)));
void report(std::string *error, const char *format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", line);
  if (error) *error = line;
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

// The output would overwrite its own source: the same name, or another name of the same file.
bool same_file(const std::string &in, const std::string &out) {
  if (in == out) return true;
  struct stat a, b;
  return stat(in.c_str(), &a) == 0 && stat(out.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int first_key_frame(const MP_path *motion) { return MP_value_read_int(motion, 0, "t"); }
int last_key_frame(const MP_path *motion) { return MP_value_read_int(motion, MP_num_points(motion) - 1, "t"); }

}  // namespace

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

int steady_matrix_usable(const MX_matrix *m) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      if (!std::isfinite((*m)[r][c])) return 0;
  const double det = double((*m)[0][0]) * (*m)[1][1] - double((*m)[0][1]) * (*m)[1][0];
  return std::fabs(det) >= 1e-8;
}

int steady_output_kind(int pattern, int batch) {
  if (pattern == 4 || pattern == 5) return STEADY_WRITE_CINEON;
  if (pattern == 8 || pattern == 9) return STEADY_WRITE_TIFF;
  return batch ? STEADY_WRITE_BY_EXTENSION : STEADY_WRITE_SGI;
}

int steady_frame_file(int frame, const MX_matrix *m, const char *output_prefix, int fast, int wrap, int batch,
                      std::string *error) {
  if (!steady_matrix_usable(m)) {
    report(error, "brannow ERROR: bad transform at frame %d", frame);
    return -1;
  }
  const char *prefix = image_prefix ? image_prefix : "";
  std::string in;
  const int pattern = find_frame_file(prefix, frame, STEADY_FRAME_PATTERNS, &in);
  if (pattern < 0) {
    report(error, "brannow ERROR: cannot open %s%d", prefix, frame);
    return -1;
  }
  const std::string out = frame_file_name(output_prefix, pattern, frame);
  if (same_file(in, out)) {
    report(error, "brannow ERROR: output file %s is the input file", out.c_str());
    return -1;
  }
  std::printf("Doing %s...", in.c_str());
  std::fflush(stdout);
  RAS_raster *image = RAS_read(in.c_str());
  if (!image) {
    std::printf("\n");
    report(error, "brannow ERROR: cannot read %s", in.c_str());
    return -1;
  }
  MX_matrix matrix;
  std::memcpy(&matrix, m, sizeof matrix);
  resample(image, &matrix, fast, wrap);
  const int written = write_frame(image, out.c_str(), steady_output_kind(pattern, batch));
  std::printf("\n");
  RAS_free(image);
  if (written != 0 || access(out.c_str(), W_OK) != 0) {
    report(error, "brannow ERROR: cannot create output file %s", out.c_str());
    return -1;
  }
  return 0;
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
  } else if (min < first_key_frame(motion_path)) {
    refusal = "min less than first frame in motion path";
  } else if (max > last_key_frame(motion_path)) {
    refusal = "max greater than last frame in motion path";
  }
  if (message) *message = refusal;
  if (refusal) return -1;
  run = steady_run{};
  run.running = 1;
  run.steady_frame = min;
  run.steady_end = max;
  run.steady_increment = step;
  run.steady_prefix = prefix;
  run.steady_fast = fast;
  run.steady_wrap = wrap;
  return 0;
}

int steady_generation_step(double global_scale) {
  if (!run.running) return 0;
  if (!motion_path) {
    end_steady_generation();
    return 0;
  }
  const int frame = run.steady_frame;
  steady_values v;
  steady_values_at(motion_path, float(frame), &v);
  v.global_scale = global_scale;
  MX_matrix m;
  build_steady_matrix(&v, anamorphic, &m);
  if (steady_frame_file(frame, &m, run.steady_prefix.c_str(), run.steady_fast, run.steady_wrap, 0, &run.error) != 0) {
    end_steady_generation();
    return -1;
  }
  const long long next = (long long)frame + run.steady_increment;
  if (next > run.steady_end) {
    end_steady_generation();
    return 0;
  }
  run.steady_frame = int(next);
  return 1;
}

void end_steady_generation(void) { run.running = 0; }

const steady_run *steady_generation(void) { return &run; }

void keep_frame_memory(void) {
  // Planes of a 2K frame are a few megabytes each: above the default threshold they would be
  // mapped and unmapped on every frame. Fixing both thresholds keeps them on the heap.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

// ---- the batch road ----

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
    return status;
  };
  if (match_file) {
    match_head = read_track_data(match_file);
    if (!match_head) {
      std::fprintf(stderr, "brannow ERROR: cannot open other track file %s\n", match_file);
      print_usage_text();
      return finish(1);
    }
    match = MP_path_find(match_head, MOTION_PATH_NAME);
    if (!match) {
      std::fprintf(stderr, "brannow ERROR: cannot find path motion in %s\n", match_file);
      print_usage_text();
      return finish(1);
    }
  }

  // main has loaded and upgraded the track file already; read it only when it has not.
  if (!track_file) {
    std::fprintf(stderr, "brannow ERROR: no -mp flag specified\n");
    print_usage_text();
    return finish(1);
  }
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

  keep_frame_memory();
  for (long long f = min; f <= max; f += step) {
    const int frame = int(f);
    MX_matrix m;
    if (batch_frame_matrix(motion_path, match, frame, integer, inverse, anamorphic, &m) != 0) {
      std::fprintf(stderr, "brannow ERROR: bad transform at frame %d\n", frame);
      return finish(1);
    }
    if (steady_frame_file(frame, &m, output_prefix, fast, wrap, 1, nullptr) != 0) return finish(1);
  }
  return finish(0);
}
