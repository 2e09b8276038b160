// ras_read_probe FILE: reads an image as a program would and reports what came of it, so that
// tests can read hostile files in a process of their own under a memory limit. Prints
// "WIDTH HEIGHT" or "null", then the peak resident memory in KiB, on standard output.
#include <sys/resource.h>

#include <cstdio>

#include "ras.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ras_read_probe FILE\n");
    return 2;
  }
  RAS_raster *r = RAS_read(argv[1]);
  if (r)
    std::printf("%d %d\n", r->width, r->height);
  else
    std::printf("null\n");
  if (r) RAS_free(r);
  struct rusage use;
  getrusage(RUSAGE_SELF, &use);
  std::printf("%ld\n", use.ru_maxrss);
  return 0;
}
