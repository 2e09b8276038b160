// Whole-image reading of arbitrary bytes (RLA, SGI and the dispatch between the formats).
#include <cstddef>
#include <cstdint>

#include "ras.h"
#include "ras_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *path = ras_fuzz_file(data, size);
  if (!path) return 0;
  RAS_free(RAS_read(path));
  MX_box_i box;
  RAS_read_window(path, &box);
  return 0;
}
