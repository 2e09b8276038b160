// Polygon meshes read from and written to OBJ files (text, and a compact binary form of our
// own), their material libraries, and the per-vertex topology built on them: face lists,
// neighbour rings, vertex deletion with hole filling, and vertex normals.
#ifndef OBJ_OBJ_H
#define OBJ_OBJ_H

#include <cstdint>

#include "ll.h"
#include "mx.h"

struct OBJ_material {
  char *name;
  float Ka[3];
  int32_t Ka_set;
  float Kd[3];
  int32_t Kd_set;
  float Ks[3];
  int32_t Ks_set;
  float Ns;
  int32_t Ns_set;
  float d;
  int32_t d_set;
};

struct OBJ_vertex {
  float x, y, z;
  ll_list *ring;      // neighbouring OBJ_vertex records in order around the vertex; null until built
  ll_list *faces;     // OBJ_face records using the vertex; filled only when topology is built
  float normal[3];
  int32_t boundary;   // nonzero when the ring does not close
  int32_t deleted;
  int32_t stale;      // nonzero when the ring must be rebuilt
  int32_t number;     // 1-based number given by the last write
};

struct OBJ_normal {
  float x, y, z;
  int32_t number;
};

struct OBJ_uv {
  float u, v;
  int32_t number;
};

struct OBJ_face {
  int32_t count;           // vertex references on the face line
  int32_t *vertex_index;   // 0-based after a text read, 1-based after a binary read
  int32_t *normal_index;   // only when the line gave one per vertex; else null
  int32_t *uv_index;       // likewise
  ll_list *vertex_list;    // the face's OBJ_vertex records; references out of range left out
  ll_list *normal_list;    // OBJ_normal records, or null
  ll_list *uv_list;        // OBJ_uv records, or null
  OBJ_material *material;  // the last "usemtl" before the face, or null
};

struct OBJ_mesh {
  ll_list *vertices;   // OBJ_vertex, file order
  ll_list *normals;    // OBJ_normal
  ll_list *uvs;        // OBJ_uv
  ll_list *faces;      // OBJ_face
  MX_box3 bounds;      // of all vertex positions
  ll_list *materials;  // OBJ_material, in "newmtl" order
};

// ---- files ----

// Null when the file cannot be opened. A nonzero topology also builds every vertex's face list
// and ring; the binary form always builds them.
OBJ_mesh *OBJ_read(const char *filename, int topology);
// Both return 0 after writing, nonzero when the file cannot be created or written.
int OBJ_write(OBJ_mesh *mesh, const char *filename);
int OBJ_write_binary(OBJ_mesh *mesh, const char *filename);
void OBJ_free(OBJ_mesh *mesh);
// Progress lines of the topology steps on standard output.
void OBJ_set_verbose(int verbose);

// Parts of the reader: the text after "mtllib" and after "usemtl".
void obj_read_mtllib(OBJ_mesh *mesh, const char *text);
OBJ_material *obj_find_material(OBJ_mesh *mesh, const char *text);

// ---- topology ----

void obj_build_ring(OBJ_mesh *mesh, OBJ_vertex *v);
// `node`'s element is a face of the mesh. Aborts when the mesh does not hold the face.
void obj_delete_face(OBJ_mesh *mesh, ll_node *node);
// Deletes the vertex at 0-based position k with its faces and fills the hole it leaves.
void OBJ_delete_vertex(OBJ_mesh *mesh, int k);
// Splits the face at `node` of the mesh's face list into triangles along the shortest valid
// diagonals; exits the process with status -1 when a polygon has none.
void obj_triangulate(OBJ_mesh *mesh, ll_node *node, float normal[3]);
// The same search on a list of OBJ_vertex without changing the mesh: 0 when it can be split.
int obj_triangulate_test(OBJ_mesh *mesh, ll_list *vertices, float normal[3]);
void OBJ_vertex_normals(OBJ_mesh *mesh);
void obj_vertex_normal(OBJ_vertex *v, float out[3]);

#endif
