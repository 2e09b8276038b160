// The tracker's start-up up to its windows: banner, frame-range context, signals, command
// line, the batch road, the "-rotate" file, the pixel-aspect rule, the track file and the
// first frame. Everything here runs without a display, so usage, batch runs and start-up
// faults never need one; the front end takes over where windows begin.
#ifndef BRANNOW_START_H
#define BRANNOW_START_H

// The command line beyond what goes straight into the shared state (track_file_name,
// image_prefix, rotate_file_name, rotate_path_name, anamorphic).
struct brannow_options {
  char *output_prefix;  // "-o": take the batch road
  char *match_file;     // "-match": the batch run's track file to match to
  int inverse;          // "-inverse"
  int integer;          // "-integer"
  int fast;             // "-fast"
  int wrap;             // 1 when "-wrap" was given; otherwise the preferences decide
  int lock_translate_x, lock_translate_y, lock_scale;  // accepted, no effect
  int cineon, tif, new_program;                       // accepted, no effect
  char *texture_file;   // "-texture": loaded by the front end once the image window exists
};

#define BRANNOW_VERSION_LINE "Brannow version 1.7 %s\n"
#define BRANNOW_BUILD_DATE "May  6 2002"

// The usage text: its lines joined by line breaks, none after the last.
extern const char brannow_usage[];

// The banner line on standard output.
void print_banner(void);
// Ignores SIGHUP, SIGINT and SIGTERM from then on and ends the program with status 0, its
// output flushed (sig is not used).
void quit_program(int sig);
// SIGHUP, SIGINT and SIGTERM from then on only record the signal (util::note_interrupt) and
// interrupt a blocking read; the program ends at the next point where nothing is half done.
// A signal ignored at start stays ignored. A write past the file-size limit fails like any
// other failed write (EFBIG) instead of ending the program (util::fail_writes_past_the_size_limit).
void install_signal_handlers(void);
// After one of those signals (or, in a batch run, SIGPIPE): ends the program, flushed, with
// 128 + the signal for a batch run and 0 otherwise. Nothing without one.
void end_if_interrupted(int batch);
// The usage text on standard output; print_usage then ends the program with status 0.
void print_usage_text(void);
void print_usage(void);
// arg_parse over the tracker's entries; its result (negative on a fault, and for any word
// beginning with "--", such as "--help"). A frame-range option that ANI_init refused (and
// reported) is a fault without a line of its own.
int parse_command_line(int argc, char **argv, brannow_options *options);
void free_options(brannow_options *options);

// The wrap value of a batch run: 1 with "-wrap", else the preferences constant wrap of the
// loaded track data.
int batch_wrap(const brannow_options *options);
// Runs the batch generation for "-o" and returns the exit status (0 when every frame was
// written, 128 + the signal after an interrupt, SIGPIPE from a reader of the output that went
// away included, 1 otherwise); the track file is loaded first.
int run_batch(const brannow_options *options);
// Reads the "-rotate" file and finds its path when both values were given. -1 after its
// message when either is missing.
int read_rotate_file(void);
// Prints the pixel aspect of frame_info's viewport and window and sets anamorphic when both
// came from options or the environment and the aspect is within 0.05 of 0.5. Without them the
// aspect the run takes is printed (and returned): 1, or 0.5 when anamorphic is set already.
double check_pixel_aspect(void);

// Start-up from the banner through the first frame. Returns when the windows should be made:
// with track_file_name and image_prefix set and the first frame read, or without them (the
// source panel asks for them). Ends the program itself for usage (0), a batch run (its
// status), the "-rotate" faults (-1), a track file or first frame it cannot read (1) and an
// ending signal (end_if_interrupted).
void start_tracker(int argc, char **argv, brannow_options *options);

#endif
