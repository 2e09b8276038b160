// The editor's file and path operations; no window is involved.
#include "tessik_core.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

MP_head *edit_read_file(const char *name) {
  // Every read of the editor's file comes here, so that a reader's report of a damaged file
  // is honoured in one place: the paths before the damage are not the file, and a Write would
  // put them in its place.
  return MP_read_whole(name);
}

MP_head *edit_open_file(const char *name, std::string *error) {
  error->clear();
  if (!name || !*name) {
    *error = "tessik ERROR: no multipath file specified";
    return nullptr;
  }
  struct stat st;
  // Only a file that is not there starts empty; any other failure to see it is a file the
  // editor cannot use.
  // Memory that ran out is told by the library's own line: the error stays empty then.
  if (stat(name, &st) != 0 && errno == ENOENT) return MP_create();
  if (access(name, R_OK | W_OK) != 0) {
    *error = std::string("tessik ERROR: can't read or write ") + name;
    return nullptr;
  }
  MP_head *head = edit_read_file(name);
  if (!head && errno != ENOMEM) *error = std::string("tessik ERROR: cannot read ") + name + " as a multipath file";
  return head;
}

int edit_write_file(const MP_head *head, const char *name, std::string *error) {
  error->clear();
  if (MP_write(head, name) == 0) return 0;
  *error = std::string("cannot write ") + name;
  return 1;
}

namespace {

bool name_less(const char *a, const char *b) { return std::strcmp(a, b) < 0; }

// The names of the paths, sorted byte by byte: one block however many paths there are.
std::vector<const char *> sorted_names(const MP_head *head) {
  std::vector<const char *> names;
  for (const MP_path *p = head ? head->paths : nullptr; p; p = p->next) names.push_back(p->name);
  std::sort(names.begin(), names.end(), name_less);
  return names;
}

}  // namespace

std::string edit_free_path_name(MP_head *head) {
  const std::vector<const char *> names = sorted_names(head);
  for (long long i = 0;; ++i) {
    std::string name = "p" + std::to_string(i);
    if (!std::binary_search(names.begin(), names.end(), name.c_str(), name_less)) return name;
  }
}

bool edit_path_list_text(const MP_head *head, std::string *text) {
  text->clear();
  const std::vector<const char *> names = sorted_names(head);
  // The list inserts a name before the first line that, with its newline, compares greater:
  // for names of bytes above the newline that is strcmp's order.
  for (const char *name : names)
    for (const char *c = name; *c; ++c)
      if (static_cast<unsigned char>(*c) <= '\n') return false;
  size_t bytes = 0;
  for (const char *name : names) bytes += std::strlen(name) + 1;
  text->reserve(bytes);
  for (const char *name : names) {
    *text += name;
    *text += '\n';
  }
  return true;
}

std::string edit_track_list(const MP_path *path) {
  std::string text;
  for (int c = 0; path && c < path->num_tracks; ++c) {
    text += path->track_names[c] ? path->track_names[c] : "";
    text += '\n';
  }
  return text;
}

namespace {

// Calls f(start, length) for each line of text until it returns true; the line's index then,
// else -1.
template <typename F>
int find_line(const char *text, F f) {
  if (!text) return -1;
  int index = 0;
  for (const char *start = text; *start; ++index) {
    const char *end = strchr(start, '\n');
    size_t length = end ? size_t(end - start) : strlen(start);
    if (f(start, length)) return index;
    if (!end) break;
    start = end + 1;
  }
  return -1;
}

}  // namespace

std::vector<std::string> edit_lines(const char *text) {
  std::vector<std::string> lines;
  find_line(text, [&](const char *start, size_t length) {
    lines.emplace_back(start, length);
    return false;
  });
  return lines;
}

// The path list may hold a line per path of a large file: it is searched where it lies, not
// copied line by line (under the editor's checking allocator every copy is a memory mapping).
std::string edit_line(const char *text, int index) {
  std::string line;
  if (index < 0) return line;
  int at = 0;
  find_line(text, [&](const char *start, size_t length) {
    if (at++ < index) return false;
    line.assign(start, length);
    return true;
  });
  return line;
}

int edit_line_index(const char *text, const std::string &line) {
  return find_line(text, [&](const char *start, size_t length) {
    return length == line.size() && std::memcmp(start, line.data(), length) == 0;
  });
}

void edit_insert_midpoint(MP_path *path, int k) {
  if (!path) return;
  int n = path->num_points;
  if (k == n - 1) k -= 1;
  auto value = [&](int i, int c) { return i >= 0 && i < n ? path->points[i].values[c] : 0.0f; };
  std::vector<float> mean(static_cast<size_t>(path->num_tracks));
  for (int c = 0; c < path->num_tracks; ++c) mean[c] = (value(k, c) + value(k + 1, c)) / 2;
  MP_insert_point(path, k + 1);
  // Written by column: tracks may share a name, and each keeps its own mean.
  if (path->num_points != n + 1) return;
  for (int c = 0; c < path->num_tracks; ++c) path->points[k + 1].values[c] = mean[c];
}

bool edit_point_count_allowed(long long count) { return count >= 0 && count <= 100000; }

void edit_set_point_count(MP_path *path, int count) {
  if (!path || !edit_point_count_allowed(count)) return;
  int n = path->num_points;
  if (count > n) MP_append_points(path, count - n);
  else if (count < n) MP_delete_points(path, 0, n - count);
}

void edit_rename_track(MP_path *path, int column, const char *name) {
  if (!path || column < 0 || column >= path->num_tracks) return;
  MP_set_track_name(path, column, name);
  if (strcmp(name, "t") != 0) return;
  for (int i = 0; i < path->num_points; ++i) path->points[i].values[column] = static_cast<float>(i);
}

void edit_snap_time(MP_path *path, int index) {
  if (!path || index < 0 || index >= path->num_points) return;
  MP_value_write(path, index, "t", static_cast<float>(MP_value_read_int(path, index, "t")));
}
