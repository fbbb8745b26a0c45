// Method calls to instructions.

#pragma once

#include "sql/compiler/plan/emit.h"

namespace rv {

// The calls of a chain in turn, each on the result of the one before.
sts_status RvSQLCompileMethodCall(RvSQLCompCtx& ctx, const RvSQLMethodCallNode& node,
                                  RvSQLList& list, RvSQLOperand& result);

// For a plan that runs methods or blocks on the server, which may change objects there without the
// client seeing it. The server sees changes to the schema only once they are committed, so after
// one such a plan fails with INVALID_PSM. In data-definition mode the plan otherwise counts as a
// change of objects, as the first change of the transaction decides what it may change; a later
// change of the schema then fails with INVALMODIF, and is not committed together with what the
// plan did.
sts_status RvSQLClaimServerChanges(RvSQLCompCtx& ctx);

// For a statement that failed: outside a transaction its plan changed nothing, and leaves the
// transaction to come free to change the schema.
void RvSQLReleaseServerChanges(RvSQLCompCtx& ctx);

// What a method's result or a parameter of that type holds before it is assigned: a number is
// zero, and everything else NULL.
RvSQLVariable RvSQLInitMethodResult(const RvSQLTypeDesc& type);

// The NULL of a type, in its encoding.
RvSQLVariable RvSQLUnsetVariable(const RvSQLTypeDesc& type);

// A variable that DECLARE makes without a default: it is NULL whenever its block is entered.
bool RvSQLIsDeclaredOnly(const RvSQLPsmVariable& variable);

}  // namespace rv
