#pragma once

#include "sql/compiler/core/context.h"

namespace rv {

// Binds the deferred paths and method calls of a tree, gives operators and built-in calls their
// types, and folds constants. The node in `slot` may be replaced; its label is kept. Resolving a
// tree again changes nothing.
sts_status RvSQLResolveExpression(RvSQLCompCtx& ctx, RvSQLValueNode*& slot);

// Its step for a call whose arguments are resolved.
sts_status RvSQLCheckBuiltinCall(RvSQLCompCtx& ctx, RvSQLBuiltinCallNode& call);
bool RvSQLCastAllowed(TypeCode from, TypeCode to);

// Whether paths have to wait for the FROM sources of the nearest query block.
bool RvSQLPathsAreDeferred(const RvSQLCompCtx& ctx);

}  // namespace rv
