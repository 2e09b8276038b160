// Lists, radio buttons, popups, sliders and text inputs in a panel window: their looks read
// back, and their events through the panel's own callbacks.
#include "kiv.h"
#include "testkit_gui.h"
#include "kiv_internal.h"

#include <GL/freeglut.h>

#include <string>
#include <vector>

namespace {

using testkit::grey;
using testkit::RGB;

class KivKinds : public testkit::Gui {};

std::string numbered(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

struct Call {
  std::string text;
  int value;
  float fvalue;
  int pressed;
};

void record(kiv_widget *w, void *data) {
  static_cast<std::vector<Call> *>(data)->push_back(
      {w->text ? w->text : "", w->value, w->fvalue, w->pressed});
}

// The sunken box with its dark inner ring, the lines with the selected one inverted, and the
// scroll bar only when the lines do not fit.
TEST_F(KivKinds, ListLook) {
  kiv_panel *p = panel("Scrolling_list;s;a|b|c;10;20;210;119\n", 230, 140);
  ASSERT_TRUE(shown(p));
  kiv_widget *w = kiv_find(p, "s");
  testkit::Image img = snapshot(p);
  const struct {
    int x, y, level;
  } ring[] = {{10, 50, 145},  {50, 20, 225},  {210, 50, 225}, {50, 119, 145}, {11, 50, 115},
              {50, 118, 115}, {50, 21, 193},  {209, 50, 193}, {12, 50, 47},   {188, 50, 0},
              {208, 50, 47},  {195, 50, 153}, {100, 30, 153}};
  for (const auto &r : ring) EXPECT_EQ(img.at(r.x, r.y), grey(r.level)) << r.x << "," << r.y;
  EXPECT_GT(img.count(grey(0), 15, 100, 40, 116), 5);  // "a" on the first line
  EXPECT_GT(img.count(grey(0), 15, 83, 40, 99), 5);    // "b" below it
  kiv_set_int(p, "s", 1);
  img = snapshot(p);
  EXPECT_EQ(img.at(150, 90), grey(0));
  EXPECT_EQ(img.count(grey(0), 11, 83, 186, 100), 176 * 18 - img.count(grey(153), 11, 83, 186, 100));
  EXPECT_GT(img.count(grey(153), 15, 83, 40, 100), 5);

  // Twenty lines: arrows in their boxes, the thumb under the top arrow, lit when hovered.
  kiv_set_string(p, "s", numbered(20).c_str());
  img = snapshot(p);
  EXPECT_EQ(img.count(grey(0), 189, 67, 207, 67), 19);  // thumb bottom row
  EXPECT_EQ(img.count(grey(0), 189, 96, 207, 96), 19);  // thumb top row
  EXPECT_EQ(img.count(grey(76), 190, 36, 206, 36), 9);  // down arrow's widest row
  EXPECT_EQ(img.count(grey(76), 190, 103, 206, 103), 9);  // up arrow's widest row
  EXPECT_EQ(img.count(grey(76), 189, 42, 207, 42), 19);   // separator over the bottom box
  EXPECT_EQ(img.at(197, 90), grey(153));
  hover(p, 197, 80);
  EXPECT_EQ(w->hover, 2);
  EXPECT_EQ(snapshot(p).at(197, 90), grey(204));

  // A scroll position set out of range still shows the last lines of the list.
  w->fvalue = 50;
  img = snapshot(p);
  EXPECT_EQ(static_cast<kiv_list_state *>(w->state)->first, 15);
  EXPECT_GT(img.count(grey(0), 15, 100, 60, 116), 5);
}

// Clicks and motion through the panel: a line click selects and calls back, the arrows and
// the page areas scroll.
TEST_F(KivKinds, ListEvents) {
  kiv_panel *p = panel("Scrolling_list;s;;10;20;210;119\n", 230, 140);
  kiv_widget *w = kiv_find(p, "s");
  kiv_set_string(p, "s", numbered(20).c_str());
  std::vector<Call> calls;
  kiv_set_callback(p, "s", record, &calls);
  click(p, 50, 99);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value, 1);
  char item[511];
  kiv_get_item(p, "s", item);
  EXPECT_STREQ(item, "line 1");
  hover(p, 200, 50);
  click(p, 200, 50);  // page forward
  EXPECT_FLOAT_EQ(w->fvalue, 4.0f / 15);
  hover(p, 200, 30);
  click(p, 200, 30);  // down arrow
  EXPECT_FLOAT_EQ(w->fvalue, 5.0f / 15);
  click(p, 50, 116);
  EXPECT_EQ(calls.back().value, 5);
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(KivKinds, RadioLook) {
  kiv_panel *p = panel("Radio_button;r;a|b|c;10;20\n", 100, 90);
  ASSERT_TRUE(shown(p));
  kiv_set_int(p, "r", 1);
  testkit::Image img = snapshot(p);
  auto blue = [&](int y0) {
    int n = 0;
    for (RGB c : {RGB{0, 0, 255}, RGB{64, 64, 255}, RGB{80, 80, 255}, RGB{0, 0, 221}})
      n += img.count(c, 10, y0, 25, y0 + 15);
    return n;
  };
  EXPECT_EQ(blue(20), 0);
  EXPECT_GT(blue(40), 10);
  EXPECT_EQ(blue(60), 0);
  EXPECT_GT(img.count(grey(153), 10, 20, 25, 35), 20);  // an off diamond's face
  EXPECT_EQ(img.at(10, 20), grey(193));                  // outside the diamond
  for (int y0 : {20, 40, 60}) EXPECT_GT(img.count(grey(0), 30, y0, 45, y0 + 15), 5);
  kiv_deactivate(p, "r");
  img = snapshot(p);
  EXPECT_EQ(img.count(grey(0), 30, 20, 45, 75), 0);
  EXPECT_GT(img.count(grey(150), 30, 20, 45, 75), 15);
}

// A popup opens around its current item while held, sunken with the item under the pointer
// lit; a release outside the list closes it unchanged.
TEST_F(KivKinds, PopupLookAndEvents) {
  kiv_panel *p = panel("Popup;p;p|q|r|s;10;50;110\n", 150, 120);
  ASSERT_TRUE(shown(p));
  kiv_widget *w = kiv_find(p, "p");
  std::vector<Call> calls;
  kiv_set_callback(p, "p", record, &calls);
  kiv_set_int(p, "p", 2);
  testkit::Image img = snapshot(p);
  EXPECT_EQ(img.at(50, 53), grey(153));
  EXPECT_EQ(img.at(50, 71), grey(153));
  EXPECT_EQ(img.at(50, 72), grey(193));  // a popup's face stops a row short of the rings
  EXPECT_EQ(img.count(grey(0), 96, 60, 96, 64), 5);     // indicator shadow
  EXPECT_EQ(img.count(grey(76), 85, 61, 95, 65), 55);   // indicator
  EXPECT_GT(img.count(grey(0), 20, 55, 60, 70), 5);     // the current item "r"
  EXPECT_EQ(img.count(grey(0), 20, 10, 80, 49), 0);

  hover(p, 50, 60);
  press(p, 50, 60);
  drag(p, 50, 80);
  EXPECT_EQ(w->y0, 10);
  EXPECT_EQ(w->y1, 95);
  img = snapshot(p);
  EXPECT_GT(img.count(grey(236), 13, 73, 107, 92), 1000);  // the band of item 3
  for (int i = 0; i < 4; ++i) EXPECT_GT(img.count(grey(0), 20, 10 + 20 * i + 6, 60, 10 + 20 * i + 16), 3) << i;
  drag(p, 140, 80);
  release(p, 140, 80);
  EXPECT_EQ(w->value, 2);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(w->y0, 50);
  img = snapshot(p);
  EXPECT_EQ(img.count(grey(0), 20, 10, 80, 49), 0);
  EXPECT_EQ(img.count(grey(0), 20, 76, 80, 100), 0);

  hover(p, 50, 60);
  press(p, 50, 60);
  drag(p, 50, 25);
  release(p, 50, 25);
  EXPECT_EQ(w->value, 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value, 0);
}

// An open popup lies over the widgets its list reaches, whatever their order in the
// description: the list looks the same with a check box and a label under it as without.
TEST_F(KivKinds, AnOpenPopupIsDrawnOverEverything) {
  const std::string popup = "Popup;p;1.0|0.5|0.2|0.1;10;50;110\n";
  kiv_panel *alone = panel(popup, 150, 120, "alone");
  kiv_panel *covered = panel(popup + "Check_box;c;Show;30;15\nLabel;;resolution;20;75\n", 150, 120, "covered");
  std::vector<testkit::Image> open;
  testkit::Image closed;
  for (kiv_panel *p : {alone, covered}) {
    ASSERT_TRUE(shown(p));
    kiv_set_int(p, "p", 2);
    closed = snapshot(p);
    hover(p, 50, 60);
    press(p, 50, 60);
    drag(p, 50, 60);
    ASSERT_EQ(kiv_find(p, "p")->y0, 10);
    open.push_back(snapshot(p));
  }
  kiv_widget *w = kiv_find(alone, "p");
  int differ = 0;
  for (int y = w->y0; y <= w->y1; ++y)
    for (int x = w->x0; x <= w->x1; ++x) differ += open[0].at(x, y) != open[1].at(x, y);
  EXPECT_EQ(differ, 0);
  // Closed, the widgets under the list show again as they were.
  release(covered, 140, 60);
  testkit::Image after = snapshot(covered);
  differ = 0;
  for (int y = 0; y < covered->height; ++y)
    for (int x = 0; x < covered->width; ++x)
      if (!kiv_inside(kiv_find(covered, "p"), x, y)) differ += after.at(x, y) != closed.at(x, y);
  EXPECT_EQ(differ, 0);
}

TEST_F(KivKinds, SliderLook) {
  kiv_panel *p = panel("Slider_horizontal;h;;10;20;209\nSlider_vertical;v;;250;20;0;219\n", 300, 240);
  ASSERT_TRUE(shown(p));
  testkit::Image img = snapshot(p);
  const struct {
    int x, y, level;
  } at0[] = {{10, 30, 153}, {12, 30, 47}, {42, 30, 0}, {27, 30, 0}, {26, 30, 225}, {18, 30, 153},
             {100, 30, 153}, {100, 21, 193}, {100, 38, 225}};
  for (const auto &c : at0) EXPECT_EQ(img.at(c.x, c.y), grey(c.level)) << c.x << "," << c.y;
  kiv_set_float(p, "h", 1);
  kiv_set_float(p, "v", 0.5f);
  kiv_find(p, "h")->hover = 1;
  img = snapshot(p);
  EXPECT_EQ(img.at(178, 30), grey(0));
  EXPECT_EQ(img.at(193, 30), grey(0));
  EXPECT_EQ(img.at(184, 30), grey(204));
  EXPECT_EQ(img.at(100, 30), grey(153));
  // Vertical: the thumb from row 85, its centre line at 100.
  EXPECT_EQ(img.count(grey(0), 253, 120, 268, 120), 15);
  EXPECT_EQ(img.count(grey(0), 253, 105, 268, 105), 16);
  EXPECT_EQ(img.at(260, 110), grey(153));
}

// Dragging through the panel: the callback hears every step with pressed set and the
// release with pressed clear.
TEST_F(KivKinds, SliderEvents) {
  kiv_panel *p = panel("Slider_horizontal;h;;10;20;209\n", 230, 60);
  std::vector<Call> calls;
  kiv_set_callback(p, "h", record, &calls);
  hover(p, 25, 30);
  press(p, 25, 30);
  EXPECT_TRUE(calls.empty());
  drag(p, 108, 30);
  drag(p, 400, 30);
  release(p, 400, 30);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_FLOAT_EQ(calls[0].fvalue, 83.0f / 166);
  EXPECT_EQ(calls[0].pressed, 1);
  EXPECT_EQ(calls[1].fvalue, 1.0f);
  EXPECT_EQ(calls[2].pressed, 0);
}

TEST_F(KivKinds, TextInputLook) {
  kiv_panel *p = panel("Text_input;t;abc;10;20;110\n", 130, 60);
  ASSERT_TRUE(shown(p));
  kiv_widget *w = kiv_find(p, "t");
  testkit::Image img = snapshot(p);
  const RGB face{185, 142, 142};
  EXPECT_EQ(img.at(80, 30), face);
  EXPECT_EQ(img.at(10, 30), grey(115));
  EXPECT_EQ(img.at(80, 46), grey(115));
  EXPECT_EQ(img.at(80, 20), grey(193));
  EXPECT_EQ(img.at(11, 30), grey(47));
  EXPECT_EQ(img.at(80, 22), (RGB{136, 106, 106}));
  EXPECT_EQ(img.at(8, 30), grey(193));
  EXPECT_GT(img.count(grey(0), 14, 26, 40, 40), 5);
  EXPECT_EQ(img.count({0, 0, 255}, 0, 0, 129, 59), 0);

  click(p, 100, 30);
  img = snapshot(p);
  EXPECT_EQ(img.count(grey(0), 8, 19, 8, 48), 30);  // the outline while editing
  EXPECT_EQ(img.count(grey(0), 8, 19, 112, 19), 105);
  int caret = 10 + kiv_string_width(&kiv_font_medium, "abc") + 2;
  EXPECT_GT(img.count({0, 0, 255}, caret, 18, caret + 8, 30), 2);

  // A long text is cut where it would reach the field's right edge.
  kiv_set_string(p, "t", std::string(60, 'm').c_str());
  kiv_deactivate(p, "t");
  img = snapshot(p);
  EXPECT_EQ(img.at(80, 30), grey(189));
  EXPECT_GT(img.count(grey(64), 14, 26, 100, 40), 20);
  EXPECT_EQ(img.count(grey(64), 104, 20, 112, 46), 0);
  EXPECT_EQ(kiv_widget_editing(w), 1);
}

// Typing through the panel's keyboard callbacks: presses of Shift alone change nothing,
// keys reach the program's hook too, and leaving the panel ends the editing with one call.
TEST_F(KivKinds, TypingThroughThePanel) {
  kiv_panel *p = panel("Text_input;t;;10;20;110\nText_input;u;;10;60;110\n", 130, 100);
  std::vector<Call> calls;
  kiv_set_callback(p, "t", record, &calls);
  kiv_set_callback(p, "u", record, &calls);
  static int global;
  global = 0;
  kiv_set_global_keyboard_func([](int, int, int) { global++; });
  enter(p);
  click(p, 50, 30);
  for (char c : std::string("hi")) key(p, c);
  special(p, GLUT_KEY_SHIFT_L);
  key(p, 'A');
  special(p, GLUT_KEY_LEFT);
  special(p, GLUT_KEY_CTRL_L);
  key(p, '-');
  EXPECT_STREQ(kiv_get_string(p, "t"), "hi-A");
  EXPECT_EQ(global, 4);
  key(p, '\t');
  key(p, 'x');
  EXPECT_STREQ(kiv_get_string(p, "u"), "x");
  leave(p);
  leave(p);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "hi-A");
  EXPECT_EQ(calls[1].text, "x");
}

}  // namespace
