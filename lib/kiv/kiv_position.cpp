// The window-position file ".kiv_position": one line "name x0 y0 x1 y1" per window name.
#include "kiv.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char position_file[] = ".kiv_position";

struct file_closer {
  void operator()(FILE *f) const { fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// A name as it is stored: a line break inside it would split its line in two.
std::string stored_name(const char *name) {
  std::string s = name ? name : "";
  for (char &c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

bool read_line(FILE *f, std::string *line) {
  line->clear();
  int c;
  while ((c = getc(f)) != EOF) {
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  return !line->empty();
}

bool line_of(const std::string &line, const std::string &name) {
  return line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
         line[name.size()] == ' ';
}

// Four integers after the name; false unless all four are there and in range.
bool numbers_of(const std::string &line, size_t from, int out[4]) {
  const char *s = line.c_str() + from;
  for (int i = 0; i < 4; ++i) {
    char *end;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out[i] = static_cast<int>(v);
    s = end;
  }
  return true;
}

}  // namespace

int kiv_position_read(const char *name, int *x0, int *y0, int *x1, int *y1) {
  file_ptr f(fopen(position_file, "r"));
  if (!f) return 0;
  std::string key = stored_name(name), line;
  int v[4];
  while (read_line(f.get(), &line)) {
    if (line_of(line, key) && numbers_of(line, key.size() + 1, v)) {
      *x0 = v[0];
      *y0 = v[1];
      *x1 = v[2];
      *y1 = v[3];
      return 1;
    }
  }
  return 0;
}

void kiv_position_write(const char *name, int x0, int y0, int x1, int y1) {
  std::string key = stored_name(name);
  std::vector<std::string> kept;
  struct stat st;
  mode_t mode;
  if (lstat(position_file, &st) == 0) {
    // Never write through a link or into something that is not a plain file.
    if (!S_ISREG(st.st_mode)) return;
    mode = st.st_mode & 07777;
    file_ptr f(fopen(position_file, "r"));
    if (!f) return;
    std::string line;
    while (read_line(f.get(), &line))
      if (!line_of(line, key)) kept.push_back(line);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // A new file renamed over the old one: a failure half way leaves the old file whole.
  char temp[] = ".kiv_position.XXXXXX";
  int fd = mkstemp(temp);
  if (fd < 0) return;
  fchmod(fd, mode);
  FILE *out = fdopen(fd, "w");
  if (!out) {
    close(fd);
    unlink(temp);
    return;
  }
  for (const std::string &line : kept) {
    fwrite(line.data(), 1, line.size(), out);
    fputc('\n', out);
  }
  fprintf(out, "%s %d %d %d %d\n", key.c_str(), x0, y0, x1, y1);
  bool ok = fflush(out) == 0 && ferror(out) == 0;
  if (fclose(out) != 0) ok = false;
  if (!ok || rename(temp, position_file) != 0) unlink(temp);
}

int kiv_position_window(const char *name, int default_width, int default_height, int *x,
                        int *y, int *width, int *height) {
  int x0, y0, x1, y1;
  *x = *y = -1;
  *width = default_width;
  *height = default_height;
  if (!kiv_position_read(name, &x0, &y0, &x1, &y1)) return 0;
  *x = x0;
  *y = y0;
  long w = static_cast<long>(x1) - x0 + 1, h = static_cast<long>(y1) - y0 + 1;
  kiv_glut_init();
  if (w >= 1 && h >= 1 && w <= glutGet(GLUT_SCREEN_WIDTH) && h <= glutGet(GLUT_SCREEN_HEIGHT)) {
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
  }
  return 1;
}
