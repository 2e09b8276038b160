// tessik: the interactive editor of one multipath file.
#include "tessik.h"

#include <cstring>

#include "arg.h"
#include "util.h"

#include <GL/freeglut.h>

int main(int argc, char **argv) {
  // The C library's malloc, which the GL driver uses in both builds; a sanitizer's is left alone.
  util::tune_allocator();
  util::end_on_out_of_memory("tessik");
  util::fail_writes_past_the_size_limit();
  // The parser would take "--help" for the file's name (and Write would create that file):
  // a word beginning with "--" asks for the usage text instead.
  for (int i = 1; i < argc; i++)
    if (std::strncmp(argv[i], "--", 2) == 0) edit_usage();
  char *file = nullptr;
  if (arg_parse(argc, argv, "%S", &file, "multipath file", nullptr) < 0) edit_usage();
  edit_start(file);
  glutMainLoop();
  return 0;
}
