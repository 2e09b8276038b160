// Buttons whose panels are still to come ring the bell.
#include "brannow_panels_to_come.h"

#include "brannow_ui_state.h"

void generate_cb(kiv_widget *, void *) { ring_bell(); }
void subviewport_cb(kiv_widget *, void *) { ring_bell(); }
void graph_cb(kiv_widget *, void *) { ring_bell(); }
void contrast_cb(kiv_widget *, void *) { ring_bell(); }
