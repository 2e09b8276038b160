// The brannow program as users start it: the command-line matrix, start-up faults and signals,
// all without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "mp.h"
#include "ras.h"
#include "testkit.h"

// Needed so that the child's environment can be built from this process's own.
extern char **environ;

namespace {

// Every run prints this line to standard output before anything else, so the exact comparisons of
// `out` below start with it.
const std::string kBanner = "Brannow version 1.7 May  6 2002\n";
// Ends without a line break, so a run that shows the usage has standard output exactly equal to
// kBanner + kUsage.
const std::string kUsage =
    "usage:  brannow [track.mp] [-source prefix] [-o output_prefix] [-match other_track.mp]\n"
    "                  [-a minframe] [-z maxframe] [-s step]\n"
    "                  [-inverse] [-integer] [-fast] [-wrap]\n"
    "                  [-translate_x] [-translate_y] [-rotate] [-scale] [-cineon]\n"
    "                  [-texture image.rgb] [-rotate rotate.mp rotatepath]\n"
    "which:  calculates translate, rotate, and scale paramters to steady images\n"
    "where:  track.mp       is the multipath file that stores tracking information\n"
    "      \t prefix         is the root name of the raster images\n"
    "  The rest of these arguments only apply to the batch frame process\n"
    "        output_prefix  specifies the output prefix, for batch computation\n"
    "        other_track.mp is a different track file.  The output frames are tracked to\n"
    "                       the specified track file\n"
    "        -translate_x   don't change the x translation value\n"
    "        -translate_y   don't change the y translation value\n"
    "        -rotate        don't change the rotation value\n"
    "        -scale         don't change the scale value\n"
    "        -integer       [obsolete] only do integer tracking\n"
    "        -wrap          wrap when translating images\n"
    "        -fast          use fast bilinear interpolation\n"
    "        -cineon        output cineon format images\n"
    "        -image.rgb     image to texture map onto objects\n"
    "        rotate.mp rotatepath  multipathfile and pathname to replace object rotation";

std::string slurp(const std::string &name) { return testkit::read_text(name); }

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Filled only by finish(): the exit code on a normal exit, minus the signal number when a signal
// killed the run, -1000 otherwise.
struct Result {
  int status;  // exit status, or -signal
  std::string out, err;
};

// Each test gets its own scratch directory. The runs start inside it, so names such as "t.mp"
// resolve there. Their output goes to .stdout and .stderr, which each run truncates, so a Result
// belongs to the last run only.
class Brannow : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.dir();
    ASSERT_FALSE(dir_.empty());
    // Runs started through setpriv as uid 65534 must be able to enter the directory to reach their
    // files.
    chmod(dir_.c_str(), 0755);  // the unprivileged runs reach their files
  }

  std::string file(const std::string &name) const { return dir_ + "/" + name; }

  // The program's environment: this one without a display or frame-range variables.
  static std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
      // A variable with no '=' gives npos to substr, so the whole string becomes its key.
      std::string kv = *e, key = kv.substr(0, kv.find('='));
      // Without DISPLAY no window can open. Dropping the frame-range variables leaves the command
      // line and the track file as the only sources of the range.
      bool drop = key == "DISPLAY";
      for (const char *v : {"minframe", "maxframe", "curframe", "firstframe", "lastframe", "step", "viewport",
                            "active_viewport", "window"})
        drop = drop || key == v;
      if (!drop) env.push_back(kv);
    }
    return env;
  }

  // Starts the program in the scratch directory; stdin is a pipe when keep_stdin is set.
  pid_t start(const std::vector<std::string> &args, const std::vector<std::string> &prefix, int *stdin_fd) {
    // The prefix comes first so that a wrapper can exec the program; with the setpriv prefix the
    // program runs as 65534 with no groups.
    std::vector<std::string> argv = prefix;
    argv.push_back(testkit::program("brannow"));
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = child_environment();
    int in[2] = {-1, -1};
    // The pipe exists only when the caller asks for stdin. If pipe() fails the result is -1, which
    // callers check with ASSERT_GT(pid, 0).
    if (stdin_fd && pipe(in) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      // Exit status 126 marks a child that failed before exec, and 127 (below) one whose exec
      // failed, so neither can pass for the program's own status 0 or 1.
      if (chdir(dir_.c_str()) != 0 || !testkit::default_signals()) _exit(126);
      // O_TRUNC makes each run's output replace the previous run's.
      int o = open(file(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(file(".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Without a pipe, stdin is /dev/null, so a read of stdin ends at once rather than waiting on
      // the test's terminal.
      int i = stdin_fd ? in[0] : open("/dev/null", O_RDONLY);
      dup2(i, 0);
      dup2(o, 1);
      dup2(e, 2);
      // The child keeps no write end, so the program sees end of input only once the test closes
      // its own end.
      if (stdin_fd) close(in[1]);
      std::vector<char *> cargv, cenv;
      for (auto &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
      cargv.push_back(nullptr);
      for (auto &kv : env) cenv.push_back(const_cast<char *>(kv.c_str()));
      cenv.push_back(nullptr);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    if (stdin_fd) {
      // The parent keeps only the write end. The caller holds it open while the program waits on
      // its read, and closes it after finish().
      close(in[0]);
      *stdin_fd = in[1];
    }
    return pid;
  }

  Result finish(pid_t pid) {
    int status = 0;
    // Waiting for the exit first means both output files are complete before they are read.
    waitpid(pid, &status, 0);
    // Example: a run ended by SIGINT gives -2, and exit(1) gives 1.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
    return {code, slurp(file(".stdout")), slurp(file(".stderr"))};
  }

  Result run(const std::vector<std::string> &args, const std::vector<std::string> &prefix = {}) {
    return finish(start(args, prefix, nullptr));
  }

  void write_track(const std::string &name, std::vector<MP_path *> paths) {
    MP_head *h = MP_create();
    // The paths go into the head in the given order, which is the order the file stores them.
    for (MP_path *p : paths) MP_path_add(h, p);
    ASSERT_EQ(MP_write(h, file(name).c_str()), 0);
    MP_destroy(h);
  }

  void write_frame(const std::string &name) {
    // Only the frame's existence and readability matter to these tests; its pixels are never
    // looked at.
    RAS_raster *r = RAS_create(0, 0, 15, 9, 3, 0);
    RAS_write_sgi(r, file(name).c_str());
    RAS_free(r);
  }

  testkit::ScratchDir scratch_;
  std::string dir_;
};

// parser_says is null where no particular line on stderr is checked. Every case must still print
// the usage and exit with 0.
TEST_F(Brannow, UsageOnArgumentFaults) {
  struct Case {
    std::vector<std::string> args;
    const char *parser_says;
  } cases[] = {
      {{"-"}, nullptr},
      {{"-bogus"}, "unrecognized arg: -bogus"},
      {{"t.mp", "-rotate", "r.mp"}, "-rotate"},
      {{"a.mp", "b.mp"}, nullptr},
      {{"-texture"}, nullptr},
      // Words beginning with "--" are never file names: without a display there is no X error,
      // and no file of that name is made.
      {{"--help"}, nullptr},
      {{"t.mp", "--verbose"}, "unrecognized arg: --verbose"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Result r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + kUsage) << "the usage text ends without a line break";
    if (c.parser_says) {
      EXPECT_TRUE(contains(r.err, c.parser_says)) << r.err;
    }
    // Each fault is caught before any window would be opened, so nothing complains about a missing
    // display.
    EXPECT_FALSE(contains(r.err, "display")) << r.err;
  }
  // "t.mp" and "--help" appear in the cases, yet an argument fault must create neither file.
  EXPECT_EQ(access(file("t.mp").c_str(), F_OK), -1);
  EXPECT_EQ(access(file("--help").c_str(), F_OK), -1);

  // A frame-range option with a bad value: one line naming the value, and no other fault.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"t.mp", "-a", "abc"}, {"t.mp", "-a", "abc", "-o", "out."}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "ANI ERROR: <<<bad -a flag: \"abc\">>>\n");
    EXPECT_EQ(r.out, kBanner + kUsage);
  }
}

TEST_F(Brannow, BatchRoad) {
  // A batch run with no track file exits with 1, unlike the argument faults above.
  Result r = run({"-o", "out."});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brannow ERROR: no -mp flag specified\n");
  EXPECT_EQ(r.out, kBanner + kUsage);

  // A track file that is not there is no new one in batch: there are no keys to steady by.
  r = run({"nosuch.mp", "-o", "out."});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mp ERROR: cannot open path file nosuch.mp: No such file or directory\nbrannow ERROR: cannot open mp file nosuch.mp\n");
  // A missing file shows only the banner, not the usage.
  EXPECT_EQ(r.out, kBanner) << "a file that is not there is no fault of the command line";
  EXPECT_EQ(access(file("nosuch.mp").c_str(), F_OK), -1) << "a batch run writes no track file";

  // The batch road reads no "-rotate" file and needs no display.
  write_track("t.mp", {MP_path_create("preferences", 0, nullptr, 0, nullptr)});
  const std::string before = slurp(file("t.mp"));
  // "-rotate none.mp" names a file that does not exist; batch must not read it, so no "rotation"
  // line appears.
  r = run({"t.mp", "-o", "out.", "-rotate", "none.mp", "spin", "-wrap"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "brannow ERROR: no keys in motion path of t.mp\n")) << r.err;
  EXPECT_FALSE(contains(r.err, "rotation")) << r.err;
  EXPECT_FALSE(contains(r.out, "pixel aspect")) << "no window: " << r.out;
  EXPECT_EQ(slurp(file("t.mp")), before) << "a batch run writes no track file";
}

TEST_F(Brannow, RotateFileFaults) {
  MP_path *spin = MP_path_create("spin", 0, nullptr, 0, nullptr);
  write_track("rot.mp", {spin});
  // The rotation file is checked before the missing t.mp matters, and these faults exit with 255.
  Result r = run({"t.mp", "-rotate", "none.mp", "spin"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(contains(r.err, "ERROR: cannot open rotation mpfile none.mp\n")) << r.err;
  // rot.mp holds only "spin", so "tilt" is not found.
  r = run({"t.mp", "-rotate", "rot.mp", "tilt"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "ERROR: cannot find 'tilt' in rotation mpfile 'rot.mp'\n");
}

TEST_F(Brannow, TrackFilesThatCannotBeUsedEndTheStart) {
  std::ofstream(file("junk.mp")) << "not a multipath file";
  Result r = run({"junk.mp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "brannow ERROR: cannot read track file junk.mp\n")) << r.err;
  EXPECT_EQ(slurp(file("junk.mp")), "not a multipath file");

  // A file cut short inside its last path, or inside the record of a path after it (the first
  // 20 bytes of one), at start-up, in batch and as the "-rotate" file: the paths before the
  // cut are not the file, and a Write would put them in its place.
  MP_path *prefs = MP_path_create("preferences", 0, nullptr, 0, nullptr);
  MP_path *spin = MP_path_create("spin", 0, nullptr, 0, nullptr);
  const char *xy[] = {"x", "y"};
  MP_path *last = MP_path_create("last", 0, nullptr, 2, xy);
  MP_append_points(last, 2);
  write_track("cut.mp", {prefs, spin, last});
  const std::string whole = slurp(file("cut.mp"));
  // Two damaged copies: the last 2 bytes dropped, or the 20 bytes from offset 8 appended at the
  // end, which starts a record that ends too soon.
  for (const std::string &cut : {whole.substr(0, whole.size() - 2), whole + whole.substr(8, 20)}) {
    std::ofstream(file("cut.mp"), std::ios::binary | std::ios::trunc) << cut;
    for (const std::vector<std::string> &args : {std::vector<std::string>{"cut.mp"}, {"cut.mp", "-o", "out."}}) {
      r = run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(contains(r.err, "mp ERROR: cut.mp: path ")) << "the library's line: " << r.err;
      EXPECT_TRUE(contains(r.err, "brannow ERROR: cannot read track file cut.mp\n")) << r.err;
    }
    r = run({"t.mp", "-rotate", "cut.mp", "spin"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(contains(r.err, "ERROR: cannot open rotation mpfile cut.mp\n")) << r.err;
    // A file that cannot be read is left exactly as it was.
    EXPECT_EQ(slurp(file("cut.mp")), cut);
  }

  write_track("locked.mp", {MP_path_create("preferences", 0, nullptr, 0, nullptr)});
  chmod(file("locked.mp").c_str(), 0444);
  // The file is mode 0444 and the run is not root, so it can be read but not written, and the
  // program refuses to start.
  r = run({"locked.mp"}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brannow ERROR: can't read or write locked.mp\n");
}

TEST_F(Brannow, StartUpReadsTheFirstFrameBeforeAnyWindow) {
  MP_path *prefs = MP_path_create("preferences", 0, nullptr, 0, nullptr);
  write_track("t.mp", {prefs});
  Result r = run({"t.mp", "-source", "shot.", "-a", "2", "-z", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "cannot open shot.2 (tried shot. followed by 2.rgb, 0002.rgb, ")) << r.out;
  EXPECT_FALSE(contains(r.out, "frame range comes from")) << "the range was given";
  // A new track file without a range looks for frame 0, and says where the range comes from.
  r = run({"new.mp", "-source", "shot."});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "cannot open shot.0 (tried shot. followed by 0.rgb, ")) << r.out;
  EXPECT_TRUE(contains(r.out, ", 0.tga); the frame range comes from -a and -z or the track file's preferences\n"))
      << r.out;

  write_frame("shot.0002.rgb");
  r = run({"t.mp", "-source", "shot.", "-a", "2", "-z", "4"});
  EXPECT_NE(r.status, 0) << "the windows need a display";
  EXPECT_TRUE(contains(r.out, kBanner + "pixel aspect ratio = ")) << r.out;
  // The line is 22 characters long, so this holds only when it appears exactly twice, back to
  // back. A single read gives find == rfind.
  EXPECT_EQ(r.out.find("reading shot.0002.rgb\n"), r.out.rfind("reading shot.0002.rgb\n") - 22)
      << "read twice: " << r.out;
}

// A frame that is there but may not be read is named, with the reason, rather than taken for
// a missing one (for a user who is not root: root may read anything).
TEST_F(Brannow, AFrameThatMayNotBeReadIsNamed) {
  write_track("t.mp", {MP_path_create("preferences", 0, nullptr, 0, nullptr)});
  // 0666 lets uid 65534 read and write the track, so the only fault left is the frame.
  chmod(file("t.mp").c_str(), 0666);
  write_frame("shaky.0003.rgb");
  // Mode 0 makes the frame unreadable, but it still exists, so no "cannot open" search line
  // appears.
  chmod(file("shaky.0003.rgb").c_str(), 0);
  Result r = run({"t.mp", "-source", "shaky.", "-a", "3", "-z", "3"},
                 {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: cannot read shaky.0003.rgb: Permission denied\n");
  EXPECT_FALSE(contains(r.out, "cannot open")) << r.out;
}

TEST_F(Brannow, FrameRangeWarnings) {
  write_track("t.mp", {MP_path_create("preferences", 0, nullptr, 0, nullptr)});
  Result r = run({"t.mp", "-o", "out.", "-s", "0"});
  // Only the warnings are checked here; the run's status is left alone.
  EXPECT_TRUE(contains(r.err, "brannow WARNING: frame step 0 is below 1, using 1\n")) << r.err;
  r = run({"t.mp", "-o", "out.", "-a", "9", "-z", "3"});
  EXPECT_TRUE(contains(r.err, "brannow WARNING: maximum frame 3 is below minimum frame 9, using 9\n")) << r.err;
}

// Waits until the program blocks reading its standard input ("-stdin").
bool wait_for_stdin_read(pid_t pid) {
  std::string where = "/proc/" + std::to_string(pid) + "/syscall";
  for (int i = 0; i < 2000; i++) {
    if (slurp(where).rfind("0 0x0 ", 0) == 0) return true;  // read(0, ...)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(Brannow, SignalsEndTheProgramWithStatusZero) {
  for (int sig : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    int in = -1;
    pid_t pid = start({"-stdin"}, {}, &in);
    ASSERT_GT(pid, 0);
    // The signal is sent only once the program is blocked in its read, so it lands in the running
    // program rather than during start-up.
    ASSERT_TRUE(wait_for_stdin_read(pid));
    kill(pid, sig);
    Result r = finish(pid);
    // The pipe stays open until here, so the read could not end through end of input before the
    // signal came.
    close(in);
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
