// Sample files for scripts/demo: a shaken image sequence with a track file whose motion keys
// undo the shakes, and a report of how much motion is left in the steadied frames.
//
//   steadysample make DIR FRAMES [WIDTH HEIGHT]   DIR/shaky.N.rgb, DIR/steady.mp
//   steadysample measure DIR FRAMES IN OUT        motion of IN.N.rgb and OUT.N.rgb, per frame
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mp.h"
#include "ras.h"
#include "brannow_steady_test_util.h"

namespace {

using namespace steady_sequence;

int usage() {
  std::fprintf(stderr,
               "usage: steadysample make DIR FRAMES [WIDTH HEIGHT]\n"
               "       steadysample measure DIR FRAMES IN_PREFIX OUT_PREFIX\n");
  return 2;
}

std::string frame_name(const std::string &dir, const std::string &prefix, int f) {
  return dir + "/" + prefix + std::to_string(f) + ".rgb";
}

int make(const std::string &dir, int frames, int width, int height) {
  Picture picture(width, height);
  std::vector<Shake> shakes;
  std::printf("frame    shift x    shift y     turn (degrees)\n");
  for (int f = 1; f <= frames; f++) {
    shakes.push_back(shake_of(f));
    const Shake &s = shakes.back();
    RAS_raster *r = picture.frame(s);
    RAS_write_sgi(r, frame_name(dir, "shaky.", f).c_str());
    RAS_free(r);
    std::printf("%5d %10.3f %10.3f %10.3f\n", f, s.dx, s.dy, s.theta);
  }
  MP_head *h = MP_create();
  MP_path_add(h, motion_path_for(picture, 1, shakes));
  const std::string track = dir + "/steady.mp";
  const int failed = MP_write(h, track.c_str());
  MP_destroy(h);
  if (failed) return 1;
  std::printf("wrote %d frames of %d x %d and %s\n", frames, width, height, track.c_str());
  return 0;
}

int measure(const std::string &dir, int frames, const std::string &in, const std::string &out) {
  RAS_raster *first = RAS_read(frame_name(dir, in, 1).c_str());
  if (!first) return 1;
  Picture picture(first->width, first->height);
  RAS_raster *still = picture.frame({0, 0, 0});
  const int margin = 12;
  double worst_in = 0, worst_out = 0;
  std::printf("frame   motion in (pixels)   left after steadying (pixels)\n");
  for (int f = 1; f <= frames; f++) {
    RAS_raster *a = RAS_read(frame_name(dir, in, f).c_str());
    RAS_raster *b = RAS_read(frame_name(dir, out, f).c_str());
    if (!a || !b) {
      RAS_free(a);
      RAS_free(b);
      RAS_free(first);
      RAS_free(still);
      return 1;
    }
    // The one-step measure is linear: it reads large motion only roughly, small motion well.
    const double before = residual_motion(a, still, margin), after = residual_motion(b, still, margin);
    std::printf("%5d %17.3f %20.4f\n", f, before, after);
    worst_in = std::max(worst_in, before);
    worst_out = std::max(worst_out, after);
    RAS_free(a);
    RAS_free(b);
  }
  std::printf("worst motion: %.3f pixels in the input, %.4f pixels in the steadied frames\n", worst_in, worst_out);
  RAS_free(first);
  RAS_free(still);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) return usage();
  const std::string command = argv[1], dir = argv[2];
  const int frames = std::atoi(argv[3]);
  if (frames < 1) return usage();
  if (command == "make") {
    const int width = argc > 5 ? std::atoi(argv[4]) : 320, height = argc > 5 ? std::atoi(argv[5]) : 240;
    if (width < 40 || height < 40) return usage();
    return make(dir, frames, width, height);
  }
  if (command == "measure" && argc == 6) return measure(dir, frames, argv[4], argv[5]);
  return usage();
}
