/*
 * Tests how the raster library picks a writer from an output name and a reader from a file's first
 * bytes, and what each failure prints on standard error. The Dispatch fixture builds on Scratch,
 * whose path() and write() place files in a scratch directory. read_err runs a whole or region
 * read under a stderr capture and returns the text. small_sgi gives a small valid SGI file that
 * other tests alter byte by byte. Most cases compare exact stderr text. Some cases use /dev/full
 * or a forked child to make a write or open fail partway.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "ras_formats_test_util.h"

namespace {

using namespace ras_test;

class Dispatch : public Scratch {
 protected:
  // stderr of reading p whole (or by a region), and whether a raster came back.
  std::string read_err(const std::string &p, bool region, bool *got = nullptr) {
    // The capture starts before the raster is read, so anything the reader or an image library
    // prints during the read ends up in the returned string.
    testing::internal::CaptureStderr();
    // The region walk is exercised with the corner 0,0,1,1; only which reader answers and what it
    // prints matter here, not the pixels.
    Raster r(region ? RAS_read_subviewport(p.c_str(), 0, 0, 1, 1) : RAS_read(p.c_str()));
    if (got) *got = bool(r);
    return testing::internal::GetCapturedStderr();
  }
  Bytes small_sgi() {
    Raster r = pattern(false, 0, 0, 3, 3, 3, 0);
    // Written through the SGI writer directly rather than RAS_write, so the bytes do not depend on
    // name dispatch.
    RAS_write_sgi(r.get(), path("tmp.rgb").c_str());
    return read(path("tmp.rgb"));
  }
};

// Matching is by the last extension only and is case-sensitive. "out.TIF" and "out.tif.rgb" both
// fall to SGI. So do a bare name and a name whose only dot is in its directory ("dir.d/out").
TEST_F(Dispatch, WriterChosenByTheLastExtension) {
  ASSERT_EQ(mkdir(path("dir.d").c_str(), 0777), 0);
  // The first bytes each writer's files begin with.
  const Bytes tiff = {'I', 'I', 0x2A, 0}, cineon = {0x80, 0x2A, 0x5F, 0xD7}, jpeg = {0xFF, 0xD8, 0xFF},
              targa = {0, 0, 2, 0}, sgi = {0x01, 0xDA};
  struct Case {
    const char *name;
    const Bytes &start;
  } cases[] = {
      {"out.tif", tiff},   {"out.tiff", tiff}, {"out.cin", cineon}, {"out.cineon", cineon},
      {"out.jpg", jpeg},   {"out.tga", targa}, {"out.TIF", sgi},    {"out.rgb", sgi},
      {"out", sgi},        {"dir.d/out", sgi}, {"out.tif.rgb", sgi},
  };
  Raster r = pattern(false, 0, 0, 7, 3, 3, 0);
  for (const auto &c : cases) {
    std::string p = path(c.name);
    // A successful write must print nothing.
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(RAS_write(r.get(), p.c_str()), 0); }), "") << c.name;
    Bytes b = read(p);
    ASSERT_GE(b.size(), c.start.size()) << c.name;
    // Only the leading signature bytes are compared; the rest of each file is the writer's own
    // business.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + long(c.start.size())), c.start) << c.name;
  }
}

// ".rgb16" forces two bytes per sample and ".rgb8" forces one. Any other name follows the raster:
// a wide raster ("e.rgb") gives 2, a narrow one ("f") gives 1.
TEST_F(Dispatch, SampleSizeForcedByName) {
  struct Case {
    bool wide;
    const char *name;
    int file_bpc;
  } cases[] = {
      {false, "a.rgb16", 2}, {true, "b.rgb16", 2}, {true, "c.rgb8", 1}, {false, "d.rgb8", 1},
      {true, "e.rgb", 2},    {false, "f", 1},
  };
  for (const auto &c : cases) {
    Raster r = pattern(c.wide, 0, 0, 20, 3, 3, 1);
    // A copy taken before writing lets the test prove the write left the raster's samples as they
    // were.
    Raster before(RAS_copy(r.get()));
    // The plane pointers are recorded so that a later comparison shows the writer did not swap in
    // converted planes.
    uint8_t *red8 = RAS_chan8(r.get(), RAS_CHAN_R);
    uint16_t *red16 = RAS_chan16(r.get(), RAS_CHAN_R);
    std::string p = path(c.name);
    EXPECT_EQ(RAS_write(r.get(), p.c_str()), 0) << c.name;
    // The raster given is never changed.
    EXPECT_EQ(RAS_chan8(r.get(), RAS_CHAN_R), red8);
    EXPECT_EQ(RAS_chan16(r.get(), RAS_CHAN_R), red16);
    expect_same_image(before.get(), r.get());

    Bytes b = read(p);
    ASSERT_GE(b.size(), 4u);
    // Byte 3 of the SGI header holds the bytes per sample, the same field FailedSgiReadReturnsNull
    // sets to 3.
    EXPECT_EQ(b[3], c.file_bpc) << c.name;
    Raster back(RAS_read(p.c_str()));
    Raster want(RAS_copy(r.get()));
    // The expected read-back is the original converted to the sample size the name forced.
    if (c.file_bpc == 2)
      RAS_to_16bit(want.get());
    else
      RAS_to_8bit(want.get());
    expect_same_image(want.get(), back.get());
  }
}

TEST_F(Dispatch, CanCreate) {
  // Relative names are checked against the scratch directory only after this chdir.
  ASSERT_EQ(chdir(dir().c_str()), 0);
  EXPECT_EQ(ras_can_create("fresh.rgb"), 0);
  EXPECT_EQ(ras_can_create(path("fresh.rgb").c_str()), 0);
  EXPECT_NE(ras_can_create(path("missing/fresh.rgb").c_str()), 0);
  EXPECT_NE(ras_can_create("missing/fresh.rgb"), 0);
  // A name whose only slash is the first character lives in "/".
  EXPECT_EQ(ras_can_create("/no_such_file_here.rgb"), access("/", W_OK));
  // Moves out of the scratch directory again before the test ends.
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(Dispatch, UnwritableOutputIsReported) {
  Raster r = pattern(true, 0, 0, 3, 3, 3, 0);
  std::string p = path("missing/out.rgb");
  testing::internal::CaptureStderr();
  EXPECT_NE(RAS_write(r.get(), p.c_str()), 0);
  EXPECT_NE(RAS_write_sgi_verbatim(r.get(), p.c_str()), 0);
  // Both writers print the same message when the file cannot be created because its directory is
  // missing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: cannot create raster file " + p + ": No such file or directory\n"
            "ERROR: cannot create raster file " + p + ": No such file or directory\n");
}

// A write that fails on the way (a full disk) is reported and returned, by either SGI writer
// and through RAS_write.
TEST_F(Dispatch, FailedWriteIsReturned) {
  // /dev/full opens for writing but fails every write with ENOSPC. The failure therefore comes
  // after creation, in the write step.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (bool wide : {false, true}) {
    Raster r = pattern(wide, 0, 0, 63, 63, 3, 1);
    testing::internal::CaptureStderr();
    EXPECT_NE(RAS_write(r.get(), "/dev/full"), 0);
    EXPECT_NE(RAS_write_sgi_verbatim(r.get(), "/dev/full"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: cannot write raster file /dev/full: No space left on device\n"
              "ERROR: cannot write raster file /dev/full: No space left on device\n");
  }
}

// The reader is chosen from the file's content, not its name; the whole and region walks try
// formats in different orders. "BM" followed by 2A 00 goes to BMP in a whole read, but the region
// walk tries TIFF first and TIFF rejects it. Lower-case ".als" sends the whole read to the Alias
// reader. Upper-case ".ALS" is not taken as Alias, so the SGI bytes read silently.
TEST_F(Dispatch, ReaderChosenByFirstBytes) {
  Bytes sgi = small_sgi();
  Bytes bmp_tiff = {'B', 'M', 0x2A, 0x00, 1, 2, 3, 4};
  struct Case {
    const char *name;
    Bytes bytes;
    const char *whole;  // stderr of RAS_read, with %s for the path
    const char *region;  // stderr of RAS_read_subviewport
  } cases[] = {
      {"cin.img", {0x80, 0x2A, 0x5F, 0xD7, 0, 0}, "ERROR: cannot open cineon file %s\n",
       "ERROR: cannot open cineon file %s\n"},
      {"bmp.img", {'B', 'M', 1, 2, 3, 4}, "Reading BMP file\nBad info in BMP file, returning 0(0)\n",
       "Bad info in BMP file, returning 0(0)\n"},
      {"bmptiff.img", bmp_tiff, "Reading BMP file\nBad info in BMP file, returning 0(0)\n",
       "RAS_read_tiff ERROR: can't open %s: Not a TIFF or MDI file, bad magic number 19778 (0x4d42)\n"},
      {"ii.img", {'I', 'I', 0x2A, 0x00, 8, 0, 0, 0},
       "RAS_read_tiff ERROR: can't open %s: the file ends early (Can not read TIFF directory count)\n",
       "RAS_read_tiff ERROR: can't open %s: the file ends early (Can not read TIFF directory count)\n"},
      {"mm.img", {'M', 'M', 0x00, 0x2A, 0, 0, 0, 8},
       "RAS_read_tiff ERROR: can't open %s: the file ends early (Can not read TIFF directory count)\n",
       "RAS_read_tiff ERROR: can't open %s: the file ends early (Can not read TIFF directory count)\n"},
      {"e0.img", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, "RAS_read_jpeg ERROR: %s: Premature end of JPEG file\n",
       "RAS_read_jpeg ERROR: %s: Premature end of JPEG file\n"},
      {"e1.img", {0xFF, 0xD8, 0xFF, 0xE1, 0, 16}, "RAS_read_jpeg ERROR: %s: Premature end of JPEG file\n",
       "RAS_read_jpeg ERROR: %s: Premature end of JPEG file\n"},
      {"sgi.als", sgi, "ras_read_alias ERROR: illegal size -9727x257\n", ""},
      {"sgi.ALS", sgi, "", ""},
      {"junk.img", {'h', 'e', 'l', 'l', 'o'},
       "RAS_read ERROR: %s is not a .rla, .rgb, .tiff, .jpg, or Cineon file\n",
       "RAS_read ERROR: %s is not a rgb, tiff, jpg, or Cineon file\n"},
      {"empty.img", {}, "RAS_read ERROR: %s is not a .rla, .rgb, .tiff, .jpg, or Cineon file\n",
       "RAS_read ERROR: %s is not a rgb, tiff, jpg, or Cineon file\n"},
  };
  // Only the first %s is replaced; every expected text holds at most one.
  auto expand = [](std::string text, const std::string &p) {
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, p);
    return text;
  };
  // The reader's own lines end what is printed; a library may have spoken first.
  auto ends_with = [](const std::string &err, const std::string &want) {
    // An empty expectation demands no output at all; otherwise only the tail must match.
    return want.empty() ? err.empty()
                        : err.size() >= want.size() && err.compare(err.size() - want.size(), want.size(), want) == 0;
  };
  for (const auto &c : cases) {
    std::string p = write(c.name, c.bytes);
    std::string whole = read_err(p, false), region = read_err(p, true);
    EXPECT_TRUE(ends_with(whole, expand(c.whole, p))) << c.name << ": " << whole;
    EXPECT_TRUE(ends_with(region, expand(c.region, p))) << c.name << ": " << region;
  }
  // A missing file is reported by the dispatcher itself, identically for both walks.
  std::string missing = path("missing.rgb");
  EXPECT_EQ(read_err(missing, false), "RAS_read ERROR: cannot open " + missing + ": No such file or directory\n");
  EXPECT_EQ(read_err(missing, true), "RAS_read ERROR: cannot open " + missing + ": No such file or directory\n");
}

// A file that is there but cannot be opened for want of descriptors (a job's "ulimit -n") is
// named with the system's reason. The read runs in a process of its own, whose limit is the
// descriptors it has open, its standard error a pipe.
TEST_F(Dispatch, AnOpenThatFailsGivesTheSystemsReason) {
  const std::string p = write("in.rgb", small_sgi());
  for (bool region : {false, true}) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    // Buffered stdio output is flushed before fork so it is not written by both processes.
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(err[0]);
      // The child's stderr becomes the pipe's write end, so the parent receives exactly what the
      // read prints.
      if (dup2(err[1], 2) != 2) _exit(2);
      close(err[1]);
      // dup returns the lowest free descriptor. With the limit set to that number, no descriptor
      // is left below the limit, so the reader's open fails with EMFILE. Exit codes 2 to 4 mark
      // failed setup steps.
      const int lowest_free = dup(0);
      if (lowest_free < 0) _exit(3);
      close(lowest_free);
      const struct rlimit limit = {rlim_t(lowest_free), rlim_t(lowest_free)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(4);
      RAS_raster *r = region ? RAS_read_subviewport(p.c_str(), 0, 0, 1, 1) : RAS_read(p.c_str());
      // Exit 0 means the read returned null, as it must; 5 means a raster came back.
      _exit(r ? 5 : 0);
    }
    // The parent closes its write end so read_all sees end of file once the child exits.
    close(err[1]);
    std::string said;
    ASSERT_TRUE(testkit::read_all(err[0], &said));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, "RAS_read ERROR: cannot open " + p + ": Too many open files\n");
  }
}

TEST_F(Dispatch, SgiBytesInTheOtherOrderOnlyForRegions) {
  // An SGI header written little-endian starts DA 01; the region reader takes it (and reads
  // its header big-endian, so this one is too short for the size it then claims).
  Bytes b(512 + 16, 0);
  // The words are stored in host order; on a little-endian host 474 (0x01DA) lands as DA 01.
  uint16_t words[6] = {474, 0x0100, 3, 4, 4, 1};
  memcpy(b.data(), words, sizeof words);
  std::string p = write("le.rgb", b);
  EXPECT_EQ(read_err(p, false), "RAS_read ERROR: " + p + " is not a .rla, .rgb, .tiff, .jpg, or Cineon file\n");
  std::string err = read_err(p, true);
  // rfind at position 0 tests only that the message starts with the SGI reader's prefix and path.
  EXPECT_EQ(err.rfind("ras_read_sgi ERROR: " + p, 0), 0u) << err;
}

TEST_F(Dispatch, FailedSgiReadReturnsNull) {
  Bytes b = small_sgi();
  // Byte 3 is the bytes-per-sample field; 3 is neither accepted value.
  b[3] = 3;  // three bytes per sample
  bool got = true;
  std::string p = write("bad.rgb", b);
  EXPECT_EQ(read_err(p, false, &got), "ras_read_sgi ERROR: " + p + " has 3 bytes per sample, not 1 or 2\n");
  EXPECT_FALSE(got);
}

// Two 100-character directories push the path past 200 characters. The raster's name keeps the
// first 127 and has its terminator at index 127.
TEST_F(Dispatch, LongPathIsCutInTheName) {
  std::string d = path(std::string(100, 'a'));
  ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
  d += "/" + std::string(100, 'b');
  ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
  std::string p = d + "/image.rgb";
  ASSERT_GE(p.size(), 200u);
  Raster r = pattern(false, 0, 0, 3, 3, 3, 0);
  // The write's result is not checked here; the reads that follow assert the file is usable.
  RAS_write(r.get(), p.c_str());
  for (bool region : {false, true}) {
    Raster back(region ? RAS_read_subviewport(p.c_str(), 1, 1, 2, 2) : RAS_read(p.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->name), p.substr(0, 127));
    EXPECT_EQ(back->name[127], 0);
  }
}

// RAS_read_window returns 1 and fills the box, -1 after printing "Cannot interpret", or 0 when the
// file cannot be opened. The SGI case shows the window moved to the origin: x from -3 to 257
// becomes 0..260, y from -2 to 97 becomes 0..99. The Alias header {10, 5, 3, 7} gives x0 3, y0 7,
// x1 3+10-1 = 12 and y1 7+5-1 = 11.
TEST_F(Dispatch, WindowProbe) {
  Raster r = pattern(false, -3, -2, 257, 97, 3, 0);
  RAS_write(r.get(), path("s.rgb").c_str());
  RAS_raster with_magic = rla_header(5, 6, 40, 50, 3, 0);
  with_magic.magic = RAS_MAGIC;
  // num_chan 7 would fail a field check, but with the magic present the window is accepted anyway.
  with_magic.num_chan = 7;  // the magic alone vouches for the window
  // Width 4096 is at the limit this probe allows; 4097 in too_wide is rejected.
  RAS_raster loose = rla_header(0, 0, 4096, 9, 1, 1);  // fails the read test, passes this one
  RAS_raster too_wide = rla_header(0, 0, 4097, 9, 3, 0);
  int16_t alias[4] = {10, 5, 3, 7};
  struct Case {
    std::string name;
    Bytes bytes;
    int result;
    MX_box_i box;
  } cases[] = {
      {"s.rgb", read(path("s.rgb")), 1, {0, 0, 260, 99}},
      {"m.rla", Bytes(reinterpret_cast<uint8_t *>(&with_magic),
                      reinterpret_cast<uint8_t *>(&with_magic) + RAS_HEADER_SIZE), 1, {5, 6, 40, 50}},
      {"l.rla", Bytes(reinterpret_cast<uint8_t *>(&loose),
                      reinterpret_cast<uint8_t *>(&loose) + RAS_HEADER_SIZE), 1, {0, 0, 4096, 9}},
      {"w.rla", Bytes(reinterpret_cast<uint8_t *>(&too_wide),
                      reinterpret_cast<uint8_t *>(&too_wide) + RAS_HEADER_SIZE), -1, {}},
      {"p.als", Bytes(reinterpret_cast<uint8_t *>(alias), reinterpret_cast<uint8_t *>(alias) + 8),
       1, {3, 7, 12, 11}},
  };
  for (const auto &c : cases) {
    // s.rgb already exists from RAS_write above; every other case is written as raw header bytes.
    std::string p = c.name == "s.rgb" ? path(c.name) : write(c.name, c.bytes);
    // Presetting every field to -9 makes a field the probe failed to set show up in the
    // comparison.
    MX_box_i box = {-9, -9, -9, -9};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RAS_read_window(p.c_str(), &box), c.result) << c.name;
    std::string err = testing::internal::GetCapturedStderr();
    if (c.result == 1) {
      EXPECT_EQ(box.x0, c.box.x0) << c.name;
      EXPECT_EQ(box.y0, c.box.y0) << c.name;
      EXPECT_EQ(box.x1, c.box.x1) << c.name;
      EXPECT_EQ(box.y1, c.box.y1) << c.name;
    } else {
      EXPECT_EQ(err, "Cannot interpret " + p + "\n");
    }
  }
  MX_box_i box;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RAS_read_window(path("none").c_str(), &box), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RAS_read ERROR: cannot open " + path("none") + ": No such file or directory\n");
}

}  // namespace
