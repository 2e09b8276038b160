// Scrolling lists. The rectangle is the description's (x, y)-(x2, y2).
#include "kiv_internal.h"

namespace {

void list_init(kiv_widget *w) { w->value = -1; }

}  // namespace

const kiv_kind_ops kiv_scrolling_list_ops = {"Scrolling_list", 4, list_init, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr};
