// The multipath library: named paths of keyed tracks, their file format and evaluation.
#ifndef MP_MP_H
#define MP_MP_H

#include <cstdint>

#define MP_MAGIC 0xBAFF

// Point interpolation types; the type of a point governs the segment that begins at it.
#define MP_BSPLINE 1
#define MP_LINEAR 2
#define MP_PBLEND 3
#define MP_CUBIC 4
#define MP_BEZIER 5
#define MP_BEZIER1 6

struct MP_point {
  int8_t brk;      // nonzero: this point begins a new interval
  int8_t type;     // MP_BSPLINE .. MP_BEZIER1
  float *values;   // one per track, in column order
};

struct MP_path {
  char *name;
  int8_t closed;
  uint8_t spare;
  MP_path *next;
  int32_t num_constants;
  int32_t num_tracks;
  int32_t num_points;
  int32_t max_points;
  char **constant_names;
  char **track_names;
  MP_point *points;
  float *constant_values;
};

struct MP_head {
  int32_t magic;
  MP_path *paths;
};

// ---- records and file format ----
MP_head *MP_create(void);
// Returns null (after one line on stderr) when the file cannot be opened or is not a
// multipath file; a path the file cannot complete is dropped and reading stops there.
MP_head *MP_read(const char *filename);
// MP_read that also tells whether the file was damaged: *damaged (when not null) is set to 1
// when reading stopped at a path the file cannot complete (bytes after the last whole path
// too few for a path record included), or at a read error, so the head lacks what followed
// (the paths before the damage are still returned, for salvage, and the one line naming the
// file has been printed); otherwise 0, also when the result is null. Callers that write the
// file back, or anything made from it, refuse a damaged read like an unreadable one.
MP_head *MP_read_checked(const char *filename, int *damaged);
// MP_read_checked for those callers: a damaged file gives null, after the library's line,
// like an unreadable one. A null read of either leaves errno ENOMEM only when memory ran out,
// after the line "mp ERROR: out of memory reading path file NAME", so that a caller need not
// add a line of its own.
MP_head *MP_read_whole(const char *filename);
// Why the calling thread's last MP_read, MP_read_checked or MP_read_whole gave null or a
// damaged read, in words that follow the file's name in a message ("not a multipath file",
// "Is a directory", "path 2 is truncated or has impossible counts"); "" after a whole read.
const char *MP_read_failure(void);
// 0 on success, 1 on any failure, with errno the failure's reason; the previous file survives
// a failed write.
int MP_write(const MP_head *head, const char *filename);
void MP_destroy(MP_head *head);
// Null, with errno ENOMEM, when memory runs out; like MP_path_copy, MP_constant_add (0) and
// MP_track_add (the tracks as they were) it prints nothing then: the caller knows what the path
// is for and tells it.
MP_path *MP_path_create(const char *name, int num_constants, const char *const *constant_names,
                        int num_tracks, const char *const *track_names);
void MP_path_destroy(MP_path *path);
void mp_swap_int(void *word);
void mp_swap_bytes(void *buffer, int n);

// ---- paths, tracks and constants ----
int MP_num_paths(const MP_head *head);
int MP_path_add(MP_head *head, MP_path *path);
void MP_path_delete(MP_head *head, MP_path *path, int destroy);
MP_path *MP_path_find(MP_head *head, const char *name);
MP_path *MP_path_next(MP_head *head, MP_path *path);
MP_path *MP_find_by_index(MP_head *head, int index);
int MP_path_index(const MP_head *head, const MP_path *path);
char *MP_path_name(MP_path *path);
// When memory runs out the path keeps its old name, errno is ENOMEM and nothing is printed:
// a caller tells a rename that was not done by the path's name, which is not the one asked for.
void MP_path_rename(MP_path *path, const char *name);

int MP_num_points(const MP_path *path);
int MP_num_constants(const MP_path *path);
int MP_num_tracks(const MP_path *path);
void MP_closed_write(MP_path *path, int flag);
int MP_closed_read(const MP_path *path);

int MP_get_track_index(const MP_path *path, const char *name);
char *MP_get_track_name(MP_path *path, int column);
void MP_set_track_name(MP_path *path, int column, const char *name);
void MP_track_add(MP_path *path, int n, const char *const *names);
void MP_track_delete(MP_path *path, const char *name);

int MP_get_constant_index(const MP_path *path, const char *name);
char *MP_get_constant_name(MP_path *path, int index);
void MP_set_constant_name(MP_path *path, int index, const char *name);
int MP_constant_add(MP_path *path, int n, const char *const *names);
void MP_constant_delete(MP_path *path, const char *name);
void MP_constant_write(MP_path *path, const char *name, float value);
float MP_constant_read(const MP_path *path, const char *name);
int MP_constant_read_int(const MP_path *path, const char *name);

MP_path *MP_path_copy(const MP_path *path);
void MP_path_copy_values(MP_path *to, const MP_path *from);
void MP_copy_data(MP_path *to, const MP_path *from);

// ---- points, keys and values ----
void MP_append_point(MP_path *path);
void MP_append_points(MP_path *path, int n);
void MP_insert_point(MP_path *path, int index);
void MP_insert_points(MP_path *path, int index, int n);
void MP_delete_point(MP_path *path, int index);
void MP_delete_points(MP_path *path, int index, int n);
int mp_index_track(const MP_path *path, int index, const char *track);
void MP_value_write(MP_path *path, int index, const char *track, float value);
float MP_value_read(const MP_path *path, int index, const char *track);
int MP_value_read_int(const MP_path *path, int index, const char *track);
void MP_type_write(MP_path *path, int index, int type);
int MP_type_read(const MP_path *path, int index);
void MP_brk_write(MP_path *path, int index, int flag);
int MP_brk_read(const MP_path *path, int index);
int MP_get_key_index(const MP_path *path, int frame);
int MP_insert_key(MP_path *path, int frame);
int MP_insert_interpolated_key(MP_path *path, int frame);
int MP_insert_linear_key(MP_path *path, int frame);
void MP_get_min_max(const MP_path *path, const char *track, float *min, float *max);

// ---- track evaluation and time inversion ----
// Value of a track at a parameter: a normalised position u in [0, 1] along the path, or a
// time when the path has a track named "t". Allocates nothing.
float MP_eval(const MP_path *path, float u, const char *track);
int MP_eval_int(const MP_path *path, float u, const char *track);  // floor(MP_eval + 0.5)
// The u in [0, 1] at which the rising column reaches `time`; MP_get_time uses the "t" track.
float MP_get_time_index(const MP_path *path, float time, int column);
float MP_get_time(const MP_path *path, float time);

// Segment curves over f in [0, 1] from the four controls p[0..3], and their slopes in f.
float mp_bspline(float f, const float p[4]);
float mp_linear(float f, const float p[4]);
float mp_pblend(float f, const float p[4]);
float mp_cubic(float f, const float p[4]);
float mp_bezier(float f, const float p[4]);
float mp_bspline_deriv(float f, const float p[4]);
float mp_linear_deriv(float f, const float p[4]);
float mp_pblend_deriv(float f, const float p[4]);
float mp_cubic_deriv(float f, const float p[4]);
float mp_bezier_deriv(float f, const float p[4]);
// Limited slope at b of the parabola through (-1, a), (0, b), (1, c).
float mp_tangent(float a, float b, float c);
// First and last point of the MP_BEZIER1 interval at a parameter (a time with a "t" track).
void mp_find_interval(const MP_path *path, float u, int *begin, int *end);
// Position of time x inside one segment: in [0, 1], or [0, 3] across a bezier piece.
float mp_solve_cubic(float x, const float p[4]);
float mp_solve_bspline(float x, const float p[4]);
float mp_solve_bezier(float x, const float p[4]);

// ---- further evaluation operations ----
// MP_eval continued by the line through the two end points beyond either end.
float MP_eval_extrapolate(const MP_path *path, float u, const char *track);
// Slope per unit of segment position (not of u or time); NaN for MP_BEZIER1 segments.
float MP_eval_derivative(const MP_path *path, float u, const char *track);
// Sets the track's "-" and "+" handles at a point from the neighbouring values.
void MP_default_bezier_handles(MP_path *path, int index, const char *track);
// Index of the point of an "x"/"y" shape at a parameter, inserted (with its bezier handles
// split so that the shape keeps its form) when none is there.
int MP_insert_xy_t(MP_path *path, float u);

// Blends of k values spread evenly over t in [0, 1].
float mp_unlerp(float start, float end, float t);
void mp_blend_setup3(float a, float b, float c, float t, float p[4], float *f);
void mp_blend_setup4(float a, float b, float c, float d, float t, float p[4], float *f);
void mp_blend_setup5(float a, float b, float c, float d, float e, float t, float p[4], float *f);
void mp_blend_setup6(float a, float b, float c, float d, float e, float g, float t, float p[4],
                     float *f);
float mp_blend2_bspline(float a, float b, float t);
float mp_blend2_pblend(float a, float b, float t);
float mp_blend2_linear(float a, float b, float t);
float mp_blend3_bspline(float a, float b, float c, float t);
float mp_blend3_pblend(float a, float b, float c, float t);
float mp_blend3_linear(float a, float b, float c, float t);
float mp_blend4_bspline(float a, float b, float c, float d, float t);
float mp_blend4_pblend(float a, float b, float c, float d, float t);
float mp_blend4_linear(float a, float b, float c, float d, float t);
float mp_blend5_bspline(float a, float b, float c, float d, float e, float t);
float mp_blend5_pblend(float a, float b, float c, float d, float e, float t);
float mp_blend5_linear(float a, float b, float c, float d, float e, float t);
float mp_blend5_bspline_extend(float a, float b, float c, float d, float e, float t);
float mp_blend6_bspline_extend(float a, float b, float c, float d, float e, float f, float t);

#endif
