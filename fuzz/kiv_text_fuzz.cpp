// The input is taken twice: as a ".kiv_position" file, read and rewritten, and line by line
// as widget lines of a panel without a window.
#include "kiv.h"
#include "kiv_internal.h"
#include "fuzz_scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

namespace {

kiv_panel *offline_panel() {
  static kiv_panel *panel = [] {
    kiv_panel *p = static_cast<kiv_panel *>(calloc(1, sizeof(kiv_panel)));
    p->win = -1;
    p->format = kiv_strdup("%f");
    p->name = kiv_strdup("fuzz");
    return p;
  }();
  return panel;
}

void drop_widgets(kiv_panel *p) {
  for (int i = 0; i < p->count; ++i) {
    free(p->widgets[i]->name);
    free(p->widgets[i]->text);
    free(p->widgets[i]->state);
    free(p->widgets[i]);
  }
  p->count = 0;
}

// Argument texts made here live as long as the run.
char *keep(const std::string &text) {
  static auto *kept = new std::list<std::string>;
  kept->push_back(text);
  return const_cast<char *>(kept->back().c_str());
}

std::string absolute(const std::string &cwd, const char *path) {
  return path[0] == '/' ? path : cwd + "/" + path;
}

}  // namespace

// The position file lives in the working directory, so the run moves to a directory of its
// own; the corpus and artifact paths given relative to the start are made absolute first.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  char start[4096];
  if (!getcwd(start, sizeof start)) abort();
  for (int i = 1; i < *argc; ++i) {
    char *&arg = (*argv)[i];
    const char prefix[] = "-artifact_prefix=";
    if (strncmp(arg, prefix, sizeof prefix - 1) == 0)
      arg = keep(prefix + absolute(start, arg + sizeof prefix - 1));
    else if (arg[0] != '-')
      arg = keep(absolute(start, arg));
  }
  if (chdir(fuzz_scratch_dir()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kiv_panel *panel = offline_panel();
  std::string text(reinterpret_cast<const char *>(data), size);

  if (FILE *f = fopen(".kiv_position", "wb")) {
    fwrite(data, 1, size, f);
    fclose(f);
  }
  int x0, y0, x1, y1;
  kiv_position_read("A", &x0, &y0, &x1, &y1);
  kiv_position_read("tessik main panel", &x0, &y0, &x1, &y1);
  kiv_position_write("A", 1, 2, 3, 4);
  if (kiv_position_read("A", &x0, &y0, &x1, &y1) != 1 || x0 != 1 || y1 != 4) abort();

  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    for (int k = 0; k < kiv_keyword_count; ++k) {
      const kiv_kind_ops *ops = kiv_kind_ops_of(kiv_keyword_order[k]);
      if (kiv_kind_match(line.c_str(), ops->keyword)) {
        kiv_parse_widget(panel, kiv_keyword_order[k], line.c_str(), ops->init);
        break;
      }
    }
    start = end + 1;
  }
  for (int i = 0; i < panel->count; ++i) {
    kiv_widget *w = panel->widgets[i];
    char item[511];
    kiv_widget_get_int(w);
    kiv_widget_get_float(w);
    kiv_widget_set_float(w, 2.5f);
    if (w->name) kiv_get_item(panel, w->name, item);
    // Pointer logic over the rectangle the line gave: corners, middle and just outside.
    const int xs[] = {w->x0, w->x1, w->x0 + (w->x1 - w->x0) / 2, w->x1 + 1};
    const int ys[] = {w->y0, w->y1, w->y0 + (w->y1 - w->y0) / 2, w->y0 - 1};
    for (int x : xs) {
      for (int y : ys) {
        if (w->hover_fn) w->hover_fn(w, x, y);
        if (w->button_fn) {
          w->button_fn(w, x, y, 1);
          if (w->hover_fn) w->hover_fn(w, y, x);
          w->button_fn(w, x, y, 0);
        }
      }
    }
    kiv_widget_set_int(w, static_cast<int>(size));
    kiv_widget_set_string(w, text.c_str());
    kiv_widget_set_int(w, -1);
  }
  drop_widgets(panel);
  return 0;
}
