// Panels without a window for the logic of widgets: a closed panel never touches the
// windowing toolkit, so its widgets' pointer, key and setter logic runs without a display.
#ifndef KIV_TESTS_KIV_OFFLINE_TEST_UTIL_H
#define KIV_TESTS_KIV_OFFLINE_TEST_UTIL_H

#include "kiv.h"
#include "kiv_internal.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kivtest {

inline kiv_panel *closed_panel() {
  // Panels live for the life of the program.
  static auto *panels = new std::vector<kiv_panel *>;
  kiv_panel *p = static_cast<kiv_panel *>(calloc(1, sizeof(kiv_panel)));
  panels->push_back(p);
  p->win = -1;
  p->format = strdup("%f");
  p->name = strdup("offline");
  return p;
}

// Adds the widget of a description line; null when the line builds none.
inline kiv_widget *parse(kiv_panel *p, const char *line) {
  int before = p->count;
  for (int k = 0; k < kiv_keyword_count; ++k) {
    const kiv_kind_ops *ops = kiv_kind_ops_of(kiv_keyword_order[k]);
    if (kiv_kind_match(line, ops->keyword)) {
      kiv_parse_widget(p, kiv_keyword_order[k], line, ops->init);
      break;
    }
  }
  return p->count > before ? p->widgets[p->count - 1] : nullptr;
}

}  // namespace kivtest

#endif
