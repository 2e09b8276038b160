// The interactive start-up: from the loaded track data and first frame to the main loop.
#include "brannow_interactive.h"

#include <GL/freeglut.h>

#include <cstdlib>

#include "brannow_actions.h"
#include "brannow_image_window.h"
#include "brannow_main_panel.h"
#include "brannow_source_panel.h"
#include "brannow_ui_state.h"

void open_windows(const brannow_options *options) {
  set_text(&texture_file_name, options ? options->texture_file : nullptr);
  create_main_panel();
  show_loaded_track_data(0);
  if (track_file_name && image_prefix && current_image)
    open_image_window();
  else
    open_source_panel();
}

namespace {

// The ending signals only record themselves; the main loop looks for them between events and
// ends the program there, flushed (a select interrupted by the signal returns at once, so the
// look comes within one period).
const unsigned kSignalLookMs = 100;

void look_for_signals(int) {
  end_if_interrupted(0);
  glutTimerFunc(kSignalLookMs, look_for_signals, 0);
}

}  // namespace

void start_interactive(const brannow_options *options) {
  open_windows(options);
  glutTimerFunc(kSignalLookMs, look_for_signals, 0);
  glutMainLoop();
  std::exit(0);
}
