// The sub-viewport: the rectangle of every frame that is read and shown, to read large frames
// faster. The sub-viewport panel's "Accept" calls set_subviewport with its four fields, then
// reads the current frame again (load_frame) and redraws the image window.
#ifndef BRANNOW_SUBVIEWPORT_H
#define BRANNOW_SUBVIEWPORT_H

// The rectangle x0, y0, x1, y1 (inclusive) to read for the typed one: corners given the wrong
// way round are put in order, then both corners are brought inside full_viewport. Returns the
// viewport set word: 0 when the typed rectangle, in order, is full_viewport exactly (the whole
// frame is read again), else 1 (a rectangle reaching past the image still counts as a
// sub-viewport).
int subviewport_rectangle(const int typed[4], const int full[4], int out[4]);

// frame_info's viewport and its set word := the rectangle for typed, against full_viewport.
// Nothing without frame_info.
void set_subviewport(const int typed[4]);

#endif
