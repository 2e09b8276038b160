// The tracker's interactive side: panels, the image window and their callbacks, which read
// widgets and forward to the core.
#ifndef BRANNOW_INTERACTIVE_H
#define BRANNOW_INTERACTIVE_H

#include "brannow_start.h"

// Everything start_interactive does before the main loop: the main panel (its point list and
// frame from the track data), then the image window on the first frame or, when the track file
// or the prefix is still missing, the source panel; the "-texture" image is loaded once the
// image window exists.
void open_windows(const brannow_options *options);

// Starts the windows once start_tracker has returned, then runs the windowing toolkit's main
// loop. Never returns.
[[noreturn]] void start_interactive(const brannow_options *options);

#endif
