#include "ras_lzw.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

// A strip is coded in two passes: the first finds the strings and lists their codes, noting
// where the table was cleared; the second packs the list into bits. The width of a code
// follows from its place after the last clear alone (the table grows by one string per code),
// so the first pass keeps no bit state, and the second packs long runs of codes of one width
// four at a time.

namespace {

constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258;
// The table is cleared once it has handed out this code.
constexpr uint32_t kLast = 4093;
constexpr long kCheckGap = 10000;

// The width of the code written when the table is about to hand out `next`.
int width_at(uint32_t next) { return next <= 511 ? 9 : next <= 1023 ? 10 : next <= 2047 ? 11 : 12; }

// The bits of a clear code of `clear_width` and the m codes after it.
long bits_after_clear(int clear_width, long m) {
  long bits = clear_width, next = kFirst;
  for (int width = 9; m > 0; width++) {
    long band = width < 12 ? std::min(m, (1L << width) - next) : m;
    bits += band * width;
    m -= band;
    next += band;
  }
  return bits;
}

// Codes into a byte buffer, most significant bit first. Every put stores eight bytes and moves
// on by the whole bytes it completed, so there is no branch on a word filling up (the output
// has eight bytes of slack for it).
struct BitWriter {
  uint8_t *out;
  uint64_t pending = 0;  // `held` bits, from the top
  int held = 0;

  // bits of value (at most 57 bits)
  void put(uint64_t value, int bits) {
    held += bits;
    pending |= value << (64 - held);
    uint64_t word = __builtin_bswap64(pending);
    memcpy(out, &word, 8);
    out += held >> 3;
    pending <<= held & ~7;
    held &= 7;
  }
  void finish() {
    if (held > 0) *out++ = uint8_t(pending >> 56);
    held = 0;
  }
};

// n codes of one width, four to a put. The writer is worked on in a copy: its stores through a
// byte pointer could otherwise alias it, and it would go back to memory at every code.
template <int W>
void pack(BitWriter &to, const uint16_t *codes, size_t n) {
  BitWriter w = to;
  size_t k = 0;
  for (; k + 4 <= n; k += 4)
    w.put(uint64_t(codes[k]) << (3 * W) | uint64_t(codes[k + 1]) << (2 * W) |
              uint64_t(codes[k + 2]) << W | codes[k + 3],
          4 * W);
  for (; k < n; k++) w.put(codes[k], W);
  to = w;
}

// The codes between two clears: the first 254 are 9 bits wide, then 512 of 10 bits, 1024 of
// 11 bits, and 12 bits from there.
void pack_run(BitWriter &w, const uint16_t *codes, size_t n) {
  size_t at = 0;
  auto band = [&](size_t size) {
    size_t m = std::min(size, n - at);
    const uint16_t *p = codes + at;
    at += m;
    return std::make_pair(p, m);
  };
  auto b9 = band(511 - kFirst + 1);
  pack<9>(w, b9.first, b9.second);
  auto b10 = band(512);
  pack<10>(w, b10.first, b10.second);
  auto b11 = band(1024);
  pack<11>(w, b11.first, b11.second);
  auto b12 = band(n);
  pack<12>(w, b12.first, b12.second);
}

// A table is cleared after at least 3,836 codes or at a checkpoint, 10,000 bytes on.
size_t most_clears(size_t n) { return n / 3836 + n / kCheckGap + 2; }

}  // namespace

namespace {

// An odd 64-bit number for each encoder: the process's random start, then a counter's steps
// through a mixing function.
uint64_t draw_multiplier() {
  static const uint64_t start = [] {
    uint64_t r = 0;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != sizeof r)
      r = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return r;
  }();
  static std::atomic<uint64_t> drawn{0};
  uint64_t z = start + 0x9E3779B97F4A7C15ull * ++drawn;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return (z ^ (z >> 31)) | 1;
}

}  // namespace

ras_lzw_encoder::ras_lzw_encoder() : multiplier_(draw_multiplier()) {
  memset(slots_, 0xFF, sizeof slots_);
  memset(slot_of_, 0, sizeof slot_of_);
}

size_t ras_lzw_encoder::bound(size_t n) {
  // At most one code per input byte, a clear code per table filled or checkpoint, the first
  // clear code, one at the end and the end code; 12 bits each at most, and the writer's slack.
  size_t codes = n + n / 1024 + 8;
  return codes * 3 / 2 + 16;
}

bool ras_lzw_encoder::fit(size_t n) {
  if (n <= room_) return true;
  codes_.reset(new (std::nothrow) uint16_t[n]);
  clears_.reset(new (std::nothrow) size_t[most_clears(n)]);
  room_ = codes_ && clears_ ? n : 0;
  return room_ != 0;
}

size_t ras_lzw_encoder::encode(const uint8_t *in, size_t n, uint8_t *out) {
  constexpr uint32_t mask = (1u << kSlotBits) - 1;
  uint16_t *codes = codes_.get();
  size_t *clears = clears_.get(), cleared = 0;
  size_t count = 0;  // codes listed
  uint32_t next = kFirst;  // the next code to hand out
  // Past `last`, the code width grows or the table is full.
  uint32_t last = 511;
  // The input since the table was last cleared counts from byte `since`; the clear code that
  // began this table was `clear_width` bits wide.
  size_t since = 0;
  int clear_width = 9;
  long checkpoint = kCheckGap, ratio = 0;
  auto forget = [&] {
    for (uint32_t k = kFirst; k < next; k++) slots_[slot_of_[k]] = kEmpty;
  };
  auto clear = [&](size_t i) {
    forget();
    clears[cleared++] = count;
    clear_width = width_at(next);
    next = kFirst;
    last = 511;
    ratio = 0;
    since = i + 1;
  };
  // Looks up ent + c; on a miss lists ent and adds the string. True on a miss.
  auto step = [&](uint32_t &ent, uint32_t c) __attribute__((always_inline)) {
    uint32_t key = ent << 8 | c;
    uint32_t h = uint32_t((key * multiplier_) >> (64 - kSlotBits));
    uint32_t e;
    while ((e = slots_[h]) != kEmpty) {
      if (e >> 12 == key) break;
      h = (h + 1) & mask;
    }
    if (e != kEmpty) {
      ent = e & 0xFFF;
      return false;
    }
    codes[count++] = uint16_t(ent);
    slots_[h] = key << 12 | next;
    slot_of_[next] = uint16_t(h);
    next++;
    ent = c;
    return true;
  };
  uint32_t ent = in[0];
  size_t i = 1;
  while (i < n) {
    // Up to the byte from which a code reaches the checkpoint, only the table's size matters.
    size_t stop = std::min(n, since + size_t(checkpoint) - 1);
    for (; i < stop; i++) {
      if (step(ent, in[i]) && __builtin_expect(next > last, 0)) {
        if (next == kLast + 1) {
          clear(i);
          stop = std::min(n, since + size_t(checkpoint) - 1);
        } else {
          last = next <= 1023 ? 1023 : next <= 2047 ? 2047 : kLast;
        }
      }
    }
    // From there the next code that neither fills the table nor widens the codes is a
    // checkpoint: the table is cleared when the input per output bit since the last clear has
    // not grown since the last checkpoint.
    for (; i < n; i++) {
      if (!step(ent, in[i])) continue;
      if (next == kLast + 1) {
        clear(i);
        i++;
        break;
      } else if (next > last) {
        last = next <= 1023 ? 1023 : next <= 2047 ? 2047 : kLast;
      } else {
        long in_count = long(i + 1 - since), bits = bits_after_clear(clear_width, next - kFirst);
        checkpoint = in_count + kCheckGap;
        long now = in_count > 0x7FFFFF ? (bits >> 8 ? in_count / (bits >> 8) : 0x7FFFFFFF)
                                       : (in_count << 8) / bits;
        if (now <= ratio)
          clear(i);
        else
          ratio = now;
        i++;
        break;
      }
    }
  }
  codes[count++] = uint16_t(ent);
  forget();

  BitWriter w{out};
  w.put(kClear, 9);
  size_t from = 0;
  for (size_t k = 0; k < cleared; k++) {
    size_t at = clears[k];
    pack_run(w, codes + from, at - from);
    w.put(kClear, width_at(uint32_t(kFirst + at - from)));
    from = at;
  }
  pack_run(w, codes + from, count - from);
  // The last code counts as handed out, as a decoder sees it, for the width of the end code;
  // when that fills the table, a clear code comes first.
  uint32_t after = uint32_t(kFirst + count - from);
  if (after == kLast + 1) {
    w.put(kClear, 12);
    after = kFirst;
  }
  w.put(kEnd, width_at(after));
  w.finish();
  return size_t(w.out - out);
}

namespace {

// Every byte, each followed by seven more, so that a copy of eight bytes from any of them
// stays inside the table.
struct Singles {
  uint8_t byte[256 + 8];
  constexpr Singles() : byte() {
    for (int k = 0; k < 256; k++) byte[k] = uint8_t(k);
  }
};
constexpr Singles kSingles;

}  // namespace

ras_lzw_decoder::ras_lzw_decoder() {
  for (int k = 0; k < 256; k++) at_[k] = kSingles.byte + k, length_[k] = 1;
  for (int k = 256; k < 4096; k++) at_[k] = nullptr, length_[k] = 0;
}

bool ras_lzw_decoder::decode(const uint8_t *in, size_t n, uint8_t *out, size_t want) {
  uint8_t *d = out, *const end = out + want;
  uint64_t bits = 0;  // the low `held` bits are the next to be read
  int held = 0;
  size_t used = 0;
  uint32_t width = 9;
  auto code = [&]() -> int {
    if (held < int(width)) {
      if (n - used >= 8) {
        uint64_t word;
        memcpy(&word, in + used, 8);
        word = __builtin_bswap64(word);
        int take = (63 - held) >> 3;  // whole bytes that fit beside the bits held
        bits = bits << (8 * take) | word >> (64 - 8 * take);
        used += size_t(take);
        held += 8 * take;
      } else {
        while (held < int(width)) {
          if (used == n) return -1;
          bits = bits << 8 | in[used++];
          held += 8;
        }
      }
    }
    held -= int(width);
    return int(bits >> held & ((1u << width) - 1));
  };
  if (want == 0 || code() != int(kClear)) return false;
  uint32_t next = kFirst, grow = 511;  // past `grow`, codes are one bit wider
  uint32_t prev = 0;
  bool fresh = true;  // the table was just cleared: the next code is a single byte
  for (;;) {
    int got = code();
    if (got < 0) return false;
    uint32_t c = uint32_t(got);
    size_t len;
    if (__builtin_expect(c >= next || c - kClear < 2 || fresh, 0)) {
      if (c == kClear) {
        next = kFirst, grow = 511, width = 9, fresh = true;
        continue;
      }
      if (fresh) {
        if (c > 255) return false;
        *d++ = uint8_t(c);
        prev = c;
        fresh = false;
        if (d == end) return true;
        continue;
      }
      // The end code before the strip is full, or a code the table does not hold yet: the
      // stream is cut or damaged.
      if (c != next) return false;
      // The string about to be made: the last string and its own first byte.
      len = size_t(length_[prev]) + 1;
      if (len > size_t(end - d)) return false;
      const uint8_t *s = at_[prev];
      for (size_t k = 0; k + 1 < len; k++) d[k] = s[k];
      d[len - 1] = s[0];
      at_[next] = d;
    } else {
      // A string made before: copied whole from where it was made (eight bytes at once when
      // short; it ends before d, so the bytes it needs were all written before the copy).
      len = length_[c];
      if (__builtin_expect(len > size_t(end - d), 0)) return false;
      const uint8_t *s = at_[c];
      if (__builtin_expect(len <= 8, 1)) {
        uint64_t v;
        memcpy(&v, s, 8);
        memcpy(d, &v, 8);
      } else {
        memmove(d, s, len);
      }
      // The new string: the last one, which ends at d, and this one's first byte.
      at_[next] = d - length_[prev];
    }
    length_[next] = uint16_t(length_[prev] + 1);
    d += len;
    prev = c;
    next++;
    if (__builtin_expect(d == end, 0)) return true;
    if (__builtin_expect(next >= grow, 0)) {
      // A table let past 4094 codes is the looser rules' (libtiff's decoder goes on at 12
      // bits); none of ours.
      if (width == 12) return false;
      width++;
      grow = (1u << width) - 1;
    }
  }
}
