// The actions of the clauses that shape a query's result: INTO, LIMIT, OFFSET and ORDER BY.

#pragma once

#include <cstdint>
#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

// SELECT a, b INTO x, y, in a method.
sts_status RvSQLBeginIntoVariables(RvSQLCompCtx& ctx);
sts_status RvSQLAddIntoVariable(RvSQLCompCtx& ctx, std::string_view name);

// The closing INTO of a SELECT, and RETURNING ... INTO.
sts_status RvSQLSetIntoSelection(RvSQLCompCtx& ctx, std::string_view name);
// CLASS_NAME_USED when a class has the name.
sts_status RvSQLCheckSelectionName(RvSQLCompCtx& ctx, std::string_view name);

// `number` counts when `variable_name` is empty; 0 is no limit.
// `number` is 0 for LIMIT ALL too.
sts_status RvSQLSetLimit(RvSQLCompCtx& ctx, uint32_t number, std::string_view variable_name,
                         bool all);
sts_status RvSQLSetOffset(RvSQLCompCtx& ctx, uint32_t number, std::string_view variable_name);

// The direction of the next ORDER BY item only; without a call it is ascending.
sts_status RvSQLSetOrderAscending(RvSQLCompCtx& ctx);
sts_status RvSQLSetOrderDescending(RvSQLCompCtx& ctx);
// The item is the current value.
sts_status RvSQLAddOrderByItem(RvSQLCompCtx& ctx);

// After the place of ORDER BY. Groups and duplicates are found by sorting, so this adds the order
// criteria that GROUP BY and DISTINCT need.
sts_status RvSQLCompleteProjection(RvSQLCompCtx& ctx);

}  // namespace rv
