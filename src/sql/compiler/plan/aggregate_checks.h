// Where set functions may stand, and what they range over.

#pragma once

#include <cstdint>

#include "sql/compiler/core/context.h"

namespace rv {

// COUNT(*), or MIN, MAX, SUM or AVG of something that is no list; null for any other node.
RvSQLBuiltinCallNode* RvSQLAsSetFunction(RvSQLValueNode& node);

// Whether both read the same property of the same objects. CLASS_ID and CLASS_NAME count as one.
bool RvSQLSamePropertyPath(const RvSQLPropertyNode& a, const RvSQLPropertyNode& b);

// Sets the block's `aggregates`: whether its select list gives one row for all the objects found.
// Beside a plain column, a set function over a path is computed for each object, and one over the
// objects themselves is NOT_GROUPBY_EXPR.
sts_status RvSQLClassifySelectList(RvSQLCompCtx& ctx);

// These make the set functions range over the objects in `group_value`; 0 leaves them to their
// paths. NESTED_SET_FUNCTION, or NOT_GROUPBY_EXPR for a column that may vary within a group.
sts_status RvSQLCheckSelectAggregates(RvSQLCompCtx& ctx, const RvSQLNodeList& items,
                                      uint32_t group_value);
sts_status RvSQLCheckHavingAggregates(RvSQLCompCtx& ctx, const RvSQLConditionNode& having,
                                      uint32_t group_value);

// What the predicates of a HAVING clause refer to.
struct RvSQLHavingClass {
  bool aliases = false;  // of select items
  bool columns = false;  // properties, set functions or methods
};
RvSQLHavingClass RvSQLClassifyHaving(const RvSQLConditionNode& having);

}  // namespace rv
