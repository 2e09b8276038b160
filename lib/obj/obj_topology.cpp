#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "obj_internal.h"

namespace {

struct pair_entry {
  OBJ_vertex *pred, *succ;
};

void position(const OBJ_vertex *v, float out[3]) {
  out[0] = v->x;
  out[1] = v->y;
  out[2] = v->z;
}

// Pair entries flattened (pred, succ, pred, succ, ...) for the progress and error lines.
template <class F>
void each_entry(const std::vector<pair_entry> &pairs, F f) {
  for (const auto &p : pairs) {
    f(p.pred);
    f(p.succ);
  }
}


// Chains the pairs in place: for i = 0, 1, ..., the first pair after pair i whose pred is
// pair i's succ is swapped into place i + 1. Returns the i where no pair follows on and the
// fan does not close (the fan is open there), or the pair count. The positions of each pred
// are kept sorted, so the first follower is found without scanning: a fan of any size, in
// any order, takes time close to linear in its faces.
size_t chain_pairs(std::vector<pair_entry> &pairs) {
  const size_t n = pairs.size();
  std::vector<OBJ_vertex *> preds(n);
  for (size_t k = 0; k < n; k++) preds[k] = pairs[k].pred;
  std::sort(preds.begin(), preds.end());
  preds.erase(std::unique(preds.begin(), preds.end()), preds.end());
  auto id = [&](const OBJ_vertex *x) -> long {
    auto at = std::lower_bound(preds.begin(), preds.end(), x);
    return at != preds.end() && *at == x ? at - preds.begin() : -1;
  };
  // Positions after the current i of the pairs with each pred, ascending.
  std::vector<std::vector<uint32_t>> where(preds.size());
  std::vector<uint32_t> pred_id(n), succ_id(n);
  for (size_t k = 0; k < n; k++) {
    pred_id[k] = uint32_t(id(pairs[k].pred));
    long s = id(pairs[k].succ);
    succ_id[k] = s < 0 ? UINT32_MAX : uint32_t(s);
    where[pred_id[k]].push_back(uint32_t(k));
  }
  auto move = [&](uint32_t pred, uint32_t from, uint32_t to) {
    std::vector<uint32_t> &w = where[pred];
    w.erase(std::lower_bound(w.begin(), w.end(), from));
    w.insert(std::lower_bound(w.begin(), w.end(), to), to);
  };
  for (size_t i = 0; i < n; i++) {
    std::vector<uint32_t> &mine = where[pred_id[i]];
    mine.erase(std::lower_bound(mine.begin(), mine.end(), uint32_t(i)));
    uint32_t s = succ_id[i];
    if (s != UINT32_MAX && !where[s].empty()) {
      uint32_t j = where[s].front();
      if (j != i + 1) {
        // The follower's pred differs from pair i + 1's, or i + 1 would have been first.
        move(pred_id[i + 1], uint32_t(i + 1), j);
        move(s, j, uint32_t(i + 1));
        std::swap(pairs[i + 1], pairs[j]);
        std::swap(pred_id[i + 1], pred_id[j]);
        std::swap(succ_id[i + 1], succ_id[j]);
      }
      continue;
    }
    if (pairs[i].succ == pairs[0].pred) continue;
    return i;
  }
  return n;
}

// An open fan chained up to pair `open`: the pairs after it go in front of pair 0 one at a
// time, each the first remaining one (in their order) whose succ is the front pair's pred.
// False when none is left that fits: the pairs then stay, the placed ones in front of those.
bool prepend_open_fan(std::vector<pair_entry> &pairs, size_t open) {
  std::vector<pair_entry> rest(pairs.begin() + long(open) + 1, pairs.end());
  std::vector<pair_entry> placed(pairs.begin(), pairs.begin() + long(open) + 1);
  // The remaining pairs by succ, in their order; a cursor per succ marks the next unused.
  std::vector<std::pair<OBJ_vertex *, uint32_t>> by_succ(rest.size());
  for (size_t k = 0; k < rest.size(); k++) by_succ[k] = {rest[k].succ, uint32_t(k)};
  std::sort(by_succ.begin(), by_succ.end());
  std::vector<uint32_t> cursor(by_succ.size());
  for (size_t k = 0; k < cursor.size(); k++) cursor[k] = uint32_t(k);
  std::vector<bool> used(rest.size(), false);
  std::vector<pair_entry> front;  // in the order they were put in front
  bool whole = true;
  for (size_t k = 0; k < rest.size(); k++) {
    OBJ_vertex *want = front.empty() ? placed[0].pred : front.back().pred;
    auto at = std::lower_bound(by_succ.begin(), by_succ.end(), std::make_pair(want, uint32_t(0)));
    size_t first = size_t(at - by_succ.begin());
    size_t c = first < cursor.size() ? cursor[first] : first;
    if (first == by_succ.size() || at->first != want || c == by_succ.size() ||
        by_succ[c].first != want) {
      whole = false;
      break;
    }
    cursor[first] = uint32_t(c + 1);
    used[by_succ[c].second] = true;
    front.push_back(rest[by_succ[c].second]);
  }
  pairs.assign(front.rbegin(), front.rend());
  pairs.insert(pairs.end(), placed.begin(), placed.end());
  for (size_t k = 0; k < rest.size(); k++)
    if (!used[k]) pairs.push_back(rest[k]);
  return whole;
}

}  // namespace

void obj_build_ring_numbered(OBJ_mesh *mesh, OBJ_vertex *v, obj_vertex_numbers &number) {
  (void)mesh;
  if (v->deleted) return;
  v->boundary = 0;
  bool closed = true;
  const bool verbose = obj_verbose;
  if (verbose) printf("Making list for vertex %d, n_face = %d,", number(v) + 1, ll_count(v->faces));

  // The pair list grows with the faces: a vertex may be shared by any number of them.
  std::vector<pair_entry> pairs;
  pairs.reserve(ll_count(v->faces));
  for (ll_node *fn = ll_head(v->faces); fn; fn = fn->next) {
    auto *face = static_cast<OBJ_face *>(fn->element);
    if (verbose) printf("n_vert = %d\n", static_cast<int>(2 * pairs.size()));
    ll_node *at = ll_head(face->vertex_list);
    while (at && at->element != v) at = at->next;
    if (!at) {
      fprintf(stderr, "ERROR: cannot find vertex in face 1\n");
      fflush(stderr);
      abort();
    }
    ll_node *pred = at->prev ? at->prev : face->vertex_list->tail;
    ll_node *succ = at->next ? at->next : face->vertex_list->head;
    pairs.push_back({static_cast<OBJ_vertex *>(pred->element),
                     static_cast<OBJ_vertex *>(succ->element)});
    if (verbose) printf("n_vert after = %d\n", static_cast<int>(2 * pairs.size()));
  }
  if (verbose) {
    each_entry(pairs, [&](OBJ_vertex *e) { printf(" %2d", number(e) + 1); });
    printf("\n");
  }

  // Chain the pairs so that each one's succ is the next one's pred. Where the chain breaks
  // before closing, the fan is open: the pairs not yet chained belong in front of the first.
  size_t open = chain_pairs(pairs);
  if (open < pairs.size()) {
    v->boundary = 1;
    closed = false;
    if (verbose) {
      fprintf(stderr, "Must be an edge, i = %2d: ", static_cast<int>(open));
      each_entry(pairs, [&](OBJ_vertex *e) { fprintf(stderr, "%2d ", number(e)); });
      fprintf(stderr, "\n");
    }
    if (!prepend_open_fan(pairs, open)) {
      printf("Bad list of vertices for vertex: ");
      each_entry(pairs, [&](OBJ_vertex *e) { printf("%d ", number(e) + 1); });
      printf("\n");
    }
  }

  ll_free(v->ring, 0);
  v->ring = obj_vertex_refs();
  for (const auto &p : pairs) ll_append(v->ring, p.pred);
  if (!closed) ll_append(v->ring, pairs.back().succ);
  v->stale = 0;
  if (verbose) printf("Done with making list for vertex %d\n", number(v));
}

void obj_build_ring(OBJ_mesh *mesh, OBJ_vertex *v) {
  obj_vertex_numbers number(mesh);
  obj_build_ring_numbered(mesh, v, number);
}

void obj_build_topology(OBJ_mesh *mesh) {
  if (obj_verbose) printf("Creating list of faces\n");
  for (ll_node *n = ll_head(mesh->faces); n; n = n->next)
    for (ll_node *vn = ll_head(static_cast<OBJ_face *>(n->element)->vertex_list); vn; vn = vn->next)
      ll_append(static_cast<OBJ_vertex *>(vn->element)->faces, n->element);
  if (obj_verbose) printf("Creating list of connections\n");
  obj_vertex_numbers number(mesh);
  for (ll_node *n = ll_head(mesh->vertices); n; n = n->next)
    obj_build_ring_numbered(mesh, static_cast<OBJ_vertex *>(n->element), number);
}

void obj_delete_face(OBJ_mesh *mesh, ll_node *node) {
  auto *face = static_cast<OBJ_face *>(node->element);
  int at = 0;
  ll_node *mine = ll_head(mesh->faces);
  while (mine && mine->element != face) mine = mine->next, at++;
  if (!mine) {
    fprintf(stderr, "ERROR: can't find face to delete in face list\n");
    fflush(stderr);
    abort();
  }
  if (obj_verbose) printf("Deleting face %d\n", at);
  ll_unlink(mine);
  if (obj_verbose) printf("Deleted it from face list: ");
  // Every reference goes, not just the first: a face naming a vertex twice is listed twice in
  // that vertex's face list, and a reference left behind would outlive the face.
  int touched = 0, number = 1;
  for (ll_node *vn = ll_head(mesh->vertices); vn; vn = vn->next, number++) {
    auto *u = static_cast<OBJ_vertex *>(vn->element);
    if (!obj_remove_all(u->faces, face)) continue;
    u->stale = 1;
    touched++;
    if (obj_verbose) printf(" %d", number);
  }
  if (obj_verbose) printf(": Deleted from %d vertices\n", touched);
  ll_destroy_node(mine);
  obj_release(face);
}

namespace {

struct diagonal {
  int a = -1, b = -1;
};

// The shortest diagonal a-b of the polygon that is not already an edge of the mesh and leaves
// every vertex between a and b on one side of the plane through it along `normal`, and every
// other vertex on the other. `mirrored` swaps the sides.
diagonal shortest_diagonal(const std::vector<OBJ_vertex *> &poly, const float normal[3],
                           bool mirrored, bool report_bad, obj_vertex_numbers &number) {
  const bool verbose = obj_verbose;
  const int n = static_cast<int>(poly.size());
  diagonal best;
  float best_sq = 9999999;
  for (int a = 0; a + 2 < n; a++) {
    float pa[3];
    position(poly[a], pa);
    for (int b = a + 2; b < n; b++) {
      if (a == 0 && b == n - 1) continue;  // neighbours on the polygon
      float pb[3];
      position(poly[b], pb);
      float d_sq = MX_distance3_sq(pa, pb);
      if (!(d_sq < best_sq)) continue;
      if (ll_index(poly[a]->ring, poly[b]) >= 0) continue;
      if (verbose) printf("Trying vertex %d to vertex %d\n", number(poly[a]) + 1, number(poly[b]) + 1);
      float e[3], c[3];
      MX_sub3(pb, pa, e);
      MX_cross3(normal, e, c);
      bool bad = false;
      for (int j = 0; j < n; j++) {
        if (j == a || j == b) {
          if (verbose) printf(j == a ? "vpe1\n" : "vpe2\n");
          continue;
        }
        float w[3], rel[3];
        position(poly[j], w);
        MX_sub3(w, pa, rel);
        float d = MX_dot3(rel, c);
        if (verbose) printf("dot = %10.5f\n", d);
        bool inside = j > a && j < b;
        if (mirrored) inside = !inside;
        if (inside ? d > 0 : d < 0) bad = true;
      }
      if (report_bad && verbose) printf("bad = %d\n", bad ? 1 : 0);
      if (!bad) {
        best_sq = d_sq;
        best = {a, b};
      }
    }
  }
  return best;
}

// The two polygons a diagonal splits `poly` into: first..a then b..last, and a..b.
std::pair<std::vector<OBJ_vertex *>, std::vector<OBJ_vertex *>> split(
    const std::vector<OBJ_vertex *> &poly, diagonal d) {
  std::vector<OBJ_vertex *> one(poly.begin(), poly.begin() + d.a + 1);
  one.insert(one.end(), poly.begin() + d.b, poly.end());
  std::vector<OBJ_vertex *> two(poly.begin() + d.a, poly.begin() + d.b + 1);
  if (obj_verbose) {
    printf("Found closest point between %d and %d\n", d.a, d.b);
    printf("face1 has %d vertices, face2 has %d vertices\n", static_cast<int>(one.size()),
           static_cast<int>(two.size()));
  }
  return {one, two};
}

ll_node *add_face(OBJ_mesh *mesh, const std::vector<OBJ_vertex *> &vertices) {
  auto *f = obj_new<OBJ_face>();
  f->vertex_list = obj_vertex_refs();
  for (OBJ_vertex *v : vertices) ll_append(f->vertex_list, v);
  ll_node *node = ll_append(mesh->faces, f);
  for (OBJ_vertex *v : vertices) ll_append(v->faces, f);
  return node;
}

void triangulate(OBJ_mesh *mesh, ll_node *node, const float normal[3], obj_vertex_numbers &number) {
  auto *face = static_cast<OBJ_face *>(node->element);
  auto poly = obj_elements<OBJ_vertex>(face->vertex_list);
  const int n = static_cast<int>(poly.size());
  // A triangle has no diagonal and needs none.
  if (n <= 3) return;
  for (OBJ_vertex *v : poly) {
    obj_remove_all(v->faces, face);
    v->stale = 1;
  }
  ll_unlink(node);
  if (obj_verbose) {
    printf("Triangulating %d vertex polygon\n", n);
    printf("Triangulating %d vertex polygon\n", n);
    printf("Vertex normal is %10.5f %10.5f %10.5f\n", normal[0], normal[1], normal[2]);
  }
  diagonal d = shortest_diagonal(poly, normal, false, false, number);
  if (d.a < 0) {
    fprintf(stderr, "ERROR: no possible triangulation!\n");
    fflush(stderr);
    exit(-1);
  }
  auto parts = split(poly, d);
  ll_node *one = add_face(mesh, parts.first);
  ll_node *two = add_face(mesh, parts.second);
  ll_destroy_node(node);
  obj_release(face);
  for (OBJ_vertex *v : poly) obj_build_ring_numbered(mesh, v, number);
  if (parts.first.size() > 3) triangulate(mesh, one, normal, number);
  if (parts.second.size() > 3) triangulate(mesh, two, normal, number);
}

int triangulate_test(const std::vector<OBJ_vertex *> &poly, const float normal[3],
                     obj_vertex_numbers &number) {
  const int n = static_cast<int>(poly.size());
  if (n <= 3) return 0;
  if (obj_verbose) {
    printf("Test triangulating %d vertex polygon\n", n);
    printf("Vertex normal is %10.5f %10.5f %10.5f\n", normal[0], normal[1], normal[2]);
  }
  diagonal d = shortest_diagonal(poly, normal, true, true, number);
  if (d.a < 0) {
    if (obj_verbose) printf("Cannot find a good triangulation\n");
    return 1;
  }
  auto parts = split(poly, d);
  return triangulate_test(parts.first, normal, number) + triangulate_test(parts.second, normal, number);
}

}  // namespace

void obj_triangulate(OBJ_mesh *mesh, ll_node *node, float normal[3]) {
  obj_vertex_numbers number(mesh);
  triangulate(mesh, node, normal, number);
}

int obj_triangulate_test(OBJ_mesh *mesh, ll_list *vertices, float normal[3]) {
  obj_vertex_numbers number(mesh);
  return triangulate_test(obj_elements<OBJ_vertex>(vertices), normal, number);
}

void OBJ_delete_vertex(OBJ_mesh *mesh, int k) {
  const int count = ll_count(mesh->vertices);
  if (k < 0 || k >= count) {
    fprintf(stderr, "ERROR: vertex out of range in delete: %d is not in 0:%d\n", k, count);
    return;
  }
  ll_node *node = ll_nth(mesh->vertices, k);
  auto *v = static_cast<OBJ_vertex *>(node->element);
  v->deleted = 1;
  float normal[3];
  MX_copy3(normal, v->normal);

  // The hole runs against the ring, so it faces the way the removed faces did. A face naming v
  // twice puts v in its own ring; the hole must not keep it.
  std::vector<OBJ_vertex *> hole;
  if (ll_count(v->ring) >= 3)
    for (ll_node *r = v->ring->tail; r; r = r->prev)
      if (r->element != v) hole.push_back(static_cast<OBJ_vertex *>(r->element));
  if (hole.size() < 3) hole.clear();

  while (ll_head(v->faces)) obj_delete_face(mesh, ll_head(v->faces));
  ll_unlink(node);
  ll_destroy_node(node);  // frees v's ring and face list; v itself lives until the checks are done

  ll_node *hole_node = nullptr;
  if (!hole.empty()) {
    for (OBJ_vertex *u : hole) u->stale = 1;
    hole_node = add_face(mesh, hole);
  }

  // Check and repair. References to v found here are reported and dropped, so that none
  // outlives it (a mesh read without topology has empty face lists, so its faces still name v).
  obj_vertex_numbers number(mesh);
  for (ll_node *n = ll_head(mesh->vertices); n; n = n->next) {
    auto *u = static_cast<OBJ_vertex *>(n->element);
    if (u->stale) {
      obj_build_ring_numbered(mesh, u, number);
      obj_remove_all(u->ring, v);
    } else if (obj_remove_all(u->ring, v)) {
      fprintf(stderr, "Bad delete, found references to old vertex_index in vertex\n");
    }
  }
  for (ll_node *n = ll_head(mesh->faces); n; n = n->next)
    if (obj_remove_all(static_cast<OBJ_face *>(n->element)->vertex_list, v))
      fprintf(stderr, "Bad delete, found references to old vertex_index in face\n");
  obj_release(v);

  if (hole_node && hole.size() > 3) triangulate(mesh, hole_node, normal, number);
}

void obj_vertex_normal(OBJ_vertex *v, float out[3]) {
  if (ll_count(v->ring) == 0) {
    out[0] = 0, out[1] = 1, out[2] = 0;
    return;
  }
  float p[3], sum[3] = {0, 0, 0};
  position(v, p);
  for (ll_node *n = v->ring->head; n; n = n->next) {
    ll_node *next = n->next;
    if (!next) {
      if (v->boundary) break;
      next = v->ring->head;
    }
    float a[3], b[3], da[3], db[3], c[3];
    position(static_cast<OBJ_vertex *>(n->element), a);
    position(static_cast<OBJ_vertex *>(next->element), b);
    MX_sub3(b, p, db);
    MX_sub3(a, p, da);
    MX_cross3(db, da, c);
    MX_add3(sum, c, sum);
  }
  MX_normalize3(sum);
  MX_copy3(out, sum);
}

void OBJ_vertex_normals(OBJ_mesh *mesh) {
  for (ll_node *n = ll_head(mesh->vertices); n; n = n->next) {
    auto *v = static_cast<OBJ_vertex *>(n->element);
    obj_vertex_normal(v, v->normal);
  }
}
