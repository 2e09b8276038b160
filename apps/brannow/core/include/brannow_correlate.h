// Correlation tracking: a point found in one frame by sliding the window cut around it in a
// reference frame over the frame's image, first at whole pixels and then at a fraction of a
// pixel, taking the displacement with the least sum of squared differences. The marker types
// hand the frame to marker tracking (brannow_marker.h) instead.
//
// Everything the correlation panel and the main panel hold comes in as arguments: the frame,
// and the panel's settings in a correlation_settings. The front end rings the bell, redraws
// and refreshes its panels after a call (see each function).
#ifndef BRANNOW_CORRELATE_H
#define BRANNOW_CORRELATE_H

#include <cstdint>

#include "brannow_channels.h"
#include "mp.h"
#include "ras.h"

// "Tracking type" radio (the point constant Tracking_type).
#define TRACKING_BRIGHT_MARKER 0
#define TRACKING_DARK_MARKER 1
#define TRACKING_REGION 2

// "Resolution" popup: "1.0|0.5|0.2|0.1".
#define RESOLUTION_1_0 0
#define RESOLUTION_0_5 1
#define RESOLUTION_0_2 2
#define RESOLUTION_0_1 3

// The error of a frame where nothing can be matched: a correlation window that is empty, a
// single row or column, or off the reference image; a reference or current image that is
// missing; a point whose position is not a number; a marker that is not found. A real match
// never exceeds 255, and any "Maximum average difference" below this rejects it.
#define CORRELATION_NO_MATCH 10000.0

// The correlation panel's settings, named after its widgets.
struct correlation_settings {
  int tracking_type;                  // "Tracking type"
  int correlate_relative;             // "Correlate relative"
  int search_area_x;                  // "Search area X" (half-width of the whole-pixel search)
  int search_area_y;                  // "Search area Y"
  int subtract_average;               // "Subtract average value"
  int channels;                       // "Channels"
  int resolution;                     // "Resolution"
  double maximum_average_difference;  // "Maximum average difference"
  int debug;                          // "Debug"
  int minimum_viewport;               // "Minimum viewport" (correlation runs)
};

// The panel as it is created: region tracking, search area 10 x 10, "Subtract average value",
// RGB, resolution 0.2, maximum average difference 20, "Minimum viewport".
void correlation_settings_defaults(correlation_settings *settings);
// What the panel shows for a point once refresh_panels has loaded it: its constants MAD and
// Tracking_type. Used where every point of the point list is correlated in turn.
void correlation_settings_of_point(const MP_path *point, correlation_settings *settings);

// The cached reference image and its frame (-1 when none). It is never current_image itself.
extern RAS_raster *reference_image;
extern int reference_frame;
// Frees the cached reference image (unless it is current_image) and forgets its frame.
void forget_reference(void);

// Correlates current_point at `frame` (the main panel's "Frame"). forward 1 takes the
// reference from earlier keys (or the previous frame), 0 from later keys (or the next frame).
// A frame without a key gets one (position, "valid" bits); the key's "error" is written.
// Returns 1 when the key was accepted (its position is written and dirty_count raised), 0
// when it was rejected (the key keeps its position) or there is no current point.
// The front end then: on 0 rings the bell and redraws the overlays; always refresh_panels.
int correlate_point(int forward, int frame, const correlation_settings *settings);

// Searches the current image `cur` for the window x0..x1, y0..y1 of ref within the search
// area around the displacement in *dx, *dy; returns the error and leaves the displacement
// found in *dx, *dy. With settings->debug the search is printed on standard output.
double ssd_search(RAS_raster *ref, int x0, int y0, int x1, int y1, int search_x, int search_y, double *dx,
                  double *dy, const RAS_raster *cur, const correlation_settings *settings);

// The sub-pixel shifts of ssd_search over a width x height buffer: each sample moves the
// fraction f of the way towards the sample on its left (the row below); column 0 (row 0 of the
// output: zero) has no such neighbour.
void blend_previous_column(const uint8_t *in, uint8_t *out, double f, int width, int height);
void blend_previous_row(const uint8_t *in, uint8_t *out, double f, int width, int height);

#endif
