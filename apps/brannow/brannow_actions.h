// The commands that several inputs share: the main panel's buttons, the image window's keys
// and mouse, the validity window, the preview and the correlation runs all call these. They
// change the frame, the current point and the track data through the core, set the main
// panel's fields by name, and bring the panels up to date through the refresh table; they know
// no panel's functions. A panel's callback that does one of them calls it here.
#ifndef BRANNOW_ACTIONS_H
#define BRANNOW_ACTIONS_H

#include <string>
#include <vector>

// ---- frames ----

// Makes frame (clamped to the range) current: reads it, draws the image window, refreshes.
// While the preview panel is open the frame is drawn in the preview instead. Nothing while
// the image window does not exist.
void go_to_frame(int frame);
// The current point's next (direction 1) or previous (0) key frame; the warning "No current
// point selected" without one.
void go_to_key(int direction);
// One step of the range back (-1) or on (1) ("Frame down", "Frame up"); nothing past its ends.
void move_frame(int direction);
// The main panel's "Step" frames back (-1) or on (1), clamped to the range ("Step down",
// "Step up"); nothing from the end the move goes to.
void move_by_step(int direction);

// ---- runs that show frames without reading them ----

// Transform and steadied-frame generation, and "Compute all" without "Read pictures", show the
// frame they are on in the main panel while the image window keeps the frame it had. Such a run
// holds the user's frame at its start and returns to it at its end (go_to_frame), so that the
// image window, its glyphs and the panels show one frame again; a run whose last frame was read
// and drawn lets the held frame go instead.
void hold_user_frame(void);
void return_to_user_frame(void);
void release_user_frame(void);

// ---- the current point and the "Point list" ----

// Selects a name in the "Point list" (nothing when it is not there).
void select_point_in_list(const char *name);
// The lines of the "Point list" in list order (none before the main panel exists).
std::vector<std::string> point_list_names(void);
// After track data were loaded or reread: the "Point list" from the point paths (the current
// point selected) and, for a load, "Frame" := minframe.
void show_loaded_track_data(int reread);
// The entry selected in the "Point list" becomes the current point: the panels follow, the
// image window is redrawn (at once with "Center"), "Point name" shows it; the Delete panel
// closes and Undo goes off, their point being another.
void choose_listed_point(void);
// Creates a point named by "Point name" at raster position pos at the current frame, makes it
// current and selects it in the list. The bell when the name is empty or taken.
void create_point_at(const float pos[2]);
// "Key" set (on 1) or cleared: adds or removes the current point's key at this frame.
void set_key_here(int on);

// ---- writing ----

// The typed name becomes the track file's name for every later write and Reread; an empty
// one rings the bell and keeps the old name (false).
bool take_track_file_name(const char *typed);
// Writes the track data (and the "-rotate" file) to track_file_name, taking a name still being
// typed into the Write panel's "Filename" first. The Write panel closes after a write that
// succeeded and stays open after one that failed, which the error dialog tells with the
// system's reason. 0, or -1 (the bell without track data or a name).
int write_track_file(void);

#endif
