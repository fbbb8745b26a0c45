// The interpreter as the object-storage surface sees it.

#pragma once

#include "rpc/calls/sql_plans.h"
#include "server/services/oos/handlers.h"

namespace rv {

// Runs a plan, or takes a piece of one, or gives more of the last one's result.
RV_RPC_HANDLER(rvs_mob_exec_sqlplan);

RV_RPC_HANDLER(rvs_mob_write_sqlplan);
RV_RPC_HANDLER(rvs_mob_set_depends);
RV_RPC_HANDLER(rvs_mob_get_depends);
RV_RPC_HANDLER(rvs_mob_get_recompile);

// Drops the task's half-collected plan and its unsent result.
void sqlp_task_discard(rur_task& task);

}  // namespace rv
