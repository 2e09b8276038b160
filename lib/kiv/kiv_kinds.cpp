// The table of widget kinds: codes to the kinds' entries, and the keyword match order.
#include "kiv_internal.h"

namespace {

// Indexed by kind code, so the entries must stay in the codes' order; code 18 has no entry and
// gives null.
const kiv_kind_ops *const kinds[KIV_KIND_COUNT] = {
    &kiv_button_ops,            // 0
    &kiv_arrow_up_ops,          // 1
    &kiv_arrow_down_ops,        // 2
    &kiv_arrow_left_ops,        // 3
    &kiv_arrow_right_ops,       // 4
    &kiv_label_ops,             // 5
    &kiv_scrolling_list_ops,    // 6
    &kiv_check_box_ops,         // 7
    &kiv_radio_button_ops,      // 8
    &kiv_text_input_ops,        // 9
    &kiv_slider_horizontal_ops, // 10
    &kiv_slider_vertical_ops,   // 11
    &kiv_double_arrow_up_ops,   // 12
    &kiv_double_arrow_down_ops, // 13
    &kiv_double_arrow_left_ops, // 14
    &kiv_double_arrow_right_ops,// 15
    &kiv_bold_label_ops,        // 16
    &kiv_logo_ops,              // 17
    nullptr,                    // 18 names no kind
    &kiv_popup_ops,             // 19
    &kiv_error_icon_ops,        // 20
};

}  // namespace

// The order in which description keywords are tried, which differs from the code order; all 20
// kinds appear, code 18 being absent.
const kiv_kind kiv_keyword_order[] = {
    KIV_BUTTON,          KIV_POPUP,           KIV_ARROW_UP,          KIV_ARROW_DOWN,
    KIV_ARROW_LEFT,      KIV_ARROW_RIGHT,     KIV_DOUBLE_ARROW_UP,   KIV_DOUBLE_ARROW_DOWN,
    KIV_DOUBLE_ARROW_LEFT, KIV_DOUBLE_ARROW_RIGHT, KIV_LABEL,        KIV_BOLD_LABEL,
    KIV_SCROLLING_LIST,  KIV_CHECK_BOX,       KIV_RADIO_BUTTON,      KIV_TEXT_INPUT,
    KIV_SLIDER_HORIZONTAL, KIV_SLIDER_VERTICAL, KIV_LOGO,            KIV_ERROR_ICON};
// Computed from the array, so adding a kind above also counts it.
const int kiv_keyword_count = sizeof kiv_keyword_order / sizeof kiv_keyword_order[0];

const kiv_kind_ops *kiv_kind_ops_of(kiv_kind kind) {
  // Negative codes and codes past the table give null, as code 18 does, so callers must check the
  // result.
  return kind >= 0 && kind < KIV_KIND_COUNT ? kinds[kind] : nullptr;
}

int kiv_widget_editing(const kiv_widget *w) {
  const kiv_kind_ops *ops = kiv_kind_ops_of(w->kind);
  // Kinds without an editing entry, such as the label kinds, count as not being edited.
  return ops && ops->editing ? ops->editing(w) : 0;
}
