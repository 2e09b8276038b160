// Demo helper: "mpsample write FILE" writes a small sample multipath; "mpsample diff A B"
// prints, path by path in the first file's order, what changed between two files: paths and
// tracks paired by name (renamed, removed and added ones said so), the values of the tracks
// that differ over the keys paired, and keys removed and added.
#include "mp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

MP_path *add_path(MP_head *h, const char *name, std::initializer_list<const char *> tracks,
                  int keys, float (*value)(int track, int key)) {
  MP_path *p = MP_path_create(name, 0, nullptr, int(tracks.size()), tracks.begin());
  if (!p) {
    std::fprintf(stderr, "mpsample ERROR: out of memory for path %s\n", name);
    return nullptr;
  }
  // Points that cannot be had are told in the library's line.
  MP_append_points(p, keys);
  if (MP_num_points(p) != keys) {
    MP_path_destroy(p);
    return nullptr;
  }
  for (int k = 0; k < keys; k++)
    for (int c = 0; c < p->num_tracks; c++) p->points[k].values[c] = value(c, k);
  MP_path_add(h, p);
  return p;
}

// Writes the sample; a sample short of a path or constant is not written. Every fault is told
// in one line (the library's own where it prints one) and ends the run.
int write_sample(const char *name) {
  MP_head *h = MP_create();
  if (!h) return -1;
  bool whole = false;
  // An interior roto shape keyed at frames 1, 11, 21, named after its frame.
  if (MP_path *roto = add_path(h, "roto.12", {"t", "x", "y"}, 3,
                               [](int c, int k) { return c == 0 ? 1.0f + 10 * k : float(c * 10 + k); })) {
    const char *interior[] = {"interior"};
    whole = MP_constant_add(roto, 1, interior) == 1;
    if (whole)
      MP_constant_write(roto, "interior", 1);
    else
      std::fprintf(stderr, "mpsample ERROR: out of memory for path %s\n", roto->name);
  }
  // A bezier shape with all four handle tracks.
  MP_path *hand = nullptr;
  if (whole)
    hand = add_path(h, "hand", {"x", "y", "x-", "y-", "x+", "y+"}, 2,
                    [](int c, int k) { return float(k * 5) + (c == 2 ? -1.0f : c == 4 ? 1.0f : 0.0f); });
  if (hand) {
    MP_type_write(hand, 0, MP_BEZIER);
    MP_closed_write(hand, 1);
  }
  whole = hand &&
          add_path(h, "camera", {"t", "translate_x", "translate_y"}, 2,
                   [](int c, int k) { return c == 0 ? float(1 + 20 * k) : float(k + c); }) &&
          // No x/y tracks: quilmet leaves it alone.
          add_path(h, "depth", {"t", "z"}, 2, [](int c, int k) { return float(c ? 100 - k : 1 + 20 * k); });
  int rc = whole ? MP_write(h, name) : -1;
  MP_destroy(h);
  return rc;
}

// How the items of two lists (paths, tracks or keys, by their names or frames) correspond.
// Items equal by name pair first, each used once, in order. The others pair in order with
// those of the other list that lie between the same paired neighbours: a path or track
// renamed in place, or a key moved to another frame. What is left is only in one list.
struct Pairing {
  std::vector<int> of_a, of_b;  // the partner's index, -1 for none
  std::vector<bool> same;       // of_a[i] has a[i]'s own name
};

Pairing pair_up(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  Pairing p;
  p.of_a.assign(a.size(), -1);
  p.of_b.assign(b.size(), -1);
  p.same.assign(a.size(), false);
  for (size_t i = 0; i < a.size(); i++)
    for (size_t k = 0; k < b.size(); k++)
      if (p.of_b[k] < 0 && a[i] == b[k]) {
        p.of_a[i] = int(k);
        p.of_b[k] = int(i);
        p.same[i] = true;
        break;
      }
  // The gap an unpaired item lies in: the index in a of the nearest paired item before it.
  auto gaps = [](const std::vector<int> &partner, bool in_a) {
    std::vector<int> gap(partner.size());
    int last = -1;
    for (size_t i = 0; i < partner.size(); i++) {
      if (partner[i] >= 0) last = in_a ? int(i) : partner[i];
      gap[i] = last;
    }
    return gap;
  };
  const std::vector<int> gap_a = gaps(p.of_a, true), gap_b = gaps(p.of_b, false);
  for (size_t i = 0; i < a.size(); i++) {
    if (p.of_a[i] >= 0) continue;
    for (size_t k = 0; k < b.size(); k++)
      if (p.of_b[k] < 0 && gap_b[k] == gap_a[i]) {
        p.of_a[i] = int(k);
        p.of_b[k] = int(i);
        break;
      }
  }
  return p;
}

std::string number(float v, const char *format = "%g") {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::vector<std::string> path_names(const MP_head *h) {
  std::vector<std::string> names;
  for (const MP_path *p = h->paths; p; p = p->next) names.push_back(p->name);
  return names;
}

std::vector<std::string> track_names(const MP_path *p) {
  return std::vector<std::string>(p->track_names, p->track_names + p->num_tracks);
}

// A frame in the fewest digits that read back as the same float: frames that differ never share
// a name, and a frame reads as it was typed.
std::string frame_name(float t) {
  for (const char *format : {"%g", "%.7g", "%.8g"}) {
    const std::string name = number(t, format);
    if (std::strtof(name.c_str(), nullptr) == t) return name;
  }
  return number(t, "%.9g");
}

// The keys' frames; none when the path has no "t" track.
std::vector<std::string> key_frames(const MP_path *p) {
  std::vector<std::string> frames;
  if (MP_get_track_index(p, "t") < 0) return frames;
  for (int i = 0; i < p->num_points; i++) frames.push_back(frame_name(MP_value_read(p, i, "t")));
  return frames;
}

// The lines under a path found in both files: its tracks by name; its keys in order while
// their number holds (a path moved in time keeps its keys), by frame once keys were added or
// removed.
std::string path_changes(const MP_path *p, const MP_path *q) {
  std::string lines;
  Pairing keys;
  std::vector<std::string> fp = key_frames(p), fq = key_frames(q);
  if (p->num_points == q->num_points) {
    std::vector<std::string> order;
    for (int i = 0; i < p->num_points; i++) order.push_back(std::to_string(i));
    keys = pair_up(order, order);
  } else if (!fp.empty() && !fq.empty()) {
    keys = pair_up(fp, fq);
  } else {
    // Without frames nothing says which keys are which.
    lines += "    keys: " + std::to_string(p->num_points) + " -> " + std::to_string(q->num_points) + "\n";
  }
  const std::vector<std::string> tp = track_names(p), tq = track_names(q);
  const Pairing tracks = pair_up(tp, tq);
  for (size_t c = 0; c < tp.size(); c++) {
    if (tracks.of_a[c] < 0) {
      lines += "    " + tp[c] + ": removed\n";
      continue;
    }
    const std::string &other = tq[tracks.of_a[c]];
    std::string before, after;
    bool changed = false;
    for (size_t i = 0; i < keys.of_a.size(); i++) {
      if (keys.of_a[i] < 0) continue;
      float u = MP_value_read(p, int(i), tp[c].c_str()), v = MP_value_read(q, keys.of_a[i], other.c_str());
      changed |= u != v;
      before += " " + number(u);
      after += " " + number(v);
    }
    std::string name = tracks.same[c] ? tp[c] : tp[c] + " -> renamed " + other;
    if (changed) lines += "    " + name + ":" + before + "  ->" + after + "\n";
    else if (!tracks.same[c]) lines += "    " + name + "\n";
  }
  for (size_t k = 0; k < tq.size(); k++)
    if (tracks.of_b[k] < 0) lines += "    " + tq[k] + ": added\n";
  for (size_t i = 0; i < keys.of_a.size(); i++)
    if (keys.of_a[i] < 0) lines += "    key at frame " + fp[i] + ": removed\n";
  for (size_t k = 0; k < keys.of_b.size(); k++)
    if (keys.of_b[k] < 0) lines += "    key at frame " + fq[k] + ": added\n";
  return lines;
}

int diff(const char *a_name, const char *b_name) {
  // The second file is read only after the first: a fault is one line.
  MP_head *a = MP_read(a_name);
  MP_head *b = a ? MP_read(b_name) : nullptr;
  if (!a || !b) {
    if (a) MP_destroy(a);
    return 1;
  }
  const std::vector<std::string> na = path_names(a), nb = path_names(b);
  const Pairing paths = pair_up(na, nb);
  std::vector<MP_path *> pb;
  for (MP_path *q = b->paths; q; q = q->next) pb.push_back(q);
  size_t i = 0;
  for (MP_path *p = a->paths; p; p = p->next, i++) {
    if (paths.of_a[i] < 0) {
      std::printf("  %s: removed\n", p->name);
      continue;
    }
    MP_path *q = pb[paths.of_a[i]];
    std::string lines = path_changes(p, q);
    if (!paths.same[i]) std::printf("  %s -> renamed %s\n", p->name, q->name);
    else std::printf("  %s%s\n", p->name, lines.empty() ? ": unchanged" : "");
    std::fputs(lines.c_str(), stdout);
  }
  for (size_t k = 0; k < pb.size(); k++)
    if (paths.of_b[k] < 0) std::printf("  %s: added\n", pb[k]->name);
  MP_destroy(a);
  MP_destroy(b);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return write_sample(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "diff") == 0) return diff(argv[2], argv[3]);
  } catch (const std::bad_alloc &) {
    // The listing's own lists and texts: one line and a failure, never an abort.
    std::fprintf(stderr, "mpsample ERROR: out of memory\n");
    return 1;
  }
  std::fprintf(stderr, "usage: mpsample write FILE | mpsample diff BEFORE AFTER\n");
  return 2;
}
