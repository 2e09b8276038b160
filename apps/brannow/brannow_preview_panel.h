// The preview panel "brannow_preview" and its player: a range of frames replayed in the image
// window on a GLUT timer without reading images, each frame showing the marks of the tracked
// points (and where the steadying transform and the solved camera and object put them), over
// the 150 x 150 crops "Centered point" reads around the current point. While the panel is
// open the main panel's frame changes draw that frame here (go_to_frame).
//
// One chain of timer ticks runs at a time. "Stop" lets the pending tick draw once more and end
// the chain; end_preview_playback ends it at once, so nothing is drawn after it returns.
#ifndef BRANNOW_PREVIEW_PANEL_H
#define BRANNOW_PREVIEW_PANEL_H

struct kiv_widget;

extern const char preview_panel_description[];

// The main panel's "Preview...": opens the panel (nothing before a track file is loaded).
void preview_cb(kiv_widget *w, void *data);
void preview_play_cb(kiv_widget *w, void *data);
void preview_stop_cb(kiv_widget *w, void *data);
// The GLUT timer callback of playback; value is the chain it was armed for.
void preview_timer_cb(int value);
void preview_down_frame_cb(kiv_widget *w, void *data);
void preview_up_frame_cb(kiv_widget *w, void *data);
void preview_slider_cb(kiv_widget *w, void *data);
void preview_fps_up_cb(kiv_widget *w, void *data);
void preview_fps_down_cb(kiv_widget *w, void *data);
void preview_centered_point_cb(kiv_widget *w, void *data);
// Ends playback, frees the crops, closes the panel and draws the ordinary image again.
void preview_close_cb(kiv_widget *w, void *data);

// One preview frame into the image window: draw 1 in colour, draw 0 the marks in black over
// those drawn before (the picture is drawn either way).
void draw_preview_frame(int frame, int draw);

// Ends playback at once (Close, and before a point the preview may be drawing is deleted).
void end_preview_playback(void);
bool preview_playing(void);
// Timer ticks armed and not yet run, stale ones included; at most one belongs to the chain.
int preview_ticks_pending(void);

#endif
