// What the correlation panel's buttons start: one call each into correlation tracking and its
// runs, which the correlation core provides. Until it is part of the build these ring the bell
// (brannow_correlation_calls.cpp); each then becomes, with forward as the button's direction:
//
//   correlate_this_frame: write_backups; correlate_abort := 0; "Close" off, "Abort" on;
//     dirty_count += 1; correlate_point(forward), or for_all_points with "Do all points";
//     draw the image window; "Close" on, "Abort" off; dirty_count += 1; main "Undo" off.
//   correlate_key_range: the same start, then start_correlation_run(forward, 0) (through
//     for_all_points with "Do all points") driven by start_idle_run; "Close" and "Abort" come
//     back when the run ends.
//   correlate_from_here: as correlate_key_range without the backups and from the current
//     frame: start_correlation_run(forward, 1).
#ifndef BRANNOW_CORRELATION_CALLS_H
#define BRANNOW_CORRELATION_CALLS_H

void correlate_this_frame(int forward);
void correlate_key_range(int forward);
void correlate_from_here(int forward);
// "Abort": correlate_abort := 1 and the run ends now.
void correlate_stop_run(void);

#endif
