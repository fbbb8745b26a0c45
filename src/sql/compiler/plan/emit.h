// What all the generators share. Each appends to the list that it is given, and takes its values
// from ctx.values(), which the driver of the plan provides.

#pragma once

#include <cstdint>

#include "sql/compiler/core/context.h"
#include "sql/plan/instruction.h"
#include "sql/plan/planning.h"
#include "sql/plan/variable.h"

namespace rv {

// What a compiled expression leaves. The type of a list attribute or constant is that of its
// elements.
struct RvSQLOperand {
  uint32_t value = 0;
  RvSQLTypeDesc type;
};

// STMT_TOO_COMPLEX once the statement has more values, object registers or path steps than a plan
// can number. The generators test this as they go; so must whoever optimises or writes a list.
sts_status RvSQLCheckPlanLimits(RvSQLCompCtx& ctx);

uint32_t RvSQLNewObjectVariable(RvSQLCompCtx& ctx);

// Binds a constant, sharing the value of an equal one.
uint32_t RvSQLAppendConstant(RvSQLCompCtx& ctx, RvSQLList& list, RvSQLVariable constant);

// Notes that the value is set before whatever is compiled from now on runs.
void RvSQLMarkAssigned(RvSQLCompCtx& ctx, uint32_t value);
// Puts the object of a register into a value.
void RvSQLAppendObjectAssign(RvSQLCompCtx& ctx, RvSQLList& list, uint32_t value,
                             uint32_t object_variable, bool mark_assigned);

// Tells the instruction that runs the list that the object in the register has passed.
void RvSQLAppendPushed(RvSQLList& list, uint32_t object_variable);
void RvSQLAppendPushProjValue(RvSQLList& list);

// Replaces a filter by its optimised form.
sts_status RvSQLOptimizeList(RvSQLCompCtx& ctx, RvSQLList& filter, uint32_t object_variable);

}  // namespace rv
