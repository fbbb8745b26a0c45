// Search conditions: predicates joined by AND and OR. NOT is applied by De Morgan's rules while the
// tree is built.

#pragma once

#include "sql/compiler/core/context.h"

namespace rv {

void RvSQLBeginWhereClause(RvSQLCompCtx& ctx);

// Begins a condition, or a parenthesised group in one.
void RvSQLBeginCondition(RvSQLCompCtx& ctx);
void RvSQLCloseConditionGroup(RvSQLCompCtx& ctx);
// Stores the tree as the block's WHERE or, when that has not been started, its HAVING.
sts_status RvSQLEndCondition(RvSQLCompCtx& ctx);

// NOT, wherever it stands before the end of a predicate, or before a group.
void RvSQLToggleNegation(RvSQLCompCtx& ctx);
// IS [NOT] TRUE and IS [NOT] FALSE, which stand behind the predicate or group that they test.
// Begin before it tells whether NOTs apply to the test, which Apply after it needs.
void RvSQLBeginTruthTest(RvSQLCompCtx& ctx, bool& negated);
sts_status RvSQLApplyTruthTest(RvSQLCompCtx& ctx, bool negated, bool truth, bool is_not);
sts_status RvSQLApplyUnknownTest(RvSQLCompCtx& ctx, bool negated, bool is_not);

// Before and after each predicate.
void RvSQLEndNotPredicate(RvSQLCompCtx& ctx);
sts_status RvSQLEndPredicate(RvSQLCompCtx& ctx);

void RvSQLAddAndOperator(RvSQLCompCtx& ctx);
void RvSQLAddOrOperator(RvSQLCompCtx& ctx);

// Begin after each ON and Check after its predicate, which goes into no tree; End after the last
// join.
void RvSQLBeginJoinCondition(RvSQLCompCtx& ctx);
sts_status RvSQLCheckJoinCondition(RvSQLCompCtx& ctx);
void RvSQLEndJoinCondition(RvSQLCompCtx& ctx);

}  // namespace rv
