#include "brannow_subviewport.h"

#include <algorithm>

#include "brannow_state.h"

int subviewport_rectangle(const int typed[4], const int full[4], int out[4]) {
  const int ordered[4] = {std::min(typed[0], typed[2]), std::min(typed[1], typed[3]), std::max(typed[0], typed[2]),
                          std::max(typed[1], typed[3])};
  // Both corners inside the image: a rectangle wholly beside it becomes the nearest edge rather
  // than a region no frame has.
  for (int i = 0; i < 4; i++) {
    const int lo = full[i % 2], hi = full[i % 2 + 2];
    out[i] = std::min(std::max(ordered[i], lo), hi);
  }
  return std::equal(ordered, ordered + 4, full) ? 0 : 1;
}

void set_subviewport(const int typed[4]) {
  if (!frame_info) return;
  int rect[4];
  frame_info->viewport_set = subviewport_rectangle(typed, full_viewport, rect);
  std::copy(rect, rect + 4, frame_info->viewport);
}
