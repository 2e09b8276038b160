// Small helpers shared by the OBJ tests: scratch files and meshes that free themselves.
#ifndef OBJ_TESTS_OBJ_TEST_UTIL_H
#define OBJ_TESTS_OBJ_TEST_UTIL_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "obj.h"
#include "testkit.h"

struct mesh_deleter {
  void operator()(OBJ_mesh *m) const { OBJ_free(m); }
};
using mesh_ptr = std::unique_ptr<OBJ_mesh, mesh_deleter>;

// A scratch directory per test, and meshes read from texts written there.
class ScratchDir : public ::testing::Test {
 protected:
  std::string path(const std::string &name) const { return scratch_.path(name); }
  std::string write(const std::string &name, const std::string &bytes) const {
    return scratch_.write(name, bytes);
  }
  static std::string slurp(const std::string &file) { return testkit::read_text(file); }

  mesh_ptr read_text(const std::string &text, int topology = 0) const {
    return mesh_ptr(OBJ_read(write("m.obj", text).c_str(), topology));
  }

 private:
  testkit::ScratchDir scratch_;
};

template <class T>
std::vector<T *> elements(ll_list *list) {
  std::vector<T *> out;
  for (ll_node *n = ll_head(list); n; n = n->next) out.push_back(static_cast<T *>(n->element));
  return out;
}

inline std::vector<int> ints(const int32_t *a, int n) {
  return a ? std::vector<int>(a, a + n) : std::vector<int>{};
}

// 0-based positions in `all` of the elements of `list`.
inline std::vector<int> positions(ll_list *all, ll_list *list) {
  std::vector<int> out;
  for (ll_node *n = ll_head(list); n; n = n->next) out.push_back(ll_index(all, n->element));
  return out;
}

inline OBJ_vertex *vertex(OBJ_mesh *m, int i) {
  return static_cast<OBJ_vertex *>(ll_nth(m->vertices, i)->element);
}
inline OBJ_face *face(OBJ_mesh *m, int i) {
  return static_cast<OBJ_face *>(ll_nth(m->faces, i)->element);
}

#endif
