// Description lines, getters and setters on a panel without a window (a closed panel never
// touches the windowing toolkit).
#include "kiv.h"
#include "kiv_internal.h"
#include "kiv_offline_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using kivtest::closed_panel;
using kivtest::parse;

// A keyword matches only at the start of the line and only when a semicolon, a space or the line's
// end follows it, so "Button x" matches while a tab, a longer word or another letter case does
// not.
TEST(KivDescription, KeywordMatch) {
  const struct {
    const char *line, *keyword;
    int match;
  } cases[] = {{"Button;b;Go;1;2;3", "Button", 1}, {"Button", "Button", 1},
               {"Button x;b;Go;1;2;3", "Button", 1}, {"Buttons;b", "Button", 0},
               {"Button\t;b", "Button", 0},          {"button;b", "Button", 0},
               {"Bold_label;;x;1;2", "Label", 0},    {"Label;;x;1;2", "Label", 1}};
  for (const auto &c : cases) EXPECT_EQ(kiv_kind_match(c.line, c.keyword), c.match) << c.line;
}

// The rectangle of every kind, from the line's numbers and the kind's own size.
TEST(KivDescription, WidgetLinesGiveKindNameTextAndRectangle) {
  // Each widget added here stays on this one panel, so the count and capacity checked after the
  // loop cover all eighteen lines.
  kiv_panel *p = closed_panel();
  int hello = kiv_string_width(&kiv_font_medium, "Hello");
  int bold = kiv_string_width(&kiv_font_bold, "Hello");
  // Worked sizes: a button is 25 high (y 5 gives y1 30), a label's x1 is x0 plus the text width
  // plus 1 and its y1 is y0 plus 12, and a vertical slider's x1 comes from its kind (10 gives 31),
  // not from the line's 99.
  const struct {
    const char *line;
    kiv_kind kind;
    const char *name, *text;
    int x0, y0, x1, y1;
  } cases[] = {
      {"Button;b;Go;5;5;60", KIV_BUTTON, "b", "Go", 5, 5, 60, 30},
      {"Button other words;b;Go;\t 5abc;  7 x;60", KIV_BUTTON, "b", "Go", 5, 7, 60, 32},
      {"Arrow_up;u;;10;20", KIV_ARROW_UP, "u", "", 10, 20, 29, 39},
      {"Arrow_right;r;;10;20", KIV_ARROW_RIGHT, "r", "", 10, 20, 29, 39},
      {"Double_arrow_down;d;;10;20", KIV_DOUBLE_ARROW_DOWN, "d", "", 10, 20, 29, 43},
      {"Double_arrow_left;l;;10;20", KIV_DOUBLE_ARROW_LEFT, "l", "", 10, 20, 33, 39},
      {"Label;;Hello;10;20", KIV_LABEL, nullptr, "Hello", 10, 20, 10 + hello + 1, 32},
      {"Bold_label;t;Hello;10;20", KIV_BOLD_LABEL, "t", "Hello", 10, 20, 10 + bold + 1, 32},
      {"Label;e;;10;20", KIV_LABEL, "e", "", 10, 20, 15, 32},
      {"Scrolling_list;s;a|b;10;20;200;120", KIV_SCROLLING_LIST, "s", "a\nb", 10, 20, 200, 120},
      {"Check_box;c;On;10;20", KIV_CHECK_BOX, "c", "On", 10, 20, 25, 35},
      {"Radio_button;r;a|b|c;10;100", KIV_RADIO_BUTTON, "r", "a|b|c", 10, 100, 25, 155},
      {"Text_input;t;12;10;20;110", KIV_TEXT_INPUT, "t", "12", 10, 20, 110, 46},
      {"Slider_horizontal;h;;10;20;210", KIV_SLIDER_HORIZONTAL, "h", "", 10, 20, 210, 41},
      {"Slider_vertical;v;;10;10;99;200", KIV_SLIDER_VERTICAL, "v", "", 10, 10, 31, 200},
      {"Logo;;;10;20", KIV_LOGO, nullptr, "", 10, 20, 87, 77},
      {"Popup;p;x|y;10;20;90", KIV_POPUP, "p", "x|y", 10, 20, 90, 45},
      {"Error_icon;;;12;10", KIV_ERROR_ICON, nullptr, "", 12, 10, 36, 34},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    kiv_widget *w = parse(p, c.line);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->kind, c.kind);
    if (c.name) EXPECT_STREQ(w->name, c.name);
    else EXPECT_EQ(w->name, nullptr);
    EXPECT_STREQ(w->text, c.text);
    EXPECT_EQ(w->x0, c.x0);
    EXPECT_EQ(w->y0, c.y0);
    EXPECT_EQ(w->x1, c.x1);
    EXPECT_EQ(w->y1, c.y1);
    EXPECT_EQ(w->active, 1);
    EXPECT_EQ(w->panel, p);
  }
  // Eighteen widgets outgrow the first ten slots but fit in twenty.
  EXPECT_EQ(p->count, static_cast<int>(sizeof cases / sizeof cases[0]));
  EXPECT_EQ(p->capacity, 20);  // 10, doubled once
}

// Each kind needs its own number of fields: a button or text input six, a label five, a vertical
// slider or scrolling list seven; a shorter line prints one error line and adds nothing.
TEST(KivDescription, LinesShortOfFieldsAreReportedAndSkipped) {
  kiv_panel *p = closed_panel();
  for (const char *line : {"Button;b;Go;5;5", "Label;l;x;5", "Slider_vertical;v;;1;2;3",
                           "Scrolling_list;s;;1;2;3"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse(p, line), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("ERROR: unrecognized widget ") + line + "\n");
  }
  EXPECT_EQ(p->count, 0);
}

// The first widget with the name wins, and an empty name matches none of the unnamed widgets.
TEST(KivAccess, FindByNameSkipsUnnamedWidgets) {
  kiv_panel *p = closed_panel();
  parse(p, "Label;;first;1;1");
  kiv_widget *b = parse(p, "Button;go;Go;1;1;50");
  parse(p, "Button;go;Again;1;40;50");
  EXPECT_EQ(kiv_find(p, "go"), b);
  // Each failed lookup prints one line: one for find and one for each of the five accessors, so
  // six in all.
  testing::internal::CaptureStderr();
  EXPECT_EQ(kiv_find(p, ""), nullptr);
  EXPECT_EQ(kiv_get_int(p, "nope"), 0);
  EXPECT_EQ(kiv_get_float(p, "nope"), 0.0f);
  EXPECT_EQ(kiv_get_string(p, "nope"), nullptr);
  char item[511] = "x";
  // A failed item lookup still clears the caller's buffer.
  kiv_get_item(p, "nope", item);
  EXPECT_STREQ(item, "");
  kiv_set_callback(p, "nope", nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kiv ERROR: cannot find widget named ''\n"
            "kiv ERROR: cannot find widget named 'nope'\n"
            "kiv ERROR: cannot find widget named 'nope'\n"
            "kiv ERROR: cannot find widget named 'nope'\n"
            "kiv ERROR: cannot find widget named 'nope'\n"
            "kiv ERROR: cannot find widget named 'nope'\n");
}

// Numbers are read from the text's leading digits ("12abc" gives 12). A label's "-2.5" gives -2 as
// an int, a value past the int range clamps to INT32_MAX while the float keeps it, and a check box
// answers with its value rather than its text.
TEST(KivAccess, GettersByKind) {
  kiv_panel *p = closed_panel();
  parse(p, "Text_input;t;12abc;1;1;100");
  parse(p, "Text_input;n;abc;1;40;100");
  parse(p, "Label;l;-2.5;1;80");
  parse(p, "Text_input;big;99999999999;1;120;100");
  parse(p, "Check_box;c;Check;1;160");
  parse(p, "Button;b;Go;1;200;50");
  kiv_find(p, "c")->value = 1;
  const struct {
    const char *name;
    int i;
    float f;
    const char *s;
  } cases[] = {{"t", 12, 12.0f, "12abc"},     {"n", 0, 0.0f, "abc"},
               {"l", -2, -2.5f, "-2.5"},      {"big", INT32_MAX, 99999999999.0f, "99999999999"},
               {"c", 1, 1.0f, "Check"},       {"b", 0, 0.0f, "Go"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kiv_get_int(p, c.name), c.i);
    EXPECT_EQ(kiv_get_float(p, c.name), c.f);
    EXPECT_STREQ(kiv_get_string(p, c.name), c.s);
  }
}

// Radio buttons and popups split their text on '|', scrolling lists on newlines. An index past the
// last entry gives "", a scrolling list at -1 gives its first entry while a popup at -1 gives "",
// and a label gives its whole text.
TEST(KivAccess, GetItemCopiesTheSelectedEntry) {
  kiv_panel *p = closed_panel();
  parse(p, "Radio_button;r;a|bb|ccc;1;1");
  parse(p, "Popup;p;x|y|z;1;80;60");
  kiv_widget *list = parse(p, "Scrolling_list;s;;1;120;100;200");
  parse(p, "Label;l;whole text;1;220");
  kiv_replace(&list->text, "one\ntwo\nthree\n");
  const struct {
    const char *name;
    int value;
    const char *item;
  } cases[] = {{"r", 1, "bb"}, {"r", 0, "a"}, {"r", 2, "ccc"}, {"r", 3, ""},  {"p", -1, ""},
               {"s", -1, "one"}, {"s", 2, "three"}, {"s", 7, ""}, {"l", 0, "whole text"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    kiv_find(p, c.name)->value = c.value;
    char item[511];
    kiv_get_item(p, c.name, item);
    EXPECT_STREQ(item, c.item);
  }
  // The 600-character entry is cut to 510 characters plus the terminator, the same 511 bytes as
  // the buffers above. Filling the buffer with '?' makes a missing terminator show as a longer
  // strlen.
  std::string long_entry(600, 'x');
  kiv_replace(&list->text, long_entry.c_str());
  list->value = 0;
  char item[600];
  memset(item, '?', sizeof item);
  kiv_get_item(p, "s", item);
  EXPECT_EQ(strlen(item), 510u);
}

// Labels show whole numbers as integers and others in the panel's format, without an
// undefined conversion for values beyond the int range.
TEST(KivAccess, NumberTextsOfFloatSetters) {
  kiv_panel *p = closed_panel();
  parse(p, "Label;l;;1;1");
  const struct {
    float value;
    const char *format, *text;
  } cases[] = {{2.999999f, "%f", "3"},
               {2.5f, "%f", "2.500000"},
               {-0.000004f, "%f", "0"},
               {-7.0f, "%f", "-7"},
               {0.125f, "%.3f", "0.125"},
               {3e9f, "%f", "3000000000.000000"},
               {-3e9f, "%f", "-3000000000.000000"},
               {2147483520.0f, "%f", "2147483520"},
               {std::numeric_limits<float>::infinity(), "%f", "inf"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    kiv_set_format(p, c.format);
    kiv_set_float(p, "l", c.value);
    EXPECT_STREQ(kiv_get_string(p, "l"), c.text);
  }
  // NaN is checked by substring because printf may put a sign before "nan".
  kiv_set_float(p, "l", std::nanf(""));
  EXPECT_NE(strstr(kiv_get_string(p, "l"), "nan"), nullptr);
}

// Each setter refits the right edge to x0 plus the text width plus 1. An empty text goes back to
// the 15 a label gets at parse time, and the height stays y0 plus 12.
TEST(KivAccess, LabelSettersRefitTheRectangle) {
  kiv_panel *p = closed_panel();
  kiv_widget *l = parse(p, "Label;l;ab;10;20");
  kiv_set_string(p, "l", "a much longer text");
  EXPECT_EQ(l->x1, 10 + kiv_string_width(&kiv_font_medium, "a much longer text") + 1);
  kiv_set_int(p, "l", -42);
  EXPECT_STREQ(l->text, "-42");
  EXPECT_EQ(l->x1, 10 + kiv_string_width(&kiv_font_medium, "-42") + 1);
  kiv_set_string(p, "l", nullptr);
  EXPECT_STREQ(l->text, "");
  EXPECT_EQ(l->x1, 15);
  EXPECT_EQ(l->y1, 32);
}

// A button keeps its value 0 through the int and float setters yet takes new text. A check box
// takes both an int and a string, and an arrow keeps its text.
TEST(KivAccess, SettersTheKindDoesNotHaveAreIgnored) {
  kiv_panel *p = closed_panel();
  kiv_widget *b = parse(p, "Button;b;Go;1;1;50");
  kiv_widget *c = parse(p, "Check_box;c;On;1;40");
  kiv_widget *a = parse(p, "Arrow_up;a;up;1;80");
  kiv_set_int(p, "b", 5);
  kiv_set_float(p, "b", 5);
  kiv_set_string(p, "b", "Stop");
  kiv_set_float(p, "c", 1);
  kiv_set_int(p, "c", 5);
  kiv_set_string(p, "c", "Off");
  kiv_set_string(p, "a", "down");
  EXPECT_EQ(b->value, 0);
  EXPECT_STREQ(b->text, "Stop");
  EXPECT_EQ(c->value, 5);
  EXPECT_EQ(kiv_get_int(p, "c"), 5);
  EXPECT_STREQ(c->text, "Off");
  EXPECT_STREQ(a->text, "up");
}

// Activation can be switched off and back on, and the panel flag is set and cleared directly. The
// help text is stored exactly as given.
TEST(KivAccess, ActivationAndFlags) {
  kiv_panel *p = closed_panel();
  parse(p, "Button;b;Go;1;1;50");
  EXPECT_EQ(kiv_is_active(p, "b"), 1);
  kiv_deactivate(p, "b");
  EXPECT_EQ(kiv_is_active(p, "b"), 0);
  kiv_activate(p, "b");
  EXPECT_EQ(kiv_is_active(p, "b"), 1);
  kiv_flag_set(p);
  EXPECT_EQ(p->flag, 1);
  kiv_flag_clear(p);
  EXPECT_EQ(p->flag, 0);
  kiv_set_help(p, "line\n");
  EXPECT_STREQ(p->help, "line\n");
}

// The output words start filled with one pattern, so a word the decoder never writes still holds
// that pattern afterwards, which is how rgba[1] and rgba[2] show unknown indices are kept.
TEST(KivIcons, DecodeFlipsRowsAndKeepsUnknownIndices) {
  const uint8_t indices[] = {0, 8, 9, 7, 13, 255};  // 3 wide, 2 high, top row first
  uint32_t rgba[6];
  for (uint32_t &word : rgba) word = 0x12345678;
  kiv_icon_decode(3, 2, indices, rgba);
  // Bytes are read in memory order, so the check tests the layout of each pixel rather than its
  // value as a word.
  auto bytes = [&](int i) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&rgba[i]);
    return std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) +
           "," + std::to_string(b[3]);
  };
  // Output row 0 is the input's bottom row.
  EXPECT_EQ(bytes(0), "193,193,193,0");
  EXPECT_EQ(rgba[1], 0x12345678u);
  EXPECT_EQ(rgba[2], 0x12345678u);
  EXPECT_EQ(bytes(3), "0,0,0,0");
  EXPECT_EQ(bytes(4), "255,0,0,0");
  EXPECT_EQ(bytes(5), "0,0,255,0");
}

}  // namespace

namespace {

// Without a display the paste connection reports itself, and pastes give empty text.
TEST(KivPasteOffline, NoServerMeansEmptyPastes) {
  // DISPLAY is saved first and afterwards restored, or unset when it had no value, so later tests
  // see the environment they started with.
  const char *old = getenv("DISPLAY");
  std::string saved = old ? old : "";
  setenv("DISPLAY", ":9999", 1);
  testing::internal::CaptureStderr();
  kiv_paste_init();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kiv_paste_init: cannot connect to X server :9999\n");
  EXPECT_FALSE(kiv_paste_ready());
  // The buffer starts nonempty so the check shows that a paste without a server writes an empty
  // string.
  char buffer[8] = "old";
  kiv_paste(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  if (old) setenv("DISPLAY", saved.c_str(), 1);
  else unsetenv("DISPLAY");
}

}  // namespace
