// Region reading: the first 8 bytes are the rectangle (four little-endian int16), the rest is
// the file.
#include <cstddef>
#include <cstdint>

#include "ras.h"
#include "ras_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  int box[4];
  for (int k = 0; k < 4; k++) box[k] = int16_t(data[2 * k] | data[2 * k + 1] << 8);
  const char *path = ras_fuzz_file(data + 8, size - 8);
  if (!path) return 0;
  RAS_free(RAS_read_subviewport(path, box[0], box[1], box[2], box[3]));
  return 0;
}
