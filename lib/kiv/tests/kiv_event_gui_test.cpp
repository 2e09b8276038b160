// Panel events driven through the toolkit's callbacks: buttons, check boxes, modal panel,
// hooks, keys, leaving, closing and hiding; and a few real X events through XTEST.
#include "kiv.h"
#include "testkit_gui.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>

#include <string>
#include <vector>

namespace {

struct Calls {
  int count = 0;
  std::vector<int> values;  // kiv_widget_get_int of the widget at each call
};

void count_call(kiv_widget *w, void *data) {
  Calls *calls = static_cast<Calls *>(data);
  calls->count++;
  calls->values.push_back(kiv_widget_get_int(w));
}

class KivEvent : public testkit::Gui {
 protected:
  static void set_editing(kiv_widget *w, int editing) {
    static_cast<kiv_text_state *>(w->state)->editing = editing;
  }
};

// The press-and-release rule of buttons and arrows: the callback runs once for a release
// inside after a press inside, whatever the pointer did in between.
TEST_F(KivEvent, PressAndReleaseRule) {
  kiv_panel *p = panel("Button;b;Go;10;10;100\nArrow_up;a;;150;10\n", 200, 60);
  ASSERT_TRUE(shown(p));
  struct Step {
    char what;  // p press, d drag, r release
    int x, y;
    int hover, pressed;  // of the widget after the step
  };
  const struct {
    const char *name;
    const char *widget;
    std::vector<Step> steps;
    int calls;
  } cases[] = {
      {"click inside", "b", {{'p', 50, 20, 1, 1}, {'r', 50, 20, 1, 0}}, 1},
      {"out and released outside", "b",
       {{'p', 50, 20, 1, 1}, {'d', 150, 50, 0, 1}, {'r', 150, 50, 0, 0}}, 0},
      {"out and back in", "b",
       {{'p', 50, 20, 1, 1}, {'d', 50, 50, 0, 1}, {'d', 60, 25, 1, 1}, {'r', 60, 25, 1, 0}}, 1},
      {"pressed outside", "b", {{'p', 5, 5, 0, 0}, {'d', 50, 20, 0, 0}, {'r', 50, 20, 0, 0}}, 0},
      {"arrow click", "a", {{'p', 155, 15, 1, 1}, {'r', 160, 20, 1, 0}}, 1},
      {"arrow released outside", "a", {{'p', 155, 15, 1, 1}, {'d', 10, 50, 0, 1},
                                        {'r', 10, 50, 0, 0}}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kiv_widget *w = kiv_find(p, c.widget);
    w->hover = w->pressed = 0;
    Calls calls;
    kiv_set_callback(p, c.widget, count_call, &calls);
    hover(p, c.steps[0].x, c.steps[0].y);
    for (const Step &s : c.steps) {
      if (s.what == 'p') press(p, s.x, s.y);
      if (s.what == 'd') drag(p, s.x, s.y);
      if (s.what == 'r') release(p, s.x, s.y);
      EXPECT_EQ(w->hover, s.hover) << s.what << " " << s.x << "," << s.y;
      EXPECT_EQ(w->pressed, s.pressed) << s.what << " " << s.x << "," << s.y;
    }
    EXPECT_EQ(calls.count, c.calls);
    hover(p, 5, 55);
  }
}

// Inactive widgets take neither clicks nor pointer motion, whatever their look.
TEST_F(KivEvent, InactiveWidgetsTakeNoInput) {
  kiv_panel *p = panel("Button;b;Go;10;10;100\nArrow_up;a;;150;10\nCheck_box;c;C;10;40\n", 200, 70);
  Calls calls;
  for (const char *name : {"b", "a", "c"}) {
    kiv_set_callback(p, name, count_call, &calls);
    kiv_deactivate(p, name);
  }
  for (const auto &point : {std::pair<int, int>{50, 20}, {155, 15}, {15, 45}}) {
    hover(p, point.first, point.second);
    click(p, point.first, point.second);
  }
  EXPECT_EQ(calls.count, 0);
  for (int i = 0; i < p->count; ++i) {
    EXPECT_EQ(p->widgets[i]->hover, 0);
    EXPECT_EQ(p->widgets[i]->pressed, 0);
  }
  EXPECT_EQ(kiv_get_int(p, "c"), 0);
}

// A check box flips before its callback runs; setting it by number calls nothing.
TEST_F(KivEvent, CheckBoxFlipsThenCalls) {
  kiv_panel *p = panel("Check_box;c;Check;10;10\n", 150, 40);
  Calls calls;
  kiv_set_callback(p, "c", count_call, &calls);
  click(p, 15, 15);
  click(p, 15, 15);
  press(p, 15, 15);
  release(p, 100, 30);  // released outside: no flip
  press(p, 100, 30);
  release(p, 15, 15);  // pressed outside: nothing
  EXPECT_EQ(calls.values, (std::vector<int>{1, 0}));
  kiv_set_int(p, "c", 5);
  EXPECT_EQ(kiv_get_int(p, "c"), 5);
  EXPECT_EQ(calls.count, 2);
  click(p, 15, 15);
  EXPECT_EQ(calls.values.back(), 0);
}

// A click that no widget takes raises the panel; one on a button does not.
TEST_F(KivEvent, ClicksOutsideWidgetsRaiseThePanel) {
  kiv_panel *a = panel("Button;b;Go;10;10;100\n", 200, 60);
  kiv_panel *b = panel("", 200, 60);
  ASSERT_TRUE(shown(a));
  ASSERT_TRUE(shown(b));
  kiv_open(b);
  ASSERT_TRUE(pump_until([&] { return on_top(b); }));
  click(a, 50, 20);
  pump(100);
  EXPECT_TRUE(on_top(b));
  click(a, 150, 50);
  EXPECT_TRUE(pump_until([&] { return on_top(a); }));
}

// While another panel is modal, clicks and keys in this one do nothing (the global
// keyboard hook included), but hovering still lights its widgets.
TEST_F(KivEvent, ModalPanelBlocksOthers) {
  kiv_panel *modal = panel("Button;ok;Ok;10;10;100\n", 200, 60, "modal");
  kiv_panel *other = panel("Button;b;Go;10;10;100\nText_input;t;;10;40;150\n", 200, 80);
  static int global_keys;
  global_keys = 0;
  kiv_set_global_keyboard_func([](int, int, int) { global_keys++; });
  Calls calls;
  kiv_set_callback(other, "b", count_call, &calls);
  kiv_widget *input = kiv_find(other, "t");
  set_editing(input, 1);
  kiv_set_modal(modal);
  EXPECT_EQ(kiv_get_modal(), modal);

  hover(other, 50, 20);
  EXPECT_EQ(kiv_find(other, "b")->hover, 1);
  click(other, 50, 20);
  key(other, 'x');
  EXPECT_EQ(calls.count, 0);
  EXPECT_EQ(kiv_find(other, "b")->pressed, 0);
  EXPECT_EQ(global_keys, 0);

  key(modal, 'x');
  EXPECT_EQ(global_keys, 1);
  kiv_close(modal);
  EXPECT_EQ(kiv_get_modal(), nullptr);
  click(other, 50, 20);
  key(other, 'x');
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(global_keys, 2);
}

// Hooks come first; a nonzero result consumes the event.
TEST_F(KivEvent, HooksComeFirst) {
  kiv_panel *p = panel("Button;b;Go;10;10;100\nText_input;t;;10;40;150\n", 200, 80);
  Calls calls;
  kiv_set_callback(p, "b", count_call, &calls);
  static std::vector<std::string> seen;
  static int consume;
  seen.clear();
  kiv_set_mouse_func(p, [](int button, int state, int x, int y) {
    seen.push_back("mouse " + std::to_string(button) + " " + std::to_string(state) + " " +
                   std::to_string(x) + " " + std::to_string(y));
    return consume;
  });
  kiv_set_motion_func(p, [](int x, int y) {
    seen.push_back("motion " + std::to_string(x) + " " + std::to_string(y));
    return consume;
  });
  kiv_set_keyboard_func(p, [](int key, int, int) {
    seen.push_back("key " + std::to_string(key));
    return consume;
  });
  kiv_set_special_func(p, [](int key, int, int) {
    seen.push_back("special " + std::to_string(key));
    return consume;
  });
  kiv_set_global_keyboard_func([](int key, int, int) { seen.push_back("global " + std::to_string(key)); });

  consume = 1;
  hover(p, 50, 20);
  click(p, 50, 20);
  key(p, 200);
  special(p, GLUT_KEY_F1);
  EXPECT_EQ(calls.count, 0);
  EXPECT_EQ(kiv_find(p, "b")->hover, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"motion 50 59", "mouse 0 0 50 59", "mouse 0 1 50 59",
                                            "key 200", "special 1"}));
  seen.clear();
  consume = 0;
  hover(p, 50, 20);
  click(p, 50, 20);
  key(p, 200);
  EXPECT_EQ(calls.count, 1);
  // The global hook takes the key as a signed character.
  EXPECT_EQ(seen, (std::vector<std::string>{"motion 50 59", "mouse 0 0 50 59", "mouse 0 1 50 59",
                                            "key 200", "global -56"}));
  // The special hook is skipped while an active input is being edited.
  seen.clear();
  set_editing(kiv_find(p, "t"), 1);
  special(p, GLUT_KEY_F1);
  kiv_deactivate(p, "t");
  special(p, GLUT_KEY_F2);
  EXPECT_EQ(seen, (std::vector<std::string>{"special 2"}));
}

// Right-button help goes to the first named widget under the pointer.
TEST_F(KivEvent, HelpTargetIsTheFirstNamedWidgetUnderThePointer) {
  kiv_panel *p = panel("Label;;cover;10;10\nButton;b;Go;10;10;100\nLabel;l;named;150;10\n", 200, 60);
  EXPECT_EQ(kiv_help_target(p, 12, 12), kiv_find(p, "b"));
  EXPECT_EQ(kiv_help_target(p, 155, 15), kiv_find(p, "l"));
  EXPECT_EQ(kiv_help_target(p, 5, 50), nullptr);
}

// Leaving a panel unlights widgets that are not pressed and ends text editing with one
// callback.
TEST_F(KivEvent, LeavingEndsHoverAndEditing) {
  kiv_panel *p = panel("Button;b;Go;10;10;100\nButton;held;Held;110;10;190\n"
                       "Text_input;t;typed;10;40;150\n", 200, 80);
  ASSERT_TRUE(shown(p));
  Calls calls;
  kiv_set_callback(p, "t", count_call, &calls);
  kiv_widget *b = kiv_find(p, "b"), *held = kiv_find(p, "held"), *t = kiv_find(p, "t");
  enter(p);
  EXPECT_EQ(p->inside, 1);
  b->hover = 1;
  held->hover = held->pressed = 1;
  set_editing(t, 1);
  leave(p);
  EXPECT_EQ(p->inside, 0);
  EXPECT_EQ(b->hover, 0);
  EXPECT_EQ(held->hover, 1);
  EXPECT_EQ(kiv_widget_editing(t), 0);
  EXPECT_EQ(calls.count, 1);
  leave(p);
  EXPECT_EQ(calls.count, 1);
}

// A text input's callback, run because the close ends its editing, may close the same
// panel: it runs once, quietly, and the panel opens again afterwards.
TEST_F(KivEvent, CloseSurvivesACallbackThatClosesThePanel) {
  kiv_panel *p = panel("Text_input;t;;10;10;150\nText_input;u;;10;40;150\n", 200, 80);
  ASSERT_TRUE(shown(p));
  static int calls;
  static int editing_seen;
  calls = 0;
  editing_seen = -1;
  kiv_set_callback(p, "t", [](kiv_widget *w, void *) {
    calls++;
    editing_seen = kiv_widget_editing(w);
    kiv_close(w->panel);
  }, nullptr);
  set_editing(kiv_find(p, "t"), 1);
  kiv_set_modal(p);
  testing::internal::CaptureStderr();
  kiv_close(p);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(editing_seen, 0);
  EXPECT_LT(p->win, 0);
  EXPECT_EQ(p->moves, 0);
  EXPECT_EQ(kiv_get_modal(), nullptr);

  kiv_open(p);
  EXPECT_GT(p->win, 0);
  EXPECT_TRUE(shown(p));
  kiv_close(p);
  EXPECT_EQ(calls, 1);
  testing::internal::CaptureStderr();
  kiv_close(p);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: trying to close window that is already closed!\n");
  EXPECT_LT(p->win, 0);
}

// Hiding ends editing and releases the modal panel like a close, and hiding a closed
// panel leaves it closed.
TEST_F(KivEvent, HideEndsEditingAndReleasesTheModalPanel) {
  kiv_panel *p = panel("Text_input;t;;10;10;150\n", 200, 50);
  ASSERT_TRUE(shown(p));
  Calls calls;
  kiv_set_callback(p, "t", count_call, &calls);
  set_editing(kiv_find(p, "t"), 1);
  kiv_set_modal(p);
  p->moves = 5;
  kiv_hide(p);
  EXPECT_LT(p->win, 0);
  EXPECT_EQ(kiv_get_modal(), nullptr);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(kiv_widget_editing(kiv_find(p, "t")), 0);
  EXPECT_EQ(p->moves, 5);
  int win = p->win;
  kiv_hide(p);
  EXPECT_EQ(p->win, win);
  kiv_open(p);
  EXPECT_TRUE(shown(p));
}

// Opening an open panel raises it; opening a closed one shows it again.
TEST_F(KivEvent, OpenRaises) {
  kiv_panel *a = panel("", 100, 60);
  kiv_panel *b = panel("", 100, 60);
  ASSERT_TRUE(shown(a));
  ASSERT_TRUE(shown(b));
  kiv_open(a);
  EXPECT_TRUE(pump_until([&] { return on_top(a); }));
  kiv_open(b);
  EXPECT_TRUE(pump_until([&] { return on_top(b); }));
}

// The display hook runs after the drawing, with the window current; a panel reported not
// visible is not drawn.
TEST_F(KivEvent, DisplayHookAndVisibility) {
  kiv_panel *p = panel("", 100, 60);
  ASSERT_TRUE(shown(p));
  static kiv_panel *hooked;
  static int window;
  hooked = nullptr;
  window = 0;
  kiv_set_display_func(p, [](kiv_panel *panel) {
    hooked = panel;
    window = glutGetWindow();
  });
  glutSetWindow(p->win);
  glutPostRedisplay();
  EXPECT_TRUE(pump_until([&] { return hooked == p; }));
  EXPECT_EQ(window, p->win);
  glutSetWindow(p->win);
  kiv_visibility_cb(GLUT_NOT_VISIBLE);
  EXPECT_EQ(p->hidden, 1);
  p->moves = 0;
  p->x = -5;
  kiv_draw(p);
  EXPECT_EQ(p->x, -5);  // nothing was done
  kiv_visibility_cb(GLUT_VISIBLE);
  EXPECT_EQ(p->hidden, 0);
}

// Real X events: the pointer enters the panel, lights the button and clicks it.
TEST_F(KivEvent, RealClickThroughTheServer) {
  kiv_panel *p = panel("Button;b;Go;10;10;100\n", 200, 60);
  ASSERT_TRUE(shown(p));
  Calls calls;
  kiv_set_callback(p, "b", count_call, &calls);
  real_click(p, 50, 20);
  EXPECT_TRUE(pump_until([&] { return calls.count == 1; }));
  EXPECT_EQ(p->inside, 1);
  EXPECT_EQ(kiv_find(p, "b")->hover, 1);
}

// Hooks run inside the toolkit's input callbacks, so they can read the modifier keys.
TEST_F(KivEvent, MouseHookSeesModifiers) {
  kiv_panel *p = panel("", 200, 60);
  ASSERT_TRUE(shown(p));
  static int modifiers;
  modifiers = -1;
  kiv_set_mouse_func(p, [](int, int state, int, int) {
    if (state == GLUT_DOWN) modifiers = glutGetModifiers();
    return 1;
  });
  real_click(p, 50, 20, "alt");
  EXPECT_TRUE(pump_until([&] { return modifiers != -1; }));
  EXPECT_EQ(modifiers, GLUT_ACTIVE_ALT);
}

}  // namespace
