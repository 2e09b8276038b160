// The tracker's interactive side: panels, the image window and their callbacks, which read
// widgets and forward to the core.
#ifndef BRANNOW_INTERACTIVE_H
#define BRANNOW_INTERACTIVE_H

#include "brannow_start.h"

// Starts the windows once start_tracker has returned: the windowing toolkit, the main panel
// (its point list filled from the track data), the image window on the first frame or, when
// the track file or the prefix is still missing, the source panel, the "-texture" image, and
// the main loop. Never returns.
[[noreturn]] void start_interactive(const brannow_options *options);

#endif
