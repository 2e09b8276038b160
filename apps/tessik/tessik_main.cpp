// tessik: the interactive editor of one multipath file.
#include "tessik.h"

#include <cstring>

#include "arg.h"
#include "util.h"

#include <GL/freeglut.h>

// The program is linked with Electric Fence. Mesa asks for zero-byte blocks and needs
// 16-byte alignment; both are set here rather than through the environment, so that the
// program runs the same from any shell. A build without Electric Fence ignores them.
extern "C" {
int EF_ALLOW_MALLOC_0 = 1;
int EF_ALIGNMENT = 16;
}

int main(int argc, char **argv) {
  // Under Electric Fence (and a sanitizer) this leaves their malloc alone.
  util::tune_allocator();
  util::end_on_out_of_memory("tessik");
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
