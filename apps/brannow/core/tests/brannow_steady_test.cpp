// Steadied frames: the steady matrix, the output names and formats, and the interactive run
// over small generated sequences.
#include "brannow_steady.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "brannow_core_test_util.h"
#include "brannow_estimate.h"
#include "brannow_frames.h"
#include "brannow_state.h"
#include "brannow_track_file.h"

namespace {

using brannow_test::capture;
using brannow_test::Raster;

constexpr int kW = 24, kH = 16;

std::array<float, 2> apply(const MX_matrix &m, float x, float y) {
  const float in[3] = {x, y, 0};
  float out[3];
  MX_xform_point(in, &m, out);
  return {out[0], out[1]};
}

// The first two bytes of a file, big-endian (SGI files begin with 0x01DA).
int slurp_magic(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  unsigned char b[2] = {0, 0};
  in.read(reinterpret_cast<char *>(b), 2);
  return b[0] << 8 | b[1];
}

class Steady : public brannow_test::Tracker {
 protected:
  void SetUp() override {
    Tracker::SetUp();
    range({"-a", "1", "-z", "5"});
    ASSERT_EQ(load_track_file("t.mp", 0), TRACK_OK);
    MP_constant_write(motion_path, "center_x", 11.5f);
    MP_constant_write(motion_path, "center_y", 7.5f);
    // Frame f is moved right by f - 1 whole pixels; its key moves it back.
    for (int f = 1; f <= 5; f++) {
      const int row = MP_insert_key(motion_path, f);
      MP_value_write(motion_path, row, "translate_x", float(1 - f));
      for (const char *t : {"scale", "scale_x", "scale_y"}) MP_value_write(motion_path, row, t, 1);
    }
    MP_type_write(motion_path, 0, MP_PBLEND);  // as transform generation keys it
    set_text(&image_prefix, path("in.").c_str());
  }
  void TearDown() override {
    end_steady_generation();
    Tracker::TearDown();
  }

  // The red sample at (x, y) of frame f is 10 + x - (f - 1) + 20 y: the picture moved right.
  void write_frames(const std::string &pattern_name = "in.%d.rgb", int from = 1, int to = 5) {
    for (int f = from; f <= to; f++) {
      Raster r(RAS_create(0, 0, kW - 1, kH - 1, 3, 0));
      for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) r->plane8[0][y * kW + x] = uint8_t(std::max(0, 10 + x - (f - 1)) + 20 * y);
      char name[256];
      std::snprintf(name, sizeof name, pattern_name.c_str(), f);
      RAS_write_sgi(r.get(), path(name).c_str());
    }
  }

  // Runs the interactive generation to its end; the last step's result.
  int run_all(double global_scale = 1) {
    int last = 1;
    for (int i = 0; i < 100 && last == 1; i++) last = steady_generation_step(global_scale);
    return last;
  }

  static bool exists(const std::string &name) { return access(name.c_str(), F_OK) == 0; }
};

TEST_F(Steady, MatrixIsTheMotionThenTheGlobalScale) {
  const steady_values v = {3, -2, 14, 1.05, 0.97, 1.02, 11.5, 7.5, 1.1};
  for (int ana : {0, 1}) {
    MX_matrix got, want;
    build_steady_matrix(&v, ana, &got);
    MX_identity(&want);
    MX_translate(&want, 11.5f, 7.5f, 0);
    MX_scale(&want, 1.1f, 1.1f, 1.1f);
    MX_translate(&want, -11.5f, -7.5f, 0);
    MX_translate(&want, 3, -2, 0);
    MX_translate(&want, 11.5f, 7.5f, 0);
    MX_scale(&want, float(1.05 * 0.97), float(1.05 * 1.02), 1);
    if (ana) MX_scale(&want, 1, 2, 1);
    MX_rotate_deg(&want, 'z', 14);
    if (ana) MX_scale(&want, 1, 0.5f, 1);
    MX_translate(&want, -11.5f, -7.5f, 0);
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) EXPECT_NEAR(got[r][c], want[r][c], 2e-5) << r << c;
  }
  // A global scale of 1.1 alone enlarges by a tenth about the centre.
  const steady_values g = {0, 0, 0, 1, 1, 1, 11.5, 7.5, 1.1};
  MX_matrix m;
  build_steady_matrix(&g, 0, &m);
  EXPECT_NEAR(apply(m, 21.5f, 7.5f)[0], 22.5f, 1e-5);
  EXPECT_NEAR(apply(m, 11.5f, 2.5f)[1], 2.0f, 1e-5);
}

TEST_F(Steady, BatchMatrixWithMatchInverseAndWholePixels) {
  // Own motion at frame 3: (-2, 0); a match path that moves by (1, 1.4) and turns a little,
  // or by (1, 1) in whole pixels.
  const double kTurn = 2 * 3.14159265358979323846 / 180;
  MP_path *match = MP_path_copy(motion_path);
  for (int i = 0; i < MP_num_points(match); i++) {
    MP_value_write(match, i, "translate_x", 1);
    MP_value_write(match, i, "translate_y", 1.4f);
    MP_value_write(match, i, "rotate", 2);
  }
  struct Case {
    const MP_path *match;
    int integer, inverse;
    float dx, dy;  // where (11.5, 7.5), the centre, goes
  } cases[] = {
      {nullptr, 0, 0, -2, 0},
      {nullptr, 0, 1, 2, 0},
      {match, 1, 0, -3, -1},    // whole pixels, no turn: (-2, 0) then back by (1, 1)
      {match, 1, 1, 3, 1},
      // The match's turn acts after its shift is undone: (-3, -1.4) turned back by 2 degrees.
      {match, 0, 0, float(-3 * std::cos(kTurn) - 1.4 * std::sin(kTurn)), float(3 * std::sin(kTurn) - 1.4 * std::cos(kTurn))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.integer << c.inverse << (c.match != nullptr));
    MX_matrix m;
    ASSERT_EQ(batch_frame_matrix(motion_path, c.match, 3, c.integer, c.inverse, 0, &m), 0);
    std::array<float, 2> q = apply(m, 11.5f, 7.5f);
    EXPECT_NEAR(q[0] - 11.5f, c.dx, 1e-4);
    EXPECT_NEAR(q[1] - 7.5f, c.dy, 1e-4);
  }
  // With the match the own steadied frame goes into the match's unsteadied coordinates.
  MX_matrix m, own, theirs;
  ASSERT_EQ(batch_frame_matrix(motion_path, match, 3, 0, 0, 0, &m), 0);
  ASSERT_EQ(batch_frame_matrix(motion_path, nullptr, 3, 0, 0, 0, &own), 0);
  ASSERT_EQ(batch_frame_matrix(match, nullptr, 3, 0, 0, 0, &theirs), 0);
  std::array<float, 2> through = apply(own, 4, 13), back = apply(m, 4, 13), again = apply(theirs, back[0], back[1]);
  EXPECT_NEAR(again[0], through[0], 1e-4);
  EXPECT_NEAR(again[1], through[1], 1e-4);

  // Fractions round half up with "-integer"; the scales become 1.
  MP_value_write(motion_path, 2, "translate_x", -2.5f);
  MP_value_write(motion_path, 2, "scale", 3);
  ASSERT_EQ(batch_frame_matrix(motion_path, nullptr, 3, 1, 0, 0, &m), 0);
  EXPECT_NEAR(apply(m, 0, 0)[0], -2, 1e-6);
  EXPECT_NEAR(m[0][0], 1, 1e-6);

  // A frame collapsed by a scale of 0 has no inverse.
  MP_value_write(motion_path, 2, "scale", 0);
  EXPECT_EQ(batch_frame_matrix(motion_path, nullptr, 3, 0, 1, 0, &m), -1);
  MP_path_destroy(match);
}

// The resamplers' own bound: what they would refuse is refused before any frame is read.
TEST_F(Steady, UsableMatrices) {
  struct Case {
    float m00, m01, m10, m11, m30;
    int usable;
  } cases[] = {
      {1, 0, 0, 1, 5, 1},       {2e-3f, 0, 0, 1e-3f, 0, 1}, {9e-4f, 0, 0, 1e-3f, 0, 0},
      {1, 2, 2, 4, 0, 0},       {NAN, 0, 0, 1, 0, 0},       {1, 0, 0, 1, INFINITY, 0},
      {0, -1, 1, 0, 0, 1},
  };
  for (const Case &c : cases) {
    MX_matrix m;
    MX_identity(&m);
    m[0][0] = c.m00, m[0][1] = c.m01, m[1][0] = c.m10, m[1][1] = c.m11, m[3][0] = c.m30;
    EXPECT_EQ(steady_matrix_usable(&m), c.usable) << c.m00 << " " << c.m30;
  }
}

TEST_F(Steady, OutputFormatByPattern) {
  for (int p = 0; p < STEADY_FRAME_PATTERNS; p++) {
    const int cineon = p == 4 || p == 5, tiff = p == 8 || p == 9;
    const int interactive = cineon ? STEADY_WRITE_CINEON : tiff ? STEADY_WRITE_TIFF : STEADY_WRITE_SGI;
    const int batch = cineon ? STEADY_WRITE_CINEON : tiff ? STEADY_WRITE_TIFF : STEADY_WRITE_BY_EXTENSION;
    EXPECT_EQ(steady_output_kind(p, 0), interactive) << p;
    EXPECT_EQ(steady_output_kind(p, 1), batch) << p;
  }
}

TEST_F(Steady, InteractiveRunSteadiesEveryFrame) {
  write_frames();
  ASSERT_EQ(start_steady_generation(1, 5, 2, path("out.").c_str(), 0, 0, nullptr), 0);
  EXPECT_TRUE(steady_generation()->running);
  int last = 0;
  auto o = capture([&] { last = run_all(); });
  EXPECT_EQ(last, 0);
  EXPECT_FALSE(steady_generation()->running);
  EXPECT_EQ(o.out, "Doing " + path("in.1.rgb") + "...\nDoing " + path("in.3.rgb") + "...\nDoing " + path("in.5.rgb") + "...\n");
  EXPECT_EQ(o.err, "");
  EXPECT_FALSE(exists(path("out.2.rgb")));
  for (int f : {1, 3, 5}) {
    Raster out(RAS_read(path("out." + std::to_string(f) + ".rgb").c_str()));
    ASSERT_TRUE(out);
    // Moved back by whole pixels: the first frame's picture, with the columns the move
    // uncovered black.
    for (int x = 0; x < kW; x++)
      EXPECT_EQ(out->plane8[0][5 * kW + x], x < kW - (f - 1) ? 10 + x + 100 : 0) << f << " " << x;
  }
  EXPECT_EQ(dirty_count, 0) << "frames are not track data";
}

TEST_F(Steady, OutputNamesFollowTheSourcePattern) {
  // An SGI file behind a JPEG name is written as SGI under the JPEG name interactively.
  write_frames("in.%d.jpg", 1, 1);
  // A name without extension keeps none.
  write_frames("in.%d", 2, 2);
  ASSERT_EQ(start_steady_generation(1, 2, 1, path("out.").c_str(), 1, 0, nullptr), 0);
  capture([&] { EXPECT_EQ(run_all(), 0); });
  EXPECT_EQ(slurp_magic(path("out.1.jpg")), 0x01DA);
  EXPECT_TRUE(exists(path("out.2")));

  // A prefix naming one file stands for every frame; each frame overwrites the output prefix.
  write_frames("single", 1, 1);
  set_text(&image_prefix, path("single").c_str());
  ASSERT_EQ(start_steady_generation(1, 3, 1, path("steady_single").c_str(), 0, 0, nullptr), 0);
  auto o = capture([&] { EXPECT_EQ(run_all(), 0); });
  EXPECT_EQ(brannow_test::count_of(o.out, "Doing " + path("single") + "...\n"), 3);
  EXPECT_TRUE(exists(path("steady_single")));
}

// A frame of another size than the run's first would be steadied about a centre that is not
// its own: the run stops there, with the line for the error dialog.
TEST_F(Steady, AFrameOfAnotherSizeStopsTheRun) {
  write_frames("in.%d.rgb", 1, 5);
  Raster wide(RAS_create(0, 0, kW + 7, kH - 1, 3, 0));
  RAS_write_sgi(wide.get(), path("in.3.rgb").c_str());
  ASSERT_EQ(start_steady_generation(1, 5, 1, path("out.").c_str(), 0, 0, nullptr), 0);
  int last = 0;
  auto o = capture([&] { last = run_all(); });
  EXPECT_EQ(last, -1);
  const std::string error = path("in.3.rgb") + " is 32 x 16 pixels, not 24 x 16 like the run's first frame " +
                            path("in.1.rgb");
  EXPECT_EQ(o.err, "brannow ERROR: " + error + "\n");
  EXPECT_EQ(steady_generation()->error, error) << "the dialog's text, without the line's tag";
  EXPECT_TRUE(exists(path("out.2.rgb")));
  EXPECT_FALSE(exists(path("out.3.rgb")));

  // A run that begins with it takes its size.
  ASSERT_EQ(start_steady_generation(3, 3, 1, path("out.").c_str(), 0, 0, nullptr), 0);
  capture([&] { EXPECT_EQ(run_all(), 0); });
  EXPECT_TRUE(exists(path("out.3.rgb")));
}

TEST_F(Steady, RunsThatCannotStart) {
  const std::string out = path("out.");
  struct Case {
    int min, max, step;
    const char *prefix;
    const char *message;
  } cases[] = {
      {0, 5, 1, out.c_str(), "min less than first frame in motion path"},
      {1, 6, 1, out.c_str(), "max greater than last frame in motion path"},
      {1, 5, 0, out.c_str(), "frame step below 1"},
      {1, 5, 1, "", "no output prefix"},
      {1, 5, 1, nullptr, "no output prefix"},
  };
  for (const Case &c : cases) {
    const char *message = nullptr;
    capture([&] { EXPECT_EQ(start_steady_generation(c.min, c.max, c.step, c.prefix, 0, 0, &message), -1); });
    EXPECT_STREQ(message, c.message);
    EXPECT_FALSE(steady_generation()->running);
  }
  // A key time that is not a number leaves no frame's transform known.
  MP_value_write(motion_path, 2, "t", NAN);
  const char *message = nullptr;
  capture([&] { EXPECT_EQ(start_steady_generation(1, 5, 1, out.c_str(), 0, 0, &message), -1); });
  EXPECT_STREQ(message, "a key time of the motion path is not a number");
  motion_path = nullptr;
  auto o = capture([&] { EXPECT_EQ(start_steady_generation(1, 5, 1, out.c_str(), 0, 0, &message), -1); });
  EXPECT_STREQ(message, "motion path undefined");
  EXPECT_EQ(o.err, "ERROR: motion path undefined\n");
}

TEST_F(Steady, FaultsStopTheRunWithoutEndingTheProgram) {
  write_frames("in.%d.rgb", 1, 2);
  write_frames("in.%d.rgb", 4, 5);
  ASSERT_EQ(start_steady_generation(1, 5, 1, path("out.").c_str(), 0, 0, nullptr), 0);
  int last = 0;
  auto o = capture([&] { last = run_all(); });
  EXPECT_EQ(last, -1);
  EXPECT_FALSE(steady_generation()->running);
  const std::string missing = "cannot open " + path("in.") + "3 (tried " + path("in.") +
                              " followed by 3.rgb, 0003.rgb, 3.rla, 0003.rla, 3.cin, 0003.cin, 3.sgi, 0003.sgi, "
                              "3.tif, 0003.tif, 3, 3.rgb16, 0003.rgb16, 3.rgb8, 0003.rgb8, nothing, 3.jpg, 0003.jpg)";
  EXPECT_EQ(o.err, "brannow ERROR: " + missing + "\n");
  EXPECT_EQ(steady_generation()->error, missing);
  EXPECT_TRUE(exists(path("out.2.rgb")));
  EXPECT_FALSE(exists(path("out.4.rgb")));

  // The line on standard error, and the dialog's text: a frame not written gives the reason.
  struct Case {
    std::string prefix;
    double global_scale;
    std::string line, dialog;
  } cases[] = {
      {path("nodir/out."), 1, "brannow ERROR: cannot create output file " + path("nodir/out.1.rgb"),
       "cannot create " + path("nodir/out.1.rgb") + ": No such file or directory"},
      {path("out."), 0, "brannow ERROR: bad transform at frame 1", "bad transform at frame 1"},
      {path("out."), 0.0009, "brannow ERROR: bad transform at frame 1", "bad transform at frame 1"},
      {path("out."), NAN, "brannow ERROR: bad transform at frame 1", "bad transform at frame 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.prefix);
    ASSERT_EQ(start_steady_generation(1, 2, 1, c.prefix.c_str(), 0, 0, nullptr), 0);
    o = capture([&] { EXPECT_EQ(steady_generation_step(c.global_scale), -1); });
    EXPECT_NE(o.err.find(c.line + "\n"), std::string::npos) << o.err;
    EXPECT_EQ(steady_generation()->error, c.dialog);
    EXPECT_FALSE(steady_generation()->running);
  }

  // A run that would write over its own inputs or the track file does not start.
  write_frames("single", 1, 1);
  const struct {
    std::string image_prefix, prefix, error;
  } refusals[] = {
      {path("in."), path("in."),
       "brannow ERROR: output file " + path("in.1.rgb") + " is the input file " + path("in.1.rgb") +
           " (output of frame 1, input of frame 1)"},
      {path("in."), dir_ + "/./in.",
       "brannow ERROR: output file " + dir_ + "/./in.1.rgb is the input file " + path("in.1.rgb") +
           " (output of frame 1, input of frame 1)"},
      {path("single"), "t.mp", "brannow ERROR: output file t.mp is the track file t.mp (output of frame 1)"},
  };
  set_text(&track_file_name, "t.mp");
  for (const auto &c : refusals) {
    SCOPED_TRACE(c.prefix);
    set_text(&image_prefix, c.image_prefix.c_str());
    const char *message = nullptr;
    o = capture([&] { EXPECT_EQ(start_steady_generation(1, 2, 1, c.prefix.c_str(), 0, 0, &message), -1); });
    EXPECT_EQ(o.err, c.error + "\n");
    EXPECT_EQ(message, c.error.substr(std::strlen("brannow ERROR: ")));
    EXPECT_FALSE(steady_generation()->running);
  }
  set_text(&image_prefix, path("in.").c_str());

  // An input that exists but is no image.
  std::ofstream(path("in.1.rgb")) << "not an image";
  ASSERT_EQ(start_steady_generation(1, 2, 1, path("out.").c_str(), 0, 0, nullptr), 0);
  o = capture([&] { EXPECT_EQ(steady_generation_step(1), -1); });
  EXPECT_EQ(steady_generation()->error, "cannot read " + path("in.1.rgb"));
}

}  // namespace
