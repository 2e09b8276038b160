// The contrast panel "Contrast panel": three sliders Min, Mid and Max that build a gamma-like
// display table for the image window, drawn as a curve in the panel. Once used, the image
// view's lookup table stays on (the identity after Reset).
#ifndef BRANNOW_CONTRAST_PANEL_H
#define BRANNOW_CONTRAST_PANEL_H

struct kiv_panel;
struct kiv_widget;

extern const char contrast_panel_description[];

// The main panel's "Contrast...": needs no track file.
void contrast_cb(kiv_widget *w, void *data);
// "Min", "Mid", "Max", or null from Reset: the sliders follow their coupling rules and the
// table goes into the image view.
void contrast_apply(kiv_widget *w, void *data);
void contrast_reset_cb(kiv_widget *w, void *data);
void contrast_close_cb(kiv_widget *w, void *data);
// The panel's display hook: the table as a curve over a grey field.
void contrast_draw_curve(kiv_panel *panel);

#endif
