// The calls that the monitor surface, "rvsmon", adds to the operator's.

#pragma once

#include "rpc/call.h"
#include "rpc/server_state.h"

namespace rv {

// Answers at once, even while the database is being opened.
RV_RPC_CALL(rvs_monitor_get_server_state, kRead, Out<RVS_SERVER_STATE> state);

}  // namespace rv
