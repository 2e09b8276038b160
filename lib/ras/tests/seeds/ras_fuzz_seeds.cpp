// Writes the seed files of the raster fuzz targets into the directory RAS_SEED_DIR names,
// which holds ras_read_fuzz/, ras_read_subviewport_fuzz/, ras_<format>_fuzz/ and
// ras_tiff_write_fuzz/ (fuzz/corpus in the source tree):
//   RAS_SEED_DIR=fuzz/corpus build/lib/ras/ras_fuzz_seeds
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "../ras_formats_test_util.h"

namespace {

using namespace ras_test;

class FuzzSeeds : public Scratch {};

TEST_F(FuzzSeeds, Write) {
  // The test stops here instead of writing anywhere else when the directory is not given.
  const char *out = getenv("RAS_SEED_DIR");
  ASSERT_NE(out, nullptr) << "set RAS_SEED_DIR to the fuzz corpus directory";
  std::vector<std::pair<std::string, Bytes>> seeds;
  // Each shape becomes one SGI seed, and its fields pick the writer and make the name, e.g. {true,
  // false, 3, 1} gives sgi_16_rle_c3m1.
  struct Shape {
    bool wide, verbatim;
    int colour, matte;
  } shapes[] = {{false, false, 3, 0}, {false, false, 0, 1}, {true, false, 3, 1},
                {false, true, 3, 3},  {true, true, 0, 1}};
  for (const Shape &s : shapes) {
    Raster r = pattern(s.wide, -2, 3, 9, 8, s.colour, s.matte);
    std::string p = path("seed.rgb");
    if (s.verbatim)
      RAS_write_sgi_verbatim(r.get(), p.c_str());
    else
      RAS_write_sgi(r.get(), p.c_str());
    Bytes b = read(p);
    // Zeroing the name field keeps the seed bytes the same whatever the scratch path was.
    std::fill(b.begin() + 24, b.begin() + 104, 0);  // the scratch name
    seeds.push_back({std::string("sgi_") + (s.wide ? "16" : "8") + (s.verbatim ? "_verbatim" : "_rle") +
                         "_c" + std::to_string(s.colour) + "m" + std::to_string(s.matte),
                     b});
  }
  RAS_raster h = rla_header(2, 1, 7, 4, 3, 1);
  std::vector<std::vector<Bytes>> rows;
  for (int y = 0; y < 4; y++)
    rows.push_back({rla_literal(ramp(6, y)), {0x05, uint8_t(y)}, {0x02, 9, 0xFD, 1, 2, 3}, {0x05, 0xFF}});
  seeds.push_back({"rla_c3m1", rla_file(h, rows)});

  for (const auto &s : seeds) {
    Bytes whole = s.second;
    Bytes region = {4, 0, 4, 0, 7, 0, 6, 0};  // (4, 4)-(7, 6), little-endian int16
    // The region seed is the eight bytes above followed by the whole file, while the ras_read_fuzz
    // seed is the file alone.
    append(region, whole);
    std::ofstream(std::string(out) + "/ras_read_fuzz/" + s.first, std::ios::binary)
        .write(reinterpret_cast<const char *>(whole.data()), std::streamsize(whole.size()));
    std::ofstream(std::string(out) + "/ras_read_subviewport_fuzz/" + s.first, std::ios::binary)
        .write(reinterpret_cast<const char *>(region.data()), std::streamsize(region.size()));
  }
}

// A small progressive JPEG, which libjpeg decodes through its whole-image buffer.
Bytes progressive_jpeg() {
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  // A 16 by 8 RGB image, so each row holds 48 samples.
  c.image_width = 16;
  c.image_height = 8;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(48);
  for (int y = 0; y < 8; y++) {
    // The sum wraps in uint8_t, e.g. i=47 and y=7 give 445, stored as 189.
    for (int i = 0; i < 48; i++) row[size_t(i)] = uint8_t(i * 5 + y * 30);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The bytes are copied out of libjpeg's output buffer before it is freed, so the result owns its
  // memory.
  Bytes b(mem, mem + size);
  free(mem);
  return b;
}

TEST_F(FuzzSeeds, WriteFormats) {
  const char *out = getenv("RAS_SEED_DIR");
  ASSERT_NE(out, nullptr) << "set RAS_SEED_DIR to the fuzz corpus directory";
  std::vector<std::pair<std::string, Bytes>> seeds;  // target/name, file
  auto written = [&](const std::string &seed, RAS_raster *r, int (*writer)(RAS_raster *, const char *)) {
    // The scratch file takes the seed name's extension, e.g. ras_tiff_fuzz/written8_c3m0.tif
    // writes seed.tif, and stderr_of keeps the writer's messages from reaching the output.
    std::string p = path("seed" + seed.substr(seed.rfind('.')));
    stderr_of([&] { writer(r, p.c_str()); });
    seeds.push_back({seed, read(p)});
  };
  struct Shape {
    bool wide;
    int colour, matte;
  } shapes[] = {{false, 3, 0}, {true, 3, 1}, {false, 0, 1}};
  for (const Shape &s : shapes) {
    // For example {true, 3, 1} gives the tag 16_c3m1.
    std::string tag = std::string(s.wide ? "16" : "8") + "_c" + std::to_string(s.colour) + "m" + std::to_string(s.matte);
    Raster r = pattern(s.wide, 3, 2, 14, 8, s.colour, s.matte);
    written("ras_cineon_fuzz/written" + tag + ".cin", r.get(), RAS_write_cineon);
    written("ras_tiff_fuzz/written" + tag + ".tif", r.get(), RAS_write_tiff);
    written("ras_jpeg_fuzz/written" + tag + ".jpg", r.get(), RAS_write);
    written("ras_targa_fuzz/written" + tag + ".tga", r.get(), RAS_write_targa);
    written("ras_targa_fuzz/written_rle" + tag + ".tga", r.get(), RAS_write_targa_rle);
  }
  // Cineon layouts the writer does not make: one channel, packing 6, turned orientations.
  for (int o : {0, 4, 7}) {
    // The header is a zeroed 2048-byte block with a few fields set, and byte 681 differs only for
    // orientation 7.
    Bytes b(2048, 0);
    put32(b, 0, 0x802A5FD7u);
    put32(b, 4, 2048);
    b[192] = uint8_t(o);
    b[193] = 1;
    b[198] = 10;
    put32(b, 200, 7);
    put32(b, 204, 3);
    b[681] = o == 7 ? 6 : 5;
    // Nine 32-bit words are put at the header's end as the pixel data.
    for (uint32_t k = 0; k < 9; k++) put32(b, b.size(), k * 0x10040107u);
    seeds.push_back({"ras_cineon_fuzz/grey_orientation" + std::to_string(o), b});
  }
  for (const char *f : {"tiff_tiled8.tif", "tiff_packbits_rps5.tif", "tiff_botleft8.tif", "tiff_grey16.tif"})
    seeds.push_back({std::string("ras_tiff_fuzz/") + f, read(fixture(f))});
  seeds.push_back({"ras_jpeg_fuzz/jpeg_rgb_pil.jpg", read(fixture("jpeg_rgb_pil.jpg"))});
  seeds.push_back({"ras_jpeg_fuzz/progressive.jpg", progressive_jpeg()});
  seeds.push_back({"ras_jpeg_fuzz/many_scans.jpg", jpeg_with_scans(7)});  // past the cap
  // TIFF files with their directory first, as other programs write them: a cut keeps it.
  Raster strips = pattern(false, 0, 0, 11, 5, 3, 0);
  // The seed names carry the libtiff code: directory_first1.tif uncompressed, directory_first5.tif
  // LZW.
  for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW})
    seeds.push_back({"ras_tiff_fuzz/directory_first" + std::to_string(compression) + ".tif",
                     tiff_file(tiff_strips(strips.get(), compression, 2, path("strips.tif")), 12, 6, 2)});
  seeds.push_back({"ras_targa_fuzz/tga_rgb_rle_im.tga", read(fixture("tga_rgb_rle_im.tga"))});
  for (const char *f : {"bmp1_pil.bmp", "bmp4_im.bmp", "bmp8_pil.bmp", "bmp24_pil.bmp"})
    seeds.push_back({std::string("ras_bmp_fuzz/") + f, read(fixture(f))});
  Bytes down = read(fixture("bmp24_pil.bmp"));
  // In BMP the height at offset 22, stored negative, marks rows as stored top to bottom.
  put_le32(down, 22, uint32_t(-kFixtureH));
  seeds.push_back({"ras_bmp_fuzz/top_down.bmp", down});
  Bytes alias;
  // Five little-endian 16-bit header values come first, then twenty bytes in groups of four.
  for (int v : {4, 3, 2, 9, 24}) put_le16(alias, alias.size(), unsigned(v));
  append(alias, {10, 20, 30, 4, 1, 2, 3, 1, 4, 5, 6, 3, 7, 8, 9, 0, 11, 12, 13, 4});
  seeds.push_back({"ras_alias_fuzz/small", alias});

  for (const auto &s : seeds) {
    Bytes file = s.second;
    // Only the Cineon files made by the writer carry the scratch path, so fixtures and hand-built
    // headers are left as they are.
    if (s.first.find("written") != std::string::npos && s.first.find(".cin") != std::string::npos) {
      // The scratch path in the header changes from run to run.
      std::fill(file.begin() + 32, file.begin() + 132, 0);
      std::fill(file.begin() + 720, file.begin() + 820, 0);
    }
    // Every seed here gets the region prefix and goes to the directory named at the start of its
    // own name.
    Bytes b = {1, 0, 1, 0, 5, 0, 3, 0};  // the region (1, 1)-(5, 3), little-endian int16
    append(b, file);
    std::ofstream(std::string(out) + "/" + s.first, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
  }
}

// Images for the TIFF writer's coding (see fuzz/ras_tiff_write_fuzz.cpp for the layout): a
// row of noise that fills the table, 16-bit grain past a checkpoint, runs with a matte, red
// alone, and a long row whose ratio falls between checkpoints.
TEST_F(FuzzSeeds, WriteTiffImages) {
  const char *out = getenv("RAS_SEED_DIR");
  ASSERT_NE(out, nullptr) << "set RAS_SEED_DIR to the fuzz corpus directory";
  // The fixed seed makes the noise, and so the files, the same from run to run.
  std::mt19937 rng(5);
  // The header is the flags byte, width-1 as little-endian 16 bits, then height-1 in one byte,
  // e.g. width 4200 gives 0x67, 0x10.
  auto image = [](int flags, int w, int h) {
    return Bytes{uint8_t(flags), uint8_t((w - 1) & 0xFF), uint8_t((w - 1) >> 8), uint8_t(h - 1)};
  };
  std::vector<std::pair<std::string, Bytes>> seeds;
  Bytes noise = image(0, 4200, 1);
  for (int k = 0; k < 4200; k++) noise.push_back(uint8_t(rng()));
  seeds.push_back({"noise_grey", noise});
  Bytes grain = image(1 | 1 << 1, 2048, 1);
  // The largest sample is 20000 + 6143*3 + 63 = 38492, still inside 16 bits.
  for (int k = 0; k < 2048 * 3; k++) put_le16(grain, grain.size(), unsigned(20000 + k * 3 + int(rng() % 64)));
  seeds.push_back({"grain16_rgb", grain});
  Bytes runs = image(2 << 1, 50, 3);
  // This makes runs of 17 equal bytes stepping by 40, which wrap in uint8_t, e.g. k=199 gives 440,
  // stored as 184.
  for (int k = 0; k < 200; k++) runs.push_back(uint8_t(k / 17 * 40));
  seeds.push_back({"runs_rgba", runs});
  Bytes red = image(3 << 1, 9, 2);
  for (int k = 0; k < 27; k++) red.push_back(uint8_t(k * 9));
  seeds.push_back({"red_alone", red});
  Bytes falling = image(1 << 1, 7000, 1);
  for (int x = 0; x < 7000; x++)
    for (int c = 0; c < 3; c++) falling.push_back(uint8_t(x < 3400 ? x / 400 + c : int(rng() % 3) + 60));
  seeds.push_back({"ratio_falls", falling});
  for (const auto &s : seeds)
    std::ofstream(std::string(out) + "/ras_tiff_write_fuzz/" + s.first, std::ios::binary)
        .write(reinterpret_cast<const char *>(s.second.data()), std::streamsize(s.second.size()));
}

}  // namespace
