/*
 * Keeps the contrast handles ordered (min ≥0.02 below max, mid ≥0.01 from each) after one moves,
 * and turns them into a 256-entry curve. contrast_couple reads and updates contrast_previous, so
 * each call places Mid relative to the last coupled values.
 */
#include "brannow_contrast.h"

#include <cmath>

contrast_values contrast_previous = {0.0f, 0.5f, 1.0f};

contrast_values contrast_couple(int moved, contrast_values v) {
  switch (moved) {
    case CONTRAST_MIN:
      if (v.min > 0.98f) v.min = 0.98f;
      if (v.min > v.max - 0.02f) v.max = v.min + 0.02f;
      if (v.min > v.mid - 0.01f) v.mid = v.min + 0.01f;
      break;
    case CONTRAST_MID:
      if (v.mid < 0.01f) v.mid = 0.01f;
      if (v.mid > 0.99f) v.mid = 0.99f;
      if (v.min > v.mid - 0.01f) v.min = v.mid - 0.01f;
      if (v.max < v.mid + 0.01f) v.max = v.mid + 0.01f;
      break;
    case CONTRAST_MAX:
      if (v.max < 0.02f) v.max = 0.02f;
      if (v.max < v.min + 0.02f) v.min = v.max - 0.02f;
      if (v.max < v.mid + 0.01f) v.mid = v.max - 0.01f;
      break;
    default: break;
  }
  if (moved == CONTRAST_MIN || moved == CONTRAST_MAX) {
    // Mid keeps its relative place between the ends.
    const contrast_values &p = contrast_previous;
    // Example: previous {0, 0.5, 1}, new min 0.2, max 1 gives mid 0.2 + 0.5·0.8 = 0.6.
    v.mid = v.min + (p.mid - p.min) / (p.max - p.min) * (v.max - v.min);
  }
  contrast_previous = v;
  return v;
}

void contrast_table(contrast_values v, uint8_t table[256]) {
  const float span = v.max - v.min;
  // The exponent solves place^p = 0.5: place 0.25 gives p 0.5, so x 0.25 maps to 128.
  const double place = double(v.mid - v.min) / double(span);
  // The coupling keeps Mid strictly between the ends; anything else gets the straight line
  // rather than a table of NaNs.
  const double p = place > 0 && place < 1 && std::isfinite(place) ? std::log(0.5) / std::log(place) : 1.0;
  for (int j = 0; j < 256; j++) {
    const float x = (float(j) / 255.0f - v.min) / span;
    // Written as !(x > 0) so a NaN x also maps to 0.
    if (!(x > 0))
      table[j] = 0;
    else if (x >= 1)
      table[j] = 255;
    else
      table[j] = uint8_t(std::floor(255.0 * std::pow(double(x), p) + 0.5));
  }
}
