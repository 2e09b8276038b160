// The Write panel "brannow_write", whose "Filename" renames the track file for every later
// write and Reread; the write itself is write_track_file (brannow_actions.h).
#ifndef BRANNOW_WRITE_PANEL_H
#define BRANNOW_WRITE_PANEL_H

struct kiv_widget;

extern const char write_panel_description[];

// The main panel's "Write...": opens the Write panel on the track file's name.
void main_panel_write_cb(kiv_widget *w, void *data);
// Return in "Filename": the typed name becomes the track file's name, then the data are
// written.
void write_filename_cb(kiv_widget *w, void *data);
void write_cancel_cb(kiv_widget *w, void *data);

#endif
