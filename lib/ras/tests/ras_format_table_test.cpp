// The format table: each walk tries the formats in its own order, and each file of the
// fixtures goes to the format that order gives.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ras_test_util.h"

namespace {

using namespace ras_test;

// The names of the formats a walk tries, in the order it tries them.
std::vector<std::string> order_of(ras_walk walk) {
  std::vector<const ras_format *> tried;
  for (int i = 0; i < ras_format_count; i++) {
    const ras_format &f = ras_formats[i];
    int rank = walk == RAS_WALK_READ ? f.read_rank : walk == RAS_WALK_REGION ? f.region_rank
                                                                              : f.window_rank;
    if (rank > 0) tried.push_back(&f);
  }
  auto rank = [walk](const ras_format *f) {
    return walk == RAS_WALK_READ ? f->read_rank : walk == RAS_WALK_REGION ? f->region_rank
                                                                           : f->window_rank;
  };
  std::stable_sort(tried.begin(), tried.end(),
                   [&](const ras_format *a, const ras_format *b) { return rank(a) < rank(b); });
  std::vector<std::string> names;
  for (const ras_format *f : tried) names.push_back(f->name);
  return names;
}

TEST(FormatTable, EachWalkTriesTheFormatsInItsOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(order_of(RAS_WALK_READ),
            (V{"Alias", "RLA", "SGI", "Cineon", "BMP", "TIFF", "JPEG", "Targa"}));
  EXPECT_EQ(order_of(RAS_WALK_REGION), (V{"RLA", "SGI", "Cineon", "TIFF", "BMP", "JPEG", "Targa"}));
  EXPECT_EQ(order_of(RAS_WALK_WINDOW), (V{"Alias", "SGI", "RLA"}));
  for (int i = 0; i < ras_format_count; i++) {
    const ras_format &f = ras_formats[i];
    EXPECT_TRUE(f.recognise) << f.name;
    EXPECT_EQ(f.read != nullptr, f.read_rank > 0) << f.name;
    EXPECT_EQ(f.read_region != nullptr, f.region_rank > 0) << f.name;
    EXPECT_EQ(f.window != nullptr, f.window_rank > 0) << f.name;
  }
}

class FormatOfFile : public Scratch {
 protected:
  // The format each walk gives the file, "" where none recognises it.
  std::string format_of(const std::string &p, ras_walk walk) {
    Bytes head = read(p);
    head.resize(RAS_HEADER_SIZE);
    const ras_format *f = ras_format_of({p.c_str(), head.data(), walk});
    return f ? f->name : "";
  }
};

TEST_F(FormatOfFile, FixturesGoWhereTheOrderSays) {
  Bytes sgi = sgi_rle_file(1, 3, 2, 3, std::vector<Bytes>(6, Bytes{0x03, 0x07, 0x00}));
  Bytes sgi_swapped = sgi;
  std::swap(sgi_swapped[0], sgi_swapped[1]);
  Bytes sgi_magic = sgi;  // an SGI file that also carries the raster magic
  sgi_magic.resize(RAS_HEADER_SIZE);
  int32_t magic = RAS_MAGIC;
  memcpy(&sgi_magic[732], &magic, 4);
  RAS_raster h = rla_header(0, 0, 5, 1, 3, 1);
  Bytes rla = rla_file(h, std::vector<std::vector<Bytes>>(2, std::vector<Bytes>(4, Bytes{0x05, 9})));
  // An RLA window ending at x = 42 puts 2A 00 where TIFF has its signature.
  RAS_raster h42 = rla_header(0, 0, 42, 0, 3, 0);
  Bytes rla_tiff = rla_file(h42, {std::vector<Bytes>(3, Bytes{0x2A, 9})});
  Bytes garbage(64, 'x');
  // Targa has no signature: its header is tested field by field.
  Bytes targa = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 1, 2, 3, 4, 5, 6};
  Bytes targa_grey_rle = targa;
  targa_grey_rle[2] = 11;
  targa_grey_rle[16] = 8;
  Bytes targa_bm = targa;  // an identification length and map type that spell "BM"
  targa_bm[0] = 'B';
  targa_bm[1] = 'M';
  targa_bm[7] = 24;
  Bytes targa_16 = targa;  // a depth the reader does not take
  targa_16[16] = 16;
  struct Case {
    const char *name;
    Bytes bytes;
    const char *read, *region, *window;
  } cases[] = {
      {"a.rgb", sgi, "SGI", "SGI", "SGI"},
      // Its third byte, 1, is no Targa image type, so only the region walk takes it.
      {"swapped.rgb", sgi_swapped, "", "SGI", ""},
      {"magic.rgb", sgi_magic, "SGI", "SGI", "SGI"},
      {"a.rla", rla, "RLA", "RLA", "RLA"},
      {"tiff_like.rla", rla_tiff, "RLA", "RLA", "RLA"},
      {"a.cin", {0x80, 0x2A, 0x5F, 0xD7, 0, 0, 0, 0}, "Cineon", "Cineon", ""},
      {"a.bmp", {'B', 'M', 1, 2, 3, 4}, "BMP", "BMP", ""},
      {"tiff_like.bmp", {'B', 'M', 0x2A, 0x00, 1, 2}, "BMP", "TIFF", ""},
      {"le.tif", {'I', 'I', 0x2A, 0x00, 8, 0, 0, 0}, "TIFF", "TIFF", ""},
      {"be.tif", {'M', 'M', 0x00, 0x2A, 0, 0, 0, 8}, "TIFF", "TIFF", ""},
      {"jfif.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, "JPEG", "JPEG", ""},
      {"exif.jpg", {0xFF, 0xD8, 0xFF, 0xE1, 0, 16}, "JPEG", "JPEG", ""},
      {"a.tga", targa, "Targa", "Targa", ""},
      {"grey.tga", targa_grey_rle, "Targa", "Targa", ""},
      {"bm.tga", targa_bm, "BMP", "BMP", ""},
      {"16.tga", targa_16, "", "", ""},
      {"targa.als", targa, "Alias", "Targa", "Alias"},
      {"x.als", garbage, "Alias", "", "Alias"},
      {"rla.als", rla, "Alias", "RLA", "Alias"},
      {"x.ALS", garbage, "", "", ""},
      {"garbage", garbage, "", "", ""},
      // Nothing in an empty file contradicts the window probe's loose test.
      {"empty", {}, "", "", "RLA"},
  };
  for (const Case &c : cases) {
    std::string p = write(c.name, c.bytes);
    EXPECT_EQ(format_of(p, RAS_WALK_READ), c.read) << c.name;
    EXPECT_EQ(format_of(p, RAS_WALK_REGION), c.region) << c.name;
    EXPECT_EQ(format_of(p, RAS_WALK_WINDOW), c.window) << c.name;
  }
}

// Files other programs wrote go to their own formats.
TEST_F(FormatOfFile, FilesOfOtherProgramsGoToTheirFormats) {
  const std::map<std::string, std::string> by_ending = {
      {".bmp", "BMP"}, {".cin", "Cineon"}, {".jpg", "JPEG"}, {".tga", "Targa"}, {".tif", "TIFF"}};
  int seen = 0;
  for (const auto &e : std::filesystem::directory_iterator(RAS_TEST_DATA)) {
    auto format = by_ending.find(e.path().extension().string());
    if (format == by_ending.end()) continue;
    std::string p = e.path().string();
    EXPECT_EQ(format_of(p, RAS_WALK_READ), format->second) << p;
    EXPECT_EQ(format_of(p, RAS_WALK_REGION), format->second) << p;
    EXPECT_EQ(format_of(p, RAS_WALK_WINDOW), "") << p;
    seen++;
  }
  EXPECT_GE(seen, 19);
}

TEST(FormatTable, OutputNamesGoToTheirWriters) {
  struct Case {
    const char *path, *format;
  } cases[] = {
      {"o.tif", "TIFF"},   {"o.tiff", "TIFF"}, {"o.cin", "Cineon"}, {"o.cineon", "Cineon"},
      {"o.jpg", "JPEG"},   {"o.tga", "Targa"}, {"o.rgb16", "SGI"},  {"o.rgb8", "SGI"},
      {"o.TIF", "SGI"},    {"o.bmp", "SGI"},   {"o.als", "SGI"},    {"o", "SGI"},
      {"d.tif/o", "SGI"},
  };
  for (const Case &c : cases) EXPECT_STREQ(ras_format_for_output(c.path)->name, c.format) << c.path;
}

}  // namespace
