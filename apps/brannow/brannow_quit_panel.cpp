// Quit and its are-you-sure panel.
#include "brannow_quit_panel.h"

#include "brannow_start.h"
#include "brannow_ui_state.h"
#include "brannow_write_panel.h"
#include "kiv.h"

// Read by kiv_create: the widget lines come first and the help text follows "Help". The button
// names yes, write and no are the names open_are_you_sure_panel binds its callbacks to.
const char are_you_sure_description[] =
    "468 462 813 562\n"
    "Label;;Data changed since last write.;6;80\n"
    "Label;;Are you sure that you want to quit?;6;60\n"
    "Button;yes;Quit Anyway;6;6;110\n"
    "Button;write;Write;116;6;230\n"
    "Button;no;Don't Quit;236;6;340\n"
    "Help\n"
    "Quit Anyway\n"
    "Quits without saving: the changes since the last write are lost.\n"
    "\n"
    "Write\n"
    "Writes out the path data.  Press Quit again afterwards to quit.\n"
    "\n"
    "Don't Quit\n"
    "Aborts this menu without quitting.\n";

namespace {

// The panel is made once and then reused, so later calls only reopen it and the callbacks are
// bound a single time. When kiv_create fails, nothing is shown and the quit is dropped.
void open_are_you_sure_panel() {
  if (are_you_sure_panel) {
    kiv_open(are_you_sure_panel);
    return;
  }
  are_you_sure_panel = kiv_create(are_you_sure_description, "brannow_are_you_sure");
  if (!are_you_sure_panel) return;
  kiv_set_callback(are_you_sure_panel, "yes", quit_yes_cb, nullptr);
  kiv_set_callback(are_you_sure_panel, "write", quit_write_cb, nullptr);
  kiv_set_callback(are_you_sure_panel, "no", quit_no_cb, nullptr);
}

void close_are_you_sure_panel() {
  // The panel is closed only when it exists and is shown, so any of the three buttons can call
  // this.
  if (panel_shown(are_you_sure_panel)) kiv_close(are_you_sure_panel);
}

}  // namespace

void main_panel_quit_cb(kiv_widget *, void *) {
  // dirty_count counts the changes since the last write; zero means nothing would be lost, so the
  // program ends without asking.
  if (dirty_count == 0) {
    quit_program(0);
    return;
  }
  open_are_you_sure_panel();
}

void main_panel_close_cb(kiv_panel *) { main_panel_quit_cb(nullptr, nullptr); }

void image_window_close_cb(void) { main_panel_quit_cb(nullptr, nullptr); }

void quit_yes_cb(kiv_widget *, void *) {
  // The changes are given up: dirty_count goes to zero before the panel closes and the program
  // ends.
  dirty_count = 0;
  close_are_you_sure_panel();
  quit_program(0);
}

void quit_write_cb(kiv_widget *, void *) {
  // The program goes on: the user quits again once the data are written.
  close_are_you_sure_panel();
  main_panel_write_cb(nullptr, nullptr);
}

void quit_no_cb(kiv_widget *, void *) { close_are_you_sure_panel(); }
