#pragma once

#include "sql/compiler/core/context.h"

namespace rv {

// Refuses operands that the operator cannot compare, and rewrites the predicate to the form that
// plans evaluate: objects against ids, entry points, inclusions. It replaces operands and never
// changes their nodes, which other predicates may share.
//
// A predicate with a deferred operand is left alone; whoever resolves it checks it again.
sts_status RvSQLCheckComparisonOperands(RvSQLCompCtx& ctx, RvSQLPredicateNode& predicate);

// A FLOAT holds the nearest FLOAT to what was written, so against a literal or another FLOAT it is
// compared as a FLOAT. Against a DOUBLE that is stored, held or computed (an attribute, a variable,
// a parameter, an expression) it is widened exactly, as their difference is, so that the
// comparison and the subtraction agree. Replaces `operand`, when it is such a FLOAT, by the cast
// that widens it.
void RvSQLWidenFloatAgainstDouble(RvSQLCompCtx& ctx, RvSQLValueNode*& operand,
                                  const RvSQLValueNode& other);

}  // namespace rv
