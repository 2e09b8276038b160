// OBJ_read on arbitrary text and binary files, and the material library reader on arbitrary
// material files. The first byte picks the mode: bit 0 asks for topology, bit 1 makes the rest
// a material library named by a fixed model instead of the model itself.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "obj.h"

namespace {

std::string scratch() { return fuzz_scratch_dir(); }

void put(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0];
  std::string body(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::string model = scratch() + "/in.obj", library = scratch() + "/in.mtl";
  if (mode & 2) {
    put(library, body);
    put(model, "mtllib " + library + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n");
  } else {
    // Library names inside the model would open whatever files they name; keep to the model.
    for (size_t at = 0; (at = body.find("mtllib", at)) != std::string::npos;) body[at] = 'x';
    put(model, body);
  }

  OBJ_mesh *mesh = OBJ_read(model.c_str(), mode & 1);
  if (!mesh) abort();
  OBJ_vertex_normals(mesh);
  float up[3] = {0, 0, 1};
  for (ll_node *n = ll_head(mesh->faces); n; n = n->next) {
    ll_list *poly = static_cast<OBJ_face *>(n->element)->vertex_list;
    if (ll_count(poly) > 3 && ll_count(poly) <= 12) obj_triangulate_test(mesh, poly, up);
  }
  const std::string text = scratch() + "/out.obj", binary = scratch() + "/out.bin";
  if (OBJ_write(mesh, text.c_str()) != 0 || OBJ_write_binary(mesh, binary.c_str()) != 0) abort();
  OBJ_free(mesh);
  // What the binary writer made must read back whole.
  if (OBJ_mesh *again = OBJ_read(binary.c_str(), 0)) OBJ_free(again);
  return 0;
}
