// The batch road: steadied frames written without any window ("brannow track.mp -o OUT").
#ifndef BRANNOW_BATCH_H
#define BRANNOW_BATCH_H

// Writes the steadied frames of frame_info's range under output_prefix from the track data
// loaded from track_file. match_file may be null. 0 when every frame was written, non-zero
// after a message otherwise; main exits with 0 or 1 accordingly.
int batch_steady_frames(const char *track_file, const char *match_file, const char *output_prefix,
                        int inverse, int integer, int fast, int wrap);

#endif
