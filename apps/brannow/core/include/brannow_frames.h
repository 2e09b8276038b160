// Frame images: a frame's file among the name patterns of a prefix, read whole or as the
// current viewport and brought to the tracker's form (8 bits per sample, three colour
// channels; a matte-only image becomes grey without its matte). Also the prefix helpers of
// the source panel: cutting a file name back to its prefix and finding a sequence's range.
#ifndef BRANNOW_FRAMES_H
#define BRANNOW_FRAMES_H

#include <string>

#include "ras.h"

// The printf patterns tried for frame N of prefix P ("%s" P, then "%d" or "%04d" N), in
// order. Steadied-frame generation uses the first STEADY_FRAME_PATTERNS of them.
#define FRAME_PATTERNS 21
#define STEADY_FRAME_PATTERNS 18
extern const char *const frame_patterns[FRAME_PATTERNS];

// The file name of pattern `pattern` for prefix and frame.
std::string frame_file_name(const char *prefix, int pattern, int frame);
// The first of the first `patterns` patterns whose file is readable: its index (and name),
// or -1.
int find_frame_file(const char *prefix, int frame, int patterns, std::string *name);
// When find_frame_file finds none: the first of those files that is there but may not be read,
// named, with the reason (errno; "Permission denied" for EACCES). 0 when none is there.
int unreadable_frame_file(const char *prefix, int frame, int patterns, std::string *name);
// The names find_frame_file looks for, in its order, for a "cannot open" line: "PREFIX followed
// by 1.rgb, 0001.rgb, ..., nothing, ..." (the prefix alone is a name too).
std::string frame_names_tried(const char *prefix, int frame, int patterns);

// The step between frames of the range: frame_info's, or 1 before it exists or when it is
// below 1, so that walks over the range always move on.
int frame_step(void);

// Reads an image file whole, or only the inclusive region x0, y0, x1, y1 when region is given,
// and tells whether it came back whole. Every frame the tracker reads comes through here. A
// damaged file counts as unreadable: null, with *damaged 1 (0 for other failures), after the
// raster library's line; the caller adds FRAME_DAMAGED to its "cannot read" line. Anything but
// a regular file (or a character device that image_prefix itself names) is refused without
// waiting, after "brannow ERROR: NAME is a FIFO, not an image file" (a directory, ...).
RAS_raster *read_frame_file(const char *name, const int32_t *region, int *damaged);
#define FRAME_DAMAGED ": the file is damaged"

// The image of `frame` under image_prefix in the tracker's form, read as frame_info's
// viewport when that is set and differs from full_viewport; the caller frees it. Null after
// "cannot open PREFIXN (tried NAMES)" (standard output) when no pattern matches, or "ERROR:
// cannot read NAME" (with the reason when the file is there but may not be read) when the
// file cannot be read or is damaged. It never ends the program.
RAS_raster *read_frame_image(int frame);
// current_image := the image of frame (the old one freed); unchanged, and 0, when the frame
// cannot be read. 1 when it was replaced.
int load_frame(int frame);
// Reads frame minframe twice, into first_image and current_image (replacing both), and
// centres the motion path on it. -1 when either read fails; the caller ends the program. When
// the frame range was given neither by options nor by the environment, a missing first frame's
// line adds where the range comes from.
int load_first_frame(void);

// What the image window takes from the first frame when it opens: without a viewport and a
// window from options or the environment, both come from current_image (with a warning on
// standard error); full_viewport := its window rectangle; full_frame_info := *frame_info.
void set_full_frame(void);

// Cuts a frame file name back to its prefix in place: a known image extension and then the
// frame number go ("plates/shot.0012.rgb" -> "plates/shot."). Unchanged when it already ends
// in '.', has no number, or is all number.
void trim_to_prefix(char *name);
// The frame range of the files in the prefix's directory whose names continue the prefix
// with a number: smallest, largest, and the gap between the two smallest (1 and min = max
// with one number). Unchanged when the directory cannot be opened.
void scan_frame_range(const char *prefix, int *min, int *max, int *step);

#endif
