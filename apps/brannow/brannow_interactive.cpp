// The interactive start-up: from the loaded track data and first frame to the main loop.
#include "brannow_interactive.h"

#include <GL/freeglut.h>

#include <cstdlib>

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

void start_interactive(const brannow_options *options) {
  open_windows(options);
  glutMainLoop();
  std::exit(0);
}
