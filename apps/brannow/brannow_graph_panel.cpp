// The graphing panel and its curve windows.
#include "brannow_graph_panel.h"

#include <GL/freeglut.h>

#include <cstring>

#include "brannow_camera.h"
#include "brannow_object.h"
#include "brannow_refresh.h"
#include "brannow_smooth_panel.h"
#include "brannow_ui_state.h"
#include "graph.h"
#include "kiv.h"

// The check-box names here must equal the box names in boxes below, which is how each box gets its
// callback. "Velocity" has no entry in boxes and gets no callback; "Smooth" and "Close" are wired
// separately in graph_cb.
const char graph_panel_description[] =
    "386 210\n"
    "Bold_label;;Graphing;2;194\n"
    "Bold_label;;Camera;8;178\n"
    "Bold_label;;Object;148;176\n"
    "Bold_label;;2D tracking;272;176\n"
    "Check_box;Cam X position;X position;10;156\n"
    "Check_box;Cam Y position;Y position;10;136\n"
    "Check_box;Cam Z position;Z position;10;116\n"
    "Check_box;Cam X rotation;X rotation;10;96\n"
    "Check_box;Cam Y rotation;Y rotation;10;76\n"
    "Check_box;Cam Z rotation;Z rotation;10;56\n"
    "Check_box;Field of view;Field of view;10;36\n"
    "Check_box;Cam error;Error;10;16\n"
    "Check_box;Obj X position;X position;154;156\n"
    "Check_box;Obj Y position;Y position;154;136\n"
    "Check_box;Obj Z position;Z position;154;116\n"
    "Check_box;Obj X rotation;X rotation;154;96\n"
    "Check_box;Obj Y rotation;Y rotation;154;76\n"
    "Check_box;Obj Z rotation;Z rotation;154;56\n"
    "Check_box;Obj error;Error;154;36\n"
    "Check_box;Translate X;Translate X;276;156\n"
    "Check_box;Translate Y;Translate Y;276;136\n"
    "Check_box;Rotate;Rotate;276;116\n"
    "Check_box;Scale;Scale;276;96\n"
    "Check_box;Scale X;Scale X;276;76\n"
    "Check_box;Scale Y;Scale Y;276;56\n"
    "Check_box;APE;Error;276;36\n"
    "Check_box;Velocity;Velocity;122;14\n"
    "Button;Smooth;Smooth...;210;6;293\n"
    "Button;Close;Close;298;6;381\n"
    "Help\n"
    "Graphing\n"
    "Shows the computed curves over time in three curve windows: \"Camera\" for the camera\n"
    "path, \"Object\" for the object path and \"2D position\" for the 2D transform of the\n"
    "motion path.  Each check box puts one curve into its window, in a colour of its own; a\n"
    "window opens with its first curve and goes away with its last.\n"
    "\n"
    "In a curve window:\n"
    "  left button     shows the time and the value under the pointer\n"
    "  middle button   pans the view; on a key it drags the key's value (never its time)\n"
    "  Alt + left      inserts a key at that frame\n"
    "  G               grid\n"
    "  H               fine grid\n"
    "  F1              resets the view to all curves\n"
    "  F2              zoom box: drag it open with the left button\n"
    "  F3              zooms back out one step\n"
    "  ?               lists every key of the window\n"
    "\n"
    "X position\n"
    "The x position of the camera (left column) or of the object (middle column).\n"
    "\n"
    "Y position\n"
    "The y position of the camera or of the object.\n"
    "\n"
    "Z position\n"
    "The z position of the camera or of the object.\n"
    "\n"
    "X rotation\n"
    "The rotation about x of the camera or of the object, in degrees.\n"
    "\n"
    "Y rotation\n"
    "The rotation about y of the camera or of the object, in degrees.\n"
    "\n"
    "Z rotation\n"
    "The rotation about z of the camera or of the object, in degrees.\n"
    "\n"
    "Field of view\n"
    "The camera's horizontal field of view, in degrees.\n"
    "\n"
    "Error\n"
    "The solve's error: the camera's or the object's root mean error per point, or the\n"
    "average position error of the 2D transform.\n"
    "\n"
    "Translate X\n"
    "The 2D transform's x translation.\n"
    "\n"
    "Translate Y\n"
    "The 2D transform's y translation.\n"
    "\n"
    "Rotate\n"
    "The 2D transform's rotation.\n"
    "\n"
    "Scale\n"
    "The 2D transform's overall scale.\n"
    "\n"
    "Scale X\n"
    "The 2D transform's x scale.\n"
    "\n"
    "Scale Y\n"
    "The 2D transform's y scale.\n"
    "\n"
    "Velocity\n"
    "Not in use.\n"
    "\n"
    "Smooth...\n"
    "Opens the smoothing panel, which replaces one computed curve by a smooth fit.\n"
    "\n"
    "Close\n"
    "Closes this panel; the curve windows stay.\n";

namespace {

// One curve window: its pointer, name, path, window-manager close and the key count of its
// path when it last checked (to tell a key insertion from a plain pan).
struct curve_window {
  // The address of the global graph pointer, so that a window created here is also seen through
  // camera_graph, object_graph or motion_graph.
  graph **window;
  const char *name;
  MP_path **path;
  void (*closed)(void);
  // -1 stands for no path; any other value is MP_num_points of the path when note_keys last ran.
  int keys_seen;
};

// The entries must stay in the order of the enum below, whose values index this array.
curve_window windows[3] = {
    {&camera_graph, "Camera", &camera_path, graph_camera_closed, -1},
    {&object_graph, "Object", &object_path, graph_object_closed, -1},
    {&motion_graph, "2D position", &motion_path, graph_2d_closed, -1},
};
enum { CAMERA_WINDOW, OBJECT_WINDOW, MOTION_WINDOW };

// One check box: its widget name, the window it belongs to, the track of that window's path it
// plots, and the red, green and blue (0..255) handed to graph_add_path.
struct curve_box {
  const char *box;
  int window;
  const char *track;
  int r, g, b;
};

// The camera and object rotations share track names such as "rx" but plot different paths through
// their windows; box_named searches by box name, and each box name appears only once.
const curve_box boxes[] = {
    {"Cam X position", CAMERA_WINDOW, "cx", 255, 0, 0},
    {"Cam Y position", CAMERA_WINDOW, "cy", 0, 255, 0},
    {"Cam Z position", CAMERA_WINDOW, "cz", 0, 0, 255},
    {"Cam X rotation", CAMERA_WINDOW, "rx", 255, 128, 128},
    {"Cam Y rotation", CAMERA_WINDOW, "ry", 128, 255, 128},
    {"Cam Z rotation", CAMERA_WINDOW, "rz", 100, 100, 255},
    {"Field of view", CAMERA_WINDOW, "fov", 255, 255, 255},
    {"Cam error", CAMERA_WINDOW, "error", 100, 100, 100},
    {"Obj X position", OBJECT_WINDOW, "tx", 255, 0, 0},
    {"Obj Y position", OBJECT_WINDOW, "ty", 0, 255, 0},
    {"Obj Z position", OBJECT_WINDOW, "tz", 0, 0, 255},
    {"Obj X rotation", OBJECT_WINDOW, "rx", 255, 128, 128},
    {"Obj Y rotation", OBJECT_WINDOW, "ry", 128, 255, 128},
    {"Obj Z rotation", OBJECT_WINDOW, "rz", 100, 100, 255},
    {"Obj error", OBJECT_WINDOW, "error", 100, 100, 100},
    {"Translate X", MOTION_WINDOW, "translate_x", 255, 0, 0},
    {"Translate Y", MOTION_WINDOW, "translate_y", 0, 255, 0},
    {"Rotate", MOTION_WINDOW, "rotate", 0, 0, 255},
    {"Scale", MOTION_WINDOW, "scale", 255, 255, 255},
    {"Scale X", MOTION_WINDOW, "scale_x", 255, 128, 128},
    {"Scale Y", MOTION_WINDOW, "scale_y", 128, 255, 128},
    {"APE", MOTION_WINDOW, "APE", 100, 100, 100},
};
// Indexed by window; each box gets its window's callback, and curve_box_cb checks that the box
// named really belongs to that window.
const kiv_callback box_callbacks[3] = {graph_camera_cb, graph_object_cb, graph_2d_cb};

// A key dragged since the last release of the middle button.
bool key_dragged = false;

bool shown(const graph *g) { return g && g->win > 0; }

void note_keys(curve_window &cw) { cw.keys_seen = *cw.path ? MP_num_points(*cw.path) : -1; }

const curve_box *box_named(const char *name) {
  for (const curve_box &b : boxes)
    if (name && std::strcmp(b.box, name) == 0) return &b;
  return nullptr;
}

// Creates the window on first use; afterwards shows it again when it was hidden empty.
graph *open_window(curve_window &cw) {
  // A reference to the global pointer, so the assignment below also sets camera_graph,
  // object_graph or motion_graph.
  graph *&g = *cw.window;
  if (!g) {
    // kiv_window_close_func acts on the current GLUT window, so the new window is made current for
    // that call and the caller's window is restored afterwards.
    const int old = glutGetWindow();
    g = graph_create(cw.name);
    graph_set_key_callback(g, graph_edit_cb);
    // In place of the window's own close, which would only hide it and leave its boxes on.
    glutSetWindow(g->win);
    kiv_window_close_func(cw.closed);
    if (old > 0) glutSetWindow(old);
  } else if (g->count == 0) {
    graph_show(g);
  }
  // The key count is taken on every opening, so graph_edit_cb's later comparison starts from the
  // keys present now.
  note_keys(cw);
  return g;
}

// Everything of one window goes: its curves, its boxes, its window.
void close_window(int which) {
  graph *g = *windows[which].window;
  // A window never created has nothing to close; a closed one stays allocated, so open_window
  // reuses it later.
  if (!g) return;
  graph_clear(g);
  if (graph_panel)
    for (const curve_box &b : boxes)
      if (b.window == which) kiv_set_int(graph_panel, b.box, 0);
  graph_hide(g);
}

// A box whose name is not in boxes, or that belongs to another window, is ignored. Without the
// window's path the box is switched back off and the bell rings.
void curve_box_cb(kiv_widget *w, int which) {
  const curve_box *b = box_named(w ? w->name : nullptr);
  if (!b || b->window != which) return;
  curve_window &cw = windows[which];
  MP_path *path = *cw.path;
  if (!path) {
    kiv_widget_set_int(w, 0);
    ring_bell();
    return;
  }
  graph *g = open_window(cw);
  // Keys can be edited, with time locked, which matches the help's rule that a drag changes a
  // key's value and never its time.
  g->key_editing = 1;
  graph_set_lock_time(g, 1);
  if (kiv_widget_get_int(w))
    graph_add_path(g, path, b->track, b->r, b->g, b->b);
  else
    graph_remove_path(g, path, b->track);
  // Unticking a window's last curve hides the window.
  if (g->count == 0) graph_hide(g);
}

void redraw(graph *g) {
  if (shown(g)) graph_draw(g);
}

}  // namespace

void graph_cb(kiv_widget *, void *) {
  // Nothing opens before a motion path exists. The hooks and the refresh row below are set only
  // when the panel is first created.
  if (!motion_path) return;
  if (graph_panel) {
    kiv_open(graph_panel);
    return;
  }
  graph_panel = kiv_create(graph_panel_description, "brannow_graph");
  if (!graph_panel) return;
  for (const curve_box &b : boxes) kiv_set_callback(graph_panel, b.box, box_callbacks[b.window], nullptr);
  kiv_set_callback(graph_panel, "Smooth", smooth_cb, nullptr);
  kiv_set_callback(graph_panel, "Close", graph_close_cb, nullptr);
  // set_camera_value calls camera_solved_hook, so a camera value typed into the 3D panel redraws
  // the camera curves.
  camera_solved_hook = redraw_camera_graph;
  object_solved_hook = redraw_object_graph;
  // Only the refresh and forget slots of this row are filled; the other two are null.
  set_refresh_row(REFRESH_CURVE_WINDOWS, {refresh_curve_windows, nullptr, nullptr, forget_curve_windows});
}

void graph_camera_cb(kiv_widget *w, void *) { curve_box_cb(w, CAMERA_WINDOW); }
void graph_object_cb(kiv_widget *w, void *) { curve_box_cb(w, OBJECT_WINDOW); }
void graph_2d_cb(kiv_widget *w, void *) { curve_box_cb(w, MOTION_WINDOW); }

void graph_camera_closed(void) { close_window(CAMERA_WINDOW); }
void graph_object_closed(void) { close_window(OBJECT_WINDOW); }
void graph_2d_closed(void) { close_window(MOTION_WINDOW); }

// While the middle button is held (done 0), a call only marks the drag. On release the key counts
// are compared: a window that noted 12 keys and now finds 13 after an Alt + left insertion counts
// as a change, while a plain pan leaves dirty_count as it was.
void graph_edit_cb(MP_path *, int, const char *, int done) {
  if (!done) {
    key_dragged = true;
    return;
  }
  // The release of every middle-button press ends here, a pan too; only a dragged or an
  // inserted key is a change.
  bool changed = key_dragged;
  key_dragged = false;
  for (curve_window &cw : windows) {
    const int before = cw.keys_seen;
    note_keys(cw);
    // Only windows that exist count; a path whose count changed with no window of its own does
    // not.
    if (*cw.window && before != cw.keys_seen) changed = true;
  }
  if (changed) dirty_count++;
  refresh_panels();
  post_image_redisplay();
}

void graph_close_cb(kiv_widget *, void *) {
  if (panel_shown(graph_panel)) kiv_close(graph_panel);
}

void redraw_camera_graph(void) { redraw(camera_graph); }
void redraw_object_graph(void) { redraw(object_graph); }

// Key counts are updated for all three windows, hidden ones and the 2D window included, while only
// shown camera and object windows get a frame marker.
void refresh_curve_windows(int frame) {
  for (curve_window &cw : windows) {
    // Key counts follow other edits, so that only the curve windows' own insertions count.
    note_keys(cw);
    graph *g = *cw.window;
    if (cw.window == &motion_graph || !shown(g)) continue;
    // A marker already at this frame is not drawn again, so refreshing frame 40 twice draws each
    // window once.
    if (g->marker_on && g->marker_time == float(frame)) continue;
    g->marker_time = float(frame);
    g->marker_on = 1;
    graph_draw(g);
  }
}

void forget_curve_windows(void) {
  // Every window's curves and boxes go, and a half-finished drag is forgotten, so the new track
  // data start with empty windows.
  for (int i = 0; i < 3; i++) close_window(i);
  key_dragged = false;
}
