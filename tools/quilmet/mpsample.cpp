// Demo helper: "mpsample write FILE" writes a small sample multipath; "mpsample diff A B"
// prints, path by path in file order, the tracks whose values differ between two files.
#include "mp.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

MP_path *add_path(MP_head *h, const char *name, std::initializer_list<const char *> tracks,
                  int keys, float (*value)(int track, int key)) {
  MP_path *p = MP_path_create(name, 0, nullptr, int(tracks.size()), tracks.begin());
  MP_append_points(p, keys);
  for (int k = 0; k < keys; k++)
    for (int c = 0; c < p->num_tracks; c++) p->points[k].values[c] = value(c, k);
  MP_path_add(h, p);
  return p;
}

int write_sample(const char *name) {
  MP_head *h = MP_create();
  // An interior roto shape keyed at frames 1, 11, 21, named after its frame.
  MP_path *roto = add_path(h, "roto.12", {"t", "x", "y"}, 3,
                           [](int c, int k) { return c == 0 ? 1.0f + 10 * k : float(c * 10 + k); });
  const char *interior[] = {"interior"};
  MP_constant_add(roto, 1, interior);
  MP_constant_write(roto, "interior", 1);
  // A bezier shape with all four handle tracks.
  MP_path *hand = add_path(h, "hand", {"x", "y", "x-", "y-", "x+", "y+"}, 2,
                           [](int c, int k) { return float(k * 5) + (c == 2 ? -1.0f : c == 4 ? 1.0f : 0.0f); });
  MP_type_write(hand, 0, MP_BEZIER);
  MP_closed_write(hand, 1);
  add_path(h, "camera", {"t", "translate_x", "translate_y"}, 2,
           [](int c, int k) { return c == 0 ? float(1 + 20 * k) : float(k + c); });
  // No x/y tracks: quilmet leaves it alone.
  add_path(h, "depth", {"t", "z"}, 2, [](int c, int k) { return float(c ? 100 - k : 1 + 20 * k); });
  int rc = MP_write(h, name);
  MP_destroy(h);
  return rc;
}

int diff(const char *a_name, const char *b_name) {
  MP_head *a = MP_read(a_name);
  MP_head *b = MP_read(b_name);
  if (!a || !b) return 1;
  MP_path *q = b->paths;
  for (MP_path *p = a->paths; p && q; p = p->next, q = q->next) {
    bool renamed = std::strcmp(p->name, q->name) != 0;
    std::string lines;
    for (int c = 0; c < p->num_tracks; c++) {
      const char *track = p->track_names[c];
      std::string before, after;
      bool changed = false;
      for (int i = 0; i < p->num_points; i++) {
        float u = MP_value_read(p, i, track), v = MP_value_read(q, i, track);
        changed |= u != v;
        char buf[64];
        std::snprintf(buf, sizeof buf, " %g", u);
        before += buf;
        std::snprintf(buf, sizeof buf, " %g", v);
        after += buf;
      }
      if (changed) lines += "    " + std::string(track) + ":" + before + "  ->" + after + "\n";
    }
    if (renamed) std::printf("  %s -> renamed %s\n", p->name, q->name);
    else std::printf("  %s%s\n", p->name, lines.empty() ? ": unchanged" : "");
    std::fputs(lines.c_str(), stdout);
  }
  MP_destroy(a);
  MP_destroy(b);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return write_sample(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "diff") == 0) return diff(argv[2], argv[3]);
  std::fprintf(stderr, "usage: mpsample write FILE | mpsample diff BEFORE AFTER\n");
  return 2;
}
