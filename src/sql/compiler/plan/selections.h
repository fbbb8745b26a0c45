// Selection expressions to instructions that leave a set of object ids in a value.

#pragma once

#include "sql/compiler/plan/emit.h"

namespace rv {

// A named selection is read now: the plan does not see what is added to it later.
sts_status RvSQLCompileSelectionExpression(RvSQLCompCtx& ctx, const RvSQLSelectionNode& selection,
                                           RvSQLList& list, RvSQLOperand& result);

// The result is of type kSuccessors, with the relationship in place of a class.
sts_status RvSQLCompileSuccessorSelection(RvSQLCompCtx& ctx, const RvSQLPropertyNode& relationship,
                                          RvSQLList& list, RvSQLOperand& result);

// A selection of the one object in a register.
uint32_t RvSQLAppendSingleton(RvSQLCompCtx& ctx, RvSQLList& list, uint32_t object_variable);

}  // namespace rv
