/*
 * Memory and list plumbing for the OBJ library. obj_alloc serves the record sizes a mesh holds in
 * bulk from util::Cells pools, one pool per size, and all other sizes from util::zeroed;
 * obj_release returns either kind through util::cells_free. Store lists pair each record kind with
 * a hook that zeroes it and a destroy hook that frees the lists and arrays it owns, while
 * reference lists have no destroy hook. obj_free_records and OBJ_free walk the stores, running
 * each hook before releasing the record itself.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "obj_internal.h"
#include "util.h"
#include "util_cells.h"

int obj_verbose = 0;

void OBJ_set_verbose(int verbose) { obj_verbose = verbose; }

namespace {

// Returns the pool whose cell size equals size, or null. A size already present is not added
// again, so types of equal size share one pool; for example OBJ_uv (two floats and an int32) and a
// triangle's three-int32 index array are both 12 bytes.
util::Cells *pool_for(size_t size) {
  // Kept for the life of the process (never destroyed, so never used after destruction).
  static const std::vector<util::Cells *> *const pools = [] {
    auto *out = new std::vector<util::Cells *>;
    for (size_t bytes : {sizeof(OBJ_uv), sizeof(OBJ_normal), 3 * sizeof(int32_t),
                         4 * sizeof(int32_t), sizeof(OBJ_vertex), sizeof(OBJ_face)})
      if (std::none_of(out->begin(), out->end(), [&](util::Cells *c) { return c->size() == bytes; }))
        out->push_back(new util::Cells(bytes));
    return out;
  }();
  for (util::Cells *pool : *pools)
    if (pool->size() == size) return pool;
  return nullptr;
}

}  // namespace

void *obj_alloc(size_t size) {
  util::Cells *pool = pool_for(size);
  // Sizes with no pool go to util::zeroed.
  if (!pool) return util::zeroed(size, "OBJ");
  void *p = pool->take();
  // A null cell from the pool is treated as memory exhausted and is reported through
  // util::end_for_want_of_memory.
  if (!p) {
    char line[128];
    snprintf(line, sizeof line, "OBJ ERROR: out of memory allocating %zu bytes\n", size);
    util::end_for_want_of_memory(line);
  }
  return p;
}

void obj_release(void *p) { util::cells_free(p); }

namespace {

void vertex_init(void *e) { memset(e, 0, sizeof(OBJ_vertex)); }
void face_init(void *e) { memset(e, 0, sizeof(OBJ_face)); }
void normal_init(void *e) { memset(e, 0, sizeof(OBJ_normal)); }
void uv_init(void *e) { memset(e, 0, sizeof(OBJ_uv)); }
void material_init(void *e) { memset(e, 0, sizeof(OBJ_material)); }

// Frees only the ring and face-list containers; the vertices and faces they name belong to the
// mesh's stores.
void vertex_destroy(void *e) {
  auto *v = static_cast<OBJ_vertex *>(e);
  ll_free(v->ring, 0);
  ll_free(v->faces, 0);
  v->ring = v->faces = nullptr;
}

void face_destroy(void *e) {
  auto *f = static_cast<OBJ_face *>(e);
  obj_release(f->vertex_index);
  obj_release(f->normal_index);
  obj_release(f->uv_index);
  ll_free(f->vertex_list, 0);
  ll_free(f->normal_list, 0);
  ll_free(f->uv_list, 0);
  f->vertex_index = f->normal_index = f->uv_index = nullptr;
  f->vertex_list = f->normal_list = f->uv_list = nullptr;
}

void material_destroy(void *e) {
  auto *m = static_cast<OBJ_material *>(e);
  obj_release(m->name);
  m->name = nullptr;
}

void nothing(void *) {}

}  // namespace

ll_list *obj_vertex_store() { return ll_create(sizeof(OBJ_vertex), vertex_init, vertex_destroy); }
ll_list *obj_face_store() { return ll_create(sizeof(OBJ_face), face_init, face_destroy); }
ll_list *obj_normal_store() { return ll_create(sizeof(OBJ_normal), normal_init, nothing); }
ll_list *obj_uv_store() { return ll_create(sizeof(OBJ_uv), uv_init, nothing); }
ll_list *obj_material_store() {
  return ll_create(sizeof(OBJ_material), material_init, material_destroy);
}

// These use the same element size and init hook as the matching store, but a null destroy hook.
ll_list *obj_vertex_refs() { return ll_create(sizeof(OBJ_vertex), vertex_init, nullptr); }
ll_list *obj_face_refs() { return ll_create(sizeof(OBJ_face), face_init, nullptr); }
ll_list *obj_normal_refs() { return ll_create(sizeof(OBJ_normal), normal_init, nullptr); }
ll_list *obj_uv_refs() { return ll_create(sizeof(OBJ_uv), uv_init, nullptr); }

// A null list is accepted. Each element gets its destroy hook and is then released, and after that
// ll_free takes the emptied list.
void obj_free_records(ll_list *list) {
  if (!list) return;
  for (ll_node *n = list->head; n; n = n->next) {
    if (list->destroy) list->destroy(n->element);
    obj_release(n->element);
  }
  ll_free(list, 0);
}

bool obj_remove_all(ll_list *list, const void *element) {
  bool found = false;
  // next is saved before the node is unlinked and destroyed; for example, [f, g, f] with element f
  // loses both f nodes and becomes [g].
  for (ll_node *n = ll_head(list), *next; n; n = next) {
    next = n->next;
    if (n->element != element) continue;
    ll_unlink(n);
    ll_destroy_node(n);
    found = true;
  }
  return found;
}

// The map is built from the vertex list on the first call and never refreshed, so positions
// reflect the list as it was then; a vertex not found gives -1.
int obj_vertex_numbers::operator()(const OBJ_vertex *v) {
  if (!built_) {
    int i = 0;
    for (ll_node *n = ll_head(mesh_->vertices); n; n = n->next)
      index_.emplace(static_cast<const OBJ_vertex *>(n->element), i++);
    built_ = true;
  }
  auto it = index_.find(v);
  return it == index_.end() ? -1 : it->second;
}

void OBJ_free(OBJ_mesh *mesh) {
  if (!mesh) return;
  // Each store is emptied with its own hooks before the mesh record itself is released.
  obj_free_records(mesh->faces);
  obj_free_records(mesh->vertices);
  obj_free_records(mesh->normals);
  obj_free_records(mesh->uvs);
  obj_free_records(mesh->materials);
  obj_release(mesh);
}
