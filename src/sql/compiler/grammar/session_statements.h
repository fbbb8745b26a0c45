// The statements that act on the connection and not on its data: SET, COMMIT, ROLLBACK, EVENT and
// DROP SELECTION. Each action only registers the executor that does the work.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace rv {

struct RvSQLCompCtx;

// -- Options of the connection

inline constexpr int32_t kLockWaitForever = -1;

void RvSQLSetDataAccessMode(RvSQLCompCtx& ctx, int32_t mode);
void RvSQLSetLockingPolicy(RvSQLCompCtx& ctx, int32_t policy);
void RvSQLSetLockWaitTime(RvSQLCompCtx& ctx, int32_t milliseconds);
// The path is empty for the root namespace.
void RvSQLSetNamespacePath(RvSQLCompCtx& ctx, std::string path);
// 0 is the default of 500; any other value is brought into the range from 50 to 4000.
void RvSQLSetMemoryQuota(RvSQLCompCtx& ctx, int32_t megabytes);

// -- Options of the statement handle

enum class RvSQLOptimizeKind : int32_t { kAll = 0, kRelationship = 1, kIndex = 2 };

void RvSQLSetExplainOption(RvSQLCompCtx& ctx, uint32_t level);
void RvSQLSetOptimizeOption(RvSQLCompCtx& ctx, RvSQLOptimizeKind kind, bool enable);

// -- Transactions

void RvSQLSetReadOnly(RvSQLCompCtx& ctx, std::optional<std::string> version);
void RvSQLSetReadWrite(RvSQLCompCtx& ctx, int64_t priority);
void RvSQLEndCommitStatement(RvSQLCompCtx& ctx, std::optional<std::string> version);
void RvSQLEndRollbackStatement(RvSQLCompCtx& ctx);

// -- Events and selections

enum class RvSQLEventOperation { kSubscribe, kUnsubscribe, kWait, kNotify };

// Except for kUnsubscribe, the current value is the mask or the time-out.
sts_status RvSQLSetEventExecutor(RvSQLCompCtx& ctx, RvSQLEventOperation operation);

void RvSQLSetDropSelectionExecutor(RvSQLCompCtx& ctx, std::string_view name);

}  // namespace rv
