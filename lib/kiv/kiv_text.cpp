// Text inputs: one-line editable fields.
#include "kiv_internal.h"

#include <cstdio>
#include <cstdlib>

namespace {

void text_init(kiv_widget *w) {
  w->y1 = w->y0 + 26;
  kiv_text_state *state = static_cast<kiv_text_state *>(calloc(1, sizeof(kiv_text_state)));
  if (!state) {
    fprintf(stderr, "kiv ERROR: out of memory\n");
    exit(-1);
  }
  w->state = state;
}

int text_editing(const kiv_widget *w) {
  return w->state && static_cast<const kiv_text_state *>(w->state)->editing;
}

void text_stop_editing(kiv_widget *w) {
  if (w->state) static_cast<kiv_text_state *>(w->state)->editing = 0;
}

}  // namespace

const kiv_kind_ops kiv_text_input_ops = {"Text_input", 3, text_init, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, text_editing,
                                         text_stop_editing};
