// Method calls to instructions.

#pragma once

#include "sql/compiler/plan/emit.h"

namespace rv {

// The calls of a chain in turn, each on the result of the one before.
sts_status RvSQLCompileMethodCall(RvSQLCompCtx& ctx, const RvSQLMethodCallNode& node,
                                  RvSQLList& list, RvSQLOperand& result);

// What a variable or a result of that type holds before it is assigned: a number is zero, and
// everything else NULL.
RvSQLVariable RvSQLInitMethodResult(const RvSQLTypeDesc& type);

}  // namespace rv
