// The preferences panel.
#include "brannow_preferences_panel.h"

#include <cstdio>

#include "brannow_refresh.h"
#include "brannow_ui_state.h"
#include "kiv.h"

// The second field of each widget line is the name the callbacks below look up: "color1" to
// "color8", "Close", the six colour fields and "Pan middle".
const char preferences_panel_description[] =
    "360 224\n"
    "Bold_label;;Preferences;10;206\n"
    "Bold_label;;Preset color combos;10;188\n"
    "Bold_label;;Custom color;10;62\n"
    "Button;color1;Red Green;8;159;174\n"
    "Button;color2;Green Red;182;159;350\n"
    "Button;color3;Red Yellow;8;132;174\n"
    "Button;color4;Yellow Red;182;132;350\n"
    "Button;color5;Green Yellow;8;105;174\n"
    "Button;color6;Dark/Light Red;182;105;350\n"
    "Button;color7;Dark/Light Green;8;78;174\n"
    "Button;color8;Dark/Light Blue;182;78;350\n"
    "Button;Close;Close;286;4;350\n"
    "Label;;Red;118;62\n"
    "Label;;Green;168;62\n"
    "Label;;Blue;226;62\n"
    "Label;;Current Color;10;38\n"
    "Label;;Other Color;10;10\n"
    "Text_input;cur_red;192;110;32;160\n"
    "Text_input;cur_grn;192;164;32;214\n"
    "Text_input;cur_blu;192;218;32;268\n"
    "Text_input;other_red;192;110;4;160\n"
    "Text_input;other_grn;192;164;4;214\n"
    "Text_input;other_blu;192;218;4;268\n"
    "Check_box;Pan middle;Pan with middle mouse button;110;206\n"
    "Help\n"
    "Preferences\n"
    "Sets the colours of the current point and of the other points in the image window.\n"
    "\n"
    "Preset color combos\n"
    "Each button loads a reasonable pair of colours: the first word names the colour of\n"
    "the other points, the second that of the current point.\n"
    "\n"
    "Custom color\n"
    "Red, green and blue from 0 to 255 for the current and the other points.  Typed values\n"
    "are custom colours; they are saved with the track data.\n"
    "\n"
    "Pan with middle mouse button\n"
    "Not used.\n"
    "\n"
    "Close\n"
    "Closes the panel.\n";

// Entry i is button "color(i+1)". Values run current red, green, blue, then other red, green,
// blue. For example, the first entry {0,255,0,255,0,0} makes the current point green and the
// others red, matching "Red Green", where the first word names the other points.
const colour_preset colour_presets[COLOUR_PRESETS] = {
    {{0, 255, 0, 255, 0, 0}},   {{255, 0, 0, 0, 255, 0}},   {{255, 255, 0, 255, 0, 0}},
    {{255, 0, 0, 255, 255, 0}}, {{255, 255, 0, 0, 255, 0}}, {{255, 0, 0, 128, 0, 0}},
    {{0, 255, 0, 0, 128, 0}},   {{0, 0, 255, 0, 0, 128}},
};

namespace {

// The fields in the order of a preset record; each is named after its preferences constant.
const char *const colour_fields[6] = {"cur_red", "cur_grn", "cur_blu", "other_red", "other_grn", "other_blu"};

}  // namespace

// With no motion_path no track file is loaded, so nothing opens. A panel made earlier is only
// reopened, and its fields keep what they last held rather than being read again.
void preferences_cb(kiv_widget *, void *) {
  if (!motion_path) return;
  if (preferences_panel) {
    kiv_open(preferences_panel);
    return;
  }
  preferences_panel = kiv_create(preferences_panel_description, "brannow_preferences");
  if (!preferences_panel) return;
  // Without preferences_path the six fields keep the values the description gives them.
  if (preferences_path)
    for (const char *field : colour_fields)
      kiv_set_int(preferences_panel, field, MP_constant_read_int(preferences_path, field));
  for (int i = 0; i < COLOUR_PRESETS; i++) {
    char button[16];
    // Sixteen bytes hold "color1" to "color8" with room to spare.
    snprintf(button, sizeof button, "color%d", i + 1);
    // The callback's user data is a plain pointer, so const is cast away. preferences_preset_cb
    // only reads through it.
    kiv_set_callback(preferences_panel, button, preferences_preset_cb,
                     const_cast<colour_preset *>(&colour_presets[i]));
  }
  kiv_set_callback(preferences_panel, "Close", preferences_close_cb, nullptr);
  // Every colour field gets the same callback, and each edit writes all six values back, not just
  // the one typed.
  for (const char *field : colour_fields) kiv_set_callback(preferences_panel, field, preferences_color_cb, nullptr);
  kiv_set_callback(preferences_panel, "Pan middle", pan_middle_cb, nullptr);
}

void preferences_preset_cb(kiv_widget *, void *data) {
  const colour_preset *preset = static_cast<const colour_preset *>(data);
  if (!preset || !preferences_panel) return;
  // The preset goes into the fields first. preferences_color_cb then takes it from there into the
  // preferences and the image, the same path a typed value takes.
  for (int i = 0; i < 6; i++) kiv_set_int(preferences_panel, colour_fields[i], preset->values[i]);
  preferences_color_cb(nullptr, nullptr);
  dirty_count++;
}

void preferences_color_cb(kiv_widget *, void *) {
  if (!preferences_panel) return;
  if (preferences_path) {
    for (const char *field : colour_fields)
      MP_constant_write(preferences_path, field, float(kiv_get_int(preferences_panel, field)));
    redraw_image();
  }
  // The redisplay is posted even without preferences, so the window still refreshes.
  post_image_redisplay();
  dirty_count++;
}

void preferences_close_cb(kiv_widget *, void *) {
  // Closing is skipped when the panel is not shown.
  if (panel_shown(preferences_panel)) kiv_close(preferences_panel);
}

void pan_middle_cb(kiv_widget *, void *) {}
