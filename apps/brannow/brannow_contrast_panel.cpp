// The contrast panel.
#include "brannow_contrast_panel.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstring>
#include <initializer_list>

#include "brannow_contrast.h"
#include "brannow_refresh.h"
#include "brannow_ui_state.h"
#include "kiv.h"
#include "view2.h"

const char contrast_panel_description[] =
    "205 182\n"
    "Bold_label;;Contrast;6;162\n"
    "Slider_horizontal;Min;Min;34;78;199\n"
    "Slider_horizontal;Mid;Mid;34;54;199\n"
    "Slider_horizontal;Max;Max;34;30;199\n"
    "Label;;Min;6;80\n"
    "Label;;Mid;6;56\n"
    "Label;;Max;2;34\n"
    "Button;Reset;Reset;34;4;101\n"
    "Button;Close;Close;122;4;197\n"
    "Help\n"
    "Contrast\n"
    "Changes how the frames are shown in the image window, not the frames themselves.  The\n"
    "curve shows the display table: input brightness from left to right, shown brightness\n"
    "from bottom to top.\n"
    "\n"
    "Min\n"
    "Everything at or below this brightness is shown black.\n"
    "\n"
    "Mid\n"
    "The brightness shown at half intensity: left of the middle brightens the image, right of\n"
    "it darkens it.\n"
    "\n"
    "Max\n"
    "Everything at or above this brightness is shown white.\n"
    "\n"
    "Reset\n"
    "Back to the image as it is: Min 0, Mid 0.5, Max 1.\n"
    "\n"
    "Close\n"
    "Closes the panel; the image keeps the contrast set here.\n";

namespace {

// The table is shared by contrast_apply, which fills it, and by the curve drawing, which reads it.
uint8_t table[256];
bool table_made = false;

// Before any slider is used, the curve is drawn from the default values 0, 0.5, 1.
const uint8_t *current_table(void) {
  if (!table_made) {
    contrast_table({0.0f, 0.5f, 1.0f}, table);
    table_made = true;
  }
  return table;
}

void show_values(contrast_values v) {
  kiv_set_float(contrast_panel, "Min", v.min);
  kiv_set_float(contrast_panel, "Mid", v.mid);
  kiv_set_float(contrast_panel, "Max", v.max);
}

// Tells contrast_couple which slider moved; a null widget, as Reset passes, or any other name
// gives CONTRAST_NONE.
int slider_of(const kiv_widget *w) {
  if (!w || !w->name) return CONTRAST_NONE;
  if (std::strcmp(w->name, "Min") == 0) return CONTRAST_MIN;
  if (std::strcmp(w->name, "Mid") == 0) return CONTRAST_MID;
  if (std::strcmp(w->name, "Max") == 0) return CONTRAST_MAX;
  return CONTRAST_NONE;
}

}  // namespace

void contrast_cb(kiv_widget *, void *) {
  // A second open only shows the existing panel, keeping its slider values.
  if (contrast_panel) {
    kiv_open(contrast_panel);
    return;
  }
  contrast_panel = kiv_create(contrast_panel_description, "Contrast panel");
  if (!contrast_panel) return;
  for (const char *s : {"Min", "Mid", "Max"}) kiv_set_callback(contrast_panel, s, contrast_apply, nullptr);
  kiv_set_callback(contrast_panel, "Reset", contrast_reset_cb, nullptr);
  kiv_set_callback(contrast_panel, "Close", contrast_close_cb, nullptr);
  kiv_set_display_func(contrast_panel, contrast_draw_curve);
  contrast_previous = {0.0f, 0.5f, 1.0f};
  show_values(contrast_previous);
}

void contrast_apply(kiv_widget *w, void *) {
  if (!contrast_panel) return;
  const contrast_values read = {kiv_get_float(contrast_panel, "Min"), kiv_get_float(contrast_panel, "Mid"),
                                kiv_get_float(contrast_panel, "Max")};
  // Coupling can change sliders other than the one moved, so all three are shown again before the
  // table is built.
  const contrast_values v = contrast_couple(slider_of(w), read);
  show_values(v);
  contrast_table(v, table);
  table_made = true;
  if (image_view) {
    // The same table goes into all three colour channels, and the lookup table is switched on.
    for (int c = 0; c < 3; c++) std::memcpy(image_view->lut[c], table, sizeof table);
    image_view->lut_on = 1;
  }
  post_image_redisplay();
}

void contrast_reset_cb(kiv_widget *, void *) {
  if (!contrast_panel) return;
  // The defaults are shown first so that contrast_apply reads them from the sliders; the null
  // widget means no slider leads the coupling.
  show_values({0.0f, 0.5f, 1.0f});
  contrast_apply(nullptr, nullptr);
  // The curve is redrawn at once instead of waiting for the panel's own redisplay.
  contrast_draw_curve(contrast_panel);
  post_image_redisplay();
}

void contrast_close_cb(kiv_widget *, void *) {
  if (panel_shown(contrast_panel)) kiv_close(contrast_panel);
}

void contrast_draw_curve(kiv_panel *panel) {
  if (!panel_shown(panel)) return;
  const uint8_t *t = current_table();
  // The panel's window must be current before any GL call, or the curve would be drawn in another
  // window.
  glutSetWindow(panel->win);
  glViewport(0, 0, panel->width, panel->height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit per pixel with the origin at the bottom left, the same frame as the panel
  // description's coordinates.
  glOrtho(0, panel->width, 0, panel->height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3ub(193, 193, 193);
  // The grey field spans x 50..181 and y 105..156, the area the curve is scaled to.
  glRecti(50, 105, 181, 156);
  // Through pixel centres, so the lines land on the pixels they name.
  glColor3ub(90, 90, 90);
  glBegin(GL_LINE_STRIP);
  glVertex2f(50.5f, 156.5f);
  glVertex2f(50.5f, 105.5f);
  glVertex2f(181.5f, 105.5f);
  glEnd();
  glColor3ub(30, 30, 30);
  glBegin(GL_LINE_STRIP);
  // Every fifth entry is drawn, j from 0 to 255 (52 points); j 255 with t 255 lands at (181.5,
  // 155.5), the top right of the field.
  for (int j = 0; j <= 255; j += 5)
    glVertex2f(50.5f + 131.0f * float(j) / 255.0f, 105.5f + float(t[j]) * 50.0f / 255.0f);
  glEnd();
  glFlush();
}
