// Stand-ins until correlation tracking joins the build.
#include "brannow_correlation_calls.h"

#include "brannow_ui_state.h"

void correlate_this_frame(int) { ring_bell(); }

void correlate_key_range(int) { ring_bell(); }

void correlate_from_here(int) { ring_bell(); }

void correlate_stop_run(void) {
  correlate_abort = 1;
  if (idle_run_active())
    end_idle_run();
  else
    ring_bell();
}
