#pragma once

// The calls of the object-storage surface that concern replication. A name goes with its length,
// which counts the terminating zero byte.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rpc/call.h"
#include "runtime/ids.h"

namespace rv {

// Room for "database@host" and a zero byte.
inline constexpr size_t kReplicaNameSize = 72;

// Flags that are added to the state of the link.
inline constexpr uint32_t kReplicationIsEstablished = 0x1000;
inline constexpr uint32_t kReplicationIsReplica = 0x2000;
inline constexpr uint32_t kReplicationStateMask = 0x0FFF;

// For an administrator, on the master: establishes (1) or ends (0) replication to "database@host".
RV_RPC_CALL(rvs_mob_set_replicate, kAdminister, std::string_view replica, uint32_t establish,
            uint32_t no_retry);
// `partner` ends in a zero byte, or stays empty when there is none.
RV_RPC_CALL(rvs_mob_replicate_info, kRead, OutBuffer<char>& partner, Out<uint32_t> state,
            Out<uint32_t> open_transactions, Out<uint32_t> no_retry);

// What a master's replicator asks of its replica.
struct ReplicaPosition {
  tid_t last_committed_tid = 0;
  uint32_t last_committed_outcome = 0;
  uint32_t last_outcome = 0;
  oid_t last_object_id = 0;  // handed out for managed objects
  uint32_t secured = 0;      // 1 when user security is on
};

RV_RPC_CALL(rvs_mob_repl_info, kRead, Out<tid_t> last_committed_tid,
            Out<uint32_t> last_committed_outcome, Out<uint32_t> last_outcome,
            Out<oid_t> last_object_id, Out<uint32_t> secured);
// Only on the connection of the replica's accepted master. The name is that of the master's
// database; its host is that of the connection.
RV_RPC_CALL(rvs_mob_repl_set, kAdminister, std::string_view master);
RV_RPC_CALL(rvs_mob_repl_unset, kAdminister, std::string_view ignored);

}  // namespace rv
