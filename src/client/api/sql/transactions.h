// The transactions and version accesses that SQL starts, implicitly or by a statement.

#pragma once

#include <cstdint>

#include "runtime/status.h"

namespace rv {

class RvStatement;
struct RvSQLCompCtx;

// The compiler calls one of these three as soon as it knows what kind of statement it reads. When
// it only parses, they do nothing without a connection; with one they set its checks flag too.

// Leaves a failure for the caller to mark on the statement.
sts_status RvSQLEnsureReadAccess(RvSQLCompCtx& ctx);
// Ends the version access that RvSQLEnsureReadAccess started, if it did.
sts_status RvSQLEndImplicitReadAccess(RvSQLCompCtx& ctx);
// These two mark theirs.
sts_status RvSQLBeginImplicitDMLTransaction(RvSQLCompCtx& ctx, bool allow_version_access);
sts_status RvSQLBeginImplicitDDLTransaction(RvSQLCompCtx& ctx);
// Whether a statement that reads, run now, would read in a version access of its own.
bool RvSQLReadsInImplicitVersionAccess(const RvStatement& statement);
// Ends that version access, and starts a transaction as a DML statement does; marks a failure.
sts_status RvSQLSwitchToImplicitTransaction(RvStatement& statement);

// The transaction statements. They set the statement's type and information, and mark failures.
// A name may be null.
sts_status RvSQLSetTransactionReadOnly(const char* version_name, RvStatement& statement);
sts_status RvSQLSetTransactionReadWrite(int64_t priority, RvStatement& statement);
sts_status RvSQLCommit(const char* version_prefix, RvStatement& statement);
sts_status RvSQLRollback(RvStatement& statement);

}  // namespace rv
