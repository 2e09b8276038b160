// Radio buttons, popups and sliders without a window: what a press, a motion and a release
// choose, and when the callback runs.
#include "kiv.h"
#include "kiv_internal.h"
#include "kiv_offline_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kivtest::closed_panel;
using kivtest::parse;

struct Call {
  int value;
  float fvalue;
  int pressed;
};

void record(kiv_widget *w, void *data) {
  static_cast<std::vector<Call> *>(data)->push_back({w->value, w->fvalue, w->pressed});
}

// A pointer event on one widget: p press, r release, m motion (as the panel delivers it).
void event(kiv_widget *w, char what, int x, int y) {
  if (what == 'm') w->hover_fn(w, x, y);
  else w->button_fn(w, x, y, what == 'p');
}

// Entries a, b, c at y = 100 lie at 100-115, 120-135 and 140-155; the gaps choose nothing.
TEST(KivRadio, EntriesAndGaps) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Radio_button;r;a|b|c;10;100");
  const struct {
    const char *name;
    std::vector<std::pair<char, int>> events;  // at x = 15
    int value, calls;
  } cases[] = {
      {"click on b", {{'p', 125}, {'r', 125}}, 1, 1},
      {"click in a gap", {{'m', 118}, {'p', 118}, {'r', 118}}, 0, 0},
      {"hover then click c", {{'m', 150}, {'p', 150}, {'r', 150}}, 2, 1},
      {"pressed on a, released on c", {{'m', 105}, {'p', 105}, {'m', 145}, {'r', 145}}, 0, 1},
      {"released outside", {{'p', 125}, {'r', 170}}, 0, 0},
      {"jump from a to b without a gap", {{'m', 105}, {'m', 125}, {'p', 125}, {'r', 125}}, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    w->value = 0;
    w->hover = w->pressed = 0;
    std::vector<Call> calls;
    kiv_set_callback(p, "r", record, &calls);
    for (const auto &e : c.events) event(w, e.first, 15, e.second);
    EXPECT_EQ(w->value, c.value);
    EXPECT_EQ(static_cast<int>(calls.size()), c.calls);
    EXPECT_EQ(w->pressed, 0);
  }
  EXPECT_EQ(w->button_fn(w, 15, 118, 1), 1);  // a gap lies in the rectangle
  EXPECT_EQ(w->button_fn(w, 15, 170, 1), 0);

  // Motion over an entry lights it; motion into a gap or away unlights it.
  w->hover_fn(w, 15, 145);
  EXPECT_EQ(w->hover, 1);
  w->hover_fn(w, 15, 137);
  EXPECT_EQ(w->hover, 0);
}

TEST(KivRadio, Setters) {
  kiv_panel *p = closed_panel();
  testing::internal::CaptureStderr();
  kiv_widget *one = parse(p, "Radio_button;one;only;10;10");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: radio button with only one entry\n");
  EXPECT_EQ(one->y1, 25);
  kiv_widget *w = parse(p, "Radio_button;r;a|b|c;10;100");
  for (const auto &c : {std::pair<int, int>{1, 1}, {7, 2}, {-4, 0}}) {
    kiv_set_int(p, "r", c.first);
    EXPECT_EQ(w->value, c.second);
  }
  // New entries keep the value and the rectangle.
  kiv_set_int(p, "r", 2);
  testing::internal::CaptureStderr();
  kiv_set_string(p, "r", "x|y|z|w|v");
  kiv_set_string(p, "one", "still one");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: radio button with only one entry\n");
  EXPECT_EQ(w->value, 2);
  EXPECT_EQ(w->y1, 155);
  kiv_set_int(p, "r", 9);
  EXPECT_EQ(w->value, 4);
  char item[511];
  kiv_get_item(p, "r", item);
  EXPECT_STREQ(item, "v");
}

// A Popup opens around its current item while the button is held; the release chooses the
// item under the pointer inside the open list, and a release outside keeps the value.
TEST(KivPopup, OpenChooseAndClose) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Popup;p;p|q|r|s;10;50;110");
  std::vector<Call> calls;
  kiv_set_callback(p, "p", record, &calls);
  kiv_set_int(p, "p", 2);
  EXPECT_EQ(w->button_fn(w, 50, 60, 1), 1);
  EXPECT_EQ(w->pressed, 1);
  EXPECT_EQ(w->y0, 10);
  EXPECT_EQ(w->y1, 95);
  w->hover_fn(w, 50, 80);  // item 3
  EXPECT_EQ(w->button_fn(w, 50, 80, 0), 1);
  EXPECT_EQ(w->value, 3);
  EXPECT_EQ(w->y0, 50);
  EXPECT_EQ(w->y1, 75);
  EXPECT_EQ(w->pressed, 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value, 3);

  // Opened around item 3 now; released outside the open list: nothing changes.
  w->button_fn(w, 50, 60, 1);
  EXPECT_EQ(w->y0, -10);
  EXPECT_EQ(w->y1, 75);
  w->hover_fn(w, 50, 15);
  EXPECT_EQ(w->button_fn(w, 200, 15, 0), 0);
  EXPECT_EQ(w->value, 3);
  EXPECT_EQ(w->y0, 50);
  EXPECT_EQ(calls.size(), 1u);

  // Pressed and released without motion: the item last under the pointer while open.
  w->button_fn(w, 50, 60, 1);
  w->button_fn(w, 50, 60, 0);
  EXPECT_EQ(w->value, 1);
  EXPECT_EQ(calls.size(), 2u);

  // A press outside the closed popup does not open it.
  EXPECT_EQ(w->button_fn(w, 50, 90, 1), 0);
  EXPECT_EQ(w->pressed, 0);
}

TEST(KivPopup, Setters) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Popup;p;x|y|z;10;50;110");
  for (const auto &c : {std::pair<int, int>{1, 1}, {5, 2}, {-3, -3}}) {
    kiv_set_int(p, "p", c.first);
    EXPECT_EQ(w->value, c.second);
  }
  testing::internal::CaptureStderr();
  kiv_set_string(p, "p", "single");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: popup button with only one entry\n");
  EXPECT_EQ(w->value, -3);
  EXPECT_STREQ(w->text, "single");
}

// A horizontal slider 200 pixels long: the thumb runs from 2-32 to 168-198; clicks on the
// track set the value, the callback runs at the press, every drag step and the release and
// tells them apart by `pressed`; beyond the ends the value pins and the thumb moves back
// only once the pointer reaches it again.
TEST(KivSlider, HorizontalClicksAndDrags) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Slider_horizontal;h;;10;20;209");
  std::vector<Call> calls;
  w->callback = record;
  w->user_data = &calls;
  const struct {
    int px;
    float fvalue;
  } clicks[] = {{17, 0.0f}, {183, 1.0f}, {100, 83.0f / 165}, {0, 0.0f}, {199, 1.0f}};
  for (const auto &c : clicks) {
    SCOPED_TRACE(c.px);
    calls.clear();
    w->hover = 0;
    EXPECT_EQ(w->button_fn(w, 10 + c.px, 30, 1), 1);
    EXPECT_FLOAT_EQ(w->fvalue, c.fvalue);
    EXPECT_EQ(w->button_fn(w, 10 + c.px, 30, 0), 1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].pressed, 1);
    EXPECT_EQ(calls[1].pressed, 0);
  }

  w->fvalue = 0;
  calls.clear();
  w->hover_fn(w, 10 + 20, 30);  // the thumb lies at 12-42
  EXPECT_EQ(w->hover, 1);
  EXPECT_EQ(w->button_fn(w, 10 + 20, 30, 1), 1);
  EXPECT_EQ(w->value, 18);
  EXPECT_TRUE(calls.empty());
  const struct {
    int px;
    float fvalue;
  } drags[] = {{100, 80.0f / 166}, {300, 1.0f}, {240, 1.0f}, {190, 158.0f / 166}, {-50, 0.0f},
               {1, 0.0f},          {5, 3.0f / 166}};
  for (const auto &d : drags) {
    SCOPED_TRACE(d.px);
    w->hover_fn(w, 10 + d.px, 0);
    EXPECT_FLOAT_EQ(w->fvalue, d.fvalue);
    EXPECT_EQ(calls.back().pressed, 1);
  }
  EXPECT_EQ(calls.size(), sizeof drags / sizeof drags[0]);
  EXPECT_EQ(w->button_fn(w, 500, 500, 0), 1);
  EXPECT_EQ(calls.back().pressed, 0);
  EXPECT_EQ(w->pressed, 0);

  // Without a callback a release is not taken; presses outside are not taken either.
  w->callback = nullptr;
  w->button_fn(w, 10 + 100, 30, 1);
  EXPECT_EQ(w->button_fn(w, 10 + 100, 30, 0), 0);
  w->hover_fn(w, 10 + 100, 60);
  EXPECT_EQ(w->button_fn(w, 10 + 100, 60, 1), 0);

  kiv_set_float(p, "h", 1.5f);
  EXPECT_EQ(w->fvalue, 1.5f);
  EXPECT_EQ(kiv_get_int(p, "h"), 1);
}

TEST(KivSlider, VerticalAndTooShort) {
  kiv_panel *p = closed_panel();
  kiv_widget *v = parse(p, "Slider_vertical;v;;10;10;99;200");
  EXPECT_EQ(v->x1, 31);
  v->button_fn(v, 20, 10 + 17, 1);
  EXPECT_EQ(v->fvalue, 0.0f);
  v->button_fn(v, 20, 10 + 17, 0);
  v->button_fn(v, 20, 10 + 100, 1);
  EXPECT_FLOAT_EQ(v->fvalue, 83.0f / 156);
  v->hover_fn(v, 500, 10 + 120);  // drags follow y only
  EXPECT_FLOAT_EQ(v->fvalue, 103.0f / 157);
  v->button_fn(v, 20, 10 + 100, 0);
  v->hover_fn(v, 20, 10 + 2 + kiv_trunc(157 * (103.0 / 157)) + 15);
  EXPECT_EQ(v->hover, 1);
  v->hover_fn(v, 40, 10 + 2 + kiv_trunc(157 * (103.0 / 157)) + 15);
  EXPECT_EQ(v->hover, 0);

  // Sliders whose track leaves the thumb little or no room keep a value in 0..1 rather
  // than dividing by zero.
  for (const char *line : {"Slider_horizontal;a;;10;20;43", "Slider_horizontal;b;;10;20;44"}) {
    SCOPED_TRACE(line);
    kiv_widget *w = parse(p, line);
    for (int x : {30, 40, 5}) {
      w->button_fn(w, x, 25, 1);
      EXPECT_TRUE(w->fvalue >= 0 && w->fvalue <= 1) << w->fvalue;
      w->hover_fn(w, x + 7, 25);
      EXPECT_TRUE(w->fvalue >= 0 && w->fvalue <= 1) << w->fvalue;
      w->button_fn(w, x, 25, 0);
    }
  }
}

TEST(KivRect, Overlap) {
  const struct {
    int a[4], b[4];
    int overlap;
  } cases[] = {{{0, 0, 10, 10}, {5, 5, 15, 15}, 1},   {{0, 0, 10, 10}, {10, 10, 20, 20}, 1},
               {{0, 0, 10, 10}, {11, 0, 20, 10}, 0},  {{0, 0, 10, 10}, {2, 2, 3, 3}, 1},
               {{2, 2, 3, 3}, {0, 0, 10, 10}, 1},     {{0, 0, 10, 10}, {-5, 3, 20, 4}, 1},
               {{0, 0, 10, 10}, {0, 11, 10, 20}, 0},  {{0, 0, 10, 10}, {20, 20, 30, 30}, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(kiv_rect_overlap(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0], c.b[1], c.b[2], c.b[3]),
              c.overlap);
}

}  // namespace
