// The Write panel.
#include "brannow_write_panel.h"

#include "brannow_actions.h"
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

}  // namespace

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
  if (!take_track_file_name(kiv_get_string(write_panel, "Filename"))) return;
  write_track_file();
}

void write_cancel_cb(kiv_widget *, void *) {
  if (!panel_shown(write_panel)) return;
  // Closing ends the editing of "Filename" with its callback, which writes: a cancelled
  // panel must not.
  kiv_text_stop_editing(kiv_find(write_panel, "Filename"));
  kiv_close(write_panel);
}
