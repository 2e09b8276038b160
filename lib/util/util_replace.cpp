// Writing a file through a temporary that replaces it only when it is whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util.h"

namespace util {

namespace {

std::string dir_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a name finally refers to, following symbolic links (also dangling ones, so
// that writing through a link creates its target); empty on a link loop.
std::string resolve_links(const char *name) {
  std::string p = name;
  for (int depth = 0; depth < 40; depth++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> link(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n < 0 || size_t(n) >= link.size()) return std::string();
    std::string target(link.data(), size_t(n));
    p = target[0] == '/' ? target : dir_of(p) + "/" + target;
  }
  return std::string();
}

// A new, exclusive temporary file beside the target; created like fopen's "w" would
// create the target (0666 less the umask) unless the caller sets the mode afterwards.
int make_temp(const std::string &target, std::string &tmp) {
  std::string dir = dir_of(target);
  size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static unsigned counter;
  for (int attempt = 0; attempt < 100; attempt++) {
    char tag[32];
    std::snprintf(tag, sizeof tag, ".%ld.%u", static_cast<long>(getpid()), counter++);
    tmp = dir + "/." + base + tag + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool Replacement::open(const char *name) {
  target_ = resolve_links(name);
  struct stat st;
  bool exists = !target_.empty() && stat(target_.c_str(), &st) == 0;
  in_place_ = exists && !S_ISREG(st.st_mode);
  if (!target_.empty()) {
    if (in_place_)
      fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    else if (!exists || access(target_.c_str(), W_OK) == 0)
      fd_ = make_temp(target_, tmp_);
  }
  if (fd_ < 0) return false;
  if (exists && !in_place_) {
    // Keep the replaced file's owner and permissions.
    if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
      // Only root may give the file away; otherwise it stays ours.
    }
    if (fchmod(fd_, st.st_mode & 07777) != 0) {
      // The file still gets written; it keeps the mode it was created with.
    }
  }
  return true;
}

int Replacement::finish(int err) {
  if (fd_ < 0) return err ? err : EBADF;
  if (::close(fd_) != 0 && !err) err = errno;
  fd_ = -1;
  if (!err && !in_place_ && rename(tmp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err && !in_place_) unlink(tmp_.c_str());
  tmp_.clear();
  return err;
}

Replacement::~Replacement() {
  if (fd_ < 0) return;
  ::close(fd_);
  if (!in_place_) unlink(tmp_.c_str());
}

}  // namespace util
