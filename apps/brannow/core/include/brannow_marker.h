// Marker tracking: a small bright or dark spot (a marker stuck on the set) found near a point's
// expected position without a reference image. Only the point's correlation window is read;
// it is thresholded at a fixed fraction of its histogram, the largest spot wholly inside the
// window is taken, and its intensity-weighted centroid is the new position.
#ifndef BRANNOW_MARKER_H
#define BRANNOW_MARKER_H

#include "brannow_channels.h"
#include "ras.h"

// The error of a frame where no marker was found.
#define MARKER_NOT_FOUND 10000.0

// Looks for a marker (type 1 dark, 0 bright) in frame around the expected position (x, y),
// in the window whose corners relative to it are window[0..3] (the point's "x0", "y0", "x1",
// "y1"), comparing the "Channels" value `channels`. On success *dx, *dy := centroid - (x, y)
// and the result is 0; otherwise both are 0 and the result is MARKER_NOT_FOUND (also when the
// frame cannot be read or the window lies off the image).
double marker_track(int frame, double x, double y, int type, double *dx, double *dy, int channels,
                    const int window[4]);

// The spot of mask value `value` (green plane) through (col, row) of ras: its pixels get value
// + 1 in green and 255 in blue; the result is the spot's pixel count, 0 when (col, row) is not
// of the value, and -1 when (col, row) is off the raster or the spot reaches the raster's
// border. Works from a list of pending pixels, so a large spot needs no deep recursion.
int flood_marker(RAS_raster *ras, int col, int row, int value);

#endif
