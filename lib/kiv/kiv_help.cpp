// The help window of a panel.
#include "kiv.h"

void kiv_help(kiv_panel *, kiv_widget *) {}
