// The generate panel "brannow_generate": how shots are steadied (which transform components
// are solved, Steady or Smooth targets, the reference frame or smoothing width), transform
// generation over the track range ("Track generate", one frame per idle call, keyed into the
// motion path) and steadied frames written under an output prefix ("Steady generate", one
// frame per idle call). Its fields are mirrored into the track data as soon as they change;
// Write stores them once more (store_generate_panel).
#ifndef BRANNOW_GENERATE_PANEL_H
#define BRANNOW_GENERATE_PANEL_H

struct kiv_widget;

extern const char generate_panel_description[];

// The main panel's "Generate...": opens the panel (nothing before a track file is loaded).
void generate_cb(kiv_widget *w, void *data);

// The fields mirrored into the preferences and motion constants.
void generate_global_scale_cb(kiv_widget *w, void *data);
// The six active boxes; the user data is the box's index, 0 "Translate x active" .. 5
// "Scale y active".
void generate_active_cb(kiv_widget *w, void *data);
void generate_ref_frame_cb(kiv_widget *w, void *data);
void generate_smooth_window_cb(kiv_widget *w, void *data);
void generate_steady_state_cb(kiv_widget *w, void *data);
void generate_anamorphic_cb(kiv_widget *w, void *data);
void generate_wrap_cb(kiv_widget *w, void *data);
// The six range fields ("Track min" .. "Steady step").
void generate_range_cb(kiv_widget *w, void *data);
void generate_close_cb(kiv_widget *w, void *data);
// "Warning": the points that are not valid at the reference frame, in Steady state.
void update_invalid_warning(void);

// Transform generation: "Track generate", its idle step, "Track abort".
void track_generate_cb(kiv_widget *w, void *data);
void track_generate_step(void);
void track_abort_cb(kiv_widget *w, void *data);

// Steadied frames: "Steady generate", its idle step, "Steady abort".
void steady_generate_cb(kiv_widget *w, void *data);
void steady_generate_step(void);
void steady_abort_cb(kiv_widget *w, void *data);

// The panel's lines of the refresh table: the motion key at the frame in the value labels
// (when shown); the track file's settings after Reread; the fields into the track data before
// a write; other track data coming (the fields are loaded from them at the next opening and
// not stored before).
void refresh_generate_panel(int frame);
void reload_generate_panel(void);
void store_generate_panel(void);
void forget_generate_panel(void);

#endif
