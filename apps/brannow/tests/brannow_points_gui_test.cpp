// The main panel's point operations: New point and its placement, renaming, choosing, the Key
// and Reference frame check boxes, the Delete panel and Undo.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "brannow_actions.h"
#include "brannow_correlate_panel.h"
#include "brannow_delete_panel.h"
#include "brannow_gui_test_util.h"
#include "brannow_main_panel.h"
#include "brannow_point_callbacks.h"
#include "brannow_points.h"
#include "brannow_survey_panel.h"
#include "brannow_track3_panel.h"

namespace {

using brannowtest::Key;
using brannowtest::Output;
using Keys = std::vector<std::pair<int, int>>;  // (frame, valid bits)

// Short names for the validity bits, so expected key lists fit on one line. A key's bits are
// compared as one int, so B | A is a key marked invalid on both sides.
constexpr int B = INVALID_BEFORE, A = INVALID_AFTER, R = REFERENCE_KEY;

// Lists a path's keys in stored order as (frame, valid bits). A null path gives an empty list,
// because the loop condition tests p before counting.
Keys keys_of(const MP_path *p) {
  Keys k;
  for (int i = 0; p && i < MP_num_points(p); i++) k.push_back({point_key_frame(p, i), point_key_valid(p, i)});
  return k;
}

class PointPanel : public brannowtest::Tracker {
 protected:
  // Frames 1..40 (one image stands for all) and a track file with these points.
  void start_with(const std::vector<std::pair<std::string, std::vector<Key>>> &points) {
    sequence("shot.", 1, 1, 1);
    track_file("t.mp", points);
    // Pattern "%s" of the frame names: the prefix alone names the one image for every frame.
    start({"t.mp", "-source", "shot.0001.rgb", "-a", "1", "-z", "40"});
    ASSERT_NE(image_view, nullptr);
  }
  // Moves the main panel to frame f inside capture, so what the move prints stays out of the
  // test's output.
  void at_frame(int f) {
    capture([&] { go_to_frame(f); });
  }
};

TEST_F(PointPanel, NewPointIsOfferedPlacedAndUndone) {
  start_with({{"p0", {{1, 5, 5, 3}}}, {"p3", {{1, 5, 5, 3}}}, {"p12x", {{1, 5, 5, 3}}}});
  at_frame(7);
  // New point counts as a change before any point is placed, and a backup file exists after it.
  int before = dirty_count;
  fire(main_panel, "New point");
  // The offered name is one past the highest number among the names. p12x counts as 12 despite its
  // trailing letter, so p13 comes next.
  EXPECT_EQ(text(main_panel, "Point name"), "p13");
  EXPECT_EQ(new_point_state, 1);
  EXPECT_GT(dirty_count, before);
  EXPECT_TRUE(std::ifstream(".brannow_backup").good());

  float pos[2] = {12.5f, 8};
  capture([&] { create_point_at(pos); });
  ASSERT_NE(current_point, nullptr);
  EXPECT_STREQ(current_point->name, "p13");
  // The only key sits at the frame shown when the point was placed (7), as a lone key marked B |
  // A.
  EXPECT_EQ(keys_of(current_point), (Keys{{7, B | A}}));
  EXPECT_FLOAT_EQ(MP_value_read(current_point, 0, "x"), 12.5f);
  EXPECT_EQ(point_list(), (std::vector<std::string>{"p0", "p12x", "p13", "p3"}));
  EXPECT_EQ(selected_line(), 2);
  EXPECT_EQ(text(main_panel, "X position"), "12.5");
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 1);
  // The same name again: the bell, nothing made.
  Output o = capture([&] { create_point_at(pos); });
  EXPECT_TRUE(o.rang());

  // Undoing the placement removes the path, leaves no current point and greys Undo out again.
  fire(main_panel, "Undo");
  EXPECT_EQ(current_point, nullptr);
  EXPECT_EQ(MP_path_find(track_head, "p13"), nullptr);
  EXPECT_EQ(point_list(), (std::vector<std::string>{"p0", "p12x", "p3"}));
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 0);
}

TEST_F(PointPanel, RenamingTheCurrentPoint) {
  start_with({{"a", {{1, 5, 5, 3}}}, {"b", {{1, 5, 5, 3}}}});
  // With no current point, the typed name is refused by a dialog and the field is emptied.
  Output o = type(main_panel, "Point name", "x");
  EXPECT_EQ(dialog_message(main_panel), "No current point selected");
  EXPECT_EQ(text(main_panel, "Point name"), "");

  choose_point("a");
  EXPECT_EQ(text(main_panel, "Point name"), "a");
  int before = dirty_count;
  type(main_panel, "Point name", "c");
  EXPECT_STREQ(current_point->name, "c");
  EXPECT_EQ(point_list(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(selected_line(), 1);
  EXPECT_EQ(dirty_count, before + 1);

  // A name another point already holds rings the bell and leaves the point as c, while the field
  // keeps the typed b.
  o = type(main_panel, "Point name", "b");
  EXPECT_TRUE(o.rang());
  EXPECT_STREQ(current_point->name, "c");
  EXPECT_EQ(text(main_panel, "Point name"), "b") << "the typed text stays for correcting";
}

TEST_F(PointPanel, ChoosingAPointInTheList) {
  start_with({{"a", {{1, 5, 6, 3}}}, {"b", {{1, 7, 8, 3}}}});
  choose_point("b");
  EXPECT_STREQ(current_point->name, "b");
  EXPECT_EQ(text(main_panel, "X position"), "7");
  EXPECT_EQ(text(main_panel, "Y position"), "8");
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 0);
  // A line whose path is gone.
  kiv_list_insert(main_panel, "Point list", "ghost");
  Output o = choose_point("ghost");
  EXPECT_EQ(o.err, "ERROR: cannot find path ghost???\n");
  EXPECT_STREQ(current_point->name, "b");
}

// A name longer than a list line used to be looked up with (a file may hold one, or a paste): chosen from
// the list, or selected by name, it is that very point and not one that begins alike.
TEST_F(PointPanel, ALongNameIsChosenWhole) {
  // alike matches longer in its first 510 characters and differs at the 511th (c against b), so
  // only a comparison of the whole name tells them apart.
  const std::string longer(600, 'b'), alike = std::string(510, 'b') + "c";
  start_with({{"a", {{1, 5, 6, 3}}}, {alike, {{1, 3, 4, 3}}}, {longer, {{1, 7, 8, 3}}}});
  const Output o = choose_point(longer);
  EXPECT_EQ(o.err, "");
  ASSERT_NE(current_point, nullptr);
  EXPECT_EQ(current_point->name, longer);
  EXPECT_EQ(text(main_panel, "Point name"), longer);
  EXPECT_EQ(text(main_panel, "X position"), "7");
  choose_point("a");
  // Selection by name must also land on the whole-name line, checked through the list's own entry
  // at the selected index.
  select_point_in_list(longer.c_str());
  ASSERT_GE(selected_line(), 0);
  EXPECT_EQ(point_list()[size_t(selected_line())], longer);
}

// A point path without keys (a file may hold one) has no position: choosing it, centring on
// it, drawing and stepping ask for none and report nothing; its first key
// starts at the origin.
TEST_F(PointPanel, APointWithoutKeysIsAskedForNoPosition) {
  // Centring is turned on first, so that choosing the keyless point and redrawing also exercise
  // centring.
  start_with({{"empty", {}}, {"b", {{1, 5, 5, 3}}}});
  set(main_panel, "Center", 1);
  Output o = choose_point("empty");
  o.err += capture([&] {
            draw_image();
            // Frame 3 and then one step on leave the view at frame 4, where the new key is
            // expected.
            go_to_frame(3);
            move_frame(1);
          }).err;
  ASSERT_STREQ(current_point->name, "empty");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(kiv_get_int(main_panel, "Key"), 0);
  EXPECT_EQ(text(main_panel, "X position"), "") << "no position to show";
  // Ticking Key makes the first key at the frame shown, frame 4, as a lone key marked B | A, with
  // x at 0.
  o = set(main_panel, "Key", 1);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(keys_of(current_point), (Keys{{4, B | A}}));
  EXPECT_FLOAT_EQ(MP_value_read(current_point, 0, "x"), 0.0f);
  EXPECT_EQ(text(main_panel, "X position"), "0");
}

// Reread of a file without the current point: what the panels said about it goes with it.
TEST_F(PointPanel, RereadThatDropsTheCurrentPointClearsWhatDescribedIt) {
  start_with({{"a", {{1, 5, 6, 0}, {4, 7, 8, R}}}, {"b", {{1, 7, 8, 3}}}});
  // Opening Correlate, 3D and Survey first puts the current point's values in each of those
  // panels, so the checks after Reread can see them emptied.
  fire(main_panel, "Correlate");
  fire(main_panel, "3D");
  fire(track3_panel, "Survey");
  choose_point("a");
  at_frame(4);
  ASSERT_EQ(text(survey_panel, "Point name"), "a");
  ASSERT_EQ(text(track3_panel, "X position"), "0");
  ASSERT_EQ(text(main_panel, "X position"), "7");
  // At frame 4, point a has a key marked R, so both Key and Reference frame are ticked.
  ASSERT_EQ(kiv_get_int(main_panel, "Key"), 1);
  ASSERT_EQ(kiv_get_int(main_panel, "Reference frame"), 1);
  ASSERT_EQ(text(correlate_panel, "Maximum average difference"), "20");
  ASSERT_EQ(text(correlate_panel, "Average difference"), "0");
  // The track file is rewritten with b alone before Reread, so a is gone from the new data.
  track_file("t.mp", {{"b", {{1, 7, 8, 3}}}});
  fire(main_panel, "Reread");
  EXPECT_EQ(current_point, nullptr);
  EXPECT_EQ(point_list(), std::vector<std::string>{"b"});
  for (const char *field : {"Point name", "X position", "Y position", "Delta X", "Delta Y", "Current active interval"})
    EXPECT_EQ(text(main_panel, field), "") << field;
  EXPECT_EQ(kiv_get_int(main_panel, "Key"), 0);
  EXPECT_EQ(kiv_get_int(main_panel, "Reference frame"), 0);
  // With no current point, the Reference frame box is greyed out as well as cleared.
  EXPECT_EQ(kiv_is_active(main_panel, "Reference frame"), 0);
  for (const char *field : {"x0", "Maximum average difference", "Average difference"})
    EXPECT_EQ(text(correlate_panel, field), "") << field;
  EXPECT_EQ(text(track3_panel, "X position"), "");
  EXPECT_EQ(text(survey_panel, "Point name"), "");
  EXPECT_EQ(text(survey_panel, "X position"), "");
  // The next point chosen fills them again.
  choose_point("b");
  EXPECT_EQ(text(main_panel, "X position"), "7");
  EXPECT_EQ(text(correlate_panel, "Maximum average difference"), "20");
}

TEST_F(PointPanel, TheKeyCheckBox) {
  start_with({{"a", {{10, 1, 1, 0}, {20, 3, 3, 0}}}, {"one", {{10, 1, 1, 3}}}});
  choose_point("a");
  // Frame 15 lies between a's keys at 10 and 20, so Key starts unticked there.
  at_frame(15);
  EXPECT_EQ(kiv_get_int(main_panel, "Key"), 0);
  int before = dirty_count;
  set(main_panel, "Key", 1);
  EXPECT_EQ(keys_of(current_point), (Keys{{10, 0}, {15, 0}, {20, 0}}));
  // The new key takes the value the path already had at frame 15, so the point does not move at
  // that frame.
  EXPECT_FLOAT_EQ(MP_value_read(current_point, 1, "x"), MP_eval(current_point, 15, "x"));
  EXPECT_EQ(dirty_count, before + 1);
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 1);

  at_frame(10);
  // The key at 10 is given REFERENCE_KEY directly in the data before Key is turned off there.
  MP_value_write(current_point, 0, "valid", R);
  set(main_panel, "Key", 0);
  // Removing the key at 10 leaves 15 as the first key, which gets B, while 20 stays unmarked.
  EXPECT_EQ(keys_of(current_point), (Keys{{15, B}, {20, 0}})) << "only REFERENCE_KEY still marks";

  // Key is ticked back on at 10 first. At 15, which holds a key, and at 16, which holds none,
  // setting the box to the state the path already has reaches the callback. The callback prints
  // the mismatch instead of changing keys.
  Output o = set(main_panel, "Key", 1);
  at_frame(15);
  o = set(main_panel, "Key", 1);
  EXPECT_EQ(o.err, "Error: key but turning key on\n");
  at_frame(16);
  o = set(main_panel, "Key", 0);
  EXPECT_EQ(o.err, "Error: no key but turning key off\n");

  // A point with one key refuses to lose it: the dialog shows, the box is ticked again and the key
  // count stays at 1.
  choose_point("one");
  at_frame(10);
  set(main_panel, "Key", 0);
  EXPECT_EQ(dialog_message(main_panel), "Cannot delete only key for this point");
  EXPECT_EQ(kiv_get_int(main_panel, "Key"), 1);
  EXPECT_EQ(MP_num_points(current_point), 1);
}

TEST_F(PointPanel, TheReferenceFrameCheckBox) {
  start_with({{"a", {{10, 1, 1, 0}, {20, 3, 3, 0}}}});
  choose_point("a");
  at_frame(20);
  // Reference frame is active only at a key frame, and ticking it at 20 sets that key's bits to R.
  EXPECT_EQ(kiv_is_active(main_panel, "Reference frame"), 1);
  set(main_panel, "Reference frame", 1);
  EXPECT_EQ(keys_of(current_point), (Keys{{10, 0}, {20, R}}));
  // The box follows the key under the frame shown: unticked at 10, ticked again back at 20.
  at_frame(10);
  EXPECT_EQ(kiv_get_int(main_panel, "Reference frame"), 0);
  at_frame(20);
  EXPECT_EQ(kiv_get_int(main_panel, "Reference frame"), 1);
  set(main_panel, "Reference frame", 0);
  EXPECT_EQ(keys_of(current_point), (Keys{{10, 0}, {20, 0}}));
  at_frame(15);
  EXPECT_EQ(kiv_is_active(main_panel, "Reference frame"), 0);
  // At 15, where there is no key and the box is inactive, forcing it on prints a line on stdout
  // and changes no key.
  Output o = set(main_panel, "Reference frame", 1);
  EXPECT_EQ(o.out, "Shouldn't happen 2\n");
}

TEST_F(PointPanel, DeletePanel) {
  start_with({{"a", {{1, 1, 1, 3}}}, {"b", {{10, 1, 1, 0}, {20, 2, 2, 0}, {30, 3, 3, 0}}}, {"c", {{1, 1, 1, 3}}}});
  // Without a current point, only the dialog appears and no Delete panel is made.
  fire(main_panel, "Delete point");
  EXPECT_EQ(dialog_message(main_panel), "No current point selected");
  EXPECT_EQ(delete_panel, nullptr);

  choose_point("b");
  fire(main_panel, "Delete point");
  ASSERT_TRUE(open(delete_panel));
  EXPECT_EQ(text(delete_panel, "Point name"), "b");
  // The panel's range starts as the first and last key frames, 10 and 30. min and max can be
  // edited only in Mode 1.
  EXPECT_EQ(text(delete_panel, "min"), "10");
  EXPECT_EQ(text(delete_panel, "max"), "30");
  EXPECT_EQ(kiv_is_active(delete_panel, "min"), 0);
  set(delete_panel, "Mode", 1);
  EXPECT_EQ(kiv_is_active(delete_panel, "min"), 1);

  // A range inside the keys.
  kiv_set_int(delete_panel, "min", 15);
  kiv_set_int(delete_panel, "max", 25);
  fire(delete_panel, "Go");
  EXPECT_FALSE(open(delete_panel));
  // Deleting 15..25 removes the key at 20. The keys on either side of the gap are marked: 10
  // invalid after, 30 invalid before.
  EXPECT_EQ(keys_of(current_point), (Keys{{10, A}, {30, B}}));
  fire(main_panel, "Undo");
  EXPECT_EQ(keys_of(current_point), (Keys{{10, 0}, {20, 0}, {30, 0}}));

  // A range over every key deletes the whole point; the entry above it becomes current.
  fire(main_panel, "Delete point");
  // A range of 0..99 covers every key, so the whole path goes rather than just its keys.
  kiv_set_int(delete_panel, "min", 0);
  kiv_set_int(delete_panel, "max", 99);
  fire(delete_panel, "Go");
  EXPECT_EQ(MP_path_find(track_head, "b"), nullptr);
  EXPECT_EQ(point_list(), (std::vector<std::string>{"a", "c"}));
  ASSERT_NE(current_point, nullptr);
  EXPECT_STREQ(current_point->name, "a");
  EXPECT_EQ(text(main_panel, "Point name"), "a");
  EXPECT_EQ(selected_line(), 0);

  // Undo brings it back at the end of the track data.
  fire(main_panel, "Undo");
  EXPECT_EQ(point_list(), (std::vector<std::string>{"a", "b", "c"}));
  // The list stays in name order, but the restored b is the last path in the track data, after c.
  MP_path *last = track_head->paths;
  while (last->next) last = last->next;
  EXPECT_STREQ(last->name, "b");
  EXPECT_EQ(keys_of(last), (Keys{{10, 0}, {20, 0}, {30, 0}}));

  // Whole-path mode on the first entry: the next first entry follows.
  choose_point("a");
  fire(main_panel, "Delete point");
  set(delete_panel, "Mode", 0);
  fire(delete_panel, "Go");
  EXPECT_STREQ(current_point->name, "b");
  fire(main_panel, "Delete point");
  // Cancel closes the panel and deletes nothing.
  fire(delete_panel, "Cancel");
  EXPECT_FALSE(open(delete_panel));
  EXPECT_NE(MP_path_find(track_head, "b"), nullptr);
}

TEST_F(PointPanel, UndoOfAChangeFitsOnlyItsOwnPoint) {
  start_with({{"a", {{10, 1, 1, 0}, {20, 3, 3, 0}}}, {"b", {{10, 1, 1, 3}}}});
  choose_point("a");
  at_frame(15);
  set(main_panel, "Key", 1);
  ASSERT_EQ(kiv_is_active(main_panel, "Undo"), 1);
  choose_point("b");
  EXPECT_EQ(kiv_is_active(main_panel, "Undo"), 0) << "picking another point disables Undo";
  // Undo called straight through its callback, past the greyed-out button, rings the bell and
  // leaves a with its three keys.
  Output o = capture([] { undo_cb(nullptr, nullptr); });
  EXPECT_TRUE(o.rang());
  EXPECT_EQ(MP_num_points(MP_path_find(track_head, "a")), 3);
}

}  // namespace
