// Writers report failure, and a failed write never destroys the file it would replace.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "ras_formats_test_util.h"

namespace {

using namespace ras_test;

struct Writer {
  const char *name;
  std::function<int(RAS_raster *, const char *)> write;
};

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

TEST_F(Replace, FailedWriteKeepsTheOldFile) {
  Raster big = pattern(false, 0, 0, 299, 199, 3, 1);
  Raster small = pattern(false, 0, 0, 3, 3, 3, 0);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  for (const Writer &w : writers()) {
    SCOPED_TRACE(w.name);
    std::string p = path(w.name);
    ASSERT_EQ(stderr_of([&] { EXPECT_EQ(w.write(small.get(), p.c_str()), 0); }).find("ERROR"), std::string::npos);
    ASSERT_EQ(chmod(p.c_str(), 0640), 0);
    Bytes before = read(p);
    // Past a file-size limit every write fails with EFBIG.
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    low.rlim_cur = 3000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    int status = 0;
    std::string err = stderr_of([&] { status = w.write(big.get(), p.c_str()); });
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find(p), std::string::npos) << err;
    EXPECT_EQ(read(p), before);
    EXPECT_EQ(names_in(dir()), std::vector<std::string>{w.name});  // no temporary left behind
    // A write that succeeds replaces the file and keeps its permissions.
    stderr_of([&] { EXPECT_EQ(w.write(big.get(), p.c_str()), 0); });
    EXPECT_NE(read(p), before);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    unlink(p.c_str());
  }
  signal(SIGXFSZ, old_handler);
}

TEST_F(Replace, DevicesAreWrittenInPlace) {
  Raster r = pattern(false, 0, 0, 3, 3, 3, 0);
  for (const Writer &w : writers()) {
    std::string name = w.name;
    if (name == "out.tif") continue;  // libtiff reads back what it wrote: it needs a real file
    std::string link = path("null" + name.substr(name.find('.')));
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    EXPECT_EQ(w.write(r.get(), link.c_str()), 0) << w.name;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << w.name;
    unlink(link.c_str());
  }
}

TEST_F(Replace, UnwritableTargetsAreReported) {
  Raster r = pattern(false, 0, 0, 3, 3, 3, 0);
  for (const Writer &w : writers()) {
    std::string p = path(std::string("missing/") + w.name);
    std::string err = stderr_of([&] { EXPECT_NE(w.write(r.get(), p.c_str()), 0) << w.name; });
    EXPECT_NE(err.find(p), std::string::npos) << err;
  }
}

}  // namespace
