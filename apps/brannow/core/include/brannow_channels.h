// The values of the correlation panel's "Channels" popup: which planes of a frame correlation
// tracking and marker tracking compare. Both include this; neither includes the other for it.
#ifndef BRANNOW_CHANNELS_H
#define BRANNOW_CHANNELS_H

// "RGB|Blue|Green|Red".
#define CHANNELS_RGB 0
#define CHANNELS_BLUE 1
#define CHANNELS_GREEN 2
#define CHANNELS_RED 3

#endif
