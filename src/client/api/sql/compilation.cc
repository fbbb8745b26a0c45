/*
 * Runs the compiler over a text on a given context and, for a stored method, reads back the source
 * and namespace that such a run needs. compile_text leaves its outcome in the context's shared
 * state, where compile_source looks to choose whether another attempt is worth making.
 * StoredMethod::Read has to come before EnterNamespace, which uses the namespace that it found.
 */
#include "client/api/sql/compilation.h"

#include "client/api/frame.h"
#include "client/api/sql/meta_object.h"
#include "ravonel/schema.h"

namespace rv {

sts_status compile_text(RvSQLCompCtx& ctx, std::string_view text) {
  RvStatement& statement = ctx.statement();
  ctx.shared().text = text;
  ctx.shared().explain_level = statement.options().explain;

  RvSQLParseResult end;
  const sts_status status = RvSQLParseStatement(ctx, text, &statement.app().error_record(), end);
  // An unresolved method still counts as parsed, so compile_source does not try another join order
  // for it.
  ctx.shared().parsed = succeeded(status) || status == sts::UNRESOLVED_METHOD;
  if (succeeded(status)) return status;

  if (status == sts::SYNTAX_ERROR) {
    // A syntax error without a column is recorded as INVALID_REQUEST, though the caller still gets
    // SYNTAX_ERROR.
    const sts_status message = end.error_column != 0 ? sts::SYNTAX_ERROR : sts::INVALID_REQUEST;
    RvSQLReportError(message, ctx.line, statement);
  } else {
    RvSQLSetStmtError(status, ctx.line, statement);
  }
  statement.SetInfo(RVSQL_INFO_ERROR_LINE, end.error_line);
  statement.SetInfo(RVSQL_INFO_ERROR_COLUMN, end.error_column);
  return status;
}

sts_status compile_source(std::optional<RvSQLCompCtx>& ctx, RvStatement& statement,
                          std::string_view source) {
  ctx.emplace(statement);
  const sts_status status = compile_text(*ctx, source);
  if (succeeded(status) || ctx->shared().parsed || !ctx->shared().has_join_from_last) return status;
  ctx.reset();
  ctx.emplace(statement, RvSQLModes{.joins_from_last = true});
  const sts_status reordered = compile_text(*ctx, source);
  if (succeeded(reordered) || ctx->shared().parsed) return reordered;
  // Both orders were refused, so the first is run again: the context and the marked position then
  // belong to the text as written.
  ctx.reset();
  ctx.emplace(statement);
  return compile_text(*ctx, source);
}

void copy_error_position(const RvStatement& from, RvStatement& statement) {
  for (const RvSQLStmtInfo field : {RVSQL_INFO_ERROR_LINE, RVSQL_INFO_ERROR_COLUMN}) {
    if (const std::string* text = from.GetInfo(field)) statement.SetInfo(field, *text);
  }
}

sts_status StoredMethod::Read(RvContext context, oid_t method) {
  const MetaObject object(context, method);
  RV_TRY(object.GetString(Predefined::kSource, source));
  if (source.empty()) return appli_of(context)->Fail(sts::NULLPOINTER);
  RV_TRY(object.GetFirstSuccessor(Predefined::kMethodOf, class_id));

  oid_t holder = 0;
  const sts_status status = RvCtxGetObjectNamespace(context, &holder, class_id);
  // A class outside a namespace is no failure; name_space is not filled in.
  if (status == sts::NONAMSPC) return sts::SUCCESS;
  RV_TRY(status);
  return MetaObject(context, holder).GetFullName(name_space.emplace());
}

ScopedValue<std::optional<std::string>> StoredMethod::EnterNamespace(RvUserAppli& app) const {
  return {app.kept_options().current_namespace, name_space};
}

}  // namespace rv
