// brannow: tracks and steadies image sequences.
#include "brannow_interactive.h"
#include "brannow_start.h"
#include "util.h"

namespace {
brannow_options options;
}

int main(int argc, char **argv) {
  // Frame after frame, freed frames stay with the process for the next one.
  util::tune_allocator();
  util::end_on_out_of_memory("brannow");
  start_tracker(argc, argv, &options);
  start_interactive(&options);
}
