// Bringing the panels and windows up to date after a change of frame, point or track data.
//
// Every panel or window that shows track data has one line in the table of brannow_refresh.cpp
// with up to four functions: refresh (after any change of frame, point or data; it checks
// itself whether its panel exists and is shown), reload (after Reread: the fields that hold
// settings of the track file), store (before a write: the settings its fields hold into the
// track data) and forget (before other track data replace the present ones: drop everything
// that points into them). A panel built later adds its line there.
#ifndef BRANNOW_REFRESH_H
#define BRANNOW_REFRESH_H

// Reloads every existing, shown panel from the track data at the current frame.
void refresh_panels(void);
// After Reread: the panels' fields that hold track-file settings.
void reload_panels_after_reread(void);
// Before a write: the settings held in panels into the track data.
void store_panel_values(void);
// Before other track data are loaded or reread: the idle run ends and the curve windows let go
// of the old data.
void forget_track_data_in_panels(void);

// Posts a redisplay of the image window when the preferences path and the window exist.
void redraw_image(void);
// Posts a redisplay of the image window when it exists.
void post_image_redisplay(void);
// Draws the image window at once when it exists.
void draw_image_now(void);
// Posts a redisplay of the validity window when it is shown.
void redraw_valid_window(void);

#endif
