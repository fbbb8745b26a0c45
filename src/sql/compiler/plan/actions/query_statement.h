// The start of every query, DML statement and method body, and the hand-over to execution.

#pragma once

#include <string_view>

#include "runtime/status.h"

namespace rv {

class RvStatement;
struct RvSQLCompCtx;

// What a statement needs of the connection; it is opened implicitly when the application has not.
enum class RvSQLBlockMode {
  kNested = -1,  // a method body or a statement inside one: nothing
  kModify = 0,   // INSERT, UPDATE and DELETE: a transaction
  kQuery = 1,    // SELECT: a transaction or a version access
};

// Prepares a context for a new statement.
sts_status RvSQLCompCtxInit(RvSQLCompCtx& ctx);

// Gives the context its query block and result target, unless it has them.
sts_status RvSQLEnsureQueryBlock(RvSQLCompCtx& ctx);
// Starts a new select specification. The block is prepared even when the status is a failure.
sts_status RvSQLBeginQueryBlock(RvSQLCompCtx& ctx, RvSQLBlockMode mode);

// The result target gets the name only if there is such a selection.
sts_status RvSQLBeginDropSelection(RvSQLCompCtx& ctx, std::string_view name);

sts_status RvSQLSetSubscribeCommand(RvSQLCompCtx& ctx);
sts_status RvSQLSetUnsubscribeCommand(RvSQLCompCtx& ctx);

// The executor of SELECT, INSERT, UPDATE and DELETE.
sts_status RvSQLExecuteQueryStatement(RvSQLCompCtx& ctx, RvStatement& statement);

}  // namespace rv
