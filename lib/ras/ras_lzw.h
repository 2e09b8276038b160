// TIFF's LZW coding of one strip, made code for code as libtiff's own encoder makes it, so that
// a file written through it is the file libtiff would write. Internal to the raster library.
//
// The stream: 9- to 12-bit codes packed most significant bit first, the clear code 256 first,
// the codes of the longest strings found in the table, the last string's code and the end code
// 257, then zero bits to the next byte. The width grows one code early: the code written after
// the table has handed out code 2^n - 1 is n + 1 bits wide. The table is cleared (a clear code,
// back to 9 bits) when it has handed out code 4093, and at a checkpoint, some 10,000 input bytes
// after the last, when the input per output bit since the last clear has not grown since then.
#ifndef RAS_RAS_LZW_H
#define RAS_RAS_LZW_H

#include <cstddef>
#include <cstdint>
#include <memory>

class ras_lzw_encoder {
 public:
  ras_lzw_encoder();
  ras_lzw_encoder(const ras_lzw_encoder &) = delete;
  ras_lzw_encoder &operator=(const ras_lzw_encoder &) = delete;

  // The most bytes encode writes for n input bytes.
  static size_t bound(size_t n);
  // Makes room for strips of up to n bytes; false when there is not memory for it.
  bool fit(size_t n);
  // Codes n bytes (1 <= n <= what fit made room for) into out, which holds bound(n) bytes;
  // the bytes written.
  size_t encode(const uint8_t *in, size_t n, uint8_t *out);

 private:
  // The strings of the table as (prefix code << 8 | next byte) << 12 | code, found by open
  // addressing from a hash of the whole string, prefix and byte together: strings of any
  // content spread over the table, so no run of taken slots grows much beyond what random
  // strings make (a slot made from the prefix's hash and the byte apart lets rows crafted
  // against it pile the strings of many prefixes into one run). The hash multiplies by an odd
  // number drawn for each encoder, so no content can be made against it in advance. kEmpty marks
  // a free slot. Clearing touches only the slots handed out, found through slot_of_, so a strip
  // costs no sweep of the whole table.
  static constexpr int kSlotBits = 16;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  uint32_t slots_[1 << kSlotBits];
  uint16_t slot_of_[4096];
  uint64_t multiplier_;
  static_assert(kSlotBits == 16, "slot numbers are 16 bits: the top of a 64-bit product");
  // A strip's codes in order, and where in them the table was cleared.
  std::unique_ptr<uint16_t[]> codes_;
  std::unique_ptr<size_t[]> clears_;
  size_t room_ = 0;
};

// TIFF's LZW decoding of strips coded the regular way, as libtiff's encoder and ours code them:
// the stream opens with the clear code, every code is one the table holds or the one it is
// about to hold, the table is cleared before it passes code 4094, and the strip's bytes end
// where a code's string ends. Every string is copied from where it was made in the output, so
// a code costs one short copy, where libtiff's decoder walks the string a byte at a time.
// Anything else (a damaged or cut strip, or one coded by looser rules) is not decoded here:
// libtiff reads each such stream its own way, with its own messages, so it is left to libtiff.
class ras_lzw_decoder {
 public:
  // The bytes past a strip's end that decode may write.
  static constexpr size_t kSlack = 8;

  ras_lzw_decoder();
  ras_lzw_decoder(const ras_lzw_decoder &) = delete;
  ras_lzw_decoder &operator=(const ras_lzw_decoder &) = delete;

  // Decodes the n bytes at in into the want bytes at out, which has room for want + kSlack.
  // True when the stream is regular and makes exactly want bytes; false otherwise, with out
  // holding anything.
  bool decode(const uint8_t *in, size_t n, uint8_t *out, size_t want);

 private:
  // Where each code's string lies (in the output, or for a single byte in a table of them)
  // and its length.
  const uint8_t *at_[4096];
  uint16_t length_[4096];
};

#endif
