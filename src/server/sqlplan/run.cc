/*
 * Sets up the state that one thread needs to run a request, and holds the checks made on its way:
 * cancellation, the right to change objects, the depth of the stack and the kind of an error. A
 * coordinator and its workers share the call, schema and quota, but each has its own task, held
 * attributes and stack limit.
 */
#include "server/sqlplan/run.h"

#include <algorithm>
#include <utility>

#include "platform/system.h"
#include "rpc/calls/sql_plans.h"
#include "server/objman/task.h"
#include "server/services/base/access_control.h"
#include "server/services/environment/server.h"
#include "server/services/oos/surface.h"
#include "server/sqlplan/plan.h"

namespace rv {
namespace {

// Enough for whatever one node calls, down to the datafiles, and for a raise.
constexpr uintptr_t kStackReserve = 512 * 1024;

// The time and numeric modules fail with codes of their own.
constexpr sts_status kLibraryErrors[] = {2, 4, 8, 3102, 3104, 3106, 3108, 3110};

}  // namespace

SqlpRun::SqlpRun(RPC_CALL_CONTEXT& call, std::shared_ptr<MemoryQuota> quota, bool lock_results)
    : call(call),
      task(call.task()),
      context(*oos_context(call).sql),
      schema(oos_schema(call)),
      lock_results(lock_results),
      quota(std::move(quota)),
      stop(nullptr),
      stack_limit(sqlp_stack_limit()),
      attributes(task),
      quota_scope_(this->quota) {}

// Must be constructed on the worker's own thread, as the stack limit is that of the calling
// thread.
SqlpRun::SqlpRun(const SqlpRun& coordinator, rur_task& task, const std::atomic<bool>& stop)
    : call(coordinator.call),
      task(task),
      context(coordinator.context),
      schema(coordinator.schema),
      lock_results(coordinator.lock_results),
      quota(coordinator.quota),
      stop(&stop),
      stack_limit(sqlp_stack_limit()),
      attributes(task),
      quota_scope_(quota) {}

void SqlpRun::check_cancelled() const {
  constexpr auto relaxed = std::memory_order_relaxed;
  // This asks the task of the call, not the member `task`, so that killing the request stops its
  // workers too. Relaxed loads do, as no other data is read on the strength of these flags.
  if (call.task().killed.load(relaxed) || (stop && stop->load(relaxed))) {
    sts_raise(sts::rvs::SQLRUNCANCELLED);
  }
  if (call.connection.port.disconnected.load(relaxed)) sts_raise(sts::rvs::DISCONNECT);
}

void SqlpRun::authorize(const SqlpPlan& plan) const {
  // Reading is refused to nobody here; a plan that only reads still needs the update right when
  // its results are to be locked.
  if (call.server->env.access_control && (plan.changes_objects || lock_results) &&
      call.connection.privileges < RpcAccess::kUpdate) {
    const char* const function = rvs_mob_exec_sqlplan_ctx.signature().name;
    sts_raise(base_user_deny_log(call.env(), call.connection, function));
  }
}

uintptr_t sqlp_stack_limit() {
  // Worked out once a thread, since each has a stack of its own.
  thread_local const uintptr_t limit = lowest_stack_address() + kStackReserve;
  return limit;
}

bool sqlp_is_sql_error(sts_status status) {
  using namespace sts::rvs;
  static constexpr sts_status kErrors[] = {
      INVNUMSUCCS,   INVALATTSIZE,   IDXKEYEXISTS,    KEYEXISTS,         INVDUPLICATE,
      INVKEYLEN,     OBJNOTFOUND,    NONULLVALUE,     NOOBJSELECTED,     SQLDIVBYZERO,
      SQLINVALCLASS, SQLNULLOBJECT,  SQLINVALCASTNUM, SQLINVALCASTBOOL,  SQLNUMOVERFLOW,
      SQLSTACKOVF,   SQLOUTOFBOUNDS, SQLSTRINGNUL,    SQLFLOATUNDERFLOW,
  };
  return std::ranges::count(kErrors, status) + std::ranges::count(kLibraryErrors, status) > 0;
}

}  // namespace rv
