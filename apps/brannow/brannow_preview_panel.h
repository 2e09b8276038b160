// The preview panel "brannow_preview": the frame range, speed and marks its player shows
// (brannow_preview_player.h), Play and Stop, the frame arrows and slider, and "Centered point",
// which reads the crops around the current point. While the panel is open the main panel's
// frame changes draw that frame in the preview (go_to_frame).
#ifndef BRANNOW_PREVIEW_PANEL_H
#define BRANNOW_PREVIEW_PANEL_H

struct kiv_widget;

extern const char preview_panel_description[];

// The main panel's "Preview...": opens the panel (nothing before a track file is loaded).
void preview_cb(kiv_widget *w, void *data);
void preview_play_cb(kiv_widget *w, void *data);
void preview_stop_cb(kiv_widget *w, void *data);
void preview_down_frame_cb(kiv_widget *w, void *data);
void preview_up_frame_cb(kiv_widget *w, void *data);
void preview_slider_cb(kiv_widget *w, void *data);
void preview_fps_up_cb(kiv_widget *w, void *data);
void preview_fps_down_cb(kiv_widget *w, void *data);
void preview_centered_point_cb(kiv_widget *w, void *data);
// Ends playback, frees the crops, closes the panel and draws the ordinary image again.
void preview_close_cb(kiv_widget *w, void *data);

#endif
