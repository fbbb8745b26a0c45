// The exported calls that compile the text of a statement.

#include "client/api/ddl/executors.h"
#include "client/api/sql/compilation.h"
#include "client/api/sql/statement_call.h"
#include "client/api/sql/transactions.h"
#include "sql/compiler/psm/method_calls.h"

using namespace rv;

namespace {

RvSQLStmtType public_type_of(RvSQLStatementKind kind) {
  using enum RvSQLStatementKind;
  constexpr std::pair<RvSQLStatementKind, RvSQLStmtType> kTypes[] = {
      {kBlock, RVSQL_BLOCK},
      {kSelect, RVSQL_SELECT},
      {kCommit, RVSQL_COMMIT},
      {kRollback, RVSQL_ROLLBACK},
      {kDelete, RVSQL_DELETE},
      {kInsert, RVSQL_INSERT},
      {kUpdate, RVSQL_UPDATE},
      {kCreate, RVSQL_CREATE},
      {kCall, RVSQL_CALL},
      {kSetTransaction, RVSQL_SET_TRANSACTION},
      {kSetOption, RVSQL_SET_OPTION},
      {kDropSelection, RVSQL_DROP_SELECTION},
      {kAlterAdd, RVSQL_ALTER_ADD},
      {kAlterDrop, RVSQL_ALTER_DROP},
      {kAlterModify, RVSQL_ALTER_ALTER},
      {kAlterRename, RVSQL_ALTER_RENAME},
      {kDrop, RVSQL_DROP},
      {kEvent, RVSQL_EVENT},
      {kCompile, RVSQL_COMPILE},
  };
  for (const auto& [parsed, type] : kTypes) {
    if (parsed == kind) return type;
  }
  return RVSQL_ALLOCATED;
}

struct Attempt {
  sts_status status = sts::SUCCESS;
  bool parsed = false;
  bool may_start_from_last = false;  // it was refused, and a join of it could be compiled so
  // A method that it calls changed objects, which the version access it read in refused.
  bool needs_transaction = false;
};

template <class Work>
Attempt attempt(RvStatement& statement, RvSQLModes modes, Work& work) {
  statement.ClearResult();
  statement.ClearInfo();
  statement.set_type(modes.parse_only ? RVSQL_PARSING : RVSQL_SELECT);
  const bool reads_in_version_access = RvSQLReadsInImplicitVersionAccess(statement);
  RvSQLCompCtx ctx(statement, modes);
  Attempt result = {.status = work(ctx)};
  if (failed(result.status)) RvSQLReleaseServerChanges(ctx);
  const RvSQLCompilation& compilation = ctx.shared();
  result.parsed = compilation.parsed;
  result.may_start_from_last =
      failed(result.status) && !compilation.parsed && compilation.has_join_from_last;
  result.needs_transaction =
      result.status == sts::NOTRANS && compilation.calls_methods && reads_in_version_access;
  return result;
}

// Runs `work(RvSQLCompCtx&)` in the place of the statement's last run. However that fails, the
// statement says so.
//
// A join along a relationship to many is compiled from its first source, which keeps the order and
// the indexes that the statement asks for. Some shapes of it (an order of the objects reached, or
// groups of them) only a plan from its last source can give, so a refused statement is compiled
// once more so; when that fails too, it is refused as written.
template <class Work>
sts_status run(RvContext context, RvCtxHandle handle, const char* text, RvSQLModes modes,
               Work work) {
  return sql_statement_call(context, handle, {text}, [&](RvStatement& statement) {
    try {
      const Attempt as_written = attempt(statement, modes, work);
      if (as_written.needs_transaction) {
        // Nothing has changed, and the query runs again in a transaction, as an UPDATE or a CALL
        // would have from the start.
        RV_TRY(RvSQLSwitchToImplicitTransaction(statement));
        return attempt(statement, modes, work).status;
      }
      if (!as_written.may_start_from_last) return as_written.status;
      RvSQLModes from_last = modes;
      from_last.joins_from_last = true;
      const Attempt reordered = attempt(statement, from_last, work);
      // A statement that failed as it ran has done what it did.
      if (succeeded(reordered.status) || reordered.parsed) return reordered.status;
      return attempt(statement, modes, work).status;
    } catch (...) {
      return RvSQLSetStmtError(status_of_current_exception(&statement.app()), 0, statement);
    }
  });
}

}  // namespace

sts_status RvCtxSQLExecDirect(RvContext context, RvCtxHandle statement, const char* text) {
  return run(context, statement, text, {}, [&](RvSQLCompCtx& ctx) {
    const sts_status status = compile_text(ctx, text);
    if (status == sts::UNRESOLVED_METHOD && ctx.ddl) {
      RvSQLRestoreStmtType(ctx.statement());
      return RvSQLExecuteCreate(ctx, ctx.statement());
    }
    return succeeded(status) ? ctx.RunExecutor() : status;
  });
}

sts_status RvCtxSQLParse(RvContext context, RvCtxHandle statement, const char* text) {
  return run(context, statement, text, {.parse_only = true}, [&](RvSQLCompCtx& ctx) {
    const sts_status status = compile_text(ctx, text);
    if (status != sts::UNRESOLVED_METHOD) RV_TRY(status);
    RvStatement& parsed = ctx.statement();
    RvSQLRestoreStmtType(parsed);
    parsed.set_type(public_type_of(ctx.kind));
    const bool names_an_object = parsed.type() == RVSQL_CREATE || parsed.type() == RVSQL_DROP;
    return names_an_object ? RvSQLDescribeParsedDDL(ctx, parsed) : sts::SUCCESS;
  });
}
