// Stands in for the steadied-frame generator until it exists; remove this file when the real
// batch_steady_frames joins the core.
#include <cstdio>

#include "brannow_batch.h"

int batch_steady_frames(const char *, const char *, const char *, int, int, int, int) {
  std::fprintf(stderr, "brannow ERROR: batch output is not available in this build\n");
  return 1;
}
