// Steadied frames: every frame of a range read, resampled through its steady matrix (the
// keyed motion transform followed by a global scale about the centre) and written under an
// output prefix in a format chosen by the source's name pattern.
//
// Interactively the front end calls start_steady_generation from "Steady generate",
// steady_generation_step from the toolkit's idle callback and end_steady_generation from
// "Steady abort"; the batch road ("brannow track.mp -o OUT") is batch_steady_frames
// (brannow_batch.h), which runs the whole range at once.
#ifndef BRANNOW_STEADY_H
#define BRANNOW_STEADY_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mp.h"
#include "mx.h"
#include "ras.h"

// A constant of path p, or fallback when p is null or has none of that name.
double constant_or(const MP_path *p, const char *name, double fallback);
// The frames of the first and the last key of a motion path.
int first_key_frame(const MP_path *motion);
int last_key_frame(const MP_path *motion);

// The values a steady matrix is made of.
struct steady_values {
  double translate_x, translate_y, rotate, scale, scale_x, scale_y;  // the motion path at the frame
  double center_x, center_y, global_scale;                          // its constants
};

// The nine values of a motion path at frame (interpolated between keys). Missing scale
// tracks and a missing global_scale count as 1, a missing centre as 0.
void steady_values_at(const MP_path *motion, float frame, steady_values *values);
// "-integer": translations to the nearest whole pixel, no rotation, every scale 1.
void round_steady_values(steady_values *values);
// T(cx, cy) S(g, g, g) T(-cx, -cy) M(tx, ty, r, s, sx, sy) as an MX_matrix.
void build_steady_matrix(const steady_values *values, int anamorphic, MX_matrix *m);
// The batch matrix of frame: the own steady matrix, then (with a match motion path) the
// inverse of the match's steady matrix, the whole inverted with `inverse`; the global scales
// are each path's constant. -1 when an inverse does not exist.
int batch_frame_matrix(const MP_path *motion, const MP_path *match, int frame, int integer, int inverse,
                       int anamorphic, MX_matrix *m);
// 1 when the resamplers take m (RAS_matrix_usable): a frame whose matrix they would refuse is
// refused as a bad transform, never written unsteadied.
int steady_matrix_usable(const MX_matrix *m);
// The index of the first key of motion whose time is not finite, or -1 when there is none.
int key_times_finite(const MP_path *motion);

// How a steadied frame is written, by the index of the pattern its source was found under.
#define STEADY_WRITE_SGI 0
#define STEADY_WRITE_CINEON 1
#define STEADY_WRITE_TIFF 2
#define STEADY_WRITE_BY_EXTENSION 3
int steady_output_kind(int pattern, int batch);

// The names of one frame of a run: its input, the first of the steadying name patterns found
// readable under image_prefix (pattern -1 when none is), and its output, the same pattern under
// the output prefix.
struct steady_frame_names {
  int frame;
  int pattern;
  std::string input, output;
  // The output is a regular file written in place (a hard link, a file in a directory that
  // takes no new files): where frames are worked on side by side, no temporary holds it back
  // until the frames before it are out, so its new content waits whole in its scratch file and
  // is put in place only then (frame_pool_turn, util::InPlaceTurn).
  bool in_turn = false;
};

// Every frame's names for min..max by step, worked out before the first frame is done, up to
// the first frame without input (the run stops there). -1 after
// one line on standard error (*error the same text without "brannow ERROR: ", for a dialog)
// when an output would replace an input of
// the run, the track file or the match file (null when there is none), by name or as the same
// file, so that no run reads what it wrote or writes over what it keeps.
int steady_run_names(int min, int max, int step, const char *output_prefix, const char *track_file,
                     const char *match_file, std::vector<steady_frame_names> *names, std::string *error);

// The size of a run's first frame, which every later frame of the run must have: a frame of
// another size would be steadied about the centre of frames it does not belong to. A later
// frame worked on in another thread waits here until the first one has been read, or could not
// be.
class steady_frame_size {
 public:
  // The first frame's image once it is read, or null when it could not be; again when the
  // first frame is done again.
  void first(const steady_frame_names &names, const RAS_raster *image);
  // Whether a later frame's image has the first frame's size (also when the first could not be
  // read); when not, *why says so: "is W x H pixels, not W0 x H0 like the run's first frame
  // NAME0".
  bool matches(const RAS_raster *image, std::string *why);
  // Called with the first frame's image, in its frame's thread, as soon as it is read.
  std::function<void(const RAS_raster *)> on_first;

 private:
  std::mutex lock_;
  std::condition_variable known_;
  int state_ = 0;  // 0 not known yet, 1 known, -1 the first frame was not read
  int width_ = 0, height_ = 0;
  std::string name_;
};

// Steadies one frame: refuses a matrix the resamplers would not take ("bad transform at frame
// N") and a frame without input ("cannot open PREFIXN (tried NAMES)"); prints "Doing INPUT...",
// reads it (a damaged file counts as unreadable), tells `sizes` its size (the run's first
// frame when `first`, else a later one whose size must match), resamples it through m
// (bilinear with fast; wrapping around the window with wrap), writes it in the format of
// steady_output_kind and prints a line break. 0 when written; -1 after one line on standard
// error, with *error the same text for a dialog ("cannot create NAME: REASON" for a frame that
// could not be written); STEADY_INTERRUPTED without a line of its own
// when a signal stopped it. The file may still wait to be put in place
// (util::HeldReplacements): steady_output_check follows.
int steady_frame_work(const steady_frame_names &names, const MX_matrix *m, int fast, int wrap, int batch,
                      steady_frame_size *sizes, bool first, std::string *error);
#define STEADY_INTERRUPTED -2
// After the output was put in place (put_in_place is the errno of that, 0 when it went in): 0
// when it is there and writable, else -1 after "cannot create output file NAME" (*error
// "cannot create NAME: REASON").
int steady_output_check(const steady_frame_names &names, int put_in_place, std::string *error);

// The interactive run.
struct steady_run {
  int running;
  int steady_frame;  // the next frame
  int steady_end;
  int steady_increment;
  std::string steady_prefix;
  int steady_fast, steady_wrap;
  std::string error;  // why the last run stopped early, or could not start, for the error dialog
  std::vector<steady_frame_names> names;  // every frame's names, worked out at the start
  size_t next;                            // the index of steady_frame in names
};

// Starts a run over min..max by step ("Steady min", "Steady max", "Steady step", "prefix",
// "Fast", "Wrap"). 0 when it started; -1 with *message the error dialog's text when there is
// no motion path, the step is below 1, the prefix is empty, a motion key's time is not a
// number, the range leaves the motion keys, or an output would replace an input or the track
// file (steady_run_names).
int start_steady_generation(int min, int max, int step, const char *prefix, int fast, int wrap,
                            const char **message);
// One frame, with "Global scale" as g. 1 while frames are left, 0 when the run has ended,
// -1 when a fault stopped it (a missing or unreadable input, a frame of another size than the
// run's first, a bad transform, a write that failed): run.error then holds the line for the
// error dialog.
int steady_generation_step(double global_scale);
void end_steady_generation(void);
const steady_run *steady_generation(void);

#endif
