// Points of a path: insertion and deletion, values by track name, interval types and
// breaks, and keys found and inserted by frame through the time track "t".
#include "mp.h"
#include "mp_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using mp_detail::round_int;

namespace {

bool null_path(const MP_path *path, const char *op) {
  if (path) return false;
  std::fprintf(stderr, "mp ERROR: %s called with NULL path\n", op);
  return true;
}

bool valid_index(const MP_path *path, int index) { return index >= 0 && index < path->num_points; }

// Makes room for n more points: the capacity becomes 2 x (count + n) + 20 and the fresh
// entries are zeroed. Computed in 64 bits so that a huge request fails instead of wrapping.
bool reserve(MP_path *path, int n) {
  int64_t need = int64_t(path->num_points) + n;
  if (need <= path->max_points) return true;
  int64_t cap = 2 * need + 20;
  if (need > INT32_MAX) {
    std::fprintf(stderr, "mp ERROR: path %s cannot hold %lld points\n", path->name,
                 static_cast<long long>(need));
    return false;
  }
  if (cap > INT32_MAX) cap = INT32_MAX;
  auto *grown = static_cast<MP_point *>(mp_detail::resize(
      path->points, sizeof(MP_point) * size_t(path->max_points), sizeof(MP_point) * size_t(cap)));
  if (!grown) {
    std::fprintf(stderr, "mp ERROR: out of memory for %lld points in path %s\n",
                 static_cast<long long>(cap), path->name);
    return false;
  }
  std::memset(grown + path->max_points, 0, sizeof(MP_point) * size_t(cap - path->max_points));
  path->points = grown;
  path->max_points = static_cast<int32_t>(cap);
  return true;
}

// Inserts n zeroed points at index (0 <= index <= num_points), all of the given type.
void insert_fresh(MP_path *path, int index, int n, int8_t type) {
  if (n <= 0 || !reserve(path, n)) return;
  // Allocate every value array before moving anything, so that running out of memory
  // leaves the path as it was. The list of them is the library's own block, as everything
  // here: a failure is a null to tell of, never an exception out of the library.
  float **values = mp_detail::take_array<float *>(size_t(n));
  int made = 0;
  while (values && made < n && (values[made] = mp_detail::new_values(path->num_tracks))) made++;
  if (made < n) {
    while (made > 0) mp_detail::give(values[--made]);
    mp_detail::give(values);
    std::fprintf(stderr, "mp ERROR: out of memory for new points in path %s\n", path->name);
    return;
  }
  MP_point *pts = path->points;
  std::memmove(pts + index + n, pts + index, sizeof(MP_point) * size_t(path->num_points - index));
  for (int i = 0; i < n; i++) pts[index + i] = MP_point{0, type, values[i]};
  path->num_points += n;
  mp_detail::give(values);
}

int t_column(const MP_path *path) { return MP_get_track_index(path, "t"); }

int frame_of(const MP_path *path, int i, int tcol) { return round_int(path->points[i].values[tcol]); }

// First point whose frame is at or after the given one, and whether it is exactly there.
int scan_keys(const MP_path *path, int frame, int tcol, bool *exact) {
  for (int i = 0; i < path->num_points; i++) {
    int f = frame_of(path, i, tcol);
    if (f >= frame) {
      *exact = f == frame;
      return i;
    }
  }
  *exact = false;
  return path->num_points;
}

// Where a key at the frame is (exact) or would go; -1 without a "t" track.
int key_slot(const MP_path *path, int frame, int *tcol, bool *exact) {
  *tcol = t_column(path);
  *exact = false;
  return *tcol < 0 ? -1 : scan_keys(path, frame, *tcol, exact);
}

// The values of a key being made, in the library's own block (given back when it goes).
struct Values {
  float *v;
  explicit Values(int num_tracks) : v(mp_detail::new_values(num_tracks)) {}
  Values(const Values &) = delete;
  Values &operator=(const Values &) = delete;
  ~Values() { mp_detail::give(v); }
};

// A key that cannot be made for want of memory: the line insert_fresh prints for the same
// fault, and no key.
int out_of_memory_for_key(const MP_path *path) {
  std::fprintf(stderr, "mp ERROR: out of memory for new points in path %s\n", path->name);
  return -1;
}

// Inserts a key at index i (num_points appends) holding the given values, t set to frame.
int place_key(MP_path *path, int i, int frame, int tcol, const float *values) {
  int before = path->num_points;
  if (i == before) MP_append_point(path);
  else MP_insert_point(path, i);
  if (path->num_points == before) return -1;
  float *v = path->points[i].values;
  if (values) std::memcpy(v, values, sizeof(float) * size_t(path->num_tracks));
  v[tcol] = static_cast<float>(frame);
  return i;
}

}  // namespace

void MP_append_point(MP_path *path) {
  if (null_path(path, "MP_append_point")) return;
  MP_append_points(path, 1);
}

void MP_append_points(MP_path *path, int n) {
  if (null_path(path, "MP_append_points")) return;
  int8_t type = path->num_points > 0 ? path->points[path->num_points - 1].type : MP_BSPLINE;
  insert_fresh(path, path->num_points, n, type);
}

void MP_insert_point(MP_path *path, int index) {
  if (null_path(path, "MP_insert_point")) return;
  MP_insert_points(path, index, 1);
}

void MP_insert_points(MP_path *path, int index, int n) {
  if (null_path(path, "MP_insert_points")) return;
  if (index > path->num_points) {
    std::fprintf(stderr, "mp ERROR: trying to insert after the last element\n");
    return;
  }
  if (index < 0) {
    std::fprintf(stderr, "mp ERROR: trying to insert before the first element\n");
    return;
  }
  int8_t type = MP_BSPLINE;
  if (path->num_points > 0) type = path->points[index > 0 ? index - 1 : 0].type;
  insert_fresh(path, index, n, type);
}

void MP_delete_point(MP_path *path, int index) {
  if (null_path(path, "MP_delete_point")) return;
  MP_delete_points(path, index, 1);
}

void MP_delete_points(MP_path *path, int index, int n) {
  if (null_path(path, "MP_delete_points")) return;
  if (index < 0) {
    std::fprintf(stderr, "mp ERROR: trying to delete before the first element\n");
    return;
  }
  if (index >= path->num_points) {
    std::fprintf(stderr, "mp ERROR: trying to delete after the last element\n");
    return;
  }
  if (int64_t(index) + n > path->num_points) {
    std::fprintf(stderr, "mp ERROR: trying to delete more elements than there are left\n");
    return;
  }
  if (n < 0) {
    std::fprintf(stderr, "mp ERROR: trying to delete a negative number of elements\n");
    return;
  }
  mp_detail::free_point_values(path->points, index, index + n);
  std::memmove(path->points + index, path->points + index + n,
               sizeof(MP_point) * size_t(path->num_points - index - n));
  path->num_points -= n;
}

int mp_index_track(const MP_path *path, int index, const char *track) {
  if (null_path(path, "mp_index_track")) return -1;
  if (!valid_index(path, index)) return -1;
  return MP_get_track_index(path, track);
}

void MP_value_write(MP_path *path, int index, const char *track, float value) {
  if (null_path(path, "MP_value_write")) return;
  int c = mp_index_track(path, index, track);
  if (c >= 0) path->points[index].values[c] = value;
}

float MP_value_read(const MP_path *path, int index, const char *track) {
  if (null_path(path, "MP_value_read")) return 0.0f;
  int c = mp_index_track(path, index, track);
  return c >= 0 ? path->points[index].values[c] : 0.0f;
}

int MP_value_read_int(const MP_path *path, int index, const char *track) {
  if (null_path(path, "MP_value_read_int")) return 0;
  int c = mp_index_track(path, index, track);
  return c >= 0 ? round_int(path->points[index].values[c]) : 0;
}

void MP_type_write(MP_path *path, int index, int type) {
  if (null_path(path, "MP_type_write")) return;
  if (!valid_index(path, index)) return;
  int first = index;
  while (first > 0 && !path->points[first].brk) first--;
  int end = index + 1;
  while (end < path->num_points && !path->points[end].brk) end++;
  for (int i = first; i < end; i++) path->points[i].type = static_cast<int8_t>(type);
}

int MP_type_read(const MP_path *path, int index) {
  if (null_path(path, "MP_type_read")) return 0;
  return valid_index(path, index) ? path->points[index].type : 0;
}

void MP_brk_write(MP_path *path, int index, int flag) {
  if (null_path(path, "MP_brk_write")) return;
  if (!valid_index(path, index)) return;
  auto brk = static_cast<int8_t>(flag & 0xff);
  path->points[index].brk = brk;
  if (brk != 0 || index < 1) return;
  // The interval that began here joins the one before and takes its type.
  int8_t type = path->points[index - 1].type;
  for (int i = index; i < path->num_points && !path->points[i].brk; i++)
    path->points[i].type = type;
}

int MP_brk_read(const MP_path *path, int index) {
  if (null_path(path, "MP_brk_read")) return 0;
  return valid_index(path, index) ? path->points[index].brk : 0;
}

int MP_get_key_index(const MP_path *path, int frame) {
  if (null_path(path, "MP_get_key_index")) return -1;
  int tcol = t_column(path);
  if (tcol < 0) return -1;
  for (int i = 0; i < path->num_points; i++)
    if (frame_of(path, i, tcol) == frame) return i;
  return -1;
}

int MP_insert_key(MP_path *path, int frame) {
  if (null_path(path, "MP_insert_key")) return -1;
  int tcol;
  bool exact;
  int i = key_slot(path, frame, &tcol, &exact);
  return i >= 0 && !exact ? place_key(path, i, frame, tcol, nullptr) : i;
}

int MP_insert_interpolated_key(MP_path *path, int frame) {
  if (!path) {
    std::fprintf(stderr, "mp ERROR: MP_insert_interpolated key called with NULL path\n");
    return -1;
  }
  int tcol;
  bool exact;
  int i = key_slot(path, frame, &tcol, &exact);
  if (i < 0 || exact) return i;
  if (i == path->num_points) return place_key(path, i, frame, tcol, nullptr);
  Values values(path->num_tracks);
  if (!values.v) return out_of_memory_for_key(path);
  for (int c = 0; c < path->num_tracks; c++)
    values.v[c] = MP_eval(path, static_cast<float>(frame), path->track_names[c]);
  return place_key(path, i, frame, tcol, values.v);
}

int MP_insert_linear_key(MP_path *path, int frame) {
  if (!path) {
    std::fprintf(stderr, "mp ERROR: MP_insert_linear key called with NULL path\n");
    return -1;
  }
  int tcol;
  bool exact;
  int i = key_slot(path, frame, &tcol, &exact);
  if (i < 0 || exact) return i;
  int n = path->num_points;
  if (n == 0) return place_key(path, i, frame, tcol, nullptr);
  Values values(path->num_tracks);
  if (!values.v) return out_of_memory_for_key(path);
  if (n == 1) {
    // A single key gives no slope: the new key repeats its values.
    std::memcpy(values.v, path->points[0].values, sizeof(float) * size_t(path->num_tracks));
  } else {
    int lo = i == 0 ? 0 : (i == n ? n - 2 : i - 1);
    const float *a = path->points[lo].values;
    const float *b = path->points[lo + 1].values;
    // Two keys stored at the same time give no slope either; take the earlier one.
    double dt = double(b[tcol]) - a[tcol];
    double f = dt != 0.0 ? (frame - double(a[tcol])) / dt : 0.0;
    for (int c = 0; c < path->num_tracks; c++) values.v[c] = static_cast<float>((1.0 - f) * a[c] + f * b[c]);
  }
  return place_key(path, i, frame, tcol, values.v);
}

void MP_get_min_max(const MP_path *path, const char *track, float *min, float *max) {
  float lo = 0.0f, hi = 0.0f;
  if (null_path(path, "MP_get_min_max")) {
    if (min) *min = lo;
    if (max) *max = hi;
    return;
  }
  int c = MP_get_track_index(path, track);
  if (c >= 0 && path->num_points > 0) {
    lo = hi = path->points[0].values[c];
    for (int i = 1; i < path->num_points; i++) {
      float v = path->points[i].values[c];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  if (min) *min = lo;
  if (max) *max = hi;
}
