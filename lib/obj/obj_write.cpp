/*
 * Writes an OBJ_mesh either as text OBJ lines or as a binary form of tagged vertex and face
 * records. Both writers go through util::Replacement. They open it with create, number the
 * records, write everything, then call finish, which reports the outcome. Each writer returns 1
 * when create yields no stream or when finish reports an error, and 0 otherwise. Renumbering
 * writes into the mesh's own vertex, uv and normal records, so a write changes their number
 * fields.
 */
#include <cerrno>
#include <cstdio>

#include "obj_internal.h"
#include "util.h"

namespace {

// The file being written, through a replacement: a failed write leaves an earlier file whole.
FILE *create(util::Replacement &out, const char *filename) {
  util::ScratchFaults scratch;
  FILE *f = out.open(filename) ? out.stream() : nullptr;
  if (!f && !scratch.told()) {
    // errno is saved before fprintf and util::reason run, since either may change it.
    const int err = errno;
    fprintf(stderr, "ERROR in OBJ_write: cannot create %s%s\n", filename, util::reason(err).c_str());
  }
  return f;
}

// Numbers are 1-based positions in list order, so the third vertex gets 3. Face lines print these
// numbers, so numbering must happen before any face is written.
template <class T>
void number_records(ll_list *list) {
  int i = 1;
  for (ll_node *n = ll_head(list); n; n = n->next) static_cast<T *>(n->element)->number = i++;
}

// 0 when everything reached the file, including what closing flushes, and the file is in place.
int finish(util::Replacement &out, const char *filename) {
  util::ScratchFaults scratch;
  const int err = out.finish(0);
  if (err == 0) return 0;
  if (!scratch.told()) fprintf(stderr, "ERROR in OBJ_write: cannot write %s%s\n", filename, util::reason(err).c_str());
  return 1;
}

}  // namespace

int OBJ_write(OBJ_mesh *mesh, const char *filename) {
  util::Replacement out;
  FILE *f = create(out, filename);
  if (!f) return 1;
  number_records<OBJ_vertex>(mesh->vertices);
  number_records<OBJ_uv>(mesh->uvs);
  number_records<OBJ_normal>(mesh->normals);

  fprintf(f, "# %d vertices\n", ll_count(mesh->vertices));
  // The uv and normal counts and blocks depend only on the list pointer being non-null. An empty
  // list therefore still gives "# 0 uv coords" and a lone blank line.
  if (mesh->uvs) fprintf(f, "# %d uv coords\n", ll_count(mesh->uvs));
  if (mesh->normals) fprintf(f, "# %d normals\n", ll_count(mesh->normals));
  fprintf(f, "# %d faces\n", ll_count(mesh->faces));

  for (ll_node *n = ll_head(mesh->vertices); n; n = n->next) {
    auto *v = static_cast<OBJ_vertex *>(n->element);
    fprintf(f, "v %f %f %f\n", v->x, v->y, v->z);
  }
  fprintf(f, "\n");
  if (mesh->uvs) {
    for (ll_node *n = ll_head(mesh->uvs); n; n = n->next) {
      auto *t = static_cast<OBJ_uv *>(n->element);
      // The third texture coordinate is always written as the constant 1.
      fprintf(f, "vt %f %f 1\n", t->u, t->v);
    }
    fprintf(f, "\n");
  }
  if (mesh->normals) {
    for (ll_node *n = ll_head(mesh->normals); n; n = n->next) {
      auto *vn = static_cast<OBJ_normal *>(n->element);
      fprintf(f, "vn %f %f %f\n", vn->x, vn->y, vn->z);
    }
    fprintf(f, "\n");
  }

  for (ll_node *n = ll_head(mesh->faces); n; n = n->next) {
    auto *face = static_cast<OBJ_face *>(n->element);
    fprintf(f, "f");
    // The uv and normal lists are walked alongside the vertices and stop adding when they end.
    ll_node *uv = ll_head(face->uv_list), *normal = ll_head(face->normal_list);
    // For vertices 1,2,3 with three normals and no uvs, this writes " 1//1 2//1 3//1". With uvs as
    // well, it writes " 1/1/1 2/2/2 3/3/3".
    for (ll_node *vn = ll_head(face->vertex_list); vn; vn = vn->next) {
      fprintf(f, " %d", static_cast<OBJ_vertex *>(vn->element)->number);
      bool wrote_uv = false;
      if (uv) {
        fprintf(f, "/%d", static_cast<OBJ_uv *>(uv->element)->number);
        uv = uv->next;
        wrote_uv = true;
      }
      if (normal) {
        // With no uv, the doubled slash leaves the uv slot empty so the normal still lands in the
        // third field.
        fprintf(f, wrote_uv ? "/%d" : "//%d", static_cast<OBJ_normal *>(normal->element)->number);
        normal = normal->next;
      }
    }
    fprintf(f, "\n");
  }
  return finish(out, filename);
}

int OBJ_write_binary(OBJ_mesh *mesh, const char *filename) {
  util::Replacement out;
  FILE *f = create(out, filename);
  if (!f) return 1;
  number_records<OBJ_vertex>(mesh->vertices);
  // After the header, each vertex is 'v' plus three floats, and each face is 'f' plus an int32
  // count and that many int32 1-based vertex numbers. Values are raw host-order bytes, and uvs and
  // normals are not written.
  fputs("BINARY\n", f);
  for (ll_node *n = ll_head(mesh->vertices); n; n = n->next) {
    auto *v = static_cast<OBJ_vertex *>(n->element);
    const float xyz[3] = {v->x, v->y, v->z};
    fputc('v', f);
    fwrite(xyz, sizeof(float), 3, f);
  }
  for (ll_node *n = ll_head(mesh->faces); n; n = n->next) {
    auto *face = static_cast<OBJ_face *>(n->element);
    // The count comes from vertex_list, so it matches the number of vertex numbers written after
    // it.
    const int32_t count = ll_count(face->vertex_list);
    fputc('f', f);
    fwrite(&count, sizeof count, 1, f);
    for (ll_node *vn = ll_head(face->vertex_list); vn; vn = vn->next) {
      const int32_t number = static_cast<OBJ_vertex *>(vn->element)->number;
      fwrite(&number, sizeof number, 1, f);
    }
  }
  return finish(out, filename);
}
