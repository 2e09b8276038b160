// brannow: tracks and steadies image sequences.
#include "brannow_interactive.h"
#include "brannow_start.h"

namespace {
brannow_options options;
}

int main(int argc, char **argv) {
  start_tracker(argc, argv, &options);
  start_interactive(&options);
}
