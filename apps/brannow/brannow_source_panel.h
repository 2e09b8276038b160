// The source panel "brannow_source": asks for the track file and the image prefix when the
// command line did not give both, finds the sequence's frame range, and opens the image window.
#ifndef BRANNOW_SOURCE_PANEL_H
#define BRANNOW_SOURCE_PANEL_H

struct kiv_widget;

extern const char source_panel_description[];

// Creates (or opens) the panel on the present names and frame range; "ok" waits for both names.
void open_source_panel(void);
// Return in "paths": loads that track file (a missing file starts new track data).
void source_paths_cb(kiv_widget *w, void *data);
// "Paths..." and its browser result.
void source_paths_browser_cb(kiv_widget *w, void *data);
void source_paths_chosen(const char *path);
// "Prefix..." and its browser result: any image of the sequence.
void source_prefix_browser_cb(kiv_widget *w, void *data);
void source_prefix_chosen(const char *path);
// Return in "prefix": cut back to the prefix, the range scanned, image_prefix set.
void source_prefix_cb(kiv_widget *w, void *data);
// "Ok": the range taken (checked) into frame_info and the preferences, the first frame read and
// the image window opened.
void source_ok_cb(kiv_widget *w, void *data);

// The range of the files in the directory of "prefix" into "min", "max" and "step" when it
// holds at least two frame numbers.
void fill_source_range(void);
// After a track file was loaded: "prefix", "min", "max" and "step" from the loaded state.
void show_source_fields(void);

#endif
