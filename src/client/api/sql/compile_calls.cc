// The exported calls that compile the text of a statement.

#include "client/api/ddl/executors.h"
#include "client/api/sql/compilation.h"
#include "client/api/sql/statement_call.h"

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

// Runs `work(RvSQLCompCtx&)` in the place of the statement's last run. However that fails, the
// statement says so.
template <class Work>
sts_status run(RvContext context, RvCtxHandle handle, const char* text, RvSQLModes modes,
               Work work) {
  return sql_statement_call(context, handle, {text}, [&](RvStatement& statement) {
    statement.ClearResult();
    statement.ClearInfo();
    statement.set_type(modes.parse_only ? RVSQL_PARSING : RVSQL_SELECT);
    try {
      RvSQLCompCtx ctx(statement, modes);
      return work(ctx);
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
