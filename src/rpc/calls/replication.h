#pragma once

// The calls of the object-storage surface that concern replication.

#include <cstddef>
#include <cstdint>

#include "rpc/call.h"

namespace rv {

// Room for "database@host" and a zero byte.
inline constexpr size_t kReplicaNameSize = 72;

// Flags that are added to the state of the link.
inline constexpr uint32_t kReplicationIsEstablished = 0x1000;
inline constexpr uint32_t kReplicationIsReplica = 0x2000;

// `partner` ends in a zero byte, or stays empty when there is none.
RV_RPC_CALL(rvs_mob_replicate_info, kRead, OutBuffer<char>& partner, Out<uint32_t> state,
            Out<uint32_t> open_transactions, Out<uint32_t> no_retry);

}  // namespace rv
