// Runs the built quilmet on multipath files written here and checks files, output and status.
#include "mp.h"
#include "mx.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *kUsage =
    "usage:  quilmet input.mp output.mp [pathname [pathname...]][-all] [-tx val] [-ty val] [-sx val] "
    "[-sy val] [-rz val]\nwhich:  transforms the x and y coordinates of paths in a multipath file\nwhere:  "
    "input.mp     is the input multpath file\n        output.mp    is the resulting, transformed multipath "
    "file\n        -tx val      is an amount to offset in the x direction\n        -ty val      is an "
    "amount to offset in the y direction\n        -sx val      is an amount to scale in the x "
    "direction\n        -sy val      is an amount to scale in the y direction\n        -rz val      is "
    "an amount to rotate\n        pathname     is the name of a path to transform, also works for roto "
    "pathnames\n        -all         specifies that all paths with x and y tracks are transformed\n     "
    "   -add_time t  adds 't' to all time tracks\n        -scale_time t scales time tracks by t\nnote: "
    "operations are performed in the order they are on the command line\n";

using testkit::Result;
using testkit::read_text;

class Quilmet : public testing::Test {
 protected:
  std::string file(const std::string &name) const { return scratch_.path(name); }

  // Runs the program (optionally through a prefix such as setpriv) and collects its output.
  Result run(std::vector<std::string> args, std::vector<std::string> prefix = {}) const {
    std::vector<std::string> argv = prefix;
    argv.push_back(testkit::program("quilmet"));
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::run(argv);
  }

  // Writes a multipath of the given paths to name.
  void write(const std::string &name, std::vector<MP_path *> paths) const {
    MP_head *h = MP_create();
    for (MP_path *p : paths) MP_path_add(h, p);
    ASSERT_EQ(MP_write(h, file(name).c_str()), 0);
    MP_destroy(h);
  }

  // Reads name back as path name -> path copy.
  std::map<std::string, MP_path *> read(const std::string &name) {
    std::map<std::string, MP_path *> paths;
    MP_head *h = MP_read(file(name).c_str());
    if (!h) return paths;
    for (MP_path *p = h->paths; p; p = p->next) paths[p->name] = MP_path_copy(p);
    MP_destroy(h);
    for (auto &kv : paths) owned_.push_back(kv.second);
    return paths;
  }

  ~Quilmet() override {
    for (MP_path *p : owned_) MP_path_destroy(p);
  }

  testkit::ScratchDir scratch_;
  std::vector<MP_path *> owned_;
};

// A path with the given tracks and one row of values per point.
MP_path *path(const char *name, std::vector<const char *> tracks, std::vector<std::vector<float>> rows,
              bool interior = false) {
  MP_path *p = MP_path_create(name, interior ? 1 : 0, nullptr, int(tracks.size()), tracks.data());
  if (interior) MP_set_constant_name(p, 0, "interior");
  MP_append_points(p, int(rows.size()));
  for (size_t i = 0; i < rows.size(); i++)
    for (size_t c = 0; c < tracks.size(); c++) MP_value_write(p, int(i), tracks[c], rows[i][c]);
  return p;
}

std::vector<float> col(const MP_path *p, const char *track) {
  std::vector<float> v;
  for (int i = 0; i < p->num_points; i++) v.push_back(MP_value_read(p, i, track));
  return v;
}

}  // namespace

TEST_F(Quilmet, UsageAndStartFailures) {
  write("in.mp", {path("p", {"x", "y"}, {{1, 2}})});
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{file("in.mp"), file("out.mp"), "-all"}, kUsage},
      {{file("in.mp"), file("out.mp")}, kUsage},
      {{file("in.mp"), file("out.mp"), "-all", "-tx"}, kUsage},  // value missing at the end
      {{file("none.mp"), file("out.mp"), "-all", "p"},
       "mp ERROR: cannot open path file " + file("none.mp") + ": No such file or directory\ndrevant ERROR: cannot open file " +
           file("none.mp") + "\n"},
  };
  for (auto &c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(access(file("out.mp").c_str(), F_OK), 0) << "nothing may be written";
  }
}

TEST_F(Quilmet, TransformsComposeLastGivenFirst) {
  struct {
    std::vector<std::string> ops;
    float x, y;
  } cases[] = {
      {{"-tx", "10", "-sx", "2"}, 2 * 3 + 10, 4},
      {{"-sx", "2", "-tx", "10"}, 2 * (3 + 10), 4},
      {{"-ty", "-1.5e1", "-sy", "0.5"}, 3, 0.5f * 4 - 15},
      {{"-rz", "90"}, -4, 3},
      {{"-tx", "junk"}, 3, 4},  // a word without a number is 0
  };
  for (auto &c : cases) {
    write("in.mp", {path("p", {"x", "y"}, {{3, 4}})});
    std::vector<std::string> args = {file("in.mp"), file("out.mp"), "-all"};
    args.insert(args.end(), c.ops.begin(), c.ops.end());
    Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "transforming path p\n");
    auto out = read("out.mp");
    EXPECT_NEAR(col(out["p"], "x")[0], c.x, 1e-5) << c.ops[0];
    EXPECT_NEAR(col(out["p"], "y")[0], c.y, 1e-5) << c.ops[0];
  }
}

TEST_F(Quilmet, SelectsByNameAndFrameNumber) {
  const char *names[] = {"roto", "roto.7", "roto.-2", "roto.a", "roto.", "rotoscope", "hand"};
  std::vector<MP_path *> paths;
  for (const char *n : names) paths.push_back(path(n, {"x", "y"}, {{1, 1}}));
  paths.push_back(path("tz", {"t", "z"}, {{1, 1}}));
  write("in.mp", paths);
  Result r = run({file("in.mp"), file("out.mp"), "-tx", "1", "roto", "tz", "roto", "-tx5", "--all", "hand"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "transforming path roto\ntransforming path roto.7\ntransforming path roto.-2\n"
                   "transforming path hand\n");
  EXPECT_EQ(r.err, "Warning: did not find path 'tz' to xform\nWarning: did not find path 'roto' to xform\n"
                   "Warning: did not find path '-tx5' to xform\nWarning: did not find path '--all' to xform\n");
  auto out = read("out.mp");
  for (const char *n : {"roto", "roto.7", "roto.-2", "hand"}) EXPECT_EQ(col(out[n], "x")[0], 2.0f) << n;
  for (const char *n : {"roto.a", "roto.", "rotoscope"}) EXPECT_EQ(col(out[n], "x")[0], 1.0f) << n;
  EXPECT_EQ(col(out["tz"], "t")[0], 1.0f);

  // With -all every listed name draws the warning, and a t/z path is still left alone.
  r = run({file("in.mp"), file("out.mp"), "-all", "-add_time", "3", "roto"});
  EXPECT_EQ(r.err, "Warning: did not find path 'roto' to xform\n");
  EXPECT_EQ(r.out.find("tz"), std::string::npos);
  EXPECT_EQ(col(read("out.mp")["tz"], "t")[0], 1.0f);
}

// Points of every kind through several transforms, each moved value bit for bit what
// MX_xform_point gives for (x, y, 0) and each time t * scale + offset in float: signed zeros,
// the smallest and largest floats, infinities and NaN included, on every moved pair.
TEST_F(Quilmet, MovedValuesAreBitForBitThePointTransform) {
  const float inf = INFINITY, big = 3.4e38f, tiny = 1.4e-45f;
  const std::vector<float> edge = {0.0f, -0.0f, 1.0f, -2.5f, tiny, -tiny, big, -big, inf, -inf, NAN, 1e-30f, 12345.678f};
  const char *tracks[] = {"t", "x", "y", "x+", "y+", "x-", "y-", "translate_x", "translate_y"};
  std::vector<std::vector<float>> rows;
  for (size_t i = 0; i < edge.size(); i++)
    for (size_t j = 0; j < edge.size(); j++) {
      std::vector<float> row;
      for (size_t c = 0; c < 9; c++) row.push_back(c % 2 ? edge[(i + c) % edge.size()] : edge[(j + c) % edge.size()]);
      rows.push_back(row);
    }
  write("in.mp", {path("p", std::vector<const char *>(tracks, tracks + 9), rows)});
  const std::vector<std::vector<std::string>> runs = {
      {"-tx", "0"}, {"-tx", "-0"}, {"-rz", "33", "-sx", "0.7", "-ty", "-2.25"}, {"-sy", "-1", "-tx", "1e30"},
      {"-rz", "180"}, {"-add_time", "-0", "-scale_time", "-1"}};
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  for (const auto &ops : runs) {
    std::vector<std::string> args = {file("in.mp"), file("out.mp"), "-all"};
    args.insert(args.end(), ops.begin(), ops.end());
    Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    MX_matrix m;
    MX_identity(&m);
    float offset = 0, scale = 1;
    for (size_t k = 0; k < ops.size(); k += 2) {
      const float v = float(std::strtod(ops[k + 1].c_str(), nullptr));
      if (ops[k] == "-tx") MX_translate(&m, v, 0, 0);
      if (ops[k] == "-ty") MX_translate(&m, 0, v, 0);
      if (ops[k] == "-rz") MX_rotate_deg(&m, 2, v);
      if (ops[k] == "-sx") MX_scale(&m, v, 1, 1);
      if (ops[k] == "-sy") MX_scale(&m, 1, v, 1);
      if (ops[k] == "-add_time") offset = v;
      if (ops[k] == "-scale_time") scale = v;
    }
    const MP_path *out = read("out.mp")["p"];
    ASSERT_TRUE(out);
    for (size_t i = 0; i < rows.size(); i++) {
      const float *got = out->points[i].values;
      for (int c = 1; c < 9; c += 2) {
        const float in[3] = {rows[i][size_t(c)], rows[i][size_t(c) + 1], 0.0f};
        float want[3];
        MX_xform_point(in, &m, want);
        ASSERT_EQ(bits(got[c]), bits(want[0])) << ops[0] << " point " << i << " track " << tracks[c];
        ASSERT_EQ(bits(got[c + 1]), bits(want[1])) << ops[0] << " point " << i << " track " << tracks[c + 1];
      }
      ASSERT_EQ(bits(got[0]), bits(rows[i][0] * scale + offset)) << ops[0] << " point " << i;
    }
  }
}

TEST_F(Quilmet, HandlesOnlyWithAllFourAndTranslateTracks) {
  write("in.mp", {path("four", {"x", "y", "x+", "y+", "x-", "y-"}, {{1, 0, 2, 0, 3, 0}}),
                  path("two", {"x", "y", "x+", "y+"}, {{1, 0, 2, 0}}),
                  path("moves", {"translate_x", "translate_y"}, {{5, 6}}),
                  path("handles_only", {"x+", "y+", "x-", "y-"}, {{1, 1, 1, 1}})});
  Result r = run({file("in.mp"), file("out.mp"), "-all", "-tx", "10"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "transforming path four\ntransforming path two\ntransforming path moves\n");
  auto out = read("out.mp");
  EXPECT_EQ(col(out["four"], "x+"), std::vector<float>{12});
  EXPECT_EQ(col(out["four"], "x-"), std::vector<float>{13});
  EXPECT_EQ(col(out["two"], "x"), std::vector<float>{11});
  EXPECT_EQ(col(out["two"], "x+"), std::vector<float>{2});
  EXPECT_EQ(col(out["moves"], "translate_x"), std::vector<float>{15});
  EXPECT_EQ(col(out["handles_only"], "x+"), std::vector<float>{1});
}

TEST_F(Quilmet, TimeShiftAndInteriorRenames) {
  struct {
    std::vector<std::string> ops;
    const char *name, *renamed;
    std::vector<float> t;
  } cases[] = {
      {{"-add_time", "5"}, "roto.12", "roto.17", {15, 25}},
      {{"-add_time", "-0.5"}, "roto.12", "roto.11", {9.5f, 19.5f}},
      {{"-add_time", "-3"}, "roto.1", "roto.-2", {7, 17}},
      {{"-add_time", "-0.5"}, "roto.0", "roto.0", {9.5f, 19.5f}},
      {{"-add_time", "1", "-add_time", "2"}, "a.b.4", "a.b.6", {12, 22}},  // the later value counts
      {{"-scale_time", "2"}, "roto.12", nullptr, {20, 40}},                // no offset: no rename
      {{"-add_time", "2", "-scale_time", "3"}, "plain", nullptr, {32, 62}},
  };
  for (auto &c : cases) {
    write("in.mp", {path(c.name, {"t", "x", "y"}, {{10, 0, 0}, {20, 0, 0}}, true)});
    std::vector<std::string> args = {file("in.mp"), file("out.mp"), c.name};
    args.insert(args.end(), c.ops.begin(), c.ops.end());
    Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string want = std::string("transforming path ") + c.name + "\n";
    if (c.renamed) want += std::string("renaming ") + c.name + " to " + c.renamed + "\n";
    EXPECT_EQ(r.out, want);
    auto out = read("out.mp");
    const char *now = c.renamed ? c.renamed : c.name;
    ASSERT_EQ(out.count(now), 1u) << now;
    EXPECT_EQ(col(out[now], "t"), c.t) << c.name;
  }
}

TEST_F(Quilmet, IdentityRunRewritesTheFileByteForByte) {
  write("first.mp", {path("a", {"t", "x", "y"}, {{1, 2.5f, -3}, {2, 1e-3f, 7}}, true),
                     path("b", {"z"}, {{4}})});
  // Read and written once, the capacity words equal the point counts.
  MP_head *h = MP_read(file("first.mp").c_str());
  ASSERT_EQ(MP_write(h, file("in.mp").c_str()), 0);
  MP_destroy(h);
  Result r = run({file("in.mp"), file("out.mp"), "-all", "-tx", "0"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_text(file("out.mp")), read_text(file("in.mp")));

  // The same file as input and output: read whole before it is replaced.
  r = run({file("in.mp"), file("in.mp"), "a", "-tx", "1"});
  ASSERT_EQ(r.status, 0);
  std::vector<float> x = col(read("in.mp")["a"], "x");
  EXPECT_EQ(x[0], 3.5f);
  EXPECT_NEAR(x[1], 1.001f, 1e-6);
}

TEST_F(Quilmet, UnwritableOutputFails) {
  write("in.mp", {path("p", {"x", "y"}, {{1, 2}})});
  Result r = run({file("in.mp"), file("no/dir/out.mp"), "-all", "-tx", "1"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "mp ERROR: cannot open file " + file("no/dir/out.mp") + " for writing: No such file or directory\n");

  // A directory the user may not write to (root would be let through, so drop to nobody).
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
    ASSERT_EQ(mkdir(file("locked").c_str(), 0555), 0);
    chmod(scratch_.dir().c_str(), 0755);
    chmod(file("in.mp").c_str(), 0644);
    r = run({file("in.mp"), file("locked/out.mp"), "-all", "-tx", "1"},
            {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.err, "mp ERROR: cannot open file " + file("locked/out.mp") + " for writing: Permission denied\n");
  }
}

namespace {

// Names in a directory, to see that no temporary is left behind.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> n;
  for (const auto &e : std::filesystem::directory_iterator(dir)) n.push_back(e.path().filename());
  std::sort(n.begin(), n.end());
  return n;
}

ino_t inode_of(const std::string &name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// Every kind of output name a user gives: replaced where that is safe, otherwise written in
// place, and a failure always reported.
TEST_F(Quilmet, OutputsAreReplacedOnlyWhereThatIsSafe) {
  // Read and written once, an identity run reproduces the input byte for byte.
  write("first.mp", {path("p", {"x", "y"}, {{1, 2}, {3, 4}})});
  MP_head *h = MP_read(file("first.mp").c_str());
  ASSERT_EQ(MP_write(h, file("in.mp").c_str()), 0);
  MP_destroy(h);
  chmod(scratch_.dir().c_str(), 0755);
  chmod(file("in.mp").c_str(), 0644);
  const std::string bytes = read_text(file("in.mp")), lines = "transforming path p\n";
  const std::string q = testkit::program("quilmet"), in = file("in.mp");
  // Root may write any directory, so the read-only one is tried as nobody.
  std::vector<std::string> nobody;
  if (geteuid() == 0) nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  ASSERT_EQ(mkdir(file("locked").c_str(), 0755), 0);

  struct Case {
    const char *what;
    std::function<void()> before;
    std::vector<std::string> argv;  // quilmet IN OUT -all -tx 0 after this prefix
    const char *out;  // the output name
    int status;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a regular file is replaced",
       [&] { testkit::write_text(file("old.mp"), "old"); }, {}, "old.mp", 0,
       [&] { EXPECT_EQ(read_text(file("old.mp")), bytes); }},
      {"a hard link keeps sharing the new content",
       [&] {
         testkit::write_text(file("a.mp"), "old");
         ASSERT_EQ(link(file("a.mp").c_str(), file("b.mp").c_str()), 0);
       },
       {}, "a.mp", 0,
       [&] {
         EXPECT_EQ(read_text(file("b.mp")), bytes);
         EXPECT_EQ(inode_of(file("a.mp")), inode_of(file("b.mp")));
       }},
      // Some network file systems cannot reserve room: the file is then overwritten without.
      // (The leak checker cannot stop a traced process's threads, so it stays off there.)
      {"a hard link where room cannot be reserved",
       [&] {
         testkit::write_text(file("c.mp"), std::string(10000, 'o'));  // more than a block
         ASSERT_EQ(link(file("c.mp").c_str(), file("d.mp").c_str()), 0);
       },
       {"bash", "-c",
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" exec strace -qq -o /dev/null "
        "-e inject=fallocate:error=EOPNOTSUPP \"$0\" \"$@\""},
       "c.mp", 0,
       [&] { EXPECT_EQ(read_text(file("d.mp")), bytes); }},
      {"a writable file in a read-only directory is written in place",
       [&] {
         testkit::write_text(file("locked/w.mp"), "old");
         chmod(file("locked/w.mp").c_str(), 0666);
         chmod(file("locked").c_str(), 0555);
       },
       nobody, "locked/w.mp", 0,
       [&] { EXPECT_EQ(read_text(file("locked/w.mp")), bytes); }},
      // Written to standard output, the file's bytes come alone: the progress lines go to
      // standard error whatever name the output has.
      {"/dev/stdout into a pipe", [] {},
       {"bash", "-c", "set -o pipefail; \"$0\" \"$@\" | cat > " + file("piped")}, "/dev/stdout", 0,
       [&] { EXPECT_EQ(read_text(file("piped")), bytes); }},
      {"/proc/self/fd/1 into a pipe", [] {},
       {"bash", "-c", "set -o pipefail; \"$0\" \"$@\" | cat > " + file("piped")}, "/proc/self/fd/1", 0,
       [&] { EXPECT_EQ(read_text(file("piped")), bytes); }},
      {"/dev/fd/1 into an append redirect",
       [&] { testkit::write_text(file("log.txt"), "earlier\n"); },
       {"bash", "-c", "\"$0\" \"$@\" >> " + file("log.txt")}, "/dev/fd/1", 0,
       [&] { EXPECT_EQ(read_text(file("log.txt")), "earlier\n" + bytes); }},
      {"the file standard output is redirected to", [] {},
       {"bash", "-c", "\"$0\" \"$@\" > " + file("same.mp")}, "same.mp", 0,
       [&] { EXPECT_EQ(read_text(file("same.mp")), bytes); }},
      {"/dev/full reports the failure", [] {}, {}, "/dev/full", 255, [] {}},
      {"a missing directory reports the failure", [] {}, {}, "no/such/dir/out.mp", 255, [] {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    std::string out = c.out[0] == '/' ? c.out : file(c.out);
    std::vector<std::string> argv = c.argv;  // a bash prefix gets quilmet as "$0"
    for (const std::string &a : {q, in, out, std::string("-all"), std::string("-tx"), std::string("0")})
      argv.push_back(a);
    Result r = testkit::run(argv);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r.out + r.err, lines);  // once, and never inside the file
    }
    c.check();
    chmod(file("locked").c_str(), 0755);
  }
  EXPECT_EQ(names_in(scratch_.dir()), (std::vector<std::string>{
                                          "a.mp", "b.mp", "c.mp", "d.mp", "first.mp", "in.mp", "locked", "log.txt",
                                          "old.mp", "piped", "same.mp"}));
  EXPECT_EQ(names_in(file("locked")), std::vector<std::string>{"w.mp"});
}

// A damaged input is never written out: cut anywhere inside a path, its 44-byte record
// included, the run fails like an unreadable input and leaves the output (also when it is the
// input itself) untouched. Cut exactly where a path begins, the file is a whole shorter one.
TEST_F(Quilmet, DamagedInputsNeverBecomeOutputs) {
  std::vector<MP_path *> paths = {path("a", {"t", "x", "y"}, {{1, 2, 3}, {4, 5, 6}}, true),
                                  path("b", {"x", "y"}, {{7, 8}})};
  // The offsets where each path block starts, and the end of the file.
  std::vector<size_t> starts;
  MP_head *h = MP_create();
  for (MP_path *p : paths) {
    MP_write(h, file("in.mp").c_str());
    starts.push_back(testkit::read_bytes(file("in.mp")).size());
    MP_path_add(h, p);
  }
  ASSERT_EQ(MP_write(h, file("in.mp").c_str()), 0);
  MP_destroy(h);
  const testkit::Bytes whole = testkit::read_bytes(file("in.mp"));
  starts.push_back(whole.size());

  for (size_t cut = 8; cut < whole.size(); cut++) {
    size_t block = 0;
    while (starts[block + 1] <= cut) block++;
    bool damaged = cut > starts[block];
    SCOPED_TRACE(testing::Message() << "cut at " << cut << (damaged ? ", damaged" : ""));
    testkit::write_bytes(file("d.mp"), testkit::Bytes(whole.begin(), whole.begin() + long(cut)));
    testkit::write_text(file("out.mp"), "earlier output");
    Result r = run({file("d.mp"), file("out.mp"), "-all", "-tx", "5"});
    if (!damaged) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "mp ERROR: " + file("d.mp") + ": path " + std::to_string(block + 1) +
                         " is truncated or has impossible counts; reading stopped there\n"
                         "drevant ERROR: cannot open file " + file("d.mp") + "\n");
    EXPECT_EQ(read_text(file("out.mp")), "earlier output");
    r = run({file("d.mp"), file("d.mp"), "-all", "-tx", "5"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(testkit::read_bytes(file("d.mp")).size(), cut) << "the damaged input stays as it was";
  }
}

// A fixed input through a full transform, compared byte for byte (by hash) with the output the
// plain code wrote: a faster path must not change a single bit.
TEST_F(Quilmet, OutputStaysByteForByte) {
  std::vector<MP_path *> paths;
  uint32_t s = 99;
  for (int k = 0; k < 12; k++) {
    std::vector<const char *> tracks = {"t", "x", "y", "error", "valid"};
    if (k % 3 == 0) tracks = {"x+", "t", "y", "x", "y+", "x-", "y-"};
    if (k % 4 == 1) tracks = {"translate_x", "z", "translate_y", "t"};
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < 40 + k; i++) {
      std::vector<float> row;
      for (size_t c = 0; c < tracks.size(); c++) {
        s = s * 1664525u + 1013904223u;
        row.push_back(float(int32_t(s)) * 1e-6f);
      }
      rows.push_back(row);
    }
    std::string name = "p" + std::to_string(k) + (k % 2 ? "" : ".1" + std::to_string(k));
    paths.push_back(path(name.c_str(), tracks, rows, k % 2 == 0));
  }
  write("in.mp", paths);
  Result r = run({file("in.mp"), file("out.mp"), "-all", "-tx", "1.5", "-rz", "33", "-sx", "0.7",
                  "-ty", "-2.25", "-add_time", "3", "-scale_time", "1.1"});
  ASSERT_EQ(r.status, 0) << r.err;
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : testkit::read_bytes(file("out.mp"))) h = (h ^ b) * 1099511628211ull;
  EXPECT_EQ(h, 0x66c84497bf168f76ull) << std::hex << "0x" << h;
}

// Under an address-space limit, as render farms run jobs: an ordinary file goes through under
// 512 MiB; a file that cannot fit ends with the reader's line alone, a failure status, and
// neither an output nor a temporary.
TEST_F(Quilmet, AnAddressSpaceLimitIsKept) {
  if (testkit::address_sanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
  MP_path *keys = path("keys", {"t", "x", "y"}, {});
  MP_append_points(keys, 1000000);
  write("big.mp", {keys, path("small", {"x", "y"}, {{1, 2}})});
  const std::vector<std::string> args = {file("big.mp"), file("out.mp"), "-all", "-tx", "1"};

  Result r = run(args, {"prlimit", "--as=536870912"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FLOAT_EQ(MP_value_read(read("out.mp")["keys"], 999999, "x"), 1.0f);

  std::remove(file("out.mp").c_str());
  r = run(args, {"prlimit", "--as=16777216"});
  EXPECT_EQ(r.status, 255);
  // One fault, one line: the file is not at fault.
  EXPECT_EQ(r.err, "mp ERROR: out of memory reading path file " + file("big.mp") + "\n");
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(scratch_.dir()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"big.mp"});
}

// An output written in place (hard-linked into a snapshot) is made whole in a scratch file in
// $TMPDIR first: where that directory is missing or full, the one line names it with the
// system's reason, not the output, and the output and its link stay as they were. The full
// directory is a small tmpfs of a mount namespace of the run's own.
TEST_F(Quilmet, AScratchDirectoryThatFailsIsNamedAndTheOutputKept) {
  MP_path *keys = path("keys", {"t", "x", "y"}, {});
  MP_append_points(keys, 4000);
  write("in.mp", {keys});
  write("out.mp", {path("old", {"x", "y"}, {{1, 2}})});
  ASSERT_EQ(link(file("out.mp").c_str(), file("snapshot.mp").c_str()), 0);
  const std::string before = read_text(file("out.mp"));
  ASSERT_EQ(mkdir(file("full").c_str(), 0755), 0);
  const std::string mount = "mount -t tmpfs -o size=4k tmpfs " + file("full") + " || exit 99; exec \"$@\"";
  struct {
    const char *scratch, *fault;
    std::vector<std::string> prefix;
  } cases[] = {
      {"none", "make a scratch file in %: No such file or directory", {}},
      {"full", "write a scratch file in %: No space left on device", {"unshare", "-m", "sh", "-c", mount, "sh"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.scratch);
    std::vector<std::string> prefix = c.prefix;
    prefix.insert(prefix.end(), {"env", "TMPDIR=" + file(c.scratch)});
    Result r = run({file("in.mp"), file("out.mp"), "-all", "-tx", "1"}, prefix);
    if (r.status == 99) continue;  // no tmpfs can be mounted here
    std::string fault = c.fault;
    fault.replace(fault.find('%'), 1, file(c.scratch));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "ERROR: cannot " + fault + "\n");
    EXPECT_EQ(read_text(file("out.mp")), before);
    struct stat st;
    EXPECT_TRUE(stat(file("out.mp").c_str(), &st) == 0 && st.st_nlink == 2);
  }
}

// Farm queues limit the size of the files a job writes ("ulimit -f"): an output larger than the
// limit fails its write like any other (EFBIG), never ends the program by a signal. One line
// with the reason, the failure status, no temporary, and the output as it was, also one written
// in place (a hard link into a snapshot, made in a scratch file in $TMPDIR first).
TEST_F(Quilmet, AFileSizeLimitFailsTheWriteAndKeepsTheOutput) {
  MP_path *keys = path("keys", {"t", "x", "y"}, {});
  MP_append_points(keys, 4000);
  write("in.mp", {keys});
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "written in place" : "replaced");
    write("out.mp", {path("old", {"x", "y"}, {{1, 2}})});
    std::remove(file("snapshot.mp").c_str());
    if (linked) {
      ASSERT_EQ(link(file("out.mp").c_str(), file("snapshot.mp").c_str()), 0);
    }
    const std::string before = read_text(file("out.mp"));
    Result r = run({file("in.mp"), file("out.mp"), "-all", "-tx", "1"}, {"prlimit", "--fsize=16384"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "mp ERROR: cannot write file " + file("out.mp") + ": File too large\n");
    EXPECT_EQ(read_text(file("out.mp")), before);
    std::vector<std::string> kept = {"in.mp", "out.mp"};
    if (linked) kept.push_back("snapshot.mp");
    EXPECT_EQ(names_in(scratch_.dir()), kept);
  }
}

// A small stack ("ulimit -s 64") is enough to read a file, a regular one or one from a pipe, and
// write the output a run without the limit writes.
TEST_F(Quilmet, ASmallStackIsEnough) {
  MP_path *keys = path("keys", {"t", "x", "y"}, {});
  MP_append_points(keys, 40000);
  write("in.mp", {keys, path("small", {"x", "y"}, {{1, 2}})});
  ASSERT_EQ(run({file("in.mp"), file("plain.mp"), "-all", "-tx", "1"}).status, 0);
  const std::string small = "prlimit --stack=65536 " + testkit::program("quilmet");
  for (const std::string &command :
       {small + " in.mp out.mp -all -tx 1", "cat in.mp | " + small + " /dev/stdin out.mp -all -tx 1"}) {
    SCOPED_TRACE(command);
    std::remove(file("out.mp").c_str());
    Result r = testkit::run({"sh", "-c", command}, "", scratch_.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_text(file("out.mp")) == read_text(file("plain.mp")));
  }
}
