// Start-up of the tracker up to its windows, and its command line.
#include "brannow_start.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <new>
#include <unistd.h>

#include "arg.h"
#include "brannow_batch.h"
#include "brannow_frames.h"
#include "brannow_state.h"
#include "brannow_track_file.h"
#include "util.h"

const char brannow_usage[] =
    "usage:  brannow [track.mp] [-source prefix] [-o output_prefix] [-match other_track.mp]\n"
    "                  [-a minframe] [-z maxframe] [-s step]\n"
    "                  [-inverse] [-integer] [-fast] [-wrap]\n"
    "                  [-translate_x] [-translate_y] [-rotate] [-scale] [-cineon]\n"
    "                  [-texture image.rgb] [-rotate rotate.mp rotatepath]\n"
    "which:  calculates translate, rotate, and scale paramters to steady images\n"
    "where:  track.mp       is the multipath file that stores tracking information\n"
    "      \t prefix         is the root name of the raster images\n"
    "  The rest of these arguments only apply to the batch frame process\n"
    "        output_prefix  specifies the output prefix, for batch computation\n"
    "        other_track.mp is a different track file.  The output frames are tracked to\n"
    "                       the specified track file\n"
    "        -translate_x   don't change the x translation value\n"
    "        -translate_y   don't change the y translation value\n"
    "        -rotate        don't change the rotation value\n"
    "        -scale         don't change the scale value\n"
    "        -integer       [obsolete] only do integer tracking\n"
    "        -wrap          wrap when translating images\n"
    "        -fast          use fast bilinear interpolation\n"
    "        -cineon        output cineon format images\n"
    "        -image.rgb     image to texture map onto objects\n"
    "        rotate.mp rotatepath  multipathfile and pathname to replace object rotation";

namespace {

const int kEndingSignals[] = {SIGHUP, SIGINT, SIGTERM};

// The handler of the ending signals only records the signal: the program then ends where
// nothing is half done, with its output flushed and no temporary left (util::Replacement gives
// them up once it knows).
void record_signal(int sig) { util::note_interrupt(sig); }

// Ends the program with status: the ending signals ignored from here on, every stream flushed,
// and no temporary left (one whose writer was cut short by running out of memory).
[[noreturn]] void end_program(int status) {
  for (int sig : kEndingSignals) std::signal(sig, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  util::remove_temporaries();
  std::exit(status);
}

// From now on sig only records itself; a signal ignored at start stays ignored ("nohup", a
// background job's SIGINT), as the caller asked.
void catch_signal(int sig) {
  struct sigaction was;
  if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) return;
  struct sigaction sa = {};
  sa.sa_handler = record_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a read that may wait for ever (the "-stdin" lines, a frame on a slow
  // device) returns, so that the program can end.
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void print_banner(void) { std::printf(BRANNOW_VERSION_LINE, BRANNOW_BUILD_DATE); }

void quit_program(int) { end_program(0); }

void install_signal_handlers(void) {
  for (int sig : kEndingSignals) catch_signal(sig);
  util::fail_writes_past_the_size_limit();
}

void end_if_interrupted(int batch) {
  if (const int sig = util::interrupt_signal()) end_program(batch ? 128 + sig : 0);
}

void print_usage_text(void) { std::printf("%s", brannow_usage); }

void print_usage(void) {
  print_usage_text();
  quit_program(0);
}

int parse_command_line(int argc, char **argv, brannow_options *o) {
  // A frame-range option ANI_init refused has had its line, naming the value; the parser would
  // only add that the option is unknown.
  if (ANI_option_left(argc, argv)) return -4;
  // The parser takes a word beginning with "--" for a value, so "--help" would become the
  // track file's name (and Write would then create a file of that name): such a word asks
  // for the usage text instead, as an unknown flag does.
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--", 2) != 0) continue;
    if (std::strcmp(argv[i], "--help") != 0) std::fprintf(stderr, "unrecognized arg: %s\n", argv[i]);
    return -4;
  }
  return arg_parse(argc, argv,
                   "[%S]", &track_file_name, "multipath file for track information and preferences",
                   "-source %S", &image_prefix, "prefix of raster files",
                   "-o %S", &o->output_prefix, "output prefix",
                   "-match %S", &o->match_file, "track file to match to",
                   "-inverse", FLAG, &o->inverse, "use inverse transformation",
                   "-integer", FLAG, &o->integer, "use nearest integer position",
                   "-fast", FLAG, &o->fast, "use fast, bilinear interpolation",
                   "-wrap", FLAG, &o->wrap, "wrap when transforming image",
                   "-translate_x", FLAG, &o->lock_translate_x, "lock translate_x",
                   "-translate_y", FLAG, &o->lock_translate_y, "lock translate_y",
                   "-scale", FLAG, &o->lock_scale, "lock scale",
                   "-cineon", FLAG, &o->cineon, "output cineon files",
                   "-tif", FLAG, &o->tif, "output tif files",
                   "-new_program", FLAG, &o->new_program, "update old files",
                   "-anamorphic", FLAG, &anamorphic, "anamorphic flag",
                   "-ana", FLAG, &anamorphic, "anamorphic flag",
                   "-texture %S", &o->texture_file, "texture name",
                   "-rotate %S %S", &rotate_file_name, &rotate_path_name, "object rotations",
                   nullptr);
}

void free_options(brannow_options *o) {
  std::free(o->output_prefix);
  std::free(o->match_file);
  std::free(o->texture_file);
  *o = brannow_options{};
}

int batch_wrap(const brannow_options *o) {
  // The parser clears a flag that is not given, so "not given" cannot be told by the flag's
  // value: without "-wrap" the track file's setting holds.
  if (o->wrap) return 1;
  return preferences_path ? MP_constant_read_int(preferences_path, "wrap") : 0;
}

int run_batch(const brannow_options *o) {
  interactive_run = 0;
  // A reader of the output that goes away ("brannow ... | head") ends the run like an
  // interrupt, with nothing half written left behind.
  catch_signal(SIGPIPE);
  // Under an address-space limit (a render farm's ulimit -v) running out of memory is one line
  // and a failure, never an abort; a frame being written is abandoned on the way out.
  try {
    // A track file that is not there is refused by the batch run itself.
    struct stat st;
    if (track_file_name && stat(track_file_name, &st) == 0 && load_track_file(track_file_name, 0) != TRACK_OK)
      return 1;
    int wrap = batch_wrap(o);
    const int status = batch_steady_frames(track_file_name, o->match_file, o->output_prefix, o->inverse, o->integer,
                                           o->fast, wrap);
    if (status != BATCH_NO_TRACK_FILE) return status;
    print_usage_text();
    return 1;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "brannow ERROR: out of memory\n");
    return 1;
  }
}

int read_rotate_file(void) {
  if (!rotate_file_name || !rotate_path_name) return 0;
  rotate_head = read_track_data(rotate_file_name);
  if (!rotate_head) {
    // Memory that ran out is told by the library's line, which names the file.
    if (errno != ENOMEM) std::fprintf(stderr, "ERROR: cannot open rotation mpfile %s\n", rotate_file_name);
    return -1;
  }
  rotate_path = MP_path_find(rotate_head, rotate_path_name);
  if (!rotate_path) {
    std::fprintf(stderr, "ERROR: cannot find '%s' in rotation mpfile '%s'\n", rotate_path_name,
                 rotate_file_name);
    return -1;
  }
  return 0;
}

double check_pixel_aspect(void) {
  const int32_t *v = frame_info->viewport;
  const float *w = frame_info->window;
  double across = (double(v[2]) - v[0]) / double(w[2] - w[0]);
  double up = (double(v[3]) - v[1]) / double(w[3] - w[1]);
  double aspect = across / up;
  // Without a viewport and a window this is 0 / 0: the run then takes its pixels as square
  // (the first frame gives both), or twice as wide as high with "-anamorphic".
  if (!std::isfinite(aspect)) aspect = anamorphic ? 0.5 : 1.0;
  std::printf("pixel aspect ratio = %10.5f\n", aspect);
  if (frame_info->viewport_set && frame_info->window_set && std::fabs(0.5 - aspect) < 0.05) anamorphic = 1;
  return aspect;
}

void start_tracker(int argc, char **argv, brannow_options *options) {
  print_banner();
  frame_info = ANI_init(&argc, argv);
  check_frame_step();
  round_frame_range();
  install_signal_handlers();
  const int parsed = parse_command_line(argc, argv, options);
  end_if_interrupted(options->output_prefix != nullptr);
  if (parsed < 0) print_usage();

  if (options->output_prefix) end_program(run_batch(options));

  if (read_rotate_file() != 0) end_program(-1);
  check_pixel_aspect();

  // The track file and the first frame are read before any window exists, so a file that
  // cannot be used ends the program without needing a display.
  interactive_run = 1;
  if (track_file_name) {
    if (load_track_file(track_file_name, 0) != TRACK_OK) end_program(1);
  } else {
    check_frame_range();
  }
  end_if_interrupted(0);
  if (track_file_name && image_prefix && load_first_frame() != 0) {
    end_if_interrupted(0);
    end_program(1);
  }
  end_if_interrupted(0);
}
