// The frame of the exported calls that take the handle of a statement or a selection.

#pragma once

#include <initializer_list>
#include <string_view>

#include "client/api/frame.h"
#include "client/api/sql/statement.h"

namespace rv {

// What messages call a selection that has no name, or that does not exist.
inline constexpr std::string_view kNoName = "(null)";

inline constexpr Admission kSqlCall = kAnyState.with_null_context(sts::NULLPOINTER);

// Runs `work(RvStatement&)` on a record of either kind.
template <class Work>
sts_status statement_call(RvContext context, const Admission& admission, RvCtxHandle handle,
                          std::initializer_list<const void*> required, Work&& work) noexcept {
  return api_call(context, nullptr, admission, required, [&](RvUserAppli& app) {
    RvStatement* const statement = GetStatement(app, handle);
    return statement ? work(*statement) : app.Fail(sts::INVALSELECTION, kNoName);
  });
}

// The same where a selection will not do.
template <class Work>
sts_status sql_statement_call(RvContext context, RvCtxHandle handle,
                              std::initializer_list<const void*> required, Work&& work) noexcept {
  return api_call(context, nullptr, kSqlCall, required, [&](RvUserAppli& app) {
    RvStatement* const statement = GetStatement(app, handle);
    const bool is_sql = statement && statement->kind() == RvStatement::Kind::kStatement;
    return is_sql ? work(*statement) : app.Fail(sts::INVALSTMT);
  });
}

}  // namespace rv
