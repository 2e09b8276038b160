// The looks of buttons, arrows, check boxes, labels, the logo and the error icon, read back.
#include "kiv.h"
#include "testkit_gui.h"

namespace {

using testkit::grey;
using testkit::RGB;

class KivLook : public testkit::Gui {};

// The three rings and the face of a Button by look, and the flat look when inactive.
TEST_F(KivLook, ButtonRingsAndFace) {
  kiv_panel *p = panel("Button;b;Go;10;10;100\n", 200, 60);
  ASSERT_TRUE(shown(p));
  kiv_widget *b = kiv_find(p, "b");
  // Probe pixels: ring 1 light and dark, ring 2 light and dark, ring 3 light and dark, face.
  const int probes[7][2] = {{10, 20}, {50, 10}, {11, 20}, {50, 11}, {12, 20}, {50, 12}, {95, 30}};
  const struct {
    int hover, pressed;
    int grey[7];
  } looks[] = {{0, 0, {76, 37, 225, 76, 204, 115, 153}},
               {1, 0, {76, 37, 225, 76, 225, 115, 204}},
               {0, 1, {76, 37, 225, 76, 225, 115, 204}},
               {1, 1, {37, 225, 76, 225, 153, 0, 204}}};
  for (const auto &look : looks) {
    SCOPED_TRACE(testing::Message() << "hover " << look.hover << " pressed " << look.pressed);
    b->hover = look.hover;
    b->pressed = look.pressed;
    testkit::Image img = snapshot(p);
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(img.at(probes[i][0], probes[i][1]), grey(look.grey[i])) << "probe " << i;
    // Corners and the pixel the top strip stops short of.
    EXPECT_EQ(img.at(10, 35), grey(look.grey[0]));
    EXPECT_EQ(img.at(100, 35), grey(look.grey[0]));
    EXPECT_EQ(img.at(100, 10), grey(look.grey[1]));
    EXPECT_EQ(img.at(101, 35), grey(193));
    EXPECT_GT(img.count(grey(0), 23, 16, 40, 30), 10);  // the label "Go"
  }
  b->hover = b->pressed = 0;
  kiv_deactivate(p, "b");
  testkit::Image img = snapshot(p);
  EXPECT_EQ(img.count(grey(0), 10, 10, 100, 10), 91);
  EXPECT_EQ(img.count(grey(0), 10, 35, 100, 35), 91);
  EXPECT_EQ(img.count(grey(0), 10, 11, 10, 34), 24);
  EXPECT_EQ(img.count(grey(0), 100, 11, 100, 34), 24);
  EXPECT_EQ(img.count(grey(0), 11, 11, 99, 34), 0);
  EXPECT_EQ(img.at(95, 30), grey(189));
  EXPECT_GT(img.count(grey(64), 23, 16, 40, 30), 10);
}

// Arrows: a raised face with a stepped triangle of grey 76 pointing the kind's way; double
// arrows carry two. The face lights up when hovered or pressed.
TEST_F(KivLook, ArrowIcons) {
  kiv_panel *p = panel(
      "Arrow_up;u;;10;10\nArrow_down;d;;40;10\nArrow_left;l;;70;10\nArrow_right;r;;100;10\n"
      "Double_arrow_up;du;;130;10\nDouble_arrow_left;dl;;160;10\n",
      220, 60);
  ASSERT_TRUE(shown(p));
  testkit::Image img = snapshot(p);
  const struct {
    const char *name;
    int ink;
    bool vertical;
    bool apex_high;  // apex at the larger y (up) or larger x (right)
  } cases[] = {{"u", 50, true, true},   {"d", 50, true, false},  {"l", 50, false, false},
               {"r", 50, false, true},  {"du", 100, true, true}, {"dl", 100, false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kiv_widget *w = kiv_find(p, c.name);
    int fx0 = w->x0 + 3, fy0 = w->y0 + 3, fx1 = w->x1 - 3, fy1 = w->y1 - 3;
    EXPECT_EQ(img.count(grey(76), fx0, fy0, fx1, fy1), c.ink);
    EXPECT_EQ(img.count(grey(153), fx0, fy0, fx1, fy1) + c.ink, (fx1 - fx0 + 1) * (fy1 - fy0 + 1));
    // The first and last rows (columns) of the triangle: 2 pixels at the apex, 10 at the base.
    int lo = -1, hi = -1;
    for (int a = c.vertical ? fy0 : fx0; a <= (c.vertical ? fy1 : fx1); ++a) {
      int n = c.vertical ? img.count(grey(76), fx0, a, fx1, a) : img.count(grey(76), a, fy0, a, fy1);
      if (n && lo < 0) lo = a;
      if (n) hi = a;
    }
    auto width_at = [&](int a) {
      return c.vertical ? img.count(grey(76), fx0, a, fx1, a) : img.count(grey(76), a, fy0, a, fy1);
    };
    EXPECT_EQ(width_at(c.apex_high ? hi : lo), 2);
    EXPECT_EQ(width_at(c.apex_high ? lo : hi), 10);
  }
  kiv_find(p, "u")->hover = 1;
  img = snapshot(p);
  EXPECT_EQ(img.count(grey(204), 13, 13, 26, 26), 14 * 14 - 50);
}

// A check box shows its state (a red tick when on) and its label to the right.
TEST_F(KivLook, CheckBoxStatesAndLabel) {
  kiv_panel *p = panel("Check_box;c;Label;10;10\n", 150, 40);
  ASSERT_TRUE(shown(p));
  testkit::Image off = snapshot(p);
  EXPECT_EQ(off.count({255, 0, 0}, 10, 10, 25, 25), 0);
  EXPECT_EQ(off.count(grey(153), 13, 13, 22, 22), 100);
  EXPECT_GT(off.count(grey(0), 30, 12, 80, 25), 10);
  kiv_set_int(p, "c", 5);
  testkit::Image on = snapshot(p);
  EXPECT_GT(on.count({255, 0, 0}, 13, 13, 22, 22), 10);
  EXPECT_GT(on.count(grey(0), 13, 13, 22, 22), 5);
  kiv_find(p, "c")->hover = 1;
  EXPECT_GT(snapshot(p).count(grey(204), 13, 13, 22, 22), 50);
  kiv_deactivate(p, "c");
  testkit::Image inactive = snapshot(p);
  EXPECT_EQ(inactive.count(grey(0), 30, 12, 80, 25), 0);
  EXPECT_GT(inactive.count(grey(150), 30, 12, 80, 25), 10);
}

// Labels grow and shrink with their text; a text set while the panel is closed shows once
// it is open again.
TEST_F(KivLook, LabelTextAndRectangle) {
  kiv_panel *p = panel("Label;l;a rather long label;10;10\nBold_label;b;Bold;10;40\n", 250, 70);
  ASSERT_TRUE(shown(p));
  kiv_widget *l = kiv_find(p, "l");
  int long_x1 = l->x1;
  EXPECT_GT(snapshot(p).count(grey(0), long_x1 - 20, 10, long_x1, 22), 0);
  kiv_set_string(p, "l", "ab");
  EXPECT_LT(l->x1, long_x1);
  testkit::Image img = snapshot(p);
  EXPECT_GT(img.count(grey(0), 10, 9, l->x1, 23), 0);
  EXPECT_EQ(img.count(grey(0), l->x1 + 1, 9, 249 - 4, 23), 0);
  EXPECT_GT(img.count(grey(0), 10, 40, kiv_find(p, "b")->x1, 52), 0);

  kiv_close(p);
  kiv_set_string(p, "l", "shown after reopening");
  kiv_open(p);
  ASSERT_TRUE(shown(p));
  img = snapshot(p);
  EXPECT_EQ(l->x1, 10 + kiv_string_width(&kiv_font_medium, "shown after reopening") + 1);
  EXPECT_GT(img.count(grey(0), l->x1 - 20, 10, l->x1, 22), 0);
}

TEST_F(KivLook, LogoAndErrorIcon) {
  kiv_panel *p = panel("Logo;;;10;10\nError_icon;;;120;10\n", 200, 80);
  ASSERT_TRUE(shown(p));
  testkit::Image img = snapshot(p);
  EXPECT_EQ(img.count(grey(193), 10, 10, 87, 67), 0);
  EXPECT_EQ(img.at(88, 30), grey(193));
  EXPECT_EQ(img.at(30, 68), grey(193));
  int x = 120, y = 10;
  EXPECT_EQ(img.count(grey(0), x, y, x + 30, y + 30), 4 * 3 + 4 * 13);
  EXPECT_EQ(img.count(grey(0), x + 13, y + 8, x + 16, y + 20), 4 * 13);
  EXPECT_EQ(img.at(x + 15, y + 28), (RGB{255, 0, 0}));
  EXPECT_EQ(img.at(x + 15, y + 1), (RGB{255, 0, 0}));
  EXPECT_EQ(img.at(x + 20, y + 10), grey(193));
  EXPECT_GT(img.count({255, 0, 0}, x + 25, y, x + 30, y + 3), 0);  // beyond the rectangle
}

}  // namespace
