// The source panel.
#include "brannow_source_panel.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brannow_frames.h"
#include "brannow_image_window.h"
#include "brannow_actions.h"
#include "brannow_points.h"
#include "brannow_refresh.h"
#include "brannow_track_file.h"
#include "brannow_ui_state.h"
#include "kiv.h"

// The widget names here (paths, prefix, min, max, step, Path_browser, Prefix_browser, ok) are the
// ones open_source_panel binds and the callbacks read.
const char source_panel_description[] =
    "430 154\n"
    "Bold_label;Title;Track source files;10;132\n"
    "Label;;Datafile;10;104\n"
    "Text_input;paths;track.mp;80;98;330\n"
    "Button;Path_browser;Paths...;340;98;420\n"
    "Label;Title;Prefix;10;72\n"
    "Text_input;prefix;image.;80;66;330\n"
    "Button;Prefix_browser;Prefix...;340;66;420\n"
    "Label;;Min;104;44\n"
    "Label;;Max;172;44\n"
    "Label;;Step;240;44\n"
    "Label;;Frame Range;10;20\n"
    "Text_input;min;0;100;14;154\n"
    "Text_input;max;0;168;14;222\n"
    "Text_input;step;0;236;14;290\n"
    "Button;ok;Ok;340;14;420\n"
    "Help\n"
    "Track source files\n"
    "Both the track data file and the prefix of the image sequence must be given before\n"
    "tracking can begin.\n"
    "\n"
    "paths\n"
    "The track data file: type its name and press Return.  A file that does not exist yet\n"
    "starts new track data, written when you press Write.\n"
    "\n"
    "Paths...\n"
    "Chooses the track data file with the file browser.\n"
    "\n"
    "prefix\n"
    "The prefix of the frame images: everything up to the frame number.  Frames are found\n"
    "as the prefix followed by the frame number unpadded or padded to four digits, with an\n"
    "extension such as .rgb, .rla, .cin, .sgi, .tif, .jpg or .tga, or without one.\n"
    "\n"
    "Prefix...\n"
    "Chooses any image of the sequence with the file browser; it is cut back to its prefix\n"
    "and min, max and step are filled in from the files in its directory.\n"
    "\n"
    "min\n"
    "The first frame, the last frame and the step between frames.\n"
    "\n"
    "Ok\n"
    "Closes the panel once everything is filled in, and shows the first frame.\n";

namespace {

std::string field(const char *name) {
  // Gives the text of a field, or an empty string when the panel or its text is missing, so
  // callers never handle null.
  const char *t = source_panel ? kiv_get_string(source_panel, name) : nullptr;
  return t ? t : "";
}

// A name still being typed counts as given, without its callback.
void stop_editing(const char *name) {
  // When kiv_find finds no such widget, nothing is done.
  if (kiv_widget *w = kiv_find(source_panel, name)) kiv_text_stop_editing(w);
}

// Empty text, or text equal to PREFIX_PLACEHOLDER, is not taken as a prefix.
bool usable_prefix(const std::string &prefix) { return !prefix.empty() && prefix != PREFIX_PLACEHOLDER; }

void allow_ok() {
  // Ok becomes active only when a track file name, loaded track data and an image prefix are all
  // there; it is never greyed here.
  if (track_file_name && track_head && image_prefix) kiv_activate(source_panel, "ok");
}

// Loads the track file named in "paths": false (with the old data kept and an error dialog)
// when it cannot be used.
bool load_named_track_file() {
  std::string name = field("paths");
  if (name.empty()) {
    // An empty name rings the bell without a dialog and changes nothing.
    ring_bell();
    return false;
  }
  // The file in memory already: loading it again would drop what was changed since.
  if (track_head && track_file_name && name == track_file_name) return true;
  // Other data replace the present ones: nothing may keep pointing into them.
  forget_track_data_in_panels();
  // The current point and the undo are dropped as well, since both belong to the data that are
  // being replaced.
  current_point = nullptr;
  clear_undo();
  int status = load_track_file(name.c_str(), 0);
  if (status != TRACK_OK) {
    // The status picks the message: TRACK_NOT_ACCESSIBLE gives "can't read or write <name>",
    // TRACK_NO_MEMORY the out-of-memory text, and any other failure "cannot read track file
    // <name>".
    std::string message = (status == TRACK_NOT_ACCESSIBLE ? "can't read or write "
                           : status == TRACK_NO_MEMORY    ? "out of memory reading track file "
                                                          : "cannot read track file ") +
                          name;
    kiv_error(source_panel, message.c_str());
    return false;
  }
  // The name is stored only after a successful load, so the same-file check above compares against
  // data that are in memory.
  set_text(&track_file_name, name.c_str());
  // The other panels show the loaded data first, then this panel's prefix and range fields follow.
  show_loaded_track_data(0);
  show_source_fields();
  return true;
}

// Called when the first frame cannot be read. SIGHUP and SIGINT are ignored before the exit with
// status 1.
[[noreturn]] void end_for_first_frame() {
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
  std::exit(1);
}

}  // namespace

void open_source_panel(void) {
  if (source_panel) {
    kiv_open(source_panel);
    return;
  }
  source_panel = kiv_create(source_panel_description, "brannow_source");
  if (!source_panel) return;
  // The fields start from whatever the command line or an earlier load set. Step comes from
  // frame_info, or 1 without it.
  kiv_set_string(source_panel, "prefix", image_prefix ? image_prefix : "");
  kiv_set_string(source_panel, "paths", track_file_name ? track_file_name : "");
  kiv_set_int(source_panel, "min", min_frame());
  kiv_set_int(source_panel, "max", max_frame());
  kiv_set_int(source_panel, "step", frame_info ? frame_info->step : 1);
  kiv_set_callback(source_panel, "ok", source_ok_cb, nullptr);
  kiv_set_callback(source_panel, "Path_browser", source_paths_browser_cb, nullptr);
  kiv_set_callback(source_panel, "Prefix_browser", source_prefix_browser_cb, nullptr);
  kiv_set_callback(source_panel, "prefix", source_prefix_cb, nullptr);
  kiv_set_callback(source_panel, "paths", source_paths_cb, nullptr);
  // Ok starts greyed; allow_ok turns it on once both names are given.
  kiv_deactivate(source_panel, "ok");
}

void source_paths_cb(kiv_widget *, void *) {
  if (load_named_track_file()) allow_ok();
}

void source_paths_browser_cb(kiv_widget *, void *) {
  // A name half typed into paths is ended, without its callback, before the browser replaces it.
  stop_editing("paths");
  kiv_browser(source_paths_chosen);
}

void source_paths_chosen(const char *path) {
  // The browser's choice is echoed on stderr, put into paths and loaded as if it had been typed.
  std::fprintf(stderr, "Browser returned %s\n", path);
  kiv_set_string(source_panel, "paths", path);
  source_paths_cb(nullptr, nullptr);
}

void source_prefix_browser_cb(kiv_widget *, void *) { kiv_browser(source_prefix_chosen); }

void source_prefix_chosen(const char *path) {
  std::fprintf(stderr, "Browser returned %s\n", path);
  kiv_set_string(source_panel, "prefix", path);
  source_prefix_cb(nullptr, nullptr);
}

void source_prefix_cb(kiv_widget *, void *) {
  char name[1024];
  // The text is copied into a 1024-byte buffer because trim_to_prefix works on it in place;
  // snprintf cuts a longer text at 1023 characters.
  std::snprintf(name, sizeof name, "%s", field("prefix").c_str());
  trim_to_prefix(name);
  kiv_set_string(source_panel, "prefix", name);
  // The range is scanned from the trimmed text even when it is not a usable prefix.
  fill_source_range();
  if (!usable_prefix(name)) {
    // An unusable prefix clears image_prefix and greys Ok.
    set_text(&image_prefix, nullptr);
    kiv_deactivate(source_panel, "ok");
    return;
  }
  set_text(&image_prefix, name);
  allow_ok();
}

void fill_source_range(void) {
  if (!source_panel) return;
  int min = 0, max = 0, step = 0;
  scan_frame_range(field("prefix").c_str(), &min, &max, &step);
  // Fewer than two frame numbers leave the fields as they were. For example, min 5 and max 5 give
  // 5 >= 5 and are skipped, and so are the zeros, 0 >= 0, when the scan sets nothing.
  if (min >= max) return;
  kiv_set_int(source_panel, "min", min);
  kiv_set_int(source_panel, "max", max);
  kiv_set_int(source_panel, "step", step);
}

void show_source_fields(void) {
  // Only a shown panel gets the loaded state.
  if (!panel_shown(source_panel)) return;
  kiv_set_string(source_panel, "prefix", image_prefix ? image_prefix : "");
  kiv_set_int(source_panel, "min", min_frame());
  kiv_set_int(source_panel, "max", max_frame());
  kiv_set_int(source_panel, "step", frame_info ? frame_info->step : 1);
}

void source_ok_cb(kiv_widget *, void *) {
  if (!source_panel) return;
  // Text still being typed in either field is ended without its callback, which is why the track
  // file is loaded again below.
  stop_editing("paths");
  stop_editing("prefix");
  // Loads the file named in paths in case Return was never pressed there; a file with the same
  // name that is already in memory is kept with its changes.
  if (!load_named_track_file()) return;
  std::string prefix = field("prefix");
  // Without a usable prefix or a motion path the bell rings and the panel stays open.
  if (!usable_prefix(prefix) || !motion_path) {
    ring_bell();
    return;
  }
  // The range is taken as typed from the three fields.
  set_frame_range(kiv_get_int(source_panel, "min"), kiv_get_int(source_panel, "max"),
                  kiv_get_int(source_panel, "step"));
  // The current frame moves to the range's first frame and the prefix is stored before the panel
  // closes. A first frame that cannot be read then ends the program, before the image window
  // opens.
  show_frame(min_frame());
  set_text(&image_prefix, prefix.c_str());
  kiv_close(source_panel);
  if (load_first_frame() != 0) end_for_first_frame();
  open_image_window();
}
