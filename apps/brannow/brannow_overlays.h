// What the image window draws over the frame: the points, the correlation window and search
// area, the camera and object projections, the models, the paths and the sub-viewport outline.
#ifndef BRANNOW_OVERLAYS_H
#define BRANNOW_OVERLAYS_H

// Draws every overlay into the image window in raster coordinates (nothing while the window
// does not exist).
void draw_overlays(void);

#endif
