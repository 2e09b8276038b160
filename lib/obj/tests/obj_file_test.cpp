/*
 * Tests OBJ_read and both writers using files in a scratch directory per test. Text input is built
 * from strings, and binary input from raw records made by binary_record. The cases cover face
 * syntaxes, record lines and bounds, empty and missing files, over-long lines and material
 * libraries. They also check the writers' exact output and reread it, test failure reporting with
 * an earlier file kept, and test binary round trips, malformed binary tails and files that mix
 * text and binary.
 */
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>

#include "obj_test_util.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Ten vertices, nine uvs and nine normals, so every reference in the face lines below resolves.
std::string records() {
  std::string s;
  // Vertex i has x = i, uv i has u = 0.i and normal i has y = i + 1. Each line thus differs from
  // the others, and "1/4/7" refers to vertex 0, uv 3 and normal 6.
  for (int i = 0; i < 10; i++) s += "v " + std::to_string(i) + " 0 0\n";
  for (int i = 0; i < 9; i++) s += "vt 0." + std::to_string(i) + " 0\n";
  for (int i = 0; i < 9; i++) s += "vn 0 " + std::to_string(i + 1) + " 0\n";
  return s;
}

using File = ScratchDir;

// Expected index arrays are the file numbers minus one, so "1/4" gives vertex 0 and uv 3. The
// vertex_list entry holds the 0-based positions that actually resolved to records.
TEST_F(File, FaceLineSyntaxes) {
  struct {
    const char *line;
    std::vector<int> vertex, uv, normal, vertex_list;
  } cases[] = {
      {"f 1 2 3", {0, 1, 2}, {}, {}, {0, 1, 2}},
      {"f 1/4 2/5 3/6", {0, 1, 2}, {3, 4, 5}, {}, {0, 1, 2}},
      {"f 1//7 2//8 3//9", {0, 1, 2}, {}, {6, 7, 8}, {0, 1, 2}},
      {"f 1/4/7 2/5/8 3/6/9", {0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {0, 1, 2}},
      // Normals for only two of three vertices are dropped as a whole.
      {"f 1//7 2//8 3", {0, 1, 2}, {}, {}, {0, 1, 2}},
      // Indented, tab separated, a relative reference ignored, CRLF ending.
      {"  \tf\t4 5 -1 6\r\n", {3, 4, 5}, {}, {}, {3, 4, 5}},
      // Out of range references stay in the index array but not in the list.
      {"f 1 99 3 0", {0, 98, 2, -1}, {}, {}, {0, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    mesh_ptr m = read_text(records() + c.line + "\n");
    ASSERT_TRUE(m);
    ASSERT_EQ(ll_count(m->faces), 1);
    OBJ_face *f = face(m.get(), 0);
    EXPECT_EQ(f->count, static_cast<int>(c.vertex.size()));
    EXPECT_EQ(ints(f->vertex_index, f->count), c.vertex);
    EXPECT_EQ(ints(f->uv_index, f->count), c.uv);
    EXPECT_EQ(ints(f->normal_index, f->count), c.normal);
    // In the last case the indices are 0, 98, 2 and -1, but only positions 0 and 2 are linked into
    // vertex_list.
    EXPECT_EQ(positions(m->vertices, f->vertex_list), c.vertex_list);
    EXPECT_EQ(positions(m->uvs, f->uv_list), c.uv);
    EXPECT_EQ(positions(m->normals, f->normal_list), c.normal);
    // A face without uvs gets a null uv_list rather than an empty one.
    EXPECT_EQ(f->uv_list != nullptr, !c.uv.empty());
    EXPECT_EQ(f->material, nullptr);
  }
}

TEST_F(File, RecordLines) {
  // "vn 0 0 2" becomes (0,0,1) and "vn 3 0 4", of length 5, becomes (0.6,0,0.8), so normals are
  // scaled to unit length. "v 1 2" gets z 0, the tab-indented v is read, and "vx" is ignored.
  mesh_ptr m = read_text("# comment\nvn 0 0 2\nvn 3 0 4\nvt 0.25 0.75\nv 1 2\n\tv -1 5 3\nvx 9 9 9\n");
  ASSERT_TRUE(m);
  auto normals = elements<OBJ_normal>(m->normals);
  ASSERT_EQ(normals.size(), 2u);
  EXPECT_FLOAT_EQ(normals[0]->z, 1);
  EXPECT_FLOAT_EQ(normals[1]->x, 0.6f);
  EXPECT_FLOAT_EQ(normals[1]->z, 0.8f);
  auto uvs = elements<OBJ_uv>(m->uvs);
  ASSERT_EQ(uvs.size(), 1u);
  EXPECT_FLOAT_EQ(uvs[0]->u, 0.25f);
  EXPECT_FLOAT_EQ(uvs[0]->v, 0.75f);
  auto v = elements<OBJ_vertex>(m->vertices);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->z, 0);  // missing number
  for (OBJ_vertex *x : v) {
    ASSERT_NE(x->faces, nullptr);
    EXPECT_EQ(ll_count(x->faces), 0);
    EXPECT_EQ(x->ring, nullptr);  // no topology asked for
  }
  // The two vertices are (1,2,0) and (-1,5,3), so the minimum is (-1,2,0) and the maximum is
  // (1,5,3).
  const MX_box3 &b = m->bounds;
  EXPECT_EQ(std::vector<float>({b.xmin, b.ymin, b.zmin, b.xmax, b.ymax, b.zmax}),
            std::vector<float>({-1, 2, 0, 1, 5, 3}));
}

TEST_F(File, EmptyAndMissingFiles) {
  mesh_ptr m = read_text("");
  ASSERT_TRUE(m);
  for (ll_list *l : {m->vertices, m->normals, m->uvs, m->faces, m->materials}) {
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ll_count(l), 0);
  }
  // With no vertices the bounds stay inverted, with the minimum above the maximum.
  EXPECT_GT(m->bounds.xmin, m->bounds.xmax);

  CaptureStderr();
  std::string missing = path("nothing.obj");
  EXPECT_EQ(OBJ_read(missing.c_str(), 1), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "Error in OBJ_read: cannot open " + missing + "\n");
}

TEST_F(File, LongLinesContinueAsNewLines) {
  // 511 bytes make one line; what follows is read as a line of its own.
  std::string comment = "#" + std::string(510, 'x');
  std::string long_face = "f 1 2 3" + std::string(520, ' ') + "4";
  mesh_ptr m = read_text(comment + "v 7 8 9\nv 1 0 0\nv 0 1 0\nv 1 1 0\n" + long_face + "\n");
  ASSERT_TRUE(m);
  ASSERT_EQ(ll_count(m->vertices), 4);
  EXPECT_EQ(vertex(m.get(), 0)->x, 7);
  ASSERT_EQ(ll_count(m->faces), 1);
  EXPECT_EQ(face(m.get(), 0)->count, 3);
}

TEST_F(File, Materials) {
  std::string lib = write("scene.mtl",
                          "# library\nKd 9 9 9\nnewmtl red\nKa 0.1 0.2 0.3\nKd 1 0 0\n"
                          "Ks 0.5 0.5 0.5\nNs 10\nd 0.5\nnewmtl  blue \r\nKd 0 0 1\n Ka 7 7 7\n");
  CaptureStderr();
  mesh_ptr m = read_text("mtllib  " + lib + " \r\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                         "usemtl red\nf 1 2 3\nusemtl green\nf 1 2 3\nusemtl\tblue  \r\nf 1 2 3\n");
  // The library name is read with surrounding spaces and CRLF removed, then announced on stderr.
  EXPECT_EQ(GetCapturedStderr(), "reading mtllib '" + lib + "'\n");
  ASSERT_TRUE(m);
  auto mats = elements<OBJ_material>(m->materials);
  ASSERT_EQ(mats.size(), 2u);
  OBJ_material *red = mats[0], *blue = mats[1];
  EXPECT_STREQ(red->name, "red");
  EXPECT_STREQ(blue->name, "blue");
  EXPECT_EQ(std::vector<float>(red->Ka, red->Ka + 3), std::vector<float>({0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(std::vector<float>(red->Kd, red->Kd + 3), std::vector<float>({1, 0, 0}));
  EXPECT_EQ(red->Ks[2], 0.5f);
  EXPECT_EQ(red->Ns, 10);
  EXPECT_EQ(red->d, 0.5f);
  EXPECT_EQ(red->Ka_set + red->Kd_set + red->Ks_set + red->Ns_set + red->d_set, 5);
  // The indented Ka line does not start with the keyword.
  EXPECT_EQ(blue->Kd_set, 1);
  EXPECT_EQ(blue->Kd[2], 1);
  EXPECT_EQ(blue->Ka_set + blue->Ks_set + blue->Ns_set + blue->d_set, 0);
  std::vector<OBJ_material *> used;
  for (OBJ_face *f : elements<OBJ_face>(m->faces)) used.push_back(f->material);
  // Faces before any usemtl, and after an unknown name such as green, get no material. The name
  // "\tblue  \r" still matches blue.
  EXPECT_EQ(used, (std::vector<OBJ_material *>{nullptr, red, nullptr, blue}));
  // Lookup ignores the leading space and trailing newline around the name.
  EXPECT_EQ(obj_find_material(m.get(), " red\n"), red);

  CaptureStderr();
  mesh_ptr without = read_text("mtllib none.mtl\nmtllib\n");
  // A missing library and an empty mtllib name are each reported, and reading goes on to return a
  // mesh.
  EXPECT_EQ(GetCapturedStderr(),
            "ERROR: cannot open material library 'none.mtl'\n"
            "ERROR: cannot open material library ''\n");
  ASSERT_TRUE(without);
  EXPECT_EQ(ll_count(without->materials), 0);
}

TEST_F(File, TextWriterLines) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const std::string head3 =
      "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\nv 0.000000 1.000000 0.000000\n\n";
  struct {
    std::string in, out;
  } cases[] = {
      {tri + "f 1 2 3\n", "# 3 vertices\n# 0 uv coords\n# 0 normals\n# 1 faces\n" + head3 +
                              "\n\nf 1 2 3\n"},
      {tri + "vt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1/1/1 2/2/2 3/3/3\n",
       "# 3 vertices\n# 3 uv coords\n# 3 normals\n# 1 faces\n" + head3 +
           "vt 0.000000 0.000000 1\nvt 1.000000 0.000000 1\nvt 0.000000 1.000000 1\n\n"
           "vn 0.000000 0.000000 1.000000\nvn 0.000000 0.000000 1.000000\n"
           "vn 0.000000 0.000000 1.000000\n\nf 1/1/1 2/2/2 3/3/3\n"},
      {tri + "vn 0 0 1\nf 3//1 2//1 1//1\nf 1 2 9\n",
       "# 3 vertices\n# 0 uv coords\n# 1 normals\n# 2 faces\n" + head3 +
           "\nvn 0.000000 0.000000 1.000000\n\nf 3//1 2//1 1//1\nf 1 2\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    mesh_ptr m = read_text(c.in);
    ASSERT_TRUE(m);
    std::string out = path("out.obj");
    ASSERT_EQ(OBJ_write(m.get(), out.c_str()), 0);
    EXPECT_EQ(slurp(out), c.out);
    // What was written reads back to the same text.
    mesh_ptr again(OBJ_read(out.c_str(), 0));
    ASSERT_EQ(OBJ_write(again.get(), path("again.obj").c_str()), 0);
    EXPECT_EQ(slurp(path("again.obj")), c.out);
  }
}

TEST_F(File, WritersReportFailuresAndKeepEarlierFiles) {
  mesh_ptr m = read_text("v 0 0 0\n");
  std::string bad = path("no/such/dir.obj");
  // Both writers share the same create step, so they print the same message and the same strerror
  // text.
  for (auto writer : {OBJ_write, OBJ_write_binary}) {
    CaptureStderr();
    EXPECT_NE(writer(m.get(), bad.c_str()), 0);
    EXPECT_EQ(GetCapturedStderr(), "ERROR in OBJ_write: cannot create " + bad + ": No such file or directory\n");
  }
  // A write that fails (past a file-size limit here) is reported and leaves the earlier file
  // as it was.
  std::string many;
  for (int i = 0; i < 300; i++) many += "v " + std::to_string(i) + " 0 0\n";
  m = read_text(many);
  std::string kept = path("kept.obj");
  std::ofstream(kept) << "earlier";
  // With SIGXFSZ ignored, passing the size limit makes the write fail with "File too large"
  // instead of ending the process. Three hundred vertices exceed 1000 bytes in either format.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  for (auto writer : {OBJ_write, OBJ_write_binary}) {
    rlimit low = old;
    low.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    CaptureStderr();
    int status = writer(m.get(), kept.c_str());
    // The limit is restored straight after the write, so later file output in the run is not
    // capped.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(status, 0);
    EXPECT_EQ(GetCapturedStderr(), "ERROR in OBJ_write: cannot write " + kept + ": File too large\n");
    EXPECT_EQ(slurp(kept), "earlier");
  }
  signal(SIGXFSZ, old_handler);
}

// Each value is appended as four raw host-order bytes after the kind byte, the same layout
// OBJ_write_binary produces.
std::string binary_record(char kind, std::vector<int32_t> ints, std::vector<float> floats = {}) {
  std::string s(1, kind);
  for (int32_t i : ints) s.append(reinterpret_cast<const char *>(&i), 4);
  for (float f : floats) s.append(reinterpret_cast<const char *>(&f), 4);
  return s;
}

TEST_F(File, BinaryRoundTrip) {
  mesh_ptr m = read_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0.5\nvn 0 0 1\nf 1//1 2//1 3//1\nf 2 4 3\n");
  ASSERT_TRUE(m);
  std::string bin = path("m.bobj");
  ASSERT_EQ(OBJ_write_binary(m.get(), bin.c_str()), 0);
  // The normals are absent here, and each face is count 3 followed by 1-based vertex numbers.
  std::string expected = "BINARY\n" + binary_record('v', {}, {0, 0, 0}) +
                         binary_record('v', {}, {1, 0, 0}) + binary_record('v', {}, {0, 1, 0}) +
                         binary_record('v', {}, {1, 1, 0.5f}) + binary_record('f', {3, 1, 2, 3}) +
                         binary_record('f', {3, 2, 4, 3});
  EXPECT_EQ(slurp(bin), expected);

  mesh_ptr back(OBJ_read(bin.c_str(), 0));
  ASSERT_TRUE(back);
  ASSERT_EQ(ll_count(back->vertices), 4);
  EXPECT_EQ(vertex(back.get(), 3)->z, 0.5f);
  EXPECT_EQ(back->bounds.zmax, 0.5f);
  ASSERT_EQ(ll_count(back->faces), 2);
  // Binary faces keep 1-based vertex_index values, while vertex_list holds 0-based positions. For
  // example, 2,4,3 becomes 1,3,2.
  EXPECT_EQ(ints(face(back.get(), 0)->vertex_index, 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ints(face(back.get(), 1)->vertex_index, 3), (std::vector<int>{2, 4, 3}));
  EXPECT_EQ(positions(back->vertices, face(back.get(), 1)->vertex_list), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(face(back.get(), 0)->normal_index, nullptr);
  // Topology is built for the binary form even when not asked for.
  EXPECT_EQ(ll_count(vertex(back.get(), 1)->faces), 2);
  EXPECT_EQ(ll_count(vertex(back.get(), 1)->ring), 3);
}

TEST_F(File, MalformedBinaryKeepsWhatCameBefore) {
  // The bytes of "\n junk " start no 'v' or 'f' record and are skipped, so the third vertex after
  // them is still read.
  const std::string good = binary_record('v', {}, {0, 0, 0}) + binary_record('v', {}, {1, 0, 0}) +
                           "\n junk " + binary_record('v', {}, {0, 1, 0}) +
                           binary_record('f', {3, 1, 2, 3});
  struct {
    const char *what;
    std::string tail;
    int vertices, faces;
  } cases[] = {
      {"complete", "", 3, 1},
      {"negative face count", binary_record('f', {-1, 1, 2, 3}), 3, 1},
      {"face count beyond the bytes left", binary_record('f', {4, 1, 2, 3}), 3, 1},
      {"huge face count", binary_record('f', {0x7fffffff}), 3, 1},
      {"face count cut short", "f\x03", 3, 1},
      {"vertex cut short", "v\x01\x02", 3, 1},
      {"empty face and references out of range", binary_record('f', {0}) + binary_record('f', {2, 0, 9}), 3, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mesh_ptr m = read_text("BINARY\n" + good + c.tail);
    ASSERT_TRUE(m);
    EXPECT_EQ(ll_count(m->vertices), c.vertices);
    EXPECT_EQ(ll_count(m->faces), c.faces);
    EXPECT_EQ(positions(m->vertices, face(m.get(), 0)->vertex_list), (std::vector<int>{0, 1, 2}));
    for (OBJ_face *f : elements<OBJ_face>(m->faces))
      EXPECT_LE(ll_count(f->vertex_list), f->count);
  }
}

TEST_F(File, TextBeforeBinaryKeepsItsOwnIndexing) {
  // Text faces count from 1 in the file and from 0 in memory; binary ones stay 1-based.
  mesh_ptr m = read_text("v 0 0 0\nv 1 0 0\nf 1 2 3\nBINARY\n" + binary_record('v', {}, {0, 1, 0}) +
                         binary_record('f', {3, 3, 2, 1}) + "v 5 5 5\n");
  ASSERT_TRUE(m);
  ASSERT_EQ(ll_count(m->vertices), 3);  // the text line after the switch is not a vertex
  // The text face names vertex 3 before the binary part supplies it, yet it still resolves to
  // position 2. After the switch, "v 5 5 5\n" begins a binary vertex that lacks its twelve float
  // bytes.
  EXPECT_EQ(positions(m->vertices, face(m.get(), 0)->vertex_list), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(positions(m->vertices, face(m.get(), 1)->vertex_list), (std::vector<int>{2, 1, 0}));
}

}  // namespace
