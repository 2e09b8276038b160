// Bringing the panels and windows up to date after a change of frame, point or track data.
//
// Every panel or window that shows track data puts one row into the refresh table when it is
// made, with up to four functions: refresh (after any change of frame, point or data; it
// checks itself whether its panel is shown), reload (after Reread: the fields that hold
// settings of the track file), store (before a write: the settings its fields hold into the
// track data) and forget (before other track data replace the present ones: drop everything
// that points into them). The rows run in the order of their slots, whatever the order the
// panels were made in. This file knows the slots, never the panels.
#ifndef BRANNOW_REFRESH_H
#define BRANNOW_REFRESH_H

struct refresh_row {
  void (*refresh)(int frame);
  void (*reload)(void);
  void (*store)(void);
  void (*forget)(void);
};

// The slots, in the order the rows run.
enum refresh_slot {
  REFRESH_CORRELATE_PANEL,
  REFRESH_MAIN_PANEL,
  REFRESH_GENERATE_PANEL,
  REFRESH_VALID_WINDOW,
  REFRESH_TRACK3_PANEL,
  REFRESH_OBJECT_PANEL,
  REFRESH_SURVEY_PANEL,
  REFRESH_CURVE_WINDOWS,
  REFRESH_SMOOTH_PANEL,
  REFRESH_SLOTS
};

// Puts a panel's row into its slot (again: the same row; a panel makes itself once).
void set_refresh_row(refresh_slot slot, const refresh_row &row);

// Reloads every existing, shown panel from the track data at the current frame.
void refresh_panels(void);
// After Reread: the panels' fields that hold track-file settings.
void reload_panels_after_reread(void);
// Before a write: the settings held in panels into the track data.
void store_panel_values(void);
// Before other track data are loaded or reread: the idle run ends and the panels and curve
// windows let go of the old data.
void forget_track_data_in_panels(void);

// Posts a redisplay of the image window when the preferences path and the window exist.
void redraw_image(void);
// Posts a redisplay of the image window when it exists.
void post_image_redisplay(void);
// Draws the image window at once (its display callback) when it exists.
void draw_image_now(void);
// Posts a redisplay of the validity window when it is shown.
void redraw_valid_window(void);
// Redraws whichever curve windows are shown: after the camera, object or motion data changed.
void redraw_curve_windows(void);

#endif
