#pragma once

// The replay of one committed transaction of a master on its replica: each run of REPL_OP records
// becomes calls of the replica's functions, and the replica commits with the master's id. Objects
// are read as the committing transaction left them; it waits, attached to nobody, until the replay
// is over.

#include <cstdint>
#include <functional>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

struct rur_task;
struct rvs_connection;
struct tm_tran;

// The first failed call's status, or success with the id that the replica gave the transaction.
// `task` is the replicator's own, between calls and without a transaction. `may_commit` is asked
// just before the call that commits on the replica, and waits until the replica may; false ends the
// replay as a lost link would.
sts_status repl_replay(rur_task& task, tm_tran& tran, rvs_connection* replica, uint32_t& outcome,
                       const std::function<bool()>& may_commit);

// Whether the records make the meta-schema's roots (rvs_oos_init).
bool repl_makes_schema_roots(Bytes records);

}  // namespace rv
