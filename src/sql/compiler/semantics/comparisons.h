#pragma once

#include "sql/compiler/core/context.h"

namespace rv {

// Refuses operands that the operator cannot compare, and rewrites the predicate to the form that
// plans evaluate: objects against ids, entry points, inclusions. It replaces operands and never
// changes their nodes, which other predicates may share.
//
// A predicate with a deferred operand is left alone; whoever resolves it checks it again.
sts_status RvSQLCheckComparisonOperands(RvSQLCompCtx& ctx, RvSQLPredicateNode& predicate);

}  // namespace rv
