// The curve window: tracks of multipath paths drawn as curves over time (the "t" track, or
// the key index for paths without one), with a labelled grid, zoom levels, panning, key
// picking, key dragging and key insertion. Each curve window is a window of its own;
// programs hide and show it, they never destroy it.
#ifndef GRAPH_GRAPH_H
#define GRAPH_GRAPH_H

#include "kiv.h"
#include "mp.h"

#include <cstdint>

#define GRAPH_MAX_CURVES 64
#define GRAPH_MAX_LEVELS 64

// Called for every change of a key: during a drag with done = 0, first (path, index, "t")
// when the key's time moved, then (path, index, dragged track); with (null, 0, null, 1)
// at every middle-button release and after a key insertion.
typedef void (*graph_key_func)(MP_path *path, int index, const char *track, int done);

// A zoom level: the data box shown, before the margins are added.
struct graph_box {
  float xmin, ymin, xmax, ymax;
};

struct graph {
  int win;  // the window id; negated while hidden

  // The curves, in the order added.
  MP_path *paths[GRAPH_MAX_CURVES];
  char *tracks[GRAPH_MAX_CURVES];     // owned copies
  uint32_t colours[GRAPH_MAX_CURVES]; // r | g << 8 | b << 16 | 0xff000000
  int count;

  // Level 0 is the full extent, recomputed at every draw; 1..63 are pushed zoom boxes.
  graph_box zoom[GRAPH_MAX_LEVELS];
  int level;

  int grid;  // 0 none, 1 lines at least 20 pixels apart, 2 at least 10
  int points;
  int info;
  int reticle;
  int spline;

  int width, height;
  int x, y;  // the window's screen position as last seen

  int zoom_armed;
  char *title;  // the plain window name, owned
  int title_set;
  int key_editing;  // set by the application
  int box_x0, box_y0, box_x1, box_y1, box_first;
  float mouse_x, mouse_y;  // window pixels, y upward
  int drag_mode;           // 0 reticle, 1 zoom box, 2 pan, 3 key drag
  int lock;
  int clamp_on;
  float clamp_min, clamp_max;
  graph_key_func key_func;
  float marker_time;  // set by the application
  int marker_on;      // set by the application

  MP_path *pick_path;
  int pick_index;
  char *pick_track;  // owned copy

  MP_path *extra_path;  // drawn in green; null when none
  char *extra_track;    // owned copy

  kiv_mouse_func mouse_hook;
  kiv_motion_func motion_hook;
  kiv_key_func keyboard_hook;
  kiv_key_func special_hook;
};

// ---- record and drawing ----
graph *graph_create(const char *name);
void graph_destroy(graph *g);
void graph_hide(graph *g);
void graph_show(graph *g);
void graph_add_path(graph *g, MP_path *path, const char *track, int r, int gr, int b);
void graph_remove_path(graph *g, MP_path *path, const char *track);
void graph_clear(graph *g);
void graph_set_highlight(graph *g, MP_path *path, const char *track);
void graph_clear_highlight(graph *g);
void graph_set_spline(graph *g, int on);
void graph_draw(graph *g);
void graph_draw_path(graph *g, MP_path *path, const char *track);
void graph_bounds(graph *g, float *xmin, float *ymin, float *xmax, float *ymax);
void graph_draw_marker(int shape);

void graph_display_cb();
void graph_reshape_cb(int width, int height);
void graph_hide_cb();

// ---- interaction ----
void graph_set_key_callback(graph *g, graph_key_func fn);
void graph_set_lock_time(graph *g, int on);
void graph_set_time_limits(graph *g, int on, float min, float max);
void graph_set_mouse_hook(graph *g, kiv_mouse_func hook);
void graph_set_motion_hook(graph *g, kiv_motion_func hook);
void graph_set_keyboard_hook(graph *g, kiv_key_func hook);
void graph_set_special_hook(graph *g, kiv_key_func hook);

int graph_pick_key(graph *g, int x, int y);
void graph_insert_key(graph *g, float x, float y);
void graph_box_start(graph *g, int x, int y);
void graph_box_drag(graph *g, int x, int y);
void graph_box_end(graph *g);
void graph_zoom_push(graph *g, int x0, int y0, int x1, int y1);
void graph_zoom_pop(graph *g);
void graph_help(graph *g);

void graph_mouse_cb(int button, int state, int x, int y);
void graph_motion_cb(int x, int y);
void graph_keyboard_cb(unsigned char key, int x, int y);
void graph_special_cb(int key, int x, int y);

#endif
