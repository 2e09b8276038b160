// The Write panel and the write of the track file.
#include "brannow_write_panel.h"

#include <string>

#include "brannow_refresh.h"
#include "brannow_track_file.h"
#include "brannow_ui_state.h"
#include "kiv.h"

const char write_panel_description[] =
    "700 860 1100 950\n"
    "Bold_label;;Write track data;10;68\n"
    "Label;;Filename:;10;40\n"
    "Text_input;Filename;foo.mp;80;34;390\n"
    "Button;Cancel;Cancel;200;4;290\n"
    "Button;Write;Write;300;4;390\n"
    "Help\n"
    "Filename\n"
    "The file for the track path data and the preferences.  A new name here is the track\n"
    "file's name from then on: later writes and Reread use it.\n"
    "\n"
    "Cancel\n"
    "Returns without saving.\n"
    "\n"
    "Write\n"
    "Writes the track path data and the preferences to the file.\n";

namespace {

void write_button_cb(kiv_widget *, void *) { write_track_file(); }

// The name in "Filename" becomes the track file's name; an empty field keeps the old one.
bool take_filename() {
  const char *name = kiv_get_string(write_panel, "Filename");
  if (!name || !*name) {
    ring_bell();
    return false;
  }
  set_text(&track_file_name, name);
  return true;
}

}  // namespace

int write_track_file(void) {
  if (!track_file_ready()) {
    ring_bell();
    return -1;
  }
  if (write_panel) {
    kiv_widget *filename = kiv_find(write_panel, "Filename");
    // A name typed without Return counts as given; the editing ends here so that closing the
    // panel does not run the field's callback, which would write a second time.
    if (filename && kiv_widget_editing(filename)) {
      kiv_text_stop_editing(filename);
      if (!take_filename()) return -1;
    }
  }
  store_panel_values();
  // The object translations go to the file as x, y, z whatever form the panels show.
  std::string error;
  int status = write_track_data(polar_mode == 1, &error);
  if (status == 0 && panel_shown(write_panel)) kiv_close(write_panel);
  // A write the user asked for that did not happen is said where the program's errors are.
  kiv_panel *owner = main_panel ? main_panel : write_panel;
  if (status != 0 && owner) kiv_error(owner, error.c_str());
  return status;
}

void main_panel_write_cb(kiv_widget *, void *) {
  if (!track_file_ready()) {
    ring_bell();
    return;
  }
  if (write_panel) {
    kiv_open(write_panel);
  } else {
    write_panel = kiv_create(write_panel_description, "brannow_write");
    if (!write_panel) return;
    kiv_set_callback(write_panel, "Filename", write_filename_cb, nullptr);
    kiv_set_callback(write_panel, "Cancel", write_cancel_cb, nullptr);
    kiv_set_callback(write_panel, "Write", write_button_cb, nullptr);
  }
  // Each opening shows the name the data will be written to (the source panel may have
  // changed it since the last one).
  kiv_set_string(write_panel, "Filename", track_file_name);
  if (main_panel) kiv_deactivate(main_panel, "Undo");
}

void write_filename_cb(kiv_widget *, void *) {
  if (!take_filename()) return;
  write_track_file();
}

void write_cancel_cb(kiv_widget *, void *) {
  if (!panel_shown(write_panel)) return;
  // Closing ends the editing of "Filename" with its callback, which writes: a cancelled
  // panel must not.
  kiv_text_stop_editing(kiv_find(write_panel, "Filename"));
  kiv_close(write_panel);
}
