// Method calls to instructions.

#pragma once

#include "sql/compiler/plan/emit.h"

namespace rv {

// The calls of a chain in turn, each on the result of the one before.
sts_status RvSQLCompileMethodCall(RvSQLCompCtx& ctx, const RvSQLMethodCallNode& node,
                                  RvSQLList& list, RvSQLOperand& result);

// What a method's result or a parameter of that type holds before it is assigned: a number is
// zero, and everything else NULL.
RvSQLVariable RvSQLInitMethodResult(const RvSQLTypeDesc& type);

// The NULL of a type, in its encoding.
RvSQLVariable RvSQLUnsetVariable(const RvSQLTypeDesc& type);

// A variable that DECLARE makes without a default: it is NULL whenever its block is entered.
bool RvSQLIsDeclaredOnly(const RvSQLPsmVariable& variable);

}  // namespace rv
