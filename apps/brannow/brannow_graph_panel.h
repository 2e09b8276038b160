// The graphing panel "brannow_graph" and the three curve windows it fills: "Camera",
// "Object" and "2D position" (camera_graph, object_graph, motion_graph). Each check box puts
// one track of the camera, object or motion path into its window in a colour of its own; a
// window is created by the first box that needs it, hidden when its last curve goes or the
// window manager closes it (which turns its boxes off), and shown again by the next box. Keys
// can be dragged in value, never in time; Alt + left click inserts one.
#ifndef BRANNOW_GRAPH_PANEL_H
#define BRANNOW_GRAPH_PANEL_H

struct kiv_widget;
struct MP_path;

extern const char graph_panel_description[];

// The main panel's "Graph...": nothing before a track file is loaded.
void graph_cb(kiv_widget *w, void *data);
// The check boxes of each window.
void graph_camera_cb(kiv_widget *w, void *data);
void graph_object_cb(kiv_widget *w, void *data);
void graph_2d_cb(kiv_widget *w, void *data);
// The window-manager closes of the three windows.
void graph_camera_closed(void);
void graph_object_closed(void);
void graph_2d_closed(void);
// The key callback of the three windows: at the end of a key drag or after a key insertion
// the panels follow and the change counts; nothing while dragging.
void graph_edit_cb(MP_path *path, int index, const char *track, int done);
void graph_close_cb(kiv_widget *w, void *data);

// Redraw the camera or object window when it is shown: the solvers' hooks.
void redraw_camera_graph(void);
void redraw_object_graph(void);

// The curve windows' row of refresh_panels: the shown camera and object windows move their
// frame marker to the frame.
void refresh_curve_windows(int frame);
// Before other track data replace the present ones: every window lets go of its curves and
// hides, and its boxes turn off.
void forget_curve_windows(void);

#endif
