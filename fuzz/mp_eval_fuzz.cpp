// Evaluates a path built from the input bytes (tracks, point types and breaks straight as
// bytes, closed flag, values that may be NaN or infinite) at parameters from the input, so
// that no type, break or parameter can drive an index outside the points. Results that
// must stay in range are checked too.
#include "mp.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const char *const kTracks[] = {"t", "x", "y", "x-", "x+", "y-", "y+", "t-", "t+", "t"};

// Mostly small, evenly spaced numbers (so "t" tracks often rise), sometimes any float.
float value(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeFloatingPoint<float>();
    case 1: return in.ConsumeIntegralInRange(-64, 64) / 4.0f;
    default: return static_cast<float>(in.ConsumeIntegralInRange(-20, 60));
  }
}

float parameter(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeFloatingPoint<float>();
    case 1: return in.ConsumeIntegralInRange(-1100, 1100) / 1000.0f;
    case 2: return in.ConsumeIntegralInRange(-1, 1) * 1e-9f;
    default: return in.ConsumeIntegralInRange(-400, 2600) / 40.0f;
  }
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool in_range(float v, float top) { return v >= 0 && v <= top; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Silence the library's one-line messages without touching descriptor 2, where the
  // fuzzer and the sanitizers report.
  static FILE *quiet = std::fopen("/dev/null", "w");
  if (quiet) stderr = quiet;

  FuzzedDataProvider in(data, size);
  std::vector<const char *> tracks;
  const unsigned mask = in.ConsumeIntegral<uint16_t>();
  for (unsigned k = 0; k < sizeof(kTracks) / sizeof(kTracks[0]); k++)
    if (mask & (1u << k)) tracks.push_back(kTracks[k]);
  MP_path *path = MP_path_create("fuzz", 0, nullptr, static_cast<int>(tracks.size()),
                                 tracks.data());
  path->closed = in.ConsumeIntegral<int8_t>();
  const int n = in.ConsumeIntegralInRange(0, 40);
  MP_append_points(path, n);
  for (int i = 0; i < n; i++) {
    path->points[i].brk = in.ConsumeBool() ? in.ConsumeIntegral<int8_t>() : 0;
    path->points[i].type = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 6)
                                            : in.ConsumeIntegral<int8_t>();
    for (size_t c = 0; c < tracks.size(); c++) path->points[i].values[c] = value(in);
  }

  const char *const names[] = {"t", "x", "y", "z", "x-"};
  while (in.remaining_bytes() > 0) {
    const char *track = names[in.ConsumeIntegralInRange(0, 4)];
    const float u = parameter(in);
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0: MP_eval(path, u, track); break;
      case 1: MP_eval_int(path, u, track); break;
      case 2: MP_eval_derivative(path, u, track); break;
      case 3: MP_eval_extrapolate(path, u, track); break;
      case 4: check(in_range(MP_get_time(path, u), 1)); break;
      case 5: {
        const int column = in.ConsumeIntegralInRange(-2, path->num_tracks + 1);
        check(in_range(MP_get_time_index(path, u, column), 1));
        break;
      }
      case 6: {
        int begin = -1, end = -1;
        mp_find_interval(path, u, &begin, &end);
        const int last = path->num_points > 0 ? path->num_points - 1 : 0;
        check(begin >= 0 && begin <= last && end >= 0 && end <= last);
        break;
      }
      case 7:
        MP_default_bezier_handles(path, in.ConsumeIntegralInRange(-2, path->num_points + 1),
                                  track);
        break;
      case 8:
        if (path->num_points < 200) {
          const int i = MP_insert_xy_t(path, u);
          check(path->num_points == 0 ? i <= 0 : i >= 0 && i < path->num_points);
        }
        break;
      default: {
        const float p[4] = {value(in), value(in), value(in), value(in)};
        check(in_range(mp_solve_cubic(u, p), 1));
        check(in_range(mp_solve_bspline(u, p), 1));
        check(in_range(mp_solve_bezier(u, p), 3));
        mp_blend6_bspline_extend(p[0], p[1], p[2], p[3], u, -u, u);
        mp_blend4_pblend(p[0], p[1], p[2], p[3], u);
        break;
      }
    }
  }
  MP_path_destroy(path);
  return 0;
}
