// Writers report failure, and a failed write never destroys the file it would replace.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ras_formats_test_util.h"

namespace {

using namespace ras_test;

// A file name in the scratch directory, whose extension marks the format, paired with the entry
// point that writes it.
struct Writer {
  const char *name;
  std::function<int(RAS_raster *, const char *)> write;
};

// Built once as a function-local static and shared by every test in this file; RAS_write appears
// under several names.
const std::vector<Writer> &writers() {
  static const std::vector<Writer> w = {
      {"out.rgb", RAS_write},
      {"out.rgb16", RAS_write},
      {"verbatim.rgb", RAS_write_sgi_verbatim},
      {"out.cin", RAS_write},
      {"out.tif", RAS_write},
      {"out.jpg", RAS_write},
      {"out.tga", RAS_write},
      {"rle.tga", RAS_write_targa_rle},
  };
  return w;
}

// Keeps every name except "." and "..", so leftover hidden temporaries are listed too; the "no
// temporary left behind" checks rely on this.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
      names.push_back(e->d_name);
  closedir(d);
  return names;
}

class Replace : public Scratch {};

// The small image is written first so there is an old file to protect. Its mode is set to 0640 so
// the later successful write can show that permissions are kept.
TEST_F(Replace, FailedWriteKeepsTheOldFile) {
  Raster big = pattern(false, 0, 0, 299, 199, 3, 1);
  Raster small = pattern(false, 0, 0, 3, 3, 3, 0);
  // A write past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignored, the
  // write fails with EFBIG instead. The old handler is restored after the loop.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  for (const Writer &w : writers()) {
    SCOPED_TRACE(w.name);
    std::string p = path(w.name);
    // The first write must succeed and print nothing containing "ERROR".
    ASSERT_EQ(stderr_of([&] { EXPECT_EQ(w.write(small.get(), p.c_str()), 0); }).find("ERROR"), std::string::npos);
    ASSERT_EQ(chmod(p.c_str(), 0640), 0);
    Bytes before = read(p);
    // Past a file-size limit every write fails with EFBIG.
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    // A 3000-byte soft limit: the big image's write must fail under it, which the checks below
    // require.
    low.rlim_cur = 3000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    int status = 0;
    std::string err = stderr_of([&] { status = w.write(big.get(), p.c_str()); });
    // The limit is restored right after the failing write so the reads and the later write are not
    // cut short.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(status, 0);
    // The error message must name the target path.
    EXPECT_NE(err.find(p), std::string::npos) << err;
    // The old bytes must survive unchanged, and the directory must hold only this writer's file.
    EXPECT_EQ(read(p), before);
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{w.name});  // no temporary left behind
    // A write that succeeds replaces the file and keeps its permissions.
    stderr_of([&] { EXPECT_EQ(w.write(big.get(), p.c_str()), 0); });
    EXPECT_NE(read(p), before);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The replacement must carry the 0640 mode set earlier.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Removed so the next writer's directory listing sees only its own file.
    unlink(p.c_str());
  }
  signal(SIGXFSZ, old_handler);
}

// For each extension, null.<ext> is made a symlink to /dev/null; "rle.tga" gives "null.tga". The
// write through the link must succeed, and lstat must still see a link afterwards.
TEST_F(Replace, DevicesAreWrittenInPlace) {
  Raster r = pattern(false, 0, 0, 3, 3, 3, 0);
  for (const Writer &w : writers()) {
    std::string name = w.name;
    std::string link = path("null" + name.substr(name.find('.')));
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    EXPECT_EQ(w.write(r.get(), link.c_str()), 0) << w.name;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << w.name;
    unlink(link.c_str());
  }
}

// The target lies in a directory "missing" that is never created; every writer must return nonzero
// and name the path on stderr.
TEST_F(Replace, UnwritableTargetsAreReported) {
  Raster r = pattern(false, 0, 0, 3, 3, 3, 0);
  for (const Writer &w : writers()) {
    std::string p = path(std::string("missing/") + w.name);
    std::string err = stderr_of([&] { EXPECT_NE(w.write(r.get(), p.c_str()), 0) << w.name; });
    EXPECT_NE(err.find(p), std::string::npos) << err;
  }
}

// Yields 0 when stat fails.
ino_t inode_of(const std::string &name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every kind of output name a user gives, through a program (ras_write_probe) and every
// writer, also those that go back to offsets in their file (SGI, Cineon, TIFF): replaced where
// that is safe, otherwise written in place, and a failure always reported.
TEST_F(Replace, EveryKindOfOutputNameThroughAProgram) {
  // Writer names the probe takes as its last argument.
  const char *writers[] = {"sgi", "sgi_verbatim", "cineon", "tiff", "jpeg", "targa", "targa_rle"};
  Raster image = pattern(false, 0, 0, 36, 22, 3, 1);
  std::string in = path("in.rgb");
  ASSERT_EQ(RAS_write(image.get(), in.c_str()), 0);
  // The directory and input are opened up so an unprivileged run can reach and read in.rgb.
  chmod(dir().c_str(), 0755);
  chmod(in.c_str(), 0644);
  ASSERT_EQ(mkdir(path("locked").c_str(), 0755), 0);
  const std::string probe = testkit::program("ras_write_probe");
  // Root may write any directory, so the read-only one is tried as nobody.
  std::vector<std::string> nobody;
  // As root, setpriv switches to the nobody uid and gid with no supplementary groups. Otherwise
  // the prefix is empty and the run keeps the test's own user.
  if (geteuid() == 0) nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

  // One output target: setup, an argument prefix, the expected exit status, and either where the
  // image lands or the expected failure reason.
  struct Case {
    const char *what;
    std::function<void()> before;
    std::function<std::vector<std::string>()> prefix;  // the probe's arguments follow
    std::string out;
    int status;
    std::string result;  // where the image lands, or the system's reason for the failure
    size_t skip;  // bytes before it there
  };
  // Every case runs once per writer. The append case expects its 8 bytes "earlier\n" to stay in
  // front of the image.
  const Case cases[] = {
      {"a regular file is replaced", [&] { testkit::write_text(path("old"), "old"); },
       [] { return std::vector<std::string>{}; }, path("old"), 0, path("old"), 0},
      {"a hard link keeps sharing the new content",
       [&] {
         testkit::write_text(path("a"), "old");
         ASSERT_EQ(link(path("a").c_str(), path("b").c_str()), 0);
       },
       [] { return std::vector<std::string>{}; }, path("a"), 0, path("b"), 0},
      {"a writable file in a read-only directory is written in place",
       [&] {
         testkit::write_text(path("locked/w"), "old");
         chmod(path("locked/w").c_str(), 0666);
         chmod(path("locked").c_str(), 0555);
       },
       [&] { return nobody; }, path("locked/w"), 0, path("locked/w"), 0},
      {"/dev/stdout into a pipe", [] {},
       [&] {
         // pipefail makes the status the probe's rather than cat's. The probe path becomes $0 and
         // its arguments "$@".
         return std::vector<std::string>{
             "bash", "-c", "set -o pipefail; \"$0\" \"$@\" | cat > " + path("piped")};
       },
       "/dev/stdout", 0, path("piped"), 0},
      {"/dev/stdout into an append redirect", [&] { testkit::write_text(path("log"), "earlier\n"); },
       [&] { return std::vector<std::string>{"bash", "-c", "\"$0\" \"$@\" >> " + path("log")}; },
       "/dev/stdout", 0, path("log"), 8},
      {"/dev/full reports the failure", [] {}, [] { return std::vector<std::string>{}; },
       "/dev/full", 1, "No space left on device", 0},
      {"a missing directory reports the failure", [] {},
       [] { return std::vector<std::string>{}; }, path("no/such/dir/out"), 1, "No such file or directory", 0},
      {"a read-only directory reports the failure", [&] { chmod(path("locked").c_str(), 0555); },
       [&] { return nobody; }, path("locked/new"), 1, "Permission denied", 0},
  };
  for (const char *writer : writers) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(writer) + ": " + c.what);
      c.before();
      std::vector<std::string> argv = c.prefix();
      for (const std::string &a : {probe, in, c.out, std::string(writer)}) argv.push_back(a);
      testkit::Result r = testkit::run(argv);
      // locked goes back to 0755 after every run so cleanup and later cases can reach it; the
      // read-only cases make it 0555 again in their setup.
      chmod(path("locked").c_str(), 0755);
      EXPECT_EQ(r.status, c.status) << r.err;
      // A failure must print one line: the output name, ": ", the system's reason, and a newline.
      if (c.status != 0) {
        // The line names the file and ends with the system's reason.
        EXPECT_NE(r.err.find(c.out + ": " + c.result + "\n"), std::string::npos) << r.err;
        continue;
      }
      EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
      // For the append case, the first 8 bytes must be the earlier text, unchanged.
      Bytes got = read(c.result);
      ASSERT_GE(got.size(), c.skip);
      if (c.skip) {
        EXPECT_EQ(std::string(got.begin(), got.begin() + long(c.skip)), "earlier\n");
      }
      // The image as the writer puts it into a file of its own, decoded the same way.
      std::string alone = path("alone"), ref = path("ref");
      // Whatever follows the skipped prefix is decoded as an image file of its own.
      testkit::write_bytes(alone, Bytes(got.begin() + long(c.skip), got.end()));
      // The reference is written straight to a regular file by the same writer.
      ASSERT_EQ(testkit::run({probe, in, ref, writer}).status, 0);
      Raster expected(RAS_read(ref.c_str())), written(RAS_read(alone.c_str()));
      expect_same_image(expected.get(), written.get());
      // In the hard-link case, a and b must still share one inode, so the image was written into
      // the existing file rather than put in its place.
      if (std::string(c.what).find("hard link") != std::string::npos) {
        EXPECT_EQ(inode_of(path("a")), inode_of(path("b")));
      }
      // Every scratch name is removed after each case so the next one starts empty; names that do
      // not exist are skipped by unlink failing.
      for (const char *name : {"old", "a", "b", "locked/w", "piped", "log", "alone", "ref"})
        unlink(path(name).c_str());
    }
  }
  // After all writers and cases, only the input and the emptied locked directory may remain.
  std::vector<std::string> left = names_in(dir()), locked = names_in(path("locked"));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"in.rgb", "locked"}));  // no temporary left behind
  EXPECT_TRUE(locked.empty());
}

}  // namespace
