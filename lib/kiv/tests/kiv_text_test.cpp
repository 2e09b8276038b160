// Text inputs without a window: the cursor from glyph widths, sideways scrolling, keys,
// Tab order and the typing limit.
#include "kiv.h"
#include "kiv_internal.h"
#include "kiv_offline_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kivtest::closed_panel;
using kivtest::parse;

kiv_text_state *state(kiv_widget *w) { return static_cast<kiv_text_state *>(w->state); }

int key(kiv_widget *w, int k) { return kiv_kind_ops_of(KIV_TEXT_INPUT)->key(w, k); }
int special(kiv_widget *w, int k) { return kiv_kind_ops_of(KIV_TEXT_INPUT)->special(w, k); }
void type(kiv_widget *w, const std::string &text) {
  for (char c : text) key(w, static_cast<unsigned char>(c));
}
int width(const std::string &text) { return kiv_string_width(&kiv_font_medium, text.c_str()); }

// An input on a panel without a window, being edited with the cursor at 0.
kiv_widget *editing_input(const char *line = "Text_input;t;;10;20;110") {
  kiv_widget *w = parse(closed_panel(), line);
  state(w)->editing = 1;
  return w;
}

struct Calls {
  std::vector<std::string> seen;  // the input's name and its editing flag at each call
};

void record(kiv_widget *w, void *data) {
  static_cast<Calls *>(data)->seen.push_back(std::string(w->name) + " " +
                                             std::to_string(kiv_widget_editing(w)));
}

// The cursor lands after the characters narrower than the click (5 pixels into the field
// counting from first), at the end past the text, and a click on the left margin does
// nothing.
TEST(KivText, ClickPlacesTheCursor) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Text_input;t;abc;10;20;110");
  int a = width("a"), ab = width("ab");
  const struct {
    int x, taken, cursor;
  } cases[] = {{11, 0, -1},          {12, 1, 0},           {15 + a, 1, 0},  {15 + a + 1, 1, 1},
               {15 + ab, 1, 1},      {15 + ab + 1, 1, 2},  {109, 1, 3},     {110, 1, 3},
               {111, 0, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    state(w)->cursor = -1;
    EXPECT_EQ(w->button_fn(w, c.x, 30, 1), c.taken);
    EXPECT_EQ(state(w)->cursor, c.cursor);
  }
  EXPECT_EQ(w->button_fn(w, 50, 47, 0), 0);  // above the field
  // Counted from the first character shown.
  kiv_set_string(p, "t", "0123456789");
  state(w)->first = 4;
  w->button_fn(w, 15 + width("45") + 1, 30, 1);
  EXPECT_EQ(state(w)->cursor, 6);
}

// A click starts editing and ends the editing of the panel's other inputs, each with one
// call of its callback; clicking the input being edited calls nothing.
TEST(KivText, ClickTakesOverEditing) {
  kiv_panel *p = closed_panel();
  kiv_widget *t = parse(p, "Text_input;t;;10;20;110");
  kiv_widget *u = parse(p, "Text_input;u;;10;60;110");
  Calls calls;
  kiv_set_callback(p, "t", record, &calls);
  kiv_set_callback(p, "u", record, &calls);
  t->button_fn(t, 50, 30, 1);
  t->button_fn(t, 50, 30, 0);
  EXPECT_EQ(kiv_widget_editing(t), 1);
  u->button_fn(u, 50, 70, 1);
  EXPECT_EQ(kiv_widget_editing(t), 0);
  EXPECT_EQ(kiv_widget_editing(u), 1);
  u->button_fn(u, 50, 70, 0);
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"t 0"}));
  kiv_text_stop_editing(u);
  EXPECT_EQ(kiv_widget_editing(u), 0);
  EXPECT_EQ(calls.seen.size(), 1u);
}

// Typing keeps the cursor in view: the characters from first to the cursor are never
// wider than the field less 18 pixels, and first moves no further than needed.
TEST(KivText, TypingScrollsSideways) {
  kiv_widget *w = editing_input();
  kiv_text_state *s = state(w);
  std::string typed = "mmwide text with m and i iii and more mmm to scroll far";
  for (size_t i = 0; i < typed.size(); ++i) {
    key(w, typed[i]);
    SCOPED_TRACE(i);
    ASSERT_EQ(s->cursor, static_cast<int>(i + 1));
    int shown = width(typed.substr(s->first, s->cursor - s->first));
    EXPECT_LE(shown, 82);
    if (s->first > 0) {
      EXPECT_GT(shown + width(typed.substr(s->first - 1, 1)), 82);
    }
  }
  EXPECT_STREQ(w->text, typed.c_str());
  EXPECT_GT(s->first, 0);
  // Moving left past first shows four characters before the cursor; Ctrl-A goes home.
  int first = s->first;
  for (int i = 0; i < 3; ++i) special(w, 100);
  EXPECT_EQ(s->first, first);
  s->cursor = first;
  special(w, 100);
  EXPECT_EQ(s->cursor, first - 1);
  EXPECT_EQ(s->first, first - 5);
  key(w, 1);
  EXPECT_EQ(s->cursor, 0);
  EXPECT_EQ(s->first, 0);
  special(w, 100);
  EXPECT_EQ(s->cursor, 0);
  s->cursor = static_cast<int>(typed.size());
  special(w, 102);
  EXPECT_EQ(s->cursor, static_cast<int>(typed.size()));
}

TEST(KivText, EditingKeys) {
  kiv_panel *p = closed_panel();
  kiv_widget *w = parse(p, "Text_input;t;hello;10;20;110");
  Calls calls;
  kiv_set_callback(p, "t", record, &calls);
  kiv_text_state *s = state(w);
  EXPECT_EQ(key(w, 'x'), 0);  // not editing: the key goes on
  EXPECT_EQ(special(w, 100), 0);
  s->editing = 1;
  s->cursor = 0;
  const struct {
    bool special;
    int k;
    const char *text;
    int cursor;
  } steps[] = {
      {false, 8, "hello", 0},     {true, 102, "hello", 1},    {true, 102, "hello", 2},
      {false, 'X', "heXllo", 3},  {false, 8, "hello", 2},     {false, 127, "hello", 2},
      {false, 200, "hello", 2},   {true, 112, "hello", 2},    {true, 116, "hello", 2},
      {true, 1, "hello", 2},      {false, 11, "he", 2},       {false, 1, "he", 0},
      {false, 11, "", 0},         {false, ' ', " ", 1},       {false, '~', " ~", 2},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(testing::Message() << step.special << " " << step.k);
    int taken = step.special ? special(w, step.k) : key(w, step.k);
    // Presses of Shift, Control and Alt alone are left to others; every other key is taken.
    EXPECT_EQ(taken, step.special && step.k >= 112 && step.k <= 117 ? 0 : 1);
    EXPECT_STREQ(w->text, step.text);
    EXPECT_EQ(s->cursor, step.cursor);
  }
  EXPECT_TRUE(calls.seen.empty());
  EXPECT_EQ(key(w, 13), 1);
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"t 0"}));
  EXPECT_EQ(key(w, 13), 0);
  s->editing = 1;
  EXPECT_EQ(key(w, 10), 1);
  EXPECT_EQ(calls.seen.size(), 2u);
}

// Typing stops at 523 characters; setters take texts of any length.
TEST(KivText, TypingLimit) {
  kiv_widget *w = editing_input();
  kiv_panel *p = w->panel;
  kiv_text_state *s = state(w);
  type(w, std::string(530, 'a'));
  EXPECT_EQ(std::string(w->text), std::string(523, 'a'));
  key(w, 8);
  key(w, 'b');
  key(w, 'c');
  EXPECT_EQ(std::string(w->text), std::string(522, 'a') + "b");
  std::string long_text(2000, 'z');
  kiv_set_string(p, "t", long_text.c_str());
  EXPECT_EQ(std::string(w->text), long_text);
  EXPECT_EQ(s->cursor, 523);
  key(w, 'q');
  EXPECT_EQ(std::string(w->text), long_text);
  key(w, 8);
  EXPECT_EQ(strlen(w->text), 1999u);
}

// Setters keep the editing, start the view at the first character and keep the cursor
// unless the new text is shorter.
TEST(KivText, Setters) {
  kiv_widget *w = editing_input();
  kiv_panel *p = w->panel;
  Calls calls;
  kiv_set_callback(p, "t", record, &calls);
  kiv_text_state *s = state(w);
  type(w, "a rather long text that scrolled");
  ASSERT_GT(s->first, 0);
  kiv_set_string(p, "t", "a longer text than before, still being edited");
  EXPECT_EQ(s->editing, 1);
  EXPECT_EQ(s->first, 0);
  EXPECT_EQ(s->cursor, 32);
  kiv_set_int(p, "t", -12);
  EXPECT_STREQ(w->text, "-12");
  EXPECT_EQ(s->cursor, 3);
  kiv_set_float(p, "t", 2.5f);
  EXPECT_STREQ(w->text, "2.500000");
  kiv_set_float(p, "t", 7.0000001f);
  EXPECT_STREQ(w->text, "7");
  kiv_set_string(p, "t", nullptr);
  EXPECT_STREQ(w->text, "");
  EXPECT_EQ(s->cursor, 0);
  EXPECT_TRUE(calls.seen.empty());
}

// Tab ends the editing with the callback and moves it to the next input below, or to the
// right on the same row, wrapping to the topmost; the next input's callback is not called.
TEST(KivText, TabOrder) {
  kiv_panel *p = closed_panel();
  kiv_widget *top = parse(p, "Text_input;top;;10;100;110");
  kiv_widget *left = parse(p, "Text_input;left;;10;50;110");
  kiv_widget *right = parse(p, "Text_input;right;;200;50;300");
  parse(p, "Button;b;Go;10;150;60");
  Calls calls;
  for (const char *name : {"top", "left", "right"}) kiv_set_callback(p, name, record, &calls);
  kiv_widget_set_string(right, "some text");
  state(right)->first = 2;
  state(right)->cursor = 5;
  state(top)->editing = 1;
  kiv_widget *order[] = {left, right, top, left};
  kiv_widget *from = top;
  for (kiv_widget *next : order) {
    SCOPED_TRACE(next->name);
    EXPECT_EQ(key(from, 9), 1);
    EXPECT_EQ(kiv_widget_editing(from), 0);
    EXPECT_EQ(kiv_widget_editing(next), 1);
    EXPECT_EQ(state(next)->cursor, 0);
    from = next;
  }
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"top 0", "left 0", "right 0", "top 0"}));
  EXPECT_EQ(state(right)->first, 2);
  // Inactive inputs take their turn like active ones.
  right->active = 0;
  key(left, 9);
  EXPECT_EQ(kiv_widget_editing(right), 1);
  // A lone input just ends its editing.
  kiv_widget *only = editing_input();
  key(only, 9);
  EXPECT_EQ(kiv_widget_editing(only), 0);
}

}  // namespace
