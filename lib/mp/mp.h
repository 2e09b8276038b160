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
void mp_swap_int(void *word);
void mp_swap_bytes(void *buffer, int n);

// ---- paths, tracks and constants ----

// ---- points, keys and values ----

// ---- track evaluation and time inversion ----

// ---- further evaluation operations ----

#endif
