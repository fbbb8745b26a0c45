#pragma once

// Events between the connections of the object-storage surface. A notification adds the bits that
// a subscriber asked for to its pending word; a wait returns that word and clears it.

#include <cstdint>

#include "rpc/call.h"

namespace rv {

// Replaces the connection's subscription, if it has one.
RV_RPC_CALL(rvs_event_subscribe, kAdminister, const uint64_t* mask);
RV_RPC_CALL(rvs_event_unsubscribe, kAdminister);
RV_RPC_CALL(rvs_event_notify, kAdminister, const uint64_t* mask);
// `timeout` is in milliseconds: -1 waits without limit, 0 only looks.
RV_RPC_CALL(rvs_event_wait, kAdminister, int32_t timeout, Out<uint64_t> triggered);

}  // namespace rv
