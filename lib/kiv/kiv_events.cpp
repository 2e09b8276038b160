// The windowing-toolkit callbacks of every panel: pointer, buttons, keys, entry and leave,
// drawing, visibility, moves, window-manager closes; and the one modal panel.
#include "kiv.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

namespace {

kiv_panel *modal = nullptr;
int button_down = 0;

kiv_panel *current_panel() { return static_cast<kiv_panel *>(kiv_window_get_current()); }

bool blocked_by_modal(const kiv_panel *panel) { return modal && modal != panel; }

void pointer_moved(int x, int y) {
  kiv_panel *panel = current_panel();
  if (!panel) return;
  if (panel->motion_func && panel->motion_func(x, y)) return;
  int px = x, py = panel->height - 1 - y;
  for (int i = 0; i < panel->count; ++i) {
    kiv_widget *w = panel->widgets[i];
    if (!w->active || !w->hover_fn) continue;
    // A widget also hears the motion that takes the pointer out of it, and a pressed one
    // follows the pointer anywhere while the button is held.
    if ((!button_down && (kiv_inside(w, px, py) || w->hover)) || (button_down && w->pressed))
      w->hover_fn(w, px, py);
  }
}

void listen_to_keys(bool on) {
  glutKeyboardFunc(on ? kiv_keyboard_cb : nullptr);
  glutSpecialFunc(on ? kiv_special_cb : nullptr);
  glutMotionFunc(on ? kiv_motion_cb : nullptr);
  glutPassiveMotionFunc(on ? kiv_passive_cb : nullptr);
}

}  // namespace

void kiv_set_modal(kiv_panel *panel) { modal = panel; }

kiv_panel *kiv_get_modal() { return modal; }

kiv_widget *kiv_help_target(kiv_panel *panel, int x, int y) {
  for (int i = 0; i < panel->count; ++i) {
    kiv_widget *w = panel->widgets[i];
    if (w->name && kiv_inside(w, x, y)) return w;
  }
  return nullptr;
}

void kiv_entry_cb(int state) {
  kiv_panel *panel = current_panel();
  if (!panel) return;
  int window = glutGetWindow();
  if (state == GLUT_ENTERED) {
    panel->inside = 1;
    listen_to_keys(true);
    return;
  }
  panel->inside = 0;
  for (int i = 0; i < panel->count; ++i) {
    kiv_widget *w = panel->widgets[i];
    if (w->hover && !w->pressed) {
      w->hover = 0;
      kiv_draw_widget_now(w);
    }
    if (kiv_widget_editing(w)) {
      kiv_kind_ops_of(w->kind)->stop_editing(w);
      if (w->callback) w->callback(w, w->user_data);
      kiv_draw_widget_now(w);
    }
  }
  // A callback may have made another window current.
  glutSetWindow(window);
  listen_to_keys(false);
}

void kiv_motion_cb(int x, int y) { pointer_moved(x, y); }

void kiv_passive_cb(int x, int y) { pointer_moved(x, y); }

void kiv_mouse_cb(int button, int state, int x, int y) {
  kiv_panel *panel = current_panel();
  if (!panel) return;
  if (panel->mouse_func && panel->mouse_func(button, state, x, y)) return;
  if (blocked_by_modal(panel)) return;
  int px = x, py = panel->height - 1 - y;
  if (button == GLUT_LEFT_BUTTON) {
    int down = state == GLUT_DOWN;
    button_down = down;
    if (down) panel->button_flag = 0;
    int taken = 0;
    // Every widget hears the event: a pressed button must see its release even when the
    // pointer is elsewhere by then.
    for (int i = 0; i < panel->count; ++i) {
      kiv_widget *w = panel->widgets[i];
      if (w->active && w->button_fn && w->button_fn(w, px, py, down)) taken = 1;
    }
    if (!taken && panel->win > 0) {
      glutSetWindow(panel->win);
      glutPopWindow();
    }
  } else if (button == GLUT_RIGHT_BUTTON && state == GLUT_UP) {
    kiv_help(panel, kiv_help_target(panel, px, py));
  }
}

void kiv_keyboard_cb(unsigned char key, int x, int y) {
  kiv_panel *panel = current_panel();
  if (!panel) return;
  if (panel->keyboard_func && panel->keyboard_func(key, x, y)) return;
  if (blocked_by_modal(panel)) return;
  for (int i = 0; i < panel->count; ++i) {
    kiv_widget *w = panel->widgets[i];
    const kiv_kind_ops *ops = kiv_kind_ops_of(w->kind);
    if (ops && ops->key && ops->key(w, key)) break;
  }
  if (kiv_global_key_func global = kiv_global_keyboard_func())
    global(static_cast<signed char>(key), x, y);
}

void kiv_special_cb(int key, int x, int y) {
  kiv_panel *panel = current_panel();
  if (!panel) return;
  if (panel->special_func) {
    bool typing = false;
    for (int i = 0; i < panel->count && !typing; ++i)
      typing = panel->widgets[i]->active && kiv_widget_editing(panel->widgets[i]);
    if (!typing && panel->special_func(key, x, y)) return;
  }
  if (blocked_by_modal(panel)) return;
  for (int i = 0; i < panel->count; ++i) {
    kiv_widget *w = panel->widgets[i];
    const kiv_kind_ops *ops = kiv_kind_ops_of(w->kind);
    if (ops && ops->special && ops->special(w, key)) break;
  }
}

void kiv_display_cb() {
  kiv_panel *panel = current_panel();
  if (!panel || panel->win < 0) return;
  if (!panel->hidden) kiv_draw(panel);
  glutSetWindow(panel->win);
  if (panel->display_func) panel->display_func(panel);
  glFinish();
  glutSwapBuffers();
}

void kiv_visibility_cb(int state) {
  kiv_panel *panel = current_panel();
  if (panel) panel->hidden = state != GLUT_VISIBLE;
}

void kiv_reshape_cb(int, int) {
  kiv_panel *panel = current_panel();
  if (!panel) return;
  if (panel->x == -1 || (panel->x == 0 && panel->y == 0)) return;
  glutReshapeWindow(panel->width, panel->height);
  // The program puts its windows where they go before they are drawn, and the window manager
  // keeps them there (they have static gravity): a window that is somewhere else now was moved
  // by the user, the first move as every later one. Only such a move is stored.
  const int x = glutGet(GLUT_WINDOW_X), y = glutGet(GLUT_WINDOW_Y);
  if (x == panel->x && y == panel->y) return;
  panel->x = x;
  panel->y = y;
  kiv_window_moved(panel->win, x, y, panel->width, panel->height);
  panel->moves++;
  kiv_position_write(panel->name, x, y, x + panel->width - 1, y + panel->height - 1);
}

void kiv_position_cb(int, int) {
  kiv_reshape_cb(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
}

void kiv_close_cb() {
  kiv_panel *panel = current_panel();
  if (!panel) return;
  if (panel->close_func) panel->close_func(panel);
  else kiv_close(panel);
}
