/*
 * Reverses byte order in place, either for one four-byte word or for a buffer of n bytes.
 */
#include "mp.h"

#include <utility>

void mp_swap_int(void *word) {
  auto *b = static_cast<unsigned char *>(word);
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
}

void mp_swap_bytes(void *buffer, int n) {
  auto *b = static_cast<unsigned char *>(buffer);
  // For odd n the middle byte stays put, and an n below 2 leaves the buffer unchanged.
  for (int i = 0; i < n / 2; i++) std::swap(b[i], b[n - 1 - i]);
}
