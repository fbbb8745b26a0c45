// The drivers take a statement through its run: trace, pending changes, plan, post-instructions.

#pragma once

#include <span>

#include "sql/plan/run/plan_exchange.h"

namespace rv {

// The post list goes to the server for an aggregate or a sort, and otherwise runs here: once for an
// INSERT, and else for each selected object. `columns` may be null, and is for the trace.
sts_status RvSQLRunQuery(RvSQLExecContext& context, RvSQLPlanSource source,
                         const RvSQLColumnTable* columns, RvSQLPlanOutcome& outcome);

// With `stored_plan`, the plan is put there and not run.
sts_status RvSQLRunProcedure(RvSQLExecContext& context, const RvSQLPlanSource& source,
                             const RvSQLColumnTable* columns, RvSQLPlanOutcome& outcome,
                             ByteVector* stored_plan);

// A query that gives one value for all its objects.
constexpr bool is_aggregate_kind(RvSQLOpcode kind) {
  return kind >= RvSQLOpcode::kMin && kind <= RvSQLOpcode::kCountAllStar;
}
constexpr bool is_count_kind(RvSQLOpcode kind) {
  return kind == RvSQLOpcode::kCountStar || kind == RvSQLOpcode::kCountAllStar;
}

// Brings at most one request's worth of objects into the cache, or only their classes. An object
// that is gone is no failure here: whoever then reads it is told.
enum class RvSQLFetch { kObjects, kClasses };
sts_status RvSQLPrefetch(RvSQLExecContext& context, std::span<const oid_t> objects,
                         RvSQLFetch what);

}  // namespace rv
