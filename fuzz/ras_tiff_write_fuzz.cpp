// The TIFF writer's own LZW coding against libtiff's encoder: the input makes an image, which
// is written both ways; the files must be equal byte for byte. Byte 0: bit 0 16-bit samples,
// bits 1-2 the planes (grey, colour, colour and matte, red alone); bytes 1-2 the width less one
// (little-endian, at most 8191) and byte 3 the height less one (at most 15); the rest are the
// samples in file order (top row first, interleaved, 16-bit ones little-endian), repeated to
// fill the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_scratch.h"
#include "ras.h"
#include "ras_internal.h"

namespace {

std::string bytes_of(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  bool wide = data[0] & 1;
  int layout = data[0] >> 1 & 3;
  int colour = layout == 0 ? 0 : layout == 3 ? 1 : 3, matte = layout == 0 || layout == 2 ? 1 : 0;
  int w = 1 + ((data[1] | data[2] << 8) & 0x1FFF), h = 1 + (data[3] & 15);
  const uint8_t *samples = data + 4;
  size_t n = size - 4, at = 0;
  auto next = [&] { return n ? samples[at++ % n] : 0; };
  RAS_raster *r = wide ? RAS_create16(0, 0, w - 1, h - 1, colour, matte) : RAS_create(0, 0, w - 1, h - 1, colour, matte);
  // The planes the file holds, in its order within a pixel: red, green, blue, matte.
  int chans[4], spp = 0;
  if (colour) chans[spp++] = RAS_CHAN_R, chans[spp++] = RAS_CHAN_G, chans[spp++] = RAS_CHAN_B;
  if (matte) chans[spp++] = RAS_CHAN_MATTE;
  for (int s = 0; s < h; s++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < spp; c++) {
        size_t i = size_t(h - 1 - s) * w + x;
        int v = next();
        if (wide) v |= next() << 8;
        if (wide && r->plane16[chans[c]]) r->plane16[chans[c]][i] = uint16_t(v);
        if (!wide && r->plane8[chans[c]]) r->plane8[chans[c]][i] = uint8_t(v);
      }
  static const std::string ours = fuzz_scratch_path("ours.tif"), theirs = fuzz_scratch_path("theirs.tif");
  int a = RAS_write_tiff(r, ours.c_str()), b = ras_write_tiff_reference(r, theirs.c_str());
  RAS_free(r);
  if (a != 0 || b != 0 || bytes_of(ours) != bytes_of(theirs)) abort();
  return 0;
}
