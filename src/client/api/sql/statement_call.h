// The frame of the exported calls that take the handle of a statement or a selection.

#pragma once

#include <initializer_list>
#include <string_view>

#include "client/api/frame.h"
#include "client/api/sql/statement.h"

namespace rv {

inline constexpr Admission kSqlCall = kAnyState.with_null_context(sts::NULLPOINTER);

// The refusal of a handle that names no record: INVALSELECTION for the selection calls, INVALSTMT
// for the statement calls.
inline sts_status refuse_handle(RvUserAppli& app, RvStatement::Kind kind, RvCtxHandle handle) {
  return kind == RvStatement::Kind::kSelection
             ? app.Fail(sts::INVALSELECTION, handle_label(kSelectionLabel, handle))
             : app.Fail(sts::INVALSTMT, handle_label(kStatementLabel, handle));
}

// Runs `work(RvStatement&)` on a record of either kind; `called` says which kind of call this is,
// for the refusal of a handle that names none.
template <class Work>
sts_status statement_call(RvContext context, const Admission& admission, RvStatement::Kind called,
                          RvCtxHandle handle, std::initializer_list<const void*> required,
                          Work&& work) noexcept {
  return api_call(context, nullptr, admission, required, [&](RvUserAppli& app) {
    RvStatement* const statement = GetStatement(app, handle);
    return statement ? work(*statement) : refuse_handle(app, called, handle);
  });
}

// The same where a selection will not do.
template <class Work>
sts_status sql_statement_call(RvContext context, RvCtxHandle handle,
                              std::initializer_list<const void*> required, Work&& work) noexcept {
  return api_call(context, nullptr, kSqlCall, required, [&](RvUserAppli& app) {
    RvStatement* const statement = GetStatement(app, handle);
    const bool is_sql = statement && statement->kind() == RvStatement::Kind::kStatement;
    return is_sql ? work(*statement) : refuse_handle(app, RvStatement::Kind::kStatement, handle);
  });
}

}  // namespace rv
