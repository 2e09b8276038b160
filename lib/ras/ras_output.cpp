/*
 * Opens the destination an image is written to and finishes it. open follows symbolic links to the
 * final target; it writes a device or pipe in place, or else creates an exclusively opened
 * temporary in the target's directory, which commit renames over the target. The calls run open,
 * writes through fd, then commit or discard, and the destructor discards, so an unfinished
 * temporary is unlinked. fd_ at -1 means nothing is open, which makes a second commit or discard
 * return at once.
 */
#include "ras_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace ras_io {

namespace {

// The directory part of a path: "." for a bare name, "/" for a name just under the root, else
// everything before the last slash, so "/a/b" gives "/a".
std::string dir_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a name finally refers to; a dangling link names the file to create. Empty on a
// loop.
std::string resolve_links(const char *name) {
  std::string p = name;
  // Each pass follows one link; after 40 hops the chain counts as a loop and the empty result
  // makes open fail.
  for (int depth = 0; depth < 40; depth++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // A link's st_size is the length of its target; 0 falls back to 255 bytes. The extra byte
    // tells a cut-off read apart: n filling the whole buffer means the target is longer than
    // measured.
    std::vector<char> link(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) return std::string();
    std::string to(link.data(), size_t(n));
    // A relative target is taken from the directory holding the link itself, not from the working
    // directory.
    p = to[0] == '/' ? to : dir_of(p) + "/" + to;
  }
  return std::string();
}

}  // namespace

bool Output::open(const char *path) {
  discard();
  target_ = resolve_links(path);
  if (target_.empty()) return false;
  struct stat st;
  bool exists = stat(target_.c_str(), &st) == 0;
  in_place_ = exists && !S_ISREG(st.st_mode);
  if (in_place_) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd_ >= 0;
  }
  if (exists && access(target_.c_str(), W_OK) != 0) return false;
  size_t slash = target_.rfind('/');
  std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  static unsigned counter;
  // O_EXCL makes an attempt fail on a name already taken. Only EEXIST moves on to the next counter
  // value, for at most 100 names; any other error stops at once.
  for (int attempt = 0; attempt < 100 && fd_ < 0; attempt++) {
    char tag[48];
    snprintf(tag, sizeof tag, ".%ld.%u.tmp", long(getpid()), counter++);
    tmp_ = dir_of(target_) + "/." + base + tag;
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    tmp_.clear();
    return false;
  }
  if (exists) {
    // The new file keeps the old one's owner (only root can give it away) and mode.
    if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
    }
    if (fchmod(fd_, st.st_mode & 07777) != 0) {
    }
  }
  return true;
}

bool Output::commit(bool ok) {
  if (fd_ < 0) return false;
  int fd = fd_;
  fd_ = -1;
  // A failed close counts as a failed write, so the temporary is removed instead of renamed.
  if (::close(fd) != 0) ok = false;
  if (in_place_) return ok;
  // The temporary lies in the target's directory, so rename replaces the target in one step, on
  // the same filesystem.
  if (ok && rename(tmp_.c_str(), target_.c_str()) != 0) ok = false;
  if (!ok) unlink(tmp_.c_str());
  tmp_.clear();
  return ok;
}

void Output::discard() {
  if (fd_ < 0) return;
  commit(false);
}

}  // namespace ras_io
