// The interactive start-up. The panels and the image window are not part of this build yet:
// after the windowing toolkit is up the program says so and ends.
#include "brannow_interactive.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

void start_interactive(const brannow_options *) {
  // The command line is the tracker's own: the toolkit sees only the program name.
  int argc = 1;
  char name[] = "brannow";
  char *argv[] = {name, nullptr};
  glutInit(&argc, argv);
  std::fprintf(stderr, "brannow ERROR: the interactive mode is not built yet\n");
  std::exit(1);
}
