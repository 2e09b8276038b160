/*
 * Checks the mesh topology code against small OBJ texts: the ring of neighbours built around each
 * vertex, boundary and stale flags, vertex normals, deleting vertices and faces, and triangulating
 * polygons. Each test reads a text with read_text and then looks up vertices and faces by their
 * 0-based position in the mesh lists. Helpers build fans of triangles and compare rings up to
 * rotation. plain_ring is a step-by-step reference ring builder, and the library's rings are
 * compared with it on random fans. Death and exit tests cover the failures that end the program.
 */
#include <algorithm>
#include <cmath>
#include <random>

#include "obj_test_util.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// A closed fan of n triangles around vertex 1 at the origin, counter-clockwise seen from +z;
// `order` lists the faces in the order they appear in the file.
std::string fan(int n, std::vector<int> order = {}) {
  // The centre is OBJ vertex 1. Rim vertex i is OBJ vertex 2 + i, which is position 1 + i once
  // read.
  std::string s = "v 0 0 0\n";
  for (int i = 0; i < n; i++) {
    // With n = 6, rim i sits at 60 * i degrees, so position 1 is at (1, 0) and position 2 is at 60
    // degrees.
    double a = 2 * M_PI * i / n;
    s += "v " + std::to_string(cos(a)) + " " + std::to_string(sin(a)) + " 0\n";
  }
  if (order.empty())
    for (int i = 0; i < n; i++) order.push_back(i);
  for (int i : order)
    s += "f 1 " + std::to_string(2 + i) + " " + std::to_string(2 + (i + 1) % n) + "\n";
  return s;
}

const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// got is taken by value, so rotating it does not touch the caller's vector. For two empty vectors
// the loop never runs and the final comparison returns true.
bool same_cycle(std::vector<int> got, const std::vector<int> &want) {
  if (got.size() != want.size()) return false;
  for (size_t r = 0; r < got.size(); r++) {
    if (got == want) return true;
    std::rotate(got.begin(), got.begin() + 1, got.end());
  }
  return got == want;
}

std::vector<float> normal_of(OBJ_vertex *v) {
  // The output is prefilled with 9, so any component that obj_vertex_normal leaves unwritten fails
  // the check.
  float n[3] = {9, 9, 9};
  obj_vertex_normal(v, n);
  return {n[0], n[1], n[2]};
}

void expect_near3(const std::vector<float> &got, const std::vector<float> &want) {
  for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], 1e-5) << "component " << i;
}

using Topology = ScratchDir;

TEST_F(Topology, ClosedFanRingRunsClockwiseWhateverTheFaceOrder) {
  // Clockwise from +z: 0-based vertex positions of the six neighbours.
  const std::vector<int> clockwise = {2, 1, 6, 5, 4, 3};
  // The faces are tried in file order, in reverse, and interleaved.
  for (auto order : std::vector<std::vector<int>>{{}, {5, 4, 3, 2, 1, 0}, {3, 0, 4, 1, 5, 2}}) {
    mesh_ptr m = read_text(fan(6, order), 1);
    ASSERT_TRUE(m);
    OBJ_vertex *centre = vertex(m.get(), 0);
    EXPECT_EQ(centre->boundary, 0);
    EXPECT_EQ(centre->stale, 0);
    EXPECT_TRUE(same_cycle(positions(m->vertices, centre->ring), clockwise))
        << ::testing::PrintToString(positions(m->vertices, centre->ring));
    expect_near3(normal_of(centre), {0, 0, 1});
    // Asked a second time, the normal must come out the same.
    expect_near3(normal_of(centre), {0, 0, 1});
  }
}

TEST_F(Topology, OpenFanRingRunsEdgeToEdge) {
  // Three triangles around a vertex on the mesh's edge, in every kind of file order.
  const std::string points = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv -1 1 0\n";
  const char *faces[] = {"f 1 2 3\n", "f 1 3 4\n", "f 1 4 5\n"};
  for (auto order : std::vector<std::vector<int>>{{0, 1, 2}, {1, 0, 2}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}}) {
    std::string text = points;
    for (int i : order) text += faces[i];
    mesh_ptr m = read_text(text, 1);
    ASSERT_TRUE(m);
    OBJ_vertex *corner = vertex(m.get(), 0);
    EXPECT_EQ(corner->boundary, 1);
    // An open fan's ring runs from one edge neighbour to the other, clockwise from +z: (-1,1),
    // (0,1), (1,1), (1,0). That is one entry more than the three faces.
    EXPECT_EQ(positions(m->vertices, corner->ring), (std::vector<int>{4, 3, 2, 1}))
        << ::testing::PrintToString(order);
    expect_near3(normal_of(corner), {0, 0, 1});
  }

  // The corner of a lone triangle.
  mesh_ptr tri = read_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1);
  // Clockwise from +z around the corner: (0,1) comes before (1,0).
  EXPECT_EQ(positions(tri->vertices, vertex(tri.get(), 0)->ring), (std::vector<int>{2, 1}));
  EXPECT_EQ(vertex(tri.get(), 0)->boundary, 1);
}

TEST_F(Topology, TwoSeparateFansAreReportedNotFatal) {
  CaptureStdout();
  // The two triangles meet only at vertex 1, so their pairs cannot be chained into one fan. The
  // reader prints the pairs as OBJ numbers and still returns a mesh.
  mesh_ptr m = read_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\nf 1 2 3\nf 1 4 5\n", 1);
  EXPECT_EQ(GetCapturedStdout(), "Bad list of vertices for vertex: 3 2 5 4 \n");
  ASSERT_TRUE(m);
  EXPECT_EQ(vertex(m.get(), 0)->boundary, 1);
  EXPECT_EQ(positions(m->vertices, vertex(m.get(), 0)->ring), (std::vector<int>{2, 4, 3}));
}

TEST_F(Topology, VertexSharedByMoreThan256Faces) {
  const int n = 300;
  mesh_ptr m = read_text(fan(n), 1);
  ASSERT_TRUE(m);
  OBJ_vertex *centre = vertex(m.get(), 0);
  EXPECT_EQ(centre->boundary, 0);
  auto ring = positions(m->vertices, centre->ring);
  // The ring must hold every rim vertex exactly once, which the sort followed by the 1..300 check
  // proves.
  ASSERT_EQ(static_cast<int>(ring.size()), n);
  std::sort(ring.begin(), ring.end());
  for (int i = 0; i < n; i++) EXPECT_EQ(ring[i], i + 1);

  // Its hole is a convex 300-gon; filling it leaves only triangles.
  OBJ_vertex_normals(m.get());
  // The hole left by the centre is a convex 300-gon. It is filled with 300 - 2 = 298 triangles,
  // and the vertex count drops from 301 to 300.
  OBJ_delete_vertex(m.get(), 0);
  EXPECT_EQ(ll_count(m->vertices), n);
  EXPECT_EQ(ll_count(m->faces), n - 2);
  for (OBJ_face *f : elements<OBJ_face>(m->faces)) EXPECT_EQ(ll_count(f->vertex_list), 3);
}

TEST_F(Topology, DeletingValenceFourVertexSplitsHoleAlongShorterDiagonal) {
  // A rhombus around the centre: the diagonal between (0, 1) and (0, -1) is the shorter one.
  const std::string rhombus = "v 0 0 0\nv 2 0 0\nv 0 1 0\nv -2 0 0\nv 0 -1 0\n"
                              "f 1 2 3\nf 1 3 4\nf 1 4 5\nf 1 5 2\n";
  // Deletion is run both after normals were computed and without them.
  for (bool with_normals : {true, false}) {
    SCOPED_TRACE(with_normals);
    mesh_ptr m = read_text(rhombus, 1);
    ASSERT_TRUE(m);
    OBJ_vertex *centre = vertex(m.get(), 0);
    if (with_normals) OBJ_vertex_normals(m.get());
    EXPECT_EQ(ll_count(centre->ring), 4);
    OBJ_delete_vertex(m.get(), 0);

    ASSERT_EQ(ll_count(m->vertices), 4);
    ASSERT_EQ(ll_count(m->faces), 2);
    // Positions now: 0 (2,0), 1 (0,1), 2 (-2,0), 3 (0,-1).
    for (OBJ_face *f : elements<OBJ_face>(m->faces)) {
      auto p = positions(m->vertices, f->vertex_list);
      ASSERT_EQ(p.size(), 3u);
      // Once the centre is gone, the old positions 2 and 4 become 1 and 3. Both triangles must
      // hold the short diagonal from (0,1) to (0,-1), which has length 2 against 4 for the other.
      EXPECT_TRUE(std::count(p.begin(), p.end(), 1) && std::count(p.begin(), p.end(), 3))
          << ::testing::PrintToString(p);
    }
    for (OBJ_vertex *v : elements<OBJ_vertex>(m->vertices)) {
      EXPECT_EQ(v->stale, 0);
      for (int p : positions(m->vertices, v->ring)) EXPECT_GE(p, 0);  // no trace of the centre
      // Every face listed on a vertex must in turn list that vertex.
      for (OBJ_face *f : elements<OBJ_face>(v->faces)) EXPECT_GE(ll_index(f->vertex_list, v), 0);
    }
    // Around (0,-1), the open ring runs clockwise from (-2,0) through (0,1) to (2,0).
    EXPECT_EQ(positions(m->vertices, vertex(m.get(), 3)->ring), (std::vector<int>{2, 1, 0}));
  }
}

TEST_F(Topology, DeletingLowValenceVertexLeavesNoHole) {
  mesh_ptr m = read_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n", 1);
  ASSERT_TRUE(m);
  OBJ_delete_vertex(m.get(), 0);
  EXPECT_EQ(ll_count(m->vertices), 3);
  ASSERT_EQ(ll_count(m->faces), 1);
  // Only the face through vertex 1 goes. The face "2 4 3" stays, and its old positions 1, 3, 2
  // shift down to 0, 2, 1. The ring of vertex 1 holds only two vertices, so there is no hole to
  // fill.
  EXPECT_EQ(positions(m->vertices, face(m.get(), 0)->vertex_list), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(ll_count(vertex(m.get(), 0)->ring), 2);
}

TEST_F(Topology, DeletingVertexThatAFaceNamesTwice) {
  // The first face puts the vertex into its own ring, which the hole must leave out.
  CaptureStdout();
  mesh_ptr m = read_text(square + "f 1 1 2\nf 1 2 3\nf 2 4 3\n", 1);
  ASSERT_TRUE(m);
  OBJ_vertex *gone = vertex(m.get(), 0);
  ASSERT_GE(ll_index(gone->ring, gone), 0);
  OBJ_delete_vertex(m.get(), 0);
  // The output is captured only to keep it out of the test log; it is not checked.
  GetCapturedStdout();
  EXPECT_EQ(ll_count(m->vertices), 3);
  ASSERT_EQ(ll_count(m->faces), 2);
  // The untouched face "2 4 3" stays first in the list. The face at position 1 is new, because
  // both old faces through vertex 1 were deleted.
  EXPECT_EQ(positions(m->vertices, face(m.get(), 0)->vertex_list), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(positions(m->vertices, face(m.get(), 1)->vertex_list), (std::vector<int>{0, 0, 1}));
}

TEST_F(Topology, DeleteOutOfRangeChangesNothing) {
  mesh_ptr m = read_text(fan(4), 1);
  // fan(4) has 5 vertices, so valid positions are 0..4. Both 5 and -1 are refused with a message
  // and change nothing.
  for (int k : {5, -1}) {
    CaptureStderr();
    OBJ_delete_vertex(m.get(), k);
    EXPECT_EQ(GetCapturedStderr(),
              "ERROR: vertex out of range in delete: " + std::to_string(k) + " is not in 0:5\n");
  }
  EXPECT_EQ(ll_count(m->vertices), 5);
  EXPECT_EQ(ll_count(m->faces), 4);
}

TEST_F(Topology, DeleteWithoutTopologyLeavesNoDanglingVertex) {
  // The second argument is 0 here, as in the later test whose unconnected vertex points along +y.
  mesh_ptr m = read_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 0);
  CaptureStderr();
  OBJ_delete_vertex(m.get(), 0);
  EXPECT_EQ(GetCapturedStderr(), "Bad delete, found references to old vertex_index in face\n");
  ASSERT_EQ(ll_count(m->faces), 1);
  // The vertex is dropped from the face's list, leaving a two-vertex face whose old positions 1
  // and 2 become 0 and 1.
  EXPECT_EQ(positions(m->vertices, face(m.get(), 0)->vertex_list), (std::vector<int>{0, 1}));
}

TEST_F(Topology, TriangulateConvexQuadrilateral) {
  float up[3] = {0, 0, 1};
  mesh_ptr m = read_text(square + "f 1 2 3 4\n", 1);
  ASSERT_TRUE(m);
  OBJ_face *quad = face(m.get(), 0);

  ll_list *clockwise = ll_create(sizeof(OBJ_vertex), nullptr, nullptr);
  // The same corners, copied into a new list in reverse order, which runs clockwise from +z.
  for (ll_node *n = quad->vertex_list->tail; n; n = n->prev) ll_append(clockwise, n->element);
  EXPECT_EQ(obj_triangulate_test(m.get(), quad->vertex_list, up), 1);
  // The check returns 1 for the counter-clockwise corner order and 0 for the reversed one, and the
  // mesh is left as it was.
  EXPECT_EQ(obj_triangulate_test(m.get(), clockwise, up), 0);
  ll_free(clockwise, 0);
  ASSERT_EQ(ll_count(m->faces), 1);
  EXPECT_EQ(face(m.get(), 0), quad);
  EXPECT_EQ(ll_count(quad->vertex_list), 4);

  obj_triangulate(m.get(), ll_head(m->faces), up);
  ASSERT_EQ(ll_count(m->faces), 2);
  // The quad is split along the diagonal 0-2, so vertex 0 ends up in both triangles and vertex 1
  // in one.
  EXPECT_EQ(positions(m->vertices, face(m.get(), 0)->vertex_list), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(positions(m->vertices, face(m.get(), 1)->vertex_list), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ll_count(vertex(m.get(), 0)->faces), 2);
  EXPECT_EQ(ll_count(vertex(m.get(), 1)->faces), 1);
  // Around (0,0) the ring runs clockwise from +z: (0,1), (1,1), (1,0).
  EXPECT_EQ(positions(m->vertices, vertex(m.get(), 0)->ring), (std::vector<int>{3, 2, 1}));

  // A triangle is already done.
  OBJ_face *first = face(m.get(), 0);
  obj_triangulate(m.get(), ll_head(m->faces), up);
  EXPECT_EQ(face(m.get(), 0), first);
  EXPECT_EQ(ll_count(m->faces), 2);
}

TEST_F(Topology, VertexWithoutRingPointsUp) {
  mesh_ptr m = read_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 0);
  // A vertex read without a ring gets the normal (0, 1, 0).
  expect_near3(normal_of(vertex(m.get(), 0)), {0, 1, 0});
  OBJ_vertex_normals(m.get());
  EXPECT_EQ(vertex(m.get(), 2)->normal[1], 1);
}

TEST_F(Topology, VerboseLines) {
  OBJ_set_verbose(1);
  CaptureStdout();
  CaptureStderr();
  mesh_ptr m = read_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1);
  obj_delete_face(m.get(), ll_head(m->faces));
  std::string err = GetCapturedStderr();
  std::string out = GetCapturedStdout();
  // Verbose output is turned off before any check can fail.
  OBJ_set_verbose(0);
  EXPECT_EQ(out,
            "Creating list of faces\n"
            "Creating list of connections\n"
            "Making list for vertex 1, n_face = 1,n_vert = 0\nn_vert after = 2\n  3  2\n"
            "Done with making list for vertex 0\n"
            "Making list for vertex 2, n_face = 1,n_vert = 0\nn_vert after = 2\n  1  3\n"
            "Done with making list for vertex 1\n"
            "Making list for vertex 3, n_face = 1,n_vert = 0\nn_vert after = 2\n  2  1\n"
            "Done with making list for vertex 2\n"
            "Deleting face 0\nDeleted it from face list:  1 2 3: Deleted from 3 vertices\n");
  // With a lone triangle, each vertex's check reports an edge.
  EXPECT_EQ(err,
            "Must be an edge, i =  0:  2  1 \n"
            "Must be an edge, i =  0:  0  2 \n"
            "Must be an edge, i =  0:  1  0 \n");
  EXPECT_EQ(ll_count(m->faces), 0);
  // Deleting the face marks its vertices stale.
  EXPECT_EQ(vertex(m.get(), 1)->stale, 1);
}

TEST_F(Topology, ImpossibleTriangulationExits) {
  float up[3] = {0, 0, 1};
  // "1 4 3 2" runs clockwise seen from up, so no ear can be cut and the program exits with status
  // 255.
  EXPECT_EXIT(
      {
        mesh_ptr m = read_text(square + "f 1 4 3 2\n", 1);
        obj_triangulate(m.get(), ll_head(m->faces), up);
      },
      ::testing::ExitedWithCode(255), "ERROR: no possible triangulation!");
}

TEST_F(Topology, InconsistentFaceListsAbort) {
  const std::string two = square + "v 5 5 5\nf 1 2 3\nf 2 4 5\n";
  // Face 1 ("2 4 5") does not contain vertex 1, yet it is added to that vertex's face list, so
  // building the ring aborts.
  EXPECT_DEATH(
      {
        mesh_ptr m = read_text(two, 1);
        ll_append(vertex(m.get(), 0)->faces, face(m.get(), 1));
        obj_build_ring(m.get(), vertex(m.get(), 0));
      },
      "ERROR: cannot find vertex in face 1");
  // The face lives in a list other than the mesh's face list, so deleting it aborts.
  EXPECT_DEATH(
      {
        mesh_ptr m = read_text(two, 1);
        OBJ_face loose{};
        ll_list *other = ll_create(sizeof(OBJ_face), nullptr, nullptr);
        obj_delete_face(m.get(), ll_append(other, &loose));
      },
      "ERROR: can't find face to delete in face list");
}

}  // namespace

namespace {

// The ring builder written out plainly, one scan per step: (pred, succ) of every face around
// v in face-list order, chained, and an open fan's remaining pairs put in front one by one.
std::vector<OBJ_vertex *> plain_ring(OBJ_vertex *v) {
  struct pair_entry {
    OBJ_vertex *pred, *succ;
  };
  std::vector<pair_entry> pairs;
  for (OBJ_face *f : elements<OBJ_face>(v->faces)) {
    std::vector<OBJ_vertex *> vs = elements<OBJ_vertex>(f->vertex_list);
    size_t at = size_t(std::find(vs.begin(), vs.end(), v) - vs.begin());
    // For a face (v, a, b) the pair is (b, a). Adding size - 1 before taking the modulo keeps the
    // index from underflowing when v comes first. If v appears twice in a face, its first place is
    // used.
    pairs.push_back({vs[(at + vs.size() - 1) % vs.size()], vs[(at + 1) % vs.size()]});
  }
  const size_t n = pairs.size();
  bool closed = true;
  // Greedy chaining: the first later pair whose pred equals the current succ is swapped in after
  // the current pair.
  for (size_t i = 0; i < n; i++) {
    size_t j = i + 1;
    while (j < n && pairs[j].pred != pairs[i].succ) j++;
    if (j < n) {
      std::swap(pairs[i + 1], pairs[j]);
      continue;
    }
    // If no pair follows but the succ returns to the first pred, the fan has closed on itself.
    if (pairs[i].succ == pairs[0].pred) continue;
    closed = false;
    // In an open fan, each remaining pair whose succ is the front pair's pred is rotated to the
    // front one at a time, so the chain grows backwards. Pairs that never chain stay where they
    // are.
    for (size_t k = i + 1; k < n; k++) {
      size_t m = k;
      while (m < n && pairs[m].succ != pairs[0].pred) m++;
      if (m == n) break;
      std::rotate(pairs.begin(), pairs.begin() + long(m), pairs.begin() + long(m) + 1);
    }
    break;
  }
  std::vector<OBJ_vertex *> ring;
  for (const pair_entry &p : pairs) ring.push_back(p.pred);
  // An open ring also ends with the last succ, so three faces give four vertices.
  if (!closed) ring.push_back(pairs.back().succ);
  return ring;
}

}  // namespace

// Fans in every order, open and closed, with repeated and stray faces: the ring builder gives
// exactly the ring of the plain one.
TEST_F(Topology, RingsMatchThePlainBuilderInEveryOrder) {
  // The fixed seed makes every run build the same fans.
  std::mt19937 random(7);
  for (int round = 0; round < 60; round++) {
    int n = 3 + int(random() % 12);
    // The rounds cycle through a closed fan, an open fan, and a messy closed fan.
    bool open = round % 3 == 1, messy = round % 3 == 2;
    std::vector<int> order;
    // An open fan leaves out face n - 1, which opens a gap between the last rim vertex and the
    // first.
    for (int i = 0; i < (open ? n - 1 : n); i++) order.push_back(i);
    std::shuffle(order.begin(), order.end(), random);
    std::string text = fan(n, order);
    if (messy) {
      // A face repeated and a face of other neighbours: chains with more than one follower.
      text += "f 1 2 3\nf 1 " + std::to_string(2 + n / 2) + " 2\n";
    }
    SCOPED_TRACE(text);
    CaptureStdout();
    mesh_ptr m = read_text(text, 1);
    // Messy fans print a bad-list line, which is discarded here.
    GetCapturedStdout();
    ASSERT_TRUE(m);
    OBJ_vertex *centre = vertex(m.get(), 0);
    // The rings must match entry for entry, including where they start.
    EXPECT_EQ(elements<OBJ_vertex>(centre->ring), plain_ring(centre));
  }
}
