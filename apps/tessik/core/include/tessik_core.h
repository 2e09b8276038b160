// The editor's work on its file and its paths that needs no window: opening the file at
// start-up, names, list texts and the key operations behind the panel callbacks.
#ifndef TESSIK_CORE_H
#define TESSIK_CORE_H

#include "mp.h"

#include <string>
#include <vector>

// The multipath of the editor's file: read when the file exists, a new empty one when it
// does not. Null, with the one-line message in *error, when the file exists but cannot be
// edited: not readable and writable, not a multipath file, or damaged. The editor must not
// go on with part of a file that Write would then put in place of the whole. Null with
// *error empty when memory ran out: the library's line has told it.
MP_head *edit_open_file(const char *name, std::string *error);

// The one road by which the editor reads its file: null when the file does not yield a
// whole multipath.
MP_head *edit_read_file(const char *name);

// 0 after a whole write; otherwise the one-line message for the user (the library has
// printed its own on standard error) and the file as it was.
int edit_write_file(const MP_head *head, const char *name, std::string *error);

// The first of "p0", "p1", ... that no path of the multipath has.
std::string edit_free_path_name(MP_head *head);

// The text of a path list holding the name of every path, each followed by a newline, in the
// order the list's sorted insertion gives them; false, with *text empty, when a name holds a
// tab, a line break or a control character below them, whose place only the insertion itself
// knows.
bool edit_path_list_text(const MP_head *head, std::string *text);

// A path's track names in column order, each ending with a newline.
std::string edit_track_list(const MP_path *path);

// Lines of a list text (each ends at a newline or at the end of the text), line `index` of
// it (empty when there is none), and the index of the first line equal to `line` (-1).
std::vector<std::string> edit_lines(const char *text);
std::string edit_line(const char *text, int index);
int edit_line_index(const char *text, const std::string &line);

// Inserts a key after key k (before the last key when k is the last one) whose values are
// the means of keys k and k + 1; a key outside the path reads as 0. Keys get the break flag
// and type that the library's insertion gives them.
void edit_insert_midpoint(MP_path *path, int k);

// Point counts the new-path panel accepts: 0 to 100,000.
bool edit_point_count_allowed(long long count);
// Makes the path hold `count` keys: new keys at the end, or the first keys removed.
void edit_set_point_count(MP_path *path, int count);

// Renames a track; a track renamed "t" becomes the key index (0, 1, 2, ...).
void edit_rename_track(MP_path *path, int column, const char *name);

// Rounds key `index`'s time to the nearest whole frame.
void edit_snap_time(MP_path *path, int index);

#endif
