// Reads "-stdin" argument lines from any bytes and parses each line against an entry list
// of every kind: words stay inside the line buffer and no line breaks the parser.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arg.h"

namespace {

int ignore_words(int, char **words) { return words ? 0 : 1; }

int flag, n, nested_flag, w[3];
unsigned hex;
float f;
double g;
char name[ARG_STRING_SIZE], single[ARG_STRING_SIZE];
arg_spec *nested;

void parse_line(int argc, char **argv) {
  arg_parse(argc, argv,
            "[%s]", name, "name",
            "-v", FLAG, &flag, "verbose",
            "-w %d [%d [%d]]", &w[0], &w[1], &w[2], "widths",
            "-f %f", &f, "float",
            "-g %F", &g, "double",
            "-x %x", &hex, "hexadecimal",
            "-files", SUBR, ignore_words, "files",
            "", SUBR, ignore_words, "the rest",
            "-sub", SUBLIST, nested, "nested (width %d)", 3,
            nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Messages and usage lists are not under test here. The parser's stream is swapped, not
  // file descriptor 2, so the fuzzer's and the sanitizers' reports still get through.
  if (!freopen("/dev/null", "w", stdout)) abort();
  stderr = fopen("/dev/null", "w");
  if (!stderr) abort();
  nested = arg_make_list("-n %d", &n, "count", "-q", FLAG, &nested_flag, "quiet",
                         "[%s]", single, "optional word", nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::vector<char> bytes(data, data + size);
  FILE *in = fmemopen(bytes.data(), size, "r");
  if (!in) return 0;
  char buf[ARG_LINE_SIZE];
  char *words[ARG_LINE_WORDS];
  int quote = 0;
  for (;;) {
    int n = arg_read_line(in, buf, words, &quote);
    if (n == -1) break;
    if (n == -2) continue;  // the parser ends the program here; the reader must go on safely
    if (n > ARG_LINE_WORDS) abort();
    std::vector<char *> argv{const_cast<char *>("hi")};
    for (int k = 0; k < n; k++) {
      if (words[k] < buf || words[k] + strlen(words[k]) >= buf + sizeof buf) abort();
      argv.push_back(words[k]);
    }
    argv.push_back(nullptr);
    parse_line(n + 1, argv.data());
  }
  fclose(in);
  return 0;
}
