// The frame-range context of an image-sequence program: the frame range, the viewport
// worked on, its active part and the same rectangle in the program's window coordinates.
// Values come from environment variables and from command-line options (an option wins);
// ANI_init removes its options from the argument vector so the program's own parser never
// sees them.
//
//   variable          option   value
//   minframe          -a       integer
//   maxframe          -z       integer
//   curframe          -c       integer (the option also takes a decimal)
//   firstframe        -A       integer
//   lastframe         -Z       integer
//   step              -s       integer
//   viewport          -V       four integers, as one text or four words
//   active_viewport   -aV      four integers, as one text or four words
//   window            -W       four decimals, as one text or four words
#ifndef ANI_ANI_H
#define ANI_ANI_H

#include <cstdint>

// Where a value came from, in the *_set words.
#define ANI_UNSET 0
#define ANI_FROM_ENV 1
#define ANI_FROM_OPTION 2

struct ANI_info {
  int32_t minframe;
  int32_t curframe;
  float curframe_float;
  int32_t maxframe;
  int32_t firstframe;  // within minframe..maxframe
  int32_t lastframe;   // within minframe..maxframe
  int32_t step;
  int32_t viewport[4];         // x0, y0, x1, y1, inclusive pixels
  int32_t active_viewport[4];  // x0, y0, x1, y1
  float window[4];             // xmin, ymin, xmax, ymax
  int32_t viewport_set;
  int32_t active_viewport_set;
  int32_t window_set;
  int32_t minframe_set;
  int32_t curframe_set;
  int32_t maxframe_set;
  int32_t firstframe_set;
  int32_t lastframe_set;
  int32_t step_set;
};

// Builds the record from the environment and argv[1 .. *argc - 1]; never null. Accepted
// options and their values leave argv (later entries move down, *argc drops); a bad option
// prints one line on standard error naming the value it refused, and stays in argv. The
// record is one malloc block that the caller releases with free().
ANI_info *ANI_init(int *argc, char **argv);
// 1 when argv[1 .. argc - 1] holds one of the options above: after ANI_init, one whose values
// were refused, its line printed already, so the program's own parser need not name it again.
int ANI_option_left(int argc, char **argv);

// Window coordinates to viewport pixels and back; the results are not rounded.
void ANI_window_to_viewport(const ANI_info *info, const float in[2], float out[2]);
void ANI_viewport_to_window(const ANI_info *info, const float in[2], float out[2]);

// (maxframe - minframe) / step + 1; 1 when step is 0.
int ANI_frame_count(const ANI_info *info);
// f * (maxframe - minframe) + minframe.
float ANI_fraction_to_frame(const ANI_info *info, float f);
// (frame - minframe) / (maxframe - minframe); with a one-frame range 1 after it, else 0.
float ANI_frame_fraction(const ANI_info *info, float frame);
float ANI_current_fraction(const ANI_info *info);

#endif
