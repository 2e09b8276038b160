#include "kiv.h"
#include "kiv_internal.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each test runs in a directory of its own, where ".kiv_position" is written.
class KivPosition : public testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch_.dir());
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  static void put(const std::string &text) { testkit::write_text(".kiv_position", text); }
  static std::string file() { return testkit::read_text(".kiv_position"); }
  static std::string read(const char *name) {
    int v[4];
    if (!kiv_position_read(name, &v[0], &v[1], &v[2], &v[3])) return "none";
    return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) +
           " " + std::to_string(v[3]);
  }
  testkit::ScratchDir scratch_;
  std::filesystem::path old_;
};

TEST_F(KivPosition, MissingFileHasNoPositionAndAWriteCreatesIt) {
  EXPECT_EQ(read("A"), "none");
  kiv_position_write("A", -1, 20, 298, 219);
  EXPECT_EQ(file(), "A -1 20 298 219\n");
  EXPECT_EQ(read("A"), "-1 20 298 219");
}

// A name matches only when a blank follows it; the written line goes last.
TEST_F(KivPosition, NamesArePrefixExactAndTheLastWrittenIsLast) {
  put("A 1 2 3 4\nAB 5 6 7 8\nC 9 9 9 9\n");
  EXPECT_EQ(read("A"), "1 2 3 4");
  EXPECT_EQ(read("AB"), "5 6 7 8");
  EXPECT_EQ(read("B"), "none");
  kiv_position_write("AB", 10, 11, 12, 13);
  EXPECT_EQ(file(), "A 1 2 3 4\nC 9 9 9 9\nAB 10 11 12 13\n");
}

// Lines without four usable numbers are no position; the next write of the name drops them.
TEST_F(KivPosition, IncompleteOrOutOfRangeLinesAreIgnored) {
  const char *lines[] = {"A 1 2 3\n", "A 1 2 x 4\n", "A 1 2 3 99999999999\n", "A  \n"};
  for (const char *line : lines) {
    SCOPED_TRACE(line);
    put(std::string(line) + "B 1 1 1 1\n");
    EXPECT_EQ(read("A"), "none");
    kiv_position_write("A", 5, 6, 7, 8);
    EXPECT_EQ(file(), "B 1 1 1 1\nA 5 6 7 8\n");
  }
  put("A 1 2 3\nA 4 5 6 7\n");
  EXPECT_EQ(read("A"), "4 5 6 7");
  put(std::string("A ") + std::to_string(INT_MIN) + " 0 " + std::to_string(INT_MAX) + " 0\n");
  EXPECT_EQ(read("A"), std::to_string(INT_MIN) + " 0 " + std::to_string(INT_MAX) + " 0");
}

// Lines of any length survive a rewrite whole and are matched whole.
TEST_F(KivPosition, LongLinesAndLongNames) {
  std::string long_name(3000, 'n'), other(5000, 'o');
  put(other + " 1 2 3 4\n" + long_name + "x 7 7 7 7\n");
  kiv_position_write(long_name.c_str(), 1, 2, 3, 4);
  EXPECT_EQ(read(long_name.c_str()), "1 2 3 4");
  EXPECT_EQ(read((long_name + "x").c_str()), "7 7 7 7");
  EXPECT_EQ(file(), other + " 1 2 3 4\n" + long_name + "x 7 7 7 7\n" + long_name + " 1 2 3 4\n");
}

TEST_F(KivPosition, ALineBreakInANameStaysOnItsLine) {
  kiv_position_write("two\nlines", 1, 2, 3, 4);
  EXPECT_EQ(file(), "two lines 1 2 3 4\n");
  EXPECT_EQ(read("two\nlines"), "1 2 3 4");
  kiv_position_write("two\nlines", 5, 6, 7, 8);
  EXPECT_EQ(file(), "two lines 5 6 7 8\n");
}

// The file is replaced by a new one: a second name for the old file keeps the old text,
// and no temporary file stays behind.
TEST_F(KivPosition, RewriteReplacesTheFileWhole) {
  put("A 1 2 3 4\n");
  chmod(".kiv_position", 0640);
  ASSERT_EQ(link(".kiv_position", "old"), 0);
  kiv_position_write("B", 5, 6, 7, 8);
  EXPECT_EQ(file(), "A 1 2 3 4\nB 5 6 7 8\n");
  std::ifstream old("old");
  std::string line;
  std::getline(old, line);
  EXPECT_EQ(line, "A 1 2 3 4");
  struct stat st;
  ASSERT_EQ(stat(".kiv_position", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int entries = 0;
  for (auto &e : std::filesystem::directory_iterator(".")) entries += e.exists();
  EXPECT_EQ(entries, 2);
}

TEST_F(KivPosition, TargetsThatAreNotPlainFilesAreLeftAlone) {
  std::ofstream("elsewhere") << "keep\n";
  ASSERT_EQ(symlink("elsewhere", ".kiv_position"), 0);
  kiv_position_write("A", 1, 2, 3, 4);
  EXPECT_TRUE(std::filesystem::is_symlink(".kiv_position"));
  std::ifstream in("elsewhere");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "keep");

  std::filesystem::remove(".kiv_position");
  std::filesystem::create_directory(".kiv_position");
  kiv_position_write("A", 1, 2, 3, 4);
  EXPECT_TRUE(std::filesystem::is_directory(".kiv_position"));
  EXPECT_EQ(read("A"), "none");
}

// A window without a stored position goes beside the program's windows: along the top row
// from the left first, then below; never over another while the screen has room, and where it
// covers least when it has none.
TEST(KivPlace, BesideTheWindowsAlreadyThere) {
  const int W = 1920, H = 1200;
  const kiv_place panel = {0, 0, 266, 555}, stored = {200, 100, 266, 555};
  const struct {
    const char *what;
    std::vector<kiv_place> taken;
    int width, height;
    kiv_place want;
  } cases[] = {
      {"the first window takes the corner", {}, 400, 300, {0, 0, 400, 300}},
      {"right of the main panel, a gap apart", {panel}, 320, 240, {276, 0, 320, 240}},
      {"then right of both", {panel, {276, 0, 320, 240}}, 240, 80, {606, 0, 240, 80}},
      {"left of a stored panel where that leaves room", {stored}, 150, 90, {0, 0, 150, 90}},
      {"right of a stored panel where the left is too narrow", {stored}, 320, 240, {476, 0, 320, 240}},
      {"below when the top row is full", {{0, 0, 1000, 500}, {1010, 0, 900, 300}}, 800, 400, {1010, 340, 800, 400}},
      {"beside a lower window before below it", {{0, 0, 1900, 500}, {0, 540, 600, 100}}, 400, 400,
       {610, 540, 400, 400}},
      {"no room: the spot that covers least, on the screen", {{0, 0, 1900, 1190}}, 400, 400, {1520, 800, 400, 400}},
      {"far-off stored places keep the arithmetic in range", {{INT_MAX - 10, INT_MAX - 10, 400, 400}}, 300, 200,
       {0, 0, 300, 200}},
      {"a window larger than the screen starts at the corner", {panel}, 2500, 1500, {0, 0, 2500, 1500}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    kiv_place got = kiv_free_place(c.taken, W, H, c.width, c.height);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
  }
}

// Under a window manager the places are those of the windows inside their frames, and it is the
// frames that keep apart and lie on the screen, also where no room is left.
TEST(KivPlace, FramesKeepApartAndOnTheScreen) {
  const int W = 1920, H = 1200;
  kiv_frame frame;
  frame.left = 2;
  frame.top = 21;
  frame.right = 2;
  frame.bottom = 2;
  const struct {
    const char *what;
    std::vector<kiv_place> taken;
    int width, height;
    kiv_place want;
  } cases[] = {
      {"the first window's frame takes the corner", {}, 400, 300, {2, 21, 400, 300}},
      {"right of the main panel's frame, a gap apart", {{2, 21, 266, 555}}, 320, 240, {282, 21, 320, 240}},
      {"no room: the frame that covers least, on the screen", {{2, 21, 1896, 1160}}, 400, 400, {1518, 798, 400, 400}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    kiv_place got = kiv_free_place(c.taken, W, H, c.width, c.height, frame);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_GE(got.x - frame.left, 0);
    EXPECT_GE(got.y - frame.top, 0);
    EXPECT_LE(got.x + got.width + frame.right, W);
    EXPECT_LE(got.y + got.height + frame.bottom, H);
  }
}

}  // namespace
