// The actions of INSERT, UPDATE and DELETE. Their assignments are the items of the query block's
// select specification.

#pragma once

#include "sql/compiler/core/context.h"

namespace rv {

sts_status RvSQLBeginUpdate(RvSQLCompCtx& ctx);

// The current value becomes the target of a new assignment.
sts_status RvSQLAddTargetItem(RvSQLCompCtx& ctx);
// Without a column list the targets are the attributes of the class.
sts_status RvSQLBeginValues(RvSQLCompCtx& ctx, bool columns_given);

// These give the first target that has none its value. With `from_current` that is the current
// value, otherwise the expression on top of the operand stack.
sts_status RvSQLAssignTargetValue(RvSQLCompCtx& ctx, bool from_current);
sts_status RvSQLAssignDefault(RvSQLCompCtx& ctx);
sts_status RvSQLAssignNull(RvSQLCompCtx& ctx);

// These check the statement as a whole and register its executor.
sts_status RvSQLEndInsertStatement(RvSQLCompCtx& ctx);
sts_status RvSQLEndUpdateStatement(RvSQLCompCtx& ctx);
sts_status RvSQLEndDeleteStatement(RvSQLCompCtx& ctx);

}  // namespace rv
