// Search conditions to instructions that let an object pass or stop it.

#pragma once

#include <vector>

#include "sql/compiler/plan/emit.h"

namespace rv {

// A condition that always holds, like a null one, gives no instruction. An OR stops trying its
// alternatives once the object in `object_variable` has been pushed.
sts_status RvSQLCompilePredicate(RvSQLCompCtx& ctx, const RvSQLConditionNode* condition,
                                 RvSQLList& list, uint32_t object_variable);

// The operands of a run of one connective, from left to right; the condition itself when it is no
// such run.
std::vector<const RvSQLConditionNode*> RvSQLSplitCondition(const RvSQLConditionNode& condition,
                                                           RvSQLConnective connective);

}  // namespace rv
