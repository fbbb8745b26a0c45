// What the names of variables and methods stand for in an expression.

#pragma once

#include "sql/compiler/core/context.h"

namespace rv {

// The pending name path, which begins with the name of a variable, becomes the current value.
sts_status RvSQLMakeVariableReference(RvSQLCompCtx& ctx);

// These two fail with NOSUCHMETHOD or, in a method body, with UNRESOLVED_METHOD, which is noted in
// the description of that method and not reported.
//
// Binds the receiver that `path` begins with, and adds its calls to the node.
sts_status RvSQLCompileMethodChain(RvSQLCompCtx& ctx, const RvSQLNamePath& path,
                                   RvSQLMethodCallNode& node);
// (receiver).name(arguments), for a resolved receiver.
sts_status RvSQLCallOnExpression(RvSQLCompCtx& ctx, RvSQLValueNode& receiver,
                                 const RvSQLPathStep& step, RvSQLValueNode*& node);

}  // namespace rv
