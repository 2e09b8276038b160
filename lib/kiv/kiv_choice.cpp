// Choice and value kinds: radio buttons, popups, horizontal and vertical sliders.
#include "kiv_internal.h"

#include <cstring>

namespace {

int entry_count(const char *text) {
  int n = 1;
  for (const char *c = text; c && *c; ++c) n += *c == '|';
  return n;
}

void radio_init(kiv_widget *w) {
  w->x1 = w->x0 + 15;
  w->y1 = w->y0 + 20 * entry_count(w->text) - 5;
}

void popup_init(kiv_widget *w) { w->y1 = w->y0 + 25; }

void slider_horizontal_init(kiv_widget *w) {
  w->y1 = w->y0 + 21;
  w->callback = nullptr;
}

// The description's x2 is read and ignored: the width is fixed.
void slider_vertical_init(kiv_widget *w) {
  w->x1 = w->x0 + 21;
  w->callback = nullptr;
}

}  // namespace

const kiv_kind_ops kiv_radio_button_ops = {"Radio_button", 2, radio_init, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr};
const kiv_kind_ops kiv_popup_ops = {"Popup", 3, popup_init, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr};
const kiv_kind_ops kiv_slider_horizontal_ops = {"Slider_horizontal", 3, slider_horizontal_init,
                                                nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr};
const kiv_kind_ops kiv_slider_vertical_ops = {"Slider_vertical", 4, slider_vertical_init,
                                              nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr};
