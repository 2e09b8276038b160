#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "obj_internal.h"

namespace {

// Lines are read in pieces of at most this many bytes; the rest of a longer line is read as a
// line of its own.
constexpr int kLineBytes = 511;
// References of one kind kept per face line; further ones are ignored.
constexpr int kMaxRefs = 512;

struct file_closer {
  void operator()(FILE *f) const { fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text with leading blanks and tabs and trailing white space removed.
std::string trimmed(const char *text) {
  while (is_blank(*text)) text++;
  size_t n = strlen(text);
  while (n > 0 && (is_blank(text[n - 1]) || text[n - 1] == '\r' || text[n - 1] == '\n')) n--;
  return std::string(text, n);
}

// Up to n floats as the C scanner reads them; the first that fails stops the scan and leaves
// the remaining ones as they were.
void scan_floats(const char *s, float *out, int n) {
  for (int i = 0; i < n; i++) {
    char *end;
    float f = strtof(s, &end);
    if (end == s) return;
    out[i] = f;
    s = end;
  }
}

// An optional sign and at least one digit; the value saturates so that subtracting one from it
// cannot overflow.
bool scan_int(const char *&s, int &value) {
  const char *p = s;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (!is_digit(*p)) return false;
  long long v = 0;
  while (is_digit(*p)) {
    if (v < INT_MAX) v = v * 10 + (*p - '0');
    p++;
  }
  if (v > INT_MAX) v = INT_MAX;
  value = static_cast<int>(negative ? -v : v);
  s = p;
  return true;
}

int *copy_ints(const int *src, int n) {
  if (n <= 0) return nullptr;
  auto *out = static_cast<int *>(obj_alloc(n * sizeof(int)));
  memcpy(out, src, n * sizeof(int));
  return out;
}

struct reader {
  explicit reader(OBJ_mesh *m) : mesh(m) {}
  OBJ_mesh *mesh;
  OBJ_material *material = nullptr;  // in force for the following faces
  int vi[kMaxRefs], ti[kMaxRefs], ni[kMaxRefs];

  void add_vertex(const float p[3]) {
    auto *v = obj_new<OBJ_vertex>();
    v->x = p[0];
    v->y = p[1];
    v->z = p[2];
    v->faces = obj_face_refs();
    ll_append(mesh->vertices, v);
    MX_box_extend3(&mesh->bounds, p);
  }

  void add_face(const int *vertices, int nv, const int *normals, int nn, const int *uvs, int nt,
                OBJ_material *m) {
    auto *f = obj_new<OBJ_face>();
    f->count = nv;
    f->vertex_index = copy_ints(vertices, nv);
    if (nn == nv) f->normal_index = copy_ints(normals, nn);
    if (nt == nv) f->uv_index = copy_ints(uvs, nt);
    f->material = m;
    ll_append(mesh->faces, f);
  }

  void face_line(const char *s) {
    int nv = 0, nt = 0, nn = 0;
    while (*s) {
      while (is_blank(*s)) s++;
      const char *w = s;
      while (*s && !is_blank(*s)) s++;
      // Words that do not start with a digit, the keyword and relative references among them,
      // give nothing.
      if (!is_digit(*w)) continue;
      int value;
      scan_int(w, value);
      if (nv < kMaxRefs) vi[nv++] = value - 1;
      if (*w != '/') continue;
      w++;
      if (is_digit(*w)) {
        scan_int(w, value);
        if (nt < kMaxRefs) ti[nt++] = value - 1;
        if (*w != '/') continue;
        w++;
      } else if (*w == '/') {
        w++;
      } else {
        continue;
      }
      if (scan_int(w, value) && nn < kMaxRefs) ni[nn++] = value - 1;
    }
    add_face(vi, nv, ni, nn, ti, nt, material);
  }

  void text_line(const char *line) {
    const char *p = line;
    while (is_blank(*p)) p++;
    // The text "from the eighth character on", or nothing when the line is shorter.
    const char *rest = p[0] && p[1] && p[2] && p[3] && p[4] && p[5] && p[6] ? p + 7 : "";
    if (p[0] == 'v' && p[1] == 'n') {
      auto *n = obj_new<OBJ_normal>();
      float xyz[3] = {0, 0, 0};
      scan_floats(p + 2, xyz, 3);
      MX_normalize3(xyz);
      n->x = xyz[0];
      n->y = xyz[1];
      n->z = xyz[2];
      ll_append(mesh->normals, n);
    } else if (p[0] == 'v' && p[1] == 't') {
      auto *t = obj_new<OBJ_uv>();
      float uv[2] = {0, 0};
      scan_floats(p + 2, uv, 2);
      t->u = uv[0];
      t->v = uv[1];
      ll_append(mesh->uvs, t);
    } else if (p[0] == 'v' && is_blank(p[1])) {
      float xyz[3] = {0, 0, 0};
      scan_floats(p + 1, xyz, 3);
      add_vertex(xyz);
    } else if (strncmp(p, "mtllib", 6) == 0) {
      obj_read_mtllib(mesh, rest);
    } else if (strncmp(p, "usemtl", 6) == 0) {
      material = obj_find_material(mesh, rest);
    } else if (p[0] == 'f' && is_blank(p[1])) {
      face_line(p);
    }
  }

  // Binary records after the "BINARY" line, in the writer's byte order. A record cut short by
  // the end of the file, or a face count that is negative or promises more numbers than the
  // bytes left can hold, ends the read; everything before it is kept.
  void binary_records(const std::vector<unsigned char> &data) {
    size_t i = 0, n = data.size();
    std::vector<int> numbers;
    while (i < n) {
      unsigned char c = data[i++];
      if (c == 'v') {
        if (n - i < 3 * sizeof(float)) return;
        float xyz[3];
        memcpy(xyz, &data[i], sizeof xyz);
        i += sizeof xyz;
        add_vertex(xyz);
      } else if (c == 'f') {
        int32_t count;
        if (n - i < sizeof count) return;
        memcpy(&count, &data[i], sizeof count);
        i += sizeof count;
        if (count < 0 || static_cast<size_t>(count) > (n - i) / sizeof(int32_t)) return;
        numbers.resize(count);
        if (count) memcpy(numbers.data(), &data[i], count * sizeof(int32_t));
        i += count * sizeof(int32_t);
        add_face(numbers.data(), count, nullptr, -1, nullptr, -1, nullptr);
      }
    }
  }

  // Resolves the index arrays into record lists through arrays built once. Faces from
  // `first_binary` on came from binary records and count their vertices from 1.
  void resolve(int first_binary) {
    auto vertices = obj_elements<void>(mesh->vertices);
    auto normals = obj_elements<void>(mesh->normals);
    auto uvs = obj_elements<void>(mesh->uvs);
    auto refs = [](ll_list *list, const int *index, int count, int base,
                   const std::vector<void *> &records) {
      for (int i = 0; i < count; i++) {
        long long k = static_cast<long long>(index[i]) - base;
        if (k >= 0 && k < static_cast<long long>(records.size())) ll_append(list, records[k]);
      }
    };
    int position = 0;
    for (ll_node *n = ll_head(mesh->faces); n; n = n->next, position++) {
      auto *f = static_cast<OBJ_face *>(n->element);
      int base = position >= first_binary ? 1 : 0;
      f->vertex_list = obj_vertex_refs();
      refs(f->vertex_list, f->vertex_index, f->count, base, vertices);
      if (f->normal_index && !normals.empty()) {
        f->normal_list = obj_normal_refs();
        refs(f->normal_list, f->normal_index, f->count, 0, normals);
      }
      if (f->uv_index && !uvs.empty()) {
        f->uv_list = obj_uv_refs();
        refs(f->uv_list, f->uv_index, f->count, 0, uvs);
      }
    }
  }
};

std::vector<unsigned char> rest_of(FILE *f) {
  std::vector<unsigned char> data;
  unsigned char chunk[1 << 16];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
  return data;
}

}  // namespace

OBJ_mesh *OBJ_read(const char *filename, int topology) {
  file_ptr f(fopen(filename, "rb"));
  if (!f) {
    fprintf(stderr, "Error in OBJ_read: cannot open %s\n", filename);
    return nullptr;
  }
  auto *mesh = obj_new<OBJ_mesh>();
  mesh->vertices = obj_vertex_store();
  mesh->normals = obj_normal_store();
  mesh->uvs = obj_uv_store();
  mesh->faces = obj_face_store();
  mesh->materials = obj_material_store();
  MX_box_empty3(&mesh->bounds);

  reader r(mesh);
  char line[kLineBytes + 1];
  bool binary = false;
  while (fgets(line, sizeof line, f.get())) {
    if (strcmp(line, "BINARY\n") == 0) {
      binary = true;
      break;
    }
    r.text_line(line);
  }
  int first_binary = ll_count(mesh->faces);
  if (binary) r.binary_records(rest_of(f.get()));
  r.resolve(first_binary);
  if (topology || binary) obj_build_topology(mesh);
  return mesh;
}

void obj_read_mtllib(OBJ_mesh *mesh, const char *text) {
  std::string name = trimmed(text);
  file_ptr f(fopen(name.c_str(), "r"));
  if (!f) {
    fprintf(stderr, "ERROR: cannot open material library '%s'\n", name.c_str());
    return;
  }
  fprintf(stderr, "reading mtllib '%s'\n", name.c_str());
  char line[kLineBytes + 1];
  OBJ_material *m = nullptr;
  while (fgets(line, sizeof line, f.get())) {
    if (strncmp(line, "newmtl ", 7) == 0) {
      std::string material_name = trimmed(line + 7);
      m = obj_new<OBJ_material>();
      m->name = static_cast<char *>(obj_alloc(material_name.size() + 1));
      memcpy(m->name, material_name.c_str(), material_name.size() + 1);
      ll_append(mesh->materials, m);
      continue;
    }
    if (!m) continue;
    // Each keyword is compared over its own length, its blank included.
    struct {
      const char *keyword;
      float *values;
      int count;
      int32_t *set;
    } const fields[] = {{"Ka ", m->Ka, 3, &m->Ka_set},
                        {"Kd ", m->Kd, 3, &m->Kd_set},
                        {"Ks ", m->Ks, 3, &m->Ks_set},
                        {"Ns ", &m->Ns, 1, &m->Ns_set},
                        {"d ", &m->d, 1, &m->d_set}};
    for (const auto &field : fields) {
      size_t len = strlen(field.keyword);
      if (strncmp(line, field.keyword, len) != 0) continue;
      scan_floats(line + len, field.values, field.count);
      *field.set = 1;
      break;
    }
  }
}

OBJ_material *obj_find_material(OBJ_mesh *mesh, const char *text) {
  std::string name = trimmed(text);
  for (ll_node *n = ll_head(mesh->materials); n; n = n->next) {
    auto *m = static_cast<OBJ_material *>(n->element);
    if (m->name && name == m->name) return m;
  }
  return nullptr;
}
