// Feeds arbitrary bytes to the multipath reader; whatever it accepts must also write back.
#include "fuzz_scratch.h"
#include "mp.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string in = fuzz_scratch_path("in.mp"), out = fuzz_scratch_path("out.mp");
  FILE *f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Silence the library's one-line messages without touching descriptor 2, where the
  // fuzzer and the sanitizers report.
  static FILE *quiet = std::fopen("/dev/null", "w");
  if (quiet) stderr = quiet;
  if (MP_head *h = MP_read(in.c_str())) {
    // Walk every value so that anything left unread shows up under the sanitizers.
    float sum = 0;
    for (MP_path *p = h->paths; p; p = p->next)
      for (int i = 0; i < p->num_points; i++)
        for (int c = 0; c < p->num_tracks; c++) sum += p->points[i].values[c];
    (void)sum;
    MP_write(h, out.c_str());
    MP_destroy(h);
  }
  return 0;
}
