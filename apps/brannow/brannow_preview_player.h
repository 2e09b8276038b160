// The preview's player: a range of frames replayed in the image window on a GLUT timer without
// reading images, each frame showing the marks of the tracked points (and where the steadying
// transform and the solved camera and object put them), over the 150 x 150 crops "Centered
// point" reads around the current point. It reads its settings from the preview panel's
// widgets ("fps", "Preview track points", "Preview steady points") and the 3D panels' "Show"
// boxes, and switches the panel's "Stop"; the panel's callbacks are in brannow_preview_panel.h.
//
// One chain of timer ticks runs at a time. Stopping lets the pending tick draw once more and
// end the chain; end_preview_playback ends it at once, so nothing is drawn after it returns.
#ifndef BRANNOW_PREVIEW_PLAYER_H
#define BRANNOW_PREVIEW_PLAYER_H

#include "brannow_preview.h"

// One preview frame into the image window: draw 1 in colour, draw 0 the marks in black over
// those drawn before (the picture is drawn either way).
void draw_preview_frame(int frame, int draw);

// Plays the range from its first frame, over and over, at the panel's "fps"; a playback that
// runs already starts over on its own chain of ticks.
void start_preview_playback(const preview_range &range);
// "Stop": the tick pending draws once more and ends the chain.
void stop_preview_playback(void);
// Ends playback at once (Close, and before a point the preview may be drawing is deleted).
void end_preview_playback(void);
bool preview_playing(void);
// Timer ticks armed and not yet run, stale ones included; at most one belongs to the chain.
int preview_ticks_pending(void);
// The GLUT timer callback of playback; value is the chain it was armed for.
void preview_timer_cb(int value);

// The preview panel's "Stop": active while playing.
void show_preview_stop(bool active);

#endif
