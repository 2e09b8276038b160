// One image format's readers on arbitrary bytes, through the dispatch: the whole read, a
// region read and the window probe. The first 8 bytes are the region (four little-endian
// int16), the rest is the file. Each format's target differs only in its seed corpus and, for
// Alias files, in the name's ending.
#include <cstddef>
#include <cstdint>

#include "ras.h"
#include "ras_fuzz_util.h"

#ifndef RAS_FUZZ_SUFFIX
#define RAS_FUZZ_SUFFIX ".img"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  int box[4];
  for (int k = 0; k < 4; k++) box[k] = int16_t(data[2 * k] | data[2 * k + 1] << 8);
  const char *path = ras_fuzz_file(data + 8, size - 8, RAS_FUZZ_SUFFIX);
  if (!path) return 0;
  RAS_free(RAS_read(path));
  RAS_free(RAS_read_subviewport(path, box[0], box[1], box[2], box[3]));
  MX_box_i window;
  RAS_read_window(path, &window);
  return 0;
}
