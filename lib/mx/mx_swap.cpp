/*
 * Reverses the bytes of a 2- or 4-byte value in place and returns the same pointer. Long and float
 * reuse the 4-byte swap.
 */
#include "mx.h"

#include <utility>

void *MX_swap_short(void *p) {
  auto *b = static_cast<unsigned char *>(p);
  std::swap(b[0], b[1]);
  return p;
}

void *MX_swap_int(void *p) {
  auto *b = static_cast<unsigned char *>(p);
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
  return p;
}

void *MX_swap_long(void *p) { return MX_swap_int(p); }
void *MX_swap_float(void *p) { return MX_swap_int(p); }
