// The preferences panel "brannow_preferences": the colours of the current and the other points,
// from presets or typed, kept in the track file's preferences.
#ifndef BRANNOW_PREFERENCES_PANEL_H
#define BRANNOW_PREFERENCES_PANEL_H

struct kiv_widget;

extern const char preferences_panel_description[];

// A colour preset: current red, green, blue, other red, green, blue (the buttons' user data).
struct colour_preset {
  int values[6];
};
#define COLOUR_PRESETS 8
extern const colour_preset colour_presets[COLOUR_PRESETS];

// The main panel's "Preferences...": opens the panel (nothing before a track file is loaded).
void preferences_cb(kiv_widget *w, void *data);
// color1 .. color8: the preset of the user data into the six fields and the preferences.
void preferences_preset_cb(kiv_widget *w, void *data);
// The six fields: their values into the preferences constants of the same names.
void preferences_color_cb(kiv_widget *w, void *data);
void preferences_close_cb(kiv_widget *w, void *data);
void pan_middle_cb(kiv_widget *w, void *data);

#endif
