#pragma once

// The replication functions of the object-storage surface, and what its hooks do for the
// connection of a master's replicator (connect mode 999).

#include "runtime/status.h"

namespace rv {

class RPC_SURFACE;
struct RPC_CALL_CONTEXT;

void repl_register_functions(RPC_SURFACE& surface);

// A replicator is accepted while this database is neither a master nor served by another; its
// connection may then replay. A refusal is logged, and the connection goes on as a client's.
sts_status repl_master_connect(RPC_CALL_CONTEXT& call);
// Only for an accepted one.
void repl_master_disconnect(RPC_CALL_CONTEXT& call);

}  // namespace rv
