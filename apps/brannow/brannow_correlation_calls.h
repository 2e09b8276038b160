// What the correlation panel's buttons start: one correlation of this frame, or a run over the
// point's key range or from this frame, for the current point or, with "Do all points", for
// every point of the "Point list". The computing is the core's (brannow_correlate.h,
// brannow_correlation_run.h); here the panels are read, the buttons switched, and the frames,
// panels and image window brought up to date.
//
// A run goes one frame per idle call through the one idle slot (start_idle_run), so another
// long operation, or new track data, ends it. While it runs "Abort" is on and "Close" off. A
// rejected or unreadable frame stops it with the bell and leaves them so, the rejected point
// selected, until "Abort" is pressed. A run that cannot start (nothing to correlate from, or
// the point's window outside the frame) rings the bell, leaves the panel idle and counts no
// change.
#ifndef BRANNOW_CORRELATION_CALLS_H
#define BRANNOW_CORRELATION_CALLS_H

struct correlation_settings;

// "This frame": the backups, then the current point (or every point) correlated at this frame.
void correlate_this_frame(int forward);
// "All frames": the backups, then a run over the point's key range.
void correlate_key_range(int forward);
// "Start here": a run from the current frame, without backups.
void correlate_from_here(int forward);
// "Abort": correlate_abort := 1; a run ends now (its frame is done), a stopped one is closed.
void correlate_stop_run(void);

// The correlation panel's widgets as the core takes them (the defaults before it exists).
void correlation_panel_settings(correlation_settings *settings);
// One frame of a run: the idle callback.
void correlation_run_idle(void);
// The correlation panel's forget row: new track data end any run and drop the cached reference.
void forget_correlation(void);

#endif
