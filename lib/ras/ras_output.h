// Replacing an image file whole: the writers put every byte into a temporary beside the
// target and only a complete write is renamed over it, so a full disk, a size limit or a
// failed encoder leaves the old image as it was.
#ifndef RAS_RAS_OUTPUT_H
#define RAS_RAS_OUTPUT_H

#include <string>

namespace ras_io {

class Output {
 public:
  Output() = default;
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;
  ~Output() { discard(); }

  // Opens the place the bytes go: a new temporary beside the file path finally names
  // (following symbolic links), or the file itself when it exists and is not a regular file
  // (a device or a pipe). False when neither can be opened or the file is not writable.
  bool open(const char *path);
  int fd() const { return fd_; }
  // The replace step: closes and renames the temporary over the target, keeping the old
  // file's permissions. ok false (the caller's write failed) or any failure here removes the
  // temporary instead. True only when the new file is in place.
  bool commit(bool ok = true);
  // Closes and removes the temporary; the target is untouched.
  void discard();

 private:
  int fd_ = -1;
  bool in_place_ = false;
  std::string target_, tmp_;
};

}  // namespace ras_io

#endif
