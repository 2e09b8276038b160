// The camera's radial lens distortion: one quadratic term k2 of the radius measured from the
// centre of the whole image (full_viewport) in units of its half diagonal. An ideal radius r
// is seen at r + k2 * r^2. Positions are raster pixels of the whole image.
#ifndef BRANNOW_LENS_H
#define BRANNOW_LENS_H

// Where the ideal position (x, y) is seen.
void distort_point(float k2, float x, float y, float *out_x, float *out_y);
// The ideal position of the seen position (x, y); -0.0001 < k2 < 0.001 is taken as no
// distortion. Prints its centre once, and its working values on each distorted call.
void undistort_point(float k2, float x, float y, float *out_x, float *out_y);

// Each operation caches the centre and half diagonal on its first call with a whole image
// known (full_viewport not all zero) and keeps them. lens_reset forgets them (tests, beside
// reset_tracker_state).
void lens_reset(void);

#endif
