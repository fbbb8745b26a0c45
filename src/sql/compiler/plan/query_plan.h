// The plan of a SELECT, INSERT, UPDATE or DELETE. See README.md.

#pragma once

#include "sql/compiler/plan/emit.h"

namespace rv {

// Compiles the context's query block, runs it, and leaves the result on the statement.
sts_status RvSQLGenerateQueryPlan(RvSQLCompCtx& ctx, RvStatement& statement);

// The scan of the first source and the WHERE condition, optimised. They bind the first source's
// register to each object found, perhaps more than once.
sts_status RvSQLCompileConstraints(RvSQLCompCtx& ctx, RvSQLList& constraints);

// Ends the constraints: the object goes into the statement's result or else, in an SQL method, into
// ctx.generation.result_selection.
void RvSQLAppendPushResult(RvSQLCompCtx& ctx, RvSQLList& constraints, bool is_statement_result);

// Whether the server makes the rows of the block's query. If not, it only finds the objects.
bool RvSQLHasServerRows(const RvSQLQueryBlock& block);

}  // namespace rv
