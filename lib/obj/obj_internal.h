// Shared by the reader, the writers and the topology code of the OBJ library.
#ifndef OBJ_OBJ_INTERNAL_H
#define OBJ_OBJ_INTERNAL_H

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "obj.h"

extern int obj_verbose;

// Zeroed memory; out of memory ends the process like the list library does. Records of the
// sizes a mesh holds by the million (vertices, faces, normals, uvs, a triangle's or a quad's
// index array) come from pools, the rest from malloc; obj_release takes either kind back.
void *obj_alloc(size_t size);
void obj_release(void *p);
template <class T>
T *obj_new() {
  return static_cast<T *>(obj_alloc(sizeof(T)));
}

// Lists that own their records run the record's destroy hook (which frees what the record owns)
// and are emptied record by record with obj_free_records.
ll_list *obj_vertex_store();
ll_list *obj_face_store();
ll_list *obj_normal_store();
ll_list *obj_uv_store();
ll_list *obj_material_store();
void obj_free_records(ll_list *list);

// Lists that only refer to records owned elsewhere (rings, per-vertex face lists, a face's
// vertex, normal and uv lists) have no destroy hook: dropping a reference never frees its target.
ll_list *obj_vertex_refs();
ll_list *obj_face_refs();
ll_list *obj_normal_refs();
ll_list *obj_uv_refs();

// Removes every node of `list` holding `element`; true when there was one.
bool obj_remove_all(ll_list *list, const void *element);
template <class T>
std::vector<T *> obj_elements(ll_list *list) {
  std::vector<T *> out;
  out.reserve(ll_count(list));
  for (ll_node *n = ll_head(list); n; n = n->next) out.push_back(static_cast<T *>(n->element));
  return out;
}

// 0-based positions of the mesh's vertices for messages, looked up once per batch of work
// instead of walking the vertex list for every line printed.
class obj_vertex_numbers {
 public:
  explicit obj_vertex_numbers(OBJ_mesh *mesh) : mesh_(mesh) {}
  int operator()(const OBJ_vertex *v);

 private:
  OBJ_mesh *mesh_;
  bool built_ = false;
  std::unordered_map<const OBJ_vertex *, int> index_;
};

void obj_build_ring_numbered(OBJ_mesh *mesh, OBJ_vertex *v, obj_vertex_numbers &numbers);
// Fills every vertex's face list from the faces and builds every ring.
void obj_build_topology(OBJ_mesh *mesh);

#endif
