// Built-in calls and set functions to instructions.

#pragma once

#include "sql/compiler/plan/emit.h"

namespace rv {

// A set function ranges over its group when it has one, and otherwise over what the paths of its
// argument reach from the current object.
sts_status RvSQLCompileBuiltinCall(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                                   RvSQLList& list, RvSQLOperand& result);

// A set function over all the objects that a query finds. The list is to be run once for each, and
// ends in the instruction, of `opcode`, that accumulates into the result.
sts_status RvSQLCompileQueryAggregate(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                                      RvSQLList& list, RvSQLOperand& result, RvSQLOpcode& opcode);

// The source whose groups a set function ranges over under GROUP BY. Unless that is the first
// source, `step` is a property of it, whose path leads there.
sts_status RvSQLFindAggregatedGroup(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                                    const RvSQLFromSource*& grouped,
                                    const RvSQLPropertyNode*& step);

// Checks that the value holds the id of an instance of the class, and binds it.
void RvSQLAppendObjectLookup(RvSQLList& list, oid_t class_id, uint32_t value);

}  // namespace rv
