// The batch road: steadied frames written without any window ("brannow track.mp -o OUT").
#ifndef BRANNOW_BATCH_H
#define BRANNOW_BATCH_H

// Writes the steadied frames of frame_info's range under output_prefix from the track data
// loaded from track_file, on as many threads as the process may use, with the output, files
// and statuses of a run done frame after frame. match_file may be null. The exit status of the
// run: 0 when every frame was written, 1 after a message otherwise, 128 + the signal after an
// interrupt (the files of unfinished frames removed), or BATCH_NO_TRACK_FILE after its line
// when no track file was named, a fault of the command line that start-up answers with the
// usage text.
enum { BATCH_NO_TRACK_FILE = -2 };
int batch_steady_frames(const char *track_file, const char *match_file, const char *output_prefix,
                        int inverse, int integer, int fast, int wrap);

#endif
