// Any text must evaluate without a crash, with a known error state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "expr.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The error lines are not under test here.
  if (!freopen("/dev/null", "w", stdout)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  expr_evaluate(text.c_str());
  if (expr_state != 0 && expr_state != -1 && expr_state != -2) abort();
  return 0;
}
