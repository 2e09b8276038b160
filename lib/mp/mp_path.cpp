// Paths of a head; names, tracks and constants of a path; copies between paths.
#include "mp.h"
#include "mp_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using mp_detail::copy_name;

namespace {

// For a null head, prints the error under the caller's name op and returns true, so the caller
// returns its null result at once.
bool null_head(const MP_head *head, const char *op) {
  if (head) return false;
  std::fprintf(stderr, "mp ERROR: %s called on NULL MP_head\n", op);
  return true;
}

// The same check for a path.
bool null_path(const MP_path *path, const char *op) {
  if (path) return false;
  std::fprintf(stderr, "mp ERROR: %s called on NULL MP_path\n", op);
  return true;
}

// Returns the index of the first name equal to name by strcmp, or -1. A null name matches nothing.
int find_name(char *const *names, int count, const char *name) {
  if (!name) return -1;
  for (int i = 0; i < count; i++)
    if (std::strcmp(names[i], name) == 0) return i;
  return -1;
}

// Grows a name array by n copied names; false (the names as they were) when memory runs out.
bool append_names(char ***names, int count, int n, const char *const *add) {
  // The array is grown before any name is copied. If a later copy fails, the array stays grown and
  // stored in *names, but the caller's count is unchanged, so the spare slots are ignored.
  auto *grown = static_cast<char **>(
      mp_detail::resize(*names, sizeof(char *) * size_t(count), sizeof(char *) * (size_t(count) + n)));
  if (!grown) return false;
  *names = grown;
  for (int i = 0; i < n; i++) {
    // copy_name turns a null list or a null entry into "NULL".
    grown[count + i] = copy_name(add ? add[i] : nullptr);
    if (!grown[count + i]) {
      while (i-- > 0) mp_detail::give(grown[count + i]);
      return false;
    }
  }
  return true;
}

// Removes entry i of an array of count elements by moving the later ones down.
template <typename T>
void remove_entry(T *array, int count, int i) {
  // memmove is used because the source and destination overlap. The last slot keeps a stale copy,
  // which the caller drops by lowering its count. Example: count 4 and i 1 move entries 2 and 3
  // down.
  std::memmove(array + i, array + i + 1, sizeof(T) * size_t(count - i - 1));
}

// The sum is formed in long long, so it cannot wrap before this test.
bool fits_int(long long v) { return v <= INT_MAX; }

// An out-of-range index gives null.
char *name_at(char **names, int count, int i) { return i >= 0 && i < count ? names[i] : nullptr; }

void replace_name_at(char **names, int count, int i, const char *name) {
  if (i < 0 || i >= count) return;
  // The name is copied before the old one is given back. A failed copy therefore keeps the old
  // name, and a name that points at the old string is still read intact.
  char *copy = copy_name(name);
  if (!copy) return;
  mp_detail::give(names[i]);
  names[i] = copy;
}

}  // namespace

// Counts by walking the list, giving 0 for an empty list or a null head.
int MP_num_paths(const MP_head *head) {
  if (null_head(head, "MP_num_paths")) return 0;
  int n = 0;
  for (const MP_path *p = head->paths; p; p = p->next) n++;
  return n;
}

// Appends path at the tail and returns its 1-based position, which is the new count. If the same
// object or the same name is already in the list, it is refused with -1 and nothing is linked. A
// null argument gives 0.
int MP_path_add(MP_head *head, MP_path *path) {
  if (null_head(head, "MP_path_add")) return 0;
  if (!path) {
    std::fprintf(stderr, "mp ERROR: MP_path_add called with NULL path\n");
    return 0;
  }
  int n = 0;
  // link ends as the address of the last next pointer, or of head->paths when the list is empty,
  // so both cases link the same way.
  MP_path **link = &head->paths;
  for (MP_path *p = head->paths; p; p = p->next, n++) {
    if (p == path) {
      std::fprintf(stderr, "MP_path_add ERROR: path %s already exists in this mp\n", p->name);
      return -1;
    }
    if (std::strcmp(p->name, path->name) == 0) {
      std::fprintf(stderr, "MP_path_add ERROR: path with name %s already exists in this mp\n",
                   p->name);
      return -1;
    }
    link = &p->next;
  }
  // Cleared so that any chain the path still pointed to is not spliced in after it.
  path->next = nullptr;
  *link = path;
  return n + 1;
}

// Unlinks path through the address of the pointer that holds it, so the first path needs no
// special case. With destroy nonzero, the path is then freed by MP_path_destroy. A path not in
// this head is reported and left alone.
void MP_path_delete(MP_head *head, MP_path *path, int destroy) {
  if (null_head(head, "MP_path_delete")) return;
  if (!path) {
    std::fprintf(stderr, "mp ERROR: MP_path_delete called with NULL path\n");
    return;
  }
  for (MP_path **link = &head->paths; *link; link = &(*link)->next) {
    if (*link == path) {
      *link = path->next;
      // Once cleared, the detached path no longer reaches the rest of the list.
      path->next = nullptr;
      if (destroy) MP_path_destroy(path);
      return;
    }
  }
  std::fprintf(stderr, "MP_path_delete ERROR: cannot find path %s to delete\n", path->name);
}

MP_path *MP_path_find(MP_head *head, const char *name) {
  if (null_head(head, "MP_path_find")) return nullptr;
  if (!name) {
    std::fprintf(stderr, "mp ERROR: MP_path_find called on NULL pathname\n");
    return nullptr;
  }
  for (MP_path *p = head->paths; p; p = p->next)
    if (std::strcmp(p->name, name) == 0) return p;
  return nullptr;
}

// A null path starts the walk at the first path, so for (p = MP_path_next(h, NULL); p; p =
// MP_path_next(h, p)) visits each path.
MP_path *MP_path_next(MP_head *head, MP_path *path) {
  if (null_head(head, "MP_path_next")) return nullptr;
  return path ? path->next : head->paths;
}

// The index is 0-based, and an index past the end gives null.
MP_path *MP_find_by_index(MP_head *head, int index) {
  if (null_head(head, "MP_find_by_index")) return nullptr;
  if (index < 0) return nullptr;
  MP_path *p = head->paths;
  for (; p && index > 0; index--) p = p->next;
  return p;
}

// Returns the 0-based position, found by pointer. Gives -1 when the path is not in this head and 0
// for a null argument.
int MP_path_index(const MP_head *head, const MP_path *path) {
  if (null_head(head, "MP_path_index")) return 0;
  if (null_path(path, "MP_path_index")) return 0;
  int i = 0;
  for (const MP_path *p = head->paths; p; p = p->next, i++)
    if (p == path) return i;
  return -1;
}

char *MP_path_name(MP_path *path) {
  if (null_path(path, "MP_path_name")) return nullptr;
  return path->name;
}

// If the copy fails, the old name stays and errno is set to ENOMEM.
void MP_path_rename(MP_path *path, const char *name) {
  if (null_path(path, "MP_path_rename")) return;
  char *copy = copy_name(name);
  if (!copy) {
    errno = ENOMEM;
    return;
  }
  mp_detail::give(path->name);
  path->name = copy;
}

int MP_num_points(const MP_path *path) {
  return null_path(path, "MP_num_points") ? 0 : path->num_points;
}

int MP_num_constants(const MP_path *path) {
  return null_path(path, "MP_num_constants") ? 0 : path->num_constants;
}

int MP_num_tracks(const MP_path *path) {
  return null_path(path, "MP_num_tracks") ? 0 : path->num_tracks;
}

void MP_closed_write(MP_path *path, int flag) {
  if (null_path(path, "MP_closed_write")) return;
  // Only the low byte is kept: 1 stays closed, and 256 becomes 0, which is open.
  path->closed = static_cast<int8_t>(flag & 0xff);
}

int MP_closed_read(const MP_path *path) {
  return null_path(path, "MP_closed_read") ? 0 : path->closed;
}

// Gives -1 for a null path, a null name or an unknown name.
int MP_get_track_index(const MP_path *path, const char *name) {
  if (null_path(path, "MP_get_track_index")) return -1;
  return find_name(path->track_names, path->num_tracks, name);
}

char *MP_get_track_name(MP_path *path, int column) {
  if (null_path(path, "MP_get_track_name")) return nullptr;
  return name_at(path->track_names, path->num_tracks, column);
}

void MP_set_track_name(MP_path *path, int column, const char *name) {
  if (null_path(path, "MP_set_track_name")) return;
  replace_name_at(path->track_names, path->num_tracks, column, name);
}

// Adds n zero-filled columns after the existing ones, named from names; null entries become
// "NULL". An n of 0 or less does nothing, and a total past INT_MAX is reported and refused.
void MP_track_add(MP_path *path, int n, const char *const *names) {
  if (null_path(path, "MP_track_add")) return;
  if (n <= 0) return;
  long long total = static_cast<long long>(path->num_tracks) + n;
  if (!fits_int(total)) {
    std::fprintf(stderr, "mp ERROR: MP_track_add: too many tracks for path %s\n", path->name);
    return;
  }
  // Grow every point first, so that a failure leaves the path consistent. Running out of memory
  // leaves the tracks as they were, with errno ENOMEM and no line: the caller knows what the
  // track was for and tells it.
  for (int i = 0; i < path->num_points; i++) {
    MP_point &pt = path->points[i];
    // A point's values hold at least one float even when there are no tracks, as new_values makes
    // them.
    const size_t had = sizeof(float) * size_t(path->num_tracks > 0 ? path->num_tracks : 1);
    // A block that stays in its size class keeps its address, and the bytes past the old size are
    // undefined, so the new columns are zeroed below.
    auto *v = static_cast<float *>(mp_detail::resize(pt.values, had, sizeof(float) * size_t(total)));
    // Points already grown keep their larger arrays, but num_tracks is unchanged, so the extra
    // room goes unused.
    if (!v) {
      errno = ENOMEM;
      return;
    }
    pt.values = v;
    for (long long c = path->num_tracks; c < total; c++) v[c] = 0.0f;
  }
  if (!append_names(&path->track_names, path->num_tracks, n, names)) {
    errno = ENOMEM;
    return;
  }
  // Raised only after every point and every name has succeeded.
  path->num_tracks = static_cast<int>(total);
}

// Removes the first track with that name. Its name and that column of every point shift down, and
// the value arrays keep their size.
void MP_track_delete(MP_path *path, const char *name) {
  if (null_path(path, "MP_track_delete")) return;
  int c = find_name(path->track_names, path->num_tracks, name);
  if (c < 0) {
    std::fprintf(stderr, "MP_track_delete ERROR: no track named %s\n", name ? name : "(null)");
    return;
  }
  mp_detail::give(path->track_names[c]);
  remove_entry(path->track_names, path->num_tracks, c);
  for (int i = 0; i < path->num_points; i++) remove_entry(path->points[i].values, path->num_tracks, c);
  path->num_tracks--;
}

int MP_get_constant_index(const MP_path *path, const char *name) {
  if (null_path(path, "MP_get_constant_index")) return -1;
  return find_name(path->constant_names, path->num_constants, name);
}

char *MP_get_constant_name(MP_path *path, int index) {
  if (null_path(path, "MP_get_constant_name")) return nullptr;
  return name_at(path->constant_names, path->num_constants, index);
}

void MP_set_constant_name(MP_path *path, int index, const char *name) {
  if (null_path(path, "MP_set_constant_name")) return;
  replace_name_at(path->constant_names, path->num_constants, index, name);
}

// Adds n constants, each set to 0, and prints an "Adding constant" line per name to standard
// output. Returns n, or 0 when nothing was added.
int MP_constant_add(MP_path *path, int n, const char *const *names) {
  if (null_path(path, "MP_constant_add")) return 0;
  if (n <= 0) return 0;
  long long total = static_cast<long long>(path->num_constants) + n;
  if (!fits_int(total)) {
    std::fprintf(stderr, "mp ERROR: MP_constant_add: too many constants for path %s\n", path->name);
    return 0;
  }
  // Running out of memory leaves the constants as they were, with errno ENOMEM and no line (as
  // MP_track_add does).
  auto *values = static_cast<float *>(mp_detail::resize(
      path->constant_values, sizeof(float) * size_t(path->num_constants), sizeof(float) * size_t(total)));
  // Stored even if the names fail next, because resize may have moved the values and given back
  // the old block. The old pointer must not be kept.
  if (values) path->constant_values = values;
  if (!values || !append_names(&path->constant_names, path->num_constants, n, names)) {
    errno = ENOMEM;
    return 0;
  }
  for (int i = 0; i < n; i++) {
    const char *name = names ? names[i] : nullptr;
    std::printf("Adding constant %s\n", name ? name : "NULL");
    // The grown part of the block is undefined, so each new value is set to 0.
    path->constant_values[path->num_constants] = 0.0f;
    path->num_constants++;
  }
  return n;
}

// Removes the first constant with that name, shifting the later names and values down.
void MP_constant_delete(MP_path *path, const char *name) {
  if (null_path(path, "MP_constant_delete")) return;
  int c = find_name(path->constant_names, path->num_constants, name);
  if (c < 0) {
    std::fprintf(stderr, "MP_constant_delete ERROR: no constant named %s\n", name ? name : "(null)");
    return;
  }
  mp_detail::give(path->constant_names[c]);
  remove_entry(path->constant_names, path->num_constants, c);
  remove_entry(path->constant_values, path->num_constants, c);
  path->num_constants--;
}

// An unknown name is reported, and no value changes.
void MP_constant_write(MP_path *path, const char *name, float value) {
  if (null_path(path, "MP_constant_write")) return;
  int c = find_name(path->constant_names, path->num_constants, name);
  if (c < 0) {
    std::fprintf(stderr, "MP_constant_write ERROR: no constant named %s\n", name ? name : "(null)");
    return;
  }
  path->constant_values[c] = value;
}

namespace {

// Shared by both readers; the integer reader reports under the float reader's name.
bool constant_lookup(const MP_path *path, const char *name, float *value) {
  int c = find_name(path->constant_names, path->num_constants, name);
  if (c < 0) {
    std::fprintf(stderr, "MP_constant_read ERROR: no constant named %s\n", name ? name : "(null)");
    return false;
  }
  *value = path->constant_values[c];
  return true;
}

}  // namespace

// A null path or an unknown name reads as 0; only the stderr line tells this apart from a stored
// 0.
float MP_constant_read(const MP_path *path, const char *name) {
  if (null_path(path, "MP_constant_read")) return 0.0f;
  float v = 0.0f;
  return constant_lookup(path, name, &v) ? v : 0.0f;
}

// Rounded half up by round_int: 2.5 gives 3, -2.5 gives -2, and values out of int range saturate.
int MP_constant_read_int(const MP_path *path, const char *name) {
  if (null_path(path, "MP_constant_read_int")) return 0;
  float v = 0.0f;
  return constant_lookup(path, name, &v) ? mp_detail::round_int(v) : 0;
}

// Builds a new path with the same name, constants, tracks, closed flag and spare, then deep-copies
// each point's values. The point array keeps the source's capacity, max_points, not just
// num_points. Any failed allocation destroys the partial copy, sets errno to ENOMEM and returns
// null.
MP_path *MP_path_copy(const MP_path *path) {
  if (null_path(path, "MP_path_copy")) return nullptr;
  MP_path *copy = MP_path_create(path->name, path->num_constants, path->constant_names,
                                 path->num_tracks, path->track_names);
  if (!copy) return nullptr;
  copy->closed = path->closed;
  copy->spare = path->spare;
  if (path->num_constants > 0)
    std::memcpy(copy->constant_values, path->constant_values, sizeof(float) * path->num_constants);
  if (path->max_points > 0) {
    // take zero-fills, so the slots past num_points start as zeros.
    copy->points = mp_detail::take_array<MP_point>(size_t(path->max_points));
    if (copy->points) copy->max_points = path->max_points;
    for (int i = 0; copy->points && i < path->num_points; i++) {
      const MP_point &src = path->points[i];
      MP_point &dst = copy->points[i];
      dst.brk = src.brk;
      dst.type = src.type;
      // Each point gets its own array, at least one float long.
      dst.values = mp_detail::new_values(path->num_tracks);
      if (!dst.values) break;
      if (path->num_tracks > 0)
        std::memcpy(dst.values, src.values, sizeof(float) * path->num_tracks);
      // Raised one point at a time, so a partial copy handed to MP_path_destroy counts only the
      // points whose values exist.
      copy->num_points = i + 1;
    }
    // This also catches a failed point array when there were points to copy, since then none was
    // copied.
    if (copy->num_points != path->num_points) {
      MP_path_destroy(copy);
      errno = ENOMEM;
      return nullptr;
    }
  }
  return copy;
}

namespace {

// Reports only the first null argument, and for both callers it uses MP_path_copy's name.
bool null_copy_args(const MP_path *to, const MP_path *from) {
  if (!to) std::fprintf(stderr, "mp ERROR: MP_path_copy called on NULL MP_path to\n");
  else if (!from) std::fprintf(stderr, "mp ERROR: MP_path_copy called on NULL MP_path from\n");
  return !to || !from;
}

}  // namespace

// Copies the constants, each point's brk, type and values, and the closed flag, all by position.
// Both paths must therefore have the same counts of constants, tracks and points; any difference
// is reported and nothing is copied. Names are not compared.
void MP_path_copy_values(MP_path *to, const MP_path *from) {
  if (null_copy_args(to, from)) return;
  if (to->num_constants != from->num_constants || to->num_tracks != from->num_tracks ||
      to->num_points != from->num_points) {
    std::fprintf(stderr, "morphology wrong\n");
    return;
  }
  // Checked after the shape test, since copying a path onto itself changes nothing.
  if (to == from) return;
  if (to->num_constants > 0)
    std::memcpy(to->constant_values, from->constant_values, sizeof(float) * to->num_constants);
  for (int i = 0; i < to->num_points; i++) {
    to->points[i].brk = from->points[i].brk;
    to->points[i].type = from->points[i].type;
    if (to->num_tracks > 0)
      std::memcpy(to->points[i].values, from->points[i].values, sizeof(float) * to->num_tracks);
  }
  to->closed = from->closed;
}

// Copies by name: each constant and track of to takes the value of the same-named one in from, and
// any without a match keeps its value. Point counts must match, and brk and type are always
// copied. The closed flag is not copied.
void MP_copy_data(MP_path *to, const MP_path *from) {
  if (null_copy_args(to, from)) return;
  if (to->num_points != from->num_points) {
    std::fprintf(stderr, "number of points different in MP_copy_data\n");
    return;
  }
  for (int c = 0; c < to->num_constants; c++) {
    int f = find_name(from->constant_names, from->num_constants, to->constant_names[c]);
    if (f >= 0) to->constant_values[c] = from->constant_values[f];
  }
  for (int c = 0; c < to->num_tracks; c++) {
    int f = find_name(from->track_names, from->num_tracks, to->track_names[c]);
    if (f < 0) continue;
    for (int i = 0; i < to->num_points; i++)
      std::memcpy(&to->points[i].values[c], &from->points[i].values[f], sizeof(float));
  }
  for (int i = 0; i < to->num_points; i++) {
    to->points[i].brk = from->points[i].brk;
    to->points[i].type = from->points[i].type;
  }
}
