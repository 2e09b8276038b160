// The TIFF writer codes its strips itself; its files must be, byte for byte, the files libtiff
// writes when its own LZW encoder codes the rows (ras_write_tiff_reference).
#include <tiffio.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ras_formats_test_util.h"
#include "ras_lzw.h"

namespace {

using namespace ras_test;

class TiffLzw : public Scratch {
 protected:
  // Writes r both ways, quietly, and expects equal files; returns the reference file.
  std::string expect_same_files(RAS_raster *r) {
    std::string ours = path("ours.tif"), theirs = path("theirs.tif");
    EXPECT_EQ(stderr_of([&] {
                EXPECT_EQ(RAS_write_tiff(r, ours.c_str()), 0);
                EXPECT_EQ(ras_write_tiff_reference(r, theirs.c_str()), 0);
              }),
              "");
    Bytes a = read(ours), b = read(theirs);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "first difference at byte "
                        << std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    expect_decoded_as_libtiff(theirs);
    return theirs;
  }

  // Every strip of libtiff's file is one the reader's own decoder takes, and it makes the bytes
  // libtiff's decoder makes.
  static void expect_decoded_as_libtiff(const std::string &p) {
    TIFF *t = TIFFOpen(p.c_str(), "r");
    ASSERT_TRUE(t);
    ras_lzw_decoder decoder;
    for (uint32_t k = 0; k < TIFFNumberOfStrips(t); k++) {
      Bytes raw(size_t(TIFFGetStrileByteCount(t, k))), theirs(size_t(TIFFStripSize(t)));
      TIFFReadRawStrip(t, k, raw.data(), tmsize_t(raw.size()));
      theirs.resize(size_t(TIFFReadEncodedStrip(t, k, theirs.data(), tmsize_t(theirs.size()))));
      Bytes ours(theirs.size() + ras_lzw_decoder::kSlack);
      ASSERT_TRUE(decoder.decode(raw.data(), raw.size(), ours.data(), theirs.size())) << "strip " << k;
      ours.resize(theirs.size());
      ASSERT_TRUE(ours == theirs) << "strip " << k;
    }
    TIFFClose(t);
  }
};

// What a decoder sees walking one strip's codes: the bytes they make, the clear codes that came
// before the table was full (checkpoints) and those that came when it was (the first after
// `first_full_at` bytes), and the codes handed out when the end code came.
struct Walk {
  size_t bytes = 0, first_full_at = 0;
  int checkpoint_clears = 0, full_clears = 0, clear_before_end = 0;
  int handed_out = 0;
  bool ended = false;
};

Walk walk(const Bytes &s) {
  Walk out;
  std::vector<size_t> len(4096, 1);
  size_t at = 0;
  int width = 9, next = 258, prev = -1, last = -1;
  auto take = [&] {
    int v = 0;
    for (int k = 0; k < width; k++, at++) v = v << 1 | (s[at / 8] >> (7 - at % 8) & 1);
    return v;
  };
  while (at + size_t(width) <= 8 * s.size()) {
    int code = take();
    if (code == 256) {
      if (prev >= 0) (next == 4093 ? out.full_clears : out.checkpoint_clears)++;
      if (prev >= 0 && next == 4093 && out.full_clears == 1) out.first_full_at = out.bytes;
      width = 9, next = 258, prev = -1;
    } else if (code == 257) {
      out.ended = true;
      out.clear_before_end = last == 256;
      out.handed_out = next;
      return out;
    } else {
      size_t n = code < 256 ? 1 : code < next ? len[size_t(code)] : len[size_t(prev)] + 1;
      if (prev >= 0 && next < 4096) len[size_t(next++)] = len[size_t(prev)] + 1;
      out.bytes += n;
      prev = code;
      if (next + 1 >= (1 << width) && width < 12) width++;
    }
    last = code;
  }
  return out;
}

// The walks of every strip of a file.
std::vector<Walk> walks(const std::string &p) {
  std::vector<Walk> out;
  TIFF *t = TIFFOpen(p.c_str(), "r");
  if (!t) return out;
  for (uint32_t k = 0; k < TIFFNumberOfStrips(t); k++) {
    Bytes b(size_t(TIFFGetStrileByteCount(t, k)));
    TIFFReadRawStrip(t, k, b.data(), tmsize_t(b.size()));
    out.push_back(walk(b));
  }
  TIFFClose(t);
  return out;
}

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t &v : b) v = uint8_t(rng());
  return b;
}

// The bytes as the writer codes a strip of them.
Bytes lzw_coded(const Bytes &in) {
  ras_lzw_encoder coder;
  Bytes out(ras_lzw_encoder::bound(in.size()));
  if (!coder.fit(in.size())) return {};
  out.resize(coder.encode(in.data(), in.size(), out.data()));
  return out;
}

using Fill = std::function<int(int x, int y, int c, std::mt19937 &rng)>;

Raster image(bool wide, int w, int h, int colour, int matte, const Fill &fill, int x0 = 0, int y0 = 0) {
  Raster r(wide ? RAS_create16(x0, y0, x0 + w - 1, y0 + h - 1, colour, matte)
                : RAS_create(x0, y0, x0 + w - 1, y0 + h - 1, colour, matte));
  std::mt19937 rng(7);
  for (int c = 0; c < RAS_NUM_CHAN; c++)
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        size_t i = size_t(y) * w + x;
        if (wide && RAS_chan16(r.get(), c)) RAS_chan16(r.get(), c)[i] = uint16_t(fill(x, y, c, rng));
        if (!wide && RAS_chan8(r.get(), c)) RAS_chan8(r.get(), c)[i] = uint8_t(fill(x, y, c, rng));
      }
  return r;
}

// A one-row 8-bit image whose strip holds the bytes (then zeros to a whole pixel): grey, or
// colour for rows longer than a raster may be wide.
Raster row_image(const Bytes &bytes, bool colour) {
  int spp = colour ? 3 : 1, w = int((bytes.size() + spp - 1) / spp);
  return image(false, w, 1, colour ? 3 : 0, colour ? 0 : 1, [&](int x, int, int c, std::mt19937 &) {
    size_t at = size_t(x) * spp + (colour ? size_t(c) : 0);
    return at < bytes.size() ? bytes[at] : 0;
  });
}

int noise(int, int, int, std::mt19937 &rng) { return int(rng() & 0xFFFF); }
int grain(int x, int y, int c, std::mt19937 &rng) { return 90 * 257 + x * 5 + y * 3 + c * 900 + int(rng() % 7); }

TEST_F(TiffLzw, SameFilesAsLibtiffsEncoder) {
  struct Case {
    const char *what;
    bool wide;
    int w, h, colour, matte;
    Fill fill;
    // What the reference file must show, so that the case exercises what it is there for.
    int full_clears, checkpoint_clears;
  } cases[] = {
      {"noise fills the table", false, 1400, 3, 3, 0, noise, 1, 0},
      {"flat", false, 300, 3, 3, 0, [](int, int, int, std::mt19937 &) { return 77; }, 0, 0},
      {"gradients", false, 257, 5, 3, 1, [](int x, int y, int c, std::mt19937 &) { return x + 2 * y + 40 * c; }, 0, 0},
      {"16-bit 2K rows pass a checkpoint", true, 2048, 2, 3, 0, grain, 0, 0},
      // Broad flat stretches, then faint grain: the input per output bit falls between the
      // first and second checkpoint of each row, and the table is cleared there.
      {"wide rows whose ratio falls", false, 7000, 2, 3, 0,
       [](int x, int y, int c, std::mt19937 &rng) { return x < 3400 ? x / 400 + y + c : int(rng() % 3) + 60; }, 0, 2},
      {"wide 16-bit rows whose ratio falls", true, 3500, 2, 3, 1,
       [](int x, int, int c, std::mt19937 &rng) { return x < 1800 ? 4096 * c : int(rng() % 3) * 257; }, 0, 2},
      {"one pixel, 8-bit grey", false, 1, 1, 0, 1, noise, 0, 0},
      {"one pixel, 16-bit colour and matte", true, 1, 1, 3, 1, noise, 0, 0},
      {"16-bit grey", true, 333, 3, 0, 1, grain, 0, 0},
      {"8-bit colour and matte, noise", false, 1500, 2, 3, 1, noise, 1, 0},
      // Layouts the tags cannot say: green and blue are written as zeros, extra mattes left out.
      {"red plane only", false, 50, 3, 1, 0, grain, 0, 0},
      {"three mattes", true, 40, 3, 3, 3, grain, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Raster r = image(c.wide, c.w, c.h, c.colour, c.matte, c.fill, 5, -3);
    std::string p = expect_same_files(r.get());
    std::vector<Walk> strips = walks(p);
    ASSERT_EQ(strips.size(), size_t(c.h));
    bool colour = c.colour > 0 || c.matte == 0, matte = c.matte > 0;
    int full = 0, checkpoints = 0;
    for (const Walk &s : strips) {
      EXPECT_TRUE(s.ended);
      EXPECT_EQ(s.bytes, size_t(c.w) * ((colour ? 3 : 0) + (matte ? 1 : 0)) * (c.wide ? 2 : 1));
      full += s.full_clears;
      checkpoints += s.checkpoint_clears;
    }
    EXPECT_GE(full, c.full_clears);
    EXPECT_GE(checkpoints, c.checkpoint_clears);
    Raster back(RAS_read(p.c_str()));
    ASSERT_TRUE(back);
    expect_window(back.get(), 0, 0, c.w - 1, c.h - 1);
    for (int k : {RAS_CHAN_R, RAS_CHAN_G, RAS_CHAN_B, RAS_CHAN_MATTE}) {
      std::vector<int> want = samples(r.get(), k);
      if (want.empty() && (k == RAS_CHAN_MATTE ? matte : colour)) want.assign(size_t(c.w) * c.h, 0);
      EXPECT_EQ(samples(back.get(), k), want) << k;
    }
  }
}

// Rows whose last code lands where the code width grows or the table fills: the end code is
// then a bit wider, or comes after a clear code.
TEST_F(TiffLzw, LastCodeAtTheTableEdges) {
  Bytes row = random_bytes(4200, 11);
  ras_lzw_encoder coder;
  ASSERT_TRUE(coder.fit(row.size()));
  Bytes coded(ras_lzw_encoder::bound(row.size()));
  auto walk_of = [&](size_t n) {
    return walk(Bytes(coded.begin(), coded.begin() + ptrdiff_t(coder.encode(row.data(), n, coded.data()))));
  };
  // Until the table first fills, a longer prefix ends with as many codes handed out or one
  // more, so the shortest prefix that reaches a count ends on it.
  for (int edge : {510, 511, 512, 1022, 1023, 1024, 2046, 2047, 2048, 4092, 4093}) {
    auto reaches = [&](size_t n) {
      Walk k = walk_of(n);
      return k.full_clears > 0 || k.clear_before_end || k.handed_out >= edge;
    };
    size_t lo = 1, hi = row.size();
    ASSERT_TRUE(reaches(hi));
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      (reaches(mid) ? hi : lo) = reaches(mid) ? mid : mid + 1;
    }
    SCOPED_TRACE(testing::Message() << "edge " << edge << ", " << lo << " bytes");
    Walk k = walk_of(lo);
    EXPECT_TRUE(k.ended && k.bytes == lo);
    if (edge == 4093)
      EXPECT_TRUE(k.clear_before_end);  // the last code filled the table
    else
      EXPECT_EQ(k.handed_out, edge);
    expect_same_files(row_image(Bytes(row.begin(), row.begin() + ptrdiff_t(lo)), false).get());
  }
}

// Long rows built so that a checkpoint's ratio ties with the last one, or differs from it by
// the bits of one clear code or by one input byte: they tell whether a tie clears the table,
// and what the ratio counts since the start or since a clear (chosen by a search over seeds
// against libtiff's encoder).
Bytes checkpoint_row(uint32_t seed, int kind) {
  std::mt19937 g(seed);
  Bytes r;
  // Samples under mask, a `mix` in 256 of them under a mask twice as wide.
  auto add = [&](int n, int mask, int mix) {
    for (int i = 0; i < n; i++) r.push_back(uint8_t(int(g() % 256) < mix ? g() & (2 * mask + 1) : g() & mask));
  };
  // Zeros, but `permille` random bytes in 1000.
  auto sparse = [&](int n, int permille) {
    for (int i = 0; i < n; i++) r.push_back(uint8_t(int(g() % 1000) < permille ? g() : 0));
  };
  if (kind == 3) {  // the same, while the codes are narrower than 12 bits
    sparse(10050, 2);
    sparse(10100, 30);
    sparse(30050, 20 + int(g() % 20));
    sparse(10100, 20 + int(g() % 20));
    return r;
  }
  if (kind == 2) {  // a checkpoint clears the table, two more follow
    sparse(10050, 20);
    sparse(10100, 200);
    sparse(30050, 40 + int(g() % 20));
    sparse(10100, 40 + int(g() % 20));
    return r;
  }
  if (kind == 1) add(4200, 255, 0);  // the table fills first
  int mask = (1 << (1 + g() % 7)) - 1;
  add(10050, mask, 0);
  add(10100, mask, int(g() % 64));
  return r;
}

TEST_F(TiffLzw, CheckpointTies) {
  for (auto [seed, kind] : {std::pair<uint32_t, int>{583, 0}, {106, 0}, {2404, 1}, {60, 1}, {61, 2}, {37, 2}, {116, 3}}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", kind " << kind);
    expect_same_files(row_image(checkpoint_row(seed, kind), true).get());
  }
}

// The table fills at the very code where the first checkpoint falls due: filling wins, and the
// checkpoint waits for a code after the clear.
TEST_F(TiffLzw, TableFillsWhereACheckpointIsDue) {
  ras_lzw_encoder coder;
  ASSERT_TRUE(coder.fit(40000));
  Bytes coded(ras_lzw_encoder::bound(40000)), row;
  auto full_at = [&](const Bytes &b) {
    return walk(Bytes(coded.begin(), coded.begin() + ptrdiff_t(coder.encode(b.data(), b.size(), coded.data()))))
        .first_full_at;
  };
  // Zeros, then noise: the longer the zeros, the later the table fills.
  const size_t due = 9999;  // the byte at which 10,000 have been read
  for (uint32_t seed = 1; seed < 20 && row.empty(); seed++) {
    Bytes noise = random_bytes(20000, seed);
    auto with_zeros = [&](size_t z) {
      Bytes b(z, 0);
      b.insert(b.end(), noise.begin(), noise.end());
      return b;
    };
    size_t lo = 0, hi = due;
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      (full_at(with_zeros(mid)) >= due ? hi : lo) = full_at(with_zeros(mid)) >= due ? mid : mid + 1;
    }
    for (size_t z = lo; z < lo + 64 && row.empty(); z++)
      if (full_at(with_zeros(z)) == due) row = with_zeros(z);
  }
  ASSERT_FALSE(row.empty());
  expect_same_files(row_image(row, true).get());
}

// Many small images of varied make: runs, ramps, repeats of earlier stretches and noise, in
// every sample size and layout.
TEST_F(TiffLzw, RandomImagesMatch) {
  std::mt19937 rng(2024);
  for (int k = 0; k < 150; k++) {
    bool wide = rng() % 2;
    int layout = int(rng() % 3);
    int colour = layout == 0 ? 0 : 3, matte = layout == 1 ? 0 : 1;
    int w = 1 + int(rng() % (rng() % 4 ? 300 : 3000)), h = 1 + int(rng() % 3);
    int run = 1 + int(rng() % 40), span = 1 << (rng() % 17), step = int(rng() % 5);
    Fill fill = [&](int x, int y, int c, std::mt19937 &g) {
      switch ((x / run + y + c) % 4) {
        case 0: return 1000 * c;
        case 1: return (x * step + y) & 0xFFFF;
        case 2: return int(g() % unsigned(span));
        default: return ((x % 9) * 31 + c) * 200 & 0xFFFF;
      }
    };
    SCOPED_TRACE(testing::Message() << "image " << k << ": " << w << " x " << h << (wide ? " 16-bit" : " 8-bit")
                                    << " layout " << layout);
    Raster r = image(wide, w, h, colour, matte, fill);
    expect_same_files(r.get());
    if (HasFailure()) break;
  }
}

// Streams the reader's decoder leaves to libtiff, beside regular ones it takes: one-row grey
// files whose strip is the codes given (9 bits each, most significant bit first), read whole.
// Whatever the decoder does, the read gives libtiff's bytes, or libtiff's complaint.
TEST_F(TiffLzw, IrregularStripsAreLeftToLibtiff) {
  auto pack = [](std::vector<int> codes) {
    Bytes b((codes.size() * 9 + 7) / 8, 0);
    size_t at = 0;
    for (int c : codes)
      for (int k = 8; k >= 0; k--, at++) b[at / 8] |= uint8_t((c >> k & 1) << (7 - at % 8));
    return b;
  };
  Bytes noise = random_bytes(3000, 5), coded = lzw_coded(noise);
  Bytes cut(coded.begin(), coded.begin() + ptrdiff_t(coded.size() / 2)), unopened = coded;
  unopened[0] &= 0x7F;  // the first code a single byte instead of the clear code
  struct Case {
    const char *what;
    Bytes strip;
    size_t width;
    bool taken;
  } cases[] = {
      {"regular", pack({256, 65, 66, 258, 257}), 4, true},
      {"a string made of the last one and its own first byte", pack({256, 65, 258, 257}), 3, true},
      {"no end code after the last byte", pack({256, 65, 66}), 2, true},
      {"noise over a whole table", coded, noise.size(), true},
      {"cut halfway", cut, noise.size(), false},
      {"no clear code first", unopened, noise.size(), false},
      {"a code the table does not hold yet", pack({256, 65, 259, 257}), 3, false},
      {"a string after a clear code", pack({256, 258, 257}), 2, false},
      {"the end code before the strip is full", pack({256, 65, 66, 257}), 5, false},
      {"a string that crosses the strip's end", pack({256, 65, 65, 258, 257}), 3, false},
      {"a clear code alone", pack({256}), 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ras_lzw_decoder decoder;
    Bytes out(c.width + ras_lzw_decoder::kSlack);
    EXPECT_EQ(decoder.decode(c.strip.data(), c.strip.size(), out.data(), c.width), c.taken);
    std::string p = write("strip.tif", tiff_file(TiffStrips{COMPRESSION_LZW, 1, {c.strip}}, uint32_t(c.width), 1, 1));
    Bytes theirs(c.width);
    TIFF *t = TIFFOpen(p.c_str(), "r");
    ASSERT_TRUE(t);
    std::string their_line = stderr_of([&] {
      theirs.resize(size_t(std::max<tmsize_t>(0, TIFFReadEncodedStrip(t, 0, theirs.data(), tmsize_t(c.width)))));
    });
    TIFFClose(t);
    Raster back;
    std::string line = stderr_of([&] { back.reset(RAS_read(p.c_str())); });
    ASSERT_TRUE(back);
    if (theirs.size() == c.width && their_line.empty()) {
      EXPECT_EQ(line, "");
      EXPECT_TRUE(samples(back.get(), RAS_CHAN_MATTE) == std::vector<int>(theirs.begin(), theirs.end()));
      if (c.taken) {
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), out.begin()));
      }
    } else {
      EXPECT_FALSE(c.taken);
      EXPECT_NE(line.find("strip 0 could not be decoded"), std::string::npos) << line;
    }
  }
}

}  // namespace
