// Scrolling lists without a window: geometry, scroll bar regions, scrolling, selection and
// the editing of the list text.
#include "kiv.h"
#include "kiv_internal.h"
#include "kiv_offline_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using kivtest::closed_panel;
using kivtest::parse;

kiv_list_state *state(kiv_widget *w) { return static_cast<kiv_list_state *>(w->state); }

std::string numbered(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

void count_call(kiv_widget *w, void *data) {
  static_cast<std::vector<int> *>(data)->push_back(w->value);
}

// A list 100 pixels tall (y1 - y0 = 99) shows 5 lines and needs its bar from the 6th on;
// the initial text counts a final "|" as one more line, a set text ending in a line break
// does not.
TEST(KivList, LineCountsAndTheBar) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Scrolling_list;s;a|b|c|d|;10;20;210;119");
  EXPECT_STREQ(w->text, "a\nb\nc\nd\n");
  EXPECT_EQ(state(w)->lines, 5);
  EXPECT_EQ(kiv_list_geometry_of(w).visible, 5);
  EXPECT_EQ(state(w)->bar_needed, 0);
  EXPECT_EQ(w->value, -1);
  const struct {
    const char *text;
    int lines, bar;
  } cases[] = {{"a\nb\nc\nd\ne\n", 5, 0}, {"a\nb\nc\nd\ne\nf", 6, 1}, {"a\nb\nc\nd\ne\nf\n", 6, 1},
               {"", 1, 0}, {"\n", 1, 0}, {"one\ttab", 1, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    w->value = 2;
    w->fvalue = 0.5f;
    kiv_set_string(p, "s", c.text);
    EXPECT_EQ(state(w)->lines, c.lines);
    EXPECT_EQ(state(w)->bar_needed, c.bar);
    EXPECT_EQ(w->value, -1);
    EXPECT_EQ(w->fvalue, 0.0f);
    EXPECT_EQ(state(w)->first, 0);
  }
  EXPECT_STREQ(w->text, "one tab");
  kiv_set_string(p, "s", "a|b");
  EXPECT_STREQ(w->text, "a|b");
}

// What each point of a list with a scroll bar is over: text, arrows, thumb, page areas.
TEST(KivList, Regions) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Scrolling_list;s;;10;20;210;119");
  kiv_set_string(p, "s", numbered(20).c_str());
  kiv_list_geometry g = kiv_list_geometry_of(w);
  EXPECT_EQ(g.travel, 56);
  EXPECT_EQ(g.thumb, 30);  // 56 * 100 / 345 is below the least thumb
  EXPECT_EQ(g.top, 76);
  EXPECT_EQ(g.bottom, 47);
  const struct {
    float fvalue;
    int px, py, region;
  } cases[] = {
      {0, 40, 50, 6},   {0, 1, 1, 6},     {0, 179, 99, 6},  {0, 0, 50, 0},   {0, 40, 0, 0},
      {0, 40, 100, 0},  {0, 180, 50, 0},  {0, 190, 4, 1},   {0, 190, 20, 1}, {0, 190, 3, 0},
      {0, 190, 21, 0},  {0, 190, 79, 3},  {0, 190, 96, 3},  {0, 190, 97, 0}, {0, 190, 60, 2},
      {0, 190, 46, 4},  {0, 190, 47, 0},  {0, 190, 22, 4},  {0, 190, 77, 5},  {0, 200, 60, 2}, {0, 201, 60, 0},
      {1, 190, 60, 5},  {1, 190, 50, 0},  {1, 190, 49, 2},  {1, 190, 22, 2}, {-5, 190, 60, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.fvalue << " " << c.px << "," << c.py);
    w->fvalue = c.fvalue;
    EXPECT_EQ(kiv_list_region(w, 10 + c.px, 20 + c.py), c.region);
  }
  // Without a bar the bar column is nothing.
  kiv_set_string(p, "s", "a\nb\n");
  EXPECT_EQ(kiv_list_region(w, 200, 80), 0);
  EXPECT_EQ(kiv_list_region(w, 50, 80), 6);
}

// Page areas move by v - 1 lines on the press; arrows by one line on the release, taken
// by the arrow under the pointer then; the first line shown follows the scroll position.
TEST(KivList, PagesAndArrowSteps) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Scrolling_list;s;;10;20;210;119");
  kiv_set_string(p, "s", numbered(20).c_str());
  auto press = [&](int py) { return w->button_fn(w, 200, 20 + py, 1); };
  auto release = [&](int py) { return w->button_fn(w, 200, 20 + py, 0); };
  auto hover = [&](int py) { w->hover_fn(w, 200, 20 + py); };

  EXPECT_EQ(press(30), 1);  // page forward
  EXPECT_FLOAT_EQ(w->fvalue, 4.0f / 15);
  EXPECT_EQ(state(w)->first, 4);
  release(30);
  for (int i = 0; i < 4; ++i) press(22);
  EXPECT_EQ(w->fvalue, 1.0f);
  EXPECT_EQ(state(w)->first, 15);
  w->fvalue = 0.5f;
  kiv_list_geometry g = kiv_list_geometry_of(w);
  press(g.top + 1);  // page back
  EXPECT_FLOAT_EQ(w->fvalue, 0.5f - 4.0f / 15);

  w->fvalue = 0;
  press(10);  // an arrow takes a press only once the pointer was seen over it
  EXPECT_EQ(w->pressed, 0);
  hover(10);
  EXPECT_EQ(w->hover, 1);
  press(10);
  EXPECT_EQ(w->pressed, 1);
  EXPECT_EQ(w->fvalue, 0.0f);
  release(10);
  EXPECT_FLOAT_EQ(w->fvalue, 1.0f / 15);
  EXPECT_EQ(state(w)->first, 1);
  EXPECT_EQ(w->pressed, 0);
  // Pressed on the down arrow, released on the up arrow: one line back.
  press(10);
  hover(90);
  release(90);
  EXPECT_NEAR(w->fvalue, 0.0f, 1e-6);
  hover(90);
  press(90);
  release(90);
  EXPECT_EQ(w->fvalue, 0.0f);  // never below the top
  // Released away from both arrows: no step.
  hover(10);
  press(10);
  release(30);
  EXPECT_EQ(w->fvalue, 0.0f);
}

// Dragging the thumb: it keeps its grab while it can move, pins at the ends, and moves back
// only once the pointer has come back to it.
TEST(KivList, ThumbDrag) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Scrolling_list;s;;10;20;210;119");
  kiv_set_string(p, "s", numbered(20).c_str());
  auto at = [&](int py) { return 20 + py; };
  w->hover_fn(w, 200, at(60));
  EXPECT_EQ(w->hover, 2);
  w->button_fn(w, 200, at(60), 1);
  EXPECT_EQ(w->pressed, 2);
  EXPECT_EQ(state(w)->grab, 16);  // top 76 - 60
  w->hover_fn(w, 200, at(47));    // 13 rows down of 26
  EXPECT_FLOAT_EQ(w->fvalue, 0.5f);
  EXPECT_EQ(state(w)->first, 8);
  EXPECT_EQ(w->hover, 0);  // the pointer met the thumb's bottom row as it was
  w->hover_fn(w, 200, at(45));
  EXPECT_FLOAT_EQ(w->fvalue, 15.0f / 26);
  EXPECT_EQ(w->hover, 2);
  w->hover_fn(w, 200, at(5));  // far below: pinned, the pointer just under the thumb
  EXPECT_EQ(w->fvalue, 1.0f);
  EXPECT_EQ(state(w)->grab, 30);
  w->hover_fn(w, 200, at(15));
  EXPECT_EQ(w->fvalue, 1.0f);
  w->hover_fn(w, 200, at(25));  // back on the thumb: it follows again
  EXPECT_FLOAT_EQ(w->fvalue, 21.0f / 26);
  w->hover_fn(w, 200, at(150));  // far above
  EXPECT_EQ(w->fvalue, 0.0f);
  EXPECT_EQ(state(w)->grab, 0);
  EXPECT_EQ(w->hover, 0);
  w->button_fn(w, 50, at(150), 0);
  EXPECT_EQ(w->pressed, 0);
}

// A press on a text line selects it and calls the callback; below the last line of a short
// list it selects the last line.
TEST(KivList, ClickSelects) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Scrolling_list;s;a|b|c;10;20;210;119");
  std::vector<int> calls;
  kiv_set_callback(p, "s", count_call, &calls);
  // Line k lies from y1 - 3 - 17k down by 17 rows.
  EXPECT_EQ(w->button_fn(w, 50, 119 - 3, 1), 1);
  w->button_fn(w, 50, 119 - 3, 0);
  w->button_fn(w, 50, 119 - 3 - 17, 1);
  w->button_fn(w, 50, 25, 1);
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2}));
  kiv_set_string(p, "s", numbered(20).c_str());
  w->fvalue = 0.8f;
  w->button_fn(w, 200, 20 + 22, 1);  // a page forward to the end: lines 15 on show
  calls.clear();
  w->button_fn(w, 50, 119 - 3 - 17 * 2, 1);
  EXPECT_EQ(calls, (std::vector<int>{17}));
}

// Selecting by number scrolls the line into view and calls nothing.
TEST(KivList, SelectByNumberScrolls) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Scrolling_list;s;;10;20;210;119");
  kiv_set_string(p, "s", numbered(20).c_str());
  std::vector<int> calls;
  kiv_set_callback(p, "s", count_call, &calls);
  const struct {
    int index, value;
    float fvalue;
    int first;
  } cases[] = {{12, 12, 11.0f / 18, 9}, {10, 10, 11.0f / 18, 9}, {2, 2, 2.0f / 15, 2},
               {-3, -1, 2.0f / 15, 2},  {99, 19, 1.0f, 15},       {0, 0, 0.0f, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    kiv_set_int(p, "s", c.index);
    EXPECT_EQ(w->value, c.value);
    EXPECT_FLOAT_EQ(w->fvalue, c.fvalue);
    EXPECT_EQ(state(w)->first, c.first);
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(kiv_get_int(p, "s"), 0);
}

// Lists too short for their bar scroll nowhere rather than by a division by zero, and the
// first shown line stays inside the list.
TEST(KivList, ShortListsNeverDivideByZero) {
  kiv_panel *p = closed_panel();
  // 56 pixels tall shows 3 lines, yet 3 lines want 56 rows: a bar with nothing to scroll.
  kiv_widget *w = parse(p, "Scrolling_list;s;a|b|c;10;20;210;75");
  EXPECT_EQ(state(w)->bar_needed, 1);
  EXPECT_EQ(kiv_list_geometry_of(w).visible, 3);
  w->fvalue = 0.5f;
  w->hover_fn(w, 200, 20 + 10);
  w->button_fn(w, 200, 20 + 10, 1);
  w->button_fn(w, 200, 20 + 10, 0);  // a line step of nothing
  w->button_fn(w, 200, 20 + 33, 1);  // a page step of nothing
  EXPECT_EQ(w->fvalue, 0.5f);
  EXPECT_EQ(state(w)->first, 0);
  // A thumb longer than its trough cannot be dragged.
  kiv_set_string(p, "s", numbered(8).c_str());
  kiv_list_geometry g = kiv_list_geometry_of(w);
  EXPECT_LT(g.travel, g.thumb);
  w->hover_fn(w, 200, 20 + 30);
  w->button_fn(w, 200, 20 + 30, 1);
  EXPECT_EQ(w->pressed, 2);
  w->hover_fn(w, 200, 20 + 5);
  EXPECT_EQ(w->fvalue, 0.0f);
  w->button_fn(w, 200, 20 + 5, 0);
}

TEST(KivList, Editing) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Scrolling_list;s;;10;20;210;119");
  parse(p, "Button;b;Go;1;1;50");
  struct Step {
    char op;  // i insert, d delete, r replace, c change, a append
    const char *a, *b;
    const char *text;
    const char *message;
  };
  const Step steps[] = {
      {'i', "b", nullptr, "b\n", ""},
      {'i', "d", nullptr, "b\nd\n", ""},
      {'i', "a", nullptr, "a\nb\nd\n", ""},
      {'i', "c", nullptr, "a\nb\nc\nd\n", ""},
      {'i', "c", nullptr, "a\nb\nc\nc\nd\n", ""},
      {'i', "bb", nullptr, "a\nb\nbb\nc\nc\nd\n", ""},
      {'d', "c", nullptr, "a\nb\nbb\nc\nd\n", ""},
      {'d', "b", nullptr, "a\nbb\nc\nd\n", ""},
      {'d', "x", nullptr, "a\nbb\nc\nd\n", "Error: didn't find word x to delete\n"},
      {'d', "", nullptr, "a\nbb\nc\nd\n", "Error: didn't find word  to delete\n"},
      {'r', "bb", "q", "a\nq\nc\nd\n", ""},
      {'r', "zz", "y", "a\nq\nc\nd\n", ""},
      {'c', "q", "e", "a\nc\nd\ne\n", ""},
      {'d', "e", nullptr, "a\nc\nd\n", ""},
      {'a', "zz", nullptr, "a\nc\nd\nzz\n", ""},
      {'a', "two\nlines\n", nullptr, "a\nc\nd\nzz\ntwo\nlines\n", ""},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(testing::Message() << s.op << " " << s.a);
    testing::internal::CaptureStderr();
    if (s.op == 'i') kiv_list_insert(p, "s", s.a);
    if (s.op == 'd') kiv_list_delete(p, "s", s.a);
    if (s.op == 'r') kiv_list_replace(p, "s", s.a, s.b);
    if (s.op == 'c') kiv_list_change(p, "s", s.a, s.b);
    if (s.op == 'a') kiv_list_append(p, "s", s.a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), s.message);
    EXPECT_STREQ(w->text, s.text);
  }
  EXPECT_EQ(kiv_list_count(p, "s"), 6);
  EXPECT_EQ(state(w)->lines, 6);
  EXPECT_EQ(state(w)->bar_needed, 1);

  // Edits through the string setter clear the selection and scroll to the top; an append
  // keeps both.
  w->value = 2;
  w->fvalue = 0.5f;
  kiv_list_append(p, "s", "last");
  EXPECT_EQ(w->value, 2);
  EXPECT_EQ(w->fvalue, 0.5f);
  kiv_list_insert(p, "s", "b");
  EXPECT_EQ(w->value, -1);
  EXPECT_EQ(w->fvalue, 0.0f);

  // A last line without a line break is still a line.
  kiv_set_string(p, "s", "a\nc");
  kiv_list_insert(p, "s", "d");
  EXPECT_STREQ(w->text, "a\nc\nd\n");
  kiv_set_string(p, "s", "a\nc");
  kiv_list_delete(p, "s", "c");
  EXPECT_STREQ(w->text, "a\n");
  kiv_set_string(p, "s", "");
  testing::internal::CaptureStderr();
  kiv_list_delete(p, "s", "a");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: didn't find word a to delete\n");
  kiv_list_append(p, "s", "first");
  EXPECT_STREQ(w->text, "first\n");

  // Other kinds are left alone; absent names report the lookup.
  kiv_list_insert(p, "b", "x");
  kiv_list_delete(p, "b", "Go");
  EXPECT_STREQ(kiv_find(p, "b")->text, "Go");
  EXPECT_EQ(kiv_list_count(p, "b"), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kiv_list_count(p, "nope"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kiv ERROR: cannot find widget named 'nope'\n");
}

// Selecting by text goes through each kind's own setter: a list scrolls the line into
// view; only whole entries match.
TEST(KivList, SelectItemByText) {
  kiv_panel *p = closed_panel();
  kiv_widget *list = parse(p, "Scrolling_list;s;;10;20;210;119");
  kiv_widget *radio = parse(p, "Radio_button;r;a|bb|ccc;10;150");
  kiv_widget *popup = parse(p, "Popup;p;x|y|z;10;250;90");
  kiv_set_string(p, "s", numbered(20).c_str());
  kiv_select_item(p, "s", "line 12");
  EXPECT_EQ(list->value, 12);
  EXPECT_EQ(state(list)->first, 9);
  kiv_select_item(p, "s", "line 1");
  EXPECT_EQ(list->value, 1);
  kiv_select_item(p, "s", "line");
  EXPECT_EQ(list->value, 1);
  kiv_select_item(p, "r", "ccc");
  EXPECT_EQ(radio->value, 2);
  kiv_select_item(p, "r", "b");
  EXPECT_EQ(radio->value, 2);
  kiv_select_item(p, "p", "y");
  EXPECT_EQ(popup->value, 1);
}

// Entries of any length are found and taken whole, also where the first 510 characters of two are
// the same; kiv_get_item copies its 510 characters of them into its 511 bytes.
TEST(KivList, LongEntriesAreSelectedAndTakenWhole) {
  kiv_panel *p = closed_panel();
  parse(p, "Scrolling_list;s;;10;20;210;119");
  const std::string longer(600, 'b'), alike = std::string(510, 'b') + "c";
  kiv_set_string(p, "s", ("a\n" + longer + "\n" + alike + "\n").c_str());
  for (int line : {1, 2}) {
    const std::string &entry = line == 1 ? longer : alike;
    kiv_select_item(p, "s", entry.c_str());
    EXPECT_EQ(kiv_get_int(p, "s"), line);
    EXPECT_EQ(kiv_get_item_text(p, "s"), entry);
    char item[511];
    kiv_get_item(p, "s", item);
    EXPECT_EQ(std::string(item), std::string(510, 'b'));
  }
  kiv_select_item(p, "s", std::string(510, 'b').c_str());
  EXPECT_EQ(kiv_get_int(p, "s"), 2) << "a beginning alone selects nothing";
  testing::internal::CaptureStderr();
  EXPECT_EQ(kiv_get_item_text(p, "nope"), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kiv ERROR: cannot find widget named 'nope'\n");
}

}  // namespace

namespace {

int text_width(const std::string &s) { return kiv_string_width(&kiv_font_medium, s.c_str()); }

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// Help text wider than its list is broken into lines that fit: at blanks, with the line's
// indentation carried on, a word wider than the list at a character; nothing else changes.
TEST(KivWrap, LinesWiderThanTheListAreBrokenToFit) {
  const int width = text_width("the quick brown fox");
  const struct {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"short\n\nlines stay\n", {"short", "", "lines stay", ""}},
      {"the quick brown fox jumps over", {"the quick brown fox", "jumps over"}},
      {"the quick brown  fox   jumps", {"the quick brown", "fox   jumps"}},
      {"   -wrap   wraps when the image moves", {"   -wrap   wraps", "   when the image", "   moves"}},
      {"____________________________________x", {}},  // checked by width below
      {"    ", {"    "}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> got = lines_of(kiv_wrap_text(&kiv_font_medium, c.text, width));
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want);
    }
    std::string joined;
    for (const std::string &line : got) {
      EXPECT_LE(text_width(line), width) << line;
      joined += line;
    }
    // Only blanks are dropped or added.
    std::string a = c.text, b = joined;
    for (std::string *s : {&a, &b}) s->erase(std::remove_if(s->begin(), s->end(), [](char ch) { return ch == ' ' || ch == '\n'; }), s->end());
    EXPECT_EQ(a, b);
  }
}

}  // namespace
