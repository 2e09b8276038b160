// The correlation panel "brannow_correlate": the settings of correlation tracking, the current
// point's correlation window, MAD and tracking type, and the buttons that correlate.
#ifndef BRANNOW_CORRELATE_PANEL_H
#define BRANNOW_CORRELATE_PANEL_H

struct kiv_widget;

extern const char correlate_panel_description[];

// The main panel's "Correlate...": opens the panel (nothing before a track file is loaded).
void correlate_cb(kiv_widget *w, void *data);
void correlate_mad_cb(kiv_widget *w, void *data);
void correlate_search_area_cb(kiv_widget *w, void *data);
void correlate_channels_cb(kiv_widget *w, void *data);
void correlate_tracking_type_cb(kiv_widget *w, void *data);
// "This frame", "All frames" and "Start here", each in both directions, and "Abort".
void correlate_current_cb(kiv_widget *w, void *data);
void correlate_all_cb(kiv_widget *w, void *data);
void correlate_here_cb(kiv_widget *w, void *data);
void correlate_abort_cb(kiv_widget *w, void *data);
void correlate_close_cb(kiv_widget *w, void *data);

// The correlation panel's row of refresh_panels.
void refresh_correlate_panel(int frame);

#endif
