// The main panel's buttons for panels and windows that are not part of the build yet. Each
// moves to its own panel's file when that panel arrives.
#ifndef BRANNOW_PANELS_TO_COME_H
#define BRANNOW_PANELS_TO_COME_H

struct kiv_widget;

void generate_cb(kiv_widget *w, void *data);   // "Generate...": the generate panel
void subviewport_cb(kiv_widget *w, void *data);  // "Subview...": the sub-viewport panel
void graph_cb(kiv_widget *w, void *data);      // "Graph...": the graphing panel
void contrast_cb(kiv_widget *w, void *data);   // "Contrast...": the contrast panel

#endif
