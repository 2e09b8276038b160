// The TIFF writer's LZW coding on its worst content: 300 rows of 9,999 bytes (3,333 RGB pixels,
// one strip each) made against a string table whose slot is the prefix's hash and the byte
// apart, beside rows of random bytes. Each row is written with RAS_write_tiff and with libtiff's
// own encoder (the file the writer must match), in turn, each taken at its fastest; a last row
// gives the crafted content's time over the random content's.
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ras.h"
#include "ras_internal.h"

namespace {

constexpr int kPixels = 3333, kRows = 300, kRowBytes = 3 * kPixels;

double now() {
  timeval t;
  gettimeofday(&t, nullptr);
  return double(t.tv_sec) + 1e-6 * double(t.tv_usec);
}

// A row against a string table whose slot is (prefix code * 0x9E3779B1) >> 16 ^ byte, with
// linear probing, followed string by string as the encoder makes them. Codes whose slot
// blocks coincide (one block, B) are made and then extended over and over: the row enters the
// string of such a code (through a byte that starts a new string, then bytes that follow known
// strings) and adds one more byte to it, a new string in block B, so that nearly every lookup
// walks the one run of taken slots that block B grows into. The table is cleared once it has
// handed out code 4093; a strip of fewer than 10,000 bytes meets no other clear.
std::vector<uint8_t> crafted_row() {
  constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  std::vector<uint32_t> slots(1 << 16, kEmpty);
  std::vector<uint16_t> slot_of(4096), prefix(4096), children(4096);
  std::vector<uint8_t> last(4096);
  auto block = [](uint32_t code) { return ((code * 0x9E3779B1u) >> 16) >> 8; };
  const uint32_t target = block(258);
  std::vector<uint32_t> targets;
  // The slot of ent + c, or where it would go; whether it is there.
  auto find = [&](uint32_t ent, uint32_t c, uint32_t *at) {
    uint32_t h = (ent * 0x9E3779B1u) >> 16 ^ c;
    while (slots[h] != kEmpty && slots[h] >> 12 != (ent << 8 | c)) h = (h + 1) & 0xFFFF;
    *at = h;
    return slots[h] != kEmpty;
  };
  std::vector<uint8_t> row;
  std::vector<uint8_t> queue;  // bytes decided ahead: a target's string
  uint32_t ent = 0, next = 258;
  size_t turn = 0;
  row.push_back(0);
  while (row.size() < size_t(kRowBytes)) {
    int c = -1;
    if (!queue.empty()) {
      c = queue.front();
      queue.erase(queue.begin());
    } else if (ent >= 258 && block(ent) == target && children[ent] < 256) {
      for (uint32_t b = 0; b < 256 && c < 0; b++) {
        uint32_t at;
        if (!find(ent, b, &at)) c = int(b);
      }
    } else {
      // Enter a target through a first byte that makes a new string after ent.
      for (size_t k = 0; k < targets.size() && c < 0; k++) {
        uint32_t t = targets[(turn + k) % targets.size()], at;
        if (children[t] >= 255) continue;
        std::vector<uint8_t> s;
        uint32_t q = t;
        for (; q >= 256; q = prefix[q]) s.push_back(last[q]);
        s.push_back(uint8_t(q));
        std::reverse(s.begin(), s.end());
        if (find(ent, s[0], &at)) continue;
        turn += k + 1;
        c = s[0];
        queue.assign(s.begin() + 1, s.end());
      }
      for (uint32_t b = 0; b < 256 && c < 0; b++) {
        uint32_t at;
        if (!find(ent, b, &at)) c = int(b);
      }
    }
    row.push_back(uint8_t(c));
    uint32_t at;
    if (find(ent, uint32_t(c), &at)) {
      ent = slots[at] & 0xFFF;
      continue;
    }
    slots[at] = (ent << 8 | uint32_t(c)) << 12 | next;
    slot_of[next] = uint16_t(at);
    prefix[next] = uint16_t(ent);
    last[next] = uint8_t(c);
    children[next] = 0;
    if (ent >= 258) children[ent]++;
    if (block(next) == target) targets.push_back(next);
    ent = uint32_t(c);
    if (++next == 4094) {
      for (uint32_t k = 258; k < next; k++) slots[slot_of[k]] = kEmpty;
      next = 258;
      targets.clear();
      queue.clear();
    }
  }
  return row;
}

RAS_raster *raster(bool crafted) {
  RAS_raster *r = RAS_create(0, 0, kPixels - 1, kRows - 1, 3, 0);
  const std::vector<uint8_t> craft = crafted ? crafted_row() : std::vector<uint8_t>();
  uint32_t seed = 7;
  for (int y = 0; y < kRows; y++)
    for (int x = 0; x < kPixels; x++)
      for (int c = 0; c < 3; c++) {
        seed = seed * 1664525u + 1013904223u;
        r->plane8[c][size_t(y) * kPixels + x] = crafted ? craft[size_t(3 * x + c)] : uint8_t(seed >> 24);
      }
  return r;
}

void print_row(const char *what, double ours, double peer, const char *peer_name) {
  std::printf("%-44s %9.1f ms %9.1f ms  %-22s %5.2fx\n", what, 1e3 * ours, 1e3 * peer, peer_name,
              ours / peer);
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char tmpl[] = "/tmp/ras_lzw_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl, ours_path = dir + "/ours.tif", lib_path = dir + "/lib.tif";
  double ours[2] = {1e9, 1e9}, lib[2] = {1e9, 1e9};
  RAS_raster *r[2] = {raster(false), raster(true)};
  for (int k = 0; k < rounds; k++)
    for (int kind = 0; kind < 2; kind++) {
      double t = now();
      if (RAS_write_tiff(r[kind], ours_path.c_str()) != 0) return 1;
      ours[kind] = std::min(ours[kind], now() - t);
      t = now();
      if (ras_write_tiff_reference(r[kind], lib_path.c_str()) != 0) return 1;
      lib[kind] = std::min(lib[kind], now() - t);
    }
  print_row("RAS_write_tiff LZW, 300 random rows", ours[0], lib[0], "libtiff's encoder");
  print_row("RAS_write_tiff LZW, 300 crafted rows", ours[1], lib[1], "libtiff's encoder");
  print_row("RAS_write_tiff LZW, crafted over random", ours[1], ours[0], "ours, random rows");
  for (RAS_raster *p : r) RAS_free(p);
  unlink(ours_path.c_str());
  unlink(lib_path.c_str());
  rmdir(dir.c_str());
  return 0;
}
