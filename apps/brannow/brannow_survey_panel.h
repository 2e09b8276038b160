// The survey panel "brannow_survey": the current point's survey settings (its position, the
// constraint to a plane or a line, the range of frames) and the surveys of this point or of
// every point in the main panel's list.
#ifndef BRANNOW_SURVEY_PANEL_H
#define BRANNOW_SURVEY_PANEL_H

struct kiv_widget;

extern const char survey_panel_description[];

// "Survey..." of the 3D tracking and object panels: opens the panel (nothing while there is
// neither a camera nor an object path).
void survey_cb(kiv_widget *w, void *data);
// The position, constraint vector and range fields into the current point.
void survey_value_cb(kiv_widget *w, void *data);
void survey_constraint_cb(kiv_widget *w, void *data);
// Labels, activity and contents of the constraint fields for the chosen constraint.
void survey_panel_update(void);
void survey_one_cb(kiv_widget *w, void *data);
void survey_all_cb(kiv_widget *w, void *data);
void survey_close_cb(kiv_widget *w, void *data);

// The survey panel's row of refresh_panels.
void refresh_survey_panel(int frame);

#endif
