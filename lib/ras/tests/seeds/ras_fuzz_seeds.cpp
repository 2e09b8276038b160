// Writes the seed files of the raster fuzz targets into the directory RAS_SEED_DIR names,
// which holds ras_read_fuzz/ and ras_read_subviewport_fuzz/ (fuzz/corpus in the source tree):
//   RAS_SEED_DIR=fuzz/corpus build/lib/ras/ras_fuzz_seeds
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../ras_test_util.h"

namespace {

using namespace ras_test;

class FuzzSeeds : public Scratch {};

TEST_F(FuzzSeeds, Write) {
  const char *out = getenv("RAS_SEED_DIR");
  ASSERT_NE(out, nullptr) << "set RAS_SEED_DIR to the fuzz corpus directory";
  std::vector<std::pair<std::string, Bytes>> seeds;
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
    append(region, whole);
    std::ofstream(std::string(out) + "/ras_read_fuzz/" + s.first, std::ios::binary)
        .write(reinterpret_cast<const char *>(whole.data()), std::streamsize(whole.size()));
    std::ofstream(std::string(out) + "/ras_read_subviewport_fuzz/" + s.first, std::ios::binary)
        .write(reinterpret_cast<const char *>(region.data()), std::streamsize(region.size()));
  }
}

}  // namespace
