// Rewrites the filter of a statement into one that passes the same objects for less work. See
// README.md.

#pragma once

#include <cstdint>

#include "runtime/status.h"
#include "sql/common/opcode.h"
#include "sql/plan/instruction_list.h"
#include "sql/plan/planning.h"

namespace rv {

class RvSQLValueChain;
class RvStatement;

struct RvSQLOptimizedFilter {
  RvSQLList instructions;
  int32_t cost = 1;  // kCostInfinite when the given order had to stay
};

// `filter` must be able to run in the order given; it is of no further use afterwards, as the
// result has its instructions. `source_variable` is the register of the statement's own object, and
// `assigned` has the variables that a procedure sets. Index scans add constants to `values`.
sts_status RvSQLPreExecuteList(RvStatement& statement, const RvSQLList& filter, RvSQLOpcode kind,
                               RvSQLValueChain& values, RvSQLOptimizedFilter& optimized,
                               uint32_t source_variable, const RvSQLVarFlags& assigned = {});

// The same for a list that has been shifted and may be changed. Gives its cost.
int32_t RvSQLOptimizeFilterList(RvSQLExecContext& context, RvSQLList& filter,
                                const RvSQLVarFlags& assigned);

// For a lone COUNT(*) of a query without WHERE, which `enable` tells: makes the class scan ask for
// the number of instances. Gives the statement's kind, kCountAllStar when it did so.
RvSQLOpcode RvSQLOptimizeCountStar(const RvSQLList& filter, const RvSQLList& post, RvSQLOpcode kind,
                                   bool enable);

}  // namespace rv
