// Binding the names of variables and methods in an expression.

#pragma once

#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

// The nearest context that compiles the body of a method, or null.
RvSQLCompCtx* RvSQLFindMethodContext(RvSQLCompCtx& ctx);
bool RvSQLIsInInstanceMethod(RvSQLCompCtx& ctx);

// The pending name path, which begins with the name of a variable, becomes the current value.
sts_status RvSQLMakeVariableReference(RvSQLCompCtx& ctx);

// Fills `chain` with the receiver and the calls that `path` names.
sts_status RvSQLCompileMethodChain(RvSQLCompCtx& ctx, const RvSQLNamePath& path,
                                   RvSQLMethodCallNode& chain, bool is_static,
                                   bool by_object_literal);

// Finds the method of `call`, whose receiver and arguments are set, and checks the arguments.
// `receiver` goes in as the type of the receiver and comes out as that of the result.
sts_status RvSQLResolveMethod(RvSQLCompCtx& ctx, std::string_view name, TypeCode& receiver,
                              bool no_dispatch, bool is_static, RvSQLMethodCall& call);

}  // namespace rv
