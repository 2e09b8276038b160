// The demo's "what changed" listing (mpsample diff), run as the demo runs it on files written here.
#include "mp.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One path of a file: its tracks and, per key, a value for each track.
struct Shape {
  std::string name;
  std::vector<const char *> tracks;
  std::vector<std::vector<float>> keys;
};
using File = std::vector<Shape>;

class Mpsample : public testing::Test {
 protected:
  std::string write(const std::string &name, const File &file) {
    MP_head *h = MP_create();
    for (const Shape &s : file) {
      MP_path *p = MP_path_create(s.name.c_str(), 0, nullptr, int(s.tracks.size()), s.tracks.data());
      for (const std::vector<float> &key : s.keys) {
        MP_append_point(p);
        for (size_t c = 0; c < key.size(); c++) MP_value_write(p, MP_num_points(p) - 1, s.tracks[c], key[c]);
      }
      MP_path_add(h, p);
    }
    const std::string path = scratch_.path(name);
    EXPECT_EQ(MP_write(h, path.c_str()), 0);
    MP_destroy(h);
    return path;
  }

  testkit::Result diff(const File &before, const File &after) {
    return testkit::run({testkit::program("mpsample"), "diff", write("a.mp", before), write("b.mp", after)});
  }

  testkit::ScratchDir scratch_;
};

const Shape roto = {"roto", {"t", "x", "y"}, {{1, 10, 20}, {11, 11, 21}, {21, 12, 22}}};
const Shape hand = {"hand", {"x", "y"}, {{0, 0}, {5, 5}}};
const Shape depth = {"depth", {"t", "z"}, {{1, 100}, {21, 99}}};

// Paths and tracks are paired by name, keys by frame once their number changed: a renamed track
// keeps its values, an inserted key leaves the others paired with their own frames, and paths
// and tracks that are only in one file are said to be removed or added.
TEST_F(Mpsample, PairsPathsAndTracksByNameAndKeysByFrame) {
  struct Case {
    const char *what;
    File after;
    std::string out;
  } cases[] = {
      {"unchanged", {roto, hand, depth}, "  roto: unchanged\n  hand: unchanged\n  depth: unchanged\n"},
      {"a renamed track",
       {roto, {"hand", {"u", "y"}, {{0, 0}, {5, 5}}}, depth},
       "  roto: unchanged\n  hand\n    x -> renamed u\n  depth: unchanged\n"},
      {"a renamed track whose values changed",
       {roto, {"hand", {"u", "y"}, {{0, 1}, {7, 5}}}, depth},
       "  roto: unchanged\n  hand\n    x -> renamed u: 0 5  -> 0 7\n    y: 0 5  -> 1 5\n  depth: unchanged\n"},
      {"an inserted key",
       {{"roto", {"t", "x", "y"}, {{1, 10, 20}, {6, 50, 60}, {11, 11, 21}, {21, 12, 23}}}, hand, depth},
       "  roto\n    y: 20 21 22  -> 20 21 23\n    key at frame 6: added\n  hand: unchanged\n  depth: unchanged\n"},
      {"a key added a fraction of a frame after another",
       {{"roto", {"t", "x", "y"}, {{1, 10, 20}, {11, 11, 21}, {21, 12, 22}, {21.00001f, 13, 23}}}, hand, depth},
       "  roto\n    key at frame 21.00001: added\n  hand: unchanged\n  depth: unchanged\n"},
      {"a deleted key",
       {{"roto", {"t", "x", "y"}, {{1, 10, 20}, {21, 12, 22}}}, hand, depth},
       "  roto\n    key at frame 11: removed\n  hand: unchanged\n  depth: unchanged\n"},
      {"a key moved in time, the path moved as a whole",
       {{"roto", {"t", "x", "y"}, {{11, 10, 20}, {21, 11, 21}, {31, 12, 22}}}, hand, depth},
       "  roto\n    t: 1 11 21  -> 11 21 31\n  hand: unchanged\n  depth: unchanged\n"},
      {"a key added without frames", {roto, {"hand", {"x", "y"}, {{0, 0}, {5, 5}, {9, 9}}}, depth},
       "  roto: unchanged\n  hand\n    keys: 2 -> 3\n  depth: unchanged\n"},
      {"a deleted path", {roto, depth}, "  roto: unchanged\n  hand: removed\n  depth: unchanged\n"},
      {"a renamed path", {roto, {"arm", {"x", "y"}, {{0, 0}, {5, 6}}}, depth},
       "  roto: unchanged\n  hand -> renamed arm\n    y: 0 5  -> 0 6\n  depth: unchanged\n"},
      {"a track renamed in place, an added path",
       {roto, hand, {"depth", {"t", "w"}, {{1, 3}, {21, 4}}}, {"new", {"x"}, {{1}}}},
       "  roto: unchanged\n  hand: unchanged\n  depth\n    z -> renamed w: 100 99  -> 3 4\n  new: added\n"},
      {"reordered paths", {depth, roto, hand}, "  roto: unchanged\n  hand: unchanged\n  depth: unchanged\n"},
      {"a track removed and another added elsewhere",
       {roto, {"hand", {"y", "x+"}, {{0, 1}, {5, 6}}}, depth},
       "  roto: unchanged\n  hand\n    x: removed\n    x+: added\n  depth: unchanged\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testkit::Result r = diff({roto, hand, depth}, c.after);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// The demo's own run: the sample moved in space and time, its interior path renamed after its new
// frame; every key keeps its place in the listing.
TEST_F(Mpsample, ListsWhatTheDemosQuilmetRunChanged) {
  const std::string sample = scratch_.path("sample.mp"), moved = scratch_.path("moved.mp");
  ASSERT_EQ(testkit::run({testkit::program("mpsample"), "write", sample}).status, 0);
  ASSERT_EQ(testkit::run({testkit::program("quilmet"), sample, moved, "roto", "hand", "camera", "-tx", "100", "-rz",
                          "90", "-add_time", "10"})
                .status,
            0);
  testkit::Result r = testkit::run({testkit::program("mpsample"), "diff", sample, moved});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "  roto.12 -> renamed roto.22\n"
            "    t: 1 11 21  -> 11 21 31\n"
            "    x: 10 11 12  -> 80 79 78\n"
            "    y: 20 21 22  -> 10 11 12\n"
            "  hand\n"
            "    x: 0 5  -> 100 95\n"
            "    x-: -1 4  -> 100 95\n"
            "    y-: 0 5  -> -1 4\n"
            "    x+: 1 6  -> 100 95\n"
            "    y+: 0 5  -> 1 6\n"
            "  camera\n"
            "    t: 1 21  -> 11 31\n"
            "    translate_x: 1 2  -> 98 97\n"
            "    translate_y: 2 3  -> 1 2\n"
            "  depth: unchanged\n");
}

}  // namespace
