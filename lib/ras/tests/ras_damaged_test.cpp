// Damaged image files: a file cut short, or whose data cannot be decoded, is refused or read
// with the damage reported (the flag of RAS_read_checked and one line), never passed off as
// good.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ras_formats_test_util.h"
#include "ras_internal.h"

namespace {

using namespace ras_test;

class Damaged : public Scratch {
 protected:
  // RAS_read_checked of the file, with what it printed on standard error (less the notice the
  // BMP reader gives before every read).
  struct Read {
    Raster r;
    int damaged = -1;
    std::string err;
  };
  Read read_checked(const std::string &p) {
    Read out;
    out.err = stderr_of([&] { out.r.reset(RAS_read_checked(p.c_str(), &out.damaged)); });
    if (out.err.compare(0, 17, "Reading BMP file\n") == 0) out.err.erase(0, 17);
    return out;
  }

  // The bytes one of our writers makes of r.
  Bytes written(int (*writer)(RAS_raster *, const char *), const RAS_raster *r, const char *name) {
    std::string p = path(name);
    EXPECT_EQ(writer(const_cast<RAS_raster *>(r), p.c_str()), 0) << name;
    return read(p);
  }
};

int write_jpeg(RAS_raster *r, const char *p) { return RAS_write_jpeg(r, p, 0.9f); }

int lines(const std::string &s) { return int(std::count(s.begin(), s.end(), '\n')); }

// The file bytes of an 8-bit colour raster as the RLA reader takes them: literal blocks.
Bytes rla_of(const RAS_raster *r) {
  RAS_raster h = rla_header(0, 0, r->width - 1, r->height - 1, 3, 0);
  std::vector<std::vector<Bytes>> rows;
  for (int y = 0; y < r->height; y++) {
    std::vector<Bytes> blocks;
    for (int c = 0; c < 3; c++) {
      const uint8_t *p = r->plane8[c] + size_t(y) * r->width;
      blocks.push_back(rla_literal(std::vector<int>(p, p + r->width)));
    }
    rows.push_back(blocks);
  }
  return rla_file(h, rows);
}

Bytes bmp_of(const RAS_raster *r) {
  int pad = (4 - 3 * r->width % 4) % 4;
  Bytes rows;
  for (int y = 0; y < r->height; y++) {
    for (int x = 0; x < r->width; x++)
      for (int c : {RAS_CHAN_B, RAS_CHAN_G, RAS_CHAN_R}) rows.push_back(r->plane8[c][size_t(y) * r->width + x]);
    rows.insert(rows.end(), size_t(pad), 0);
  }
  return bmp_file(24, r->width, r->height, rows);
}

// Run records of one pixel each would leave no room for a cut inside a row: two per row.
Bytes alias_of(const RAS_raster *r) {
  Bytes records;
  int half = r->width / 2;
  for (int y = r->height - 1; y >= 0; y--)
    for (int from : {0, half}) {
      size_t at = size_t(y) * r->width + size_t(from);
      records.insert(records.end(), {r->plane8[0][at], r->plane8[1][at], r->plane8[2][at],
                                     uint8_t(from == 0 ? half : r->width - half)});
    }
  return alias_file(r->width, r->height, 0, r->height - 1, records);
}

// Where a file of n bytes is cut: every byte of the first 64 and of the last 16, and 40 places
// between.
std::vector<size_t> cuts(size_t n) {
  std::set<size_t> at;
  for (size_t k = 0; k < 64 && k < n; k++) at.insert(k);
  for (size_t k = 1; k <= 16 && k <= n; k++) at.insert(n - k);
  for (size_t k = 1; k < 40; k++) at.insert(n * k / 40);
  return {at.begin(), at.end()};
}

TEST_F(Damaged, EveryCutIsRefusedOrReportedAndTheWholeFileReadsClean) {
  Raster colour = pattern(false, 0, 0, 23, 9, 3, 0), with_matte = pattern(false, 0, 0, 23, 9, 3, 1);
  Raster wide = pattern(true, 0, 0, 23, 9, 3, 0);
  struct Case {
    const char *what, *name;
    std::function<Bytes()> bytes;
  };
  const Case cases[] = {
      {"SGI run-length 8-bit", "a.rgb", [&] { return written(RAS_write_sgi, with_matte.get(), "w.rgb"); }},
      {"SGI run-length 16-bit", "a.rgb", [&] { return written(RAS_write_sgi, wide.get(), "w.rgb"); }},
      {"SGI verbatim", "a.rgb", [&] { return written(RAS_write_sgi_verbatim, colour.get(), "w.rgb"); }},
      {"Targa", "a.tga", [&] { return written(RAS_write_targa, with_matte.get(), "w.tga"); }},
      {"Targa run-length", "a.tga", [&] { return written(RAS_write_targa_rle, with_matte.get(), "w.tga"); }},
      {"TIFF as we write it (LZW, directory last)", "a.tif",
       [&] { return written(RAS_write_tiff, colour.get(), "w.tif"); }},
      {"TIFF uncompressed, directory first", "a.tif",
       [&] { return tiff_file(tiff_strips(colour.get(), COMPRESSION_NONE, 3, path("w.tif")), 24, 10, 3); }},
      {"TIFF LZW, directory first", "a.tif",
       [&] { return tiff_file(tiff_strips(colour.get(), COMPRESSION_LZW, 4, path("w.tif")), 24, 10, 4); }},
      {"JPEG", "a.jpg", [&] { return written(write_jpeg, colour.get(), "w.jpg"); }},
      {"Cineon", "a.cin", [&] { return written(RAS_write_cineon, colour.get(), "w.cin"); }},
      {"Cineon with matte", "a.cin", [&] { return written(RAS_write_cineon, with_matte.get(), "w.cin"); }},
      {"BMP", "a.bmp", [&] { return bmp_of(colour.get()); }},
      {"RLA", "a.rla", [&] { return rla_of(colour.get()); }},
      {"Alias", "a.als", [&] { return alias_of(colour.get()); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes whole;
    stderr_of([&] { whole = c.bytes(); });
    std::string p = write(c.name, whole);
    Read clean = read_checked(p);
    ASSERT_TRUE(clean.r);
    EXPECT_EQ(clean.damaged, 0);
    EXPECT_EQ(clean.err, "");
    for (size_t n : cuts(whole.size())) {
      SCOPED_TRACE(testing::Message() << "cut to " << n << " of " << whole.size() << " bytes");
      write(c.name, Bytes(whole.begin(), whole.begin() + long(n)));
      Read cut = read_checked(p);
      if (!cut.r) {
        EXPECT_NE(cut.err, "");
        // A TIFF cut before its directory is refused in one line naming it (libtiff's reason in
        // it), as a damaged file.
        if (std::string(c.name) == "a.tif") {
          EXPECT_EQ(lines(cut.err), 1) << cut.err;
          EXPECT_NE(cut.err.find(p), std::string::npos) << cut.err;
        } else {
          EXPECT_EQ(cut.damaged, 0);
        }
        continue;
      }
      EXPECT_EQ(cut.damaged, 1);
      // The run-length SGI reader's own line for rows past the end of the file comes first;
      // the named line follows it.
      std::string named = cut.err;
      if (named.compare(0, 26, "ERROR: image is incomplete") == 0) named.erase(0, named.find('\n') + 1);
      ASSERT_EQ(lines(named), 1) << cut.err;
      EXPECT_NE(named.find(p + ": "), std::string::npos) << cut.err;
    }
  }
}

TEST_F(Damaged, ACutFileKeepsTheRowsBeforeTheCut) {
  // Run-length files, rows stored bottom first. Targa has two packets a row; SGI has its
  // row tables first, and says it is incomplete before the named line.
  Raster whole = pattern(false, 0, 0, 23, 9, 3, 0);
  struct Case {
    const char *what, *name;
    int (*writer)(RAS_raster *, const char *);
    int tenths;  // of the file kept
    const char *before, *tag;
  } cases[] = {
      {"Targa run-length", "cut.tga", RAS_write_targa_rle, 4, "", "fromtarga"},
      {"SGI run-length", "cut.rgb", RAS_write_sgi, 8, "ERROR: image is incomplete,max = ", "ras_read_sgi"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = written(c.writer, whole.get(), c.name);
    std::string p = write(c.name, Bytes(b.begin(), b.begin() + long(b.size() * c.tenths / 10)));
    Read cut = read_checked(p);
    ASSERT_TRUE(cut.r);
    EXPECT_EQ(cut.damaged, 1);
    ASSERT_EQ(cut.err.compare(0, strlen(c.before), c.before), 0) << cut.err;
    std::string named = *c.before ? cut.err.substr(cut.err.find('\n') + 1) : cut.err;
    const std::string prefix = std::string(c.tag) + " ERROR: " + p + ": image data ends early (row ";
    ASSERT_EQ(named.compare(0, prefix.size(), prefix), 0) << cut.err;
    int row = std::atoi(named.c_str() + prefix.size());
    EXPECT_EQ(named, prefix + std::to_string(row) + " of 10)\n");
    ASSERT_GT(row, 0);
    ASSERT_LT(row, 10);
    for (int ch = 0; ch < 3; ch++) {
      std::vector<int> want = samples(whole.get(), ch), got = samples(cut.r.get(), ch);
      for (int y = 0; y < 10; y++) {
        auto at = [&](std::vector<int> &v) { return std::vector<int>(v.begin() + 24 * y, v.begin() + 24 * (y + 1)); };
        if (y < row) {
          EXPECT_EQ(at(got), at(want)) << "row " << y;
        } else if (y > row) {
          EXPECT_EQ(at(got), std::vector<int>(24, 0)) << "row " << y;
        }
      }
    }
  }
}

TEST_F(Damaged, ARegionIsDamagedOnlyWhenItReachesTheDamage) {
  Raster whole = pattern(false, 0, 0, 23, 9, 3, 0);
  struct Case {
    const char *what, *name;
    int (*writer)(RAS_raster *, const char *);
  } cases[] = {{"SGI run-length", "cut.rgb", RAS_write_sgi},
               {"Targa run-length", "cut.tga", RAS_write_targa_rle}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = written(c.writer, whole.get(), c.name);
    // Both store the bottom row first, after headers and tables of less than 60 %.
    std::string p = write(c.name, Bytes(b.begin(), b.begin() + long(b.size() * 8 / 10)));
    for (int top : {1, 9}) {
      int damaged = -1;
      std::string err = stderr_of([&] {
        Raster part(RAS_read_subviewport_checked(p.c_str(), 2, 0, 20, top, &damaged));
        ASSERT_TRUE(part);
        EXPECT_EQ(samples(part.get(), RAS_CHAN_G).size(), size_t(19 * (top + 1)));
        if (top == 1) {
          EXPECT_EQ(samples(part.get(), RAS_CHAN_G), crop(whole.get(), RAS_CHAN_G, 2, 0, 20, 1));
        }
      });
      EXPECT_EQ(damaged, top == 9 ? 1 : 0) << err;
      EXPECT_EQ(lines(err), top == 9 ? 1 : 0) << err;
    }
  }
}

// Strips and tiles whose code libtiff cannot decode: the others are read, and the one line
// gives libtiff's reason. A strip that cannot be decoded leaves zeros, even in planes whose
// memory held a frame before (planes of 256 KiB and up are kept for the next raster).
TEST_F(Damaged, TiffStripsAndTilesThatCannotBeDecoded) {
  const int W = 600, H = 500;
  Raster whole = pattern(false, 0, 0, W - 1, H - 1, 3, 0);
  struct Case {
    const char *what;
    Bytes bytes;
    const char *fault;
  } cases[] = {
      {"LZW strip", written(RAS_write_tiff, whole.get(), "w.tif"), "strip 3 could not be decoded ("},
      {"deflate tile", read(fixture("tiff_tiled16_rgba.tif")), "tile 3 could not be decoded (ZIPDecode"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string p = write("bad.tif", c.bytes);
    std::vector<int> want = samples(Raster(RAS_read(p.c_str())).get(), RAS_CHAN_R);
    TIFF *t = TIFFOpen(p.c_str(), "r");
    ASSERT_TRUE(t);
    uint64_t at = TIFFGetStrileOffset(t, 3), n = TIFFGetStrileByteCount(t, 3);
    TIFFClose(t);
    for (uint64_t k = 0; k < n; k++) c.bytes[size_t(at + k)] = uint8_t(0xFF - k);
    write("bad.tif", c.bytes);
    Read bad = read_checked(p);
    ASSERT_TRUE(bad.r);
    EXPECT_EQ(bad.damaged, 1);
    EXPECT_EQ(lines(bad.err), 1) << bad.err;
    EXPECT_EQ(bad.err.find("RAS_read_tiff ERROR: " + p + ": " + c.fault), 0u) << bad.err;
    EXPECT_EQ(bad.err.find(p, 30), std::string::npos) << "the file named twice: " << bad.err;
    // Strip 3 is file row 3 (the top row is first): raster row H - 4 alone differs, and is zero.
    if (c.what == std::string("LZW strip")) {
      std::vector<int> got = samples(bad.r.get(), RAS_CHAN_R);
      for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(got[i], i / W == H - 4 ? 0 : want[i]) << "sample " << i;
    }
  }
}

// Where a JPEG file's (last) scan header begins, or 0.
size_t start_of_scan(const Bytes &b) {
  size_t sos = 0;
  for (size_t k = 0; k + 1 < b.size(); k++)
    if (b[k] == 0xFF && b[k + 1] == 0xDA) sos = k;
  return sos;
}

// Code bits a JPEG decoder cannot make sense of (all ones, which no Huffman code is): the rest
// of the image is still decoded and the damage reported.
TEST_F(Damaged, JpegCodeThatCannotBeDecoded) {
  Raster whole = pattern(false, 0, 0, 63, 63, 3, 0);
  Bytes b = written(write_jpeg, whole.get(), "w.jpg");
  const size_t sos = start_of_scan(b);
  ASSERT_GT(sos, 0u);
  size_t mid = sos + (b.size() - sos) / 2;
  for (size_t k = 0; k < 8; k += 2) b[mid + k] = 0xFF, b[mid + k + 1] = 0x00;
  std::string p = write("bad.jpg", b);
  Read bad = read_checked(p);
  ASSERT_TRUE(bad.r);
  EXPECT_EQ(bad.damaged, 1);
  EXPECT_EQ(lines(bad.err), 1) << bad.err;
  EXPECT_EQ(bad.err.find("RAS_read_jpeg ERROR: " + p + ": Corrupt JPEG data"), 0u) << bad.err;
}

// Single bytes of the scan data flipped one at a time. JPEG has no checksum, so a flip may go
// unseen; but a read whose samples came out wrong while the decoder warned must not pass for
// whole. A flip that makes the entropy decoder stop early leaves bytes before the closing marker.
TEST_F(Damaged, FlippedScanBytesThatTheDecoderNoticesAreDamage) {
  Raster whole = pattern(false, 0, 0, 15, 15, 3, 0);
  Bytes b = written(write_jpeg, whole.get(), "w.jpg");
  const size_t sos = start_of_scan(b);
  ASSERT_GT(sos, 0u);
  size_t data = sos + 2 + (size_t(b[sos + 2]) << 8 | b[sos + 3]);
  std::string p = write("flip.jpg", b);
  Read clean = read_checked(p);
  ASSERT_TRUE(clean.r);
  int noticed = 0;
  for (size_t at = data; at + 2 < b.size(); at++) {
    SCOPED_TRACE(testing::Message() << "byte " << at << " of " << b.size());
    Bytes flipped = b;
    flipped[at] ^= 0xFF;
    write("flip.jpg", flipped);
    Read got = read_checked(p);
    if (!got.r || got.err.empty()) continue;
    bool same = true;
    for (int c = 0; c < 3; c++) same = same && samples(got.r.get(), c) == samples(clean.r.get(), c);
    if (same) continue;
    noticed++;
    EXPECT_EQ(got.damaged, 1) << got.err;
    EXPECT_EQ(lines(got.err), 1) << got.err;
    EXPECT_EQ(got.err.find("RAS_read_jpeg ERROR: " + p + ": "), 0u) << got.err;
  }
  EXPECT_GT(noticed, 0);
}

// A tiled, uncompressed 8-bit colour TIFF of r through libtiff, tiles of 64 x 64 pixels.
Bytes tiled_of(const RAS_raster *r, const std::string &scratch) {
  TIFF *t = TIFFOpen(scratch.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(r->width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(r->height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, 64);
  TIFFSetField(t, TIFFTAG_TILELENGTH, 64);
  std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
  for (int ty = 0; ty < r->height; ty += 64)
    for (int tx = 0; tx < r->width; tx += 64) {
      for (size_t i = 0; i < tile.size(); i++) tile[i] = uint8_t(i * 7 + size_t(tx + ty));
      TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
    }
  TIFFClose(t);
  return testkit::read_bytes(scratch);
}

// The file the TIFF reader cuts between its directory and its data, and where.
std::string cut_path;
off_t cut_to = 0;

void cut_file(const char *path) {
  if (cut_path == path && truncate(path, cut_to) != 0) abort();
}

// A TIFF file cut while it is read (another job rewriting it in place, a copy still arriving),
// after its directory was read and before its strips or tiles are: the read is damaged, with one
// line naming the file, never a signal. The read runs in a process of its own, so that a signal
// fails the case instead of ending the tests.
TEST_F(Damaged, ATiffCutWhileItIsReadIsDamagedNotASignal) {
  const int W = 600, H = 500;
  Raster colour = pattern(false, 0, 0, W - 1, H - 1, 3, 0);
  struct Case {
    const char *what;
    Bytes bytes;
  } cases[] = {
      {"LZW as we write it, directory last", written(RAS_write_tiff, colour.get(), "w.tif")},
      {"uncompressed strips, directory first",
       tiff_file(tiff_strips(colour.get(), COMPRESSION_NONE, 16, path("w.tif")), W, H, 16)},
      {"uncompressed tiles", tiled_of(colour.get(), path("w.tif"))},
  };
  for (const Case &c : cases) {
    // A page of the file past its new end: what a read through a mapping would fault on.
    ASSERT_GT(c.bytes.size(), size_t(4 * sysconf(_SC_PAGESIZE))) << c.what;
    for (size_t keep : {c.bytes.size(), c.bytes.size() / 2}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << keep << " of " << c.bytes.size() << " bytes kept");
      std::string p = write("cut.tif", c.bytes);
      cut_path = p;
      cut_to = off_t(keep);
      int out[2];
      ASSERT_EQ(pipe(out), 0);
      fflush(nullptr);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(out[0]);
        ras_detail::tiff_before_data = cut_file;
        Read got = read_checked(p);
        std::string said = std::to_string(got.r != nullptr) + " " + std::to_string(got.damaged) + "\n" + got.err;
        _exit(util::write_all(out[1], said.data(), said.size()) ? 0 : 3);
      }
      close(out[1]);
      std::string said;
      ASSERT_TRUE(testkit::read_all(out[0], &said));
      close(out[0]);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << (WIFSIGNALED(status) ? "ended by signal " : "exit status ")
                      << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        continue;
      }
      const std::string err = said.substr(said.find('\n') + 1);
      if (keep == c.bytes.size()) {
        EXPECT_EQ(said, "1 0\n");
        continue;
      }
      EXPECT_EQ(said.substr(0, said.find('\n')), "1 1") << err;
      EXPECT_EQ(lines(err), 1) << err;
      EXPECT_EQ(err.find("RAS_read_tiff ERROR: " + p + ": "), 0u) << err;
    }
  }
}

}  // namespace
