// The contrast panel's computing half: the coupling of its three sliders and the display table
// they make for the image window.
//
// The sliders Min, Mid and Max (0..1) keep Min below Mid below Max; moving an end keeps Mid at
// its relative place between the ends. The table maps an 8-bit value through a gamma-like
// curve that is 0 up to Min, 255 from Max on and passes half intensity at Mid, so 0, 0.5, 1
// give the identity.
//
// The panel calls contrast_couple with the slider that moved (or CONTRAST_NONE from Reset) and
// the values it read from the sliders, writes the three results back into the sliders, then
// fills the image view's red, green and blue lookup tables from contrast_table and switches
// the view's table on.
#ifndef BRANNOW_CONTRAST_H
#define BRANNOW_CONTRAST_H

#include <cstdint>

// Which slider moved.
#define CONTRAST_NONE 0
#define CONTRAST_MIN 1
#define CONTRAST_MID 2
#define CONTRAST_MAX 3

struct contrast_values {
  float min, mid, max;
};

// The values as they stand after the last coupling: 0, 0.5, 1 at start and after a reset.
extern contrast_values contrast_previous;

// Applies the coupling rules for the slider that moved to the values read from the sliders
// and returns what the sliders must show; contrast_previous becomes that.
contrast_values contrast_couple(int moved, contrast_values read);

// The 256 entries of the table for the three values.
void contrast_table(contrast_values v, uint8_t table[256]);

#endif
