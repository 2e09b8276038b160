// Panels built from descriptions: geometry, the position file at creation, lines, frame.
#include "kiv.h"
#include "testkit_gui.h"

#include <GL/freeglut.h>

#include <fstream>
#include <sstream>

namespace {

using testkit::grey;

class KivCreate : public testkit::Gui {
 protected:
  static std::string position_file() {
    std::ifstream in(".kiv_position");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static int window_x(kiv_panel *p) {
    glutSetWindow(p->win);
    return glutGet(GLUT_WINDOW_X);
  }
  static int window_y(kiv_panel *p) {
    glutSetWindow(p->win);
    return glutGet(GLUT_WINDOW_Y);
  }
};

// A size-only description: an empty panel, one report for the empty last line, and a
// position line written at once for a name the file does not know.
TEST_F(KivCreate, SizeOnlyDescriptionWritesItsPositionLine) {
  testing::internal::CaptureStderr();
  kiv_panel *p = adopt(kiv_create("300 200\n", "size only"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: unrecognized widget \n");
  ASSERT_NE(p, nullptr);
  EXPECT_GT(p->win, 0);
  EXPECT_EQ(p->width, 300);
  EXPECT_EQ(p->height, 200);
  EXPECT_EQ(p->count, 0);
  EXPECT_EQ(p->x, -1);
  EXPECT_STREQ(p->format, "%f");
  EXPECT_STREQ(p->name, "size only");
  EXPECT_EQ(kiv_window_get(p->win), p);
  int x0, y0, x1, y1;
  ASSERT_EQ(kiv_position_read("size only", &x0, &y0, &x1, &y1), 1);
  EXPECT_EQ(x0, -1);
  EXPECT_EQ(y0, p->y);
  EXPECT_EQ(x1, 298);
  EXPECT_EQ(y1, y0 + 199);
  EXPECT_TRUE(shown(p));
}

// A stored line places a size-only panel and is not rewritten by the creation.
TEST_F(KivCreate, SizeOnlyDescriptionTakesTheStoredPosition) {
  kiv_position_write("placed", 700, 300, 899, 399);
  std::string before = position_file();
  kiv_panel *p = adopt(kiv_create("200 100 7\nLabel;;x;10;10\n", "placed"));
  ASSERT_TRUE(shown(p));
  EXPECT_EQ(window_x(p), 700);
  EXPECT_EQ(window_y(p), 300);
  EXPECT_EQ(position_file(), before);
}

// Four numbers are a rectangle counted from the bottom of the screen.
TEST_F(KivCreate, ScreenRectangleDescription) {
  kiv_panel *p = adopt(kiv_create("10 10 109 59\nButton;b;Go;5;5;60\n", "rect"));
  ASSERT_TRUE(shown(p));
  EXPECT_EQ(p->width, 100);
  EXPECT_EQ(p->height, 50);
  EXPECT_EQ(window_x(p), 10);
  EXPECT_EQ(window_y(p), glutGet(GLUT_SCREEN_HEIGHT) - 59);
  ASSERT_EQ(p->count, 1);
  kiv_widget *b = p->widgets[0];
  EXPECT_EQ(b->x0, 5);
  EXPECT_EQ(b->y0, 5);
  EXPECT_EQ(b->x1, 60);
  EXPECT_EQ(b->y1, 30);
  int x0, y0, x1, y1;
  EXPECT_EQ(kiv_position_read("rect", &x0, &y0, &x1, &y1), 0);
}

TEST_F(KivCreate, CommentsHelpAndUnrecognizedLines) {
  testing::internal::CaptureStderr();
  kiv_panel *p = panel(
      "# a comment\n"
      "Help \n"
      "Widget;x;y;1;2\n"
      "Label;l;first;10;10\n"
      "\n"
      "Help\n"
      "first\n\nexplains the label\nLabel;not;a widget;1;1\n",
      200, 100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: unrecognized widget Help \n"
            "ERROR: unrecognized widget Widget;x;y;1;2\n"
            "ERROR: unrecognized widget \n");
  ASSERT_EQ(p->count, 1);
  EXPECT_STREQ(p->help, "first\n\nexplains the label\nLabel;not;a widget;1;1");
}

TEST_F(KivCreate, DescriptionIsNotChangedAndNullGivesNull) {
  EXPECT_EQ(kiv_create(nullptr, "none"), nullptr);
  const char text[] = "150 80\nLabel;l;kept;10;10\nHelp\nhelp";
  std::string copy = text;
  kiv_panel *p = adopt(kiv_create(text, "kept"));
  EXPECT_EQ(copy, text);
  EXPECT_STREQ(p->help, "help");
}

using KivCreateDeath = KivCreate;

TEST_F(KivCreateDeath, DescriptionWithoutLineBreakEndsTheProgram) {
  EXPECT_EXIT(kiv_create("300 200", "bad"), testing::ExitedWithCode(255),
              "ERROR: no \\\\n in description, desc = 300 200\n");
}

// A geometry line that gives no size is refused the same way.
TEST_F(KivCreateDeath, GeometryWithoutASizeEndsTheProgram) {
  for (const char *bad : {"300\nLabel;l;x;1;1\n", "\n", "wide high\n", "0 100\n", "10 10 5 50\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_EXIT(kiv_create(bad, "bad"), testing::ExitedWithCode(255),
                "ERROR: no window size in description");
  }
}

// The frame: three rings of one-pixel strips, light on the left and top.
TEST_F(KivCreate, FramePixels) {
  kiv_panel *p = panel("", 120, 90);
  ASSERT_TRUE(shown(p));
  testkit::Image img = snapshot(p);
  int w = 120, h = 90;
  const struct {
    int x, y, grey;
  } cases[] = {
      {0, 0, 236},         {0, h - 2, 236},     {0, h - 1, 236},     {w - 2, h - 1, 236},
      {1, 0, 96},          {w - 2, 0, 96},      {w - 1, 0, 96},      {w - 1, h - 3, 96},
      {1, 1, 236},         {1, h - 2, 236},     {w - 3, h - 2, 236}, {2, 1, 145},
      {w - 2, 1, 145},     {w - 2, h - 4, 145}, {2, 2, 145},         {2, h - 3, 145},
      {w - 4, h - 3, 145}, {3, 2, 236},         {w - 3, 2, 236},     {w - 3, h - 5, 236},
      {3, 3, 193},         {w / 2, h / 2, 193}, {w - 4, h - 4, 193},
  };
  for (const auto &c : cases) EXPECT_EQ(img.at(c.x, c.y), grey(c.grey)) << c.x << "," << c.y;
  EXPECT_EQ(img.count(grey(236), 0, 0, 0, h - 1), h);
  EXPECT_EQ(img.count(grey(96), 1, 0, w - 2, 0), w - 2);
}

}  // namespace
