// The executors of the DDL statements. Each applies the description in the compilation context to
// the schema, sets the statement's type and information, and marks a failure on it.

#pragma once

#include "runtime/status.h"

namespace rv {

class RvStatement;
struct RvSQLCompCtx;

sts_status RvSQLExecuteCreate(RvSQLCompCtx& ctx, RvStatement& statement);
sts_status RvSQLExecuteDrop(RvSQLCompCtx& ctx, RvStatement& statement);
sts_status RvSQLExecuteAlterAdd(RvSQLCompCtx& ctx, RvStatement& statement);
sts_status RvSQLExecuteAlterDrop(RvSQLCompCtx& ctx, RvStatement& statement);
sts_status RvSQLExecuteAlterModify(RvSQLCompCtx& ctx, RvStatement& statement);
sts_status RvSQLExecuteRename(RvSQLCompCtx& ctx, RvStatement& statement);
sts_status RvSQLExecuteCompile(RvSQLCompCtx& ctx, RvStatement& statement);

// For a statement that is only parsed: sets the name of its object in the information.
sts_status RvSQLDescribeParsedDDL(RvSQLCompCtx& ctx, RvStatement& statement);

}  // namespace rv
