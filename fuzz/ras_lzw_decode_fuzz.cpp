// The TIFF reader's own LZW decoder against libtiff's: bytes 0-1 are the strip's length less
// one (little-endian, at most 16383), the rest the coded strip. Whenever the decoder takes a
// strip, libtiff must decode the same strip, in a one-row file, to the same bytes without a
// complaint; a strip the decoder leaves is libtiff's alone.
#include <tiffio.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "ras_lzw.h"

namespace {

bool complained = false;

void note(const char *, const char *, va_list) { complained = true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const size_t want = 1 + ((data[0] | data[1] << 8) & 0x3FFF);
  const uint8_t *strip = data + 2;
  const size_t n = size - 2;
  static ras_lzw_decoder *decoder = new ras_lzw_decoder;
  std::vector<uint8_t> ours(want + ras_lzw_decoder::kSlack);
  if (!decoder->decode(strip, n, ours.data(), want)) return 0;

  static const std::string path = fuzz_scratch_path("strip.tif");
  TIFFSetErrorHandler(note);
  TIFFSetWarningHandler(note);
  TIFF *t = TIFFOpen(path.c_str(), "w");
  if (!t) abort();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(want));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
  if (TIFFWriteRawStrip(t, 0, const_cast<uint8_t *>(strip), tmsize_t(n)) != tmsize_t(n)) abort();
  TIFFClose(t);
  complained = false;
  t = TIFFOpen(path.c_str(), "r");
  if (!t) abort();
  std::vector<uint8_t> theirs(want);
  tmsize_t got = TIFFReadEncodedStrip(t, 0, theirs.data(), tmsize_t(want));
  TIFFClose(t);
  if (got != tmsize_t(want) || complained || memcmp(ours.data(), theirs.data(), want) != 0) abort();
  return 0;
}
