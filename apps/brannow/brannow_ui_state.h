// The tracker front end's shared state: the panels, the image window, the curve windows and
// the input modes, beside the core's state in brannow_state.h. Every panel and window file of
// the front end reaches them here; there is one copy of each, zero or null at start.
//
// Panels are created on first use under their panel names and afterwards only opened and
// closed; a panel counts as shown while it is open (panel_shown). Every drawing of, or
// redisplay request for, the image window is skipped while image_view is null.
#ifndef BRANNOW_UI_STATE_H
#define BRANNOW_UI_STATE_H

#include "brannow_state.h"

struct kiv_panel;
struct VIEW2;
struct graph;

// ---- panels (panel name in the comment) ----

extern kiv_panel *main_panel;          // brannow_main_panel
extern kiv_panel *generate_panel;      // brannow_generate
extern kiv_panel *are_you_sure_panel;  // brannow_are_you_sure
extern kiv_panel *correlate_panel;     // brannow_correlate
extern kiv_panel *preview_panel;       // brannow_preview
extern kiv_panel *write_panel;         // brannow_write
extern kiv_panel *preferences_panel;   // brannow_preferences
extern kiv_panel *source_panel;        // brannow_source
extern kiv_panel *track3_panel;        // brannow_track3
extern kiv_panel *object_panel;        // brannow_object
extern kiv_panel *subviewport_panel;   // brannow_subviewport
extern kiv_panel *reset_sure_panel;    // brannow_reset_sure
extern kiv_panel *graph_panel;         // brannow_graph
extern kiv_panel *smooth_panel;        // brannow_smooth
extern kiv_panel *survey_panel;        // brannow_survey
extern kiv_panel *delete_panel;        // brannow_delete
extern kiv_panel *focal_panel;         // brannow_focal
extern kiv_panel *contrast_panel;      // "Contrast panel"

// ---- windows ----

extern VIEW2 *image_view;  // the image window; null until the first frame is shown
// GLUT window id of the validity window: 0 before it exists, negated while it is hidden.
extern int valid_window;
extern graph *camera_graph, *object_graph, *motion_graph;  // the curve windows, null until opened

// ---- input modes and flags ----

// 1 after "New point": the next left press in the image window places the point; 2 otherwise.
extern int new_point_state;
// 1 while a middle-button drag of a key or a correlation-window corner is under way.
extern int point_dragging;
// 1 once the "-texture" image is loaded into the image window's GL context.
extern int texture_loaded;
// The "-texture" file until it is loaded (the image window may open only later).
extern char *texture_file_name;

// ---- helpers ----

// The panel exists and is open.
bool panel_shown(const kiv_panel *panel);
// Closes the panel when it is open.
void close_panel(kiv_panel *panel);
// A panel's "Abort" active and "Close" inactive while its run goes; the other way round
// otherwise.
// Lights (on) or greys out the panel's widget `name`.
void set_active(kiv_panel *panel, const char *name, bool on);
void show_run_buttons(kiv_panel *panel, bool running);
// The current frame: the main panel's "Frame" (minframe before the panel exists).
int current_frame(void);
// frame_info's range, for callbacks that must work before it exists.
int min_frame(void);
int max_frame(void);
// The "Frame slider" position of a frame: 0 at minframe, 1 at maxframe, 0 on a one-frame range.
float frame_slider_position(int frame);
// The main panel's "Frame" and "Frame slider" := frame.
void show_frame(int frame);
// The main panel's warning "No current point selected".
void warn_no_current_point(void);
// The terminal bell.
void ring_bell(void);
// The number in the panel's field `name`, for a field whose value is kept in the track data:
// false, with the bell and one line on standard error, when the text is no finite number (nan,
// inf, or beyond a float's range). The caller then shows the kept value again. Text that is no
// number at all reads as 0, as everywhere.
bool finite_field(kiv_panel *panel, const char *name, float *value);
// Track data and a file name to write them to: what Write, Reread and New point need.
bool track_file_ready(void);

// The one idle callback of long operations (correlation runs, generation, "Compute all"):
// starting a run ends the one before it; end_idle_run removes the idle callback and runs the
// run's end function (which restores its panel's buttons). Null end: nothing to clean up.
void start_idle_run(void (*step)(void), void (*end)(void));
void end_idle_run(void);
bool idle_run_active(void);

// Everything above back to its start values (windows and panels are forgotten, not
// destroyed); for tests.
void reset_front_end_state(void);

#endif
