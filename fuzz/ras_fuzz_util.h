// The image readers take a path, so each input goes to a scratch file of this process first.
#ifndef FUZZ_RAS_FUZZ_UTIL_H
#define FUZZ_RAS_FUZZ_UTIL_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"

inline const char *ras_fuzz_file(const uint8_t *data, size_t size) {
  static const std::string path = fuzz_scratch_path("in.img");
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return nullptr;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  return path.c_str();
}

#endif
