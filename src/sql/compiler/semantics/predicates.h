// Predicates. They are built in ctx.block->condition, from where RvSQLEndPredicate links them.

#pragma once

#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

// After the left operand, which it takes from the operand stack. The operator starts as "=".
void RvSQLBeginComparison(RvSQLCompCtx& ctx);
void RvSQLSetCompareOp(RvSQLCompCtx& ctx, RvSQLCompareOp op);
// After the right operand; also after the lower bound of BETWEEN.
sts_status RvSQLEndComparison(RvSQLCompCtx& ctx);
// After the upper bound.
sts_status RvSQLMakeBetween(RvSQLCompCtx& ctx);

// After each value of IN (...), and of "op ANY (...)" and "op ALL (...)".
sts_status RvSQLAddInListValue(RvSQLCompCtx& ctx);
// After that ALL.
void RvSQLToggleComparisonNegation(RvSQLCompCtx& ctx);
// After the list, relationship or selection of "a IN b".
sts_status RvSQLMakeIn(RvSQLCompCtx& ctx);

sts_status RvSQLMakeIsNull(RvSQLCompCtx& ctx);
sts_status RvSQLMakeIsUnknown(RvSQLCompCtx& ctx);
sts_status RvSQLMakeIsDefault(RvSQLCompCtx& ctx);
// After each class of IS OF (...).
sts_status RvSQLAddIsOfClass(RvSQLCompCtx& ctx, std::string_view class_name, bool only);

// Each LIKE starts without an escape character.
sts_status RvSQLSetEscapeChar(RvSQLCompCtx& ctx, std::string_view text);
sts_status RvSQLMakeLike(RvSQLCompCtx& ctx);

// ANY|ALL a IN b. Each operand is the current value when its setter is called.
void RvSQLBeginQuantifiedIn(RvSQLCompCtx& ctx);
void RvSQLSetQuantifierAll(RvSQLCompCtx& ctx);
void RvSQLSetQuantifiedLeft(RvSQLCompCtx& ctx);
void RvSQLSetQuantifiedRight(RvSQLCompCtx& ctx);
sts_status RvSQLMakeQuantifiedIn(RvSQLCompCtx& ctx);
// For an operand of that predicate: when the pending path is the name of a selection, makes that
// the current value. Otherwise returns false, and the path is an ordinary operand.
bool RvSQLResolveNamedSelection(RvSQLCompCtx& ctx);

}  // namespace rv
