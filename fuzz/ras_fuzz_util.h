// The image readers take a path, so each input goes to a scratch file of this process first.
#ifndef FUZZ_RAS_FUZZ_UTIL_H
#define FUZZ_RAS_FUZZ_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_scratch.h"

// suffix: the name's ending, which chooses the Alias reader when it is ".als".
inline const char *ras_fuzz_file(const uint8_t *data, size_t size, const char *suffix = ".img") {
  static const std::string path = fuzz_scratch_path(std::string("in") + suffix);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return nullptr;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  return path.c_str();
}

#endif
