// The sub-viewport panel "brannow_subviewport": the rectangle of every frame that is read and
// shown. While it is open the image window outlines the rectangle of its four fields and a
// left drag there sets them (brannow_overlays, brannow_image_input).
#ifndef BRANNOW_SUBVIEWPORT_PANEL_H
#define BRANNOW_SUBVIEWPORT_PANEL_H

struct kiv_widget;

extern const char subviewport_panel_description[];

// The main panel's "Subview...": nothing before a track file is loaded. The fields show the
// current frame's rectangle.
void subviewport_cb(kiv_widget *w, void *data);
// "Min X", "Min Y", "Max X", "Max Y": the outline follows.
void subviewport_value_cb(kiv_widget *w, void *data);
void subviewport_full_cb(kiv_widget *w, void *data);
// Frames are read as the rectangle from now on (the whole frame again for the full one).
void subviewport_accept_cb(kiv_widget *w, void *data);
void subviewport_cancel_cb(kiv_widget *w, void *data);

#endif
