// Writing the track file, and the Write panel "brannow_write" whose "Filename" renames the
// track file for every later write and Reread.
#ifndef BRANNOW_WRITE_PANEL_H
#define BRANNOW_WRITE_PANEL_H

struct kiv_widget;

extern const char write_panel_description[];

// Writes the track data (and the "-rotate" file) to track_file_name, taking a name still being
// typed into "Filename" first. The Write panel closes after a write that succeeded and stays
// open after one that failed, which the error dialog tells with the system's reason. 0, or -1
// (the bell without track data or a name).
int write_track_file(void);

// The main panel's "Write...": opens the Write panel on the track file's name.
void main_panel_write_cb(kiv_widget *w, void *data);
// Return in "Filename": the typed name becomes the track file's name, then the data are
// written.
void write_filename_cb(kiv_widget *w, void *data);
void write_cancel_cb(kiv_widget *w, void *data);

#endif
