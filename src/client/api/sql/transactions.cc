/*
 * Opens and closes the transactions and version accesses that SQL statements run in. The compiler
 * comes in through the functions that take a context, which settle what is open before the
 * statement runs; SET TRANSACTION, COMMIT and ROLLBACK go through transaction_statement instead.
 * Both ways share the flags in implicit_sql(), which tell what SQL opened from what the
 * application opened, and so what may be closed without asking. An implicit version access has to
 * end before anything else starts, because RvCtxStartTransaction and RvCtxStartVersionAccess both
 * refuse while one is open.
 */
#include "client/api/sql/transactions.h"

#include "client/api/frame.h"
#include "client/api/sql/schema_names.h"
#include "client/api/sql/statement.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/transactions.h"
#include "sql/compiler/core/context.h"

namespace rv {
namespace {

// False when only the syntax can be checked.
bool reaches_database(RvSQLCompCtx& ctx) {
  // Outside parse-only mode the checks flag stays as it is, and a missing connection is not looked
  // for here.
  if (!ctx.modes().parse_only) return true;
  if (!ctx.statement().app().is_connected()) return false;
  ctx.modes().checks = true;
  return true;
}

// Each statement that reads outside a transaction sees the latest committed state.
sts_status end_implicit_version_access(RvUserAppli& app) {
  // Tests the flag and not IsInVersionAccess(), so an access that the application opened itself
  // stays open and the callers still see it afterwards.
  if (!app.implicit_sql().version_access) return sts::SUCCESS;
  return RvCtxEndVersionAccess(context_of(app));
}

// The flag is set only once the start has succeeded. SET TRANSACTION READ WRITE comes through here
// too, so begin_ddl counts its transaction as one of SQL's own.
sts_status start_transaction(RvUserAppli& app, RvTranPriority priority = 0) {
  RV_TRY(RvCtxStartTransaction(context_of(app), priority));
  app.implicit_sql().transaction = true;
  return sts::SUCCESS;
}

sts_status refuse_if_disabled(RvUserAppli& app, const char* what) {
  if (!app.implicit_sql().disabled) return sts::SUCCESS;
  return app.Fail(sts::INVALOP, what, "RVSQL_TRAN_DISABLED");
}

// After the first step, a version access that is still open belongs to the application, and only
// the caller's argument decides whether the statement may run in it.
sts_status begin_dml(RvUserAppli& app, bool allow_version_access) {
  RV_TRY(end_implicit_version_access(app));
  if (app.IsInTransaction()) return sts::SUCCESS;
  if (app.IsInVersionAccess()) {
    return allow_version_access ? sts::SUCCESS : app.Fail(sts::VERSIONMODE);
  }
  // Tested last, so a transaction that is already running serves the statement even when implicit
  // ones are disabled.
  RV_TRY(refuse_if_disabled(app, "SQL DML statement"));
  return start_transaction(app);
}

// The end of the transaction puts the former mode back.
sts_status start_definition_transaction(RvUserAppli& app) {
  // No mode changes here, so there is none to remember for the end of the transaction.
  if (app.in_definition_mode()) return start_transaction(app);
  // The no-check variant is remembered by its own constant, so that putting the mode back also
  // leaves the checks off.
  const RvDataAccessMode former =
      app.skips_checks() ? DATA_MODIFICATION_NOCHECK : app.data_access_mode();
  sts_status status = app.SetDataAccessMode(DATA_DEFINITION);
  if (succeeded(status)) status = start_transaction(app);
  if (succeeded(status)) {
    // Remembered only when both steps have succeeded; after a failure the mode is put back at once
    // below.
    app.implicit_sql().mode_before_definition = former;
  } else {
    // Must live until the end of the block: putting the mode back could otherwise replace the
    // error of the step that failed, which is the one returned.
    const auto keep_message = app.KeepErrorRecord();
    app.SetDataAccessMode(former);
  }
  return status;
}

sts_status begin_ddl(RvUserAppli& app) {
  RV_TRY(end_implicit_version_access(app));
  if (app.IsInTransaction()) {
    if (app.in_definition_mode()) return sts::SUCCESS;
    // A transaction in another mode gives way only if SQL started it and it has changed nothing.
    // After SET TRANSACTION READ WRITE, a CREATE as the next statement commits the empty
    // transaction and gets a new one in definition mode, with priority 0.
    if (app.implicit_sql().transaction && app.HasNoModifications()) {
      RV_TRY(RvCtxCommitTransaction(context_of(app), nullptr, nullptr));
    }
  }
  // Asked again because the commit above may have closed the transaction. What is still open is a
  // transaction with changes, or one of the application's own, or its version access.
  if (app.IsInTransaction() || app.IsInVersionAccess()) return app.Fail(sts::INVALDATAACCESSMODE);
  RV_TRY(refuse_if_disabled(app, "SQL DDL statement"));
  // Has to come before the switch to DATA_DEFINITION, which would hide the read-only mode from the
  // same test in RvCtxStartTransaction.
  if (app.data_access_mode() == DATA_READONLY) return app.Fail(sts::TRANSNOTALLOWED);
  return start_definition_transaction(app);
}

// Runs `work(RvUserAppli&)` as the statement of this name.
template <class Work>
sts_status transaction_statement(RvStatement& statement, const char* name, Work work) {
  // Refuses before `work` runs, so a disabled statement changes nothing. `work` only returns its
  // failures; they are marked on the statement here.
  sts_status status = refuse_if_disabled(statement.app(), name);
  if (succeeded(status)) status = work(statement.app());
  return succeeded(status) ? status : RvSQLSetStmtError(status, 0, statement);
}

}  // namespace

sts_status RvSQLEnsureReadAccess(RvSQLCompCtx& ctx) {
  RvUserAppli& app = ctx.statement().app();
  if (!reaches_database(ctx) || app.IsInTransaction()) return sts::SUCCESS;
  RV_TRY(end_implicit_version_access(app));
  // An access that is still open is the application's, and the statement reads in it. When
  // implicit ones are disabled, this succeeds without opening any.
  if (app.IsInVersionAccess() || app.implicit_sql().disabled) return sts::SUCCESS;
  RV_TRY(RvCtxStartVersionAccess(context_of(app), nullptr));
  app.implicit_sql().version_access = true;
  return sts::SUCCESS;
}

sts_status RvSQLEndImplicitReadAccess(RvSQLCompCtx& ctx) {
  return end_implicit_version_access(ctx.statement().app());
}

sts_status RvSQLBeginImplicitDMLTransaction(RvSQLCompCtx& ctx, bool allow_version_access) {
  if (!reaches_database(ctx)) return sts::SUCCESS;
  return ctx.Check(begin_dml(ctx.statement().app(), allow_version_access));
}

bool RvSQLReadsInImplicitVersionAccess(const RvStatement& statement) {
  RvUserAppli& app = const_cast<RvStatement&>(statement).app();
  if (app.IsInTransaction() || app.implicit_sql().disabled) return false;
  // Mirrors RvSQLEnsureReadAccess: with nothing open it would start an access, an implicit one it
  // would replace, and the application's own it would leave alone.
  return !app.IsInVersionAccess() || app.implicit_sql().version_access;
}

sts_status RvSQLSwitchToImplicitTransaction(RvStatement& statement) {
  const sts_status status = begin_dml(statement.app(), /*allow_version_access=*/false);
  return succeeded(status) ? status : RvSQLSetStmtError(status, 0, statement);
}

sts_status RvSQLBeginImplicitDDLTransaction(RvSQLCompCtx& ctx) {
  return reaches_database(ctx) ? ctx.Check(begin_ddl(ctx.statement().app())) : sts::SUCCESS;
}

sts_status RvSQLSetTransactionReadOnly(const char* version_name, RvStatement& statement) {
  return transaction_statement(statement, "SQL SET TRANSACTION READ ONLY", [&](RvUserAppli& app) {
    RV_TRY(end_implicit_version_access(app));
    std::optional<RvSQLVersion> version;
    if (version_name) {
      bool ambiguous = false;
      // Looked up before the access starts, so an unknown or ambiguous name leaves none open.
      version = RvSQLFindVersion(context_of(app), version_name, &ambiguous);
      if (ambiguous) {
        app.error_record().SetText(RvSQLAmbiguousVersionMessage(version_name));
        return sts::AMBIGUOUS_IDENTIFIER;
      }
      if (!version) return app.Fail(sts::NOSUCHVERSION, version_name);
    }
    // The implicit flag stays unset, so this access counts as the application's: later reads stay
    // in it until COMMIT or ROLLBACK ends it.
    RV_TRY(RvCtxStartVersionAccess(context_of(app), version ? version->name.c_str() : nullptr));
    statement.set_type(RVSQL_SET_TRANSACTION);
    statement.SetInfo(RVSQL_INFO_READ_ONLY, "true");
    if (version) statement.SetInfo(RVSQL_INFO_VERSION, version->name);
    return sts::SUCCESS;
  });
}

sts_status RvSQLSetTransactionReadWrite(int64_t priority, RvStatement& statement) {
  return transaction_statement(statement, "SQL SET TRANSACTION READ WRITE", [&](RvUserAppli& app) {
    // Compared in 64 bits, before the cast: 4294967296 would turn into 0 in 32 bits and pass.
    if (priority < 0 || priority > kMaxTransactionPriority) {
      return app.Fail(sts::INVALPRIO, priority, 0, kMaxTransactionPriority);
    }
    RV_TRY(end_implicit_version_access(app));
    RV_TRY(start_transaction(app, static_cast<RvTranPriority>(priority)));
    statement.set_type(RVSQL_SET_TRANSACTION);
    statement.SetInfo(RVSQL_INFO_READ_ONLY, "false");
    statement.SetInfo(RVSQL_INFO_PRIORITY, priority);
    return sts::SUCCESS;
  });
}

sts_status RvSQLCommit(const char* version_prefix, RvStatement& statement) {
  return transaction_statement(statement, "SQL COMMIT", [&](RvUserAppli& app) {
    statement.set_type(RVSQL_COMMIT);
    if (app.IsInVersionAccess()) {
      // A version access has nothing to commit, so without a prefix ending it is all. With one, an
      // empty transaction follows, just to be committed under that name.
      RV_TRY(RvCtxEndVersionAccess(context_of(app)));
      if (!version_prefix) return sts::SUCCESS;
      // Only a commit makes a version.
      RV_TRY(start_transaction(app));
    }
    char* name = nullptr;
    const sts_status status = RvCtxCommitTransaction(context_of(app), version_prefix, &name);
    // Frees the name on leaving. A commit can fail and still give a name, so the name is recorded
    // whatever the status is.
    const CallerMemory owned(name);
    if (name) statement.SetInfo(RVSQL_INFO_VERSION, name);
    return status;
  });
}

sts_status RvSQLRollback(RvStatement& statement) {
  return transaction_statement(statement, "SQL ROLLBACK", [&](RvUserAppli& app) {
    // With neither a version access nor a transaction open, the abort call reports NOTRANS.
    RV_TRY(app.IsInVersionAccess() ? RvCtxEndVersionAccess(context_of(app))
                                   : RvCtxAbortTransaction(context_of(app)));
    statement.set_type(RVSQL_ROLLBACK);
    return sts::SUCCESS;
  });
}

}  // namespace rv
