/*
 * Turns SET, COMMIT, ROLLBACK, event and DROP SELECTION statements into executors registered on
 * the context. During the parse, values are only read, clamped or cut; the executor captures them
 * and applies them when the statement runs. The SET options share one path: set_option wraps a
 * specific apply step and, once that has succeeded, records the option's name and value on the
 * statement. Event values are checked while parsing, whereas a missing namespace or selection is
 * found only on execution.
 */
#include "sql/compiler/grammar/session_statements.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "client/api/sql/statement.h"
#include "client/api/sql/transactions.h"
#include "ravonel/context.h"
#include "ravonel/schema.h"
#include "ravonel/transactions.h"
#include "runtime/text.h"
#include "sql/compiler/core/context.h"
#include "sql/plan/instructions/options.h"
#include "sql/plan/run/stream_builders.h"

namespace rv {
namespace {

constexpr int32_t kDefaultQuotaMegabytes = 500;
constexpr int32_t kMinQuotaMegabytes = 50;
constexpr int32_t kMaxQuotaMegabytes = 4000;
constexpr size_t kMaxVersionNameLength = 31;

// Registers the executor of a SET statement: `apply`, and then the statement tells what was set.
void set_option(RvSQLCompCtx& ctx, std::string_view name, std::string value,
                RvSQLCompCtx::Executor apply) {
  // The executor outlives this call, so it captures by copy. For `name` that copies only the view,
  // not the characters: callers must pass text that stays alive, such as the string literals used
  // here.
  ctx.SetExecutor(RvSQLStatementKind::kSetOption, [=](RvSQLCompCtx& ctx, RvStatement& statement) {
    // Applied first, so that a failure returns before the statement claims an option was set.
    RV_TRY(ctx.Check(apply(ctx, statement)));
    statement.set_type(RVSQL_SET_OPTION);
    statement.SetInfo(RVSQL_INFO_OPTION, name);
    statement.SetInfo(RVSQL_INFO_OPTION_VALUE, value);
    return sts::SUCCESS;
  });
}

void set_connection_option(RvSQLCompCtx& ctx, std::string_view name, RvConnectionOption option,
                           int32_t value) {
  set_option(ctx, name, std::to_string(value), [=](RvSQLCompCtx&, RvStatement& statement) {
    return RvCtxSetConnectionOption(statement.context(), option, value);
  });
}

struct OptimizeOption {
  std::string_view name;
  uint32_t bits;
};

OptimizeOption optimize_option(RvSQLOptimizeKind kind) {
  switch (kind) {
    case RvSQLOptimizeKind::kRelationship:
      return {"optimize relationship", kOptimizeRelationship};
    case RvSQLOptimizeKind::kIndex:
      return {"optimize index", kOptimizeIndex};
    // Any other kind stands for both optimizations at once.
    default:
      return {"optimize", kOptimizeRelationship | kOptimizeIndex};
  }
}

// The pointer belongs to `text` and is valid only as long as that is. Null means that nothing was
// given, which differs from an empty string.
const char* text_or_null(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

sts_status run_event_operation(RvContext context, RvSQLEventOperation operation, int64_t value) {
  RvEvent triggered = 0;  // not kept
  switch (operation) {
    case RvSQLEventOperation::kSubscribe:
      return RvCtxEventSubscribe(context, value);
    case RvSQLEventOperation::kUnsubscribe:
      // Unsubscribing takes no value and ignores the one passed in.
      return RvCtxEventUnsubscribe(context);
    case RvSQLEventOperation::kNotify:
      return RvCtxEventNotify(context, value);
    default:
      return RvCtxEventWait(context, static_cast<int32_t>(value), &triggered);
  }
}

std::string_view event_operation_name(RvSQLEventOperation operation) {
  switch (operation) {
    case RvSQLEventOperation::kSubscribe:
      return "subscribe";
    case RvSQLEventOperation::kUnsubscribe:
      return "unsubscribe";
    case RvSQLEventOperation::kNotify:
      return "notify";
    default:
      return "wait";
  }
}

sts_status RvSQLTakeEventValue(RvSQLCompCtx& ctx, int64_t& value) {
  // With syntax checking only, the expression is not looked at and `value` keeps what the caller
  // put in it.
  if (ctx.syntax_only()) return sts::SUCCESS;
  const auto* constant = ctx.expression.value->as<RvSQLConstantNode>();
  // Only a constant of type kLong will do; a variable, a column or a constant of another type
  // fails during the parse.
  if (!constant || constant->type() != TypeCode::kLong) return ctx.Fail(sts::SYNTAX_ERROR);
  value = constant->value.integer();
  return sts::SUCCESS;
}

sts_status RvSQLExecuteDropSelection(RvSQLCompCtx& ctx, RvStatement& statement,
                                     const std::string& name) {
  // An empty name would find the current selection, and the running statement cannot free itself.
  const RvStatement* selection = name.empty() ? nullptr : FindStatement(ctx.app(), name.c_str());
  // An unknown name, an empty one and the running statement's own name all end in the same error.
  if (!selection || selection == &statement) return ctx.Fail(sts::NOSUCHSELECTION, name);
  // The selection is freed before the statement is marked, so a failed free leaves its type and
  // info untouched.
  RV_TRY(ctx.Check(RvCtxSelectionFree(statement.context(), selection->handle())));
  statement.set_type(RVSQL_DROP_SELECTION);
  statement.SetInfo(RVSQL_INFO_SELECTION, name);
  return sts::SUCCESS;
}

}  // namespace

void RvSQLSetDataAccessMode(RvSQLCompCtx& ctx, int32_t mode) {
  set_connection_option(ctx, "data_access_mode", RV_DATA_ACCESS_MODE, mode);
}

void RvSQLSetLockingPolicy(RvSQLCompCtx& ctx, int32_t policy) {
  set_connection_option(ctx, "locking_policy", RV_LOCKING_POLICY, policy);
}

void RvSQLSetLockWaitTime(RvSQLCompCtx& ctx, int32_t milliseconds) {
  set_connection_option(ctx, "lock_wait_time", RV_LOCK_WAIT_TIME, milliseconds);
}

// An empty path means the root: it is reported as "root" but handed to the connection as null, and
// skips the lookup. Any other path must exist when the statement runs, or the current namespace
// stays as it was.
void RvSQLSetNamespacePath(RvSQLCompCtx& ctx, std::string path) {
  set_option(ctx, "current_namespace", path.empty() ? "root" : path,
             [path](RvSQLCompCtx& ctx, RvStatement& statement) {
               // Names would be looked for in a namespace that is not there.
               if (!path.empty()) {
                 RV_TRY(RvSQLEnsureReadAccess(ctx));
                 // Only whether the lookup succeeds matters; the id is dropped.
                 RvOid space = 0;
                 const sts_status found =
                     RvCtxGetNamespace(statement.context(), &space, path.c_str());
                 // Read access is ended before `found` is checked, so that a failed lookup does
                 // not leave it open. If ending it fails, that status is returned instead of the
                 // lookup's.
                 RV_TRY(RvSQLEndImplicitReadAccess(ctx));
                 RV_TRY(found);
               }
               return RvCtxSetConnectionOption(statement.context(), RV_CURRENT_NAMESPACE,
                                               path.empty() ? nullptr : path.c_str());
             });
}

void RvSQLSetMemoryQuota(RvSQLCompCtx& ctx, int32_t megabytes) {
  // Zero selects the default of 500 and is not raised to the minimum. Other values are clamped: 10
  // becomes 50, and 5000 becomes 4000.
  const int32_t quota = megabytes == 0
                            ? kDefaultQuotaMegabytes
                            : std::clamp(megabytes, kMinQuotaMegabytes, kMaxQuotaMegabytes);
  // Reports the quota after clamping, so a request for 10 shows as "50M".
  set_option(ctx, "memory_quota", std::to_string(quota) + "M",
             [quota](RvSQLCompCtx&, RvStatement& statement) {
               return RvSQLRunOptionPlan(statement, std::make_shared<RvSQL_ISetOptions>(
                                                        RvSQLOpcode::kSetMemQuota, quota));
             });
}

void RvSQLSetExplainOption(RvSQLCompCtx& ctx, uint32_t level) {
  set_option(ctx, "explain", std::to_string(level), [level](RvSQLCompCtx&, RvStatement& statement) {
    statement.options().explain = level;
    return sts::SUCCESS;
  });
}

void RvSQLSetOptimizeOption(RvSQLCompCtx& ctx, RvSQLOptimizeKind kind, bool enable) {
  const OptimizeOption option = optimize_option(kind);
  const int32_t code = static_cast<int32_t>(kind);
  // The reported value carries the direction in its sign: the kind's code when enabling, its
  // negative when disabling.
  set_option(ctx, option.name, std::to_string(enable ? code : -code),
             [=](RvSQLCompCtx&, RvStatement& statement) {
               uint32_t& flags = statement.options().optimize;
               // Only the bits of the chosen option change. Disabling the index optimization
               // leaves the relationship setting as it was.
               flags = enable ? flags | option.bits : flags & ~option.bits;
               return sts::SUCCESS;
             });
}

void RvSQLSetReadOnly(RvSQLCompCtx& ctx, std::optional<std::string> version) {
  // Cut to 31 characters before the upper-casing; a version that was not given stays absent and
  // reaches the transaction as null.
  if (version) version = aoctoupper(version->substr(0, kMaxVersionNameLength));
  // The executor owns its copy of the version, which keeps the pointer from text_or_null valid
  // throughout the call.
  ctx.SetExecutor(RvSQLStatementKind::kSetTransaction, [=](RvSQLCompCtx&, RvStatement& statement) {
    return RvSQLSetTransactionReadOnly(text_or_null(version), statement);
  });
}

void RvSQLSetReadWrite(RvSQLCompCtx& ctx, int64_t priority) {
  ctx.SetExecutor(RvSQLStatementKind::kSetTransaction, [=](RvSQLCompCtx&, RvStatement& statement) {
    return RvSQLSetTransactionReadWrite(priority, statement);
  });
}

void RvSQLEndCommitStatement(RvSQLCompCtx& ctx, std::optional<std::string> version) {
  ctx.SetExecutor(RvSQLStatementKind::kCommit, [=](RvSQLCompCtx&, RvStatement& statement) {
    return RvSQLCommit(text_or_null(version), statement);
  });
}

void RvSQLEndRollbackStatement(RvSQLCompCtx& ctx) {
  ctx.SetExecutor(RvSQLStatementKind::kRollback,
                  [](RvSQLCompCtx&, RvStatement& statement) { return RvSQLRollback(statement); });
}

sts_status RvSQLSetEventExecutor(RvSQLCompCtx& ctx, RvSQLEventOperation operation) {
  int64_t value = 0;
  // The value is taken now, because the executor captures it below. If that fails, no executor is
  // registered. Unsubscribing has no operand, so the expression is left alone.
  if (operation != RvSQLEventOperation::kUnsubscribe) RV_TRY(RvSQLTakeEventValue(ctx, value));
  ctx.SetExecutor(RvSQLStatementKind::kEvent, [=](RvSQLCompCtx& ctx, RvStatement& statement) {
    RV_TRY(ctx.Check(run_event_operation(statement.context(), operation, value)));
    statement.set_type(RVSQL_EVENT);
    // What was done, as for an option.
    statement.SetInfo(RVSQL_INFO_OPTION, event_operation_name(operation));
    // An unsubscribe reports its name without a value, as the 0 held here was never written.
    if (operation != RvSQLEventOperation::kUnsubscribe) {
      statement.SetInfo(RVSQL_INFO_OPTION_VALUE, std::to_string(value));
    }
    return sts::SUCCESS;
  });
  return sts::SUCCESS;
}

void RvSQLSetDropSelectionExecutor(RvSQLCompCtx& ctx, std::string_view name) {
  ctx.SetExecutor(RvSQLStatementKind::kDropSelection,
                  [name = std::string(name)](RvSQLCompCtx& ctx, RvStatement& statement) {
                    // Works on the executor's own copy of the name, since a token's text lasts
                    // only as long as the parse.
                    return RvSQLExecuteDropSelection(ctx, statement, name);
                  });
}

}  // namespace rv
