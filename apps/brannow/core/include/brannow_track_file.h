// The track file: reading it (or starting a new one), completing and upgrading what older
// versions wrote, the frame range it shares with the command line, writing it, rereading it
// and the backup copies.
//
// These functions change only the track data and the shared state; the front end brings its
// panels up to date afterwards (the point list from the point paths, the main panel's frame,
// the source panel's fields, redraws). None of them exits: failures print one line and
// return a negative result.
#ifndef BRANNOW_TRACK_FILE_H
#define BRANNOW_TRACK_FILE_H

#include <string>

#include "mp.h"

// Results of load_track_file and reread_track_file.
#define TRACK_OK 0
#define TRACK_NO_NAME -1         // no track file name was given
#define TRACK_NOT_ACCESSIBLE -2  // the file exists but cannot be both read and written
#define TRACK_UNREADABLE -3      // the file cannot be read as a whole multipath file
#define TRACK_NO_MEMORY -4       // memory ran out reading or completing it (one line names the file)

// Reads a multipath file that the tracker may write back (the track file, the "-rotate"
// file). Every such read goes through here, so that a read the multipath library reports as
// damaged is refused in one place: null after the library's line.
MP_head *read_track_data(const char *name);

// The camera and the object path of new track data: their constants and tracks, rotation order
// 3 (Y X Z), no keys.
MP_path *new_camera_path(void);
MP_path *new_object_path(void);

// Reads the track file `name` into track_head, or starts new track data when the file does
// not exist, and sets the four fixed-path variables; reread is 1 from reread_track_file.
// On failure the data already loaded stay as they were. A file that exists is read whole
// before anything is replaced. Without a name, TRACK_NO_NAME after "brannow ERROR: no -mp
// flag specified"; the usage text, where it follows, is start-up's to print. A file that
// cannot be used also puts the line for an error dialog, with the reason, into *error when
// given ("cannot read track file NAME: not a multipath file").
int load_track_file(const char *name, int reread, std::string *error = nullptr);

// Replaces the track data by the file's contents on disk, keeping the current point by name
// and the frame range as it is; the "-rotate" file is read again too. On failure nothing
// changes.
int reread_track_file(void);

// Writes track_head to track_file_name and rotate_head to rotate_file_name ("Writing NAME: "
// ... "Done"), storing image_prefix in the preferences first. With polar set the object
// translations are written in x, y, z and left polar afterwards. Success clears dirty_count;
// a failure prints "brannow ERROR: cannot write NAME" and keeps it, and puts the line for an
// error dialog ("cannot write NAME: " and the system's reason) into *error when given. 0 or -1.
int write_track_data(int polar, std::string *error = nullptr);

// Writes ".brannow_backup" and, with a "-rotate" file, ".brannow_rotate_backup" (object
// translations in x, y, z while polar_mode is 1). 0 or -1.
int write_backups(void);

// The NAME of preferences constant #0 := image_prefix (never a null or empty prefix).
void store_prefix_in_preferences(void);

// A new point path `name` appended to track_head: one key at frame at pos (valid bits
// NEW_POINT_VALID) and the constants of a new point. Null when the name is taken or there is
// no track data, or when memory runs out (after a line saying so).
MP_path *create_point_path(const char *name, int frame, const float pos[2]);

// The frame range of frame_info made usable: a step below 1 becomes 1 and a maximum below the
// minimum becomes the minimum, each with a warning line; then maxframe is rounded up to the
// last frame reached by whole steps and frame_count set.
void check_frame_range(void);
// A range chosen by the user (the source panel): frame_info's minframe, maxframe, step and
// lastframe, checked and rounded as above; with preferences also their minframe, maxframe,
// step, track_min/max/step, steady_min/max/step and ref_frame.
void set_frame_range(int min, int max, int step);
// Only the rounding of maxframe and frame_count (nothing with a step of 0).
void round_frame_range(void);
// The step check of check_frame_range alone, for a range whose maximum may still come from
// the track file.
void check_frame_step(void);

#endif
