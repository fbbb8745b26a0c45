// The start of every query, DML statement and method body, and the hand-over to execution.

#pragma once

#include "sql/compiler/core/context.h"

namespace rv {

// What a statement needs of the connection; it is opened implicitly when the application has not.
enum class RvSQLBlockMode {
  kNested,  // a method body or a statement inside one: nothing
  kModify,  // INSERT, UPDATE and DELETE: a transaction
  kQuery,   // SELECT: a transaction or a version access
};

// The context's query block, which is made on first use.
RvSQLQueryBlock& RvSQLEnsureQueryBlock(RvSQLCompCtx& ctx);
// Gives the context an empty one, even when the status is a failure.
sts_status RvSQLBeginQueryBlock(RvSQLCompCtx& ctx, RvSQLBlockMode mode);

// The executor of SELECT, INSERT, UPDATE and DELETE.
sts_status RvSQLExecuteQueryStatement(RvSQLCompCtx& ctx, RvStatement& statement);

}  // namespace rv
