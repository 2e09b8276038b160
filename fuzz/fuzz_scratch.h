// A private scratch directory for the files a fuzz target hands to readers that take a path:
// made on first use and removed, with everything in it, when the run ends.
#ifndef FUZZ_FUZZ_SCRATCH_H
#define FUZZ_FUZZ_SCRATCH_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The directory, without a trailing slash. A plain array, so that it outlives the static
// objects the exit handler may run after.
inline const char *fuzz_scratch_dir() {
  static char dir[] = "/tmp/vfx_fuzz_XXXXXX";
  static const bool made = [] {
    if (!mkdtemp(dir)) abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    return true;
  }();
  (void)made;
  return dir;
}

inline std::string fuzz_scratch_path(const std::string &name) {
  return std::string(fuzz_scratch_dir()) + "/" + name;
}

#endif
