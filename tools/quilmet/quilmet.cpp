// quilmet: transforms the x/y tracks of chosen paths of a multipath file in 2D and shifts
// and scales their time, writing the result to a new file.
#include "mp.h"
#include "mx.h"
#include "util.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Where the progress lines go: standard output, unless the output file is standard output
// itself (/dev/stdout, a pipe named through /proc, or any name for the same file), where the
// lines would land inside the file's bytes; then standard error.
FILE *progress = stdout;

FILE *progress_stream(const char *output) {
  struct stat out, fd1;
  if (fstat(1, &fd1) != 0 || stat(output, &out) != 0 || out.st_dev != fd1.st_dev || out.st_ino != fd1.st_ino)
    return stdout;
  // A line per path: buffered like standard output would be, written out at exit.
  static char buffer[1 << 16];
  setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
  return stderr;
}

void quilmet_usage() {
  std::fputs(
      "usage:  quilmet input.mp output.mp [pathname [pathname...]][-all] [-tx val] [-ty val] "
      "[-sx val] [-sy val] [-rz val]\n"
      "which:  transforms the x and y coordinates of paths in a multipath file\n"
      "where:  input.mp     is the input multpath file\n"
      "        output.mp    is the resulting, transformed multipath file\n"
      "        -tx val      is an amount to offset in the x direction\n"
      "        -ty val      is an amount to offset in the y direction\n"
      "        -sx val      is an amount to scale in the x direction\n"
      "        -sy val      is an amount to scale in the y direction\n"
      "        -rz val      is an amount to rotate\n"
      "        pathname     is the name of a path to transform, also works for roto pathnames\n"
      "        -all         specifies that all paths with x and y tracks are transformed\n"
      "        -add_time t  adds 't' to all time tracks\n"
      "        -scale_time t scales time tracks by t\n"
      "note: operations are performed in the order they are on the command line\n",
      stderr);
}

struct Run {
  MX_matrix m;
  float time_offset = 0.0f;
  float time_scale = 1.0f;
  const char *output = nullptr;
  bool all = false;
  std::vector<std::string> names;
  std::vector<bool> found;
};

bool has(const MP_path *p, const char *track) { return MP_get_track_index(p, track) >= 0; }

// The path of that name, or a frame-numbered one: "hand" selects "hand.12" and "hand.-3".
bool selects(const std::string &entry, const char *name) {
  size_t n = entry.size();
  if (std::strncmp(name, entry.c_str(), n) != 0) return false;
  if (name[n] == '\0') return true;
  return name[n] == '.' && ((name[n + 1] >= '0' && name[n + 1] <= '9') || name[n + 1] == '-');
}

bool selected(Run &run, const MP_path *p) {
  if (run.all) return true;
  for (size_t i = 0; i < run.names.size(); i++) {
    if (selects(run.names[i], p->name)) {
      run.found[i] = true;
      return true;
    }
  }
  return false;
}

// MX_xform_point's arithmetic for a point of the plane (z = 0), its first two results only:
// the row vector (x, y, 0, 1) times each column in double, term by term from 0, rounded to
// float. Inline, it costs a fraction of the call that works out all four columns.
inline float plane_column(const MX_matrix &m, int j, float x, float y) {
  const float v[4] = {x, y, 0.0f, 1.0f};
  double s = 0.0;
  for (int k = 0; k < 4; k++) s += double(v[k]) * m[k][j];
  return float(s);
}

// An interior path named after its frame follows its time: roto.12 moved by 5 is roto.17.
// False, after the line that says why, when the path keeps its old name.
bool rename_interior(const Run &run, MP_path *p) {
  std::string name = MP_path_name(p);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return true;
  long frame = std::strtol(name.c_str() + dot + 1, nullptr, 10);
  // Truncated towards zero; adding 0 turns a negative zero into "0".
  double moved = std::trunc(double(run.time_offset) + double(frame)) + 0.0;
  char number[400];
  std::snprintf(number, sizeof number, "%.0f", moved);
  std::string renamed = name.substr(0, dot + 1) + number;
  // Renamed first, so that a rename that was not done is never told as done.
  MP_path_rename(p, renamed.c_str());
  if (std::strcmp(MP_path_name(p), renamed.c_str()) != 0) {
    std::fprintf(stderr, "quilmet ERROR: cannot rename path %s to %s for %s: %s\n", name.c_str(), renamed.c_str(),
                 run.output, std::strerror(errno));
    return false;
  }
  std::fprintf(progress, "renaming %s to %s\n", name.c_str(), renamed.c_str());
  return true;
}

// False, after the line that says why, when the path could not be changed as asked.
bool transform(Run &run, MP_path *p) {
  bool xy = has(p, "x") && has(p, "y");
  bool translate = has(p, "translate_x") && has(p, "translate_y");
  if (!xy && !translate) return true;
  if (!selected(run, p)) return true;
  std::fprintf(progress, "transforming path %s\n", MP_path_name(p));
  // The column pairs to move, looked up once per path (the track names cannot change while
  // it runs): x and y, the handles only with all four, the translation. Each pair and the
  // time column are columns of their own, so every point is done in one visit.
  const char *pairs[4][2] = {};
  int count = 0;
  if (xy) {
    pairs[count][0] = "x", pairs[count++][1] = "y";
    if (has(p, "x+") && has(p, "y+") && has(p, "x-") && has(p, "y-")) {
      pairs[count][0] = "x+", pairs[count++][1] = "y+";
      pairs[count][0] = "x-", pairs[count++][1] = "y-";
    }
  }
  if (translate) pairs[count][0] = "translate_x", pairs[count++][1] = "translate_y";
  int cx[4], cy[4];
  for (int k = 0; k < count; k++) {
    cx[k] = MP_get_track_index(p, pairs[k][0]);
    cy[k] = MP_get_track_index(p, pairs[k][1]);
  }
  const int t = MP_get_track_index(p, "t");
  const int n = MP_num_points(p);
  for (int i = 0; i < n; i++) {
    float *v = p->points[i].values;
    for (int k = 0; k < count; k++) {
      const float x = v[cx[k]], y = v[cy[k]];
      v[cx[k]] = plane_column(run.m, 0, x, y);
      v[cy[k]] = plane_column(run.m, 1, x, y);
    }
    if (t >= 0) v[t] = v[t] * run.time_scale + run.time_offset;
  }
  if (MP_get_constant_index(p, "interior") >= 0 && run.time_offset != 0.0f) return rename_interior(run, p);
  return true;
}

// Reads the options from the third argument on; false when a value is missing.
bool parse(Run &run, int argc, char **argv) {
  MX_identity(&run.m);
  run.output = argv[2];
  for (int i = 3; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-all") {
      run.all = true;
      continue;
    }
    bool takes_value = a == "-tx" || a == "-ty" || a == "-rz" || a == "-sx" || a == "-sy" ||
                       a == "-add_time" || a == "-scale_time";
    if (!takes_value) {
      run.names.push_back(a);
      continue;
    }
    if (i + 1 >= argc) return false;
    auto v = static_cast<float>(std::strtod(argv[++i], nullptr));
    if (a == "-tx") MX_translate(&run.m, v, 0, 0);
    else if (a == "-ty") MX_translate(&run.m, 0, v, 0);
    else if (a == "-rz") MX_rotate_deg(&run.m, 2, v);
    else if (a == "-sx") MX_scale(&run.m, v, 1, 1);
    else if (a == "-sy") MX_scale(&run.m, 1, v, 1);
    else if (a == "-add_time") run.time_offset = v;
    else run.time_scale = v;
  }
  run.found.assign(run.names.size(), false);
  return true;
}

#if defined(__SANITIZE_ADDRESS__)
#define QUILMET_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILMET_SANITIZED 1
#endif
#endif

// The run ends here: the system takes back the memory of a million small value arrays at
// once, where freeing them one by one costs a sixth of a large run. Sanitizer builds free it,
// so that their leak check still sees every allocation accounted for.
void release(MP_head *mp) {
#ifdef QUILMET_SANITIZED
  MP_destroy(mp);
#else
  (void)mp;
#endif
}

int run_quilmet(int argc, char **argv) {
  if (argc < 5) {
    quilmet_usage();
    return -1;
  }
  // A damaged input counts as unreadable: written out, it would replace a file that could
  // still be salvaged (often itself) with what was left of it.
  MP_head *mp = MP_read_whole(argv[1]);
  if (!mp) {
    // Memory that ran out is no fault of the file: the library's line, which names it, says so.
    if (errno != ENOMEM) std::fprintf(stderr, "drevant ERROR: cannot open file %s\n", argv[1]);
    return -1;
  }
  progress = progress_stream(argv[2]);
  Run run;
  if (!parse(run, argc, argv)) {
    quilmet_usage();
    MP_destroy(mp);
    return -1;
  }
  // A path that could not be changed leaves the output as it was: no file is better than one
  // that says it was moved and is not.
  for (MP_path *p = MP_path_next(mp, nullptr); p; p = MP_path_next(mp, p))
    if (!transform(run, p)) {
      release(mp);
      return -1;
    }
  for (size_t i = 0; i < run.names.size(); i++)
    if (!run.found[i]) std::fprintf(stderr, "Warning: did not find path '%s' to xform\n", run.names[i].c_str());
  std::fflush(stdout);
  int failed = MP_write(mp, argv[2]);
  release(mp);
  return failed ? -1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  util::tune_allocator();
  util::fail_writes_past_the_size_limit();
  try {
    return run_quilmet(argc, argv);
  } catch (const std::bad_alloc &) {
    // Under an address-space limit (a render farm's ulimit -v): one line and a failure, never
    // an abort. Whatever was being written has been abandoned on the way out.
    std::fprintf(stderr, "quilmet ERROR: out of memory\n");
    return -1;
  }
}
