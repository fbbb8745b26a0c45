/*
 * Sets up the events of the long operations and passes the outcome of each from the thread that
 * finishes it to one that waits.
 */
#include "server/storage/server_events.h"

namespace rv {

SM_SERVER_EVENTS::SM_SERVER_EVENTS()
    : events{{{"stm_server_online", 1},
              {"stm_silos_collect", 0},
              {"stm_silo_create", 0},
              {"stm_silo_destroy", 0},
              {"stm_silo_modify", 0},
              {"stm_silos_backup", 0},
              {"stm_silos_restore", 0},
              {"stm_memsilos_ckpt", 0}}} {
  for (auto& outcome : outcomes) outcome = sts::OK;
}

sts_status sm_server_event_wait(SM_SERVER_EVENTS& events, ServerEvent event,
                                bool* already_triggered) {
  if (already_triggered) *already_triggered = events[event].is_triggered();
  events[event].wait();
  // The exchange leaves OK behind, so of two waiters only the first gets the failure.
  return events.outcomes[static_cast<size_t>(event)].exchange(sts::OK);
}

void sm_server_event_finish(SM_SERVER_EVENTS& events, ServerEvent event, sts_status outcome) {
  // Stored before the trigger, so that a waiter it wakes finds this outcome.
  events.outcomes[static_cast<size_t>(event)] = outcome;
  events[event].trigger();
}

}  // namespace rv
