#include "ras_lzw.h"

#include <cstring>

namespace {

constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258;
// The table is cleared once it has handed out this code.
constexpr uint32_t kLast = 4093;
constexpr long kCheckGap = 10000;

// Codes into a byte buffer, most significant bit first; `bits` counts what has gone in since
// the table was last cleared, the output side of the compression ratio.
struct BitWriter {
  uint8_t *out;
  uint64_t pending = 0;
  int held = 0;
  long bits = 0;

  void put(uint32_t code, int width) {
    pending = pending << width | code;
    held += width;
    bits += width;
    if (held >= 32) {
      held -= 32;
      uint32_t word = __builtin_bswap32(uint32_t(pending >> held));
      memcpy(out, &word, 4);
      out += 4;
    }
  }
  void finish() {
    while (held >= 8) {
      held -= 8;
      *out++ = uint8_t(pending >> held);
    }
    if (held > 0) *out++ = uint8_t(pending << (8 - held));
    held = 0;
  }
};

}  // namespace

ras_lzw_encoder::ras_lzw_encoder() {
  memset(slots_, 0xFF, sizeof slots_);
  memset(slot_of_, 0, sizeof slot_of_);
}

size_t ras_lzw_encoder::bound(size_t n) {
  // At most one code per input byte, a clear code per table filled or checkpoint, the first
  // clear code, one at the end and the end code; 12 bits each at most, and a word of slack.
  size_t codes = n + n / 1024 + 8;
  return codes * 3 / 2 + 8;
}

size_t ras_lzw_encoder::encode(const uint8_t *in, size_t n, uint8_t *out) {
  constexpr uint32_t mask = (1u << kSlotBits) - 1;
  BitWriter w{out};
  int width = 9;
  uint32_t next = kFirst;  // the next code to hand out
  long count = 1, checkpoint = kCheckGap, ratio = 0;
  auto forget = [&] {
    for (uint32_t k = kFirst; k < next; k++) slots_[slot_of_[k]] = kEmpty;
  };
  auto clear = [&] {
    forget();
    next = kFirst;
    ratio = 0;
    count = 0;
    w.bits = 0;
    w.put(kClear, width);
    width = 9;
  };
  w.put(kClear, 9);
  uint32_t ent = in[0];
  for (size_t i = 1; i < n; i++) {
    uint32_t c = in[i];
    count++;
    uint32_t key = ent << 8 | c;
    uint32_t h = (key * 0x9E3779B1u) >> (32 - kSlotBits);
    uint32_t e;
    while ((e = slots_[h]) != kEmpty) {
      if (e >> 12 == key) break;
      h = (h + 1) & mask;
    }
    if (e != kEmpty) {
      ent = e & 0xFFF;
      continue;
    }
    w.put(ent, width);
    slots_[h] = key << 12 | next;
    slot_of_[next] = uint16_t(h);
    next++;
    ent = c;
    if (next == kLast + 1) {
      clear();
    } else if (next >= (1u << width)) {
      width++;
    } else if (count >= checkpoint) {
      checkpoint = count + kCheckGap;
      long now = count > 0x7FFFFF ? (w.bits >> 8 ? count / (w.bits >> 8) : 0x7FFFFFFF)
                                  : (count << 8) / w.bits;
      if (now <= ratio)
        clear();
      else
        ratio = now;
    }
  }
  w.put(ent, width);
  forget();
  // The last code counts as handed out, as a decoder sees it, for the width of the end code.
  next++;
  if (next == kLast + 1) {
    w.put(kClear, width);
    width = 9;
  } else if (next >= (1u << width)) {
    width++;
  }
  w.put(kEnd, width);
  w.finish();
  return size_t(w.out - out);
}
