// The window-position file ".kiv_position": one line "name x0 y0 x1 y1" per window name; and
// where windows without a stored position go.
#include "kiv.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// ---- where windows go ----

namespace {

// Between a window and the one put beside (below) it: room for the window manager's frame
// and title bar, where there is one.
constexpr int gap_across = 10, gap_down = 40;

// The program's windows as last seen: created or moved. A hidden window keeps its place, to
// come back there, but leaves the room to the windows made meanwhile.
struct known_window {
  int id;
  kiv_place place;
  bool shown;
  // The program chose the place (none was stored or given) and the window has not been moved
  // from it since: it may be chosen again.
  bool chosen;
  // Its place was reported since the program last put it somewhere. The first report is where
  // the window manager's frame put the program's place (a little lower and to the right), no
  // move of the user's.
  bool reported = false;
};
std::vector<known_window> windows;

known_window *known(int id) {
  for (known_window &w : windows)
    if (w.id == id) return &w;
  return nullptr;
}

// The places of the shown windows other than `id`.
std::vector<kiv_place> shown_places(int id) {
  std::vector<kiv_place> taken;
  for (const known_window &w : windows)
    if (w.shown && w.id != id) taken.push_back(w.place);
  return taken;
}

long long overlap(const kiv_place &a, const kiv_place &b) {
  long long w = std::min(static_cast<long long>(a.x) + a.width, static_cast<long long>(b.x) + b.width) -
                std::max(a.x, b.x);
  long long h = std::min(static_cast<long long>(a.y) + a.height, static_cast<long long>(b.y) + b.height) -
                std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

long long covered(const kiv_place &spot, const std::vector<kiv_place> &taken) {
  long long sum = 0;
  for (const kiv_place &t : taken) sum += overlap(spot, t);
  return sum;
}

}  // namespace

namespace {

// The spot for a window of width x height among the taken places, all frames or all windows.
kiv_place free_spot(const std::vector<kiv_place> &taken, int screen_width, int screen_height, int width,
                    int height) {
  // Stored places may lie anywhere; the arithmetic stays in range.
  std::vector<long long> xs{0}, ys{0};
  for (const kiv_place &t : taken) {
    xs.push_back(static_cast<long long>(t.x) + t.width + gap_across);
    ys.push_back(t.y);
    ys.push_back(static_cast<long long>(t.y) + t.height + gap_down);
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  kiv_place best = {0, 0, width, height};
  long long least = -1;
  for (long long y : ys) {
    for (long long x : xs) {
      if (x < 0 || y < 0) continue;
      // Off the screen's right or bottom edge: pulled back onto it, as a spot of last resort.
      bool fits = x + width <= screen_width && y + height <= screen_height;
      kiv_place spot = {static_cast<int>(std::max(0LL, std::min<long long>(x, screen_width - width))),
                        static_cast<int>(std::max(0LL, std::min<long long>(y, screen_height - height))), width,
                        height};
      const long long over = covered(spot, taken);
      if (fits && over == 0) return spot;
      // Anything that covers others, or leaves the screen, counts after every clean spot.
      long long cost = over + (fits ? 0 : 1);
      if (least < 0 || cost < least) {
        least = cost;
        best = spot;
      }
    }
  }
  return best;
}

// The frame around a window at a place, as a place; the size saturates for far-off places.
kiv_place framed(const kiv_place &p, const kiv_frame &f) {
  auto clamp = [](long long v) { return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v))); };
  return {clamp(static_cast<long long>(p.x) - f.left), clamp(static_cast<long long>(p.y) - f.top),
          clamp(static_cast<long long>(p.width) + f.left + f.right),
          clamp(static_cast<long long>(p.height) + f.top + f.bottom)};
}

// The window manager's frame as last seen around a window of the program; none until then.
kiv_frame wm_frame;

std::vector<kiv_place> framed_all(const std::vector<kiv_place> &places, const kiv_frame &frame = wm_frame) {
  std::vector<kiv_place> frames;
  for (const kiv_place &p : places) frames.push_back(framed(p, frame));
  return frames;
}

// Whether the frame of a window at the place lies wholly on the screen.
bool on_screen(const kiv_place &p, int screen_width, int screen_height) {
  const kiv_place f = framed(p, wm_frame);
  return f.x >= 0 && f.y >= 0 && static_cast<long long>(f.x) + f.width <= screen_width &&
         static_cast<long long>(f.y) + f.height <= screen_height;
}

// The place moved the least that puts the window and its frame wholly on the screen; a window
// larger than the screen keeps its frame's top left corner on it.
kiv_place onto_screen(const kiv_place &p, int screen_width, int screen_height, const kiv_frame &f) {
  // The low bound wins over the high one.
  auto fit = [](long long at, int low, long long high) {
    return static_cast<int>(std::max<long long>(low, std::min(at, high)));
  };
  return {fit(p.x, f.left, static_cast<long long>(screen_width) - p.width - f.right),
          fit(p.y, f.top, static_cast<long long>(screen_height) - p.height - f.bottom), p.width, p.height};
}

}  // namespace

kiv_place kiv_free_place(const std::vector<kiv_place> &taken, int screen_width, int screen_height, int width,
                         int height, const kiv_frame &frame) {
  const kiv_place outer = framed({0, 0, width, height}, frame);
  const kiv_place spot = free_spot(framed_all(taken, frame), screen_width, screen_height, outer.width, outer.height);
  return {spot.x + frame.left, spot.y + frame.top, width, height};
}

int kiv_create_window(const char *title, int x, int y, int width, int height) {
  kiv_glut_init();
  const bool chosen = x < 0 || y < 0;
  const int sw = glutGet(GLUT_SCREEN_WIDTH), sh = glutGet(GLUT_SCREEN_HEIGHT);
  // A place that was given may come from a larger screen, or lie partly off this one.
  auto place = [&] {
    const kiv_place spot = chosen ? kiv_free_place(shown_places(0), sw, sh, width, height, wm_frame)
                                  : onto_screen({x, y, width, height}, sw, sh, wm_frame);
    x = spot.x;
    y = spot.y;
  };
  place();
  // Places are those of the window itself, as the toolkit reports them; a window manager
  // puts its frame where a new window asks to go, and the window inside it.
  glutInitWindowPosition(static_cast<int>(std::max<long long>(INT_MIN, static_cast<long long>(x) - wm_frame.left)),
                         static_cast<int>(std::max<long long>(INT_MIN, static_cast<long long>(y) - wm_frame.top)));
  glutInitWindowSize(width, height);
  int id = glutCreateWindow(title ? title : "");
  // The window is shown now. The first frame seen may change a chosen place, and a manager
  // that put the window elsewhere has it moved to its place before anything is drawn there.
  kiv_frame frame;
  if (kiv_wm_adopt(&frame)) {
    wm_frame = frame;
    place();
    kiv_wm_move_now(x, y);
  }
  windows.push_back({id, {x, y, width, height}, true, chosen});
  return id;
}

void kiv_window_moved(int id, int x, int y, int width, int height) {
  if (id <= 0) return;
  kiv_frame frame;
  if (glutGetWindow() == id && kiv_wm_frame(&frame)) wm_frame = frame;
  kiv_place place = {x, y, width, height};
  if (known_window *w = known(id)) {
    if (w->reported && (x != w->place.x || y != w->place.y)) w->chosen = false;
    w->reported = true;
    w->place = place;
    return;
  }
  windows.push_back({id, place, true, false, true});
}

void kiv_window_forget(int id) {
  windows.erase(std::remove_if(windows.begin(), windows.end(), [&](const known_window &w) { return w.id == id; }),
                windows.end());
}

void kiv_hide_window(int id) {
  if (id <= 0) return;
  glutSetWindow(id);
  glutHideWindow();
  if (known_window *w = known(id)) w->shown = false;
}

void kiv_show_window(int id) {
  if (id <= 0) return;
  glutSetWindow(id);
  known_window *w = known(id);
  if (w && !w->shown && w->chosen) {
    // Its room may have gone to a window made while it was hidden: a place the program chose
    // is chosen again, where the screen has a clean one.
    const std::vector<kiv_place> taken = shown_places(id);
    if (covered(framed(w->place, wm_frame), framed_all(taken)) > 0) {
      const int sw = glutGet(GLUT_SCREEN_WIDTH), sh = glutGet(GLUT_SCREEN_HEIGHT);
      kiv_place spot = kiv_free_place(taken, sw, sh, w->place.width, w->place.height, wm_frame);
      if (covered(framed(spot, wm_frame), framed_all(taken)) == 0 && on_screen(spot, sw, sh)) {
        w->place = spot;
        w->reported = false;
        glutPositionWindow(spot.x, spot.y);
      }
    }
  }
  if (w) w->shown = true;
  glutShowWindow();
}

bool kiv_other_window_shown(int id) {
  for (const known_window &w : windows)
    if (w.shown && w.id != id) return true;
  return false;
}

int kiv_window_place(int id, int *x, int *y) {
  const known_window *w = known(id);
  if (!w) return 0;
  *x = w->place.x;
  *y = w->place.y;
  return 1;
}
